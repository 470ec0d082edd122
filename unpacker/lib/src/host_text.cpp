#include "vondrel/host_text.h"

#include "host/host_names.h"
#include "host/source_files.h"

namespace vondrel::api {

std::string path_from_argument(const std::string& argument) { return source_path_from_argument(argument.c_str()); }

std::string entry_name_from_argument(std::string_view argument) { return argument_as_entry_name_text(argument); }

std::string argument_from_utf8(std::string_view text) { return utf8_as_argument_text(text); }

}  // namespace vondrel::api
