// Writes the packages the desktop integration tests hand to the installed commands:
// write_test_package KIND OUTPUT, KIND one of
//   sample       the shipped sample package (the test compares the extracted files with it)
//   damaged      the sample with one more entry whose block does not inflate
//   xar-lead     a sound package whose lead bytes are a xar archive's "xar!": the xar magic must
//                still win over the weak version rule
//   version3     a package of an unknown version, which the version rule must not claim
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "sample_package.h"

namespace {

pkgwriter::Package package_of_kind(const std::string& kind, bool& known)
{
    using namespace pkgwriter;
    known = true;
    Package package = sample_package();
    if (kind == "sample")
        return package;
    if (kind == "damaged") {
        Block broken = Block::compressed(bytes_of("a block whose zlib data is cut short"));
        broken.data.resize(broken.data.size() / 2);
        package.entries.push_back({"maps\\broken.dat", {broken}});
        return package;
    }
    if (kind == "xar-lead") {
        std::memcpy(package.lead_bytes, "xar!", 4);
        package.version = 1;
        return package;
    }
    if (kind == "version3") {
        package.version = 3;
        return package;
    }
    known = false;
    return package;
}

}  // namespace

int main(int argc, char** argv)
{
    bool known = false;
    pkgwriter::Package package = argc == 3 ? package_of_kind(argv[1], known) : pkgwriter::Package{};
    if (!known) {
        std::fprintf(stderr, "usage: %s sample|damaged|xar-lead|version3 OUTPUT\n", argv[0]);
        return 2;
    }
    pkgwriter::Bytes bytes = package.build();
    std::ofstream out(argv[2], std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out.flush()) {
        std::fprintf(stderr, "write_test_package: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
