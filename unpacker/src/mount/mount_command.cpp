// Vondrel mount on Linux: opens the package (its table and block headers, as l reads them),
// builds the tree x would write, mounts it through FUSE and serves it, in the background once the
// mount stands (so that every failure before reaches the terminal, with status 2), or in the
// foreground with -f. Vondrel mount -u hands the folder to fusermount3 -u.
#include "app/mount_command.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <malloc.h>
#include <memory>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "app/failure_lines.h"
#include "mount/mount_filesystem.h"
#include "mount/mount_tree.h"
#include "mount/package_watch.h"
#include "vondrel/block_cache.h"
#include "vondrel/package.h"
#include "vondrel/walk.h"

extern char** environ;

namespace vondrel {

namespace {

// The absolute form of `path`, links resolved; empty with `why` set when it does not resolve.
std::string absolute_path(const std::string& path, std::string& why)
{
    char resolved[PATH_MAX];
    if (::realpath(path.c_str(), resolved) == nullptr) {
        why = std::strerror(errno);
        return "";
    }
    return resolved;
}

// Why `folder` (absolute, links resolved) cannot take a mount, or empty: it must be an existing,
// empty folder that is no mount's root (a mount over files would hide them, and one over another
// mount is a second mount of the same place).
std::string folder_fault(const std::string& folder)
{
    struct stat status {};
    if (::stat(folder.c_str(), &status) != 0)
        return std::string("cannot use it: ") + std::strerror(errno);
    if (!S_ISDIR(status.st_mode))
        return "not a folder";
    // A mount whose root is empty (a package of no entries) passes the check below: a folder on
    // another device than its parent is the root of a mount, which a second one would hide.
    struct stat parent {};
    if (folder != "/" && ::stat((folder + "/..").c_str(), &parent) == 0 && parent.st_dev != status.st_dev)
        return "something is mounted on this folder already";
    DIR* listing = ::opendir(folder.c_str());
    if (listing == nullptr)
        return std::string("cannot read it: ") + std::strerror(errno);
    bool empty = true;
    while (const dirent* item = ::readdir(listing))
        if (std::strcmp(item->d_name, ".") != 0 && std::strcmp(item->d_name, "..") != 0) {
            empty = false;
            break;
        }
    ::closedir(listing);
    return empty ? "" : "the folder is not empty (a mount would hide what it holds)";
}

// Leaves the terminal: the parent ends with status 0 (the mount stands already) and the child
// serves on in a session of its own, its working directory the root so that it holds no folder
// busy. Standard error stays where it goes, for the faults the reads find, unless it is a pipe,
// whose reader would otherwise wait for it until the unmount.
bool go_to_background()
{
    std::fflush(stdout);
    std::fflush(stderr);
    pid_t child = ::fork();
    if (child < 0) {
        print_error_line("cannot go to the background: %s", std::strerror(errno));
        return false;
    }
    if (child > 0)
        ::_exit(0);
    ::setsid();
    if (::chdir("/") != 0)
        return false;
    int nothing = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (nothing < 0)
        return false;
    ::dup2(nothing, STDIN_FILENO);
    ::dup2(nothing, STDOUT_FILENO);
    struct stat error_stream {};
    if (::fstat(STDERR_FILENO, &error_stream) != 0 || S_ISFIFO(error_stream.st_mode) ||
        S_ISSOCK(error_stream.st_mode))
        ::dup2(nothing, STDERR_FILENO);
    ::close(nothing);
    return true;
}

// fusermount3 -u FOLDER, which unmounts what this user mounted; its own line tells a failure.
int unmount_folder(const std::string& folder)
{
    std::string program = "fusermount3";
    std::string flag = "-u";
    // After "--", a folder whose name starts with a dash is not read as an option.
    std::string options_end = "--";
    std::string target = folder;
    char* arguments[] = {program.data(), flag.data(), options_end.data(), target.data(), nullptr};
    pid_t child = 0;
    int spawned = ::posix_spawnp(&child, program.c_str(), nullptr, nullptr, arguments, environ);
    if (spawned != 0) {
        print_error_line("%s: cannot run fusermount3 (%s)", folder.c_str(), std::strerror(spawned));
        return kStatusUnusable;
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
        return kStatusDone;
    print_error_line("%s: fusermount3 -u failed", folder.c_str());
    return kStatusUnusable;
}

}  // namespace

bool mount_is_built() { return true; }

int run_mount_command(const MountOptions& options)
{
    if (options.unmount)
        return unmount_folder(options.folder);
    // The server's memory is its tree, the cache and the blocks in flight. Blocks are freed on
    // other threads than made them: with an arena per thread the room they leave stays scattered
    // over the arenas and the peak grows well past what is live. One arena (the threads allocate
    // a block per miss, not per byte) reuses it, and a fixed threshold for mapping (the
    // allocator's own rises with every large block freed) maps large blocks and gives their
    // room back as each one goes.
    ::mallopt(M_ARENA_MAX, 1);
    ::mallopt(M_MMAP_THRESHOLD, 256 * 1024);
    const std::string& name = options.package;
    std::unique_ptr<api::Package> package;
    api::OpenSettings settings;
    settings.code_page = options.code_page;
    api::Error opened = api::Package::open(name, settings, package);
    if (opened.kind == api::ErrorKind::bad_argument) {
        print_error_line("%s", opened.text.c_str());
        return kStatusUnusable;
    }
    if (!opened.ok()) {
        print_error_line("%s: %s", name.c_str(), opened.message().c_str());
        return kStatusUnusable;
    }
    std::string why;
    mount::PackageWatch watch;
    std::string package_path = absolute_path(name, why);
    if (package_path.empty() || !watch.start(package_path, why)) {
        print_error_line("%s: %s", name.c_str(), why.c_str());
        return kStatusUnusable;
    }
    std::string folder = absolute_path(options.folder, why);
    if (folder.empty()) {
        print_error_line("%s: cannot use it: %s", options.folder.c_str(), why.c_str());
        return kStatusUnusable;
    }
    std::string fault = folder_fault(folder);
    if (!fault.empty()) {
        print_error_line("%s: %s", options.folder.c_str(), fault.c_str());
        return kStatusUnusable;
    }

    // The names are placed as x places them under the folder it would write to, whose length
    // counts against the longest path a name may make (one character for a package name that
    // gives no folder, which x refuses).
    std::string output_folder = api::default_output_folder(name, why);
    if (output_folder.empty())
        output_folder.push_back('_');
    mount::MountTree tree;
    std::vector<api::Error> left_out;
    tree.build(*package, output_folder, left_out);
    api::BlockCache cache(options.cache_size);
    mount::ReadAhead read_ahead(*package, cache, mount::read_ahead_reach(cache.capacity()));
    mount::ServedPackage served{*package, tree, cache, watch, name, {}, {}, false, read_ahead};
    // The faults found while opening, told now; a read of such an entry tells nothing more.
    for (const api::Error& found : package->faults()) {
        print_error_line("%s: %s", name.c_str(), found.message().c_str());
        if (found.entry != 0)
            served.entries_reported.insert(found.entry);
    }
    for (const api::Error& refused : left_out)
        print_error_line("%s: %s (left out)", name.c_str(), refused.message().c_str());

    // A reader of standard error that went away must not end the mount.
    std::signal(SIGPIPE, SIG_IGN);
    return mount::serve_package(served, folder, [&] { return options.foreground || go_to_background(); });
}

}  // namespace vondrel
