// The settings window's pages side by side: every page puts its captions in
// one column and its controls in one column, the same on each page, and no
// caption runs into its control. Read from the screen after taps on the
// tabs (xdotool), whatever the window manager did with the window.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "navigator_run.h"
#include "settings_window.h"

namespace {

using namespace xr_settings_window;

// The tabs' row and the Traffic tab (window coordinates).
constexpr int tabs_y = 16, traffic_tab_x = 115;
// Where captions end at the latest and controls begin at the earliest.
constexpr int caption_column_end = 215;

bool ink(const XrRgb& c) { return c.r + c.g + c.b < 300; }

// One row of a page (screen coordinates): its caption's first and last
// inked columns, the first column of its control, and whether the control
// is a check box (a small square) rather than a wide box.
struct Row {
    int y;
    int caption_left = -1, caption_right = -1;
    int control_left = -1;
    bool check = false;
};

// The page's rows on screen once the window is drawn and still (rows read
// before the page was laid out measured nothing where the captions came
// later). The window is found anew for each reading, but everything is
// measured on the screen, so that readings of two pages compare however the
// window's place was reported; rows, place and pixels all come from one
// screen. A column inked far above and below the row belongs to a frame,
// not to the row.
std::vector<Row> measure_rows()
{
    std::vector<Row> rows;
    XrXWindow w;
    GdkPixbuf* pb = settled_settings(w);
    if (pb == nullptr)
        return rows;
    const int width = gdk_pixbuf_get_width(pb), height = gdk_pixbuf_get_height(pb);
    auto inked = [&](int x, int y) { return x >= 0 && y >= 0 && x < width && y < height && ink(xr_pixel(pb, x, y)); };
    auto frame = [&](int x, int y, int reach) { return inked(x, y - reach) && inked(x, y + reach); };
    const int left = std::max(0, w.x), captions_end = w.x + caption_column_end;
    const XrPixels pb_px(pb);
    for (int y : rows_on(pb, w)) {
        Row r{w.y + y};
        for (int yy = r.y - 6; yy <= r.y + 6; ++yy)
            for (int x = left; x < captions_end; ++x)
                if (inked(x, yy) && !frame(x, r.y, 15)) {
                    if (r.caption_left < 0 || x < r.caption_left)
                        r.caption_left = x;
                    r.caption_right = std::max(r.caption_right, x);
                }
        // The control: the first column right of the caption that differs
        // from the page's ground on the row's middle line (a check box's
        // frame, a box's light edge); its extent tells a check box from a
        // box.
        const XrRgb ground = pb_px.at(r.caption_right + 6, r.y);
        auto marked = [&](int x) {
            const XrRgb c = pb_px.at(x, r.y);
            return std::abs(c.r - ground.r) + std::abs(c.g - ground.g) + std::abs(c.b - ground.b) > 40;
        };
        const int end = std::min(width, w.x + w.width) - 20;
        for (int x = std::max(r.caption_right + 1, captions_end - 10); x < end && r.control_left < 0; ++x)
            if (marked(x) && !frame(x, r.y, 18))
                r.control_left = x;
        if (r.control_left >= 0) {
            int right = r.control_left;
            for (int x = r.control_left; x < std::min(end, r.control_left + 40); ++x)
                if (marked(x))
                    right = x;
            r.check = right - r.control_left < 20;
        }
        rows.push_back(r);
    }
    g_object_unref(pb);
    return rows;
}

// The help topic the settings window offers now (the window's
// "_HILDON_HELP_TOPIC" property), empty when it has none.
std::string help_topic()
{
    const XrXWindow w = settings_place();
    if (w.id.empty())
        return std::string();
    const std::string out = xr_command_output("xprop -id " + w.id + " _HILDON_HELP_TOPIC 2>/dev/null");
    const auto open = out.find('"'), close = out.rfind('"');
    return open == std::string::npos || close <= open ? std::string() : out.substr(open + 1, close - open - 1);
}

std::string describe(const std::vector<Row>& rows)
{
    std::string s;
    for (const Row& r : rows)
        s += "y=" + std::to_string(r.y) + " caption " + std::to_string(r.caption_left) + ".." +
             std::to_string(r.caption_right) + " control " + std::to_string(r.control_left) +
             (r.check ? " (check)" : " (box)") + "\n";
    return s;
}

class SettingsPagesTest : public XrNavigatorOnMap<> {
protected:
    void shot(const char* name)
    {
        if (const char* dir = std::getenv("XR_TEST_SHOTS")) {
            if (GdkPixbuf* pb = run.screenshot()) {
                gdk_pixbuf_save(pb, (std::string(dir) + "/settings-" + name + ".png").c_str(), "png", nullptr,
                                nullptr);
                g_object_unref(pb);
            }
        }
    }
};

// The Navigation page and the Traffic page (whose "Route around traffic
// events" is the longest caption of all) share one caption column and one
// control column: captions start together, check boxes start together and
// wide boxes start together, and each caption ends before its control.
// The help the window offers follows the page shown.
TEST_F(SettingsPagesTest, TheTrafficPageLinesUpWithTheNavigationPageAndHasItsOwnHelp)
{
    ASSERT_TRUE(open_settings()) << run.output();
    const std::vector<Row> navigation = measure_rows();
    shot("navigation");
    EXPECT_EQ(help_topic(), "Applications_maps_navigationsettings");
    ASSERT_GE(navigation.size(), 8u) << describe(navigation);

    click_in_settings(traffic_tab_x, tabs_y);
    std::vector<Row> traffic;
    ASSERT_TRUE(xr_run_loop_until(
        [&] {
            traffic = measure_rows();
            return traffic.size() == 3;
        },
        10))
        << "the Traffic page's three rows\n" << describe(traffic) << run.output();
    shot("traffic");
    EXPECT_TRUE(xr_run_loop_until([] { return help_topic() == "Applications_maps_trafficsettings"; }, 10))
        << "help topic \"" << help_topic() << "\"";

    // Within a page the columns agree to the pixel; between the pages they
    // agree but for the first page's frame, which may move its rows by its
    // width (letters begin a pixel or two apart by their shapes).
    const std::string both = describe(navigation) + "--\n" + describe(traffic);
    int caption_left = -1, first_check = -1, first_box = -1;
    for (const std::vector<Row>* page : std::vector<const std::vector<Row>*>{&navigation, &traffic}) {
        int check_left = -1, box_left = -1;
        for (const Row& r : *page) {
            SCOPED_TRACE("row at " + std::to_string(r.y) + "\n" + both);
            ASSERT_GE(r.control_left, 0) << "no control";
            if (caption_left < 0)
                caption_left = r.caption_left;
            EXPECT_NEAR(r.caption_left, caption_left, 3) << "caption out of line";
            int& column = r.check ? check_left : box_left;
            if (column < 0)
                column = r.control_left;
            EXPECT_EQ(r.control_left, column) << "control out of line on its page";
            EXPECT_LT(r.caption_right + 4, r.control_left) << "the caption runs into its control";
        }
        if (first_check < 0) {
            first_check = check_left;
            first_box = box_left;
        }
        EXPECT_NEAR(check_left, first_check, 3) << "check boxes out of line between the pages\n" << both;
        EXPECT_NEAR(box_left, first_box, 3) << "boxes out of line between the pages\n" << both;
    }
    // The Traffic page: two check boxes, then the update interval's box.
    EXPECT_TRUE(traffic[0].check && traffic[1].check && !traffic[2].check) << describe(traffic);
    EXPECT_TRUE(close_settings(false)) << run.output();
    EXPECT_EQ(run.terminate(), 0) << run.output();
}

} // namespace
