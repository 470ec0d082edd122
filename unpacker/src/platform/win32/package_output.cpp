// A new package on Windows: a temporary file beside the target, marked for deletion from the
// start, so that however the program ends the system removes it when its handle closes; renamed
// over the target and unmarked only once complete. A system that refuses the mark gets the
// temporary removed by name when it is given up; a kill then leaves it behind.
#include <windows.h>
#include <aclapi.h>

#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "host/edited_package_file.h"
#include "host/interrupt_cleanup.h"
#include "host/package_output.h"
#include "platform/win32/file_identity.h"
#include "platform/win32/host_text.h"
#include "platform/win32/own_temporary.h"
#include "platform/win32/positioned_io.h"

namespace vondrel {

namespace {

std::wstring wide_of(const std::string& path)
{
    std::wstring wide;
    append_wide(wide, path, CP_UTF8);
    return wide;
}

std::string error_text(DWORD code)
{
    char text[256];
    describe_system_error(code, text, sizeof text);
    return text;
}

bool set_delete_pending(HANDLE file, bool pending)
{
    FILE_DISPOSITION_INFO disposition{};
    disposition.DeleteFile = pending ? TRUE : FALSE;
    return SetFileInformationByHandle(file, FileDispositionInfo, &disposition, sizeof disposition) != 0;
}

// Renames the open file to `target`, a full path; ERROR_SUCCESS or why not.
DWORD rename_to(HANDLE file, const std::wstring& target, bool replace)
{
    std::vector<unsigned char> room(sizeof(FILE_RENAME_INFO) + target.size() * sizeof(wchar_t));
    auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(room.data());
    rename->ReplaceIfExists = replace ? TRUE : FALSE;
    rename->RootDirectory = nullptr;
    rename->FileNameLength = static_cast<DWORD>(target.size() * sizeof(wchar_t));
    std::memcpy(rename->FileName, target.data(), target.size() * sizeof(wchar_t));
    if (SetFileInformationByHandle(file, FileRenameInfo, rename, static_cast<DWORD>(room.size())))
        return ERROR_SUCCESS;
    return GetLastError();
}

class WindowsPackageOutput final : public PackageOutput {
public:
    WindowsPackageOutput(std::wstring temporary, std::wstring target)
        : temporary_(std::move(temporary)), target_(std::move(target))
    {
    }

    ~WindowsPackageOutput() override
    {
        if (file_ != INVALID_HANDLE_VALUE)
            CloseHandle(file_);
        if (!committed_ && !delete_pending_)
            DeleteFileW(temporary_.c_str());
    }

    bool start(std::string& why)
    {
        file_ = CreateFileW(temporary_.c_str(), GENERIC_WRITE | DELETE | FILE_READ_ATTRIBUTES | WRITE_DAC, 0, nullptr, CREATE_NEW,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file_ == INVALID_HANDLE_VALUE) {
            why = "cannot write a file in its folder: " + error_text(GetLastError());
            return false;
        }
        delete_pending_ = set_delete_pending(file_, true);
        return true;
    }

    FileIdentity identity() const override
    {
        return identity_of(file_);
    }

    bool set_size(uint64_t size, std::string& why) override
    {
        FILE_END_OF_FILE_INFO end{};
        end.EndOfFile.QuadPart = static_cast<LONGLONG>(size);
        if (SetFileInformationByHandle(file_, FileEndOfFileInfo, &end, sizeof end))
            return true;
        why = error_text(GetLastError());
        return false;
    }

    bool write_at(uint64_t offset, const uint8_t* data, size_t size, std::string& why) override
    {
        DWORD error = ERROR_SUCCESS;
        if (write_at_offset(file_, offset, data, size, error))
            return true;
        why = error_text(error);
        return false;
    }

    bool flush(std::string& why) override
    {
        if (flush_failure_.empty() && FlushFileBuffers(file_))
            return true;
        if (flush_failure_.empty())
            flush_failure_ = "cannot be flushed to disk: " + error_text(GetLastError());
        why = flush_failure_;
        return false;
    }

    // The access list now; the attributes once the file has its name, as a read-only file
    // could not be given one otherwise. The owner is the user's: setting another needs a privilege.
    void take_attributes_of(const EditedPackageFile& replaced) override
    {
        HANDLE old = reinterpret_cast<HANDLE>(replaced.handle());
        FILE_BASIC_INFO basic{};
        if (GetFileInformationByHandleEx(old, FileBasicInfo, &basic, sizeof basic))
            attributes_ = basic.FileAttributes & kKeptAttributes;
        PACL access = nullptr;
        PSECURITY_DESCRIPTOR descriptor = nullptr;
        if (GetSecurityInfo(old, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &access, nullptr,
                            &descriptor) != ERROR_SUCCESS)
            return;
        SECURITY_DESCRIPTOR_CONTROL control = 0;
        DWORD revision = 0;
        bool is_protected = GetSecurityDescriptorControl(descriptor, &control, &revision) &&
                            (control & SE_DACL_PROTECTED) != 0;
        SECURITY_INFORMATION what = DACL_SECURITY_INFORMATION |
                                    (is_protected ? PROTECTED_DACL_SECURITY_INFORMATION
                                                  : UNPROTECTED_DACL_SECURITY_INFORMATION);
        SetSecurityInfo(file_, SE_FILE_OBJECT, what, nullptr, nullptr, access, nullptr);
        LocalFree(descriptor);
    }

    bool commit(bool replace, std::string& why) override
    {
        if (!flush(why))
            return false;
        begin_commit();
        bool named = give_name(replace, why);
        end_commit(named);
        return named;
    }

private:
    static constexpr DWORD kKeptAttributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                             FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

    bool give_name(bool replace, std::string& why)
    {
        // A read-only file cannot be renamed over: it loses the attribute for the rename, and
        // gets it back if the rename fails.
        DWORD old_attributes = replace ? GetFileAttributesW(target_.c_str()) : INVALID_FILE_ATTRIBUTES;
        bool read_only = old_attributes != INVALID_FILE_ATTRIBUTES && (old_attributes & FILE_ATTRIBUTE_READONLY) != 0;
        if (read_only)
            SetFileAttributesW(target_.c_str(), old_attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY));
        // Renamed while still marked, and only then unmarked: an end between the two steps
        // leaves nothing. A system that will not rename a file marked for deletion gets the steps
        // the other way round.
        DWORD error = rename_to(file_, target_, replace);
        if (error != ERROR_SUCCESS && delete_pending_ && set_delete_pending(file_, false)) {
            delete_pending_ = false;
            error = rename_to(file_, target_, replace);
            if (error != ERROR_SUCCESS)
                delete_pending_ = set_delete_pending(file_, true);
        }
        if (error != ERROR_SUCCESS) {
            if (read_only)
                SetFileAttributesW(target_.c_str(), old_attributes);
            why = error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS
                      ? "a file of that name appeared meanwhile; it is left alone"
                      : "cannot be given its name: " + error_text(error);
            return false;
        }
        if (delete_pending_ && !set_delete_pending(file_, false)) {
            why = "cannot be kept: " + error_text(GetLastError());
            return false;
        }
        delete_pending_ = false;
        committed_ = true;
        if (attributes_ != 0) {
            FILE_BASIC_INFO basic{};  // times left at zero stay as they are
            basic.FileAttributes = attributes_;
            SetFileInformationByHandle(file_, FileBasicInfo, &basic, sizeof basic);
        }
        CloseHandle(file_);
        file_ = INVALID_HANDLE_VALUE;
        return true;
    }

    std::wstring temporary_;
    std::wstring target_;
    HANDLE file_ = INVALID_HANDLE_VALUE;
    bool delete_pending_ = false;
    bool committed_ = false;
    DWORD attributes_ = 0;       // the replaced file's, given once the name is
    std::string flush_failure_;  // why the first failed flush failed
};

}  // namespace

std::unique_ptr<PackageOutput> begin_package_output(const std::string& path, std::string& why)
{
    std::wstring wide = wide_of(path);
    wchar_t full[32768];
    DWORD length = GetFullPathNameW(wide.c_str(), static_cast<DWORD>(std::size(full)), full, nullptr);
    if (length == 0 || length >= std::size(full)) {
        why = "its path cannot be resolved";
        return nullptr;
    }
    std::wstring target(full, length);
    size_t separator = target.find_last_of(L"\\/");
    static std::atomic<unsigned> made{0};
    std::string prefix = own_temporary_prefix() + std::to_string(made++) + "-";
    std::wstring temporary = target.substr(0, separator + 1) + wide_of(prefix) + target.substr(separator + 1);
    auto output = std::make_unique<WindowsPackageOutput>(temporary, target);
    if (!output->start(why))
        return nullptr;
    return output;
}

}  // namespace vondrel
