# GoogleTest for every test folder (the unpacker's and the setup tool's): Debian's installed package
# natively; cross builds compile it from Debian's source package, whose targets carry the same names.
find_package(GTest QUIET)
if(NOT GTest_FOUND)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${PROJECT_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
endif()

# Test code is compiled at -O1: it gains nothing measurable from -O2 or -O3 at run time, and
# compiles about a third faster. The code under test keeps the build's own flags: it is in the
# unpacker's and the setup tool's libraries, which the tests link.
set(VONDREL_TEST_CODE_OPTIMIZATION $<$<NOT:$<CONFIG:Debug>>:-O1>)
foreach(library gtest gtest_main)
  if(TARGET ${library} AND NOT GTest_FOUND)
    target_compile_options(${library} PRIVATE ${VONDREL_TEST_CODE_OPTIMIZATION})
  endif()
endforeach()
include(GoogleTest)

# GoogleTest and the standard headers that every test file includes, compiled once per test
# program rather than once per file.
#
# Clang records the absolute path of the header it precompiled (in this tree's build folder) inside
# the precompiled file, and a compile that uses it fails when that path is gone: the compiler
# launcher makes Clang's precompiled headers itself, never through ccache, so that no clone is
# handed a file another clone made (scripts/ccache-compile.sh).
function(precompile_test_headers target)
  target_precompile_headers(${target} PRIVATE <gtest/gtest.h> <algorithm> <cstdint> <filesystem> <functional>
                                              <map> <string> <string_view> <vector> ${ARGN})
  # With the header precompiled, GCC 12 inlines the standard library's string copies differently
  # and warns of bounds it cannot prove (its -Warray-bounds and -Wstringop-* false positives at -O3); the tests
  # themselves run under AddressSanitizer, which checks the real bounds.
  target_compile_options(${target} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-array-bounds -Wno-stringop-overflow -Wno-stringop-overread>)
endfunction()

# Under Wine each process costs about 0.15 s to start and end, as much as most tests take to run:
# there a test program's tests run in SHARDS processes (GoogleTest's own sharding deals them out in
# turn), each one ctest test named PREFIXtarget.K-of-SHARDS, rather than one process per test. A
# failing test is named in its shard's output; --gtest_filter runs it alone.
#   add_test_shards(TARGET SHARDS N [PREFIX P] [LABELS L...] [ENVIRONMENT E...])
function(add_test_shards target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "SHARDS;PREFIX" "LABELS;ENVIRONMENT")
  math(EXPR last "${arg_SHARDS} - 1")
  foreach(index RANGE ${last})
    math(EXPR number "${index} + 1")
    set(name ${arg_PREFIX}${target}.${number}-of-${arg_SHARDS})
    add_test(NAME ${name} COMMAND ${target})
    set(environment GTEST_TOTAL_SHARDS=${arg_SHARDS} GTEST_SHARD_INDEX=${index} ${arg_ENVIRONMENT})
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "${environment}")
    if(arg_LABELS)
      set_tests_properties(${name} PROPERTIES LABELS "${arg_LABELS}")
    endif()
  endforeach()
endfunction()
