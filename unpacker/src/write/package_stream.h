// What a writer appends to a package, collected into large writes. The header goes in last, by
// a write of its own, once the table's place is known; a file taken back out of the package
// moves the end back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace vondrel {

class PackageOutput;

class PackageStream {
public:
    // Appends from `start`: after the header of a new package, after the end of one that grows.
    PackageStream(PackageOutput& output, uint64_t start);

    uint64_t position() const { return flushed_ + held_; }
    bool append(const uint8_t* data, size_t size, std::string& why);
    bool flush(std::string& why);
    // Moves the end back to `to`, which is no earlier than the start.
    void move_back(uint64_t to);
    // After the last flush: cuts off whatever a file taken back out left beyond the end.
    bool finish(std::string& why);

private:
    static constexpr size_t kBufferSize = 1u << 20;
    PackageOutput& output_;
    std::unique_ptr<uint8_t[]> buffer_;
    uint64_t flushed_;
    uint64_t furthest_;
    size_t held_ = 0;
};

}  // namespace vondrel
