// XrTextExtentCache on its own: sizes kept by setting and text, the least
// recently used entry dropped when full.
#include "common/gdi/xr_textextentcache.h"

#include <gtest/gtest.h>

namespace {

// Builds a key from the parts the tests vary. A non-zero turn changes a single matrix element,
// which is enough to make a different key.
XrTextExtentCache::Setting setting(std::uintptr_t context, int font, double turn = 0)
{
    XrTextExtentCache::Setting s;
    s.context = context;
    s.font = font;
    s.matrix[1] = turn;
    return s;
}

TEST(TextExtentCacheTest, KeptSizeIsFoundByItsWholeKey)
{
    XrTextExtentCache cache;
    XrSize size(-1, -1);
    // A lookup in the empty cache fails and counts as the one miss checked below.
    EXPECT_FALSE(cache.find(setting(1, 1), L"Main Street", size));
    cache.insert(setting(1, 1), L"Main Street", XrSize(80, 14));
    ASSERT_TRUE(cache.find(setting(1, 1), L"Main Street", size));
    EXPECT_EQ(size.width, 80);
    EXPECT_EQ(size.height, 14);
    EXPECT_EQ(cache.get_hits(), 1);
    EXPECT_EQ(cache.get_misses(), 1);

    // Any part of the key that differs is another text size.
    struct Case {
        const char* what;
        XrTextExtentCache::Setting setting;
        std::wstring_view text;
    };
    // Each entry differs from the kept key in one part only. The last text has an explicit length
    // of 13: the 11 kept characters, a null and an x. A key that stopped at the null would wrongly
    // match.
    const Case others[] = {
        {"context", setting(2, 1), L"Main Street"},
        {"font", setting(1, 2), L"Main Street"},
        {"matrix", setting(1, 1, 0.5), L"Main Street"},
        {"text", setting(1, 1), L"Main Stree"},
        {"text with a character past it", setting(1, 1), std::wstring_view(L"Main Street\0x", 13)},
    };
    for (const Case& c : others)
        EXPECT_FALSE(cache.find(c.setting, c.text, size)) << c.what;
    // One miss from the first lookup and five from the loop.
    EXPECT_EQ(cache.get_misses(), 6);
}

TEST(TextExtentCacheTest, FullCacheDropsTheLeastRecentlyUsed)
{
    // Room for three entries, so the fourth insert has to drop one.
    XrTextExtentCache cache(3);
    cache.insert(setting(1, 1), L"a", XrSize(1, 10));
    cache.insert(setting(1, 1), L"b", XrSize(2, 10));
    cache.insert(setting(1, 1), L"c", XrSize(3, 10));
    XrSize size;
    ASSERT_TRUE(cache.find(setting(1, 1), L"a", size)); // "b" is now the oldest
    cache.insert(setting(1, 1), L"d", XrSize(4, 10));
    EXPECT_EQ(cache.size(), 3u);
    EXPECT_FALSE(cache.find(setting(1, 1), L"b", size));
    for (const wchar_t* kept : {L"a", L"c", L"d"})
        EXPECT_TRUE(cache.find(setting(1, 1), kept, size)) << static_cast<char>(kept[0]);
    // size still holds the answer of the loop's last lookup, "d".
    EXPECT_EQ(size.width, 4);

    // A text kept again takes its new size without growing the cache.
    cache.insert(setting(1, 1), L"a", XrSize(7, 10));
    // The key was already present, so its entry is replaced and nothing is dropped to make room.
    EXPECT_EQ(cache.size(), 3u);
    ASSERT_TRUE(cache.find(setting(1, 1), L"a", size));
    EXPECT_EQ(size.width, 7);
}

TEST(TextExtentCacheTest, ClearForgetsEverySize)
{
    XrTextExtentCache cache;
    cache.insert(setting(1, 1), L"a", XrSize(1, 10));
    cache.insert(setting(2, 3), L"b", XrSize(2, 10));
    cache.clear();
    XrSize size;
    // Checked before the lookups; the two settings differ in context and font, so clearing is
    // shown not to be limited to one of them.
    EXPECT_EQ(cache.size(), 0u);
    EXPECT_FALSE(cache.find(setting(1, 1), L"a", size));
    EXPECT_FALSE(cache.find(setting(2, 3), L"b", size));
    EXPECT_EQ(cache.get_clears(), 1);
}

} // namespace
