// Where the unpacker reads a package from: absolute-offset reads, short only where the package ends.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vondrel {

class PackageSource {
public:
    virtual ~PackageSource() = default;
    // Reads up to `size` bytes at absolute `offset`; `got` is less than `size` only where the
    // package ends. False when the read fails.
    virtual bool read_up_to(uint64_t offset, uint8_t* into, size_t size, size_t& got) = 0;
    // Why the last read_up_to that returned false failed (the system's text), for the error line
    // that tells a failing disk from a package that is merely too short.
    virtual const char* read_failure() const { return "the read failed"; }
};

// A package held in memory, for tools and tests that build packages on the fly.
class MemoryPackage final : public PackageSource {
public:
    MemoryPackage(const uint8_t* bytes, size_t size) : bytes_(bytes), size_(size) {}
    bool read_up_to(uint64_t offset, uint8_t* into, size_t size, size_t& got) override;

private:
    const uint8_t* bytes_;
    size_t size_;
};

}  // namespace vondrel
