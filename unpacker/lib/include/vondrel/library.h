// What the library was built with and what it knows, for a program's --version, help texts and
// option checks.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace vondrel::api {

// The inflate implementation blocks are read with ("libdeflate", "zlib").
const char* inflater_name();
// The workers a walk or a pack takes when none is asked for: one per core, up to this many.
unsigned most_workers_by_default();
// Whether `given` names a code page the library knows (a number such as 936, or a name such as
// GBK); whether the host converts it is found when it is used.
bool is_code_page_name(std::string_view given);

// The deflate levels a pack or a change takes: the least stores, the most packs smallest.
struct DeflateLevels {
    int least;
    int most;
    int by_default;
};
DeflateLevels deflate_levels();
// The package versions the library reads and writes, lowest first.
std::span<const uint32_t> package_versions();

}  // namespace vondrel::api
