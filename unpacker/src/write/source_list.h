// The files a new package is made from: every ordinary file under one folder, named as the
// package will store them, checked, and put in the package's order.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "host/source_files.h"
#include "write/source_table.h"

namespace vondrel {

class EntrySelection;
class NameCodePage;

// A file or folder that is not stored, and why.
struct SourceFault {
    std::string where;  // its path, in the host's text
    std::string what;
};

struct GatherSettings {
    // The code page names are stored in; nullptr: the host's names are stored as they are.
    const NameCodePage* code_page = nullptr;
    // The folder `Vondrel -d` makes for the package, for the limit on output paths.
    std::string_view output_folder;
    // Files matching an exclusion are left out; nullptr: none are.
    EntrySelection* selection = nullptr;
    // Files never stored: the package being written and the one it replaces.
    std::vector<FileIdentity> left_out;
};

// Gathers every ordinary file below `folder`, named relative to it. Links are never followed.
// What cannot be stored is skipped and described in `faults`, so that one run reports it all.
// The sources come out sorted by stored name, byte by byte, so the same tree gives the same
// package however the system lists it. False with `why` set when `folder` itself cannot be read.
bool gather_sources(const std::string& folder, const GatherSettings& settings, SourceTable& sources,
                    std::vector<SourceFault>& faults, std::string& why);

// Gathers the files `names` name (host text, relative to `folder`, with the host's separators),
// each stored under its name as given, and every file below a folder named so. A name that is
// missing, a link, nothing ordinary or holds a backslash is a fault, as in gather_sources; nothing
// else under `folder` is looked at. Sorted as gather_sources sorts.
void gather_named_sources(const std::string& folder, const std::vector<std::string>& names,
                          const GatherSettings& settings, SourceTable& sources, std::vector<SourceFault>& faults);

// Why a stored name (with its host text, UTF-8 where it is text) cannot go into a package that
// unpacks into `output_folder` on either host, or nullptr.
const char* stored_name_problem(std::string_view output_folder, std::string_view host_text, std::string_view stored);

}  // namespace vondrel
