// Vondrel's entry point logic: the usage texts, the pack refusal, the unpack operation, and the hand-over
// of x, l, t, --help and --version to their own parser.
#include "app/command_line.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <variant>

#include "app/command_options.h"
#include "app/unpack_form_report.h"
#include "app/failure_lines.h"
#include "app/whole_print.h"
#include "vondrel/console.h"
#include "vondrel/walk.h"
#include "app/package_commands.h"
#include "app/edit_command.h"
#include "app/pack_command.h"
#include "app/mount_command.h"

namespace vondrel {

namespace {

// The longest package argument -d takes.
constexpr size_t kArgumentRoom = 1024;

int unpack_command(const char* argument)
{
    size_t length = std::strlen(argument);
    if (length >= kArgumentRoom) {
        print_error_line("the package name is %lu characters long (at most %lu)",
                         static_cast<unsigned long>(length), static_cast<unsigned long>(kArgumentRoom - 1));
        return 1;
    }
    std::string base_name = api::package_base_name(argument);
    UnpackFormReport report(base_name.c_str());
    api::WalkSummary summary;
    if (!api::unpack_beside(base_name, report, summary)) {
        print_whole(stdout, "Can't open pkg file!\n");
        return 1;
    }
    // A walk stopped at the bound of shared data is one more failure: -d ends with 1 for every one.
    return summary.outcome == api::WalkOutcome::completed ? 0 : 1;
}

// Each command's options to the command that takes them.
struct RunCommand {
    int operator()(const ExtractOptions& options) const { return run_extract_command(options); }
    int operator()(const ListOptions& options) const { return run_list_command(options); }
    int operator()(const TestOptions& options) const { return run_test_command(options); }
    int operator()(const PackOptions& options) const { return run_pack_command(options); }
    int operator()(const UpdateOptions& options) const { return run_update_command(options); }
    int operator()(const DeleteOptions& options) const { return run_delete_command(options); }
    int operator()(const MountOptions& options) const { return run_mount_command(options); }
};

}  // namespace

int run_command_line(int argc, char** argv)
{
    api::set_up_console_streams();
    const char* program = argc > 0 ? argv[0] : "";
    if (argc < 2) {
        std::printf("Usage: for pack: %s -c DIR_NAME\n       for unpack: %s -d PAK_FILE_NAME\n", program,
                    program);
        return 1;
    }
    if (std::strcmp(argv[1], "-c") == 0) {
        std::fputs("Error: Not Implemented", stderr);
        return 1;
    }
    if (std::strcmp(argv[1], "-d") != 0) {
        if (!is_command_word(argv[1]))
            return 0;
        if (std::strcmp(argv[1], "mount") == 0 && !mount_is_built()) {
            print_error_line("%s", kNoMountHere);
            return kStatusUnusable;
        }
        int status = 0;
        std::optional<ParsedCommand> command = parse_command(argc, argv, status);
        if (!command)
            return status;
        return std::visit(RunCommand{}, *command);
    }
    if (argc < 3) {
        std::printf("Usage: %s -d PKG_FILE_NAME\n", program);
        return 1;
    }
    return unpack_command(argv[2]);
}

}  // namespace vondrel
