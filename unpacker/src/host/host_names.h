// How names from the command line and from entry records map to the host's file system.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vondrel {

// The part of a package argument after its last folder separator (the whole argument when
// it has none), as a pointer into `argument`. On Windows "\\", "/" and a leading drive ("C:")
// all end a folder part; elsewhere "\\" and "/".
char* package_base_name(char* argument);

// The name the file system takes a file or folder name given as `name` for: on Windows without
// its trailing dots and spaces, elsewhere as it is.
std::string_view name_as_host_keeps_it(std::string_view name);

// Position of the first folder separator at or after `from` in `name`, or name.size() when
// there is none. Entry names use the backslash; the host's own separators count too, because
// the file system would treat them as such.
size_t next_name_separator(std::string_view name, size_t from);

// Why one level of an entry name must not reach this host's file system, or nullptr when it may.
const char* host_component_problem(std::string_view component);

// Whether entry names are UTF-8 text here: always on POSIX hosts (where a terminal reads them so),
// on Windows once they were converted from the package's code page.
bool entry_names_are_utf8();

// From now on entry names reach this host's file system as UTF-8 (they were converted from the
// package's code page) rather than as bytes in the system's own code page.
void treat_entry_names_as_utf8();

// A command-line argument (a pattern) in the text entry names are in, so the two can be compared.
// A character that text cannot hold becomes a NUL, which matches no name; nothing is put in its
// place that could match another character.
std::string argument_as_entry_name_text(std::string_view argument);

// UTF-8 text (a list file's lines) in the text the arguments are in, so that it reads as they do;
// a character their code page lacks becomes a NUL, as above.
std::string utf8_as_argument_text(std::string_view text);

// The separator used when a path is shown to the user: the host's own.
extern const char kShownSeparator;

}  // namespace vondrel
