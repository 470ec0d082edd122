// The replace question's answers, typed line after line: which it knows, which it asks again,
// and what All, None and the end of the input leave for the files after.
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "app/host/answer_terminal.h"
#include "app/replace_question.h"

namespace vondrel {
namespace {

// The lines typed ahead; once they run out, the input has ended.
std::deque<std::string> typed;
size_t lines_read = 0;

bool read_typed(std::string& line)
{
    if (typed.empty())
        return false;
    line = typed.front();
    typed.pop_front();
    ++lines_read;
    return true;
}

struct AnswersCase {
    const char* label;
    std::vector<std::string> lines;
    std::vector<bool> replaced;  // for three files asked about in turn
    size_t read;                 // lines taken from the input
};

void PrintTo(const AnswersCase& c, std::ostream* out) { *out << c.label; }

class ReplaceAnswers : public ::testing::TestWithParam<AnswersCase> {};

TEST_P(ReplaceAnswers, DecideTheFilesAskedAbout)
{
    const AnswersCase& c = GetParam();
    typed.assign(c.lines.begin(), c.lines.end());
    lines_read = 0;
    ReplaceQuestion question(read_typed);
    std::vector<bool> replaced;
    for (const char* file : {"a.txt", "maps/b.txt", "c.txt"})
        replaced.push_back(question.replace(file));
    EXPECT_EQ(replaced, c.replaced);
    EXPECT_EQ(lines_read, c.read);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, ReplaceAnswers,
    ::testing::Values(
        AnswersCase{"ShortAnswers", {"y", "n", "y"}, {true, false, true}, 3},
        AnswersCase{"Words", {"yes", "No", "YES"}, {true, false, true}, 3},
        AnswersCase{"SpacesAndCarriageReturnsAround", {"  y\r", "\tn "}, {true, false, false}, 2},
        AnswersCase{"AllAnswersForTheRest", {"n", "A"}, {false, true, true}, 2},
        AnswersCase{"AllInLowerCaseToo", {"all"}, {true, true, true}, 1},
        AnswersCase{"NoneAnswersForTheRest", {"y", "N"}, {true, false, false}, 2},
        AnswersCase{"NoneAsAWord", {"none"}, {false, false, false}, 1},
        AnswersCase{"UnknownAndEmptyAreAskedAgain", {"maybe", "", "ja", "y", "n", "n"}, {true, false, false}, 6},
        // A line longer than any answer, as the reader cuts it (one character past the room): no
        // answer, even when what is kept of it would read as one.
        AnswersCase{"CutShortLineIsNoAnswer", {"y" + std::string(kAnswerLineRoom, ' '), "y", "n"}, {true, false, false}, 3},
        // The end of the input: no for this file and every later one, without reading again.
        AnswersCase{"EndOfInputIsNone", {"y"}, {true, false, false}, 1},
        AnswersCase{"NothingTyped", {}, {false, false, false}, 0}),
    [](const auto& case_info) { return std::string(case_info.param.label); });

}  // namespace
}  // namespace vondrel
