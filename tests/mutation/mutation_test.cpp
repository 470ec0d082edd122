// Mutation test on the real program: from each seed package, copies with about 1% of their
// bytes changed, or cut at a random point, or both, each unpacked by Vondrel in a fresh folder
// under a time limit. Whatever the damage: no crash, no hang, exit status 0 or 1 with its
// message, nothing outside the output folder, no link and no temporary file left behind.
// The copies come from a fixed seed, so a failure names a mutant that can be made again.
#include <chrono>
#include <cstdlib>
#include <random>
#include <sstream>

#include "child_process_posix.h"
#include "seed_packages.h"
#include "unpacker_fixture.h"

namespace testing_support {
namespace {

constexpr unsigned kDefaultMutantsPerSeed = 30;
constexpr uint32_t kRandomSeed = 0x5EED0006;
constexpr double kTimeLimitSeconds = 20;

// VONDREL_MUTANTS sets how many copies each seed gets, for longer runs by hand.
unsigned mutants_per_seed()
{
    const char* wanted = std::getenv("VONDREL_MUTANTS");
    return wanted != nullptr && std::atoi(wanted) > 0 ? static_cast<unsigned>(std::atoi(wanted))
                                                      : kDefaultMutantsPerSeed;
}

enum class Damage { changed, cut, changed_and_cut };

Bytes mutate(const Bytes& original, Damage damage, std::mt19937& random)
{
    Bytes copy = original;
    if (damage != Damage::cut) {
        size_t changes = std::max<size_t>(1, copy.size() / 100);
        for (size_t i = 0; i < changes; ++i)
            copy[random() % copy.size()] = static_cast<uint8_t>(random());
    }
    if (damage != Damage::changed)
        copy.resize(random() % copy.size());
    return copy;
}

// What is wrong with the folder `top` after a run of the program `pid` in `top`/work, or empty
// when nothing is. Its temporary files are named ".vondrel-PID-N.part"; an entry may be named
// ".vondrel-…" itself, but it cannot know the process number.
std::string stray_output(const fs::path& top, pid_t pid)
{
    std::string temporary_prefix = ".vondrel-" + std::to_string(pid) + "-";
    std::string wrong;
    for (auto it = fs::recursive_directory_iterator(top); it != fs::recursive_directory_iterator(); ++it) {
        std::string relative = fs::relative(it->path(), top).generic_string();
        if (relative != "work" && relative != "work/pack01.pkg" && relative != "work/pack01" &&
            relative.rfind("work/pack01/", 0) != 0)
            wrong += "written outside the output folder: " + relative + "\n";
        if (it->is_symlink())
            wrong += "a link was made: " + relative + "\n";
        if (it->path().filename().string().rfind(temporary_prefix, 0) == 0)
            wrong += "a temporary file stayed: " + relative + "\n";
    }
    return wrong;
}

// Every line on standard error is one of the program's own messages.
bool only_own_messages(const std::string& err)
{
    std::istringstream lines(err);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("Vondrel: pack01.pkg: ", 0) != 0 && line != "Pkg file version incorrect!")
            return false;
    return true;
}

class MutatedPackages : public ::testing::TestWithParam<pkgwriter::SeedPackage> {};

TEST_P(MutatedPackages, EndCleanlyWithStatusZeroOrOne)
{
    const pkgwriter::SeedPackage& seed = GetParam();
    Bytes original = seed.package.build();
    std::mt19937 random(kRandomSeed ^ static_cast<uint32_t>(std::hash<std::string>{}(seed.label)));
    unsigned completed = 0, refused = 0;
    size_t files_written = 0;
    double slowest = 0;
    unsigned count = mutants_per_seed();
    for (unsigned mutant = 0; mutant < count; ++mutant) {
        Damage damage = static_cast<Damage>(mutant % 3);
        Bytes bytes = mutate(original, damage, random);
        ScratchFolder top;
        top.write("work/pack01.pkg", bytes);
        ChildConditions conditions;
        conditions.time_limit_seconds = kTimeLimitSeconds;
        auto started = std::chrono::steady_clock::now();
        ChildProcess child(VONDREL_PROGRAM, "Vondrel", {"-d", "pack01.pkg"}, top / "work", conditions);
        ProgramRun result = child.wait();
        slowest = std::max(slowest, std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());

        std::string which = seed.label + " mutant " + std::to_string(mutant);
        ASSERT_FALSE(child.timed_out()) << which << " hung";
        ASSERT_TRUE(result.exit_status == 0 || result.exit_status == 1)
            << which << " ended with status " << result.exit_status << "\n" << result.err;
        ASSERT_EQ(stray_output(top.path(), child.pid()), "") << which;
        ASSERT_TRUE(only_own_messages(result.err)) << which << "\n" << result.err;
        for (const fs::directory_entry& item : fs::recursive_directory_iterator(top / "work/pack01"))
            files_written += item.is_regular_file() ? 1 : 0;
        if (result.exit_status == 0) {
            ASSERT_EQ(result.err, "") << which;
            ASSERT_TRUE(result.out.size() >= 18 && result.out.substr(result.out.size() - 18) == "Unpack completed.\n")
                << which;
            ++completed;
        } else {
            ASSERT_NE(result.err, "") << which << " failed without saying why";
            ++refused;
        }
    }
    std::printf("%s: %u mutants, %u unpacked completely, %u refused with an error, %zu files written in all, "
                "slowest run %.3f s\n",
                seed.label.c_str(), count, completed, refused, files_written, slowest);
}

INSTANTIATE_TEST_SUITE_P(Seeds, MutatedPackages, ::testing::ValuesIn(pkgwriter::seed_packages()),
                         [](const auto& case_info) { return case_info.param.label; });

}  // namespace
}  // namespace testing_support

namespace pkgwriter {
// Names the case in test listings instead of dumping its bytes.
void PrintTo(const SeedPackage& seed, std::ostream* out) { *out << seed.label; }
}  // namespace pkgwriter
