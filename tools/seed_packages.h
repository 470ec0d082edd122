// Small packages that between them use every feature of the format, for the fuzzers' seed
// corpus and the mutation test: the starting points from which damaged packages are grown.
#pragma once

#include <string>
#include <vector>

#include "package_writer.h"

namespace pkgwriter {

struct SeedPackage {
    std::string label;  // a file-name-safe word
    Package package;
};

std::vector<SeedPackage> seed_packages();

// Entry names, safe and hostile, for seeding the name checks.
std::vector<std::string> seed_names();

}  // namespace pkgwriter
