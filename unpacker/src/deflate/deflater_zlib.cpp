// Deflater on top of zlib's one-shot compress2, which keeps no state between calls.
#include <zlib.h>

#include "deflate/deflater.h"

namespace vondrel {

Deflater::Deflater(int level) : level_(level) {}

Deflater::~Deflater() = default;

DeflateResult Deflater::deflate(const uint8_t* source, size_t source_size, uint8_t* destination, size_t room,
                                size_t& produced)
{
    // zlib stops at 9; the higher levels of libdeflate mean "as small as it gets" here.
    uLongf size = static_cast<uLongf>(room);
    int code = compress2(destination, &size, source, static_cast<uLong>(source_size), level_ > 9 ? 9 : level_);
    if (code == Z_MEM_ERROR)
        return DeflateResult::no_memory;
    if (code != Z_OK)
        return DeflateResult::no_gain;
    produced = size;
    return DeflateResult::ok;
}

const char* deflater_name() { return "zlib " ZLIB_VERSION; }

}  // namespace vondrel
