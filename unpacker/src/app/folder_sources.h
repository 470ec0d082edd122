// What the commands that write packages (a, u) share before writing: the code page names are
// stored in, the name's check against the folder -d would make, and the folder's files.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "host/source_files.h"
#include "write/source_list.h"

namespace vondrel {

class EntrySelection;
class NameCodePage;

// The code page names are stored in: the one given (--codepage), else the host's own where names
// are text (Windows), else none: the names' bytes are stored as they are. False (printed) when the
// one given cannot be used.
bool open_code_page(const std::string& given, std::unique_ptr<NameCodePage>& code_page);

// The folder `Vondrel -d` makes for the package `package` (as given), which every stored name
// must fit under. Empty (printed) when the package's name cannot make one.
std::string unpack_folder_of(const std::string& package);

// Gathers the files of `source_folder` (as given), checked as a stores them. False (printed) when
// the folder cannot be used at all; files left out are in `faults`.
bool gather_folder(const std::string& source_folder, const GatherSettings& gather, SourceTable& sources,
                   std::vector<SourceFault>& faults);

}  // namespace vondrel
