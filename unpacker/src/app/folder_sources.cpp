// The steps a and u take alike before they write, each printing its own failure.
#include "app/folder_sources.h"

#include "app/failure_lines.h"
#include "host/host_names.h"
#include "names/name_code_page.h"
#include "vondrel/pack.h"

namespace vondrel {

bool open_code_page(const std::string& given, std::unique_ptr<NameCodePage>& code_page)
{
    std::string name = given;
    if (name.empty() && source_name_code_page() != 0)
        name = std::to_string(source_name_code_page());
    // Listed names are checked as the host holds them: UTF-8 wherever a code page applies.
    treat_entry_names_as_utf8();
    if (name.empty())
        return true;
    std::string why;
    code_page = NameCodePage::open(name, why);
    if (code_page == nullptr)
        print_error_line("%s", why.c_str());
    return code_page != nullptr;
}

std::string unpack_folder_of(const std::string& package)
{
    std::string folder;
    api::Error error = api::unpack_folder_of(package, folder);
    // Said of the package being written, not of a folder being unpacked into.
    if (!error.ok())
        print_error_line("%s: %s", package.c_str(), error.text.c_str());
    return folder;
}

bool gather_folder(const std::string& source_folder, const GatherSettings& gather, SourceTable& sources,
                   std::vector<SourceFault>& faults)
{
    std::string failure;
    std::string folder = source_path_from_argument(source_folder.c_str());
    if (source_kind(folder, failure) != SourceKind::folder) {
        print_error_line("%s: not a folder (a folder's files are added; links are not followed)",
                         source_folder.c_str());
        return false;
    }
    if (!gather_sources(folder, gather, sources, faults, failure)) {
        print_error_line("%s: the folder cannot be read: %s", source_folder.c_str(), failure.c_str());
        return false;
    }
    return true;
}

}  // namespace vondrel
