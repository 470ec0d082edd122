// The replace question: its prompt, the answers it knows, and what All and None leave for later.
#include "app/replace_question.h"

#include <cstdio>

#include "app/host/answer_terminal.h"
#include "app/whole_print.h"
#include "vondrel/interruption.h"

namespace vondrel {

namespace {

enum class Answer { yes, no, all, none, unknown };

// "y" and "yes" in any case; "n" and "no", "N" and "None" told apart by case as the prompt shows them.
Answer answer_of(const std::string& typed)
{
    // Cut short by the reader: whatever it starts with, the whole line was no answer.
    if (typed.size() > kAnswerLineRoom)
        return Answer::unknown;
    size_t begin = typed.find_first_not_of(" \t\r");
    size_t end = typed.find_last_not_of(" \t\r");
    if (begin == std::string::npos)
        return Answer::unknown;
    const std::string word = typed.substr(begin, end - begin + 1);
    if (word == "y" || word == "Y" || word == "yes" || word == "Yes" || word == "YES")
        return Answer::yes;
    if (word == "n" || word == "no" || word == "No" || word == "NO")
        return Answer::no;
    if (word == "A" || word == "a" || word == "all" || word == "All" || word == "ALL")
        return Answer::all;
    if (word == "N" || word == "none" || word == "None" || word == "NONE")
        return Answer::none;
    return Answer::unknown;
}

}  // namespace

ReplaceQuestion::ReplaceQuestion(ReadLine read_line) : read_line_(read_line) {}

bool ReplaceQuestion::replace(std::string_view shown)
{
    for (;;) {
        if (standing_ != Standing::asking)
            return standing_ == Standing::replace_all;
        std::fflush(stdout);
        // The prompt leaves the cursor on its row: a Ctrl+C from its first character on starts its
        // line on the next.
        api::note_progress_line_on_screen(true);
        print_whole(stderr, "Replace \"%.*s\"? [y]es, [n]o, [A]ll, [N]one: ", static_cast<int>(shown.size()),
                    shown.data());
        std::string typed;
        bool answered = read_line_(typed);
        api::note_progress_line_on_screen(false);
        if (!answered) {
            print_whole(stderr, "\n");
            standing_ = Standing::keep_all;
            return false;
        }
        switch (answer_of(typed)) {
        case Answer::yes:
            return true;
        case Answer::no:
            return false;
        case Answer::all:
            standing_ = Standing::replace_all;
            return true;
        case Answer::none:
            standing_ = Standing::keep_all;
            return false;
        case Answer::unknown:
            break;
        }
    }
}

}  // namespace vondrel
