// Conversions between the system code page's 8-bit text and the wide text of the file API.
#pragma once

#include <string>
#include <string_view>

namespace vondrel {

// Appends `text`, read in `code_page`, to `out`. False when it is not valid text there.
bool append_wide(std::wstring& out, std::string_view text, unsigned code_page);

// The code page of entry names: the system's, or UTF-8 once they are converted from the package's.
unsigned entry_name_code_page();

// Writes `text`, an entry name's level read in entry_name_code_page(), to `out` (room for `room` characters, no NUL added)
// and sets `length`. False when it is not valid text there or does not fit.
bool widen_entry_level(std::string_view text, wchar_t* out, size_t room, size_t& length);

// The system's text for a Win32 error code, without its line end, in `text` (a buffer of the
// caller's, so that files failing on several threads at once do not share one).
void describe_system_error(unsigned long code, char* text, size_t room);

}  // namespace vondrel
