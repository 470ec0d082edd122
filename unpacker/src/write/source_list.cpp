// Gathering the files of a new package and naming them as it will store them.
#include "write/source_list.h"

#include <algorithm>

#include "format/package_format.h"
#include "host/source_files.h"
#include "names/entry_name.h"
#include "names/name_code_page.h"

namespace vondrel {

namespace {

constexpr const char* kBackslashInName = "the name holds a backslash, which a package reads as a folder separator";

class Gathering {
public:
    Gathering(const GatherSettings& settings, std::vector<SourceFault>& faults) : settings_(settings), faults_(faults)
    {
    }

    void add_argument(const std::string& argument)
    {
        std::string path = source_path_from_argument(argument.c_str());
        std::string why;
        switch (source_kind(path, why)) {
        case SourceKind::file:
            if (source_base_name(path).find('\\') != std::string::npos)
                return fault(path, kBackslashInName);
            add_file(path, source_base_name(path));
            return;
        case SourceKind::folder:
            add_folder(path, "");
            return;
        case SourceKind::link:
            return fault(path, "a link (links are not followed; name the file or folder itself)");
        case SourceKind::missing:
            return fault(path, "no such file or folder");
        case SourceKind::other:
            return fault(path, why.empty() ? "neither a file nor a folder" : why);
        }
    }

    std::vector<PackSource> take() { return std::move(sources_); }

private:
    void fault(const std::string& where, std::string what) { faults_.push_back({where, std::move(what)}); }

    // `prefix` is the folder's own name within the package in the host's text, with a trailing
    // backslash, or empty for a folder given on the command line.
    void add_folder(const std::string& path, const std::string& prefix)
    {
        // Past the output path limit no file below could be stored; one fault says so.
        if (prefix.size() > kMaxOutputPath)
            return fault(path, "too deep: the names below it are longer than " + std::to_string(kMaxOutputPath) +
                                   " characters");
        std::vector<SourceItem> items;
        std::string why;
        if (!list_source_folder(path, items, why))
            return fault(path, "the folder cannot be read: " + why);
        for (const SourceItem& item : items) {
            std::string item_path = join_source_path(path, item.name);
            if (item.name.find('\\') != std::string::npos) {
                fault(item_path, kBackslashInName);
                continue;
            }
            switch (item.kind) {
            case SourceKind::file:
                add_file(item_path, prefix + item.name);
                break;
            case SourceKind::folder:
                add_folder(item_path, prefix + item.name + '\\');
                break;
            case SourceKind::link:
                fault(item_path, "a link (links are not followed)");
                break;
            default:
                fault(item_path, "neither a file nor a folder");
                break;
            }
        }
    }

    void add_file(const std::string& path, const std::string& host_name)
    {
        PackSource source;
        source.path = path;
        source.shown = host_name;
        if (settings_.code_page == nullptr) {
            source.name = host_name;
        } else if (!settings_.code_page->from_utf8(host_name, source.name)) {
            return fault(path, "the name cannot be written in code page " +
                                   std::to_string(settings_.code_page->number()));
        }
        // The checks the unpacker makes, so that whatever is stored can be unpacked again.
        std::string_view checked = settings_.check_host_text ? std::string_view(host_name) : source.name;
        EntryPath levels;
        if (const char* problem = check_entry_name(settings_.output_folder, checked, levels))
            return fault(path, std::string("the name cannot be stored: ") + problem);
        sources_.push_back(std::move(source));
    }

    const GatherSettings& settings_;
    std::vector<SourceFault>& faults_;
    std::vector<PackSource> sources_;
};

}  // namespace

bool comes_before(std::string_view a, std::string_view b)
{
    // The separator sorts below every byte a name level may hold.
    auto rank = [](char c) { return c == '\\' ? 0 : static_cast<int>(static_cast<unsigned char>(c)) + 1; };
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                        [&](char x, char y) { return rank(x) < rank(y); });
}

std::vector<PackSource> gather_sources(const std::vector<std::string>& arguments, const GatherSettings& settings,
                                       std::vector<SourceFault>& faults)
{
    Gathering gathering(settings, faults);
    for (const std::string& argument : arguments)
        gathering.add_argument(argument);
    std::vector<PackSource> sources = gathering.take();
    std::sort(sources.begin(), sources.end(),
              [](const PackSource& a, const PackSource& b) { return comes_before(a.name, b.name); });

    // Two sources of one name, or a file whose name another uses as a folder, could not both be
    // unpacked: the unpacker would refuse the second.
    for (size_t i = 1; i < sources.size(); ++i) {
        const std::string& earlier = sources[i - 1].name;
        const std::string& later = sources[i].name;
        if (later == earlier)
            faults.push_back({sources[i].path, "stored under the same name as " + sources[i - 1].path});
        else if (later.size() > earlier.size() && later.compare(0, earlier.size(), earlier) == 0 &&
                 later[earlier.size()] == '\\')
            faults.push_back({sources[i].path, "needs a folder where " + sources[i - 1].path + " is stored as a file"});
    }
    return sources;
}

}  // namespace vondrel
