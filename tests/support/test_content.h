// Content for test files that no compressor can shrink, the same on every run.
#pragma once

#include <cstddef>
#include <cstdint>

#include "package_writer.h"

namespace testing_support {

inline pkgwriter::Bytes noise(size_t size, uint32_t seed = 777)
{
    pkgwriter::Bytes out(size);
    uint32_t state = seed;
    for (uint8_t& byte : out) {
        state = state * 1664525u + 1013904223u;
        byte = static_cast<uint8_t>(state >> 24);
    }
    return out;
}

}  // namespace testing_support
