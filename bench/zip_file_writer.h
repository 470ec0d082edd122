// A minimal zip writer for the benchmark: members written one by one, then the central
// directory. No zip64, so at most 65,535 members and 4 GiB.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "shared_deflate.h"

namespace bench {

class ZipFileWriter {
public:
    explicit ZipFileWriter(const std::string& path);
    ~ZipFileWriter();
    ZipFileWriter(const ZipFileWriter&) = delete;
    ZipFileWriter& operator=(const ZipFileWriter&) = delete;

    // `name` uses forward slashes.
    void add(const std::string& name, size_t content_size, const SharedDeflate& file);
    void finish();

private:
    struct Member {
        std::string name;
        uint32_t crc, compressed_size, size, local_header_at;
        uint16_t method;
    };
    static void put_shared_fields(std::vector<uint8_t>& out, const Member& member);
    void put(const std::vector<uint8_t>& bytes);

    FILE* file_;
    std::string path_;
    uint64_t written_ = 0;
    std::vector<Member> members_;
};

}  // namespace bench
