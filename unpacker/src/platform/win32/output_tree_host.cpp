// The output tree's host operations on Windows. Every folder and file below the output folder is
// opened by name relative to its open parent folder (NtCreateFile with a root directory handle),
// never by a path, and with FILE_OPEN_REPARSE_POINT: a link or junction is opened itself, seen on
// the handle and refused, so one planted between a check and an open is never followed. Wine
// opens the target of a Unix symbolic link even so, and shows the link as a reparse point only in
// its folder's listing: where an existing name is entered or replaced, that listing is read too,
// relative to the open parent. Going through handles also keeps deep trees clear of MAX_PATH.
// Names go through the wide API.
#define WIN32_NO_STATUS
#include <windows.h>
#undef WIN32_NO_STATUS
#include <ntstatus.h>
#include <winternl.h>

#include <cstring>
#include <string>
#include <string_view>

#include "platform/win32/host_argument_text.h"
#include "platform/win32/host_text.h"
#include "output/output_folder_names.h"
#include "output/output_tree_host.h"
#include "platform/win32/output_tree_seam.h"

// Declared by the driver kit's headers only.
extern "C" NTSTATUS NTAPI NtQueryDirectoryFile(HANDLE folder, HANDLE event, PIO_APC_ROUTINE routine, PVOID context,
                                              PIO_STATUS_BLOCK io, PVOID information, ULONG length,
                                              FILE_INFORMATION_CLASS information_class, BOOLEAN single_entry,
                                              PUNICODE_STRING mask, BOOLEAN restart);

namespace vondrel {

namespace {

HANDLE handle_of(HostHandle host) { return reinterpret_cast<HANDLE>(host.value); }

HostHandle host_handle(HANDLE handle) { return HostHandle{reinterpret_cast<intptr_t>(handle)}; }

HostResult failure(HostOutcome outcome, DWORD error) { return {outcome, error}; }

HostResult nt_failure(HostOutcome outcome, NTSTATUS status) { return {outcome, RtlNtStatusToDosError(status)}; }

// One level's name as wide text.
struct WideName {
    wchar_t text[kLevelNameRoom];
    size_t length = 0;

    bool set(const char* name) { return widen_entry_level(name, text, kLevelNameRoom, length); }
};

constexpr ULONG kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
constexpr ACCESS_MASK kFolderAccess = FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES | SYNCHRONIZE;

// Opens or creates `name` inside `folder`; a reparse point at the name is opened itself.
NTSTATUS open_relative(HANDLE folder, const WideName& name, ACCESS_MASK access, ULONG share, ULONG disposition,
                       ULONG options, HANDLE& opened)
{
    UNICODE_STRING text;
    text.Buffer = const_cast<wchar_t*>(name.text);
    text.Length = static_cast<USHORT>(name.length * sizeof(wchar_t));
    text.MaximumLength = text.Length;
    OBJECT_ATTRIBUTES attributes;
    // Case-insensitive, as names are everywhere else on Windows.
    InitializeObjectAttributes(&attributes, &text, OBJ_CASE_INSENSITIVE, folder, nullptr);
    IO_STATUS_BLOCK io{};
    opened = nullptr;
    NTSTATUS status = NtCreateFile(&opened, access | SYNCHRONIZE, &attributes, &io, nullptr, FILE_ATTRIBUTE_NORMAL,
                                   share, disposition,
                                   options | FILE_SYNCHRONOUS_IO_NONALERT | FILE_OPEN_REPARSE_POINT, nullptr, 0);
    if (!NT_SUCCESS(status))
        opened = nullptr;
    return status;
}

FolderAttributeSeam folder_attribute_seam = nullptr;

// What the handle itself is: the attributes are read from the open object, not looked up by name.
enum class Kind { folder, link, other, unknown };

Kind kind_of(HANDLE handle, const wchar_t* name, size_t length)
{
    FILE_ATTRIBUTE_TAG_INFO info{};
    if (!GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &info, sizeof info))
        return Kind::unknown;
    if (folder_attribute_seam != nullptr)
        info.FileAttributes |= folder_attribute_seam(name, length);
    if ((info.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
        return Kind::link;
    return (info.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? Kind::folder : Kind::other;
}

bool same_name(const wchar_t* a, size_t a_length, const wchar_t* b, size_t b_length)
{
    return CompareStringOrdinal(a, static_cast<int>(a_length), b, static_cast<int>(b_length), TRUE) == CSTR_EQUAL;
}

// What `folder`'s listing shows at `name`: the name is the mask (entry names never hold the
// wildcards < > " ? *), on a handle of the folder's own, because Wine, like NTFS, keeps the mask of
// a handle's first query. Three calls: open, query, close. An entry of another name tells nothing.
Kind kind_in_listing(HANDLE folder, const WideName& name)
{
    static const WideName itself{};  // no name: the folder itself
    HANDLE listing = nullptr;
    if (!NT_SUCCESS(open_relative(folder, itself, FILE_LIST_DIRECTORY, kShareAll, FILE_OPEN, FILE_DIRECTORY_FILE,
                                  listing)))
        return Kind::unknown;
    alignas(FILE_BOTH_DIR_INFORMATION) unsigned char room[sizeof(FILE_BOTH_DIR_INFORMATION) +
                                                          kLevelNameRoom * sizeof(wchar_t)];
    UNICODE_STRING mask;
    mask.Buffer = const_cast<wchar_t*>(name.text);
    mask.Length = static_cast<USHORT>(name.length * sizeof(wchar_t));
    mask.MaximumLength = mask.Length;
    IO_STATUS_BLOCK io{};
    NTSTATUS status = NtQueryDirectoryFile(listing, nullptr, nullptr, nullptr, &io, room, sizeof room,
                                           FileBothDirectoryInformation, TRUE, &mask, TRUE);
    CloseHandle(listing);
    if (!NT_SUCCESS(status))
        return Kind::unknown;
    const auto* entry = reinterpret_cast<const FILE_BOTH_DIR_INFORMATION*>(room);
    if (!same_name(entry->FileName, entry->FileNameLength / sizeof(wchar_t), name.text, name.length) &&
        !same_name(entry->ShortName, static_cast<size_t>(entry->ShortNameLength) / sizeof(wchar_t), name.text,
                   name.length))
        return Kind::unknown;
    if ((entry->FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
        return Kind::link;
    return (entry->FileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? Kind::folder : Kind::other;
}

// What stands at `name` in `folder`, without following it: from the listing, or where that tells
// nothing, from the object opened at the name.
Kind kind_at(HANDLE folder, const WideName& name)
{
    Kind listed = kind_in_listing(folder, name);
    if (listed != Kind::unknown)
        return listed;
    HANDLE opened = nullptr;
    if (!NT_SUCCESS(open_relative(folder, name, FILE_READ_ATTRIBUTES, kShareAll, FILE_OPEN, 0, opened)))
        return Kind::unknown;
    Kind kind = kind_of(opened, name.text, name.length);
    CloseHandle(opened);
    return kind;
}

// The result for a folder just opened: refused and closed unless it is a plain folder.
HostResult accept_folder(HANDLE opened, const wchar_t* name, size_t length, HostHandle& folder)
{
    Kind kind = kind_of(opened, name, length);
    if (kind != Kind::folder) {
        DWORD error = GetLastError();
        CloseHandle(opened);
        if (kind == Kind::link)
            return failure(HostOutcome::link, 0);
        if (kind == Kind::other)
            return failure(HostOutcome::not_a_folder, 0);
        return failure(HostOutcome::failed, error);
    }
    folder = host_handle(opened);
    return {};
}

bool delete_marks_refused = false;
bool marked_renames_refused = false;

bool set_delete_pending(HANDLE file, bool pending)
{
    if (pending && delete_marks_refused) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return false;
    }
    FILE_DISPOSITION_INFO disposition{};
    disposition.DeleteFile = pending ? TRUE : FALSE;
    return SetFileInformationByHandle(file, FileDispositionInfo, &disposition, sizeof disposition) != 0;
}

// Removes `name` from `folder` by opening it for deletion, for a file whose delete-pending mark
// could not be set.
void remove_by_name(HANDLE folder, const char* name)
{
    WideName wide;
    HANDLE opened = nullptr;
    if (wide.set(name) &&
        NT_SUCCESS(open_relative(folder, wide, DELETE, kShareAll, FILE_OPEN,
                                 FILE_NON_DIRECTORY_FILE | FILE_DELETE_ON_CLOSE, opened)))
        CloseHandle(opened);
}

// Gives the open file the name `name` in `folder`, replacing a file of that name. Through ntdll,
// because SetFileInformationByHandle does not take a root folder everywhere (Wine refuses it).
DWORD rename_by_handle(HANDLE file, HANDLE folder, const WideName& name)
{
    // FILE_RENAME_INFORMATION ends in the name; room for the longest one.
    alignas(FILE_RENAME_INFORMATION) unsigned char room[sizeof(FILE_RENAME_INFORMATION) +
                                                        kLevelNameRoom * sizeof(wchar_t)] = {};
    auto* rename = reinterpret_cast<FILE_RENAME_INFORMATION*>(room);
    rename->ReplaceIfExists = TRUE;
    rename->RootDirectory = folder;
    rename->FileNameLength = static_cast<ULONG>(name.length * sizeof(wchar_t));
    std::memcpy(rename->FileName, name.text, name.length * sizeof(wchar_t));
    IO_STATUS_BLOCK io{};
    NTSTATUS status = NtSetInformationFile(file, &io, rename, sizeof room, FileRenameInformation);
    return NT_SUCCESS(status) ? ERROR_SUCCESS : RtlNtStatusToDosError(status);
}

void close_file(HostFile& file)
{
    CloseHandle(handle_of(file.handle));
    file.handle = HostHandle{};
}

}  // namespace

void set_folder_attribute_seam(FolderAttributeSeam seam) { folder_attribute_seam = seam; }

void refuse_delete_marks(bool refuse) { delete_marks_refused = refuse; }

void refuse_renames_while_marked(bool refuse) { marked_renames_refused = refuse; }

HostResult host_open_root(const char* name, HostHandle& folder)
{
    // The root's name comes from the package argument, in the arguments' code page.
    std::wstring relative;
    if (!append_wide(relative, name, argument_code_page()))
        return failure(HostOutcome::bad_name, 0);
    // An existing folder is simply used.
    if (!CreateDirectoryW(relative.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
        return failure(HostOutcome::cannot_create, GetLastError());
    // Opened by its full "\\?\" path, so that a deep working directory does not hit MAX_PATH.
    wchar_t full[MAX_PATH * 4];
    DWORD length = GetFullPathNameW(relative.c_str(), MAX_PATH * 4, full, nullptr);
    if (length == 0 || length >= MAX_PATH * 4)
        return failure(HostOutcome::failed, GetLastError());
    // A path given with its "\\?\" (or "\\.\") prefix is full already: only a share path
    // ("\\server\share") takes the "\\?\UNC\" form.
    const std::wstring_view given(full, length);
    const bool prefixed = given.starts_with(L"\\\\?\\") || given.starts_with(L"\\\\.\\");
    std::wstring path = prefixed                                  ? std::wstring(L"\\\\?\\") + (full + 4)
                        : full[0] == L'\\' && full[1] == L'\\' ? std::wstring(L"\\\\?\\UNC\\") + (full + 2)
                                                                 : std::wstring(L"\\\\?\\") + full;
    HANDLE opened = CreateFileW(path.c_str(), kFolderAccess, kShareAll, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    DWORD error = GetLastError();
    // Read after the open, so that what the handle holds was there when it was read. Wine opens the
    // target of a Unix symbolic link and reports the link only to a lookup by path.
    DWORD by_path = GetFileAttributesW(path.c_str());
    if (by_path != INVALID_FILE_ATTRIBUTES && (by_path & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        if (opened != INVALID_HANDLE_VALUE)
            CloseHandle(opened);
        return failure(HostOutcome::link, 0);
    }
    if (opened == INVALID_HANDLE_VALUE)
        return failure(HostOutcome::failed, error);
    return accept_folder(opened, relative.data(), relative.size(), folder);
}

void host_create_parent_folders(const char* path)
{
    std::wstring wide;
    if (!append_wide(wide, path, argument_code_page()))
        return;
    // Creating a drive (C:) or a server share fails harmlessly, as does an existing folder.
    for (size_t at = wide.find_first_of(L"\\/", 1); at != std::wstring::npos; at = wide.find_first_of(L"\\/", at + 1))
        CreateDirectoryW(wide.substr(0, at).c_str(), nullptr);
}

HostResult host_enter_folder(HostHandle parent, const char* name, HostHandle& folder)
{
    WideName wide;
    if (!wide.set(name))
        return failure(HostOutcome::bad_name, 0);
    HANDLE opened = nullptr;
    NTSTATUS status = open_relative(handle_of(parent), wide, kFolderAccess, kShareAll, FILE_OPEN, 0, opened);
    bool created = false;
    if (status == STATUS_OBJECT_NAME_NOT_FOUND) {
        status = open_relative(handle_of(parent), wide, kFolderAccess, kShareAll, FILE_CREATE, FILE_DIRECTORY_FILE,
                               opened);
        created = NT_SUCCESS(status);
        if (status == STATUS_OBJECT_NAME_COLLISION)
            status = open_relative(handle_of(parent), wide, kFolderAccess, kShareAll, FILE_OPEN, 0, opened);
        else if (!NT_SUCCESS(status))
            return nt_failure(HostOutcome::cannot_create, status);
    }
    if (!NT_SUCCESS(status)) {
        Kind kind = kind_at(handle_of(parent), wide);
        if (kind == Kind::link)
            return failure(HostOutcome::link, 0);
        if (kind == Kind::other)
            return failure(HostOutcome::not_a_folder, 0);
        return nt_failure(HostOutcome::failed, status);
    }
    // A folder that was there already may be a link that Wine has just followed; one made here
    // a moment ago is not.
    if (!created && kind_in_listing(handle_of(parent), wide) == Kind::link) {
        CloseHandle(opened);
        return failure(HostOutcome::link, 0);
    }
    return accept_folder(opened, wide.text, wide.length, folder);
}

void host_close_folder(HostHandle& folder)
{
    if (folder.is_open())
        CloseHandle(handle_of(folder));
    folder = HostHandle{};
}

HostResult host_create_file(HostHandle folder, const char* name, HostFile& file)
{
    WideName wide;
    if (!wide.set(name))
        return failure(HostOutcome::bad_name, 0);
    HANDLE created = nullptr;
    NTSTATUS status = open_relative(handle_of(folder), wide, FILE_GENERIC_WRITE | DELETE, FILE_SHARE_DELETE,
                                    FILE_CREATE, FILE_NON_DIRECTORY_FILE, created);
    // Something already has this name (perhaps a file in flight, still marked for deletion): only
    // an ordinary file or a link may be replaced.
    if (status == STATUS_OBJECT_NAME_COLLISION || status == STATUS_FILE_IS_A_DIRECTORY ||
        status == STATUS_DELETE_PENDING)
        return failure(kind_at(handle_of(folder), wide) == Kind::folder ? HostOutcome::is_a_folder
                                                                          : HostOutcome::exists,
                       0);
    if (!NT_SUCCESS(status))
        return nt_failure(HostOutcome::failed, status);
    file.handle = host_handle(created);
    // Marked for deletion until it is complete: however the program ends (Ctrl+C, a kill, a
    // crash), the system removes a partial file when its handle closes. Where the mark cannot be
    // set, the file is removed by name when abandoned.
    file.delete_pending = set_delete_pending(created, true);
    return {};
}

HostResult host_write_file(HostHandle file, const uint8_t* data, size_t size)
{
    while (size > 0) {
        DWORD chunk = size > 0x40000000u ? 0x40000000u : static_cast<DWORD>(size);
        DWORD written = 0;
        if (!WriteFile(handle_of(file), data, chunk, &written, nullptr))
            return failure(HostOutcome::failed, GetLastError());
        if (written == 0)
            return failure(HostOutcome::failed, ERROR_DISK_FULL);
        data += written;
        size -= written;
    }
    return {};
}

HostResult host_keep_file(HostFile& file, HostHandle folder, const char* name)
{
    HANDLE handle = handle_of(file.handle);
    if (file.delete_pending && !set_delete_pending(handle, false)) {
        // Still marked: closing the handle removes the file.
        DWORD error = GetLastError();
        close_file(file);
        return failure(HostOutcome::cannot_keep, error);
    }
    file.handle = HostHandle{};
    if (!CloseHandle(handle)) {
        DWORD error = GetLastError();
        remove_by_name(handle_of(folder), name);
        return failure(HostOutcome::failed, error);
    }
    return {};
}

HostResult host_replace_with_file(HostFile& file, HostHandle folder, const char* temporary, const char* name)
{
    HANDLE handle = handle_of(file.handle);
    WideName wide;
    if (!wide.set(name)) {
        host_discard_file(file, folder, temporary);
        return failure(HostOutcome::bad_name, 0);
    }
    // Renamed while still marked, and only then unmarked: an end between the two steps leaves no
    // temporary behind. A system that will not rename a file marked for deletion gets the steps
    // the other way round.
    DWORD error = file.delete_pending && marked_renames_refused ? ERROR_ACCESS_DENIED
                                                                : rename_by_handle(handle, handle_of(folder), wide);
    if (error != ERROR_SUCCESS && file.delete_pending && set_delete_pending(handle, false)) {
        file.delete_pending = false;
        error = rename_by_handle(handle, handle_of(folder), wide);
        file.delete_pending = error != ERROR_SUCCESS && set_delete_pending(handle, true);
    }
    if (error != ERROR_SUCCESS) {
        host_discard_file(file, folder, temporary);
        return failure(HostOutcome::cannot_replace, error);
    }
    return host_keep_file(file, folder, name);
}

void host_discard_file(HostFile& file, HostHandle folder, const char* name)
{
    bool pending = file.delete_pending;
    // A file still marked for deletion goes when its handle closes.
    close_file(file);
    if (!pending)
        remove_by_name(handle_of(folder), name);
}

HostResult host_open_existing_file(HostHandle folder, const char* name, HostHandle& file)
{
    WideName wide;
    if (!wide.set(name))
        return failure(HostOutcome::bad_name, 0);
    // Wine opens the target of a Unix symbolic link, which only the folder's listing shows: looked
    // at first, so that a link's target is never opened, whatever it is.
    if (kind_in_listing(handle_of(folder), wide) == Kind::link)
        return failure(HostOutcome::failed, 0);
    HANDLE opened = nullptr;
    NTSTATUS status = open_relative(handle_of(folder), wide, FILE_GENERIC_READ, kShareAll, FILE_OPEN,
                                    FILE_NON_DIRECTORY_FILE, opened);
    if (!NT_SUCCESS(status))
        return nt_failure(HostOutcome::failed, status);
    if (kind_of(opened, wide.text, wide.length) != Kind::other) {
        CloseHandle(opened);
        return failure(HostOutcome::failed, 0);
    }
    file = host_handle(opened);
    return {};
}

HostResult host_read_file(HostHandle file, uint8_t* into, size_t size, size_t& got)
{
    got = 0;
    while (got < size) {
        DWORD chunk = size - got > 0x40000000u ? 0x40000000u : static_cast<DWORD>(size - got);
        DWORD read = 0;
        if (!ReadFile(handle_of(file), into + got, chunk, &read, nullptr))
            return failure(HostOutcome::failed, GetLastError());
        if (read == 0)
            break;
        got += read;
    }
    return {};
}

void host_close_file(HostHandle& file)
{
    if (file.is_open())
        CloseHandle(handle_of(file));
    file = HostHandle{};
}

bool host_path_taken(const char* path)
{
    std::wstring wide;
    if (!append_wide(wide, path, argument_code_page()))
        return true;
    if (GetFileAttributesW(wide.c_str()) != INVALID_FILE_ATTRIBUTES)
        return true;
    // A file where a folder on the way should be leaves nothing at the path either (the path is
    // not found); creating it says so, when a file needs it.
    DWORD error = GetLastError();
    return error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND;
}

unsigned long host_process_id() { return GetCurrentProcessId(); }

void host_describe_error(unsigned long error, char* text, size_t room) { describe_system_error(error, text, room); }

}  // namespace vondrel
