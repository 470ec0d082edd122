// Vondrel's entry point logic: the usage texts, the pack refusal, and the unpack operation.
#include "command_line.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "console_report.h"
#include "host_console.h"
#include "host_names.h"
#include "host_package_file.h"
#include "unpack.h"

namespace vondrel {

namespace {

// The package argument is copied here; its base name is cut in place to name the output folder.
constexpr size_t kArgumentRoom = 1024;

// -d inflates and writes on every core, up to this many: past it the reader and the file
// system, not inflating, set the pace, and each worker holds 2 MiB.
constexpr unsigned kMostWorkers = 8;

unsigned workers_for_every_core()
{
    if (const char* forced = std::getenv("VW")) return static_cast<unsigned>(std::atoi(forced));
    unsigned cores = std::thread::hardware_concurrency();
    if (cores == 0)
        return 1;
    return cores < kMostWorkers ? cores : kMostWorkers;
}

int unpack_command(const char* argument)
{
    static char work[kArgumentRoom];
    static char shown_name[kArgumentRoom];
    size_t length = std::strlen(argument);
    if (length >= kArgumentRoom) {
        print_error_line("the package name is %lu characters long (at most %lu)",
                         static_cast<unsigned long>(length), static_cast<unsigned long>(kArgumentRoom - 1));
        return 1;
    }
    std::memcpy(work, argument, length + 1);
    char* base_name = package_base_name(work);
    std::memcpy(shown_name, base_name, std::strlen(base_name) + 1);

    HostPackageFile package_stream;
    if (!package_stream.open(base_name)) {
        std::printf("Can't open pkg file!\n");
        return 1;
    }

    std::unique_ptr<WorkBuffers> buffers = WorkBuffers::reserve();
    OutputTree output;
    ConsoleReport report(shown_name);
    UnpackSummary summary =
        unpack_package(base_name, package_stream, *buffers, output, report, workers_for_every_core());
    output.close();
    package_stream.close();

    switch (summary.outcome) {
    case UnpackOutcome::completed:
        std::printf("Unpack completed.\n");
        return 0;
    case UnpackOutcome::version_incorrect:
        std::fflush(stdout);
        std::fprintf(stderr, "Pkg file version incorrect!\n");
        return 1;
    case UnpackOutcome::entries_failed:
    case UnpackOutcome::walk_stopped:
        report.summary_failed(summary);
        return 1;
    case UnpackOutcome::package_unreadable:
    case UnpackOutcome::no_output_folder:
    case UnpackOutcome::output_unusable:
        return 1;
    }
    return 1;
}

}  // namespace

int run_command_line(int argc, char** argv)
{
    set_up_console_streams();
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
    if (std::strcmp(argv[1], "-d") != 0)
        return 0;
    if (argc < 3) {
        std::printf("Usage: %s -d PKG_FILE_NAME\n", program);
        return 1;
    }
    return unpack_command(argv[2]);
}

}  // namespace vondrel
