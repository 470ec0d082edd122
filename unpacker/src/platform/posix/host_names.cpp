// Name rules on POSIX hosts: both the backslash and the host's slash separate folders.
#include "host/host_names.h"

#include <cstring>

namespace vondrel {

const char kShownSeparator = '/';

namespace {
bool is_separator(char c) { return c == '\\' || c == '/'; }
}  // namespace

char* package_base_name(char* argument)
{
    char* base = argument;
    for (char* at = argument; *at != '\0'; ++at)
        if (is_separator(*at))
            base = at + 1;
    return base;
}

std::string_view name_as_host_keeps_it(std::string_view name) { return name; }

size_t next_name_separator(std::string_view name, size_t from)
{
    for (size_t at = from; at < name.size(); ++at)
        if (is_separator(name[at]))
            return at;
    return name.size();
}

bool entry_names_are_utf8() { return true; }

// Names are bytes to the file system here, whatever text they hold.
void treat_entry_names_as_utf8() {}

std::string argument_as_entry_name_text(std::string_view argument) { return std::string(argument); }

std::string utf8_as_argument_text(std::string_view text) { return std::string(text); }

const char* host_component_problem(std::string_view)
{
    return nullptr;
}

}  // namespace vondrel
