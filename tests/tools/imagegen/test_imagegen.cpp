/*
 * Feeds small drawing descriptions to xr_generate_images and judges the outcome from outside:
 * pictures are read back through cairo and checked at chosen pixels, refusals are compared with
 * the whole error text. Each test writes into a new temporary folder that the fixture makes before
 * it and removes after it. The name "t.desc" is passed only as a label, which comes back with a
 * line number at the front of the error messages. Probed pixels lie well inside or well outside a
 * shape, so that smoothed edges don't affect the exact comparisons.
 */
#include "tools/imagegen/imagegen.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace fs = std::filesystem;

namespace {

class ImageGen : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp replaces the X's in place, so this must be a writable array and not a pointer to
        // a literal.
        char tmpl[] = "/tmp/imagegen.XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
    }
    void TearDown() override { fs::remove_all(dir); }

    // ARGB of one pixel of a written PNG (premultiplied as cairo keeps it).
    static uint32_t pixel(const std::string& png, int x, int y)
    {
        cairo_surface_t* s = cairo_image_surface_create_from_png(png.c_str());
        EXPECT_EQ(cairo_surface_status(s), CAIRO_STATUS_SUCCESS);
        const unsigned char* data = cairo_image_surface_get_data(s);
        int stride = cairo_image_surface_get_stride(s);
        // Rows are stride bytes apart and a pixel takes four: in the 40 wide strip, (30, 10) is at
        // 10 * 160 + 30 * 4 = 1720. Read as a native word, alpha is the top byte on either byte
        // order. The data belongs to the surface, so the value is copied out before the destroy.
        uint32_t v = *reinterpret_cast<const uint32_t*>(data + y * stride + x * 4);
        cairo_surface_destroy(s);
        return v;
    }

    std::string dir;
};

TEST_F(ImageGen, DrawsShapesInColourOnTransparent)
{
    // The move by 20 puts the circle's centre at (30, 10). It must end with its image: carried
    // into the 8 wide second picture, it would push the line out of sight. That line, 2 wide
    // around y = 4, fills pixel rows 3 and 4.
    XrImageGenResult r = xr_generate_images(
        "# two icons in a strip\n"
        "image strip.png 40 20\n"
        "color 255 0 0\n"
        "fill rect 2 2 16 16\n"
        "translate 20 0\n"
        "color 0 0 255\n"
        "fill circle 10 10 6\n"
        "image second.png 8 8\n"
        "color 0 255 0 255\n"
        "width 2\n"
        "line 0 4 8 4\n",
        "t.desc", dir);
    ASSERT_TRUE(r.ok) << r.error;
    ASSERT_EQ(r.written.size(), 2u);
    const std::string strip = dir + "/strip.png";
    EXPECT_EQ(pixel(strip, 10, 10), 0xFFFF0000u);
    EXPECT_EQ(pixel(strip, 30, 10), 0xFF0000FFu);
    EXPECT_EQ(pixel(strip, 0, 0), 0u);    // untouched: transparent
    EXPECT_EQ(pixel(strip, 39, 0), 0u);   // corner of the circle's cell
    EXPECT_EQ(pixel(dir + "/second.png", 4, 4), 0xFF00FF00u);
    EXPECT_EQ(pixel(dir + "/second.png", 4, 0), 0u);
}

TEST_F(ImageGen, TextAndStrokesLeaveInkWhereAsked)
{
    XrImageGenResult r = xr_generate_images(
        "image t.png 60 30\ncolor 0 0 0\ntextc 30 22 18 \"W\"\nwidth 3\nstroke rrect 1 1 58 28 6\n",
        "t.desc", dir);
    ASSERT_TRUE(r.ok) << r.error;
    int inked = 0;
    for (int x = 20; x < 40; ++x)
        for (int y = 8; y < 22; ++y)
            inked += (pixel(dir + "/t.png", x, y) >> 24) > 128;
    // The window has 20 * 14 = 280 pixels; asking for just over 20 dark ones keeps the test
    // independent of the font's exact shapes.
    EXPECT_GT(inked, 20);
    // A stroke 3 wide centred on y = 1 reaches from -0.5 to 2.5, so row 1 is fully covered.
    EXPECT_EQ(pixel(dir + "/t.png", 30, 1) >> 24, 0xFFu);  // top edge of the frame
    EXPECT_EQ(pixel(dir + "/t.png", 5, 26) >> 24, 0u);     // inside the frame, away from the glyph
}

// A drawing defined once is drawn at several places and sizes; what it sets
// (colour, moves) ends with it.
TEST_F(ImageGen, DefinedDrawingsAreUsedMovedAndScaled)
{
    // At scale 2 the dots cover x 0 to 20 and 40 to 60. Had the scale outlasted the use, the blue
    // square would start at (100, 60), outside the picture.
    XrImageGenResult r = xr_generate_images(
        "define dot\n"
        "color 255 0 0\n"
        "fill rect 0 0 10 10\n"
        "end\n"
        "define pair\n"
        "use dot\n"
        "use dot 20 0\n"
        "end\n"
        "image a.png 60 40\n"
        "color 0 0 255\n"
        "use pair 0 0 2\n"
        "fill rect 50 30 4 4\n",
        "t.desc", dir);
    ASSERT_TRUE(r.ok) << r.error;
    const std::string a = dir + "/a.png";
    EXPECT_EQ(pixel(a, 5, 5), 0xFFFF0000u);   // the first dot
    EXPECT_EQ(pixel(a, 19, 19), 0xFFFF0000u); // ... twice the size
    EXPECT_EQ(pixel(a, 25, 5), 0u);           // between the dots
    EXPECT_EQ(pixel(a, 45, 15), 0xFFFF0000u); // the second dot, its move scaled
    EXPECT_EQ(pixel(a, 51, 31), 0xFF0000FFu); // the image's own colour again
}

TEST_F(ImageGen, RefusesBadDescriptionsWithTheirLine)
{
    struct Case {
        const char* text;
        const char* error;
    } cases[] = {
        {"fill rect 0 0 1 1\n", "t.desc:1: drawing before the first \"image\" line"},
        {"image a.png 4 4\nfill square 0 0 1\n", "t.desc:2: bad square (shape or number of values)"},
        {"image a.png 4 4\nfill rect 0 0 1\n", "t.desc:2: bad rect (shape or number of values)"},
        {"image ../a.png 4 4\n", "t.desc:1: image name must be a plain NAME.png"},
        {"image a.bmp 4 4\n", "t.desc:1: image name must be a plain NAME.png"},
        {"image a.png 0 4\n", "t.desc:1: image size must be whole numbers 1..8192"},
        {"image a.png 4 4\ncolor 300 0 0\n", "t.desc:2: colour values are 0..255"},
        {"image a.png 4 4\nline 0 x 1 1\n", "t.desc:2: bad number \"x\""},
        {"image a.png 4 4\ntext 0 0 10 \"open\n", "t.desc:2: unterminated text"},
        {"image a.png 4 4\nspin 1\n", "t.desc:2: unknown command \"spin\""},
        {"define d\nfill rect 0 0 1\nend\nimage a.png 4 4\nuse d\n", "t.desc:2: bad rect (shape or number of values)"},
        {"image a.png 4 4\nuse nothing\n", "t.desc:2: no drawing nothing"},
        {"define d\nimage a.png 4 4\n", "t.desc:2: \"image\" inside the definition of d"},
        {"define d\nfill rect 0 0 1 1\n", "t.desc:2: definition of d has no \"end\""},
        {"end\n", "t.desc:1: \"end\" without \"define\""},
        {"define d\nend\ndefine d\nend\n", "t.desc:3: drawing d defined twice"},
        {"define d\nuse d\nend\nimage a.png 4 4\nuse d\n", "t.desc:2: drawings used too deeply (a drawing using itself?)"},
        {"define d\nend\nimage a.png 4 4\nuse d 1 1 0\n", "t.desc:4: scale must be positive"},
    };
    for (const Case& c : cases) {
        // All cases share one folder, so the scan after the loop covers what any of them left.
        XrImageGenResult r = xr_generate_images(c.text, "t.desc", dir);
        EXPECT_FALSE(r.ok) << c.text;
        EXPECT_EQ(r.error, c.error) << c.text;
    }
    // Nothing half-written is left behind by a failed description.
    for (const auto& e : fs::directory_iterator(dir))
        EXPECT_EQ(e.path().extension(), ".png") << e.path();
}

} // namespace
