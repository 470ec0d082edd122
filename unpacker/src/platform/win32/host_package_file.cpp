// HostPackageFile on Windows: the name is text from the arguments, opened through the wide API and read
// with positioned reads.
#include <windows.h>

#include <cstdint>
#include <string>

#include "platform/win32/host_argument_text.h"
#include "host/host_package_file.h"
#include "platform/win32/host_text.h"
#include "platform/win32/positioned_io.h"

namespace vondrel {

HostPackageFile::~HostPackageFile() { close(); }

bool HostPackageFile::open(const char* name)
{
    close();
    std::wstring wide_name;
    if (!append_wide(wide_name, name, argument_code_page()) || wide_name.empty()) {
        char text[256];
        describe_system_error(ERROR_INVALID_NAME, text, sizeof text);
        open_failure_ = text;
        return false;
    }
    // Without FILE_FLAG_BACKUP_SEMANTICS a folder does not open, so only files get through.
    HANDLE file = CreateFileW(wide_name.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        DWORD error = GetLastError();
        DWORD attributes = GetFileAttributesW(wide_name.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
            open_failure_ = kPackageIsAFolder;
        } else {
            char text[256];
            describe_system_error(error, text, sizeof text);
            open_failure_ = text;
        }
        return false;
    }
    if (GetFileType(file) != FILE_TYPE_DISK) {
        CloseHandle(file);
        open_failure_ = kPackageIsNoFile;
        return false;
    }
    file_ = reinterpret_cast<intptr_t>(file);
    LARGE_INTEGER size{};
    size_ = GetFileSizeEx(file, &size) != 0 ? static_cast<uint64_t>(size.QuadPart) : 0;
    return true;
}

void HostPackageFile::close()
{
    if (file_ != kNoFile)
        CloseHandle(reinterpret_cast<HANDLE>(file_));
    file_ = kNoFile;
}

bool HostPackageFile::read_up_to(uint64_t offset, uint8_t* into, size_t size, size_t& got)
{
    DWORD error = ERROR_SUCCESS;
    if (read_at_offset(reinterpret_cast<HANDLE>(file_), offset, into, size, got, error))
        return true;
    read_error_ = error;
    return false;
}

const char* HostPackageFile::read_failure() const
{
    // The package is read from one thread; the text lives until the next failure is described.
    static char text[256];
    describe_system_error(read_error_, text, sizeof text);
    return text;
}

}  // namespace vondrel
