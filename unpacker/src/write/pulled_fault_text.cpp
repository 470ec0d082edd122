// The writers' one line for a fault the pull reader found in an old package.
#include "write/pulled_fault_text.h"

#include <string_view>

#include "names/shown_name.h"

namespace vondrel {

std::string pulled_fault_text(const PackagePullReader& reader, const PulledEntry& current)
{
    const ReadFault& fault = reader.fault();
    if (fault.kind != ReadFault::Kind::block || current.fields.name == nullptr)
        return reader.fault_text();
    ShownName shown;
    std::string_view name = shown.of(std::string_view(current.fields.name, current.fields.name_length));
    return "entry " + std::to_string(fault.entry) + "/" + std::to_string(reader.file_count()) + " \"" +
           std::string(name) + "\": " + fault.what;
}

}  // namespace vondrel
