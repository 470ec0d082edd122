// A mutator for the walk fuzzer that reaches inside the compressed entry records: byte-level
// mutations of a package almost never leave a record inflatable, so names, block counts and
// data offsets would otherwise hardly ever change. Only for libFuzzer builds.
#pragma once

#include <cstddef>
#include <cstdint>

namespace fuzzing {

// Inflates one entry record of the package in `data`, lets libFuzzer mutate its fields,
// compresses it again and puts it back with its new length. Returns the new size, or 0 when
// the package has no inflatable record to work on or the result would exceed `max_size`.
size_t mutate_one_record(uint8_t* data, size_t size, size_t max_size, unsigned int seed);

}  // namespace fuzzing
