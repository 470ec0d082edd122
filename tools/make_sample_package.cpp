// Writes the sample package: make_sample_package OUTPUT.pkg
#include <cstdio>
#include <fstream>

#include "sample_package.h"

int main(int argc, char** argv)
{
    // Anything but one argument prints usage and exits 2, apart from the 1 of a failed write.
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT.pkg\n", argv[0]);
        return 2;
    }
    pkgwriter::Bytes bytes = pkgwriter::sample_package().build();
    std::ofstream out(argv[1], std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // Flushing before the check makes a failed write show here rather than when the stream is
    // destroyed.
    if (!out.flush()) {
        std::fprintf(stderr, "make_sample_package: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
