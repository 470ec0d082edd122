// What the window shows of the package: the folder tree, the rows of the virtual list (a folder's
// or the filter's), their order, the selection and the status bar.
#include <algorithm>
#include <span>

#include "viewer_texts.h"
#include "viewer_window.h"
#include "vondview_resource_ids.h"
#include "wide_text.h"

namespace vondview {
namespace {

// The filter box's words: patterns separated by blanks, a pattern with blanks in double quotes.
std::vector<std::string> filter_patterns(const std::wstring& text)
{
    std::vector<std::string> patterns;
    std::wstring word;
    bool quoted = false;
    bool any = false;
    // Traced: a "b c" d gives a, b c and d; a quote inside a word only switches quoting, so ab"c
    // d"e gives abc de. Each pattern goes out as UTF-8.
    for (wchar_t c : text) {
        if (c == L'"') {
            quoted = !quoted;
            any = true;
        } else if (!quoted && (c == L' ' || c == L'\t')) {
            if (any || !word.empty())
                patterns.push_back(utf8_from_wide(word));
            word.clear();
            any = false;
        } else {
            word += c;
        }
    }
    if (any || !word.empty())
        patterns.push_back(utf8_from_wide(word));
    // Empty patterns are dropped, so a box holding only blanks or "" yields an empty list.
    patterns.erase(std::remove(patterns.begin(), patterns.end(), std::string()), patterns.end());
    return patterns;
}

}  // namespace

LRESULT ViewerWindow::on_list_notify(NMHDR* header)
{
    switch (header->code) {
    case LVN_GETDISPINFOW: {
        // A virtual list holds no text: the control asks for each cell as it draws, and the text
        // is cut to cchTextMax - 1 characters plus the NUL.
        auto* info = reinterpret_cast<NMLVDISPINFOW*>(header);
        const auto row = static_cast<size_t>(info->item.iItem);
        // The size_t cast turns a negative iItem into a huge row, so the bounds check also rejects
        // it.
        if ((info->item.mask & LVIF_TEXT) != 0 && row < listing_.rows().size() && info->item.cchTextMax > 0) {
            const std::wstring cell = listing_.cell(listing_.rows()[row], static_cast<Column>(info->item.iSubItem));
            const size_t length = std::min(cell.size(), static_cast<size_t>(info->item.cchTextMax - 1));
            std::copy_n(cell.c_str(), length, info->item.pszText);
            info->item.pszText[length] = L'\0';
        }
        return 0;
    }
    case LVN_COLUMNCLICK: {
        const auto column = static_cast<Column>(reinterpret_cast<NMLISTVIEW*>(header)->iSubItem);
        // Clicking the sorted column again flips the order; any other column starts ascending.
        sort_ascending_ = column == sort_column_ ? !sort_ascending_ : true;
        sort_column_ = column;
        listing_.sort(sort_column_, sort_ascending_);
        HWND header_control = ListView_GetHeader(list_);
        // Each header item loses both arrow flags and only the sorted column gets one back; this
        // relies on header index and Column value matching.
        for (int index = 0; index < static_cast<int>(Column::count); ++index) {
            HDITEMW item{};
            item.mask = HDI_FORMAT;
            Header_GetItem(header_control, index, &item);
            item.fmt &= ~(HDF_SORTUP | HDF_SORTDOWN);
            if (index == static_cast<int>(sort_column_))
                item.fmt |= sort_ascending_ ? HDF_SORTUP : HDF_SORTDOWN;
            Header_SetItem(header_control, index, &item);
        }
        // The selection is held by row number and sorting moved entries to other rows, so keeping
        // it would mark other entries.
        ListView_SetItemState(list_, -1, 0, LVIS_SELECTED);
        InvalidateRect(list_, nullptr, FALSE);
        return 0;
    }
    case LVN_ITEMCHANGED:
    case LVN_ODSTATECHANGED:
        // Many changes at once, as when every row is selected, post one kSelectionChangedMessage:
        // the flag blocks further posts until it is cleared.
        if (!selection_message_posted_) {
            selection_message_posted_ = true;
            PostMessageW(window_, kSelectionChangedMessage, 0, 0);
        }
        return 0;
    case NM_DBLCLK:
        open_selected();
        return 0;
    case LVN_BEGINDRAG:
    case LVN_BEGINRDRAG:
        // No drag starts while busy(); a right-button drag is passed on as true.
        if (!busy())
            drag_selection_out(header->code == LVN_BEGINRDRAG);
        return 0;
    case LVN_KEYDOWN: {
        const WORD key = reinterpret_cast<NMLVKEYDOWN*>(header)->wVKey;
        if (key == VK_DELETE)
            delete_selected();
        else if (key == VK_BACK)
            go_up();
        return 0;
    }
    case NM_CUSTOMDRAW: {
        const auto* draw = reinterpret_cast<NMLVCUSTOMDRAW*>(header);
        if (!close_after_first_paint_)
            return CDRF_DODEFAULT;
        // Asking for post-paint at the start of each paint cycle is what makes CDDS_POSTPAINT
        // arrive.
        if (draw->nmcd.dwDrawStage == CDDS_PREPAINT)
            return CDRF_NOTIFYPOSTPAINT;
        // A paint before the package is open does not count; the flag is lowered so WM_CLOSE is
        // posted once.
        if (draw->nmcd.dwDrawStage == CDDS_POSTPAINT && package_ != nullptr) {
            close_after_first_paint_ = false;
            PostMessageW(window_, WM_CLOSE, 0, 0);
        }
        return CDRF_DODEFAULT;
    }
    default:
        return 0;
    }
}

void ViewerWindow::fill_tree()
{
    // filling_tree_ stays up through the deletion, inserts and final selection, and is lowered on
    // the empty path too.
    filling_tree_ = true;
    TreeView_DeleteAllItems(tree_);
    // One slot per folder, indexed like listing_.folders(), null until that folder's item exists;
    // slot 0 is the root.
    tree_items_.assign(listing_.folders().size(), nullptr);
    if (listing_.folders().empty()) {
        filling_tree_ = false;
        return;
    }
    // The root and its folders only: a folder's own come when it is first expanded, so that a
    // package of many folders opens as fast as one of few.
    std::wstring root_name = package_path_.substr(package_path_.find_last_of(L"\\/") + 1);
    TVINSERTSTRUCTW insert{};
    insert.hParent = TVI_ROOT;
    insert.hInsertAfter = TVI_LAST;
    insert.item.mask = TVIF_TEXT | TVIF_PARAM | TVIF_CHILDREN;
    // The root's text is the package path after its last slash or backslash; with neither, find
    // gives npos, npos + 1 is 0, and the whole path is used.
    insert.item.pszText = root_name.data();
    insert.item.lParam = 0;
    insert.item.cChildren = listing_.subfolders(0).empty() ? 0 : 1;
    tree_items_[0] = TreeView_InsertItem(tree_, &insert);
    fill_tree_below(0);
    TreeView_Expand(tree_, tree_items_[0], TVE_EXPAND);
    TreeView_SelectItem(tree_, tree_items_[0]);
    filling_tree_ = false;
}

void ViewerWindow::fill_tree_below(int folder)
{
    if (folder < 0 || static_cast<size_t>(folder) >= tree_items_.size() ||
        tree_items_[static_cast<size_t>(folder)] == nullptr)
        return;
    const std::span<const int> subfolders = listing_.subfolders(folder);
    // Subfolders are inserted together, so an item for the first means all are there.
    if (subfolders.empty() || tree_items_[static_cast<size_t>(subfolders.front())] != nullptr)
        return;  // nothing below it, or filled already
    for (int sub : subfolders) {
        std::wstring name = listing_.folder_name(sub);
        TVINSERTSTRUCTW insert{};
        insert.hParent = tree_items_[static_cast<size_t>(folder)];
        insert.hInsertAfter = TVI_SORT;
        insert.item.mask = TVIF_TEXT | TVIF_PARAM | TVIF_CHILDREN;
        insert.item.pszText = name.data();
        insert.item.lParam = static_cast<LPARAM>(sub);
        // A button before it until it is expanded, when it has folders of its own.
        insert.item.cChildren = listing_.subfolders(sub).empty() ? 0 : 1;
        tree_items_[static_cast<size_t>(sub)] = TreeView_InsertItem(tree_, &insert);
    }
}

HTREEITEM ViewerWindow::tree_item_of(int folder)
{
    if (folder < 0 || static_cast<size_t>(folder) >= tree_items_.size())
        return nullptr;
    // An item not yet made is made by filling its parent, whose own item is made the same way
    // first. Traced: folder 7 under 3 under root 0 fills below 0, making 3, then below 3, making
    // 7.
    if (tree_items_[static_cast<size_t>(folder)] == nullptr && folder > 0) {
        const int parent = listing_.folders()[static_cast<size_t>(folder)].parent;
        if (tree_item_of(parent) != nullptr)
            fill_tree_below(parent);
    }
    return tree_items_[static_cast<size_t>(folder)];
}

void ViewerWindow::show_rows()
{
    // Sorting comes before the new count, and the selection is dropped, since row numbers now
    // stand for other entries.
    listing_.sort(sort_column_, sort_ascending_);
    ListView_SetItemState(list_, -1, 0, LVIS_SELECTED);
    ListView_SetItemCountEx(list_, static_cast<int>(listing_.rows().size()), 0);
    InvalidateRect(list_, nullptr, TRUE);
    update_selection_status();
}

void ViewerWindow::clear_filter_text()
{
    // Emptied by the window, not typed: no filter is applied for it.
    setting_filter_text_ = true;
    SetWindowTextW(filter_, L"");
    setting_filter_text_ = false;
    // Killing kFilterTimer drops a filter still waiting, so it cannot replace the folder about to
    // be shown.
    KillTimer(window_, kFilterTimer);
}

void ViewerWindow::show_folder(int folder)
{
    clear_filter_text();
    listing_.show_folder(folder);
    show_rows();
}

void ViewerWindow::go_up()
{
    const int folder = listing_.shown_folder();
    // Nothing happens while a filter is shown, at the root (folder 0) or with no tree.
    if (listing_.filtered() || folder <= 0 || tree_items_.empty())
        return;
    // The parent is reached by selecting its tree item, made here if needed, not by showing its
    // rows directly.
    TreeView_SelectItem(tree_, tree_item_of(listing_.folders()[static_cast<size_t>(folder)].parent));
}

void ViewerWindow::apply_filter()
{
    KillTimer(window_, kFilterTimer);
    // One more than the length for the NUL, then cut to the count actually copied.
    std::wstring typed(static_cast<size_t>(GetWindowTextLengthW(filter_)) + 1, L'\0');
    typed.resize(static_cast<size_t>(GetWindowTextW(filter_, typed.data(), static_cast<int>(typed.size()))));
    listing_.show_filtered(filter_patterns(typed));
    show_rows();
}

void ViewerWindow::update_status()
{
    std::wstring entries;
    if (package_ != nullptr) {
        // Part 0 of the status bar: entry count and total sizes, then the fault count when nonzero
        // and each package-level fault's message.
        entries = text(IDS_STATUS_ENTRIES, {grouped_number(listing_.entries().size()), short_size(listing_.total_size()),
                                            short_size(listing_.total_stored())});
        if (listing_.fault_count() > 0)
            entries += L"; " + text(IDS_STATUS_FAULTS, {grouped_number(listing_.fault_count())});
        for (const vondrel::api::Error& fault : listing_.package_faults())
            entries += L"; " + wide_from_utf8(fault.message());
    }
    SendMessageW(status_, SB_SETTEXTW, 0, reinterpret_cast<LPARAM>(entries.c_str()));
}

void ViewerWindow::update_selection_status()
{
    std::wstring shown;
    if (package_ != nullptr) {
        // The count is of selected rows, a folder counting once, while the bytes add up every
        // entry under a selected folder.
        const std::vector<int> rows = selected_rows();
        if (rows.empty()) {
            shown = text(IDS_STATUS_SHOWN, {grouped_number(listing_.rows().size())});
        } else {
            uint64_t bytes = 0;
            for (uint32_t index : selected_entries())
                bytes += listing_.entries()[index].size;
            shown = text(IDS_STATUS_SELECTED, {grouped_number(rows.size()), short_size(bytes)});
        }
    }
    // Part 1 holds the shown or selected counts; like part 0, it is emptied when no package is
    // open.
    SendMessageW(status_, SB_SETTEXTW, 1, reinterpret_cast<LPARAM>(shown.c_str()));
}

std::vector<int> ViewerWindow::selected_rows() const
{
    std::vector<int> rows;
    for (int row = ListView_GetNextItem(list_, -1, LVNI_SELECTED); row >= 0;
         row = ListView_GetNextItem(list_, row, LVNI_SELECTED))
        rows.push_back(row);
    return rows;
}

std::vector<uint32_t> ViewerWindow::selected_entries() const
{
    std::vector<uint32_t> entries;
    for (int row : selected_rows()) {
        if (static_cast<size_t>(row) >= listing_.rows().size())
            continue;
        const Row& at = listing_.rows()[static_cast<size_t>(row)];
        // A folder row's index is a folder index, expanded into all entries under it; a file row's
        // index is an entry index.
        if (at.is_folder)
            listing_.entries_under(static_cast<int>(at.index), entries);
        else
            entries.push_back(at.index);
    }
    return entries;
}

}  // namespace vondview
