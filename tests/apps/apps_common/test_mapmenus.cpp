// The map window's menus without a map: the radial menu's entries for each
// kind of map point, the web search address, and the quick menu's cells.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "apps/apps_common/xr_mapmenus.h"
#include "apps/apps_common/xr_naviapp.h"
#include "common/corvanel_core/interfaces/xr_mappoint.h"
#include "common/gdi/window/xr_radialmenu.h"
#include "common/misc/xr_msgtable.h"

namespace {

// Checks the data behind the map window's menus by calling the functions that build it and
// comparing the results with tables of cases, without an application or a map. Radial menu entries
// are first reduced to a small comparable record, so a whole ring can be checked in one
// expectation and printed when it differs. The other tests cover the kind of menu for each map
// point, the search address, the details text, the quick menu's cells, the quick settings rows and
// the scale presets.
struct Ring {
    const char* key;
    int command;
    int icon;
    bool locked;
};

// Turns label ids into their message keys, so the tables below can name labels by key. The order
// of the ring is kept and is part of the comparison.
std::vector<Ring> ring_of(const XrRadialMenuData& d)
{
    std::vector<Ring> out;
    for (const XrRadialMenuItem& i : d.ring)
        out.push_back({get_message_key(i.label_id), i.command, i.icon_index, i.locked});
    return out;
}

// Compares the keys by their text, since equal keys need not share one address. The vector
// comparison of whole rings relies on this operator.
bool operator==(const Ring& a, const Ring& b)
{
    return std::string(a.key) == b.key && a.command == b.command && a.icon == b.icon && a.locked == b.locked;
}

// Lets a failed comparison print readable entries, for example "r_str_radialmenu_web/7/3/locked".
std::ostream& operator<<(std::ostream& os, const Ring& r)
{
    return os << r.key << "/" << r.command << "/" << r.icon << (r.locked ? "/locked" : "");
}

const Ring nav{"r_str_radialmenu_navigate_to", 1, 0, false};
const Ring waypoint{"r_str_radialmenu_add_waypoint", 3, 1, false};
// This entry and the next two share command 7 and icon 3; they differ only in the label or in
// being locked.
const Ring web_locked{"r_str_radialmenu_web", 7, 3, true};
const Ring web{"r_str_radialmenu_web", 7, 3, false};
const Ring search{"r_str_search", 7, 3, false};
const Ring add_fav{"r_str_radialmenu_add_favourite", 14, 22, false};
const Ring del_fav{"r_str_radialmenu_delete", 8, 15, false};
const Ring details{"r_str_radialmenu_open_details", 15, 17, false};
// Differs from the plain details entry only in its command, 20 instead of 15.
const Ring poi_details{"r_str_radialmenu_open_details", 20, 17, false};

struct MenuCase {
    const char* what;
    RadialMenuType type;
    const wchar_t* web;
    bool has_route;
    std::vector<Ring> ring;
    std::vector<int> further; // commands after the ring
};

TEST(RadialMenuData, EntriesByKindWebAddressAndRoute)
{
    // Each ring has four places: navigation or waypoint, web, favourite, details. A route changes
    // the first, a page or the lack of one the second, a favourite the third and a special POI the
    // last.
    const MenuCase cases[] = {
        {"place", RADIAL_PLACE, L"", false, {nav, web_locked, add_fav, details}, {11}},
        {"POI with a page", RADIAL_POI, L"http://cafe.example/", false, {nav, web, add_fav, details}, {11}},
        {"POI without a page", RADIAL_POI, L"", false, {nav, search, add_fav, details}, {11}},
        {"favourite", RADIAL_FAVOURITE, L"", false, {nav, web_locked, del_fav, details}, {11}},
        {"special POI", RADIAL_SPECIAL_POI, L"", false, {nav, web_locked, add_fav, poi_details}, {11}},
        {"place with a route", RADIAL_PLACE, L"", true, {waypoint, web_locked, add_fav, details}, {11}},
        // Kinds without a menu of their own: the place's, with their removal.
        {"roadblock", RADIAL_ROADBLOCK, L"", false, {nav, web_locked, add_fav, details}, {9, 11}},
        {"car park", RADIAL_CAR_PARK, L"", false, {nav, web_locked, add_fav, details}, {22, 11}},
    };
    for (const MenuCase& c : cases) {
        SCOPED_TRACE(c.what);
        const std::unique_ptr<XrRadialMenuData> d =
            create_radial_menu_data(XrAppProviders(), c.type, XrString(), XrString(c.web), c.has_route, nullptr);
        EXPECT_EQ(ring_of(*d), c.ring);
        std::vector<int> further;
        // The item count covers only the entries after the ring, so a car park yields 22 and 11
        // here and none of its four ring entries.
        for (int i = 0; i < d->get_item_count(); ++i)
            further.push_back(d->get_item(i).command);
        EXPECT_EQ(further, c.further);
        // Hidden is not part of the comparable record, so it is checked separately.
        for (const XrRadialMenuItem& i : d->ring)
            EXPECT_FALSE(i.hidden);
    }
}

// The header names the ring's images by bitmap id, for every kind.
TEST(RadialMenuData, HeaderHoldsTheRingImages)
{
    for (RadialMenuType type : {RADIAL_PLACE, RADIAL_POI, RADIAL_FAVOURITE, RADIAL_SPECIAL_POI}) {
        const std::unique_ptr<XrRadialMenuData> d = create_radial_menu_data(XrAppProviders(), type, XrString(), XrString(), false, nullptr);
        EXPECT_EQ(d->header_lead, 0);
        // Copies the plain array into a vector so that it compares as a whole and in order. The
        // ids are not ascending, so sorting them would break the match.
        EXPECT_EQ(std::vector<unsigned>(d->ring_icons, d->ring_icons + XrRadialMenuData::RING_COUNT),
                  (std::vector<unsigned>{0x49A7007D, 0x49A7007C, 0x49A7007E, 0x49A7007F}));
        EXPECT_EQ(d->header_trail[0], 13);
        EXPECT_EQ(d->header_trail[1], 0);
    }
}

TEST(RadialMenuData, KindOfEveryMapPoint)
{
    // All the points share one coordinate or have none given, so the menu kind can only come from
    // the type of the object.
    const XrCoordinate c(-24.0, 31.0);
    XrCoordinateMapPoint place(c);
    XrRoadblock block(c);
    XrCarParkMapPoint park;
    XrFavourite favourite(c, 1, XrString(L"Home"), 0);
    XrLocationMessage message;
    XrHistoryMapPoint history(c, XrString(L"Earlier"));
    struct {
        const char* what;
        const XrMapPoint* point;
        RadialMenuType type;
    } cases[] = {
        {"none", nullptr, RADIAL_PLACE},
        {"coordinate", &place, RADIAL_PLACE},
        {"roadblock", &block, RADIAL_ROADBLOCK},
        {"car park", &park, RADIAL_CAR_PARK},
        {"favourite", &favourite, RADIAL_FAVOURITE},
        // No menu of their own: the plain place's.
        {"location message", &message, RADIAL_PLACE},
        {"history point", &history, RADIAL_PLACE},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        EXPECT_EQ(get_radial_menu_type(k.point), k.type);
    }
    // POI classes 51 to 61 are the special ones.
    for (const auto& [cls, type] :
         std::vector<std::pair<int, RadialMenuType>>{{50, RADIAL_POI}, {51, RADIAL_SPECIAL_POI},
                                                     {55, RADIAL_SPECIAL_POI}, {61, RADIAL_SPECIAL_POI},
                                                     {62, RADIAL_POI}}) {
        XrPoi poi(c, 1);
        poi.set_class_id(cls);
        EXPECT_EQ(get_radial_menu_type(&poi), type) << "class " << cls;
    }
}

TEST(RadialMenuWeb, NameIsUtf8InLowercaseHex)
{
    const std::string page = "https://search.kestrovatech.com/?q=";
    struct {
        // Each byte of the UTF-8 form becomes two digits: "abc" gives 61, 62, 63, a space gives
        // 20, and an accented letter of two bytes gives four digits. Characters such as & and ?
        // are therefore never left bare in the query. An empty name still gives a complete address
        // with an empty query.
        const wchar_t* name;
        std::string query;
    } cases[] = {
        {L"abc", "616263"},
        {L"Coral Cafe", "436f72616c2043616665"},
        {L"A&B=C?", "4126423d433f"},
        {L"Caf\u00e9 \u00d6", "436166c3a920c396"},
        {L"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(xr_web_search_url(XrString(c.name)), page + c.query + "&e=google");
    }
    // A long name is cut to 200 characters, never inside a character (two
    // bytes, four digits each here).
    std::wstring longname(150, L'\u00e9');
    // The part before the query takes 35 characters and the ending 9, which leaves 156 of the 200
    // for digits. At four digits each that is 39 of the 150 letters.
    const std::string url = xr_web_search_url(XrString(longname.c_str()));
    EXPECT_LE(url.size(), 200u);
    // The cut must shorten the query and not the ending, which is 9 characters long.
    EXPECT_EQ(url.substr(url.size() - 9), "&e=google");
    const std::string query = url.substr(page.size(), url.size() - page.size() - 9);
    EXPECT_GT(query.size(), 140u);
    // A remainder would mean that the last letter had lost one of its two bytes.
    EXPECT_EQ(query.size() % 4, 0u) << query;
    EXPECT_EQ(query.substr(0, 8), "c3a9c3a9");
}

// The details of a special point of interest (the radial menu's details
// entry): the name, an empty line, then what of phone and web address it has.
TEST(RadialMenuPoiDetails, NameThenPhoneAndWebAddress)
{
    // A missing part leaves no line of its own, and no line break follows the last part. With
    // neither, the text still ends in the empty line after the name.
    struct {
        const wchar_t* phone;
        const wchar_t* url;
        const wchar_t* text;
    } cases[] = {
        {L"+1 555 0100", L"http://fuel.example", L"Poseidon Fuel\n\n+1 555 0100\nhttp://fuel.example"},
        {L"", L"http://fuel.example", L"Poseidon Fuel\n\nhttp://fuel.example"},
        {L"+1 555 0100", L"", L"Poseidon Fuel\n\n+1 555 0100"},
        {L"", L"", L"Poseidon Fuel\n\n"},
    };
    for (const auto& c : cases) {
        XrPoi poi(XrCoordinate(-24.0, 31.0), 7);
        poi.set_name(XrString(L"Poseidon Fuel"));
        poi.set_phone_number(XrString(c.phone));
        poi.set_url(XrString(c.url));
        EXPECT_STREQ(xr_poi_details_text(poi).c_str(), c.text);
    }
}

TEST(QuickMenu, CellsInFullScreenAndWindowed)
{
    // Full-screen cells are 170 by 120 and windowed ones 150 by 104. The cells do not form an even
    // grid: in the top row, column 0 starts at 108 and column 2 at 102.
    struct {
        int column, row;
        bool full;
        XrRectangle rect;
    } cases[] = {
        {0, 0, true, XrRectangle(146, 108, 316, 228)}, {2, 0, true, XrRectangle(526, 102, 696, 222)},
        {1, 1, true, XrRectangle(433, 227, 603, 347)}, {0, 0, false, XrRectangle(118, 87, 268, 191)},
        {1, 1, false, XrRectangle(357, 187, 507, 291)},
    };
    for (const auto& c : cases) {
        const XrRectangle r = XrQuickMenuHandler::cell_rect(c.column, c.row, c.full);
        // The edges are compared one by one, so a failure tells which of them is off.
        EXPECT_EQ(r.left, c.rect.left);
        EXPECT_EQ(r.top, c.rect.top);
        EXPECT_EQ(r.right, c.rect.right);
        EXPECT_EQ(r.bottom, c.rect.bottom);
    }
}

// While the quick settings run, the route-type page is offered exactly when
// the route-mode page selects the car; other codes change nothing.
TEST(ScrollSettings, RouteTypePageFollowsTheRouteMode)
{
    // The first four cases start from the opposite of the expected state, so they pass only if the
    // observer really changes it. The last has the bicycle selected, which would switch the page
    // off, but its code 0 must leave it on.
    const struct {
        int mode, code;
        bool was_enabled, enabled;
    } cases[] = {
        {0, 1, false, true},  // car
        {1, 1, true, false},  // bicycle
        {2, 1, true, false},  // pedestrian
        {3, 1, true, false},  // the option without an item
        {1, 0, true, true},   // not a selection change
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.mode) + "/" + std::to_string(c.code));
        // Row 1 is the route mode and row 2 the route type. The data only points at this array, so
        // the observer's change is read back from it directly.
        XrScrollMenuRow rows[6];
        rows[1].selected = c.mode;
        rows[2].enabled = c.was_enabled;
        XrScrollMenuData data;
        data.row_count = 6;
        data.rows = rows;
        XrScrollSettingsObserver observer;
        observer.selection_changed(data, c.code);
        EXPECT_EQ(rows[2].enabled, c.enabled);
        // The test never sets these rows, so it also relies on a new row being enabled by default.
        for (int r : {0, 1, 3, 4, 5})
            EXPECT_TRUE(rows[r].enabled) << r;
    }
}

TEST(ScalePresets, OneToFiveAndTheRest)
{
    // Presets 1 to 5 have scales of their own. 0 gives 9000, and so do values outside the range on
    // either side, tried with -1 and 6.
    const std::pair<int, int> cases[] = {{-1, 9000},     {0, 9000},       {1, 25000},      {2, 100000},
                                         {3, 250000},    {4, 1000000},    {5, 4500000},    {6, 9000}};
    for (const auto& [n, scale] : cases)
        EXPECT_EQ(XrNaviApp::scale_of_preset(n), scale) << n;
}

} // namespace
