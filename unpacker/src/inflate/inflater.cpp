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

}  // namespace vondrel
