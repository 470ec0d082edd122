// inflate_zlib on top of zlib's one-shot uncompress.
#include <zlib.h>

#include "inflater.h"

namespace vondrel {

InflateResult inflate_zlib(const uint8_t* source, size_t source_size, uint8_t* destination,
                           size_t room, size_t& inflated)
{
    uLongf destination_size = static_cast<uLongf>(room);
    int code = uncompress(destination, &destination_size, source, static_cast<uLong>(source_size));
    switch (code) {
    case Z_OK:
        inflated = destination_size;
        return InflateResult::ok;
    case Z_BUF_ERROR:
        // uncompress reports a truncated input as Z_DATA_ERROR, so this means the room ran out.
        return InflateResult::insufficient_space;
    default:
        return InflateResult::bad_data;
    }
}

}  // namespace vondrel
