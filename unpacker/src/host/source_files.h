// The files and folders a package is made from, as this host lists and reads them. Paths are
// bytes as the file system holds them on POSIX hosts, and UTF-8 on Windows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vondrel {

enum class SourceKind { file, folder, link, other, missing };

// Which file a name leads to, so that the package being written is never stored in itself.
struct FileIdentity {
    uint64_t volume = 0;
    uint64_t index = 0;
    bool known = false;

    bool operator==(const FileIdentity& other) const
    {
        return known && other.known && volume == other.volume && index == other.index;
    }
};

struct SourceItem {
    std::string name;  // one level, in the host's path text
    SourceKind kind = SourceKind::other;
    FileIdentity identity;  // for files
    uint64_t size = 0;      // for files: its size when listed
};

// A path from the command line in the text the functions below take.
std::string source_path_from_argument(const char* argument);

// The part of `path` after its last separator (the whole path when it has none).
std::string source_base_name(const std::string& path);

// Whether `c` separates folders in this host's paths: '/' (and '\\' on Windows; on POSIX hosts
// a backslash is part of a name).
bool is_source_separator(char c);

// `name` appended to the folder `folder` with the host's separator.
std::string join_source_path(const std::string& folder, const std::string& name);

// What `path` is; a link at `path` is reported as a link, not followed. `why` is set when the
// answer is `other` because the path could not be looked at.
SourceKind source_kind(const std::string& path, std::string& why);

// The identity of the file at `path`; not known when there is none.
FileIdentity source_identity(const std::string& path);

// The items of the folder `path` (not "." and ".."), in the order the system gives them; links
// in it are reported, not followed. False with `why` set when it cannot be read.
bool list_source_folder(const std::string& path, std::vector<SourceItem>& items, std::string& why);

// The code page that listed names are stored in when none is given: 0 where the names are
// bytes and are stored as they are; the system code page on Windows.
unsigned source_name_code_page();

// One ordinary file, read from start to end.
class SourceFile {
public:
    SourceFile() = default;
    ~SourceFile() { close(); }
    SourceFile(const SourceFile&) = delete;
    SourceFile& operator=(const SourceFile&) = delete;

    // False with `why` set when it is missing, unreadable, a link or not an ordinary file.
    bool open(const std::string& path, std::string& why);
    // Fills `into` with up to `size` bytes; `got` is less only at the end of the file.
    bool read(uint8_t* into, size_t size, size_t& got, std::string& why);
    void close();
    // Its size in bytes when it was opened.
    uint64_t size() const { return size_; }
    // True when its size or its change time moved since it was opened (or it cannot be looked
    // at): what was read may be part old, part new, or a stale prefix of a file cut short.
    bool changed_since_opened() const;

private:
    intptr_t handle_ = -1;  // a descriptor, or a HANDLE on Windows
    uint64_t size_ = 0;
    uint64_t changed_at_ = 0;  // the host's change time when it was opened
};

}  // namespace vondrel
