// Page cache freed just before a timed run, so that the run's writes land in memory the
// machine already holds.
//
// A virtual machine that hands memory left free for a couple of seconds back to its host makes
// every page of output written afterwards cost a host fault: on the benchmark machine about
// 0.8 s more for 500 MiB, whichever program writes. Filling and deleting a scratch file of the
// output's size just before the run puts every program on the footing of a machine of its own.
#pragma once

#include <cstddef>
#include <fcntl.h>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

namespace bench {

inline void warm_page_cache(const std::string& folder, size_t bytes)
{
    if (bytes == 0)
        return;
    std::string scratch = folder + "/warm-page-cache.tmp";
    int descriptor = open(scratch.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (descriptor < 0)
        throw std::runtime_error("cannot create " + scratch);
    static const std::vector<char> chunk(1 << 20, 1);
    for (size_t written = 0; written < bytes; written += chunk.size())
        if (write(descriptor, chunk.data(), chunk.size()) != static_cast<ssize_t>(chunk.size())) {
            close(descriptor);
            unlink(scratch.c_str());
            throw std::runtime_error("cannot write " + scratch);
        }
    close(descriptor);
    unlink(scratch.c_str());
}

}  // namespace bench
