// The program's arguments as the rest of the program reads them, and what a lone argument names.
#pragma once

namespace vondrel {

// On POSIX hosts the arguments as given. On Windows they are read from the wide command line: in
// the system code page when it can express every one of them, so that every text reads as
// always; otherwise in UTF-8, and the names taken from them (the package, its output folder)
// then reach the file system as UTF-8, so that a package named in any script opens.
char** host_arguments(int argc, char** argv);
// Every argument text from now on is UTF-8 (on POSIX hosts, bytes as given: nothing changes).
void take_host_arguments_as_utf8();

// Whether `path`, an argument, names an ordinary file (not a folder).
bool names_ordinary_file(const char* path);

// Makes the folder part of `path` (up to its last folder separator) the working directory and
// returns the rest, the file's name within `path`; `path` itself when it has no folder part.
// nullptr when the folder cannot be entered.
char* enter_folder_of(char* path);

// Makes the working directory the one the program started in again, after enter_folder_of.
// False when it cannot be entered.
bool return_to_starting_folder();

}  // namespace vondrel
