// The host file system operations the output tree is built on: folders opened relative to an
// open folder without following links, files created only under names not taken yet, and files
// that stay removable however the program ends until they are kept. One implementation per host.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vondrel {

// An open folder or file: a descriptor on POSIX, a HANDLE on Windows. -1 is "none" on both.
struct HostHandle {
    intptr_t value = -1;

    bool is_open() const { return value != -1; }
};

// A file being written, with what the host needs to remove it if the program ends early.
struct HostFile {
    HostHandle handle;
    int watch_slot = -1;          // POSIX: its entry in the interrupt handler's table
    bool delete_pending = false;  // Windows: the system removes it when its handle closes
};

enum class HostOutcome {
    ok,
    link,            // a link or another reparse point stands at the name
    not_a_folder,    // something other than a folder stands where a folder is needed
    is_a_folder,     // a folder stands where a file is to be created
    exists,          // the name is taken by a file (or a link), which may be replaced
    bad_name,        // the name cannot be said on this host (not text in its code page)
    cannot_create,   // a missing folder could not be created
    cannot_keep,     // a complete file could not be made to stay
    cannot_replace,  // a complete temporary could not take the place of the existing file
    failed,          // anything else: opening, writing, closing
};

struct HostResult {
    HostOutcome outcome = HostOutcome::ok;
    unsigned long error = 0;  // the host's error code, 0 when there is nothing to add

    bool ok() const { return outcome == HostOutcome::ok; }
};

// Creates `name` in the working directory unless it exists, and opens it as a folder.
HostResult host_open_root(const char* name, HostHandle& folder);
// Creates the missing folders above the last level of `path` (relative or absolute); whatever
// fails shows when host_open_root opens the path itself.
void host_create_parent_folders(const char* path);
// Whether anything (a folder, a file, a link) stands at `path`, relative or absolute. True also
// when that cannot be told, so that opening the path says why.
bool host_path_taken(const char* path);
// Opens the folder `name` inside `parent`, creating it when missing.
HostResult host_enter_folder(HostHandle parent, const char* name, HostHandle& folder);
void host_close_folder(HostHandle& folder);

// Creates `name` in `folder` for writing; fails with `exists` or `is_a_folder` when the name is
// taken. Until kept, replaced or discarded, the file is removed if the program is interrupted.
// `name` must stay valid until then.
HostResult host_create_file(HostHandle folder, const char* name, HostFile& file);
// Writes all of `data`, or fails (a write that makes no progress counts as a full disk).
HostResult host_write_file(HostHandle file, const uint8_t* data, size_t size);
// Closes the file and keeps it under the name it was created with.
HostResult host_keep_file(HostFile& file, HostHandle folder, const char* name);
// Closes the file created as `temporary` and puts it in the place of `name`.
HostResult host_replace_with_file(HostFile& file, HostHandle folder, const char* temporary, const char* name);
// Closes the file and removes it.
void host_discard_file(HostFile& file, HostHandle folder, const char* name);

// Opens the ordinary file `name` in `folder` for reading, to compare it with what replaces it. A
// link, a folder or anything else that is no ordinary file is not opened (nor followed): `failed`.
HostResult host_open_existing_file(HostHandle folder, const char* name, HostHandle& file);
// Reads up to `size` bytes from where the last read ended; `got` is short only at the file's end.
HostResult host_read_file(HostHandle file, uint8_t* into, size_t size, size_t& got);
void host_close_file(HostHandle& file);

unsigned long host_process_id();
// The text of a host error code, in `text`.
void host_describe_error(unsigned long error, char* text, size_t room);

}  // namespace vondrel
