// The draw record: what a frame drew into its two drawing contexts, with
// the owner that drew it, written when the frame ends.
#include "common/gdi/xr_drawrecord.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "support/xr_temp_root.h"

namespace {

// Stand-ins for drawing contexts: the record only compares them.
const XrDCHandleRec* dc(std::uintptr_t n) { return reinterpret_cast<const XrDCHandleRec*>(n * 64); }

TEST(DrawRecord, WritesTheFrameWithItsOwners)
{
    XrTempRoot root;
    const std::string path = root.dir() + "/record.txt";
    // Read once, at the first use.
    setenv("KESTROVA_DRAW_RECORD", path.c_str(), 1);
    ASSERT_TRUE(XrDrawRecord::enabled());

    const XrPoint box[4] = {XrPoint(10, 20), XrPoint(60, 20), XrPoint(60, 35), XrPoint(10, 35)};
    // Nothing is recorded outside a frame.
    XrDrawRecord::add_text(dc(1), box, L"Before", -1, 0);
    XrDrawRecord::begin_frame(dc(1), dc(2));
    {
        const XrDrawOwner road(XrString(L"road"));
        XrDrawRecord::add_text(dc(1), box, L"Elm Street", -1, XrGDI::rgb(25, 25, 25));
        {
            const XrDrawOwner overlays("route overlays");
            XrDrawRecord::add_fill(dc(2), 595, 302, 756, 366);
            XrDrawRecord::add_text(dc(2), box, L"2.6 km\nand more", 6, XrGDI::rgb(255, 255, 255));
        }
        // Not a context of the frame; an empty area.
        XrDrawRecord::add_text(dc(3), box, L"Elsewhere", -1, 0);
        XrDrawRecord::add_fill(dc(1), 5, 5, 5, 9);
        XrDrawRecord::add_text(dc(1), box, L"Straße\nNord", -1, 0);
    }
    XrDrawRecord::end_frame("12682 90 0");
    XrDrawRecord::add_text(dc(1), box, L"After", -1, 0);

    EXPECT_EQ(XrTempRoot::read_file(path), "frame 1 12682 90 0\n"
                                           "text road 191919 10 20 60 20 60 35 10 35 Elm Street\n"
                                           "fill route_overlays 595 302 756 366\n"
                                           "text route_overlays FFFFFF 10 20 60 20 60 35 10 35 2.6 km\n"
                                           "text road 000000 10 20 60 20 60 35 10 35 Stra\xC3\x9F" "e Nord\n");
    // The next frame replaces it.
    XrDrawRecord::begin_frame(dc(1), nullptr);
    XrDrawRecord::end_frame("6250 0 1");
    EXPECT_EQ(XrTempRoot::read_file(path), "frame 2 6250 0 1\n");
}

} // namespace
