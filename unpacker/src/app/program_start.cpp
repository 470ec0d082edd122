// A dropped package and a console of the program's own, around the command line.
#include "app/program_start.h"

#include <cstdio>

#include "app/command_line.h"
#include "host/host_arguments.h"
#include "names/ascii_case.h"

namespace vondrel {

namespace {

constexpr std::string_view kPackageExtension = ".pkg";

bool has_package_extension(std::string_view name)
{
    if (name.size() <= kPackageExtension.size())
        return false;
    return equal_ignoring_ascii_case(name.substr(name.size() - kPackageExtension.size()), kPackageExtension);
}

}  // namespace

bool is_dropped_package(int argc, char** argv, bool (*is_ordinary_file)(const char*))
{
    return argc == 2 && has_package_extension(argv[1]) && is_ordinary_file(argv[1]);
}

bool should_hold_console(unsigned long processes_sharing_console, int exit_status)
{
    return processes_sharing_console == 1 && exit_status != 0;
}

int run_program(int argc, char** argv)
{
    if (!is_dropped_package(argc, argv, names_ordinary_file))
        return run_command_line(argc, argv);
    char* name = enter_folder_of(argv[1]);
    if (name == nullptr) {
        std::printf("Can't open pkg file!\n");
        return 1;
    }
    char unpack[] = "-d";
    char* as_unpack[] = {argv[0], unpack, name, nullptr};
    return run_command_line(3, as_unpack);
}

}  // namespace vondrel
