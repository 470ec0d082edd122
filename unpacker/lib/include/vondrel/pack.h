// A new package made from a folder: every ordinary file below it, named by its path, checked as
// the command line checks it, optionally laid out like an existing package. The package is
// written under a temporary name and given its name only once complete.
//
// Threads: pack_folder runs its own workers; its observer is called one call at a time.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "vondrel/edit.h"
#include "vondrel/error.h"

namespace vondrel::api {

struct PackSettings {
    std::string folder;        // host text
    std::string package_path;  // where the package goes (host text)
    // The package's name as given, which the folder -d makes is named after; empty for
    // package_path.
    std::string package_name;
    bool replace = false;      // an existing file of that name may be replaced
    // A package whose layout and passed-over words the new one follows; empty for none.
    std::string like_path;
    std::vector<std::string> exclusions;  // names or wildcards of files left out
    // The code page names are stored in; empty for the host's own where names are text
    // (Windows), else the names' bytes as they are.
    std::string code_page;
    int level = 6;          // deflate level; 0 stores every block
    unsigned workers = 0;   // threads that compress; 0 for one per core
    uint32_t version = 0;   // the package version written; 0 for the like package's, or the default
    // Once set, the pack stops at its next write and the unfinished package is thrown away.
    const std::atomic<bool>* cancel = nullptr;
};

// Which of the names given a pack's failure concerns.
enum class PackSubject {
    package,       // the package to be written
    like_package,  // the package it is to be laid out like
    folder,        // the folder packed
    none,          // none of them: the code page
};

struct PackSummary {
    uint32_t files = 0;        // entries in the package
    uint32_t files_given = 0;  // files found, those left out included
    uint64_t content_bytes = 0;
    uint64_t package_bytes = 0;
    PackSubject failure_about = PackSubject::package;
    bool begun = false;    // writing began (and what was written is thrown away on failure)
    bool written = false;  // the package was complete; only giving it its name failed
};

// The folder `Vondrel -d` makes for the package named `package` (as given), which every name a
// pack or an update stores must fit under; bad_argument when the name cannot make one.
Error unpack_folder_of(const std::string& package, std::string& folder);

// Packs `settings.folder`. Files left out are told to the observer (source_skipped,
// entry_skipped) and the package goes on without them.
Error pack_folder(const PackSettings& settings, EditObserver& observer, PackSummary& summary);

}  // namespace vondrel::api
