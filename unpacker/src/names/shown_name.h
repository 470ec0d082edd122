// Entry names as they are printed: a hostile name must not drive the terminal.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vondrel {

struct EntryName;

// Copies `text` into `out` (NUL-terminated, cut to `room`) with its control bytes written as \xNN,
// for messages built in fixed buffers.
void copy_escaping_control_bytes(std::string_view text, char* out, size_t room);

// Holds the printable form of one name at a time; the room is reused from name to name.
class ShownName {
public:
    // `name` with its control bytes (0x00-0x1F, 0x7F) written as \xNN; a name that is not text in
    // the code page given shows every byte outside printable ASCII that way.
    std::string_view of(const EntryName& name);
    // `text` with its control bytes written as \xNN.
    std::string_view of(std::string_view text);

private:
    std::string_view escaped(std::string_view bytes, bool only_control_bytes);
    std::string shown_;
};

}  // namespace vondrel
