// The address dialog's list pages used as a person would, on the demo map
// while driving: a town from the city page, a POI by class and by name, a
// favourite from the user's favourites file, decimal coordinates. Each
// choice is routed to from the current position; Escape on each page
// chooses nothing. The pages' parts are found on screen by their icons.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <set>
#include <string>

#include "address_run.h"

namespace {

using namespace xr_addr_icons;

class AddressPagesTest : public XrAddressDialogFixture {
protected:
    bool routed() const
    {
        return run.wait_screen(40, [](GdkPixbuf* pb) { return xr_route_pixels(pb) > 300; });
    }
    // The list row below the one whose icon shows at `row` (rows are at
    // least as high as their 64-pixel icons).
    void tap_row_below(const std::string& row, int rows = 1)
    {
        const std::vector<XrSpot> at = spots(row);
        ASSERT_FALSE(at.empty()) << row;
        tap(at[0].x + 150, at[0].y + 64 * rows + 10, 2);
    }
};

TEST_F(AddressPagesTest, TownFromTheCityPageIsNavigatedTo)
{
    open_dialog();
    ASSERT_TRUE(tap_image(CITY_BUTTON));
    ASSERT_TRUE(wait_image(INFO_ROW)) << run.output(); // type to search
    type("Westf");
    ASSERT_TRUE(wait_image(CITY, 2)) << run.output(); // the row's icon and the town's
    shot("p2cities");
    tap_ok();
    EXPECT_TRUE(wait_output("address dialog: chosen \"Westfield\"")) << run.output();
    EXPECT_TRUE(wait_output("address dialog: place chosen")) << run.output();
    EXPECT_TRUE(routed()) << run.output();
    EXPECT_EQ(run.terminate(), 0) << run.output();
}

TEST_F(AddressPagesTest, FavouriteIsNavigatedTo)
{
    root.write_file("/media/mmc2/map/mapdata/favourites.txt",
                    "\xEF\xBB\xBF" "30.9950000000|-24.0050000000|0|Harbour view|\r\n");
    open_dialog();
    ASSERT_TRUE(tap_image(FAVOURITES_BUTTON));
    ASSERT_TRUE(wait_image(FAVOURITE_ROW)) << run.output();
    shot("p3favourites");
    tap_ok();
    EXPECT_TRUE(wait_output("address dialog: chosen \"Harbour view\"")) << run.output();
    EXPECT_TRUE(wait_output("address dialog: place chosen")) << run.output();
    EXPECT_TRUE(routed()) << run.output();
    EXPECT_EQ(run.terminate(), 0) << run.output();
}

// A history that cannot be read whole (17 MB): choosing a place, which adds
// it to the history twice (the dialog and the route), brings one note
// naming the file, and a second choice none; the history page names the
// file in its row, and that row clears the history after the question:
// the file is kept aside whole under the name the note gives, and an
// empty history follows.
TEST_F(AddressPagesTest, AnUnreadableHistoryIsNamedOnceAndClearedFromItsRow)
{
    const std::string history = root.dir() + "/media/mmc2/map/mapdata/history.txt";
    std::string big = "\xEF\xBB\xBF";
    while (big.size() <= 17u * 1024 * 1024)
        big += "31.0000000000|-24.0000000000|" + std::string(128, 'h') + "\r\n";
    root.write_file(history.substr(root.dir().size()), big);
    root.write_file("/media/mmc2/map/mapdata/favourites.txt",
                    "\xEF\xBB\xBF" "30.9950000000|-24.0050000000|0|Harbour view|\r\n");
    const std::string cannot_read = "note: Cannot read " + history + ". Nothing was changed.";
    for (int chosen = 1; chosen <= 2; ++chosen) {
        open_dialog();
        ASSERT_TRUE(tap_image(FAVOURITES_BUTTON));
        ASSERT_TRUE(wait_image(FAVOURITE_ROW)) << run.output();
        tap_ok();
        if (chosen == 1) {
            ASSERT_TRUE(wait_output(cannot_read)) << run.output();
            ASSERT_TRUE(xr_run_loop_until([] { return !xr_windows_with_role("hildon-note").empty(); }, 30));
            xdo("windowfocus --sync " + xr_windows_with_role("hildon-note")[0] + " key Return");
            ASSERT_TRUE(xr_run_loop_until([] { return xr_windows_with_role("hildon-note").empty(); }, 30));
        }
        ASSERT_TRUE(wait_count("address dialog: place chosen", chosen)) << run.output();
        ASSERT_TRUE(routed()) << run.output();
    }
    EXPECT_EQ(count(cannot_read), 1) << run.output();

    open_dialog();
    ASSERT_TRUE(tap_image(HISTORY_BUTTON));
    ASSERT_TRUE(wait_image(INFO_ROW)) << run.output();
    shot("p9history-unreadable");
    ASSERT_TRUE(activate_row(INFO_ROW));
    ASSERT_TRUE(xr_run_loop_until([] { return !xr_windows_with_role("hildon-note").empty(); }, 30)) << run.output();
    xdo("windowfocus --sync " + xr_windows_with_role("hildon-note")[0] + " key Return"); // yes
    const std::string kept = history + ".unreadable";
    EXPECT_TRUE(wait_output("note: " + history + " could not be read. It was kept as " + kept +
                            ", and the history is empty now."))
        << run.output();
    EXPECT_EQ(count(cannot_read), 1) << run.output();
    EXPECT_EQ(run.terminate(), 0) << run.output();
    EXPECT_TRUE(XrTempRoot::read_file(kept) == big) << XrTempRoot::read_file(kept).size() << " bytes kept";
    EXPECT_EQ(XrTempRoot::read_file(history), "\xEF\xBB\xBF");
}

// All types near the cursor, then the nearest POI; and a POI by its name.
TEST_F(AddressPagesTest, PoiByClassAndByNameIsNavigatedTo)
{
    open_dialog();
    ASSERT_TRUE(tap_image(POI_BUTTON));
    ASSERT_TRUE(wait_image(ALL_TYPES_ROW)) << run.output();
    tap_ok(); // the all-types row: the POIs near the map's cursor
    ASSERT_TRUE(wait_image(POI_BACK_ROW)) << run.output();
    shot("p5pois");
    tap_row_below(POI_BACK_ROW); // the nearest POI
    EXPECT_TRUE(wait_output("address dialog: chosen")) << run.output();
    EXPECT_TRUE(wait_output("address dialog: place chosen")) << run.output();
    EXPECT_TRUE(routed()) << run.output();

    open_dialog();
    ASSERT_TRUE(tap_image(POI_BUTTON));
    ASSERT_TRUE(wait_image(ALL_TYPES_ROW)) << run.output();
    type("Trident");
    ASSERT_TRUE(wait_image(POI_BACK_ROW)) << run.output();
    ASSERT_TRUE(wait_image(ALL_TYPES_ROW, 0));
    shot("p6named");
    tap_row_below(POI_BACK_ROW);
    EXPECT_TRUE(wait_output("address dialog: chosen \"The Golden Trident\"")) << run.output();
    EXPECT_TRUE(wait_count("address dialog: place chosen", 2)) << run.output();
    EXPECT_EQ(run.terminate(), 0) << run.output();
}

// Decimal degrees, and degrees with decimal minutes, on the coordinates page.
TEST_F(AddressPagesTest, DecimalCoordinatesAreNavigatedTo)
{
    struct Case {
        const char *lat_d, *lat_m, *lon_d, *lon_m, *name;
    } cases[] = {
        {"30.995", "", "024.005", "", "(30.995\u00b00'0N,024.005\u00b00'0W)"},
        {"30", "59.7", "24", "0.3", "(30\u00b059.7'0N,24\u00b00.3'0W)"},
    };
    int chosen = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        open_dialog();
        ASSERT_TRUE(tap_image(COORDINATES_BUTTON));
        ASSERT_TRUE(wait_image(LATITUDE)) << run.output();
        ASSERT_TRUE(tap_row_entry(LATITUDE));
        type(c.lat_d);
        xdo("key Tab");
        if (*c.lat_m != 0)
            type(c.lat_m);
        ASSERT_TRUE(tap_row_entry(LONGITUDE));
        type(c.lon_d);
        xdo("key Tab");
        if (*c.lon_m != 0)
            type(c.lon_m);
        xdo("key Tab Tab Down"); // West
        shot("p8decimal");
        tap_ok();
        ++chosen;
        EXPECT_TRUE(wait_count("address dialog: place chosen", chosen)) << run.output();
        EXPECT_EQ(count(std::string("address dialog: chosen \"") + c.name + "\""), 1) << run.output();
        EXPECT_TRUE(routed()) << run.output();
    }
    EXPECT_EQ(run.terminate(), 0) << run.output();
}

// Escape on each list page ends the dialog with nothing chosen, also with a
// search typed. The favourites page has no search field: the letters start
// the list's own search, whose window the first Escape closes.
TEST_F(AddressPagesTest, EscapeOnEveryListPageChoosesNothing)
{
    const struct {
        std::string page;
        bool list_search;
    } cases[] = {{CITY_BUTTON, false}, {FAVOURITES_BUTTON, true}, {POI_BUTTON, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.page);
        const int before = count("address dialog: nothing chosen");
        open_dialog();
        ASSERT_TRUE(tap_image(c.page));
        ASSERT_TRUE(wait_image(c.page, 0));
        const std::set<std::string> windows = xr_navigator_windows();
        type("Wes");
        if (c.list_search) {
            const std::string search = xr_wait_new_window(windows);
            ASSERT_FALSE(search.empty()) << "no search window of the list";
            xdo("key Escape");
            ASSERT_TRUE(xr_run_loop_until([&] { return xr_navigator_windows().count(search) == 0; }, 15));
        }
        xdo("key Escape");
        EXPECT_TRUE(wait_count("address dialog: nothing chosen", before + 1)) << run.output();
    }
    EXPECT_EQ(count("address dialog: place chosen"), 0) << run.output();
    EXPECT_EQ(run.terminate(), 0) << run.output();
}

} // namespace
