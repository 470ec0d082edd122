// The message forms the command line prints, built once from an Error's parts.
#include "vondrel/error.h"

namespace vondrel::api {

std::string Error::message() const
{
    if (entry == 0)
        return text;
    std::string line = "entry " + std::to_string(entry) + "/" + std::to_string(entry_count);
    if (entry_named)
        line += " \"" + entry_name + "\"";
    return line + ": " + text;
}

}  // namespace vondrel::api
