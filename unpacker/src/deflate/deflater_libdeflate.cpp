// deflate_zlib on top of libdeflate's whole-buffer zlib compressor.
#include <libdeflate.h>

#include "deflate/deflater.h"

namespace vondrel {

namespace {

// A compressor holds its level and large match-finder tables; each thread keeps one and makes it
// again only when the level changes (a run uses one level).
struct Compressor {
    libdeflate_compressor* handle = nullptr;
    int level = -1;
    ~Compressor() { libdeflate_free_compressor(handle); }

    bool prepare(int wanted)
    {
        if (handle != nullptr && level == wanted)
            return true;
        libdeflate_free_compressor(handle);
        handle = libdeflate_alloc_compressor(wanted);
        level = handle != nullptr ? wanted : -1;
        return handle != nullptr;
    }
};

}  // namespace

DeflateResult deflate_zlib(const uint8_t* source, size_t source_size, uint8_t* destination, size_t room,
                           int level, size_t& produced)
{
    static thread_local Compressor compressor;
    if (!compressor.prepare(level))
        return DeflateResult::no_memory;
    produced = libdeflate_zlib_compress(compressor.handle, source, source_size, destination, room);
    return produced == 0 ? DeflateResult::no_gain : DeflateResult::ok;
}

const char* deflater_name() { return "libdeflate " LIBDEFLATE_VERSION_STRING; }

}  // namespace vondrel
