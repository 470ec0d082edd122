// Whether a file name is of a type the system runs rather than shows: programs, scripts,
// shortcuts and installers. Opening such an entry from a package asks the user first.
#pragma once

#include <string>

namespace vondview {

bool runs_as_program(const std::wstring& file_name);

}  // namespace vondview
