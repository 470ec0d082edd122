// A program started in a scratch working directory under conditions a test sets on POSIX
// hosts: a file size limit, an unprivileged user, a time limit; and signals sent while it runs.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <sys/resource.h>
#include <sys/types.h>
#include <utility>
#include <vector>

#include "run_program.h"
#include "program_under_test.h"
#include "scratch_folder.h"

namespace testing_support {

struct ChildConditions {
    // RLIMIT_FSIZE in bytes, with SIGXFSZ ignored, so that a write past it fails (EFBIG).
    std::optional<unsigned long> file_size_limit;
    // When the tests run as root, the program runs as the user "nobody", so that permission
    // bits hold for it; otherwise it runs as the current user, for whom they already hold.
    bool unprivileged = false;
    // After this long the program is killed and counted as hung.
    double time_limit_seconds = 60;
    Streams streams = Streams::separate;
    // Variables set in the program's environment, over those it inherits.
    std::vector<std::pair<std::string, std::string>> environment;
};

// Whether `unprivileged` can be honoured here; when not, `why` says why.
bool can_run_unprivileged(std::string& why);

class ChildProcess {
public:
    ChildProcess(const std::filesystem::path& program, const std::string& program_name,
                 const std::vector<std::string>& arguments, const std::filesystem::path& working_directory,
                 const ChildConditions& conditions = {});
    ~ChildProcess();  // kills the program if it is still running
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const { return pid_; }
    // Whether the program has ended; reaps it if so.
    bool ended();
    // Waits for the end (or kills it at the time limit) and collects what it printed.
    ProgramRun wait();
    bool timed_out() const { return timed_out_; }
    // The program's peak resident memory, once it has ended.
    long peak_memory_kib() const { return usage_.ru_maxrss; }

private:
    ScratchFolder capture_;  // the captured streams, outside the working directory
    pid_t pid_ = -1;
    int status_ = 0;
    rusage usage_{};
    bool reaped_ = false;
    bool timed_out_ = false;
    double time_limit_seconds_;
    Streams streams_;
};

}  // namespace testing_support
