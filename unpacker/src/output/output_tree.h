// The output folder and the files written under it. Folders are entered one level at a
// time and links are never followed, so nothing is written outside the output folder; a file
// is either completed under its name or leaves nothing, and an existing file of that name
// survives a failed entry.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "names/entry_name.h"

namespace vondrel {

// What went wrong in the host file system, as text for one error line.
struct OutputStatus {
    bool ok = true;
    bool kept = false;  // begin_file found a file of that name and, as asked, left it alone
    // finish_file, for a file of that name that was compared with the new one (ExistingFile):
    bool replaced = false;   // it held other content and was replaced
    bool unchanged = false;  // it held the same content and was left as it was
    bool undecided = false;  // it held other content; settle_file says whether it is replaced
    char message[320] = {};

    static OutputStatus success() { return {}; }
    static OutputStatus kept_file()
    {
        OutputStatus status;
        status.kept = true;
        return status;
    }
};

// How many files the output tree holds begun and not yet finished or abandoned at once, each
// with its handle and its folder open; a sink on the tree offers the pipeline this many slots.
constexpr size_t kMaxFilesInFlight = 16;

// One file being written; handed out by begin_file, valid until finish_file or abandon_file.
class OutputFile;

// What becomes of a file that stands where an entry's file is to be written.
enum class ExistingFile {
    replace,          // replaced by the new one once it is complete
    keep,             // left alone: begin_file says `kept`
    // Compared with the new one as it is written: replaced when the two differ (`replaced`), left
    // as it was, not rewritten, when they are the same (`unchanged`).
    replace_changed,
    // Compared so; one that differs waits at finish_file (`undecided`) for settle_file.
    ask,
};

// begin_file and place_file are called from one thread, in entry order, so that folders are created
// and names clash exactly as in a walk of one file at a time. The calls for one file after that
// (create_file, write, finish_file or abandon_file) may come from any thread, in order, while other
// files are begun, written and finished on other threads: the tree's own tables are locked.
class OutputTree {
public:
    OutputTree();
    ~OutputTree();
    OutputTree(const OutputTree&) = delete;
    OutputTree& operator=(const OutputTree&) = delete;

    // Creates the output folder in the working directory (an existing folder is used) and
    // opens it. A file or a link under that name is refused.
    OutputStatus open_root(const char* folder_name);
    // The same for an output folder given as a path (relative to the working directory or
    // absolute); its missing parent folders are created first.
    OutputStatus open_root_path(const char* folder_path);
    // The same, except that a folder not there yet is created, with its missing parents, only
    // when the first file is begun: a run that writes nothing leaves nothing behind. Whatever
    // stands at the path already is opened, or refused, at once.
    OutputStatus open_root_path_for_first_file(const char* folder_path);
    // Whether the output folder was to be created for the first file and could not be; every
    // begin_file then fails with the reason.
    bool root_unusable() const;
    // What begin_file and finish_file do with an existing file of an entry's name (see ExistingFile);
    // keeps_existing_files: whether it is left alone and said so (`kept`).
    void treat_existing_files(ExistingFile how);
    bool keeps_existing_files() const;

    // Creates the folders `path` needs and starts its file, setting `file`. Until finish_file,
    // the file is either new (and removed again by abandon_file) or a temporary beside an
    // existing file. Fails when kMaxFilesInFlight files are already in flight.
    OutputStatus begin_file(const EntryPath& path, OutputFile*& file);
    // begin_file in two steps, so that the file itself may be created on another thread: the
    // folders and the file's place, in entry order; then create_file, the file in its folder.
    // A file placed but not created may be abandoned. When create_file fails or keeps an existing
    // file, the place is given up and neither finish_file nor abandon_file follows.
    OutputStatus place_file(const EntryPath& path, OutputFile*& file);
    OutputStatus create_file(OutputFile& file);
    // Appends to the file.
    OutputStatus write(OutputFile& file, const uint8_t* data, size_t size);
    // Closes the file and puts it under its name, replacing an existing file. The handle is
    // released either way, except for a file left `undecided`, which stays in flight (its
    // temporary complete) until settle_file.
    OutputStatus finish_file(OutputFile& file);
    // The answer for an undecided file: replace the existing file with it (`replaced`), or leave
    // that as it was and remove the new one (`kept`). Releases the file either way.
    OutputStatus settle_file(OutputFile& file, bool replace);
    // Closes and removes whatever begin_file created; an existing file stays as it was.
    void abandon_file(OutputFile& file);

    // Abandons every file still in flight and closes the folders.
    void close();

private:
    struct Impl;
    Impl* impl_;
};

}  // namespace vondrel
