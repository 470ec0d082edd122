// A dropped package and a console of the program's own, around the command line.
#include "app/program_start.h"

#include <algorithm>
#include <cstdio>

#include "app/command_line.h"
#include "app/whole_print.h"
#include "vondrel/console.h"
#include "vondrel/host_text.h"

namespace vondrel {

bool is_dropped_package(int argc, char** argv, bool (*is_ordinary_file)(const char*))
{
    if (argc < 2)
        return false;
    for (int i = 1; i < argc; ++i)
        if (!api::names_package_file(argv[i]))
            return false;
    for (int i = 1; i < argc; ++i)
        if (!is_ordinary_file(argv[i]))
            return false;
    return true;
}

bool should_hold_console(unsigned long processes_sharing_console, int exit_status)
{
    return processes_sharing_console == 1 && exit_status != 0;
}

int run_program(int argc, char** argv)
{
    if (!is_dropped_package(argc, argv, api::names_ordinary_file))
        return run_command_line(argc, argv);
    // Several packages dropped at once are unpacked one after the other, each beside itself; a
    // relative path is read from the folder the program started in.
    api::set_up_console_streams();
    int status = 0;
    for (int i = 1; i < argc; ++i) {
        char* name = api::return_to_starting_folder() ? api::enter_folder_of(argv[i]) : nullptr;
        int unpacked = 1;
        if (name == nullptr) {
            print_whole(stdout, "Can't open pkg file!\n");
        } else {
            char unpack[] = "-d";
            char* as_unpack[] = {argv[0], unpack, name, nullptr};
            unpacked = run_command_line(3, as_unpack);
        }
        status = std::max(status, unpacked);
    }
    return status;
}

}  // namespace vondrel
