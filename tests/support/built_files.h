// Paths of the files the tests run or read: the build's programs and libraries, and the sample
// package kept with the sources. They are written into a source file of the build tree rather than
// onto the compile lines, so that only that file holds the clone's folder and every other test
// file compiles alike (and is found in the compiler cache) in a clone anywhere else.
#pragma once

#ifdef _WIN32
#include <string>
#endif

namespace testing_support {

// The unpacker as this tree builds it.
const char* built_program();
// examples/sample.pkg in the sources.
const char* sample_package();
// The helper that holds several files in flight until it is stopped.
const char* hold_files_program();

#ifndef _WIN32
// The library preloaded ahead of the C library's that fails or pauses chosen calls: where it was
// built, and a path to it that LD_PRELOAD takes whatever the build tree's folder is called.
const char* fault_library_file();
const char* fault_library();
#endif

#ifdef _WIN32
// Wine's starter for this tree's prefix, and the folder of the locales compiled for the tests
// (a Unix host only): Unix paths, in UTF-8.
const char* wine_run();
const char* locale_folder();

// A UTF-8 path in the process's code page, as the ...A functions read narrow strings (and
// std::filesystem::path too, for the letters of code page 1252 the tests mostly run in); the three
// paths above are given in it.
std::string in_code_page(const char* utf8);
#endif

}  // namespace testing_support
