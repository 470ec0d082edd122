// The package browser's main window: a filter box, the folder tree, the virtual list of the
// folder's entries, a preview and the status bar. The window procedure only dispatches to small
// handlers; long work runs on a BackgroundJob while the progress window shows it.
#pragma once

#include <windows.h>

#include <commctrl.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "background_job.h"
#include "package_listing.h"
#include "preview/preview_pane.h"
#include "progress_window.h"
#include "prompts.h"
#include "vondrel/package.h"

namespace vondview {

// Posted by the worker when a job returns.
constexpr UINT kJobDoneMessage = WM_APP + 1;
// Posted once after selection changes, so that a select-all sums the selection once.
constexpr UINT kSelectionChangedMessage = WM_APP + 2;
// Applies the filter a moment after the last key typed into it.
constexpr UINT_PTR kFilterTimer = 1;
// Checks the copies opened with the system for changes to put back.
constexpr UINT_PTR kWatchTimer = 2;
constexpr UINT kWatchInterval = 1000;

class ViewerWindow {
public:
    explicit ViewerWindow(Prompts& prompts);
    ~ViewerWindow();
    ViewerWindow(const ViewerWindow&) = delete;
    ViewerWindow& operator=(const ViewerWindow&) = delete;

    bool create(HINSTANCE instance);
    // Accelerators and keyboard navigation; true when the message was taken.
    bool pre_translate(MSG& message);

    // Opens the package (a path as the user gave it) and lists its root. False, after telling
    // the user why, when it cannot be opened.
    bool open_package(const std::wstring& path);
    // The window closes itself once the list has painted with a package open (for timing).
    void close_after_first_paint() { close_after_first_paint_ = true; }
    // How the window is shown the first time (the program's show command), and showing it so
    // when it is not shown yet: before a message about a package that does not open, or once
    // the package named on the command line is listed.
    void show_first_with(int show_command) { first_show_command_ = show_command; }
    void show_first();

    HWND handle() const { return window_; }
    HWND tree() const { return tree_; }
    HWND list() const { return list_; }
    HWND filter() const { return filter_; }
    HWND status() const { return status_; }
    // The preview's text box (text, hex lines and messages).
    HWND preview_text() const { return preview_ != nullptr ? preview_->text_box() : nullptr; }
    HWND progress() const { return progress_.handle(); }
    HWND cancel_button() const { return progress_.cancel_button(); }
    bool busy() const { return job_.running(); }
    const PackageListing& listing() const { return listing_; }
    const std::wstring& package_path() const { return package_path_; }

private:
    static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
    LRESULT handle_message(UINT message, WPARAM wparam, LPARAM lparam);

    // Making and laying out.
    void on_create();
    void build_menu();
    void build_accelerators();
    void set_up_columns();
    void apply_dpi(UINT dpi);
    void layout();
    int scaled(int value) const { return MulDiv(value, static_cast<int>(dpi_), 96); }

    // Showing the package. The tree gets a folder's subfolders when it is first expanded.
    void fill_tree();
    void fill_tree_below(int folder);
    HTREEITEM tree_item_of(int folder);
    void show_rows();
    void update_status();
    void update_selection_status();
    void update_menu_state();
    void apply_filter();
    void clear_filter_text();
    void show_folder(int folder);
    void go_up();

    // Notifications and messages.
    LRESULT on_notify(NMHDR* header);
    LRESULT on_list_notify(NMHDR* header);
    void on_command(UINT id, UINT code, HWND control);
    void on_dropped_files(HDROP drop);
    void on_job_done();
    void on_timer(UINT_PTR timer);
    // The list's shortcut menu, at the mouse or (at == -1) at the focused row.
    void show_list_menu(LPARAM at);

    // Commands (viewer_commands.cpp).
    void choose_and_open();
    void extract_selection();
    void test_package();
    void add_files(const std::vector<std::wstring>& paths);
    void choose_and_add_files();
    void choose_and_add_folder();
    void replace_selected();
    void delete_selected();
    void open_selected();
    void show_about();
    void select_code_page(UINT command);
    void check_watched_copies();

    // What is selected: rows, then the entries under them (a folder's whole subtree).
    std::vector<int> selected_rows() const;
    std::vector<uint32_t> selected_entries() const;
    // The preview and the drag-out (viewer_parts.cpp).
    void preview_selection();
    void clear_preview();
    void drag_selection_out(bool right_button);

    // Runs `work` on the worker with the progress window; `done` runs on this thread after it.
    void run_job(UINT title, uint32_t files, std::function<void(BackgroundJob&)> work, std::function<void()> done);
    // A change to the package through a transaction (viewer_edit.cpp); the list reloads after.
    struct StagedFile {
        std::wstring listed;  // below `folder`
        std::string stored;   // the entry name as stored
        uint64_t size = 0;
    };
    struct Change {
        std::wstring folder;
        std::vector<StagedFile> files;
        std::vector<uint32_t> deletions;
    };
    void change_package(Change change);
    bool stored_name_of(const std::wstring& name, std::string& stored);
    // A folder's path (its levels as the listing holds them) as wide text.
    std::wstring destination_of_folder(const std::string& path) const;
    // Opens the package again and shows the folder of `folder_path` (as folder_path gives it)
    // when it is still there.
    void reopen(const std::string& folder_path);
    // Before the package is written: the window lets go of it and of the listing of it.
    void let_go_of_package();
    // The package file's size and time of writing as when it was opened last; a put-back is
    // refused when they differ.
    bool package_unchanged_on_disk() const;

    Prompts& prompts_;
    HINSTANCE instance_ = nullptr;
    HWND window_ = nullptr;
    HWND filter_label_ = nullptr;
    HWND filter_ = nullptr;
    HWND tree_ = nullptr;
    HWND list_ = nullptr;
    HWND status_ = nullptr;
    PreviewPane* preview_ = nullptr;  // belongs to its window
    HMENU code_page_menu_ = nullptr;
    HACCEL accelerators_ = nullptr;
    HFONT font_ = nullptr;
    UINT dpi_ = 96;

    std::wstring package_path_;
    WIN32_FILE_ATTRIBUTE_DATA package_stamp_{};
    std::string code_page_;  // empty: names as stored
    bool in_place_ = false;
    // Shared with the drag-out's data object, which may read the package after the drag on a
    // thread of Explorer's; every use of it takes the lock.
    std::shared_ptr<vondrel::api::Package> package_;
    std::shared_ptr<std::mutex> package_lock_ = std::make_shared<std::mutex>();
    PackageListing listing_;
    std::vector<HTREEITEM> tree_items_;  // by folder index; null until its parent is expanded
    bool filling_tree_ = false;
    bool setting_filter_text_ = false;
    Column sort_column_ = Column::name;
    bool sort_ascending_ = true;
    bool selection_message_posted_ = false;
    bool close_after_first_paint_ = false;
    int first_show_command_ = SW_SHOWNORMAL;

    BackgroundJob job_;
    ProgressWindow progress_;
    std::function<void()> job_done_;
    bool close_when_job_ends_ = false;  // closed while a job ran: it was cancelled

    // Entries opened with the system, watched for changes to put back.
    struct WatchedCopy {
        std::wstring path;
        std::wstring package;  // the package it came from, and the only one it goes back into
        std::string stored_name;
        FILETIME written{};
    };
    std::vector<WatchedCopy> watched_;
    std::wstring temporary_root_;
    unsigned opened_count_ = 0;
};

}  // namespace vondview
