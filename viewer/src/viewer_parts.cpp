// The window's use of its preview and drag-out parts: the selected entry previewed from its first
// bytes, and the selection dragged out to Explorer as files it reads from the package on drop.
#include <windows.h>

#include <algorithm>
#include <cstddef>
#include <span>

#include "drag/drag_out.h"
#include "preview/preview.h"
#include "viewer_texts.h"
#include "viewer_window.h"
#include "vondview_resource_ids.h"
#include "wide_text.h"

namespace vondview {

namespace api = vondrel::api;

namespace {

// The Windows code page number of a code page chosen in the menu; 0 (the system's) for none.
unsigned code_page_number(const std::string& code_page)
{
    // Only all-digit text counts as a number: "936" gives 936, while an empty choice or one with
    // any other character gives 0.
    if (code_page.empty() || !std::all_of(code_page.begin(), code_page.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return 0;
    return static_cast<unsigned>(std::stoul(code_page));
}


}  // namespace

void ViewerWindow::clear_preview()
{
    if (preview_ != nullptr)
        preview_->show_message(text(IDS_PREVIEW_NONE));
}

void ViewerWindow::preview_selection()
{
    const std::vector<int> rows = selected_rows();
    // The preview needs exactly one file row. No package, a running job, several rows, no rows or
    // a folder row all leave the pane with its no-preview message.
    if (preview_ == nullptr || package_ == nullptr || busy() || rows.size() != 1 ||
        listing_.rows()[static_cast<size_t>(rows.front())].is_folder) {
        clear_preview();
        return;
    }
    // A row holds the entry's index in the listing; the entry's own number is what the package
    // reads by.
    const uint32_t index = listing_.rows()[static_cast<size_t>(rows.front())].index;
    const api::Entry& entry = listing_.entries()[index];
    if (entry.state == api::EntryState::unreadable_record) {
        clear_preview();
        return;
    }
    // Local copies of the package and its lock, so the reader below uses the pair this call
    // started with.
    std::shared_ptr<api::Package> package = package_;
    std::shared_ptr<std::mutex> lock = package_lock_;
    const uint32_t number = entry.number;
    // Reads each range under the package's lock; on failure it sets `why` to the damaged-state
    // text with the package's error and returns false.
    const PreviewReader reader = [&](uint64_t offset, std::span<std::byte> into, size_t& got, std::wstring& why) {
        std::lock_guard<std::mutex> hold(*lock);
        const api::Error error =
            package->read_range(number, offset, reinterpret_cast<uint8_t*>(into.data()), into.size(), got);
        if (!error.ok())
            why = text(IDS_STATE_DAMAGED, {wide_from_utf8(error.text)});
        return error.ok();
    };
    // The entry's size, its shown name, the chosen code page's number and the pane's image box go
    // to read_preview, and the pane shows its result.
    preview_->show(read_preview(reader, entry.size, listing_.shown_name(index), code_page_number(code_page_),
                                preview_->image_box()));
}

void ViewerWindow::drag_selection_out(bool right_button)
{
    if (package_ == nullptr)
        return;
    // Names below the folder shown (whole names from a filter's rows), as Explorer makes them.
    std::vector<std::wstring> base;
    // Without a filter, the shown folder's levels are left off each name; folder 0 and filtered
    // rows keep whole names. For example, shown folder a/b and entry a/b/c/d.txt give the dropped
    // name c\d.txt.
    if (!listing_.filtered() && listing_.shown_folder() > 0)
        real_levels(listing_.folder_path(listing_.shown_folder()), listing_.names_in_utf8(), base);
    std::vector<DragItem> items;
    std::vector<std::wstring> levels;
    std::vector<std::wstring> unreadable;
    for (uint32_t index : selected_entries()) {
        const api::Entry& entry = listing_.entries()[index];
        if (entry.state == api::EntryState::unreadable_record)
            continue;
        // A name whose levels cannot be made, or that does not reach below the base, is not
        // dragged but reported with the other refused names.
        if (!real_levels(entry.name, listing_.names_in_utf8(), levels) || levels.size() <= base.size()) {
            unreadable.push_back(listing_.shown_name(index));
            continue;
        }
        DragItem item;
        for (size_t level = base.size(); level < levels.size(); ++level)
            item.name += (item.name.empty() ? L"" : L"\\") + levels[level];
        item.size = entry.size;
        item.entry = entry.number;
        items.push_back(std::move(item));
    }
    // An empty selection, or one of only unreadable records, does nothing.
    if (items.empty() && unreadable.empty())
        return;
    std::shared_ptr<api::Package> package = package_;
    std::shared_ptr<std::mutex> lock = package_lock_;
    // The data object takes the package's lock around every read.
    DragContentReader reader = [package](uint32_t number, uint64_t offset, std::span<std::byte> into, size_t& got) {
        return package->read_range(number, offset, reinterpret_cast<uint8_t*>(into.data()), into.size(), got).ok();
    };
    DragOutcome outcome;
    // start_drag runs only when there is something to drag; the names it refuses join those found
    // here.
    if (!items.empty())
        outcome = start_drag(list_, std::move(items), std::move(reader),
                             right_button ? DragButton::right : DragButton::left, lock);
    unreadable.insert(unreadable.end(), outcome.refused.begin(), outcome.refused.end());
    if (!unreadable.empty()) {
        // The message counts every refused name but lists at most the first 20.
        std::wstring lines = text(IDS_DRAG_REFUSED, {grouped_number(unreadable.size())});
        for (size_t at = 0; at < unreadable.size() && at < 20; ++at)
            lines += L"\n" + unreadable[at];
        prompts_.tell(window_, lines, true);
    }
}

}  // namespace vondview
