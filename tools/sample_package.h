// The small package shipped in examples/, defined once for the tool that writes it and the
// test that unpacks it.
#pragma once

#include <string>
#include <vector>

#include "package_writer.h"

namespace pkgwriter {

struct SampleFile {
    std::string name;  // as stored, backslash-separated
    Bytes content;
};

std::vector<SampleFile> sample_files();
Package sample_package();

}  // namespace pkgwriter
