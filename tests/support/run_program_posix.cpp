// run_program on POSIX: fork, chdir, redirect to files, exec.
#include <fcntl.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

#include "run_program.h"
#include "scratch_folder.h"

namespace testing_support {

ProgramRun run_program(const std::filesystem::path& program, const std::string& program_name,
                       const std::vector<std::string>& arguments, const std::filesystem::path& working_directory,
                       Streams streams)
{
    // The captured streams live outside the working directory, so they never show up in it.
    ScratchFolder capture;
    std::string out_path = (capture / "out").string();
    std::string err_path = (capture / "err").string();

    // argv is program_name, then the arguments, then the null pointer that execv needs. Its
    // pointers point into words, so words must outlive the exec.
    std::vector<std::string> words{program_name};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);

    pid_t child = fork();
    if (child < 0)
        throw std::runtime_error("fork failed");
    if (child == 0) {
        int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int err = streams == Streams::merged ? out : open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // In the child, a failed open, chdir or redirect ends it with 126, and a failed exec with
        // 127. The test then sees that as the program's exit status.
        if (out < 0 || err < 0 || chdir(working_directory.c_str()) != 0 || dup2(out, 1) < 0 ||
            dup2(err, 2) < 0)
            _exit(126);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    int status = 0;
    // Retries while waitpid fails, as it does when a signal interrupts the wait.
    while (waitpid(child, &status, 0) < 0) {
    }
    ProgramRun run;
    // A normal exit gives its own status. A signal gives 128 plus its number, so signal 9 gives
    // 137.
    run.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    pkgwriter::Bytes out = read_file(out_path);
    // In merged mode both streams went to the out file, so err stays empty.
    pkgwriter::Bytes err = streams == Streams::merged ? pkgwriter::Bytes{} : read_file(err_path);
    run.out.assign(out.begin(), out.end());
    run.err.assign(err.begin(), err.end());
    return run;
}

}  // namespace testing_support
