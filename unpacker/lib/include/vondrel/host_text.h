// A program's arguments in the library's terms: where a host's arguments come in another
// encoding than its paths (Windows: the ANSI code page, and UTF-8), they are converted here.
#pragma once

#include <string>
#include <string_view>

namespace vondrel::api {

// The program's arguments as the library reads them, to be called once at the start with main's.
// On POSIX hosts the arguments as given. On Windows they are read from the wide command line: in
// the system code page when it can express every one of them; otherwise in UTF-8, and the names
// taken from them then reach the file system as UTF-8, so that a package named in any script opens.
char** arguments_from_host(int argc, char** argv);
// For a program whose texts come wide (a window's): every path and argument text handed to the
// library from now on is UTF-8, whatever the system code page. Nothing changes on POSIX hosts.
void take_arguments_as_utf8();
// Whether `argument` ends in the package extension, in any ASCII case, after at least one byte.
bool names_package_file(std::string_view argument);
// Whether `path`, an argument, names an ordinary file (not a folder).
bool names_ordinary_file(const char* path);
// Whether `path`, an argument, names a folder (a link to one is not followed).
bool names_folder(const std::string& path);
// Whether anything stands at `path`, an argument: a file, a folder, a link (even one that leads
// nowhere) or anything else.
bool names_anything(const std::string& path);
// Whether two arguments lead to the same existing file (two names of it, or the same name).
bool names_same_file(const std::string& first, const std::string& second);
// Makes the folder part of `path` (up to its last folder separator) the working directory and
// returns the rest, the file's name within `path`; `path` itself when it has no folder part.
// nullptr when the folder cannot be entered.
char* enter_folder_of(char* path);
// Makes the working directory the one the program started in again, after enter_folder_of.
// False when it cannot be entered.
bool return_to_starting_folder();

// A path given as an argument, as host text.
std::string path_from_argument(const std::string& argument);
// A name or wildcard given as an argument, as entry names are matched.
std::string entry_name_from_argument(std::string_view argument);
// UTF-8 text (a list file's lines) in the text the host's command line is in, so that it reads as
// the arguments do; a character their code page lacks becomes a NUL, which no name matches.
std::string argument_from_utf8(std::string_view text);
// Text of the host's command line in UTF-8; false when it is not text.
bool argument_as_utf8(std::string_view argument, std::string& utf8);
// An entry name's text (as WalkName::text holds it) in UTF-8; false when it is not text.
bool entry_name_as_utf8(std::string_view name, std::string& utf8);
// The whole of the file at `path` (host text), opened as a package is, so that a file named in any
// script opens. False when it cannot be opened or read.
bool read_whole_file(const std::string& path, std::string& bytes);

}  // namespace vondrel::api
