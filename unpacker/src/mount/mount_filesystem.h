// The mounted package as a file system: FUSE's low-level calls answered from the tree built at
// mount time, file content read through the shared block cache, on a pool of FUSE threads.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <set>
#include <string>

#include "mount/mount_tree.h"
#include "mount/package_watch.h"
#include "mount/read_ahead.h"
#include "vondrel/block_cache.h"
#include "vondrel/error.h"
#include "vondrel/package.h"

namespace vondrel::mount {

// What the file system's calls read, from every FUSE thread at once.
struct ServedPackage {
    const api::Package& package;
    const MountTree& tree;
    api::BlockCache& cache;
    const PackageWatch& watch;
    std::string package_name;  // as given, at the head of every line on standard error

    // Each entry's read failure is told once, however often it is read; so is the change of the
    // package file. Entries whose faults were told at mount time are marked here beforehand.
    std::mutex reports_lock;
    std::set<uint32_t> entries_reported;
    bool change_reported = false;
    // Loads what follows each read into the cache on threads of its own; started with the loop.
    ReadAhead& read_ahead;

    void report_entry_once(const api::Error& error);
    void report_change_once(const std::string& why);
};

// Mounts the package at `folder` (read-only) and, once that succeeded, calls `after_mount` (which
// may put the program in the background, or return false to give up), then answers the kernel
// until the folder is unmounted or the program told to stop. Returns the exit status: 2 when the
// mount failed (the reason on standard error), else 0.
int serve_package(ServedPackage& served, const std::string& folder, const std::function<bool()>& after_mount);

}  // namespace vondrel::mount
