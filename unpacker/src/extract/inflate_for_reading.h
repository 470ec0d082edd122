// The program's inflater in the terms the pull reader's checks need: handed to every reader of a
// package (the walk, the writers' scan and --like) by the layers that know both.
#pragma once

#include <cstddef>
#include <cstdint>

#include "format/package_pull_reader.h"

namespace vondrel {

InflateEnd inflate_for_reading(const uint8_t* source, size_t size, uint8_t* into, size_t room, size_t& produced,
                               const char*& why);

}  // namespace vondrel
