// The address dialog's other pages over providers of the test's own: the
// city page's searches, the favourites and history rows with their icons,
// the POI classes, areas and results, the contacts and their addresses,
// and the typed coordinates.
#include "addrdlg_fakes.h"

#include "platform/hildon/hildon.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

namespace {

using Point = XrAddrDlg::PointContext;
using Poi = XrAddrDlg::PoiContext;
using Contact = XrAddrDlg::ContactContext;

// Answers the city page with numbered towns whose name starts with the typed text, and records how
// often and with which limit it was asked. The reg member does the registering, so no destructor
// is written here.
class Towns : public XrCitySearchProvider {
public:
    Towns() : reg(L"XrCitySearchProvider", this) {}
    void search_cities(const XrString& text, const XrPoint*, XrCitySearchProviderObserver* observer, int max) override
    {
        ++searches;
        last_max = max;
        int found = 0;
        for (int i = 0; i < towns; ++i) {
            const std::wstring name = L"Westfield " + std::to_wstring(i);
            if (name.compare(0, xr_wstring(text).size(), xr_wstring(text)) != 0)
                continue;
            // The test comes before the increment, so with max 20 the 21st match sends the null
            // result for "more results" and ends the search. Exactly 20 matches send none.
            if (found++ == max) {
                observer->matching_city_found(nullptr);
                return;
            }
            XrCitySearchResult r;
            r.name = XrString(name.c_str());
            // Positions lie 100 apart, far more than the tolerance of 1 used when a chosen town is
            // checked, so a neighbouring town cannot pass by mistake.
            r.position = XrPoint(10000 + 100 * i, 20000);
            observer->matching_city_found(&r);
        }
    }
    int towns = 3;
    int searches = 0;
    int last_max = 0;
    XrRegistered<XrCitySearchProvider> reg;
};

// Supplies the POI class list, giving each class an icon whose index is its own id, so a row's
// icon shows which class it came from.
class PoiClasses : public XrPoiProvider {
public:
    explicit PoiClasses(const std::vector<std::pair<int, const wchar_t*>>& classes) : reg(L"XrPoiProvider", this)
    {
        for (const auto& c : classes) {
            auto s = std::make_unique<XrPoiSettings>(XrPoiSettings::KindStatic);
            s->set_class_id(c.first);
            s->set_name(XrString(c.second));
            XrPoiSettings::XrBitmapData icon;
            // The same bitmap id as the one Pois gives its results, so class rows and result rows
            // are checked against one value.
            icon.bm_id = 0x49A7006B;
            icon.icon_index = c.first;
            s->set_small_bm_data(icon);
            // The raw pointer must be taken before the move below, which leaves s empty. Moving a
            // unique_ptr does not move the object, so the pointer in settings stays valid as long
            // as owned keeps it.
            settings.append(s.get());
            owned.push_back(std::move(s));
        }
    }
    bool save(bool) override { return true; }
    bool save_poi_settings(bool) override { return true; }
    void initialize() override {}
    void unload_dynamic_pois() override {}
    XrArray<XrDynPoiFailedResult>* reload_extensions() override { return nullptr; }
    void reload_bitmaps(XrPoiLayerIconSet&) override {}
    XrArray<XrPoiSettings*>& get_poi_settings() override { return settings; }
    void set_visible_poi_classes(const XrArray<int>&) override {}
    bool set_poi_class_proximity_alert(int, const XrDistance&) override { return true; }
    bool set_poi_class_visibility(int, bool) override { return true; }
    void load_poi_bitmaps() override {}
    void release_dynamic_bitmaps() override {}
    XrArray<XrPoiSettings*> settings;
    std::vector<std::unique_ptr<XrPoiSettings>> owned; // what settings points to
    XrRegistered<XrPoiProvider> reg;
};

// One recorded call of the POI search. The defaults for class and radius, -2 and -1, are not
// values the tests expect from the dialog, where -1 means all types and 0 is a valid radius.
struct PoiCall {
    std::wstring words;
    bool along_route = false;
    bool has_centre = false;
    XrPoint centre;
    int radius = -1;
    // Filled when both the reference name and its point were passed; empty therefore means that at
    // least one of them was null.
    std::wstring reference;
    int class_id = -2;
    int note_limit = 0;
    bool same_state = false;
};

// `hits` POIs "Cafe <n>" of class 4 with the small strip's icon 4; the
// more-results row when more remain.
class Pois : public XrPoiSearchProvider {
public:
    Pois() : reg(L"XrPoiSearchProvider", this) {}
    void search_pois(const XrString& words, bool along_route, const XrPoint* position, int radius,
                     const XrString* reference_name, const XrPoint* reference_point, int class_id,
                     XrPoiSearchProviderObserver* observer, int last, int note_limit, int first,
                     bool same_upper_county) override
    {
        PoiCall c;
        c.words = xr_wstring(words);
        c.along_route = along_route;
        c.has_centre = position != nullptr;
        // Copies the point, because the caller's pointer need not stay valid after the search
        // returns; has_centre keeps the difference between no centre and one at the default point.
        if (position != nullptr)
            c.centre = *position;
        c.radius = radius;
        if (reference_name != nullptr && reference_point != nullptr)
            c.reference = xr_wstring(*reference_name);
        c.class_id = class_id;
        c.note_limit = note_limit;
        c.same_state = same_upper_county;
        // Recorded before results are reported, so calls also counts searches without hits and is
        // up to date if the observer looks at it.
        calls.push_back(c);
        for (int i = first; i < hits && i < last; ++i) {
            XrPoiSearchResult r;
            r.name = XrString((L"Cafe " + std::to_wstring(i)).c_str());
            r.position = XrPoint(10 * i, 20);
            // Makes the id differ from both the row and the hit number: Cafe 2 has id 102, so a
            // test can tell that the id itself was handed on.
            r.gid = 100 + i;
            r.bm_data.bm_id = bitmap;
            r.bm_data.icon_index = 4;
            observer->matching_poi_found(&r);
        }
        // last is the end index of the page, so 45 hits still announce more at 20 and 40 but not
        // at 60.
        if (hits > last)
            observer->matching_poi_found(nullptr);
    }
    int hits = 0;
    // Can be changed between searches; 0 gives results without a bitmap of their own.
    int bitmap = 0x49A7006B;
    std::vector<PoiCall> calls;
    XrRegistered<XrPoiSearchProvider> reg;
};

// Hands out copies of list, which a test may change while a dialog is open to see whether the
// dialog reads it again.
class Favourites : public XrFavouritesProvider {
public:
    Favourites() : reg(L"XrFavouritesProvider", this) {}
    void get_favourites(XrArray<XrFavourite>& out) override
    {
        for (const XrFavourite& f : list)
            out.append(f);
    }
    bool set_favourites(XrArray<XrFavourite>&) override { return true; }
    bool add_favourite(const XrFavourite&) override { return true; }
    bool remove_favourite(int) override { return true; }
    std::vector<XrFavourite> list;
    XrRegistered<XrFavouritesProvider> reg;
};

// Holds what the dialogs write to and depend on. Each dialog made in a test is a local there, so
// it is gone before these members are destroyed.
class Pages : public ::testing::Test {
protected:
    // The lists and edits are GTK widgets and need a display. Without one the assertion fails here
    // and the test body does not run.
    void SetUp() override { ASSERT_TRUE(gtk_init_check(nullptr, nullptr)); }
    // Dialogs made in one test share chosen, point and name, so a later dialog overwrites the
    // outcome of an earlier one. A null centre means that no position is given.
    std::unique_ptr<TestAddrDlg> make(const XrPoint* centre = nullptr)
    {
        return std::make_unique<TestAddrDlg>(&loop, projection.get(), chosen, point, name, centre);
    }
    XrRecordingLoop loop;
    std::unique_ptr<XrProjection> projection = test_projection();
    // Starts true so that a later check for false proves the dialog cleared it.
    bool chosen = true;
    XrPoint point{-1, -1};
    XrString name{L"untouched"};
};

TEST_F(Pages, CityPageSearchesOnlyWhatChanged)
{
    Towns towns;
    FakeHistory history;
    auto dlg = make();
    dlg->open_page(XrAddrDlg::PAGE_CITY);
    // The cases run in order on one dialog: whether one searches depends on the text and limit
    // left by the case before it.
    struct Case {
        const wchar_t* text;
        int towns;
        int searches_after;
        std::vector<int> kinds;
    } cases[] = {
        {L"", 3, 0, {Point::INFO}},                         // type to search
        {L"West", 3, 1, {Point::PLACE, Point::PLACE, Point::PLACE}},
        {L"West", 3, 1, {Point::PLACE, Point::PLACE, Point::PLACE}}, // the same: no search
        {L"Eas", 3, 2, {Point::INFO}},                      // no results
        {L"", 3, 2, {Point::INFO}},
        {L"Eas", 3, 3, {Point::INFO}},                      // forgotten: searched again
        {L"West", 25, 4, std::vector<int>(20, Point::PLACE)},
    };
    cases[6].kinds.push_back(Point::MORE);
    for (const Case& c : cases) {
        SCOPED_TRACE(xr_wstring(XrString(c.text)));
        towns.towns = c.towns;
        // Typing alone does not search. Clearing the recorded timeouts and calling execute plays
        // the part of the search timer, so the test does not wait for real time.
        TestAddrDlg::type(dlg->get_city_page_edit(), c.text);
        loop.timeouts.clear();
        dlg->execute(&loop, nullptr);
        EXPECT_EQ(towns.searches, c.searches_after);
        EXPECT_EQ(row_kinds(dlg->get_city_page_list()), c.kinds);
    }
    EXPECT_EQ(row_icon(dlg->get_city_page_list(), 0), std::make_pair(1, XrAddrDlg::ICON_STRIP));
    // More results: 20 more at once, the same row selected.
    dlg->choose_item(20, true);
    // The limit went from 20 to 40, so the 25 towns now fit and there is no more-results row left.
    EXPECT_EQ(towns.last_max, 40);
    EXPECT_EQ(dlg->get_city_page_list()->XrListCtrlBase::item_count(), 25);
    // Row 20 was the more-results row and is now the 21st town, so the user's place in the list is
    // kept.
    EXPECT_EQ(dlg->get_city_page_list()->get_selected_index(), 20);
    // The timer puts the limit back to 20: the same text is searched again.
    TestAddrDlg::type(dlg->get_city_page_edit(), L"West");
    loop.timeouts.clear();
    dlg->execute(&loop, nullptr);
    EXPECT_EQ(towns.last_max, 20);
    // Again 20 towns and the more-results row.
    EXPECT_EQ(dlg->get_city_page_list()->XrListCtrlBase::item_count(), 21);
    EXPECT_FALSE(chosen);
    // Row 1 is Westfield 1, at x = 10000 + 100 * 1.
    dlg->choose_item(1, true);
    EXPECT_TRUE(chosen);
    EXPECT_EQ(xr_wstring(name), L"Westfield 1");
    EXPECT_NEAR(point.x, 10100, 1);
    EXPECT_TRUE(dlg->closed());
    EXPECT_EQ(history.added, 1);
}

TEST_F(Pages, FavouritesAndHistoryRowsWithTheirIcons)
{
    Favourites favourites;
    FakeHistory history(2);
    auto dlg = make();
    dlg->open_page(XrAddrDlg::PAGE_FAVOURITES);
    // The provider exists but its list is empty, which gives one information row with icon 12,
    // where a real favourite has icon 11.
    EXPECT_EQ(row_kinds(dlg->get_favourite_list()), std::vector<int>{Point::INFO});
    EXPECT_EQ(row_icon(dlg->get_favourite_list(), 0), std::make_pair(12, XrAddrDlg::ICON_STRIP));
    dlg->choose_item(0, true);
    EXPECT_FALSE(chosen);

    XrFavourite home;
    home.set_name(XrString(L"Home"));
    home.set_coordinate(XrCoordinate(-24.0, 31.0));
    favourites.list.push_back(home);
    // The rows are read once a dialog (the favourites do not change while it
    // shows): the next dialog shows the new favourite.
    dlg->open_page(XrAddrDlg::PAGE_FAVOURITES);
    EXPECT_EQ(row_kinds(dlg->get_favourite_list()), std::vector<int>{Point::INFO});
    // Only a newly made dialog reads the provider again; opening the page a second time above did
    // not.
    dlg = make();
    dlg->open_page(XrAddrDlg::PAGE_FAVOURITES);
    EXPECT_EQ(row_titles(dlg->get_favourite_list()), std::vector<std::wstring>{L"Home"});
    EXPECT_EQ(row_icon(dlg->get_favourite_list(), 0), std::make_pair(11, XrAddrDlg::ICON_STRIP));

    // A history place is chosen as a plain coordinate, a favourite as one.
    XrAddressChoice choice{-1, -1};
    // Asks the dialog to report the kind and id of the chosen place as well, beyond the point and
    // name it writes anyway.
    dlg->report_choice_to(&choice);
    dlg->open_page(XrAddrDlg::PAGE_HISTORY);
    EXPECT_EQ(row_titles(dlg->get_history_list()), (std::vector<std::wstring>{L"Place 0", L"Place 1"}));
    EXPECT_EQ(row_icon(dlg->get_history_list(), 1), std::make_pair(10, XrAddrDlg::ICON_STRIP));
    dlg->choose_item(1, true);
    EXPECT_EQ(choice.kind, XrMapPoint::TypeCoordinate);
    EXPECT_TRUE(chosen);
    EXPECT_EQ(xr_wstring(name), L"Place 1");
    // A place picked from the history is itself added to the history again.
    EXPECT_EQ(history.added, 1);
    EXPECT_TRUE(dlg->closed());
    // The first dialog has closed but its object still lives; the second one writes to the same
    // chosen, point and name.
    auto by_favourite = make();
    by_favourite->report_choice_to(&choice);
    by_favourite->open_page(XrAddrDlg::PAGE_FAVOURITES);
    by_favourite->choose_item(0, true);
    EXPECT_EQ(choice.kind, XrMapPoint::TypeFavourite);

    // No history: one information row.
    history.points.clear();
    // A fresh dialog, so its history page is filled from the now empty history.
    auto empty = make();
    empty->open_page(XrAddrDlg::PAGE_HISTORY);
    EXPECT_EQ(row_kinds(empty->get_history_list()), std::vector<int>{Point::INFO});
    EXPECT_EQ(row_icon(empty->get_history_list(), 0), std::make_pair(12, XrAddrDlg::ICON_STRIP));
}

// Many favourites come a slice at a time from the main loop, in the file's
// order, the first row chosen from the start; the page shown again keeps
// them with the first row chosen, and a row is chosen as its favourite (its
// id with it).
TEST_F(Pages, ManyFavouritesComeFromTheMainLoopInOrder)
{
    constexpr int MANY = 5000;
    Favourites favourites;
    for (int i = 0; i < MANY; ++i) {
        XrFavourite f;
        f.set_name(XrString((L"Place " + std::to_wstring(i)).c_str()));
        // Steps of 0.00001 degrees give each favourite its own latitude while the whole set spans
        // just 0.05 degrees.
        f.set_coordinate(XrCoordinate(-24.0 + i * 1e-5, 31.0));
        // Id, row and name carry the same number, so one chosen row checks the order and the id
        // together.
        f.set_id(i);
        favourites.list.push_back(f);
    }
    auto dlg = make();
    XrAddrDlg::PointList* list = dlg->get_favourite_list();
    dlg->open_page(XrAddrDlg::PAGE_FAVOURITES);
    // The first slice must be there as soon as the page opens, before the main loop has run;
    // otherwise there would be no first row to select.
    ASSERT_GT(list->own_count(), 0);
    EXPECT_EQ(list->get_selected_index(), 0);
    // Runs the main loop one step at a time without blocking. It stops when the rows are complete
    // or when nothing is ready to run, so a filling that stalls fails the assertion below instead
    // of hanging the test.
    while (list->own_count() < MANY && g_main_context_iteration(nullptr, FALSE)) {
    }
    ASSERT_EQ(list->own_count(), MANY);
    std::vector<std::wstring> expected;
    for (int i = 0; i < MANY; ++i)
        expected.push_back(L"Place " + std::to_wstring(i));
    EXPECT_EQ(row_titles(list), expected);
    // Nothing more comes: the filling has ended.
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    // The loop above could end only because the filling removed its own source; one that stayed
    // would keep it busy for ever. The count shows that no row was added twice.
    EXPECT_EQ(list->own_count(), MANY);

    // Moves the selection to the last row, so that finding row 0 selected later proves it was
    // reset when the page was shown again.
    list->set_selection(MANY - 1);
    dlg->open_page(XrAddrDlg::PAGE_HISTORY);
    dlg->open_page(XrAddrDlg::PAGE_FAVOURITES);
    // Coming back from another page neither empties the list nor appends the favourites a second
    // time.
    EXPECT_EQ(list->own_count(), MANY);
    EXPECT_EQ(list->get_selected_index(), 0);
    // The favourite goes with its id.
    XrAddressChoice choice{-1, -1};
    dlg->report_choice_to(&choice);
    // Row 4321 lies far from both ends, so it is right only if the slices were joined in order and
    // rows still match their favourites.
    dlg->choose_item(4321, true);
    EXPECT_TRUE(chosen);
    EXPECT_EQ(xr_wstring(name), L"Place 4321");
    EXPECT_EQ(choice.kind, XrMapPoint::TypeFavourite);
    EXPECT_EQ(choice.id, 4321);
}

// The class list: all types, the classes 0, 3, 46 and 13 in that order,
// then the rest by folded name; each with its own icon.
TEST_F(Pages, PoiClassList)
{
    PoiClasses classes({{7, L"zoo"}, {13, L"Hotel"}, {46, L"Parking"}, {5, L"Bank"}, {0, L"Fuel"},
                        {9, L"ATM"}, {3, L"Restaurant"}, {11, L"-Cinema"}});
    auto dlg = make();
    dlg->open_page(XrAddrDlg::PAGE_POI);
    ASSERT_TRUE(dlg->is_category_mode());
    const std::vector<std::wstring> titles = row_titles(dlg->get_poi_list());
    // Skips row 0, whose kind is checked below instead of its title. By plain character codes
    // "-Cinema" would come before "ATM"; ignoring the hyphen puts it after "Bank".
    EXPECT_EQ(std::vector<std::wstring>(titles.begin() + 1, titles.end()),
              (std::vector<std::wstring>{L"Fuel", L"Restaurant", L"Parking", L"Hotel", L"ATM", L"Bank", L"-Cinema",
                                         L"zoo"}));
    EXPECT_EQ(row_kinds(dlg->get_poi_list())[0], Poi::ALL_TYPES);
    EXPECT_EQ(row_icon(dlg->get_poi_list(), 0), std::make_pair(16, XrAddrDlg::ICON_STRIP));
    // A class row shows the class's own icon from the POI strip.
    EXPECT_EQ(row_icon(dlg->get_poi_list(), 2), std::make_pair(3, 0x49A7006B));
}

// A character beyond U+FFFF is folded whole, as the search folds it: the
// table has no entry for it, so it is left out of the sort key (its low 16
// bits, U+0063, made U+20063 sort as 'c').
TEST_F(Pages, PoiClassNamesBeyondTheBasicPlaneSortWhole)
{
    // Left out of the key, the first character leaves "afe", which sorts before "Bank". Cut to its
    // low 16 bits it would give "cafe" and sort after "Bank", so the expected order tells the two
    // apart.
    PoiClasses classes({{5, L"Bank"}, {9, L"\U00020063afe"}, {11, L"Zoo"}});
    auto dlg = make();
    dlg->open_page(XrAddrDlg::PAGE_POI);
    const std::vector<std::wstring> titles = row_titles(dlg->get_poi_list());
    EXPECT_EQ(std::vector<std::wstring>(titles.begin() + 1, titles.end()),
              (std::vector<std::wstring>{L"\U00020063afe", L"Bank", L"Zoo"}));
}

TEST_F(Pages, PoiClassBackMoreAndChoice)
{
    PoiClasses classes({{3, L"Restaurant"}});
    Pois search;
    FakeHistory history;
    auto dlg = make();
    // Set before the page opens because the area decides the radius: the class search below is
    // expected to use 100000 around the map's centre.
    dlg->set_poi_area(XrAddrDlg::AREA_MAP_CENTRE);
    dlg->open_page(XrAddrDlg::PAGE_POI);
    // A class without hits: the back row and the no-results row.
    dlg->choose_item(1, true);
    // An assertion that stops the test, since the next lines read calls[0].
    ASSERT_EQ(search.calls.size(), 1u);
    EXPECT_EQ(search.calls[0].class_id, 3);
    EXPECT_EQ(search.calls[0].radius, 100000);
    EXPECT_EQ(row_kinds(dlg->get_poi_list()), (std::vector<int>{Poi::BACK, Poi::INFO}));
    EXPECT_EQ(row_icon(dlg->get_poi_list(), 0), std::make_pair(15, XrAddrDlg::ICON_STRIP));
    // Back: the class list again.
    dlg->choose_item(0, true);
    EXPECT_TRUE(dlg->is_category_mode());
    // The list is rebuilt as it was: all types, then the single class.
    EXPECT_EQ(row_kinds(dlg->get_poi_list()), (std::vector<int>{Poi::ALL_TYPES, Poi::POI_CLASS}));

    // All types, 45 hits: 20 at a time; each result with the POI's icon.
    search.hits = 45;
    dlg->choose_item(0, true);
    EXPECT_EQ(search.calls.back().class_id, -1);
    EXPECT_EQ(row_icon(dlg->get_poi_list(), 1), std::make_pair(4, 0x49A7006B));
    // Each round checks one page and then asks for the next through its last row. The row counts
    // are 22, 22 and 6, the back row included, so a new page replaces the old one.
    for (int shown : {20, 20, 5}) {
        const int rows = dlg->get_poi_list()->XrListCtrlBase::item_count();
        ASSERT_EQ(rows, 1 + shown + (shown == 20 ? 1 : 0));
        if (shown == 20) {
            EXPECT_EQ(row_kinds(dlg->get_poi_list()).back(), Poi::MORE);
            dlg->choose_item(rows - 1, true);
        }
    }
    // The same search again runs nothing.
    const size_t calls = search.calls.size();
    dlg->refresh_page();
    EXPECT_EQ(search.calls.size(), calls);
    // Two requests for more raised the limit from 20 to 60, though only 45 hits exist.
    EXPECT_EQ(dlg->get_poi_limit(), 60);

    // A result without a bitmap of its own shows the list's own icon.
    search.bitmap = 0;
    // Typing leaves the class list; anywhere with no text asks for more.
    dlg->set_poi_area(XrAddrDlg::AREA_ANYWHERE);
    // The command does the same as choosing the back row, so the typing below starts from the
    // class list.
    dlg->handle_command(XrAddrDlg::CMD_BACK);
    EXPECT_TRUE(dlg->is_category_mode());
    // The edit is still empty, so a letter is typed first to make the text really change. Emptying
    // it again then shows that the page does not fall back to the class list.
    TestAddrDlg::type(dlg->get_poi_edit(), L"C");
    TestAddrDlg::type(dlg->get_poi_edit(), L"");
    EXPECT_FALSE(dlg->is_category_mode());
    loop.timeouts.clear();
    dlg->execute(&loop, nullptr);
    EXPECT_EQ(dlg->get_poi_limit(), 20); // the timer resets the limit
    // With no text and no class there is nothing to look for, so the provider is not called and
    // the page shows an information row.
    EXPECT_EQ(search.calls.size(), calls);
    EXPECT_EQ(row_kinds(dlg->get_poi_list()), (std::vector<int>{Poi::BACK, Poi::INFO}));
    TestAddrDlg::type(dlg->get_poi_edit(), L"Cafe");
    loop.timeouts.clear();
    dlg->execute(&loop, nullptr);
    EXPECT_EQ(search.calls.back().words, L"Cafe");
    EXPECT_EQ(search.calls.back().radius, 0);
    // The result keeps its icon index 4, but -1 takes the place of the bitmap id, since the fake
    // now reports bitmap 0.
    EXPECT_EQ(row_icon(dlg->get_poi_list(), 1), std::make_pair(4, -1));
    EXPECT_FALSE(chosen);
    XrAddressChoice choice;
    dlg->report_choice_to(&choice);
    // The timer put the page back to the first 20 hits, so behind the back row come Cafe 0, 1 and
    // 2. Row 3 is Cafe 2, with id 100 + 2 and x = 10 * 2.
    dlg->choose_item(3, true);
    EXPECT_TRUE(chosen);
    EXPECT_EQ(choice.kind, XrMapPoint::TypePoi);
    EXPECT_EQ(choice.id, 102);
    EXPECT_EQ(xr_wstring(name), L"Cafe 2");
    EXPECT_EQ(point.x, 20);
    EXPECT_TRUE(dlg->closed());
}

TEST_F(Pages, PoiAreasSearchTheirWay)
{
    // Six places, two more than are offered, so the cut to four can be seen.
    FakeHistory history(6);
    FakeRoute route;
    Pois search;
    // Given as the dialog's centre. The values are unlike those of the history places, so a search
    // around the wrong point shows up.
    const XrPoint me(1234, 5678);
    auto dlg = make(&me);
    // Only the four most recent places are offered.
    ASSERT_EQ(dlg->get_area_waypoints().get_num_items(), 4);
    EXPECT_EQ(xr_wstring(dlg->get_area_waypoints().get_item_ptr(3)->name), L"Place 3");
    // Must match the position FakeHistory gives to Place 2, turned into a point with the same
    // projection the dialog uses.
    const XrPoint place2 = XrCoordinate(-23.98, 31.0).to_point(projection.get());
    // What each area must pass to the search. A waypoint area swaps in the waypoint's point and
    // name, en route sets the route flag, and nearest and anywhere ask for a note limit of 200;
    // nearest alone also stays in the same state.
    struct Case {
        int area;
        bool along_route;
        XrPoint centre;
        std::wstring reference;
        int note_limit;
        bool same_state;
    } cases[] = {
        {XrAddrDlg::AREA_EN_ROUTE, true, me, L"", -1, false},
        {XrAddrDlg::AREA_NEAR_ME, false, me, L"", -1, false},
        {XrAddrDlg::AREA_NEAR_WAYPOINT + 2, false, place2, L"Place 2", -1, false},
        {XrAddrDlg::AREA_NEAREST, false, me, L"", 200, true},
        {XrAddrDlg::AREA_ANYWHERE, false, me, L"", 200, false},
    };
    dlg->open_page(XrAddrDlg::PAGE_POI);
    // Works out which commands can be used; the checks below read its result.
    dlg->update_commands();
    // The casts are needed because the last entry is an enumerator plus a number, an int, and a
    // braced list in a for loop needs one type. Waypoint 3 is the last of the four offered.
    for (int id : {static_cast<int>(XrAddrDlg::AREA_NEAR_ME), static_cast<int>(XrAddrDlg::AREA_EN_ROUTE),
                   static_cast<int>(XrAddrDlg::AREA_ANYWHERE), XrAddrDlg::AREA_NEAR_WAYPOINT + 3})
        EXPECT_TRUE(dlg->is_available(id));
    // A text is needed, because anywhere without one would not search. It also takes the page off
    // the class list.
    TestAddrDlg::type(dlg->get_poi_edit(), L"cafe");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.area);
        dlg->set_poi_area(c.area);
        // Setting the area does not search by itself. Emptying the record here makes calls[0] the
        // search of this area.
        search.calls.clear();
        dlg->refresh_page();
        ASSERT_EQ(search.calls.size(), 1u);
        const PoiCall& got = search.calls[0];
        EXPECT_EQ(got.along_route, c.along_route);
        // Stops the test if no centre was passed, since the recorded point would then be just a
        // default.
        ASSERT_TRUE(got.has_centre);
        EXPECT_EQ(got.centre.x, c.centre.x);
        EXPECT_EQ(got.centre.y, c.centre.y);
        EXPECT_EQ(got.radius, 0);
        EXPECT_EQ(got.reference, c.reference);
        EXPECT_EQ(got.note_limit, c.note_limit);
        EXPECT_EQ(got.same_state, c.same_state);
        // Nothing has changed since the refresh above, so the result is reused and the count stays
        // at 1.
        dlg->refresh_page();
        EXPECT_EQ(search.calls.size(), 1u);
    }
    // The area command switches the area and searches again.
    dlg->handle_command(XrAddrDlg::AREA_NEAR_ME);
    EXPECT_EQ(dlg->get_poi_area(), XrAddrDlg::AREA_NEAR_ME);
    // The loop ended on anywhere with one recorded call; the command adds the second without a
    // refresh from the test.
    EXPECT_EQ(search.calls.size(), 2u);
}

TEST_F(Pages, NoHistoryNoRouteNoReferenceNoAreaCommands)
{
    FakeHistory history;
    // No centre, an empty history and no route, so no area has anything to refer to and even
    // anywhere is not offered.
    auto dlg = make();
    dlg->open_page(XrAddrDlg::PAGE_POI);
    dlg->update_commands();
    EXPECT_EQ(dlg->get_area_waypoints().get_num_items(), 0);
    for (int id : {XrAddrDlg::AREA_NEAR_ME, XrAddrDlg::AREA_EN_ROUTE, XrAddrDlg::AREA_ANYWHERE})
        EXPECT_FALSE(dlg->is_available(id));
}

// Two contacts; Ann has a place, a street address and an address that is
// nowhere; Bob has none.
class Contacts : public XrContactSearchProvider {
public:
    Contacts() : reg(L"XrContactSearchProvider", this) {}
    void prepare() override { ++prepared; }
    void search_contacts(const XrString& text, XrContactSearchProviderObserver* observer) override
    {
        ++searches;
        const wchar_t* names[] = {L"Ann", L"Bob"};
        for (int i = 0; i < 2; ++i) {
            // Searching backwards from position 0 can match only at the start, so this is a prefix
            // test. An empty text matches both names.
            if (std::wstring(names[i]).rfind(xr_wstring(text), 0) != 0)
                continue;
            XrContactSearchResult r;
            r.text1 = XrString(names[i]);
            // Ann gets 10 and Bob 11, which differ from their rows, so passing a row in place of
            // an id would be noticed.
            r.contact_id = 10 + i;
            observer->matching_contact_found(&r);
        }
    }
    void search_addresses(const XrString&, int contact_id, XrContactSearchProviderObserver* observer) override
    {
        last_contact = contact_id;
        if (contact_id != 10)
            return;
        XrContactSearchResult a;
        // This kind carries its own position and needs no street.
        a.type = XrContactSearchResult::AddressPoint;
        a.text1 = XrString(L"Harbour");
        a.x = 500;
        a.y = 600;
        observer->matching_contact_found(&a);
        XrContactSearchResult b;
        // This kind has no position, only a street and a number; the dialog has to find the place
        // through the address search.
        b.type = XrContactSearchResult::AddressNumber;
        b.text1 = XrString(L"Mill Lane 7");
        b.street_id = FakeAddressSearch::MILL_LANE;
        b.house_number = 7;
        observer->matching_contact_found(&b);
        // The copy keeps the kind and house number 7; only the text and street change. The dialog
        // works from the street id, so the 1 in the text plays no part.
        XrContactSearchResult c = b;
        c.text1 = XrString(L"Long Road 1");
        c.street_id = 3;
        observer->matching_contact_found(&c);
    }
    int prepared = 0;
    int searches = 0;
    int last_contact = -1;
    XrRegistered<XrContactSearchProvider> reg;
};

TEST_F(Pages, ContactsThenAddressesAndBack)
{
    Contacts contacts;
    FakeAddressSearch streets;
    auto dlg = make();
    dlg->open_page(XrAddrDlg::PAGE_CONTACTS);
    // Opening the page offers a start row and does not touch the contacts, so prepare and the
    // first search wait until the user asks.
    EXPECT_EQ(row_kinds(dlg->get_contact_list()), std::vector<int>{Contact::SEARCH});
    EXPECT_EQ(contacts.searches, 0);
    // The start row reads the address book and lists every contact.
    dlg->choose_item(0, true);
    EXPECT_EQ(contacts.prepared, 1);
    EXPECT_EQ(row_kinds(dlg->get_contact_list()), (std::vector<int>{Contact::CONTACT, Contact::CONTACT}));
    EXPECT_EQ(row_icon(dlg->get_contact_list(), 0), std::make_pair(4, XrAddrDlg::ICON_STRIP));

    TestAddrDlg::type(dlg->get_contact_edit(), L"Zed");
    // Runs the search for the typed text directly, without playing the timer first.
    dlg->refresh_page();
    EXPECT_EQ(row_kinds(dlg->get_contact_list()), std::vector<int>{Contact::INFO});

    TestAddrDlg::type(dlg->get_contact_edit(), L"An");
    dlg->refresh_page();
    dlg->choose_item(0, true);
    EXPECT_TRUE(dlg->are_contact_addresses_shown());
    EXPECT_EQ(contacts.last_contact, 10);
    // The edit now belongs to the address list and starts empty; the contact text "An" is kept
    // aside for the way back.
    EXPECT_TRUE(dlg->get_contact_edit()->get_text().is_empty());
    EXPECT_EQ(row_kinds(dlg->get_contact_address_list()),
              (std::vector<int>{Contact::BACK, Contact::ADDRESS, Contact::ADDRESS_NUMBER, Contact::ADDRESS_NUMBER}));
    EXPECT_EQ(row_icon(dlg->get_contact_address_list(), 1), std::make_pair(7, XrAddrDlg::ICON_STRIP));
    EXPECT_EQ(row_icon(dlg->get_contact_address_list(), 2), std::make_pair(5, XrAddrDlg::ICON_STRIP));
    // An address the street cannot place chooses nothing.
    dlg->choose_item(3, true);
    // The third address names street 3 and no place is found for it, so the dialog stays open and
    // chosen keeps the false it was given at the start.
    EXPECT_FALSE(chosen);
    // Back: the contacts with the text as it was.
    dlg->choose_item(0, true);
    EXPECT_FALSE(dlg->are_contact_addresses_shown());
    EXPECT_EQ(xr_wstring(dlg->get_contact_edit()->get_text()), L"An");
    // A street address: the closest number of the street, named after Ann.
    dlg->choose_item(0, true);
    // Row 0 is the back row and row 1 the plain point, so row 2 is Mill Lane 7.
    dlg->choose_item(2, true);
    EXPECT_TRUE(chosen);
    // Not 1007: the place is that of the closest number the street has, not of the 7 that was
    // asked for.
    EXPECT_EQ(point.x, 1008);
    EXPECT_EQ(xr_wstring(name), L"Ann");
}

TEST_F(Pages, CoordinatesInEachFormat)
{
    FakeHistory history;
    auto dlg = make();
    dlg->open_page(XrAddrDlg::PAGE_COORDINATES);
    // The edits show the format's templates, and switch with it.
    XrString latitude, longitude;
    dlg->get_coordinate_texts(latitude, longitude);
    // Latitude has two digits for the degrees and longitude three, as the second template shows.
    EXPECT_EQ(xr_wstring(latitude), L"00\u00b000'00\" N");
    dlg->handle_command(XrAddrDlg::CMD_FORMAT_D);
    dlg->get_coordinate_texts(latitude, longitude);
    EXPECT_EQ(xr_wstring(longitude), L"000.0000 E");
    EXPECT_EQ(dlg->get_coordinate_format(), 2);

    // Gives the dialog texts of the test's own where it would read its edits, so the test controls
    // exactly what is parsed, without going through the edits' templates.
    class Typed : public TestAddrDlg {
    public:
        using TestAddrDlg::TestAddrDlg;
        void get_coordinate_texts(XrString& lat, XrString& lon) override
        {
            lat = XrString(latitude);
            lon = XrString(L"24\u00b000'18W");
        }
        // 91 degrees lies beyond the 90 that a latitude can reach, while the longitude is valid,
        // so the refusal comes from the latitude.
        const wchar_t* latitude = L"91\u00b000'00N";
    };
    Typed typed(&loop, projection.get(), chosen, point, name);
    typed.open_page(XrAddrDlg::PAGE_COORDINATES);
    // A text of the wrong form: an error note with the expected form, the
    // dialog stays.
    g_timeout_add(20, [](gpointer) -> gboolean { return !hildon_note_respond(GTK_RESPONSE_OK); }, nullptr);
    // The error note waits for an answer, so this call returns only because the timer set just
    // before it responds from the note's main loop. The timer callback returns TRUE, and so runs
    // again every 20 ms, until hildon_note_respond returns true.
    typed.handle_command(XrAddrDlg::CMD_DONE);
    EXPECT_FALSE(chosen);
    EXPECT_FALSE(typed.closed());
    typed.latitude = L"30\u00b059'42N";
    // The same dialog accepts the corrected text, so a refused attempt leaves it usable.
    typed.handle_command(XrAddrDlg::CMD_DONE);
    EXPECT_TRUE(chosen);
    EXPECT_EQ(xr_wstring(name), L"(30\u00b059'42N,24\u00b000'18W)");
    // Turns the point back into degrees with the projection the dialog used. The tolerance of
    // 0.0001 degrees allows for what the way through a point loses.
    const XrCoordinate at(point, projection.get());
    // 30 degrees, 59 minutes and 42 seconds are 30 + 0.98333 + 0.01167 = 30.995 degrees.
    EXPECT_NEAR(at.get_latitude(), 30 + 59 / 60.0 + 42 / 3600.0, 1e-4);
    // West is negative: 24 degrees, 0 minutes and 18 seconds give -24.005.
    EXPECT_NEAR(at.get_longitude(), -(24 + 18 / 3600.0), 1e-4);
    EXPECT_TRUE(typed.closed());
    // The refused attempt added nothing to the history; only the accepted place did.
    EXPECT_EQ(history.added, 1);
}

} // namespace
