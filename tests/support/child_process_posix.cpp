// ChildProcess: fork, set the conditions in the child, exec; and run_program on top of it.
#include "child_process_posix.h"

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace testing_support {

namespace {

struct Identity {
    uid_t user;
    gid_t group;
};

// Looks up "nobody" in the password database and returns nothing when there is no such entry, so
// callers can report that instead of switching to an unknown identity.
std::optional<Identity> nobody()
{
    const passwd* entry = getpwnam("nobody");
    if (entry == nullptr)
        return std::nullopt;
    return Identity{entry->pw_uid, entry->pw_gid};
}

// The supplementary groups and the group are changed while still root, because after setuid to an
// ordinary user those calls would be refused; evaluation stops at the first call that fails.
bool become(const Identity& identity)
{
    return setgroups(0, nullptr) == 0 && setgid(identity.group) == 0 && setuid(identity.user) == 0;
}

}  // namespace

bool can_run_unprivileged(std::string& why)
{
    // A non-root caller already runs as a user the permission bits apply to, so there is nothing
    // to drop.
    if (geteuid() != 0)
        return true;
    std::optional<Identity> identity = nobody();
    if (!identity) {
        why = "the tests run as root and there is no user \"nobody\" to drop to";
        return false;
    }
    // Try it in a child: a container may withhold the right to change users.
    pid_t probe = fork();
    if (probe == 0)
        _exit(become(*identity) && geteuid() != 0 ? 0 : 1);
    int status = 0;
    waitpid(probe, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        why = "the tests run as root and cannot drop to the user \"nobody\" here";
        return false;
    }
    return true;
}

// argv holds pointers into `words`, which stays alive in the child's copy of this frame until
// execv; argv[0] is program_name, not the path, and the array ends with the null pointer execv
// requires.
ChildProcess::ChildProcess(const std::filesystem::path& program, const std::string& program_name,
                           const std::vector<std::string>& arguments,
                           const std::filesystem::path& working_directory, const ChildConditions& conditions)
    : time_limit_seconds_(conditions.time_limit_seconds), streams_(conditions.streams)
{
    std::string out_path = (capture_ / "out").string();
    std::string err_path = (capture_ / "err").string();
    std::vector<std::string> words{program_name};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    std::optional<Identity> identity;
    // The identity is looked up before fork and stays empty when not root, so become is then
    // skipped in the child.
    if (conditions.unprivileged && geteuid() == 0)
        identity = nobody();

    pid_ = fork();
    if (pid_ < 0)
        throw std::runtime_error("fork failed");
    if (pid_ == 0) {
        int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // With merged streams both descriptors are the same file, so stdout and stderr interleave
        // in "out" and "err" is never created.
        int err = streams_ == Streams::merged ? out : open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // Exit codes tell a test which stage failed: 126 for the streams or working directory, 125
        // for the limit, the user or the environment, 127 when execv returns.
        if (out < 0 || err < 0 || chdir(working_directory.c_str()) != 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0)
            _exit(126);
        if (conditions.file_size_limit) {
            // Soft and hard limits are equal, so the program cannot raise its own limit.
            rlimit limit{*conditions.file_size_limit, *conditions.file_size_limit};
            // An ignored signal stays ignored across exec.
            if (setrlimit(RLIMIT_FSIZE, &limit) != 0 || signal(SIGXFSZ, SIG_IGN) == SIG_ERR)
                _exit(125);
        }
        // The user changes only after the capture files were opened, so they are created by the
        // current user.
        if (identity && !become(*identity))
            _exit(125);
        for (const auto& [name, value] : conditions.environment)
            if (setenv(name.c_str(), value.c_str(), 1) != 0)
                _exit(125);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
}

// A child that was never reaped is killed and waited for, so neither a running program nor a
// zombie outlives the object.
ChildProcess::~ChildProcess()
{
    if (!reaped_) {
        kill(pid_, SIGKILL);
        waitpid(pid_, &status_, 0);
    }
}

bool ChildProcess::ended()
{
    // With WNOHANG, wait4 returns 0 while the child runs and its pid once it has ended, also
    // filling usage_ for peak_memory_kib; after that the flag answers, since a pid cannot be
    // waited for twice.
    if (!reaped_ && wait4(pid_, &status_, WNOHANG, &usage_) == pid_)
        reaped_ = true;
    return reaped_;
}

ProgramRun ChildProcess::wait()
{
    // Polls rather than blocks so the deadline can be checked; the pause doubles from 200 µs up to
    // a 5 ms cap: 200, 400, 800, 1600, 3200, 5000, 5000 µs.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(time_limit_seconds_);
    auto pause = std::chrono::microseconds(200);
    while (!ended()) {
        if (std::chrono::steady_clock::now() > deadline) {
            timed_out_ = true;
            kill(pid_, SIGKILL);
            // The blocking wait after SIGKILL reaps the child, so status_ holds the signal.
            wait4(pid_, &status_, 0, &usage_);
            reaped_ = true;
            break;
        }
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, std::chrono::microseconds(5000));
    }
    ProgramRun run;
    // A death by signal becomes 128 plus the signal number: a program killed at the time limit by
    // SIGKILL (9) reports 137.
    run.exit_status = WIFEXITED(status_) ? WEXITSTATUS(status_) : 128 + WTERMSIG(status_);
    pkgwriter::Bytes out = read_file(capture_ / "out");
    pkgwriter::Bytes err = streams_ == Streams::merged ? pkgwriter::Bytes{} : read_file(capture_ / "err");
    run.out.assign(out.begin(), out.end());
    run.err.assign(err.begin(), err.end());
    return run;
}

ProgramRun run_program(const std::filesystem::path& program, const std::string& program_name,
                       const std::vector<std::string>& arguments, const std::filesystem::path& working_directory,
                       Streams streams)
{
    ChildConditions conditions;
    conditions.streams = streams;
    // Default conditions: no file size limit, the current user, 60 seconds; the temporary is
    // destroyed after wait has reaped it.
    return ChildProcess(program, program_name, arguments, working_directory, conditions).wait();
}

}  // namespace testing_support
