// Chosen once per test process, so that every run in it starts the same program.
#include "program_under_test.h"

#include <cstdlib>

#include "built_files.h"

namespace testing_support {

const char* program_under_test()
{
    static const char* const chosen = [] {
        const char* named = std::getenv("VONDREL_TEST_PROGRAM");
        return named != nullptr && *named != '\0' ? named : built_program();
    }();
    return chosen;
}

}  // namespace testing_support
