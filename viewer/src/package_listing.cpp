// The folder tree is made once per opening; the rows are remade for each folder or filter shown.
#include "package_listing.h"

#include <algorithm>

#include "viewer_texts.h"
#include "vondrel/host_text.h"
#include "vondrel/name_filter.h"
#include "vondview_resource_ids.h"
#include "wide_text.h"

namespace vondview {

namespace api = vondrel::api;

void PackageListing::clear()
{
    entries_.clear();
    leaf_at_.clear();
    folders_.clear();
    folder_of_path_.clear();
    faults_.clear();
    package_faults_.clear();
    rows_.clear();
    folder_ = 0;
    filtered_ = false;
    total_size_ = total_stored_ = 0;
}

int PackageListing::folder_for(const std::string& path_levels, int parent, std::string_view level)
{
    auto found = folder_of_path_.find(path_levels);
    if (found != folder_of_path_.end())
        return found->second;
    Folder folder;
    folder.name = shown_level(level, true, names_in_utf8_);
    folder.path = path_levels;
    folder.parent = parent;
    const int index = static_cast<int>(folders_.size());
    folders_.push_back(std::move(folder));
    folders_[static_cast<size_t>(parent)].folders.push_back(index);
    folder_of_path_.emplace(path_levels, index);
    return index;
}

void PackageListing::load(const std::vector<api::Entry>& entries, const std::vector<api::Error>& faults,
                          bool names_in_utf8)
{
    clear();
    names_in_utf8_ = names_in_utf8;
    entries_ = entries;
    folders_.push_back(Folder{});
    leaf_at_.assign(entries_.size(), 0);
    std::vector<std::string_view> levels;
    std::string path;
    for (uint32_t index = 0; index < entries_.size(); ++index) {
        const api::Entry& entry = entries_[index];
        total_size_ += entry.size;
        total_stored_ += entry.stored_size;
        levels.clear();
        for_each_level(entry.name, names_in_utf8_, [&](std::string_view level) { levels.push_back(level); });
        int folder = 0;
        path.clear();
        for (size_t level = 0; level + 1 < levels.size(); ++level) {
            if (!path.empty())
                path += '\\';
            path += levels[level];
            folder = folder_for(path, folder, levels[level]);
        }
        if (!levels.empty())
            leaf_at_[index] = static_cast<uint32_t>(levels.back().data() - entry.name.data());
        folders_[static_cast<size_t>(folder)].entries.push_back(index);
    }
    for (const api::Error& fault : faults)
        add_fault(fault);
    show_folder(0);
}

void PackageListing::add_fault(const api::Error& fault)
{
    // A fault of an entry past those listed (a table that breaks off before it) is the package's.
    if (fault.entry != 0 && fault.entry <= entries_.size())
        faults_.insert_or_assign(fault.entry, fault);
    else
        package_faults_.push_back(fault);
}

const api::Error* PackageListing::fault_of(uint32_t number) const
{
    auto found = faults_.find(number);
    return found == faults_.end() ? nullptr : &found->second;
}

void PackageListing::show_folder(int folder)
{
    if (folder < 0 || static_cast<size_t>(folder) >= folders_.size())
        folder = 0;
    folder_ = folder;
    filtered_ = false;
    rows_.clear();
    if (folders_.empty())
        return;
    const Folder& shown = folders_[static_cast<size_t>(folder)];
    for (int sub : shown.folders)
        rows_.push_back(Row{true, static_cast<uint32_t>(sub)});
    for (uint32_t index : shown.entries)
        rows_.push_back(Row{false, index});
}

void PackageListing::show_filtered(const std::vector<std::string>& patterns)
{
    if (patterns.empty()) {
        show_folder(folder_);
        return;
    }
    filtered_ = true;
    rows_.clear();
    std::vector<std::string> names;
    for (const std::string& pattern : patterns)
        names.push_back(api::entry_name_from_argument(pattern));
    api::NameFilter filter(names, {});
    for (uint32_t index = 0; index < entries_.size(); ++index)
        if (entries_[index].state != api::EntryState::unreadable_record && filter.selects(entries_[index].name))
            rows_.push_back(Row{false, index});
}

void PackageListing::sort(Column column, bool ascending)
{
    auto key_less = [&](const Row& a, const Row& b) {
        if (a.is_folder != b.is_folder)
            return a.is_folder;  // folders first, whichever way
        if (a.is_folder)
            return folders_[a.index].path < folders_[b.index].path;
        const api::Entry& x = entries_[a.index];
        const api::Entry& y = entries_[b.index];
        switch (column) {
        case Column::size:
            return x.size < y.size;
        case Column::packed:
            return x.stored_size < y.stored_size;
        case Column::ratio:
            return x.stored_size * std::max<uint64_t>(y.size, 1) < y.stored_size * std::max<uint64_t>(x.size, 1);
        case Column::state:
            return static_cast<int>(x.state) < static_cast<int>(y.state);
        default:
            return x.name < y.name;
        }
    };
    std::stable_sort(rows_.begin(), rows_.end(), [&](const Row& a, const Row& b) {
        if (a.is_folder != b.is_folder)
            return a.is_folder;
        return ascending ? key_less(a, b) : key_less(b, a);
    });
}

std::wstring PackageListing::entry_leaf(uint32_t index) const
{
    const api::Entry& entry = entries_[index];
    if (entry.state == api::EntryState::unreadable_record)
        return text(IDS_UNREADABLE_NAME, {std::to_wstring(entry.number)});
    return shown_level(std::string_view(entry.name).substr(leaf_at_[index]), entry.name_is_text, names_in_utf8_);
}

std::wstring PackageListing::shown_name(uint32_t index) const
{
    const api::Entry& entry = entries_[index];
    if (entry.state == api::EntryState::unreadable_record)
        return entry_leaf(index);
    std::wstring shown;
    for_each_level(entry.name, names_in_utf8_, [&](std::string_view level) {
        if (!shown.empty())
            shown += L'\\';
        shown += shown_level(level, entry.name_is_text, names_in_utf8_);
    });
    return shown;
}

void PackageListing::entries_under(int folder, std::vector<uint32_t>& out) const
{
    const Folder& at = folders_[static_cast<size_t>(folder)];
    out.insert(out.end(), at.entries.begin(), at.entries.end());
    for (int sub : at.folders)
        entries_under(sub, out);
}

std::wstring PackageListing::cell(const Row& row, Column column) const
{
    if (row.is_folder) {
        if (column == Column::name)
            return folders_[row.index].name;
        return column == Column::state ? text(IDS_STATE_FOLDER) : std::wstring();
    }
    const api::Entry& entry = entries_[row.index];
    switch (column) {
    case Column::name:
        return filtered_ ? shown_name(row.index) : entry_leaf(row.index);
    case Column::size:
        return grouped_number(entry.size);
    case Column::packed:
        return grouped_number(entry.stored_size);
    case Column::ratio:
        return ratio_text(entry.size, entry.stored_size);
    case Column::state: {
        const api::Error* fault = fault_of(entry.number);
        if (entry.state == api::EntryState::unreadable_record)
            return text(IDS_STATE_UNREADABLE, {fault ? wide_from_utf8(fault->text) : std::wstring()});
        if (fault != nullptr || entry.state == api::EntryState::damaged_blocks)
            return text(IDS_STATE_DAMAGED, {fault ? wide_from_utf8(fault->text) : std::wstring()});
        return text(IDS_STATE_GOOD);
    }
    default:
        return {};
    }
}

}  // namespace vondview
