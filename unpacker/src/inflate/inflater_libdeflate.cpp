// inflate_stream on top of libdeflate's whole-buffer zlib decompressor.
#include <libdeflate.h>

#include "inflate/inflater.h"

namespace vondrel {

namespace {

// The decompressor keeps only tables, no stream state, so one serves every call of a thread; it
// is made on a thread's first use and freed when the thread ends. It is written while it
// inflates, so threads that inflate at the same time each need their own.
struct Decompressor {
    libdeflate_decompressor* handle = libdeflate_alloc_decompressor();
    ~Decompressor() { libdeflate_free_decompressor(handle); }
};

}  // namespace

InflateResult inflate_stream(const uint8_t* source, size_t source_size, uint8_t* destination,
                             size_t room, size_t& inflated)
{
    static thread_local Decompressor decompressor;
    if (decompressor.handle == nullptr)
        return InflateResult::no_memory;
    size_t produced = 0;
    switch (libdeflate_zlib_decompress(decompressor.handle, source, source_size, destination, room,
                                       &produced)) {
    case LIBDEFLATE_SUCCESS:
        inflated = produced;
        return InflateResult::ok;
    case LIBDEFLATE_INSUFFICIENT_SPACE:
        return InflateResult::insufficient_space;
    default:
        return InflateResult::bad_data;
    }
}

const char* inflater_name() { return "libdeflate " LIBDEFLATE_VERSION_STRING; }

}  // namespace vondrel
