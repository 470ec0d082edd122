// The one deflate call the packer makes: a whole block into a zlib stream, in a buffer of given room.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vondrel {

enum class DeflateResult {
    ok,
    no_gain,    // the stream would not fit the room offered (the caller stores the data instead)
    no_memory,  // the compressor could not get its working memory
};

// The levels every backend takes: 0 stores (no call is made), 1 is the fastest, 9 the smallest
// that zlib makes; libdeflate goes on to 12.
constexpr int kMinDeflateLevel = 0;
constexpr int kMaxDeflateLevel = 12;
constexpr int kDefaultDeflateLevel = 6;

// One compressor at one level, owned by whoever uses it: each thread that compresses at the
// same time needs its own. The same input and level always give the same bytes, on any thread.
class Deflater {
public:
    explicit Deflater(int level);
    ~Deflater();
    Deflater(const Deflater&) = delete;
    Deflater& operator=(const Deflater&) = delete;

    // Compresses `source` as one zlib stream (RFC 1950) into `destination`, which has `room` bytes.
    DeflateResult deflate(const uint8_t* source, size_t source_size, uint8_t* destination, size_t room,
                          size_t& produced);

private:
    int level_;
    [[maybe_unused]] void* state_ = nullptr;  // the backend's compressor, made on first use (zlib keeps none)
};

// The deflate library this build uses and its version, e.g. "libdeflate 1.14".
const char* deflater_name();

}  // namespace vondrel
