// The promises a fuzz target checks after each input; a broken one aborts, which the fuzzer
// reports as a finding with the input that caused it.
#pragma once

#include <cstdio>
#include <cstdlib>

namespace fuzzing {

inline void require(bool holds, const char* promise, const char* detail = "")
{
    if (!holds) {
        std::fprintf(stderr, "broken promise: %s %s\n", promise, detail);
        std::abort();
    }
}

}  // namespace fuzzing
