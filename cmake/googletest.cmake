# GoogleTest for every test folder (the unpacker's and the setup tool's): Debian's installed package
# natively; cross builds compile it from Debian's source package, whose targets carry the same names.
find_package(GTest QUIET)
if(NOT GTest_FOUND)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${PROJECT_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
endif()
include(GoogleTest)

# GoogleTest and the standard headers that every test file includes, compiled once per test
# program rather than once per file.
function(precompile_test_headers target)
  target_precompile_headers(${target} PRIVATE <gtest/gtest.h> <algorithm> <cstdint> <filesystem> <functional>
                                              <map> <string> <string_view> <vector> ${ARGN})
  # With the header precompiled, GCC 12 inlines the standard library's string copies differently
  # and warns of bounds it cannot prove (its -Warray-bounds and -Wstringop-* false positives at -O3); the tests
  # themselves run under AddressSanitizer, which checks the real bounds.
  target_compile_options(${target} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-array-bounds -Wno-stringop-overflow -Wno-stringop-overread>)
endfunction()
