// Gathering the files of a new package and naming them as it will store them.
#include "write/source_list.h"

#include <algorithm>

#include "format/package_format.h"
#include "names/entry_name.h"
#include "names/entry_selection.h"
#include "names/name_code_page.h"
#include "names/portable_name.h"

namespace vondrel {

namespace {

constexpr const char* kBackslashInName = "the name holds a backslash, which a package reads as a folder separator";

class Gathering {
public:
    Gathering(const GatherSettings& settings, SourceTable& sources, std::vector<SourceFault>& faults)
        : settings_(settings), sources_(sources), faults_(faults)
    {
    }

    // `prefix` is the folder's own name within the package in the host's text, with a trailing
    // backslash, or empty for the folder given.
    bool add_folder(const std::string& path, const std::string& prefix, std::string& why)
    {
        std::vector<SourceItem> items;
        if (!list_source_folder(path, items, why))
            return false;
        for (const SourceItem& item : items) {
            std::string item_path = join_source_path(path, item.name);
            if (item.name.find('\\') != std::string::npos) {
                fault(item_path, kBackslashInName);
                continue;
            }
            std::string name = prefix + item.name;
            switch (item.kind) {
            case SourceKind::file:
                if (std::find(settings_.left_out.begin(), settings_.left_out.end(), item.identity) ==
                    settings_.left_out.end())
                    add_file(item_path, name, item.size);
                break;
            case SourceKind::folder:
                // Past the output path limit no file below could be stored; one fault says so.
                if (name.size() + 1 > kMaxOutputPath)
                    fault(item_path, "too deep: every name below it would be longer than " +
                                         std::to_string(kMaxOutputPath) + " characters");
                else if (!add_folder(item_path, name + '\\', why))
                    fault(item_path, "the folder cannot be read: " + why);
                break;
            case SourceKind::link:
                fault(item_path, "a link (links are not followed)");
                break;
            default:
                fault(item_path, "not an ordinary file");
                break;
            }
        }
        return true;
    }

    // A name given as an argument: `name` is its host text with backslashes between levels.
    void add_named(const std::string& path, const std::string& name)
    {
        std::string why;
        switch (source_kind(path, why)) {
        case SourceKind::file: {
            SourceFile file;
            if (!file.open(path, why))
                return fault(path, "cannot be read: " + why);
            // Named on purpose, unlike a package met under a folder: said so.
            if (std::find(settings_.left_out.begin(), settings_.left_out.end(), source_identity(path)) !=
                settings_.left_out.end())
                return fault(path, "the package being written cannot be stored in itself");
            return add_file(path, name, file.size());
        }
        case SourceKind::folder:
            if (!add_folder(path, name + '\\', why))
                fault(path, "the folder cannot be read: " + why);
            return;
        case SourceKind::link:
            return fault(path, "a link (links are not followed)");
        case SourceKind::missing:
            return fault(path, "no such file or folder");
        case SourceKind::other:
            break;
        }
        fault(path, why.empty() ? std::string("not an ordinary file") : "cannot be looked at: " + why);
    }

private:
    void fault(const std::string& where, std::string what) { faults_.push_back({where, std::move(what)}); }

    void add_file(const std::string& path, const std::string& host_name, uint64_t size)
    {
        if (settings_.selection != nullptr && !settings_.selection->selects(host_name))
            return;
        std::string converted;
        if (settings_.code_page != nullptr && !settings_.code_page->from_utf8(host_name, converted))
            return fault(path, "the name cannot be written in code page " +
                                   std::to_string(settings_.code_page->number()));
        const std::string& stored = settings_.code_page != nullptr ? converted : host_name;
        if (const char* problem = stored_name_problem(settings_.output_folder, host_name, stored))
            return fault(path, std::string("the name cannot be stored: ") + problem);
        if (!sources_.add(host_name, stored, size))
            return fault(path, "the name is too long to be held (more than " +
                                   std::to_string(SourceTable::kMaxNameLength) + " bytes)");
    }

    const GatherSettings& settings_;
    SourceTable& sources_;
    std::vector<SourceFault>& faults_;
};

}  // namespace

const char* stored_name_problem(std::string_view output_folder, std::string_view host_text, std::string_view stored)
{
    if (stored.size() >= kRecordNameRoom)
        return "longer than 1039 bytes";
    // The checks the unpacker makes on this host, on the name as it will come back...
    EntryPath levels;
    if (const char* problem = check_entry_name(output_folder, host_text, levels))
        return problem;
    // ...and Windows' rules, which the unpacker makes there.
    for (size_t i = 0; i < levels.level_count; ++i)
        if (const char* problem = windows_level_problem(levels.levels[i]))
            return problem;
    return nullptr;
}

namespace {

// Sorts the sources and leaves out each file after the first that one stored name stands for.
void settle_sources(SourceTable& sources, std::vector<SourceFault>& faults)
{
    sources.sort_by_stored_name();

    // Two files that one name would stand for (names that the code page makes alike) could not
    // both be unpacked: each after the first is left out.
    std::vector<bool> repeated(sources.size(), false);
    for (size_t first = 0, i = 1; i < sources.size(); ++i) {
        if (sources.stored(i) == sources.stored(first)) {
            faults.push_back({sources.path(i), "stored under the same name as " + sources.path(first)});
            repeated[i] = true;
        } else {
            first = i;
        }
    }
    sources.remove(repeated);
}

}  // namespace

bool gather_sources(const std::string& folder, const GatherSettings& settings, SourceTable& sources,
                    std::vector<SourceFault>& faults, std::string& why)
{
    sources = SourceTable(folder);
    Gathering gathering(settings, sources, faults);
    if (!gathering.add_folder(folder, "", why))
        return false;
    settle_sources(sources, faults);
    return true;
}

void gather_named_sources(const std::string& folder, const std::vector<std::string>& names,
                          const GatherSettings& settings, SourceTable& sources, std::vector<SourceFault>& faults)
{
    sources = SourceTable(folder);
    Gathering gathering(settings, sources, faults);
    for (const std::string& given : names) {
        // Levels as the host separates them, stored as the package separates them; "a//b" and
        // "./a" name a\b and a. The path is joined level by level, as a folder's files are.
        // Faults name the path as given, without the working folder's "./" before it.
        std::string name;
        std::string path = folder == "." ? std::string() : folder;
        bool backslash_in_level = false;
        size_t start = 0;
        while (start <= given.size()) {
            size_t end = start;
            while (end < given.size() && !is_source_separator(given[end]))
                ++end;
            std::string level = given.substr(start, end - start);
            // Where a backslash is no separator it is part of a level's name, which the package
            // would read as two levels: never another file's path, refused as a folder's file is.
            backslash_in_level = backslash_in_level || level.find('\\') != std::string::npos;
            if (!level.empty() && level != ".") {
                name += (name.empty() ? "" : "\\") + level;
                path = path.empty() ? level : join_source_path(path, level);
            }
            start = end + 1;
        }
        if (backslash_in_level) {
            faults.push_back({given, kBackslashInName});
            continue;
        }
        if (name.empty()) {
            faults.push_back({given, "names no file below the working folder"});
            continue;
        }
        gathering.add_named(path, name);
    }
    settle_sources(sources, faults);
}

}  // namespace vondrel
