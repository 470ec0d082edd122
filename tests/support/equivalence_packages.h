// Packages on which extraction with several workers must print and write exactly what it does
// with one: every kind of layout and damage whose handling depends on the order of entries.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "package_writer.h"

namespace testing_support {

struct EquivalencePackage {
    std::string label;  // a word, for test names
    pkgwriter::Package package;
};

inline void PrintTo(const EquivalencePackage& package, std::ostream* out) { *out << package.label; }

std::vector<EquivalencePackage> equivalence_packages();

}  // namespace testing_support
