// The writers' zlib streams: zlib's own bytes, held at their own size.
#include "tools/mapgen/zlib_stream.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

std::vector<BYTE> repeated_text(size_t size)
{
    const std::string line = "Main Street 12, Harbour Road 7, Old Mill Lane 3\n";
    std::vector<BYTE> out;
    while (out.size() < size)
        out.push_back(static_cast<BYTE>(line[out.size() % line.size()]));
    return out;
}

std::vector<BYTE> noise(size_t size)
{
    std::vector<BYTE> out(size);
    std::uint32_t x = 2463534242u;
    for (BYTE& b : out) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b = static_cast<BYTE>(x);
    }
    return out;
}

std::vector<BYTE> compress2_of(const std::vector<BYTE>& in, int level)
{
    uLongf size = compressBound(static_cast<uLong>(in.size()));
    std::vector<BYTE> out(size);
    static const BYTE none = 0;
    EXPECT_EQ(compress2(out.data(), &size, in.empty() ? &none : in.data(), static_cast<uLong>(in.size()), level),
              Z_OK);
    out.resize(size);
    return out;
}

struct StreamCase {
    const char* name;
    std::vector<BYTE> input;
    int level;
};

TEST(ZlibStream, IsCompress2sStreamHeldAtItsOwnSize)
{
    const StreamCase cases[] = {
        {"empty", {}, 9},
        {"one byte", {42}, -1},
        {"text, much smaller than its bound", repeated_text(1 << 20), 9},
        {"noise, about its bound", noise(100000), 6},
    };
    for (const StreamCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<BYTE> z = xr_zlib_stream(c.input, c.level);
        EXPECT_EQ(z, compress2_of(c.input, c.level));
        // A writer keeps many streams until its file is put together.
        EXPECT_EQ(z.capacity(), z.size());
    }
}

} // namespace
