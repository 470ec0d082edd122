// The window's changes to the package: add files and folders, replace an entry with a file,
// delete entries, and put back a copy opened with the system. Each is one transaction of the
// library (locked, whole or nothing, kept entries keep their bytes), run on the worker; the
// package is let go of while it is written and read again after.
#include <windows.h>

#include <algorithm>

#include "viewer_texts.h"
#include "viewer_window.h"
#include "vondrel/edit.h"
#include "vondview_resource_ids.h"
#include "wide_text.h"

namespace vondview {

namespace api = vondrel::api;

namespace {

bool size_of_file(const std::wstring& path, uint64_t& size)
{
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data))
        return false;
    size = (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    return true;
}

// The file's identity (volume and file number), which spellings of its path do not change:
// separators, short names, letter case, "..".
struct FileIdentity {
    DWORD volume = 0;
    DWORD high = 0;
    DWORD low = 0;
    bool known = false;
    bool operator==(const FileIdentity&) const = default;
};

FileIdentity identity_of(const std::wstring& path)
{
    FileIdentity identity;
    HANDLE file = CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return identity;
    BY_HANDLE_FILE_INFORMATION information{};
    if (GetFileInformationByHandle(file, &information)) {
        identity.volume = information.dwVolumeSerialNumber;
        identity.high = information.nFileIndexHigh;
        identity.low = information.nFileIndexLow;
        identity.known = true;
    }
    CloseHandle(file);
    return identity;
}

bool is_folder(const std::wstring& path)
{
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

std::wstring parent_of(const std::wstring& path)
{
    const size_t separator = path.find_last_of(L"\\/");
    return separator == std::wstring::npos ? std::wstring() : path.substr(0, separator);
}

// Every file under `folder`, as paths below `base`; links to folders are not followed.
void files_below(const std::wstring& base, const std::wstring& relative, std::vector<std::wstring>& out)
{
    WIN32_FIND_DATAW found{};
    HANDLE search = FindFirstFileW((base + L"\\" + relative + L"\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return;
    do {
        const std::wstring name = found.cFileName;
        if (name == L"." || name == L"..")
            continue;
        const std::wstring below = relative + L"\\" + name;
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
            continue;
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
            files_below(base, below, out);
        else
            out.push_back(below);
    } while (FindNextFileW(search, &found));
    FindClose(search);
}

// What a commit tells, as the progress window's counters; the first failure kept for the user.
class CommitProgress : public api::EditObserver {
public:
    explicit CommitProgress(BackgroundJob& job) : job_(job) {}
    void writing_started(uint64_t files, uint64_t bytes) override
    {
        job_.files_total = static_cast<uint32_t>(files);
        job_.bytes_total = bytes;
    }
    void content_read(uint64_t bytes) override { job_.bytes_done += bytes; }
    void old_bytes_copied(uint64_t bytes) override { job_.bytes_done += bytes; }
    void entry_skipped(uint32_t, uint32_t, const std::string& path, const std::string& what) override
    {
        skipped.push_back(path + ": " + what);
    }
    void package_failed(const std::string& what) override { failed.push_back(what); }

    std::vector<std::string> skipped;
    std::vector<std::string> failed;

private:
    BackgroundJob& job_;
};

}  // namespace

bool ViewerWindow::stored_name_of(const std::wstring& name, std::string& stored)
{
    // Stored in the code page chosen for the names, else in the system's, as the command line
    // stores the names of the files it puts in.
    std::string code_page;
    if (!api::code_page_of_files(code_page_, code_page).ok())
        return false;
    UINT number = CP_ACP;
    if (!code_page.empty() && std::all_of(code_page.begin(), code_page.end(), [](char c) { return c >= '0' && c <= '9'; }))
        number = static_cast<UINT>(std::stoul(code_page));
    const bool exact = number != CP_UTF8;
    BOOL lost = FALSE;
    const int size = static_cast<int>(name.size());
    const int needed = WideCharToMultiByte(number, exact ? WC_NO_BEST_FIT_CHARS : 0, name.data(), size, nullptr, 0,
                                           nullptr, exact ? &lost : nullptr);
    if (needed <= 0 || lost)
        return false;
    stored.assign(static_cast<size_t>(needed), '\0');
    WideCharToMultiByte(number, exact ? WC_NO_BEST_FIT_CHARS : 0, name.data(), size, stored.data(), needed, nullptr,
                        nullptr);
    return true;
}

void ViewerWindow::add_files(const std::vector<std::wstring>& paths)
{
    if (package_ == nullptr || paths.empty())
        return;
    // One folder holds them all (Explorer drops and the open dialog give that); their paths below
    // it are their names below the folder shown.
    Change change;
    change.folder = parent_of(paths.front());
    for (const std::wstring& path : paths) {
        if (_wcsicmp(parent_of(path).c_str(), change.folder.c_str()) != 0) {
            prompts_.tell(window_, text(IDS_NO_COMMON_FOLDER), true);
            return;
        }
    }
    std::vector<std::wstring> listed;
    for (const std::wstring& path : paths) {
        const std::wstring name = path.substr(change.folder.size() + 1);
        if (is_folder(path))
            files_below(change.folder, name, listed);
        else
            listed.push_back(name);
    }
    std::wstring prefix;
    if (!listing_.filtered() && listing_.shown_folder() > 0)
        prefix = destination_of_folder(listing_.folder_path(listing_.shown_folder())) + L"\\";
    const FileIdentity package = identity_of(package_path_);
    uint64_t package_size = 0;
    size_of_file(package_path_, package_size);
    for (const std::wstring& name : listed) {
        // The package itself is never put into itself, as u leaves it out of its folder; the
        // same file may be spelt differently from the path it was opened by.
        const std::wstring path = change.folder + L"\\" + name;
        if (_wcsicmp(path.c_str(), package_path_.c_str()) == 0)
            continue;
        StagedFile file;
        file.listed = name;
        if (!stored_name_of(prefix + name, file.stored)) {
            prompts_.tell(window_, text(IDS_NAME_NOT_STORABLE, {prefix + name}), true);
            return;
        }
        if (!size_of_file(path, file.size))
            continue;  // gone meanwhile: the commit would skip it too
        if (package.known && file.size == package_size && identity_of(path) == package)
            continue;  // only a file of the package's size can be it
        change.files.push_back(std::move(file));
    }
    if (!change.files.empty())
        change_package(std::move(change));
}

std::wstring ViewerWindow::destination_of_folder(const std::string& path) const
{
    const UINT code_page = listing_.names_in_utf8() ? CP_UTF8 : CP_ACP;
    const int size = static_cast<int>(path.size());
    const int needed = MultiByteToWideChar(code_page, 0, path.data(), size, nullptr, 0);
    std::wstring wide(static_cast<size_t>(needed > 0 ? needed : 0), L'\0');
    MultiByteToWideChar(code_page, 0, path.data(), size, wide.data(), needed);
    return wide;
}

void ViewerWindow::choose_and_add_files()
{
    std::vector<std::wstring> files;
    if (package_ != nullptr && prompts_.choose_files(window_, true, files))
        add_files(files);
}

void ViewerWindow::choose_and_add_folder()
{
    std::wstring folder;
    if (package_ != nullptr && prompts_.choose_source_folder(window_, folder))
        add_files({folder});
}

void ViewerWindow::replace_selected()
{
    const std::vector<int> rows = selected_rows();
    if (package_ == nullptr || rows.size() != 1 || listing_.rows()[static_cast<size_t>(rows.front())].is_folder)
        return;
    const api::Entry& entry = listing_.entries()[listing_.rows()[static_cast<size_t>(rows.front())].index];
    if (entry.state == api::EntryState::unreadable_record)
        return;
    std::vector<std::wstring> files;
    if (!prompts_.choose_files(window_, false, files) || files.size() != 1)
        return;
    Change change;
    change.folder = parent_of(files.front());
    StagedFile file;
    file.listed = files.front().substr(change.folder.size() + 1);
    file.stored = entry.raw_name;
    // An entry's content comes from a file: a folder (whose size reads as 0) would be staged as
    // an empty file, and a file gone meanwhile would be passed over without a word.
    if (is_folder(files.front()) || !size_of_file(files.front(), file.size)) {
        prompts_.tell(window_, text(IDS_REPLACE_NOT_A_FILE, {files.front()}), true);
        return;
    }
    // Nor is the package one, by whatever spelling of its path it was chosen.
    const FileIdentity package = identity_of(package_path_);
    if (package.known && identity_of(files.front()) == package) {
        prompts_.tell(window_, text(IDS_REPLACE_WITH_PACKAGE, {files.front()}), true);
        return;
    }
    change.files.push_back(std::move(file));
    change_package(std::move(change));
}

void ViewerWindow::delete_selected()
{
    if (package_ == nullptr || busy())
        return;
    std::vector<uint32_t> chosen = selected_entries();
    if (chosen.empty())
        return;
    if (!prompts_.confirm(window_, text(IDS_DELETE_CONFIRM, {grouped_number(chosen.size())})))
        return;
    Change change;
    for (uint32_t index : chosen)
        change.deletions.push_back(listing_.entries()[index].number);
    change_package(std::move(change));
}

void ViewerWindow::change_package(Change change)
{
    auto failure = std::make_shared<std::wstring>();
    auto skipped = std::make_shared<std::vector<std::string>>();
    const std::string path = utf8_from_wide(package_path_);
    const bool in_place = in_place_;
    api::OpenSettings settings;
    settings.code_page = code_page_;
    // The same folder is shown again after, when it is still there.
    const std::string shown_folder = listing_.shown_folder() > 0 ? listing_.folder_path(listing_.shown_folder())
                                                                  : std::string();
    // The package is let go of while the transaction writes it (a rename over an open file fails).
    let_go_of_package();
    run_job(
        IDS_PROGRESS_WRITE, static_cast<uint32_t>(change.files.size() + change.deletions.size()),
        [change = std::move(change), failure, skipped, path, in_place, settings](BackgroundJob& job) {
            std::unique_ptr<api::Transaction> transaction;
            api::Error error = api::Transaction::open(path, in_place, settings, transaction);
            if (error.ok())
                error = transaction->scan();
            if (!error.ok()) {
                *failure = wide_from_utf8(error.message());
                return;
            }
            if (!change.files.empty()) {
                transaction->stage_folder(utf8_from_wide(change.folder));
                for (const StagedFile& file : change.files)
                    transaction->stage_file(utf8_from_wide(file.listed), file.stored, file.size);
                transaction->drop_unchanged([&](const std::string& file, const std::string& what) {
                    skipped->push_back(file + ": " + what);
                });
            }
            for (uint32_t number : change.deletions)
                transaction->stage_deletion(number);
            api::CommitSettings commit;
            commit.in_place = in_place;
            commit.cancel = &job.cancel;
            CommitProgress progress(job);
            std::vector<api::CommitFailure> failures;
            api::CommitSummary summary;
            error = transaction->commit(commit, true, progress, failures, summary);
            skipped->insert(skipped->end(), progress.skipped.begin(), progress.skipped.end());
            if (!error.ok()) {
                std::wstring why = wide_from_utf8(error.message());
                for (const api::CommitFailure& each : failures)
                    why += L"\n" + wide_from_utf8(each.text);
                *failure = why;
            }
        },
        [this, failure, skipped, shown_folder] {
            reopen(shown_folder);
            if (!failure->empty()) {
                prompts_.tell(window_, text(IDS_EDIT_FAILED, {*failure}), true);
            } else if (!skipped->empty()) {
                std::wstring lines = text(IDS_EDIT_SKIPPED, {grouped_number(skipped->size())});
                for (const std::string& line : *skipped)
                    lines += L"\n" + wide_from_utf8(line);
                prompts_.tell(window_, lines, true);
            }
        });
}

void ViewerWindow::let_go_of_package()
{
    // The listing points into the package's entries and holds it: both go, and the controls that
    // show them are emptied until the package is read again.
    package_.reset();
    listing_.clear();
    filling_tree_ = true;
    TreeView_DeleteAllItems(tree_);
    filling_tree_ = false;
    tree_items_.clear();
    ListView_SetItemCountEx(list_, 0, 0);
    clear_preview();
    update_status();
    update_selection_status();
    update_menu_state();
}

void ViewerWindow::reopen(const std::string& folder_path)
{
    const std::wstring path = package_path_;
    if (!open_package(path) || folder_path.empty())
        return;
    const int folder = listing_.folder_of_path(folder_path);
    if (folder > 0)
        TreeView_SelectItem(tree_, tree_item_of(folder));
}

void ViewerWindow::check_watched_copies()
{
    if (busy() || !IsWindowEnabled(window_))
        return;  // asked again on the next tick
    for (WatchedCopy& copy : watched_) {
        // A copy of another package's entry waits until that package is shown again: put into
        // this one it would replace or add an entry that merely has its name.
        if (package_ == nullptr || _wcsicmp(copy.package.c_str(), package_path_.c_str()) != 0)
            continue;
        WIN32_FILE_ATTRIBUTE_DATA data{};
        if (!GetFileAttributesExW(copy.path.c_str(), GetFileExInfoStandard, &data) ||
            CompareFileTime(&data.ftLastWriteTime, &copy.written) == 0)
            continue;
        copy.written = data.ftLastWriteTime;
        // No further ticks while the question is open.
        KillTimer(window_, kWatchTimer);
        if (package_ != nullptr && !package_unchanged_on_disk()) {
            // Another program wrote the package since this window read it: putting the copy back
            // would be staged against a table this window never saw, and could undo that change.
            prompts_.tell(window_, text(IDS_PUT_BACK_REFUSED, {copy.path}), true);
            SetTimer(window_, kWatchTimer, kWatchInterval, nullptr);
            return;
        }
        const bool put_back = prompts_.confirm(window_, text(IDS_PUT_BACK, {copy.path}));
        SetTimer(window_, kWatchTimer, kWatchInterval, nullptr);
        if (!put_back || package_ == nullptr)
            return;
        Change change;
        change.folder = parent_of(copy.path);
        StagedFile file;
        file.listed = copy.path.substr(change.folder.size() + 1);
        file.stored = copy.stored_name;
        file.size = (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
        change.files.push_back(std::move(file));
        change_package(std::move(change));
        return;
    }
}

}  // namespace vondview
