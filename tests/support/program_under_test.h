// The unpacker the program tests run: the build's own, or the one that VONDREL_TEST_PROGRAM names
// (the same tests run again against the program built with the other inflate backend).
#pragma once

namespace testing_support {

const char* program_under_test();

}  // namespace testing_support

#define VONDREL_PROGRAM ::testing_support::program_under_test()
