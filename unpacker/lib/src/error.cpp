// The message forms the command line prints, built once from an Error's parts.
#include "vondrel/error.h"

#include <utility>

#include "made_errors.h"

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

Error failure(ErrorKind kind, std::string text)
{
    Error error;
    error.kind = kind;
    error.text = std::move(text);
    return error;
}

Error entry_error(ErrorKind kind, uint32_t number, uint32_t count, const std::string* shown_name, std::string text)
{
    Error error = failure(kind, std::move(text));
    error.entry = number;
    error.entry_count = count;
    error.entry_named = shown_name != nullptr;
    if (shown_name != nullptr)
        error.entry_name = *shown_name;
    return error;
}

}  // namespace vondrel::api
