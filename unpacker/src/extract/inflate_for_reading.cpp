// Each inflate result told as the reader needs it, with the inflater's own text.
#include "extract/inflate_for_reading.h"

#include "inflate/inflater.h"

namespace vondrel {

InflateEnd inflate_for_reading(const uint8_t* source, size_t size, uint8_t* into, size_t room, size_t& produced,
                               const char*& why)
{
    InflateResult result = inflate_stream(source, size, into, room, produced);
    why = inflate_result_text(result);
    switch (result) {
    case InflateResult::ok:
        return InflateEnd::whole;
    case InflateResult::bad_data:
        return InflateEnd::damaged;
    case InflateResult::insufficient_space:
        return InflateEnd::too_long;
    case InflateResult::no_memory:
        break;
    }
    return InflateEnd::failed;
}

}  // namespace vondrel
