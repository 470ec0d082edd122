// Runs a program in a chosen working directory and captures what it prints.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace testing_support {

struct ProgramRun {
    int exit_status = -1;  // 128 + signal number when a signal ended it
    std::string out;
    std::string err;
};

// Runs `program` with `arguments` (argv[0] is `program_name`) in `working_directory`.
ProgramRun run_program(const std::filesystem::path& program, const std::string& program_name,
                       const std::vector<std::string>& arguments,
                       const std::filesystem::path& working_directory);

}  // namespace testing_support
