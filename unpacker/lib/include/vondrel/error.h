// The one error type at the library's boundary: what kind of failure, the entry it concerns, and
// its text. Nothing is thrown across the boundary; every call that can fail returns an Error.
#pragma once

#include <cstdint>
#include <string>

namespace vondrel::api {

enum class ErrorKind {
    none,
    cannot_open,      // the package or a file named cannot be opened (missing, unreadable, not a file)
    in_use,           // another program is changing the package
    version_refused,  // the package's version is not one that is read
    damaged_package,  // the header or the file table cannot be used (any further)
    damaged_entry,    // one entry's record or blocks
    entry_failed,     // an entry could not be tested or written: its data, its name or its file
    no_such_entry,    // an entry number outside the package
    bad_argument,     // a range past an entry's end, an unknown code page, a name that cannot be stored
    read_failed,      // the system could not read a file
    write_failed,     // the system could not write, rename or flush
    too_large,        // the package would pass what its 32-bit offsets reach
    cancelled,        // the cancel flag was set; nothing half-written is left
};

struct Error {
    ErrorKind kind = ErrorKind::none;
    // The entry concerned, counting from 1; 0 when the error concerns no one entry.
    uint32_t entry = 0;
    uint32_t entry_count = 0;
    // The entry's name as it is shown (control bytes written as \xNN); empty and unnamed when the
    // entry's record could not be read.
    bool entry_named = false;
    std::string entry_name;
    std::string text;  // the fault itself, without the entry

    bool ok() const { return kind == ErrorKind::none; }
    // The form the command line prints after "PACKAGE: ": `entry 3/3 "c.txt": TEXT`,
    // `entry 3/3: TEXT` for an entry without a readable name, or TEXT alone.
    std::string message() const;
};

}  // namespace vondrel::api
