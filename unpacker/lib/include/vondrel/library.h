// What the library was built with, for a program's --version and help texts.
#pragma once

namespace vondrel::api {

// The inflate implementation blocks are read with ("libdeflate", "zlib").
const char* inflater_name();
// The workers a walk or a pack takes when none is asked for: one per core, up to this many.
unsigned most_workers_by_default();

}  // namespace vondrel::api
