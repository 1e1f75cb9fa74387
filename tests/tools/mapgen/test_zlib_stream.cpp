// The writers' zlib streams: what zlib inflates back to the input, held at
// their own size.
#include "tools/mapgen/zlib_stream.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

// Compresses inputs that shrink a lot, hardly or not at all, and checks that zlib's own uncompress
// gives them back, then that the inflating function refuses short room and spoiled streams. The
// inputs are computed, so each run sees the same bytes. Text repeats one line by taking the
// output's length modulo the line's, and so starts with 'M', which the size check relies on to
// tell text from noise.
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
    // The state must not start at zero: shifts and xors would keep it there and every byte would
    // be 0.
    std::uint32_t x = 2463534242u;
    for (BYTE& b : out) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b = static_cast<BYTE>(x);
    }
    return out;
}

std::vector<BYTE> inflated(const std::vector<BYTE>& z, size_t size)
{
    // The spare byte lets a stream that inflates one byte too long show up as a longer result, and
    // gives the empty input a buffer.
    std::vector<BYTE> out(size + 1);
    uLongf got = static_cast<uLongf>(out.size());
    EXPECT_EQ(uncompress(out.data(), &got, z.data(), static_cast<uLong>(z.size())), Z_OK);
    out.resize(got);
    return out;
}

struct StreamCase {
    const char* name;
    std::vector<BYTE> input;
    int level;
};

TEST(ZlibStream, InflatesToTheInputAndIsHeldAtItsOwnSize)
{
    const StreamCase cases[] = {
        {"empty", {}, 9},
        {"one byte", {42}, -1},
        {"text, much smaller than its bound", repeated_text(1 << 20), 9},
        {"noise, about its bound", noise(100000), 6},
        {"text, fastest level", repeated_text(100000), 1},
    };
    for (const StreamCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<BYTE> z = xr_zlib_stream(c.input, c.level);
        ASSERT_FALSE(z.empty());
        EXPECT_EQ(inflated(z, c.input.size()), c.input);
        EXPECT_LE(z.size(), compressBound(static_cast<uLong>(c.input.size())));
        // The size test comes first, as the empty input has no first byte. For the 100000 bytes of
        // text the stream must stay under 5000.
        if (c.input.size() > 1000 && c.input[0] == 'M') {
            EXPECT_LT(z.size(), c.input.size() / 20);
        }
        // A writer keeps many streams until its file is put together.
        EXPECT_EQ(z.capacity(), z.size());
    }
}

TEST(ZlibStream, InflatesOnlyWholeStreamsThatFit)
{
    const std::vector<BYTE> input = repeated_text(5000);
    const std::vector<BYTE> z = xr_zlib_stream(input, 1);
    std::vector<BYTE> out(input.size() + 1);
    size_t produced = 0;
    ASSERT_TRUE(xr_zlib_inflate(z.data(), z.size(), out.data(), out.size(), produced));
    EXPECT_EQ(std::vector<BYTE>(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(produced)), input);
    // Too little room, a cut stream, a damaged checksum.
    EXPECT_FALSE(xr_zlib_inflate(z.data(), z.size(), out.data(), input.size() - 1, produced));
    // Five bytes take away the four of the Adler-32 checksum and the last one of the compressed
    // data.
    EXPECT_FALSE(xr_zlib_inflate(z.data(), z.size() - 5, out.data(), out.size(), produced));
    std::vector<BYTE> damaged = z;
    // The stream ends with its checksum, so this leaves the compressed data whole and only the
    // comparison at the end can fail.
    damaged.back() ^= 1;
    EXPECT_FALSE(xr_zlib_inflate(damaged.data(), damaged.size(), out.data(), out.size(), produced));
}

} // namespace
