// Texts for inflate results, shared by every inflater backend.
#include "inflate/inflater.h"

namespace vondrel {

const char* inflate_result_text(InflateResult result)
{
    switch (result) {
    case InflateResult::ok:
        return "inflated";
    case InflateResult::bad_data:
        return "damaged compressed data";
    case InflateResult::insufficient_space:
        return "compressed data inflates to more than its declared size";
    case InflateResult::no_memory:
        return "not enough memory to inflate";
    }
    return "unknown inflate result";
}

bool inflate_or_say_why(const uint8_t* source, size_t source_size, uint8_t* destination, size_t room,
                        size_t& inflated, const char*& why)
{
    InflateResult result = inflate_zlib(source, source_size, destination, room, inflated);
    why = inflate_result_text(result);
    return result == InflateResult::ok;
}

}  // namespace vondrel
