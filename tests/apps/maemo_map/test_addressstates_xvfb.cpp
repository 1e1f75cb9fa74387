// The address dialog's state filter on a map of two states compiled with
// mapgen: the address page offers the states beside its city field, and a
// state chosen there keeps the city search to that state's towns; "all"
// lifts it again. Taps and typing through the X server.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "address_run.h"
#include "tools/mapgen/xr_osm_text_test.h"

namespace {

using namespace xr_addr_icons;

// A grid of 4 x 4 streets 400 m apart; Springfield in Ostland at its
// south-west corner, Shelbyville in Westland at its north-east corner.
std::string two_states()
{
    OsmText o;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            o.node(1 + 4 * r + c, c * 400.0, r * 400.0);
    const char* rows[] = {"Main Street", "Mill Lane", "Oak Road", "Elm Street"};
    for (int r = 0; r < 4; ++r)
        o.way(100 + r, {1 + 4 * r, 2 + 4 * r, 3 + 4 * r, 4 + 4 * r}, {{"highway", "residential"}, {"name", rows[r]}});
    for (int c = 0; c < 4; ++c)
        o.way(200 + c, {1 + c, 5 + c, 9 + c, 13 + c}, {{"highway", "residential"}, {"name", "Avenue " + std::to_string(c)}});
    o.node(300, 100, 100, {{"place", "town"}, {"name", "Springfield"}, {"is_in:state", "Ostland"}});
    o.node(301, 1100, 1100, {{"place", "town"}, {"name", "Shelbyville"}, {"is_in:state", "Westland"}});
    return o.text();
}

class AddressStatesTest : public XrAddressDialogFixture {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(display.ok());
        const std::string osm = root.write_file("/states.osm", two_states());
        std::filesystem::create_directories(root.dir() + "/media/mmc2/map");
        const std::string compile = "ASAN_OPTIONS=detect_leaks=0 " + XrNavigatorRun::binary("tools/mapgen/mapgen") +
                                    " compile " + osm + " " + root.dir() + "/media/mmc2/map/mapdata --name States >" +
                                    root.dir() + "/compile.log 2>&1";
        ASSERT_EQ(std::system(compile.c_str()), 0) << XrTempRoot::read_file(root.dir() + "/compile.log");
        xr_card_without_addons(root);
        run.start();
        ASSERT_TRUE(xr_wait_map(run)) << run.output();
        xr_focus_window();
    }
    // The cities the city row lists for the text.
    int cities(const std::string& text)
    {
        const std::string said = "address dialog: city list \"" + text + "\": ";
        const int before = count(said);
        EXPECT_TRUE(tap_row_entry(CITY));
        type(text);
        if (!wait_count(said, before + 1))
            return -1;
        const std::string out = run.output();
        const size_t at = out.rfind(said);
        const int n = std::atoi(out.c_str() + at + said.size());
        // Back to the form for the next search.
        EXPECT_TRUE(tap_list_button(CITY));
        EXPECT_TRUE(wait_image(NUMBER));
        return n;
    }
    // Chooses row `row` of the state filter beside the city field.
    void choose_state(int row)
    {
        XrSpot left, right;
        ASSERT_TRUE(row_entry(CITY, left, right));
        GdkPixbuf* closed = reader.grab();
        ASSERT_NE(closed, nullptr);
        tap(right.x + 60, right.y);
        // The rows open over the filter, the chosen one where it is.
        EXPECT_TRUE(wait_change(closed, right.x, right.y + 15, 120, 60));
        g_object_unref(closed);
        tap(right.x + 60, right.y + 25 * row);
    }
};

TEST_F(AddressStatesTest, TheStateFilterKeepsTheCitySearchToItsState)
{
    ASSERT_TRUE(tap_image("Toolbar_01.png")) << run.output();
    ASSERT_TRUE(wait_image(ADDRESS_BUTTON)) << run.output();
    ASSERT_TRUE(tap_image(ADDRESS_BUTTON));
    ASSERT_TRUE(wait_image(NUMBER)) << run.output();
    XrSpot left, right;
    for (const std::string& row : {STREET, NUMBER, CITY})
        ASSERT_TRUE(row_entry(row, left, right)) << row;
    shot("s1filter");
    EXPECT_EQ(cities("S"), 2);
    choose_state(2); // All regions, Ostland, Westland
    EXPECT_TRUE(wait_output("address dialog: state filter \"Westland\"")) << run.output();
    EXPECT_EQ(cities("S"), 1);
    shot("s2westland");
    choose_state(-2); // from Westland up to "All regions"
    EXPECT_TRUE(wait_output("address dialog: state filter cleared")) << run.output();
    EXPECT_EQ(cities("S"), 2);
    xdo("key Escape");
    EXPECT_TRUE(wait_output("address dialog: nothing chosen")) << run.output();
    EXPECT_EQ(run.terminate(), 0) << run.output();
}

} // namespace
