// The steps a pack and a change take alike before they write.
#include "writer_parts.h"

#include "host/host_names.h"
#include "host/source_files.h"
#include "made_errors.h"
#include "names/name_code_page.h"

namespace vondrel::api {

Error open_files_code_page(const std::string& given, std::unique_ptr<NameCodePage>& code_page)
{
    code_page.reset();
    std::string name = given;
    if (name.empty() && source_name_code_page() != 0)
        name = std::to_string(source_name_code_page());
    // Listed names are checked as the host holds them: UTF-8 wherever a code page applies.
    treat_entry_names_as_utf8();
    if (name.empty())
        return {};
    std::string why;
    code_page = NameCodePage::open(name, why);
    if (code_page == nullptr)
        return failure(ErrorKind::bad_argument, why);
    return {};
}

Error gather_folder(const std::string& folder, const GatherSettings& gather, SourceTable& sources,
                    std::vector<SourceFault>& faults)
{
    std::string why;
    if (source_kind(folder, why) != SourceKind::folder)
        return failure(ErrorKind::bad_argument, "not a folder (a folder's files are added; links are not followed)");
    if (!gather_sources(folder, gather, sources, faults, why))
        return failure(ErrorKind::read_failed, "the folder cannot be read: " + why);
    return {};
}

}  // namespace vondrel::api
