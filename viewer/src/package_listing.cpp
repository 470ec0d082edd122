// The folders are made once per opening, in index arrays; the rows are remade for each folder or
// filter shown.
#include "package_listing.h"

#include <algorithm>
#include <functional>

#include "viewer_texts.h"
#include "vondrel/host_text.h"
#include "vondrel/name_filter.h"
#include "vondview_resource_ids.h"
#include "wide_text.h"

namespace vondview {

namespace api = vondrel::api;

namespace {

// A folder while the folders are made: the folder it is in and its level as stored (a view of an
// entry's name in the package, which the listing holds).
struct FolderKey {
    // The index of the folder this level sits in; 0 is the root, so every top-level folder keys
    // with parent 0.
    int parent = 0;
    // Points into an entry's name in the package's entries, which stay valid because the listing
    // holds the package while the map exists.
    std::string_view level;
    bool operator==(const FolderKey&) const = default;
};

// Mixes the level's hash with the parent's index, so equal level bytes under different parents
// become different folders; operator== still compares both fields.
struct FolderKeyHash {
    size_t operator()(const FolderKey& key) const
    {
        return std::hash<std::string_view>{}(key.level) * 31 + static_cast<size_t>(key.parent);
    }
};

// Returned by entries() when no package is loaded, so callers get an empty list rather than a
// reference to nothing.
const std::vector<api::Entry> kNoEntries;

}  // namespace

// Drops the package and every index array built from it; names_in_utf8_ is left as it was, since
// load sets it before anything reads it.
void PackageListing::clear()
{
    package_.reset();
    folders_.clear();
    subfolders_.clear();
    folder_entries_.clear();
    faults_.clear();
    package_faults_.clear();
    rows_.clear();
    folder_ = 0;
    filtered_ = false;
    total_size_ = total_stored_ = 0;
}

const std::vector<api::Entry>& PackageListing::entries() const
{
    return package_ != nullptr ? package_->entries() : kNoEntries;
}

// Order matters: names_in_utf8_ must be set before make_folders splits names into levels, and the
// folders must exist before show_folder(0) fills the root's rows. A null package leaves no
// folders, so show_folder makes no rows and folder_of_path returns -1.
void PackageListing::load(std::shared_ptr<const api::Package> package, bool names_in_utf8)
{
    clear();
    names_in_utf8_ = names_in_utf8;
    package_ = std::move(package);
    if (package_ == nullptr)
        return;
    make_folders();
    for (const api::Error& fault : package_->faults())
        add_fault(fault);
    show_folder(0);
}

// Makes folder 0 the root, then one Folder per distinct (parent, level) pair, numbered in the
// order entries first name them, so a folder's index is always above its parent's. Example, with
// levels as for_each_level yields them: entry 0 [a,b,x] makes folder 1 (a, parent 0) and folder 2
// (b, parent 1); entry 1 [a,y] finds folder 1; entry 2 [z] stays in the root.
void PackageListing::make_folders()
{
    const std::vector<api::Entry>& entries = package_->entries();
    // The root, with parent -1 and name_length 0, so folder_level gives it an empty level.
    folders_.push_back(Folder{});
    // Only while loading: the folder of each (parent, level) and each entry's folder.
    std::unordered_map<FolderKey, int, FolderKeyHash> folder_of;
    std::vector<uint32_t> folder_of_entry(entries.size(), 0);
    std::vector<std::string_view> levels;
    // Entries of one folder mostly come one after another: the same folder bytes, the same folder.
    std::string_view last_directory;
    int last_folder = -1;
    for (uint32_t index = 0; index < entries.size(); ++index) {
        const api::Entry& entry = entries[index];
        // The totals count every entry, including those in the root that skip the folder walk
        // below.
        total_size_ += entry.size;
        total_stored_ += entry.stored_size;
        const std::string_view name = entry.name;
        levels.clear();
        for_each_level(name, names_in_utf8_, [&](std::string_view level) { levels.push_back(level); });
        // A single level is a leaf with no folder, so folder_of_entry keeps 0, the root.
        if (levels.size() < 2)
            continue;  // in the root
        // The bytes of the name before its last level, as a view into the name itself.
        const std::string_view directory = name.substr(0, static_cast<size_t>(levels.back().data() - name.data()));
        // last_folder starts at -1, so the first entry with folders always takes the walk; later
        // matches skip one map lookup per level.
        if (last_folder >= 0 && directory == last_directory) {
            folder_of_entry[index] = static_cast<uint32_t>(last_folder);
            continue;
        }
        int folder = 0;
        // Walks every level but the last (the leaf) down from the root; try_emplace either finds
        // the existing child or claims the next folder index in a single lookup.
        for (size_t level = 0; level + 1 < levels.size(); ++level) {
            const auto [found, made] = folder_of.try_emplace(FolderKey{folder, levels[level]},
                                                             static_cast<int>(folders_.size()));
            if (made) {
                Folder made_folder;
                made_folder.parent = folder;
                // The name is kept as an offset and length into this first entry's name rather
                // than copied; folder_level reads it back from there.
                made_folder.name_entry = index;
                made_folder.name_at = static_cast<uint32_t>(levels[level].data() - name.data());
                made_folder.name_length = static_cast<uint32_t>(levels[level].size());
                folders_.push_back(made_folder);
            }
            folder = found->second;
        }
        folder_of_entry[index] = static_cast<uint32_t>(folder);
        last_directory = directory;
        last_folder = folder;
    }
    // Frees the map's memory; nothing needs it after the walk.
    folder_of = {};

    // Each folder's entries and subfolders as one range of an array, in the order they came.
    for (uint32_t folder : folder_of_entry)
        ++folders_[folder].entry_count;
    // Every folder but the root counts once in its parent's folder_count.
    for (size_t folder = 1; folder < folders_.size(); ++folder)
        ++folders_[static_cast<size_t>(folders_[folder].parent)].folder_count;
    // Prefix sums turn the counts into each folder's start in folder_entries_ and subfolders_. In
    // the example the entry counts 1, 1, 1 (root, folder 1, folder 2) give first_entry 0, 1, 2.
    uint32_t entry_at = 0;
    uint32_t folder_at = 0;
    for (Folder& folder : folders_) {
        folder.first_entry = entry_at;
        folder.first_folder = folder_at;
        entry_at += folder.entry_count;
        folder_at += folder.folder_count;
    }
    // filled[f] is how many slots of folder f's range are used; scanning entries in order keeps
    // each folder's entries in package order. The example gives folder_entries_ = [2, 1, 0].
    std::vector<uint32_t> filled(folders_.size(), 0);
    folder_entries_.resize(entries.size());
    for (uint32_t index = 0; index < folder_of_entry.size(); ++index) {
        const uint32_t folder = folder_of_entry[index];
        folder_entries_[folders_[folder].first_entry + filled[folder]++] = index;
    }
    std::fill(filled.begin(), filled.end(), 0);
    // One slot per folder but the root, which is nobody's subfolder; the example gives subfolders_
    // = [1, 2] (the root's 1, then folder 1's 2).
    subfolders_.resize(folders_.size() - 1);
    for (size_t index = 1; index < folders_.size(); ++index) {
        const auto parent = static_cast<size_t>(folders_[index].parent);
        subfolders_[folders_[parent].first_folder + filled[parent]++] = static_cast<int>(index);
    }
}

// folder must be an index into folders_, from 0 to folders().size() - 1.
std::span<const int> PackageListing::subfolders(int folder) const
{
    const Folder& at = folders_[static_cast<size_t>(folder)];
    return std::span<const int>(subfolders_).subspan(at.first_folder, at.folder_count);
}

std::span<const uint32_t> PackageListing::folder_entries(int folder) const
{
    const Folder& at = folders_[static_cast<size_t>(folder)];
    return std::span<const uint32_t>(folder_entries_).subspan(at.first_entry, at.entry_count);
}

// Reads the level back from the name of the entry that first named the folder; the root, with
// length 0, gives an empty view.
std::string_view PackageListing::folder_level(int folder) const
{
    const Folder& at = folders_[static_cast<size_t>(folder)];
    if (at.name_length == 0)
        return {};
    return std::string_view(entries()[at.name_entry].name).substr(at.name_at, at.name_length);
}

std::wstring PackageListing::folder_name(int folder) const
{
    if (folder == 0)
        return {};
    // Folder levels are always passed to shown_level as text (true), while entry levels pass the
    // entry's own name_is_text.
    return shown_level(folder_level(folder), true, names_in_utf8_);
}

// Collects levels from the folder up to, but not including, the root, then joins them root first.
// Example: folder 2 gives [b, a], joined as "a\b"; the root gives an empty string.
std::string PackageListing::folder_path(int folder) const
{
    std::vector<std::string_view> levels;
    for (int at = folder; at > 0; at = folders_[static_cast<size_t>(at)].parent)
        levels.push_back(folder_level(at));
    std::string path;
    for (auto level = levels.rbegin(); level != levels.rend(); ++level) {
        if (!path.empty())
            path += '\\';
        path += *level;
    }
    return path;
}

// Splits path with the same for_each_level as the entries and matches one level at a time against
// the current folder's subfolders by their stored bytes. An empty path yields 0, the root; once a
// level misses, folder is -1 and the remaining levels are skipped, so the result stays -1.
int PackageListing::folder_of_path(std::string_view path) const
{
    if (folders_.empty())
        return -1;
    int folder = 0;
    for_each_level(path, names_in_utf8_, [&](std::string_view level) {
        if (folder < 0)
            return;
        int found = -1;
        for (int sub : subfolders(folder))
            if (folder_level(sub) == level) {
                found = sub;
                break;
            }
        folder = found;
    });
    return folder;
}

// Entry numbers count from 1, so a fault with entry 0 also goes to the package's list; a second
// fault for one entry replaces the first.
void PackageListing::add_fault(const api::Error& fault)
{
    // A fault of an entry past those listed (a table that breaks off before it) is the package's.
    if (fault.entry != 0 && fault.entry <= entries().size())
        faults_.insert_or_assign(fault.entry, fault);
    else
        package_faults_.push_back(fault);
}

const api::Error* PackageListing::fault_of(uint32_t number) const
{
    auto found = faults_.find(number);
    return found == faults_.end() ? nullptr : &found->second;
}

// Any folder outside folders_ falls back to the root. Leaving a filter comes through here as well,
// which is why filtered_ is reset; rows are the subfolders first, then the entries, each in the
// order their ranges hold.
void PackageListing::show_folder(int folder)
{
    if (folder < 0 || static_cast<size_t>(folder) >= folders_.size())
        folder = 0;
    folder_ = folder;
    filtered_ = false;
    rows_.clear();
    if (folders_.empty())
        return;
    const std::span<const int> folders = subfolders(folder);
    const std::span<const uint32_t> entries = folder_entries(folder);
    rows_.reserve(folders.size() + entries.size());
    for (int sub : folders)
        rows_.push_back(Row{true, static_cast<uint32_t>(sub)});
    for (uint32_t index : entries)
        rows_.push_back(Row{false, index});
}

// Each pattern goes through entry_name_from_argument before the filter is built; every entry is
// then tested in package order, regardless of folder, and unreadable records are skipped.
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
    const std::vector<api::Entry>& listed = entries();
    for (uint32_t index = 0; index < listed.size(); ++index)
        if (listed[index].state != api::EntryState::unreadable_record && filter.selects(listed[index].name))
            rows_.push_back(Row{false, index});
}

// Folder rows sort before entry rows in both directions, because the outer comparator settles that
// before reversing the key; stable_sort keeps package order among rows with equal keys.
void PackageListing::sort(Column column, bool ascending)
{
    const std::vector<api::Entry>& listed = entries();
    auto key_less = [&](const Row& a, const Row& b) {
        if (a.is_folder != b.is_folder)
            return a.is_folder;  // folders first, whichever way
        if (a.is_folder)
            // Folder rows are those of one folder (a filter lists entries only): their levels
            // order them as their paths would.
            return folder_level(static_cast<int>(a.index)) < folder_level(static_cast<int>(b.index));
        const api::Entry& x = listed[a.index];
        const api::Entry& y = listed[b.index];
        switch (column) {
        case Column::size:
            return x.size < y.size;
        case Column::packed:
            return x.stored_size < y.stored_size;
        case Column::ratio:
            // Compares stored_size / size by cross-multiplying, with a size of 0 counted as 1.
            // Example: x stores 50 of 100, y 30 of 40: 50*40 = 2000 < 30*100 = 3000, so x (0.5)
            // sorts before y (0.75).
            return x.stored_size * std::max<uint64_t>(y.size, 1) < y.stored_size * std::max<uint64_t>(x.size, 1);
        case Column::state:
            return static_cast<int>(x.state) < static_cast<int>(y.state);
        default:
            // Name, and any column not listed, sorts by the stored name bytes.
            return x.name < y.name;
        }
    };
    std::stable_sort(rows_.begin(), rows_.end(), [&](const Row& a, const Row& b) {
        if (a.is_folder != b.is_folder)
            return a.is_folder;
        return ascending ? key_less(a, b) : key_less(b, a);
    });
}

// An unreadable record has no usable name, so its row shows a text with its number; otherwise the
// leaf is the last level for_each_level yields.
std::wstring PackageListing::entry_leaf(uint32_t index) const
{
    const api::Entry& entry = entries()[index];
    if (entry.state == api::EntryState::unreadable_record)
        return text(IDS_UNREADABLE_NAME, {std::to_wstring(entry.number)});
    std::string_view leaf;
    for_each_level(entry.name, names_in_utf8_, [&](std::string_view level) { leaf = level; });
    return shown_level(leaf, entry.name_is_text, names_in_utf8_);
}

std::wstring PackageListing::shown_name(uint32_t index) const
{
    const api::Entry& entry = entries()[index];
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

// Depth first: a folder's own entries, then each subfolder's in turn, appended to out without
// clearing it. In the example entries_under(0) gives [2, 1, 0].
void PackageListing::entries_under(int folder, std::vector<uint32_t>& out) const
{
    const std::span<const uint32_t> own = folder_entries(folder);
    out.insert(out.end(), own.begin(), own.end());
    for (int sub : subfolders(folder))
        entries_under(sub, out);
}

std::wstring PackageListing::cell(const Row& row, Column column) const
{
    if (row.is_folder) {
        if (column == Column::name)
            return folder_name(static_cast<int>(row.index));
        return column == Column::state ? text(IDS_STATE_FOLDER) : std::wstring();
    }
    const api::Entry& entry = entries()[row.index];
    switch (column) {
    case Column::name:
        // A filter lists entries from every folder, so each shows its full path; inside a folder
        // the leaf is enough.
        return filtered_ ? shown_name(row.index) : entry_leaf(row.index);
    case Column::size:
        return grouped_number(entry.size);
    case Column::packed:
        return grouped_number(entry.stored_size);
    case Column::ratio:
        return ratio_text(entry.size, entry.stored_size);
    case Column::state: {
        const api::Error* fault = fault_of(entry.number);
        // An unreadable record comes first; otherwise a fault recorded on opening or through
        // add_fault, or damaged blocks, marks the entry damaged.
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
