// The address dialog used as a person would, on the demo map while
// driving, with taps and typing through the X server (xdotool): its parts
// are found on screen by the shipped icons they show. The address page's
// rows and their lists, a street typed with its number, a city alone, the
// pages' titles and icons, the coordinates page, and leaving the dialog in
// any state, which chooses nothing.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "address_run.h"

namespace {

using namespace xr_addr_icons;

class AddressDialogTest : public XrAddressDialogFixture {
protected:
    // The toolbar's "find a place": the dialog for a place to show.
    void open_place_dialog()
    {
        const int shown = count("show_address_dlg");
        ASSERT_TRUE(tap_image("Toolbar_01.png")) << run.output();
        ASSERT_TRUE(wait_count("show_address_dlg", shown + 1)) << run.output();
        ASSERT_TRUE(wait_image(ADDRESS_BUTTON)) << run.output();
    }
    void open_address_page()
    {
        ASSERT_TRUE(tap_image(ADDRESS_BUTTON));
        ASSERT_TRUE(wait_image(NUMBER)) << run.output();
        // The three entries while they are empty.
        XrSpot left, right;
        for (const std::string& row : {STREET, CITY, NUMBER})
            ASSERT_TRUE(row_entry(row, left, right)) << row;
    }
    // Pixels of text inside the entry of a row (dark, or light on the
    // selection's colour).
    int entry_ink(const std::string& icon)
    {
        XrSpot left, right;
        if (!row_entry(icon, left, right))
            return -1;
        GdkPixbuf* pb = reader.grab();
        int n = 0;
        const XrPixels pb_px(pb);
        for (int y = left.y - 8; y < left.y + 8; ++y)
            for (int x = left.x + 2; x < right.x - 2; ++x) {
                const XrRgb c = pb_px.at(x, y);
                n += c.r != 255 || c.g != 255 || c.b != 255;
            }
        g_object_unref(pb);
        return n;
    }
    bool wait_entry_ink(const std::string& icon, bool ink)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < end) {
            const int n = entry_ink(icon);
            if (n >= 0 && (n > 10) == ink)
                return true;
            pause_ms(50);
        }
        return false;
    }
    bool routed() const
    {
        return run.wait_screen(40, [](GdkPixbuf* pb) { return xr_route_pixels(pb) > 300; });
    }
    std::string help_topic()
    {
        XrDialogWindow w;
        if (!dialog_window(w))
            return "";
        return xr_command_output("xprop -id " + w.id + " _HILDON_HELP_TOPIC");
    }
};

// The address page's rows, their lists and what the dialog says where.
TEST_F(AddressDialogTest, AddressPageRowsListsAndTitles)
{
    open_place_dialog();
    EXPECT_TRUE(wait_title("Find location")) << run.output();
    EXPECT_NE(help_topic().find("Applications_maps_findroute"), std::string::npos) << help_topic();
    shot("t0start");
    open_address_page();
    EXPECT_TRUE(wait_title("Address"));
    shot("t1address");

    // A tap on the street field opens its list: the other rows go.
    ASSERT_TRUE(tap_row_entry(STREET));
    EXPECT_TRUE(wait_image(CITY, 0)) << run.output();
    EXPECT_TRUE(wait_image(NUMBER, 0));
    shot("t2open");
    // Its Back button closes it: the rows are back.
    ASSERT_TRUE(tap_list_button(STREET));
    EXPECT_TRUE(wait_image(CITY)) << run.output();
    EXPECT_TRUE(wait_image(NUMBER));

    // A street typed with its house number: the street part is found, the
    // number goes to its field; the street in one city completes the rest.
    ASSERT_TRUE(tap_row_entry(STREET));
    ASSERT_TRUE(wait_image(CITY, 0));
    type("Orchard Street 12");
    // The screen is looked at once the search for what was typed has run.
    ASSERT_TRUE(wait_output("address dialog: street list \"Orchard Street")) << run.output();
    ASSERT_TRUE(wait_image(STREET, 2)) << run.output(); // the row's icon and the result's
    shot("t3found");
    ASSERT_TRUE(activate_row(STREET, 1));
    ASSERT_TRUE(wait_image(NUMBER)) << run.output();
    EXPECT_TRUE(wait_entry_ink(NUMBER, true));
    EXPECT_TRUE(wait_entry_ink(CITY, true));
    shot("t4complete");
    tap_ok();
    EXPECT_TRUE(wait_output("address dialog: chosen \"Orchard Street 12\"")) << run.output();
    EXPECT_TRUE(wait_output("address dialog: place chosen")) << run.output();

    // A city alone: OK shows the city page with that city.
    open_place_dialog();
    open_address_page();
    ASSERT_TRUE(tap_row_entry(CITY));
    ASSERT_TRUE(wait_image(STREET, 0));
    type("Atlan");
    ASSERT_TRUE(wait_output("address dialog: city list \"Atlan\"")) << run.output();
    ASSERT_TRUE(wait_image(STREET, 1)) << run.output(); // the city found
    // The empty street row's list was reported when the street field opened.
    const int streets = count("address dialog: street list \"\"");
    ASSERT_TRUE(activate_row(STREET));
    // The city's streets open on the street row (how their names begin);
    // their Back leaves the city.
    ASSERT_TRUE(wait_count("address dialog: street list \"\"", streets + 1)) << run.output();
    ASSERT_TRUE(wait_image(CITY, 0));
    shot("t5streets");
    ASSERT_TRUE(tap_list_button(STREET));
    ASSERT_TRUE(wait_image(CITY)) << run.output();
    EXPECT_TRUE(wait_entry_ink(CITY, true));
    EXPECT_TRUE(wait_entry_ink(STREET, false));
    tap_ok();
    EXPECT_TRUE(wait_title("City")) << run.output();
    ASSERT_TRUE(wait_image(CITY, 2)) << run.output(); // the row's icon and the city's
    shot("t5citypage");
    ASSERT_TRUE(tap_image(CITY, 1));
    tap_ok();
    EXPECT_TRUE(wait_output("address dialog: chosen \"Atlantis")) << run.output();
    EXPECT_TRUE(wait_count("address dialog: place chosen", 2)) << run.output();

    // The history's rows and the POI page's rows with their icons; Cancel
    // returns to the start page.
    open_place_dialog();
    ASSERT_TRUE(tap_image(HISTORY_BUTTON));
    EXPECT_TRUE(wait_title("History"));
    EXPECT_TRUE(wait_image(HISTORY_ROW, 2)) << run.output();
    shot("t6history");
    tap_cancel();
    EXPECT_TRUE(wait_title("Find location"));
    ASSERT_TRUE(wait_image(POI_BUTTON));
    ASSERT_TRUE(tap_image(POI_BUTTON));
    EXPECT_TRUE(wait_title("Places"));
    ASSERT_TRUE(wait_image(ALL_TYPES_ROW)) << run.output();
    const std::vector<XrSpot> all_types = spots(ALL_TYPES_ROW);
    ASSERT_FALSE(all_types.empty());
    // The next row, the first class (Restaurant), with its own icon.
    tap(all_types[0].x + 150, all_types[0].y + 80);
    tap_ok();
    ASSERT_TRUE(wait_image(POI_BACK_ROW)) << run.output();
    shot("t7pois");
    // The restaurants' rows show the class's icon (orange).
    EXPECT_TRUE(reader.wait(10, [&](GdkPixbuf* pb) {
        int orange = 0;
        const XrPixels pb_px(pb);
        for (int y = all_types[0].y + 64; y < 420; ++y)
            for (int x = all_types[0].x; x < all_types[0].x + 64; ++x) {
                const XrRgb c = pb_px.at(x, y);
                orange += std::abs(c.r - 210) < 10 && std::abs(c.g - 120) < 10 && std::abs(c.b - 30) < 10;
            }
        return orange > 100;
    }));

    // Switching pages empties the field that had the focus.
    tap_cancel();
    ASSERT_TRUE(wait_image(ADDRESS_BUTTON));
    open_address_page();
    ASSERT_TRUE(tap_row_entry(NUMBER));
    type("7");
    EXPECT_TRUE(wait_entry_ink(NUMBER, true));
    tap_cancel();
    ASSERT_TRUE(wait_image(ADDRESS_BUTTON));
    open_address_page();
    EXPECT_TRUE(wait_entry_ink(NUMBER, false));
    xdo("key Escape");
    EXPECT_TRUE(wait_output("address dialog: nothing chosen")) << run.output();
    EXPECT_EQ(run.terminate(), 0) << run.output();
}

// A city, a street and a number typed for the destination, routed to; then
// the same place again from the history.
TEST_F(AddressDialogTest, CityStreetAndNumberTypedAreNavigatedTo)
{
    open_dialog();
    open_address_page();
    ASSERT_NO_FATAL_FAILURE(type_address("Atlan", "Orchard Str", "12"));
    EXPECT_TRUE(wait_output("address dialog: chosen \"Orchard Street 12\"")) << run.output();
    ASSERT_TRUE(wait_output("address dialog: place chosen")) << run.output();
    EXPECT_TRUE(routed()) << run.output();

    open_dialog();
    ASSERT_TRUE(tap_image(HISTORY_BUTTON));
    ASSERT_TRUE(wait_image(HISTORY_ROW)) << run.output();
    ASSERT_TRUE(tap_image(HISTORY_ROW));
    tap_ok();
    EXPECT_TRUE(wait_count("address dialog: chosen \"Orchard Street 12\"", 2)) << run.output();
    EXPECT_TRUE(wait_count("address dialog: place chosen", 2)) << run.output();
    EXPECT_TRUE(routed()) << run.output();
    EXPECT_EQ(run.terminate(), 0) << run.output();
}

// Degrees, minutes and seconds typed on the coordinates page; empty fields
// are refused with the expected form, not taken as 0°N 0°E.
TEST_F(AddressDialogTest, TypedCoordinatesAreNavigatedTo)
{
    open_dialog();
    ASSERT_TRUE(tap_image(COORDINATES_BUTTON));
    ASSERT_TRUE(wait_image(LATITUDE)) << run.output();
    shot("c0coordinates");
    tap_ok();
    EXPECT_TRUE(wait_output("address dialog: latitude refused")) << run.output();
    xdo("key Escape"); // the note
    ASSERT_TRUE(wait_image(LATITUDE));
    ASSERT_TRUE(tap_row_entry(LATITUDE));
    type("30");
    xdo("key Tab");
    type("59");
    xdo("key Tab");
    type("42");
    ASSERT_TRUE(tap_row_entry(LONGITUDE));
    type("024");
    xdo("key Tab");
    type("00");
    xdo("key Tab");
    type("18");
    xdo("key Tab Down"); // West
    shot("c1coordinates");
    tap_ok();
    EXPECT_TRUE(wait_output("address dialog: place chosen")) << run.output();
    EXPECT_EQ(count("address dialog: chosen \"(30\u00b059'42N,024\u00b000'18W)\""), 1) << run.output();
    EXPECT_TRUE(routed()) << run.output();
    EXPECT_EQ(run.terminate(), 0) << run.output();
}

// Escape ends the dialog with nothing chosen wherever the user is, also
// when the address is complete and OK could accept it.
TEST_F(AddressDialogTest, EscapeChoosesNothingAtEveryStage)
{
    enum Stage { START_PAGE, TYPING, COMPLETE, HISTORY, COORDINATES };
    for (Stage stage : {START_PAGE, TYPING, COMPLETE, HISTORY, COORDINATES}) {
        SCOPED_TRACE(stage);
        const int before = count("address dialog: nothing chosen");
        open_dialog();
        if (stage == HISTORY || stage == COORDINATES) {
            ASSERT_TRUE(tap_image(stage == HISTORY ? HISTORY_BUTTON : COORDINATES_BUTTON));
            ASSERT_TRUE(wait_image(stage == HISTORY ? INFO_ROW : LATITUDE)) << run.output();
            if (stage == COORDINATES)
                type("30");
        } else if (stage == TYPING) {
            open_address_page();
            ASSERT_TRUE(tap_row_entry(STREET));
            type("Orch");
        } else if (stage == COMPLETE) {
            open_address_page();
            ASSERT_TRUE(tap_row_entry(STREET));
            type("Orchard Street 12");
            ASSERT_TRUE(wait_output("address dialog: street list \"Orchard Street")) << run.output();
            ASSERT_TRUE(wait_image(STREET, 2)) << run.output();
            ASSERT_TRUE(activate_row(STREET, 1));
            ASSERT_TRUE(wait_image(NUMBER)) << run.output();
        }
        xdo("key Escape");
        EXPECT_TRUE(wait_count("address dialog: nothing chosen", before + 1)) << run.output();
    }
    EXPECT_EQ(count("address dialog: place chosen"), 0) << run.output();
    // No route was started: none is drawn.
    pause_ms(3000);
    GdkPixbuf* pb = run.screenshot();
    ASSERT_NE(pb, nullptr);
    EXPECT_LT(xr_route_pixels(pb), 50);
    g_object_unref(pb);
    EXPECT_EQ(run.terminate(), 0) << run.output();
}

// A street typed with a character beyond the 16-bit range (an emoji) is
// searched as typed: it was cut there ("Orch"). The emoji, a symbol, is
// passed over as punctuation is, so the street is found.
TEST_F(AddressDialogTest, AStreetIsSearchedWithEveryCharacterTyped)
{
    const std::string emoji = "\xF0\x9F\x98\x80"; // U+1F600
    open_place_dialog();
    open_address_page();
    ASSERT_TRUE(tap_row_entry(STREET));
    ASSERT_TRUE(wait_image(CITY, 0)) << run.output();
    type("Orch" + emoji + "ard Street");
    EXPECT_TRUE(wait_output("address dialog: street list \"Orch" + emoji + "ard Street\": ", 30)) << run.output();
    EXPECT_EQ(count("address dialog: street list \"Orch\": "), 0) << run.output();
    EXPECT_TRUE(wait_image(STREET, 2)) << "the street is found\n" << run.output();
    tap_cancel();
    EXPECT_EQ(run.terminate(), 0) << run.output();
}

} // namespace
