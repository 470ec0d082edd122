// OutputTree on Windows: paths are built under the output folder's full "\\?\" path (so deep
// trees are not cut at MAX_PATH), names go through the wide API, and a reparse point (link or
// junction) where a folder is needed is refused rather than followed.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "host_names.h"
#include "host_text_win32.h"
#include "output_folder_names.h"
#include "output_tree.h"

namespace vondrel {

namespace {

// A file being written is marked for deletion from its creation on, and unmarked only once it is
// complete: however the program ends (Ctrl+C, a kill, a crash), the system removes a partial file
// when its handle closes.
HANDLE create_pending_file(const std::wstring& path)
{
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE | DELETE, FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
        FILE_DISPOSITION_INFO pending{TRUE};
        SetFileInformationByHandle(file, FileDispositionInfo, &pending, sizeof pending);
    }
    return file;
}

bool keep_pending_file(HANDLE file)
{
    FILE_DISPOSITION_INFO keep{FALSE};
    return SetFileInformationByHandle(file, FileDispositionInfo, &keep, sizeof keep) != 0;
}

bool is_plain_folder(DWORD attributes)
{
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
           (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
}

}  // namespace

struct OutputTree::Impl {
    std::wstring path;  // the root's full path, then the current entry's levels
    // The folders of the previous entry: the next entry in the same folder needs no folder work.
    OutputFolderNames names;
    size_t path_ends[kMaxNameLevels] = {};  // path.size() once each held folder is appended
    size_t root_end = 0;

    bool keep_existing = false;
    HANDLE file = INVALID_HANDLE_VALUE;
    bool replacing = false;
    char file_name[kLevelNameRoom] = {};
    std::wstring final_path;
    std::wstring temporary_path;
    unsigned temporary_counter = 0;

    OutputStatus fail(const char* what, size_t depth, const char* leaf, DWORD error) const
    {
        return names.failure(what, depth, leaf, error != 0 ? describe_system_error(error) : nullptr);
    }

    size_t end_at(size_t depth) const { return depth == 0 ? root_end : path_ends[depth - 1]; }

    OutputStatus enter(std::string_view level)
    {
        size_t depth = names.depth();
        const char* name = names.stage(level);
        path.resize(end_at(depth));
        path += L'\\';
        if (!append_wide(path, level, entry_name_code_page()))
            return fail("the name is not valid text in the system code page:", depth, name, 0);
        if (!CreateDirectoryW(path.c_str(), nullptr)) {
            DWORD error = GetLastError();
            DWORD attributes = GetFileAttributesW(path.c_str());
            if (attributes == INVALID_FILE_ATTRIBUTES)
                return fail("cannot create folder", depth, name, error);
            if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
                return fail("refusing to follow the link", depth, name, 0);
            if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
                return fail("a file stands where a folder is needed:", depth, name, 0);
        }
        path_ends[depth] = path.size();
        names.enter_staged();
        return OutputStatus::success();
    }

    OutputStatus create_temporary()
    {
        DWORD error = 0;
        for (int attempt = 0; attempt < 100; ++attempt) {
            wchar_t name[64];
            std::swprintf(name, 64, L"\\.vondrel-%lu-%u.part", static_cast<unsigned long>(GetCurrentProcessId()),
                          temporary_counter++);
            temporary_path.assign(path, 0, end_at(names.depth()));
            temporary_path += name;
            file = create_pending_file(temporary_path);
            if (file != INVALID_HANDLE_VALUE)
                return OutputStatus::success();
            error = GetLastError();
            if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS)
                break;
        }
        return fail("cannot create a temporary file beside", names.depth(), file_name, error);
    }
};

OutputTree::OutputTree() : impl_(new Impl) {}

OutputTree::~OutputTree()
{
    close();
    delete impl_;
}

OutputStatus OutputTree::open_root(const char* folder_name)
{
    Impl& tree = *impl_;
    close();
    tree.names.set_root(folder_name);
    std::wstring relative;
    if (!append_wide(relative, folder_name))
        return tree.fail("the output folder's name is not valid text in the system code page:", 0, nullptr, 0);
    // An existing folder is simply used.
    if (!CreateDirectoryW(relative.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
        return tree.fail("cannot create output folder", 0, nullptr, GetLastError());
    DWORD attributes = GetFileAttributesW(relative.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
        return tree.fail("refusing to follow the link at output folder", 0, nullptr, 0);
    if (!is_plain_folder(attributes))
        return tree.fail("a file stands where the output folder is needed:", 0, nullptr, 0);

    wchar_t full[MAX_PATH * 4];
    DWORD length = GetFullPathNameW(relative.c_str(), MAX_PATH * 4, full, nullptr);
    if (length == 0 || length >= MAX_PATH * 4)
        return tree.fail("cannot open output folder", 0, nullptr, GetLastError());
    if (full[0] == L'\\' && full[1] == L'\\')
        tree.path = std::wstring(L"\\\\?\\UNC\\") + (full + 2);
    else
        tree.path = std::wstring(L"\\\\?\\") + full;
    tree.root_end = tree.path.size();
    // Room for the longest entry path and a temporary name, so that no entry allocates.
    tree.path.reserve(tree.root_end + 2 * kLevelNameRoom);
    tree.final_path.reserve(tree.root_end + 2 * kLevelNameRoom);
    tree.temporary_path.reserve(tree.root_end + 2 * kLevelNameRoom + 64);
    return OutputStatus::success();
}

OutputStatus OutputTree::open_root_path(const char* folder_path)
{
    // Each parent in turn; whatever goes wrong on the way shows in open_root's own failure.
    std::wstring path;
    if (append_wide(path, folder_path)) {
        // Creating a drive (C:) or a server share fails harmlessly, as does an existing folder.
        for (size_t at = path.find_first_of(L"\\/", 1); at != std::wstring::npos && at < path.size();
             at = path.find_first_of(L"\\/", at + 1))
            CreateDirectoryW(path.substr(0, at).c_str(), nullptr);
    }
    return open_root(folder_path);
}

void OutputTree::keep_existing_files(bool keep) { impl_->keep_existing = keep; }

OutputStatus OutputTree::begin_file(const EntryPath& path)
{
    Impl& tree = *impl_;
    tree.names.truncate(tree.names.shared_with(path));
    for (size_t level = tree.names.depth(); level < path.folder_count(); ++level) {
        OutputStatus entered = tree.enter(path.levels[level]);
        if (!entered.ok)
            return entered;
    }

    std::string_view file_name = path.file_name();
    std::memcpy(tree.file_name, file_name.data(), file_name.size());
    tree.file_name[file_name.size()] = '\0';
    tree.final_path.assign(tree.path, 0, tree.end_at(tree.names.depth()));
    tree.final_path += L'\\';
    if (!append_wide(tree.final_path, file_name, entry_name_code_page()))
        return tree.fail("the name is not valid text in the system code page:", tree.names.depth(), tree.file_name, 0);
    tree.replacing = false;
    tree.file = create_pending_file(tree.final_path);
    if (tree.file != INVALID_HANDLE_VALUE)
        return OutputStatus::success();
    DWORD error = GetLastError();
    DWORD attributes = GetFileAttributesW(tree.final_path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return tree.fail("cannot create file", tree.names.depth(), tree.file_name, error);
    // Something already has this name: only an ordinary file or a link may be replaced.
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        return tree.fail("a folder stands where a file is to be written:", tree.names.depth(), tree.file_name, 0);
    if (tree.keep_existing)
        return OutputStatus::kept_file();
    tree.replacing = true;
    return tree.create_temporary();
}

OutputStatus OutputTree::write(const uint8_t* data, size_t size)
{
    Impl& tree = *impl_;
    while (size > 0) {
        DWORD chunk = size > 0x40000000u ? 0x40000000u : static_cast<DWORD>(size);
        DWORD written = 0;
        if (!WriteFile(tree.file, data, chunk, &written, nullptr))
            return tree.fail("cannot write", tree.names.depth(), tree.file_name, GetLastError());
        if (written == 0)
            return tree.fail("cannot write", tree.names.depth(), tree.file_name, ERROR_DISK_FULL);
        data += written;
        size -= written;
    }
    return OutputStatus::success();
}

OutputStatus OutputTree::finish_file()
{
    Impl& tree = *impl_;
    HANDLE file = tree.file;
    tree.file = INVALID_HANDLE_VALUE;
    const std::wstring& written = tree.replacing ? tree.temporary_path : tree.final_path;
    if (!keep_pending_file(file)) {
        DWORD error = GetLastError();
        CloseHandle(file);
        return tree.fail("cannot keep", tree.names.depth(), tree.file_name, error);
    }
    if (!CloseHandle(file)) {
        DWORD error = GetLastError();
        DeleteFileW(written.c_str());
        return tree.fail("cannot write", tree.names.depth(), tree.file_name, error);
    }
    if (tree.replacing &&
        !MoveFileExW(tree.temporary_path.c_str(), tree.final_path.c_str(), MOVEFILE_REPLACE_EXISTING)) {
        DWORD error = GetLastError();
        DeleteFileW(tree.temporary_path.c_str());
        return tree.fail("cannot replace", tree.names.depth(), tree.file_name, error);
    }
    return OutputStatus::success();
}

void OutputTree::abandon_file()
{
    Impl& tree = *impl_;
    if (tree.file == INVALID_HANDLE_VALUE)
        return;
    // Still marked for deletion: closing the handle removes the file.
    CloseHandle(tree.file);
    tree.file = INVALID_HANDLE_VALUE;
}

void OutputTree::close()
{
    Impl& tree = *impl_;
    abandon_file();
    tree.names.clear();
    tree.path.clear();
    tree.root_end = 0;
}

}  // namespace vondrel
