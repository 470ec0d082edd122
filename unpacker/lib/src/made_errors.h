// Errors as the library's parts make them: about the package, or about one entry of it.
#pragma once

#include <cstdint>
#include <string>

#include "vondrel/error.h"

namespace vondrel::api {

Error failure(ErrorKind kind, std::string text);
// An Error about entry `number` of `count`, named with its shown form when it has one.
Error entry_error(ErrorKind kind, uint32_t number, uint32_t count, const std::string* shown_name, std::string text);

}  // namespace vondrel::api
