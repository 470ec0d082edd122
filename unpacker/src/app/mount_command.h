// mount: a package shown as a read-only folder through FUSE, on the hosts that have it. The
// command is declared here, with its options; each build brings its own run of it (the FUSE
// program on Linux, a refusal where there is no FUSE).
#pragma once

#include "app/command_options.h"

namespace vondrel {

// The one line a build without mount prints for `Vondrel mount ...`.
constexpr const char* kNoMountHere =
    "this build has no mount: open the package in the package browser window instead";

// Whether this build mounts packages.
bool mount_is_built();

// Mounts `options.package` on `options.folder`, or unmounts the folder; returns the exit status.
int run_mount_command(const MountOptions& options);

}  // namespace vondrel
