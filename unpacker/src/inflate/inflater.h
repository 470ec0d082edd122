// The one inflate call the unpacker makes: a whole zlib stream into a buffer of given room.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vondrel {

enum class InflateResult {
    ok,
    bad_data,            // damaged stream, bad checksum, or input that ends early
    insufficient_space,  // the stream inflates to more than the room offered
    no_memory,           // the inflater could not get its working memory
};

// Inflates the zlib stream in `source` into `destination`, which has `room` bytes.
// On success `inflated` is the number of bytes produced (at most `room`). Every backend
// (zlib or libdeflate, chosen at build time) gives the same results for the same input.
InflateResult inflate_stream(const uint8_t* source, size_t source_size, uint8_t* destination,
                             size_t room, size_t& inflated);

// What `result` means, for an error line: "damaged compressed data" and the like.
const char* inflate_result_text(InflateResult result);

// The inflate library this build uses and its version, e.g. "libdeflate 1.14".
const char* inflater_name();

}  // namespace vondrel
