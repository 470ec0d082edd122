// Deflater on top of libdeflate's whole-buffer zlib compressor. A compressor holds its level
// and large match-finder tables, so it is made once and kept for every block.
#include <libdeflate.h>

#include "deflate/deflater.h"

namespace vondrel {

Deflater::Deflater(int level) : level_(level) {}

Deflater::~Deflater() { libdeflate_free_compressor(static_cast<libdeflate_compressor*>(state_)); }

DeflateResult Deflater::deflate(const uint8_t* source, size_t source_size, uint8_t* destination, size_t room,
                                size_t& produced)
{
    if (state_ == nullptr)
        state_ = libdeflate_alloc_compressor(level_);
    if (state_ == nullptr)
        return DeflateResult::no_memory;
    produced = libdeflate_zlib_compress(static_cast<libdeflate_compressor*>(state_), source, source_size,
                                        destination, room);
    return produced == 0 ? DeflateResult::no_gain : DeflateResult::ok;
}

const char* deflater_name() { return "libdeflate " LIBDEFLATE_VERSION_STRING; }

}  // namespace vondrel
