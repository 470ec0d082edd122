// Source files on Windows: paths are UTF-8 here and wide text to the system; a reparse point
// (a link or a junction) is seen on the item itself and never followed.
#include <windows.h>

#include <cstdint>
#include <string>

#include "host/source_files.h"
#include "platform/win32/file_identity.h"
#include "platform/win32/host_argument_text.h"
#include "platform/win32/host_text.h"
#include "platform/win32/own_temporary.h"

namespace vondrel {

namespace {

// Every system call in this file takes its path through this conversion from UTF-8 to wide text,
// done by append_wide with CP_UTF8.
std::wstring wide_of(const std::string& path)
{
    std::wstring wide;
    append_wide(wide, path, CP_UTF8);
    return wide;
}

// Converts in two passes: the first call, with no output buffer, only measures the UTF-8 byte
// count, and the second fills a string of exactly that size. A zero or failed measure yields an
// empty string. The length is passed explicitly, so `text` needs no terminator; L"ab" with length
// 2 measures 2 and gives "ab".
std::string utf8_of(const wchar_t* text, size_t length)
{
    int size = WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(size > 0 ? size : 0), '\0');
    if (size > 0)
        WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), out.data(), size, nullptr, nullptr);
    return out;
}

// The system's description of `code` is written into a 256-byte buffer and then copied into the
// returned string.
std::string error_text(DWORD code)
{
    char text[256];
    describe_system_error(code, text, sizeof text);
    return text;
}

// The reparse test comes first because a junction also carries the directory attribute. Without
// this order a junction would be listed as a folder and walked into rather than reported as a
// link.
SourceKind kind_of(DWORD attributes)
{
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT)
        return SourceKind::link;
    if (attributes & FILE_ATTRIBUTE_DIRECTORY)
        return SourceKind::folder;
    if (attributes & FILE_ATTRIBUTE_DEVICE)
        return SourceKind::other;
    return SourceKind::file;
}

}  // namespace

// The argument is decoded from the code page that arguments arrive in, then re-encoded as UTF-8.
// If that decoding fails, the argument is returned as it stands.
std::string source_path_from_argument(const char* argument)
{
    std::wstring wide;
    if (!append_wide(wide, argument, argument_code_page()))
        return argument;
    return utf8_of(wide.data(), wide.size());
}

// Either separator ends the directory part, so "C:\\in/b.pkg" gives "b.pkg". A path with no
// separator is returned whole, and one ending in a separator gives an empty name.
std::string source_base_name(const std::string& path)
{
    size_t separator = path.find_last_of("\\/");
    return separator == std::string::npos ? path : path.substr(separator + 1);
}

bool is_source_separator(char c) { return c == '/' || c == '\\'; }

// A backslash is inserted only when needed: ("C:\\x", "a") gives "C:\\x\\a", while ("C:\\x\\",
// "a") and ("", "a") give "C:\\x\\a" and "a".
std::string join_source_path(const std::string& folder, const std::string& name)
{
    if (folder.empty() || folder.back() == '\\' || folder.back() == '/')
        return folder + name;
    return folder + '\\' + name;
}

// The attributes are those of the item itself, so a link is reported as a link. Both not-found
// errors give `missing` and leave `why` untouched; any other error gives `other` with `why` set.
SourceKind source_kind(const std::string& path, std::string& why)
{
    DWORD attributes = GetFileAttributesW(wide_of(path).c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES)
        return kind_of(attributes);
    DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND)
        return SourceKind::missing;
    why = error_text(error);
    return SourceKind::other;
}

// The handle asks only to read attributes and shares every mode, so it blocks no other user of the
// file. Backup semantics let a folder be opened as well. If the open fails, a default FileIdentity
// is returned.
FileIdentity source_identity(const std::string& path)
{
    HANDLE handle = CreateFileW(wide_of(path).c_str(), FILE_READ_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return {};
    FileIdentity identity = identity_of(handle);
    CloseHandle(handle);
    return identity;
}

// `items` is cleared first. If listing fails partway, it still holds the entries found before the
// failure while false is returned. The search uses basic information (no short names) and fetches
// in large batches.
bool list_source_folder(const std::string& path, std::vector<SourceItem>& items, std::string& why)
{
    items.clear();
    WIN32_FIND_DATAW found{};
    HANDLE search = FindFirstFileExW(wide_of(join_source_path(path, "*")).c_str(), FindExInfoBasic, &found,
                                     FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
    if (search == INVALID_HANDLE_VALUE) {
        why = error_text(GetLastError());
        return false;
    }
    // The prefix is fetched once, and each name that starts with it is left out of the listing.
    const std::string own_temporary = own_temporary_prefix();
    do {
        std::wstring_view name(found.cFileName);
        if (name == L"." || name == L"..")
            continue;
        // The size joins the two 32-bit halves: a high part of 1 and a low part of 5 give
        // 4294967301.
        SourceItem item{utf8_of(name.data(), name.size()), kind_of(found.dwFileAttributes), {},
                        static_cast<uint64_t>(found.nFileSizeHigh) << 32 | found.nFileSizeLow};
        // rfind at position 0 only matches at the start, so this is a starts-with test.
        if (item.name.rfind(own_temporary, 0) == 0)
            continue;
        if (item.kind == SourceKind::file)
            item.identity = source_identity(join_source_path(path, item.name));
        items.push_back(std::move(item));
    } while (FindNextFileW(search, &found));
    // The error must be read before FindClose, which could replace it. Only ERROR_NO_MORE_FILES
    // means the search ran to its end.
    DWORD error = GetLastError();
    FindClose(search);
    if (error != ERROR_NO_MORE_FILES) {
        why = error_text(error);
        return false;
    }
    return true;
}

unsigned source_name_code_page() { return GetACP(); }

bool SourceFile::open(const std::string& path, std::string& why)
{
    // Closing first means that reopening releases the handle held before.
    close();
    // Sharing only reads keeps others from writing while the file is open. Opening the reparse
    // point itself means a link is seen as a link, so kind_of rejects it instead of the target
    // being read.
    HANDLE file = CreateFileW(wide_of(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        why = error_text(GetLastError());
        return false;
    }
    BY_HANDLE_FILE_INFORMATION information{};
    // Pipes and character devices fail the disk-type test, and folders and links fail the kind
    // test.
    if (GetFileType(file) != FILE_TYPE_DISK || !GetFileInformationByHandle(file, &information) ||
        kind_of(information.dwFileAttributes) != SourceKind::file) {
        why = "not an ordinary file";
        CloseHandle(file);
        return false;
    }
    handle_ = reinterpret_cast<intptr_t>(file);
    // The size and last write time are recorded here for changed_since_opened to compare against.
    size_ = static_cast<uint64_t>(information.nFileSizeHigh) << 32 | information.nFileSizeLow;
    changed_at_ = static_cast<uint64_t>(information.ftLastWriteTime.dwHighDateTime) << 32 |
                  information.ftLastWriteTime.dwLowDateTime;
    return true;
}

// Others may not write while it is open (no FILE_SHARE_WRITE); looked at all the same.
bool SourceFile::changed_since_opened() const
{
    BY_HANDLE_FILE_INFORMATION information{};
    // If the information cannot be fetched, the file is treated as changed.
    if (!GetFileInformationByHandle(reinterpret_cast<HANDLE>(handle_), &information))
        return true;
    uint64_t size = static_cast<uint64_t>(information.nFileSizeHigh) << 32 | information.nFileSizeLow;
    uint64_t written_at = static_cast<uint64_t>(information.ftLastWriteTime.dwHighDateTime) << 32 |
                          information.ftLastWriteTime.dwLowDateTime;
    return size != size_ || written_at != changed_at_;
}

// Reads until `size` bytes have arrived or ReadFile reports 0 bytes, which is the end of the file.
// A true result with `got` below `size` therefore means a short file. Each call is capped at
// 0x40000000 bytes because the count is a DWORD; for 3 GiB this makes three calls.
bool SourceFile::read(uint8_t* into, size_t size, size_t& got, std::string& why)
{
    got = 0;
    while (got < size) {
        size_t left = size - got;
        DWORD wanted = left > 0x40000000u ? 0x40000000u : static_cast<DWORD>(left);
        DWORD read = 0;
        if (!ReadFile(reinterpret_cast<HANDLE>(handle_), into + got, wanted, &read, nullptr)) {
            why = error_text(GetLastError());
            return false;
        }
        if (read == 0)
            break;
        got += read;
    }
    return true;
}

void SourceFile::close()
{
    // -1 marks a closed SourceFile, so close may be called any number of times.
    if (handle_ != -1)
        CloseHandle(reinterpret_cast<HANDLE>(handle_));
    handle_ = -1;
}

}  // namespace vondrel
