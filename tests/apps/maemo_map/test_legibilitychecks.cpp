// The checks of the screen-legibility tests on frames of their own: texts
// of different layers that meet (turned boxes too), unless something opaque
// drawn between them hides the first; the contrast of a text against what
// lies behind its letters.
#include <gtest/gtest.h>

#include <string>

#include "draw_record.h"
#include "support/xr_temp_root.h"

namespace {

using draw_record::Frame;

Frame frame_of(const XrTempRoot& root, const std::string& lines)
{
    return draw_record::read(root.write_file("/record.txt", "frame 7 27894 0 0\n" + lines));
}

std::vector<std::string> overlaps(const Frame& f)
{
    return draw_record::overlaps(f, 800, 480, [](const draw_record::Item& under, const draw_record::Item&) {
        return under.words == "Allowed";
    });
}

TEST(LegibilityChecks, TextsOfDifferentLayersMeetingAreFound)
{
    XrTempRoot root;
    const Frame f = frame_of(root, "text road 191919 100 100 200 100 200 120 100 120 Elm Street\n"
                                   "text sm 000000 150 110 260 110 260 130 150 130 WESTFIELD\n"
                                   // Touching only: no overlap.
                                   "text rn 000000 60 100 100 100 100 120 60 120 B12\n"
                                   // The same layer: its own placement's business.
                                   "text road 191919 120 105 180 105 180 125 120 125 Oak Lane\n"
                                   // Turned boxes: a diagonal label between two others.
                                   "text road 191919 300 300 400 200 410 210 310 310 Diagonal Road\n"
                                   "text sm 000000 300 200 330 200 330 215 300 215 CORNER\n"
                                   "text sm 000000 380 280 420 280 420 300 380 300 MIDDLE\n"
                                   "text road 191919 500 300 600 300 600 320 500 320 Allowed\n"
                                   "text sm 000000 550 300 650 300 650 320 550 320 OVER\n");
    ASSERT_EQ(f.number, 7);
    EXPECT_EQ(f.scale, 27894);
    ASSERT_EQ(f.items.size(), 9u);
    EXPECT_EQ(f.items[0].words, "Elm Street");
    EXPECT_EQ(overlaps(f), (std::vector<std::string>{"road 'Elm Street' under sm 'WESTFIELD'",
                                                      "sm 'WESTFIELD' under road 'Oak Lane'"}));
    const Frame g = frame_of(root, "text road 191919 300 300 400 200 410 210 310 310 Diagonal Road\n"
                                   "text sm 000000 350 240 370 240 370 260 350 260 CROSSED\n");
    EXPECT_EQ(overlaps(g), std::vector<std::string>{"road 'Diagonal Road' under sm 'CROSSED'"});
}

TEST(LegibilityChecks, AnOpaqueAreaBetweenHidesTheFirstText)
{
    XrTempRoot root;
    const std::string street = "text road 191919 600 320 700 320 700 340 600 340 Elm Street\n";
    const std::string figure = "text route_overlays FFFFFF 640 323 746 323 746 350 640 350 2.6 km\n";
    // The panel drawn between them hides the street's name; drawn before
    // the street, or too small, it does not.
    EXPECT_TRUE(overlaps(frame_of(root, street + "fill route_overlays 595 302 756 366\n" + figure)).empty());
    EXPECT_EQ(overlaps(frame_of(root, "fill route_overlays 595 302 756 366\n" + street + figure)).size(), 1u);
    EXPECT_EQ(overlaps(frame_of(root, street + "fill route_overlays 595 302 650 366\n" + figure)).size(), 1u);
    // Off the screen nothing counts.
    EXPECT_TRUE(overlaps(frame_of(root, "text road 0 900 10 990 10 990 30 900 30 Far\n"
                                        "text sm 0 950 15 999 15 999 25 950 25 AWAY\n"))
                    .empty());
}

GdkPixbuf* screen(guint32 ground)
{
    GdkPixbuf* pb = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, 200, 100);
    gdk_pixbuf_fill(pb, ground);
    return pb;
}

// White letters: a few strokes in the box (20, 20) to (120, 50).
void letters(GdkPixbuf* pb)
{
    const int stride = gdk_pixbuf_get_rowstride(pb);
    guchar* px = gdk_pixbuf_get_pixels(pb);
    for (int y = 22; y < 48; ++y)
        for (int x = 20; x < 120; ++x)
            if (x % 12 < 4 || y < 25)
                for (int c = 0; c < 3; ++c)
                    px[y * stride + x * 3 + c] = 255;
}

TEST(LegibilityChecks, ContrastIsReadAgainstWhatLiesBehindTheLetters)
{
    draw_record::Item text;
    text.text = true;
    text.rgb = 0xFFFFFF;
    text.corners = {{20, 20}, {120, 20}, {120, 50}, {20, 50}};
    // On the dark green panel: about 12:1.
    GdkPixbuf* dark = screen(0x004020FF);
    letters(dark);
    EXPECT_GT(draw_record::contrast_behind(dark, text), 10.0);
    // On the light land: hardly any.
    GdkPixbuf* light = screen(0xE2DED4FF);
    letters(light);
    EXPECT_LT(draw_record::contrast_behind(light, text), 1.5);
    // Half on the land: the land counts.
    GdkPixbuf* half = screen(0x004020FF);
    gdk_pixbuf_fill(half, 0x004020FF);
    {
        const int stride = gdk_pixbuf_get_rowstride(half);
        guchar* px = gdk_pixbuf_get_pixels(half);
        for (int y = 0; y < 100; ++y)
            for (int x = 70; x < 200; ++x) {
                px[y * stride + x * 3] = 0xE2;
                px[y * stride + x * 3 + 1] = 0xDE;
                px[y * stride + x * 3 + 2] = 0xD4;
            }
    }
    letters(half);
    EXPECT_LT(draw_record::contrast_behind(half, text), 4.5);
    for (GdkPixbuf* pb : {dark, light, half})
        g_object_unref(pb);
}

} // namespace
