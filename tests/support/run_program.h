// Runs a program in a chosen working directory and captures what it prints.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "program_under_test.h"

namespace testing_support {

struct ProgramRun {
    int exit_status = -1;  // 128 + signal number when a signal ended it
    std::string out;
    std::string err;       // empty when the streams were merged into `out`
};

enum class Streams {
    separate,
    merged,  // both go to one file, as a person watching a console would see them
};

// Runs `program` with `arguments` (argv[0] is `program_name`) in `working_directory`.
ProgramRun run_program(const std::filesystem::path& program, const std::string& program_name,
                       const std::vector<std::string>& arguments, const std::filesystem::path& working_directory,
                       Streams streams = Streams::separate);

#ifdef _WIN32
// The same with arguments as wide text, which the system code page need not be able to express.
ProgramRun run_program_wide(const std::filesystem::path& program, const std::string& program_name,
                            const std::vector<std::wstring>& arguments,
                            const std::filesystem::path& working_directory, Streams streams = Streams::separate);
#endif

}  // namespace testing_support
