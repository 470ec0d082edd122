// Links planted in an output folder that already exists, for -d and x alike: a link where one of
// an entry's folders belongs is refused and never followed, whatever it points to (a folder
// outside, or the folder above); a link at the output folder is refused; a link at a file's own
// name is replaced by the file and what it points to is left alone. Under Wine the links are
// Unix symbolic links, which Wine follows when it opens them.
#include <algorithm>
#include <sstream>

#include "planted_link.h"
#include "test_text.h"
#include "unpacker_fixture.h"

namespace testing_support {
namespace {

#ifdef _WIN32
constexpr char kShown = '\\';
#else
constexpr char kShown = '/';
#endif

struct Planted {
    const char* at;      // relative to the working folder
    const char* target;  // relative to the link's folder
    LinkTo kind;
};

struct PlantedLinkCase {
    const char* label;
    std::vector<const char*> folders;  // plain folders made first, relative to the working folder
    std::vector<Planted> links;
    std::vector<std::pair<std::string, std::string>> entries;  // name, content
    // Expected lines on standard error after "Vondrel: pack01.pkg: ", '|' standing for the separator
    // the program shows; the walk's closing line follows unless the output folder itself is refused.
    std::vector<std::string> refusals;
    bool output_folder_refused = false;
};

void PrintTo(const PlantedLinkCase& c, std::ostream* out) { *out << c.label; }

enum class Form { unpack, extract };

std::string form_name(Form form) { return form == Form::unpack ? "d" : "x"; }

void PrintTo(Form form, std::ostream* out) { *out << form_name(form); }

std::vector<std::string> names_in(const fs::path& folder)
{
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Removes the planted links before the scratch folders go, so that their removal never walks
// through one.
class PlantedLinks {
public:
    ~PlantedLinks()
    {
        for (auto at = planted_.rbegin(); at != planted_.rend(); ++at)
            remove_planted(*at);
    }
    bool plant(const fs::path& at, const Planted& link, std::string& why)
    {
        planted_.push_back(at);
        return plant_link(at, link.target, link.kind, why);
    }

private:
    std::vector<fs::path> planted_;
};

class PlantedLinkInOutputFolder : public ::testing::TestWithParam<std::tuple<PlantedLinkCase, Form>> {};

TEST_P(PlantedLinkInOutputFolder, IsNeverFollowed)
{
    const auto& [c, form] = GetParam();
    ScratchFolder folder;
    fs::path work = folder / "work";
    fs::create_directories(work);
    folder.write("outside/target.txt", bytes_of("outside"));
    for (const char* made : c.folders)
        fs::create_directories(work / made);
    PlantedLinks links;
    for (const Planted& link : c.links) {
        std::string why;
        if (!links.plant(work / link.at, link, why))
            GTEST_SKIP() << why;
    }
    Package package;
    for (const auto& [name, content] : c.entries)
        package.entries.push_back(text_entry(name, content));
    folder.write("work/pack01.pkg", package.build());

    std::vector<std::string> arguments = form == Form::unpack ? std::vector<std::string>{"-d", "pack01.pkg"}
                                                              : std::vector<std::string>{"x", "pack01.pkg", "-o", "pack01"};
    ProgramRun result = run_program(VONDREL_PROGRAM, "Vondrel", arguments, work);

    std::vector<std::string> expected;
    for (std::string refusal : c.refusals) {
        std::replace(refusal.begin(), refusal.end(), '|', kShown);
        expected.push_back("Vondrel: pack01.pkg: " + refusal);
    }
    size_t count = c.entries.size();
    size_t done = count - c.refusals.size();
    if (!c.refusals.empty() && !c.output_folder_refused)
        expected.push_back("Vondrel: pack01.pkg: " +
                           (form == Form::unpack ? "unpack incomplete: " + std::to_string(done) + " of " +
                                                       std::to_string(count) + " files extracted"
                                                 : "extraction incomplete: " + std::to_string(done) + " of " +
                                                       std::to_string(count) + " selected files extracted"));
    EXPECT_EQ(lines_of(result.err), expected);
    int refused_status = c.output_folder_refused && form == Form::extract ? 2 : 1;
    EXPECT_EQ(result.exit_status, c.refusals.empty() ? 0 : refused_status);

    // Nothing outside: neither in the folder a link points to nor beside the output folder.
    EXPECT_EQ(names_in(folder / "outside"), std::vector<std::string>{"target.txt"});
    EXPECT_EQ(read_file(folder / "outside/target.txt"), bytes_of("outside"));
    EXPECT_EQ(names_in(work), (std::vector<std::string>{"pack01", "pack01.pkg"}));
    // The harmless entries are all there.
    if (!c.output_folder_refused)
        for (const auto& [name, content] : c.entries) {
            bool refused = std::any_of(c.refusals.begin(), c.refusals.end(), [&name = name](const std::string& line) {
                return line.find("\"" + name + "\"") != std::string::npos;
            });
            if (refused)
                continue;
            std::string path = name;
            std::replace(path.begin(), path.end(), '\\', '/');
            EXPECT_EQ(read_file(work / "pack01" / path), bytes_of(content)) << name;
        }
}

INSTANTIATE_TEST_SUITE_P(
    PlantedLinks, PlantedLinkInOutputFolder,
    ::testing::Combine(
        ::testing::Values(
            // A plain folder is entered first, so that the link is not the first name looked up there.
            PlantedLinkCase{"FolderLinkToAFolderOutside",
                            {"pack01/keep"},
                            {{"pack01/lnk", "../../outside", LinkTo::folder}},
                            {{"ok.txt", "fine"}, {"keep\\a.txt", "kept"}, {"lnk\\file.txt", "escaped"},
                             {"keep\\b.txt", "kept too"}},
                            {"entry 3/4 \"lnk\\file.txt\": refusing to follow the link \"pack01|lnk\""}},
            PlantedLinkCase{"LinkToTheFolderAbove",
                            {"pack01"},
                            {{"pack01/par", "..", LinkTo::folder}},
                            {{"par\\file.txt", "escaped"}, {"ok.txt", "fine"}},
                            {"entry 1/2 \"par\\file.txt\": refusing to follow the link \"pack01|par\""}},
            PlantedLinkCase{"FolderLinkDeeperDown",
                            {"pack01/keep"},
                            {{"pack01/keep/deeper", "../../../outside", LinkTo::folder}},
                            {{"keep\\deeper\\file.txt", "escaped"}, {"keep\\ok.txt", "fine"}},
                            {"entry 1/2 \"keep\\deeper\\file.txt\": refusing to follow the link "
                             "\"pack01|keep|deeper\""}},
            PlantedLinkCase{"LinkAtTheFilesOwnName",
                            {"pack01"},
                            {{"pack01/f.txt", "../../outside/target.txt", LinkTo::file}},
                            {{"f.txt", "inside"}, {"ok.txt", "fine"}},
                            {}},
            PlantedLinkCase{"OutputFolderIsALink",
                            {},
                            {{"pack01", "../outside", LinkTo::folder}},
                            {{"file.txt", "escaped"}},
                            {"refusing to follow the link at output folder \"pack01\""},
                            true}),
        ::testing::Values(Form::unpack, Form::extract)),
    [](const auto& case_info) {
        return std::string(std::get<0>(case_info.param).label) + "_" + form_name(std::get<1>(case_info.param));
    });

}  // namespace
}  // namespace testing_support
