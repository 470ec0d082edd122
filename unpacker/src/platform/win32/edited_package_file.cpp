// The edited package on Windows: a handle through the wide API with positioned reads and writes,
// and a byte-range lock far past any offset a package can hold as the writers' lock, so that
// readers of the package's bytes are never held up by it. The handle lets others read and lets
// the file be renamed over, as the default mode does once the new package is complete.
#include <windows.h>

#include <string>

#include "host/edited_package_file.h"
#include "host/host_package_file.h"
#include "platform/win32/file_identity.h"
#include "platform/win32/host_text.h"
#include "platform/win32/positioned_io.h"

namespace vondrel {

namespace {

// Where the writers' lock lies: beyond the 4 GiB a package can reach, within what every file
// system takes as an offset.
constexpr DWORD kLockOffsetLow = 0xFFFFFFFFu;
constexpr DWORD kLockOffsetHigh = 0x7FFFFFFFu;
constexpr int kOpeningTries = 8;

std::string error_text(DWORD code)
{
    char text[256];
    describe_system_error(code, text, sizeof text);
    return text;
}

FileIdentity identity_of_name(const std::wstring& path)
{
    HANDLE file = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return {};
    FileIdentity identity = identity_of(file);
    CloseHandle(file);
    return identity;
}

HANDLE handle_of(intptr_t file) { return reinterpret_cast<HANDLE>(file); }

}  // namespace

EditedPackageFile::Opening EditedPackageFile::open(const std::string& path, bool writable, std::string& why)
{
    close();
    std::wstring wide;
    if (!append_wide(wide, path, CP_UTF8) || wide.empty()) {
        why = error_text(ERROR_INVALID_NAME);
        return Opening::not_a_file;
    }
    for (int attempt = 0; attempt < kOpeningTries; ++attempt) {
        DWORD access = GENERIC_READ | (writable ? GENERIC_WRITE : 0);
        HANDLE file = CreateFileW(wide.c_str(), access, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        if (file == INVALID_HANDLE_VALUE) {
            DWORD error = GetLastError();
            DWORD attributes = GetFileAttributesW(wide.c_str());
            if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
                why = kPackageIsAFolder;
                return Opening::not_a_file;
            }
            if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) {
                why = error_text(error);
                return Opening::not_a_file;
            }
            // Opened elsewhere without leave to write or rename it: a reader, not a writer.
            why = error == ERROR_SHARING_VIOLATION ? "another program has it open" : error_text(error);
            return Opening::failed;
        }
        file_ = reinterpret_cast<intptr_t>(file);
        FILE_ATTRIBUTE_TAG_INFO tag{};
        if (GetFileType(file) != FILE_TYPE_DISK ||
            (GetFileInformationByHandleEx(file, FileAttributeTagInfo, &tag, sizeof tag) &&
             (tag.FileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0)) {
            why = (tag.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0      ? kPackageIsAFolder
                  : (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ? kPackageIsALink
                                                                             : kPackageIsNoFile;
            close();
            return Opening::not_a_file;
        }
        OVERLAPPED place{};
        place.Offset = kLockOffsetLow;
        place.OffsetHigh = kLockOffsetHigh;
        if (!LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &place)) {
            DWORD error = GetLastError();
            close();
            if (error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING)
                return Opening::in_use;
            why = "cannot be locked: " + error_text(error);
            return Opening::failed;
        }
        if (identity_of_name(wide) == identity_of(file)) {
            LARGE_INTEGER size{};
            size_ = GetFileSizeEx(file, &size) ? static_cast<uint64_t>(size.QuadPart) : 0;
            return Opening::opened;
        }
        close();  // replaced while it was being opened: the name leads elsewhere now
    }
    return Opening::in_use;
}

void EditedPackageFile::close()
{
    if (file_ != kNoFile)
        CloseHandle(handle_of(file_));  // the lock goes with the handle
    file_ = kNoFile;
}

FileIdentity EditedPackageFile::identity() const { return file_ == kNoFile ? FileIdentity{} : identity_of(handle_of(file_)); }

bool EditedPackageFile::read_up_to(uint64_t offset, uint8_t* into, size_t size, size_t& got)
{
    DWORD error = ERROR_SUCCESS;
    if (read_at_offset(handle_of(file_), offset, into, size, got, error))
        return true;
    read_error_ = error;
    return false;
}

const char* EditedPackageFile::read_failure() const
{
    static char text[256];
    describe_system_error(read_error_, text, sizeof text);
    return text;
}

bool EditedPackageFile::write_at(uint64_t offset, const uint8_t* data, size_t size, std::string& why)
{
    DWORD error = ERROR_SUCCESS;
    if (!write_at_offset(handle_of(file_), offset, data, size, error)) {
        why = error_text(error);
        return false;
    }
    if (offset + size > size_)
        size_ = offset + size;
    return true;
}

bool EditedPackageFile::set_size(uint64_t size, std::string& why)
{
    FILE_END_OF_FILE_INFO end{};
    end.EndOfFile.QuadPart = static_cast<LONGLONG>(size);
    if (!SetFileInformationByHandle(handle_of(file_), FileEndOfFileInfo, &end, sizeof end)) {
        why = "cannot be cut back: " + error_text(GetLastError());
        return false;
    }
    size_ = size;
    return true;
}

bool EditedPackageFile::flush(std::string& why)
{
    if (FlushFileBuffers(handle_of(file_)))
        return true;
    why = "cannot be flushed to disk: " + error_text(GetLastError());
    return false;
}

}  // namespace vondrel
