// XrBitmapRectangle: framed boxes from a strip of nine tiles.
#include <gtest/gtest.h>

#include <memory>

#include "common/bmloader/xr_bitmap_loader.h"
#include "common/bmloader/xr_bitmaprectangle.h"
#include "common/gdi/gdi_test_dc.h"

namespace {

// One colour per tile number.
XrColorHandle tile_color(int tile)
{
    // Tiles 0 to 8 give red 10 to 170, green 200 to 40 and blue 100 to 108, so no two tiles share
    // a colour and none is white or black. The pixel counts in the tests depend on that.
    return XrGDI::rgb(10 + tile * 20, 200 - tile * 20, 100 + tile);
}

// A strip of nine square tiles of the given size; with a mask that leaves
// out the top-left pixel of every tile.
XrBitmapHandleRec* make_strip(int tile, bool mask)
{
    const int width = 9 * tile, height = tile;
    auto bm = std::make_unique<XrBitmapHandleRec>();
    // release() gives up ownership: the record carries raw pointers to its header and buffer, and
    // is itself handed out the same way at the end.
    bm->header = std::make_unique<XrBitmapHeader>().release();
    bm->buffer = std::make_unique<BYTE[]>(width * height * 3).release();
    bm->header->width = width;
    bm->header->height = height;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            XrColorHandle c = tile_color(x / tile);
            // In a mask, white leaves the pixel undrawn and black lets the tile through.
            if (mask)
                c = (x % tile == 0 && y == 0) ? kWhite : 0;
            // Rows follow each other without padding, three bytes to a pixel: with 4-pixel tiles a
            // row is 36 pixels, so pixel (5, 1) starts at byte (36 + 5) * 3 = 123.
            BYTE* p = bm->buffer + (y * width + x) * 3;
            p[0] = XrGDI::get_r(c);
            p[1] = XrGDI::get_g(c);
            p[2] = XrGDI::get_b(c);
        }
    return bm.release();
}

class BitmapRectangleTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        XR_REQUIRE_DISPLAY();
        XrBitmapLoader::initialize(XrString(L"/nonexistent"), XrString(L"maemo"));
        surface = std::make_unique<XrTestDC>(200, 100);
    }
    void TearDown() override
    {
        surface.reset();
        XrBitmapLoader::shutdown();
    }

    unsigned int add_strip(int tile, bool masked = false)
    {
        // Returns the id that load_bitmap() takes. Without a mask the second argument is null and
        // whole tiles are drawn.
        return XrBitmapLoader::add_bitmap(make_strip(tile, false), masked ? make_strip(tile, true) : nullptr);
    }
    XrDCHandleRec* dc() { return surface->dc; }
    XrTestPixels pixels() { return XrTestPixels(surface->dc); }

    std::unique_ptr<XrTestDC> surface;
};

TEST_F(BitmapRectangleTest, LoadsSquareTiles)
{
    XrBitmapRectangle box;
    EXPECT_EQ(box.get_min_size(), XrSize(0, 0));
    EXPECT_FALSE(box.load_bitmap(12345));
    EXPECT_TRUE(box.load_bitmap(add_strip(4)));
    // Two corner tiles fit each way, so the minimum is 2 * 4 = 8.
    EXPECT_EQ(box.get_min_size(), XrSize(8, 8));
    // Not drawn once freed.
    box.free_bitmap();
    box.draw(dc(), XrPoint(10, 10), XrSize(50, 50));
    EXPECT_EQ(pixels().ink(kWhite), XrRectangle());
}

TEST_F(BitmapRectangleTest, MinimumSizeShowsOnlyTheCorners)
{
    XrBitmapRectangle box;
    ASSERT_TRUE(box.load_bitmap(add_strip(4)));
    // A size below the minimum is raised to it, so 3 x 2 must give the same picture as 8 x 8. The
    // surface is cleared on each pass so that the second is not judged by pixels of the first.
    for (XrSize size : {XrSize(8, 8), XrSize(3, 2)}) {
        surface->clear(kWhite);
        box.draw(dc(), XrPoint(10, 10), size);
        XrTestPixels px = pixels();
        EXPECT_EQ(px.ink(kWhite), XrRectangle(10, 10, 18, 18));
        // The right and bottom bounds are exclusive: 10 to 14 is four pixels, and a whole corner
        // tile counts 4 * 4 = 16.
        EXPECT_EQ(px.count(tile_color(XrBitmapRectangle::TopLeft), 10, 10, 14, 14), 16);
        EXPECT_EQ(px.count(tile_color(XrBitmapRectangle::TopRight), 14, 10, 18, 14), 16);
        EXPECT_EQ(px.count(tile_color(XrBitmapRectangle::BottomRight), 14, 14, 18, 18), 16);
        EXPECT_EQ(px.count(tile_color(XrBitmapRectangle::BottomLeft), 10, 14, 14, 18), 16);
    }
}

TEST_F(BitmapRectangleTest, EdgesRepeatAndTheLastTileIsCut)
{
    XrBitmapRectangle box;
    ASSERT_TRUE(box.load_bitmap(add_strip(4)));
    // 18 x 14: the top edge spans 10 pixels (two whole tiles and half of one).
    box.draw(dc(), XrPoint(10, 10), XrSize(18, 14));
    XrTestPixels px = pixels();
    EXPECT_EQ(px.ink(kWhite), XrRectangle(10, 10, 28, 24));
    // The corners take 4 pixels at each end, which leaves 18 - 8 = 10 across and 14 - 8 = 6 down
    // for the edges and the centre.
    EXPECT_EQ(px.count(tile_color(XrBitmapRectangle::TopEdge)), 10 * 4);
    EXPECT_EQ(px.count(tile_color(XrBitmapRectangle::BottomEdge)), 10 * 4);
    EXPECT_EQ(px.count(tile_color(XrBitmapRectangle::LeftEdge)), 4 * 6);
    EXPECT_EQ(px.count(tile_color(XrBitmapRectangle::RightEdge)), 4 * 6);
    EXPECT_EQ(px.count(tile_color(XrBitmapRectangle::Centre)), 10 * 6);
    // The top edge runs from x = 14 to 23 and the right corner starts at 10 + 18 - 4 = 24, so the
    // cut tile must not spill into it.
    EXPECT_EQ(px.at(23, 10), tile_color(XrBitmapRectangle::TopEdge));
    EXPECT_EQ(px.at(24, 10), tile_color(XrBitmapRectangle::TopRight));
    EXPECT_EQ(px.at(20, 16), tile_color(XrBitmapRectangle::Centre));
}

TEST_F(BitmapRectangleTest, OneSideAboveTheMinimumKeepsItsLength)
{
    XrBitmapRectangle box;
    ASSERT_TRUE(box.load_bitmap(add_strip(4)));
    box.draw(dc(), XrPoint(10, 10), XrSize(100, 5));
    XrTestPixels px = pixels();
    // Each side is raised on its own: the height goes from 5 to 8 and ends at 18, while the width
    // stays 100 and ends at 110.
    EXPECT_EQ(px.ink(kWhite), XrRectangle(10, 10, 110, 18));
    // No inside at the minimum height.
    EXPECT_EQ(px.count(tile_color(XrBitmapRectangle::Centre)), 0);
}

TEST_F(BitmapRectangleTest, MaskedStripAndTheCallersClip)
{
    XrBitmapRectangle box;
    ASSERT_TRUE(box.load_bitmap(add_strip(8, true)));
    XrGDI::set_clip_rect(dc(), XrRectangle(0, 0, 30, 100));
    box.draw(dc(), XrPoint(10, 10), XrSize(40, 20));
    XrTestPixels px = pixels();
    // The top-left pixel of each tile is masked out.
    EXPECT_EQ(px.at(10, 10), kWhite);
    EXPECT_EQ(px.at(11, 10), tile_color(XrBitmapRectangle::TopLeft));
    // The first tile of the top edge starts at 10 + 8 = 18, so its masked pixel lies there. The
    // right corner would start at 42, well past the clip at 30.
    EXPECT_EQ(px.at(18, 10), kWhite);
    EXPECT_EQ(px.at(19, 10), tile_color(XrBitmapRectangle::TopEdge));
    // Nothing past the caller's clip, which is still set afterwards.
    EXPECT_EQ(px.count(tile_color(XrBitmapRectangle::TopRight)), 0);
    EXPECT_EQ(px.ink(kWhite).right, 30);
    EXPECT_EQ(dc()->clip, XrRectangle(0, 0, 30, 100));
}

} // namespace
