// inflate_stream on top of zlib's one-shot uncompress.
#include <string>
#include <zlib.h>

#include "inflate/inflater.h"

namespace vondrel {

namespace {

InflateResult uncompress_into(const uint8_t* source, size_t source_size, uint8_t* destination,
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
    case Z_MEM_ERROR:
        return InflateResult::no_memory;
    default:
        return InflateResult::bad_data;
    }
}

}  // namespace

InflateResult inflate_stream(const uint8_t* source, size_t source_size, uint8_t* destination,
                             size_t room, size_t& inflated)
{
    if (room != 0)
        return uncompress_into(source, source_size, destination, room, inflated);
    // With no room at all uncompress calls any output damage, so a one-byte room tells a
    // stream with content (no room for it) from an empty one.
    uint8_t scratch = 0;
    size_t produced = 0;
    InflateResult result = uncompress_into(source, source_size, &scratch, 1, produced);
    if (result == InflateResult::ok && produced == 0)
        inflated = 0;
    else if (result == InflateResult::ok)
        result = InflateResult::insufficient_space;
    return result;
}

const char* inflater_name()
{
    static const std::string name = std::string("zlib ") + zlibVersion();
    return name.c_str();
}

}  // namespace vondrel
