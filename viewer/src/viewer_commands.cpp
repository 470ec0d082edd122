// The window's commands that read the package: open, extract, test, open an entry, the code page
// and About. Extraction and tests run on the worker through the library, with every rule of the
// command line's x and t.
#include <windows.h>

#include <shlwapi.h>

#include <algorithm>
#include <unordered_map>

#include "offered_code_pages.h"
#include "program_types.h"
#include "viewer_texts.h"
#include "viewer_window.h"
#include "vondrel/library.h"
#include "vondview_resource_ids.h"
#include "wide_text.h"

namespace vondview {

namespace api = vondrel::api;

namespace {

constexpr size_t kFailuresListed = 20;

// The failures as lines under `heading`, the first few of them.
std::wstring failure_lines(const std::wstring& heading, const std::vector<api::Error>& failures)
{
    std::wstring lines = heading;
    for (size_t index = 0; index < failures.size() && index < kFailuresListed; ++index)
        lines += L"\n" + wide_from_utf8(failures[index].message());
    if (failures.size() > kFailuresListed)
        lines += L"\n" + text(IDS_MORE_FAILURES, {grouped_number(failures.size() - kFailuresListed)});
    return lines;
}

// Where entry `name` would be written under `folder`, wide; empty when the name does not read
// as text (extraction refuses it then, and no file of it can exist).
std::wstring destination_of(const std::wstring& folder, const std::string& name, bool names_in_utf8)
{
    std::vector<std::wstring> levels;
    if (!real_levels(name, names_in_utf8, levels))
        return {};
    std::wstring path = folder;
    for (const std::wstring& level : levels) {
        path += L'\\';
        path += level;
    }
    return path;
}

// The files an extraction into `root` would replace. Extraction never follows a link on the way
// (it refuses the entry), so a file found through one, which may lie anywhere, is none of its
// business and no question is asked about it. Each folder on the way is looked at once.
class ReplacedFiles {
public:
    explicit ReplacedFiles(std::wstring root) : root_(std::move(root)) {}

    // Whether a file (not a folder: that is refused, not replaced) stands at `levels` below the
    // root, reached through plain folders only; `path` is then its path.
    bool file_at(const std::vector<std::wstring>& levels, std::wstring& path)
    {
        path = root_;
        if (!plain_folder(path))
            return false;
        for (size_t level = 0; level < levels.size(); ++level) {
            path += L'\\' + levels[level];
            if (level + 1 < levels.size() && !plain_folder(path))
                return false;
        }
        const DWORD attributes = GetFileAttributesW(path.c_str());
        return attributes != INVALID_FILE_ATTRIBUTES &&
               (attributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) == 0;
    }

private:
    bool plain_folder(const std::wstring& path)
    {
        auto [known, added] = plain_.try_emplace(path, false);
        if (added) {
            const DWORD attributes = GetFileAttributesW(path.c_str());
            known->second = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
                            (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
        }
        return known->second;
    }

    std::wstring root_;
    std::unordered_map<std::wstring, bool> plain_;
};

bool folder_has_files(const std::wstring& folder)
{
    return PathIsDirectoryW(folder.c_str()) && !PathIsDirectoryEmptyW(folder.c_str());
}

}  // namespace

void ViewerWindow::run_job(UINT title, uint32_t files, std::function<void(BackgroundJob&)> work,
                           std::function<void()> done)
{
    job_done_ = std::move(done);
    // The progress window first: making a window takes longer than many a job.
    EnableWindow(window_, FALSE);
    progress_.open(window_, text(title), job_, font_, dpi_);
    job_.start(window_, kJobDoneMessage, std::move(work));
    job_.files_total = files;
}

void ViewerWindow::on_job_done()
{
    job_.join();
    EnableWindow(window_, TRUE);
    progress_.close();
    SetActiveWindow(window_);
    std::function<void()> done = std::move(job_done_);
    job_done_ = nullptr;
    if (close_when_job_ends_) {
        DestroyWindow(window_);  // what was cancelled is not told: the window is going
        return;
    }
    if (done)
        done();
}

void ViewerWindow::choose_and_open()
{
    std::wstring path;
    if (prompts_.choose_package(window_, path))
        open_package(path);
}

void ViewerWindow::extract_selection()
{
    if (package_ == nullptr)
        return;
    // The selection; else the folder shown (or the filter's rows); else everything.
    std::vector<uint32_t> chosen = selected_entries();
    bool everything = false;
    if (chosen.empty()) {
        if (listing_.filtered()) {
            for (const Row& row : listing_.rows())
                chosen.push_back(row.index);
        } else if (listing_.shown_folder() > 0) {
            listing_.entries_under(listing_.shown_folder(), chosen);
        } else {
            everything = true;
        }
    }
    std::wstring folder;
    if (!prompts_.choose_output_folder(window_, folder))
        return;

    auto settings = std::make_shared<api::ExtractSettings>();
    settings->folder = utf8_from_wide(folder);
    settings->overwrite = api::Overwrite::replace;
    // The rows chosen are taken by number: a name is no pattern here ("*" would take every file
    // beside it, a file named as a folder the folder too).
    std::vector<uint32_t> considered = chosen;
    if (everything)
        for (uint32_t index = 0; index < listing_.entries().size(); ++index)
            considered.push_back(index);
    // A row whose record does not decode is taken too: the extraction tells its fault.
    for (uint32_t index : chosen)
        settings->entries.push_back(listing_.entries()[index].number);
    if (!everything && settings->entries.empty())
        return;  // a filter that shows no row: nothing is chosen (no entries would mean every one)

    // Existing files: asked one by one, or once for all; only of the files extraction would
    // write, never of one outside the folder that a hostile name points at.
    std::vector<uint32_t> skipped;
    if (folder_has_files(folder)) {
        ReplacedFiles existing(folder);
        for (uint32_t index : considered) {
            const api::Entry& entry = listing_.entries()[index];
            std::vector<std::string> levels;
            std::string refused;
            if (!package_->extract_path(entry.number, settings->folder, levels, refused))
                continue;  // refused by the extraction itself, and told then
            std::vector<std::wstring> wide_levels;
            for (const std::string& level : levels) {
                const std::wstring wide = destination_of(L"", level, listing_.names_in_utf8());
                if (!wide.empty())
                    wide_levels.push_back(wide.substr(1));  // without the separator before it
            }
            std::wstring path;
            if (wide_levels.size() != levels.size() || !existing.file_at(wide_levels, path))
                continue;
            const ExistingFileAnswer answer = prompts_.ask_existing_file(window_, path);
            if (answer.choice == ExistingFileChoice::cancel)
                return;
            const bool replace = answer.choice == ExistingFileChoice::replace;
            if (!replace)
                skipped.push_back(entry.number);
            if (answer.for_all) {
                // The rest is the library's to settle as it meets them: no more looking here.
                if (!replace)
                    settings->overwrite = api::Overwrite::keep;
                break;
            }
        }
    }
    // What was skipped is left out by number too; with nothing skipped, "everything" stays the
    // command line's x of the whole package, entries past a broken table included.
    if (!skipped.empty()) {
        std::sort(skipped.begin(), skipped.end());
        std::vector<uint32_t> taken;
        if (everything)
            for (const api::Entry& entry : listing_.entries())
                settings->entries.push_back(entry.number);
        for (uint32_t number : settings->entries)
            if (!std::binary_search(skipped.begin(), skipped.end(), number))
                taken.push_back(number);
        if (taken.empty()) {
            prompts_.tell(window_, text(IDS_EXTRACT_DONE, {grouped_number(0), folder}), false);
            return;  // every file was kept: nothing to write
        }
        settings->entries = std::move(taken);
    }

    auto failures = std::make_shared<std::vector<api::Error>>();
    auto summary = std::make_shared<api::WorkSummary>();
    auto result = std::make_shared<api::Error>();
    const uint32_t files = everything ? static_cast<uint32_t>(listing_.entries().size())
                                      : static_cast<uint32_t>(chosen.size());
    std::shared_ptr<api::Package> package = package_;
    std::shared_ptr<std::mutex> lock = package_lock_;
    run_job(
        IDS_PROGRESS_EXTRACT, files,
        [package, lock, settings, failures, summary, result](BackgroundJob& job) {
            std::lock_guard<std::mutex> hold(*lock);
            const api::WorkControl control = job.work_control();
            *result = package->extract(*settings, control, *failures, *summary);
        },
        [this, folder, failures, summary, result] {
            if (result->kind == api::ErrorKind::cancelled) {
                prompts_.tell(window_, text(IDS_CANCELLED), false);
                return;
            }
            std::wstring message = text(IDS_EXTRACT_DONE, {grouped_number(summary->entries_done), folder});
            if (!result->ok() && failures->empty())
                message += L"\n\n" + wide_from_utf8(result->message());
            if (!failures->empty())
                message += L"\n\n" + failure_lines(text(IDS_EXTRACT_REFUSED, {grouped_number(failures->size())}),
                                                   *failures);
            prompts_.tell(window_, message, !result->ok() || !failures->empty());
        });
}

void ViewerWindow::test_package()
{
    if (package_ == nullptr)
        return;
    auto failures = std::make_shared<std::vector<api::Error>>();
    auto summary = std::make_shared<api::WorkSummary>();
    auto result = std::make_shared<api::Error>();
    std::shared_ptr<api::Package> package = package_;
    std::shared_ptr<std::mutex> lock = package_lock_;
    run_job(
        IDS_PROGRESS_TEST, static_cast<uint32_t>(listing_.entries().size()),
        [package, lock, failures, summary, result](BackgroundJob& job) {
            std::lock_guard<std::mutex> hold(*lock);
            const api::WorkControl control = job.work_control();
            *result = package->test(control, *failures, *summary);
        },
        [this, failures, summary, result] {
            if (result->kind == api::ErrorKind::cancelled) {
                prompts_.tell(window_, text(IDS_CANCELLED), false);
                return;
            }
            // What the test found shows in the list's state column from now on.
            for (const api::Error& failure : *failures)
                if (failure.entry != 0 && failure.entry <= listing_.entries().size())
                    listing_.add_fault(failure);
            InvalidateRect(list_, nullptr, FALSE);
            update_status();
            if (!result->ok() && failures->empty()) {
                prompts_.tell(window_, wide_from_utf8(result->message()), true);
            } else if (failures->empty()) {
                prompts_.tell(window_, text(IDS_TEST_GOOD, {grouped_number(summary->entries_done)}), false);
            } else {
                prompts_.tell(window_,
                              failure_lines(text(IDS_TEST_DAMAGED, {grouped_number(failures->size())}), *failures),
                              true);
            }
        });
}

void ViewerWindow::open_selected()
{
    const std::vector<int> rows = selected_rows();
    if (package_ == nullptr || rows.size() != 1)
        return;
    const Row row = listing_.rows()[static_cast<size_t>(rows.front())];
    if (row.is_folder) {
        const HTREEITEM item = tree_item_of(static_cast<int>(row.index));
        TreeView_SelectItem(tree_, item);
        TreeView_EnsureVisible(tree_, item);
        SetFocus(list_);
        return;
    }
    const api::Entry& entry = listing_.entries()[row.index];
    if (entry.state == api::EntryState::unreadable_record) {
        if (const api::Error* fault = listing_.fault_of(entry.number))
            prompts_.tell(window_, wide_from_utf8(fault->message()), true);
        return;
    }
    // A program, script or shortcut is opened (that is, run) only when the user says so, seeing its name.
    const std::wstring shown = destination_of(L"", entry.name, listing_.names_in_utf8());
    const std::wstring leaf = shown.substr(shown.find_last_of(L'\\') + 1);
    if (runs_as_program(leaf) && !prompts_.confirm(window_, text(IDS_OPEN_PROGRAM, {leaf})))
        return;
    // A private copy under the temporary folder, opened with the program the system gives its type.
    if (temporary_root_.empty()) {
        wchar_t temporary[MAX_PATH + 1];
        GetTempPathW(MAX_PATH + 1, temporary);
        temporary_root_ = std::wstring(temporary) + L"Vondview-" + std::to_wstring(GetCurrentProcessId());
    }
    const std::wstring folder = temporary_root_ + L"\\" + std::to_wstring(++opened_count_);
    auto settings = std::make_shared<api::ExtractSettings>();
    settings->folder = utf8_from_wide(folder);
    settings->entries = {entry.number};
    auto failures = std::make_shared<std::vector<api::Error>>();
    auto result = std::make_shared<api::Error>();
    const std::wstring path = destination_of(folder, entry.name, listing_.names_in_utf8());
    const std::string stored = entry.raw_name;
    std::shared_ptr<api::Package> package = package_;
    std::shared_ptr<std::mutex> lock = package_lock_;
    run_job(
        IDS_PROGRESS_OPEN, 1,
        [package, lock, settings, failures, result](BackgroundJob& job) {
            std::lock_guard<std::mutex> hold(*lock);
            const api::WorkControl control = job.work_control();
            api::WorkSummary summary;
            *result = package->extract(*settings, control, *failures, summary);
        },
        [this, failures, result, path, stored] {
            if (result->kind == api::ErrorKind::cancelled)
                return;
            if (!failures->empty() || !result->ok() || path.empty()) {
                const api::Error& why = failures->empty() ? *result : failures->front();
                prompts_.tell(window_, wide_from_utf8(why.message()), true);
                return;
            }
            WatchedCopy copy;
            copy.path = path;
            copy.package = package_path_;
            copy.stored_name = stored;
            WIN32_FILE_ATTRIBUTE_DATA data{};
            if (GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data))
                copy.written = data.ftLastWriteTime;
            watched_.push_back(copy);
            SetTimer(window_, kWatchTimer, kWatchInterval, nullptr);
            prompts_.open_with_system(window_, path);
        });
}

void ViewerWindow::select_code_page(UINT command)
{
    const size_t index = command - IDM_CODE_PAGE_FIRST;
    if (index > std::size(kOfferedCodePages))
        return;
    code_page_ = index == 0 ? std::string() : std::string(kOfferedCodePages[index - 1].number);
    CheckMenuRadioItem(code_page_menu_, IDM_CODE_PAGE_FIRST,
                       static_cast<UINT>(IDM_CODE_PAGE_FIRST + std::size(kOfferedCodePages)), command, MF_BYCOMMAND);
    if (package_ != nullptr)
        reopen(listing_.folder_path(listing_.shown_folder()));
}

void ViewerWindow::show_about()
{
    prompts_.tell(window_, text(IDS_ABOUT, {wide_from_utf8(VONDVIEW_VERSION), wide_from_utf8(api::inflater_name())}),
                  false);
}

}  // namespace vondview
