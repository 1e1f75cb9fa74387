// The signal bars' icon: drawn at the left of the bars' rectangle, and for
// right-to-left text at its right, the picture itself flipped.
#include <gtest/gtest.h>

#include <string>

#include "apps/corvanel/ui/controls/xr_signalctrl.h"
#include "common/bmloader/xr_bitmap_loader.h"
#include "common/gdi/gdi_test_dc.h"
#include "support/xr_temp_root.h"

namespace {

class SignalIconTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        XR_REQUIRE_DISPLAY();
        source = std::make_unique<XrTestMapWindowSource>();
        XrBitmapLoader::initialize(XrString(L"/nonexistent"), XrString(L"maemo"));
    }
    void TearDown() override
    {
        XrBitmapLoader::shutdown();
        source.reset();
    }

    // A loader id for a 20 x 10 picture: red on its left half, blue on its
    // right half.
    int add_icon()
    {
        const std::string path = root.dir() + "/icon.png";
        GdkPixbuf* pb = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, 20, 10);
        GdkPixbuf* left = gdk_pixbuf_new_subpixbuf(pb, 0, 0, 10, 10);
        GdkPixbuf* right = gdk_pixbuf_new_subpixbuf(pb, 10, 0, 10, 10);
        gdk_pixbuf_fill(left, 0xFF0000FFu);
        gdk_pixbuf_fill(right, 0x0000FFFFu);
        g_object_unref(left);
        g_object_unref(right);
        gdk_pixbuf_save(pb, path.c_str(), "png", nullptr, nullptr);
        g_object_unref(pb);
        XrBitmapHandleRec *image = nullptr, *mask = nullptr;
        const XrString wide(path.c_str());
        EXPECT_TRUE(XrGDI::load_image_file(wide.c_str(), image, mask));
        return XrBitmapLoader::add_bitmap(image, mask);
    }

    XrTempRoot root;
    std::unique_ptr<XrTestMapWindowSource> source;
};

TEST_F(SignalIconTest, MirroredBarsFlipTheIconToTheRightEdge)
{
    const int icon = add_icon();
    ASSERT_GE(icon, 0);
    struct Case {
        bool mirrored;
        int red_from, blue_from; // the first columns of the two halves
    };
    const Case cases[] = {{false, 0, 10}, {true, 190, 180}};
    for (const Case& c : cases) {
        XrSignalStrengthIndicator bars(icon);
        bars.set_rect(XrRectangle(0, 0, 200, 10));
        XrTestDC target(200, 10, kWhite);
        bars.draw(*target.dc, false, c.mirrored);
        const XrTestPixels px(target.dc);
        EXPECT_EQ(px.count(kRed, c.red_from, 0, c.red_from + 10, 10), 100) << c.mirrored;
        EXPECT_EQ(px.count(kBlue, c.blue_from, 0, c.blue_from + 10, 10), 100) << c.mirrored;
        EXPECT_EQ(px.count(kWhite), 200 * 10 - 200) << c.mirrored;
    }
}

} // namespace
