// Packages on which extraction with several workers must print and write exactly what it does
// with one: every kind of layout and damage whose handling depends on the order of entries.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "package_writer.h"

namespace testing_support {

// Made when a test asks: building the large files' blocks takes a while, and every test
// program lists all its cases before it runs any.
struct EquivalencePackage {
    std::string label;  // a word, for test names
    pkgwriter::Package (*make)();
};

inline void PrintTo(const EquivalencePackage& package, std::ostream* out) { *out << package.label; }

std::vector<EquivalencePackage> equivalence_packages();

}  // namespace testing_support
