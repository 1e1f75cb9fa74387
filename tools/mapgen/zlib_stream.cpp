/*
 * Compresses and inflates whole zlib buffers in single libdeflate calls. The libdeflate objects
 * are kept per thread and reused, so calls need no locks, and each is freed when its thread ends.
 */
#include "tools/mapgen/zlib_stream.h"

#include <libdeflate.h>

#include <memory>

namespace {

// One compressor per level and thread, made once: its tables cost more to
// set up than compressing a small block.
libdeflate_compressor* compressor(int level)
{
    struct Free {
        void operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
    };
    // One slot for each level from 0 to 12, filled on first use.
    thread_local std::unique_ptr<libdeflate_compressor, Free> made[13];
    if (level < 0)
        level = 6;
    if (level > 12)
        return nullptr;
    auto& c = made[level];
    if (!c)
        c.reset(libdeflate_alloc_compressor(level));
    return c.get();
}

} // namespace

std::vector<BYTE> xr_zlib_stream(const BYTE* data, size_t size, int level)
{
    libdeflate_compressor* c = compressor(level);
    // Inputs over 32 bits in length are refused, with the same empty result as a bad level.
    if (c == nullptr || size > 0xFFFFFFFFu)
        return {};
    std::vector<BYTE> out(libdeflate_zlib_compress_bound(c, size));
    // An empty vector may hand over a null pointer, so a real address stands in while the size
    // stays 0.
    static const BYTE none = 0;
    const size_t n = libdeflate_zlib_compress(c, size > 0 ? data : &none, size, out.data(), out.size());
    if (n == 0)
        return {};
    out.resize(n);
    out.shrink_to_fit();
    return out;
}

std::vector<BYTE> xr_zlib_stream(const std::vector<BYTE>& bytes, int level)
{
    return xr_zlib_stream(bytes.data(), bytes.size(), level);
}

bool xr_zlib_inflate(const BYTE* data, size_t size, BYTE* out, size_t room, size_t& produced)
{
    struct Free {
        void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
    };
    thread_local std::unique_ptr<libdeflate_decompressor, Free> made;
    if (!made)
        made.reset(libdeflate_alloc_decompressor());
    // Passing the address of produced lets a stream shorter than room succeed; with null,
    // libdeflate demands an exact fill.
    return made && libdeflate_zlib_decompress(made.get(), data, size, out, room, &produced) == LIBDEFLATE_SUCCESS;
}
