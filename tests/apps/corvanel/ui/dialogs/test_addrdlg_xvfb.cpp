// The address dialog's core on a window of its own, over an address search
// of the test's own: typing arms the search timer, the street and city rows
// search and fill their lists, rows are chosen, the house number completes
// the address, and only a place the user takes is written to the caller.
#include "addrdlg_fakes.h"

#include "common/corvanel_core/interfaces/xr_mapprovider.h"
#include "common/corvanel_core/interfaces/xr_positionprovider.h"
#include "common/ui/controls/xr_textctrl.h"
#include "platform/hildon/hildon.h"
#include "support/xr_english_texts.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

namespace {

using Addr = XrAddrDlg::AddrContext;

class AddressPage : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
        dlg = std::make_unique<TestAddrDlg>(&loop, projection.get(), chosen, point, name);
    }
    void TearDown() override { dlg.reset(); }

    XrEditCtrl* street() { return dlg->get_edit(XrAddrDlg::ROW_STREET); }
    XrEditCtrl* city() { return dlg->get_edit(XrAddrDlg::ROW_CITY); }
    XrEditCtrl* number() { return dlg->get_edit(XrAddrDlg::ROW_NUMBER); }
    int focused() { return dlg->get_address_control()->get_focused_item(); }
    // The search timer fires.
    void fire()
    {
        ASSERT_EQ(loop.timeouts.size(), 1u);
        loop.timeouts.clear();
        dlg->execute(&loop, nullptr);
    }
    // Types a street and takes the first row of its search.
    void choose_street(const wchar_t* typed)
    {
        TestAddrDlg::type(street(), typed);
        fire();
        dlg->choose_item(0, true);
    }

    EnglishTexts texts;
    FakeAddressSearch search;
    FakeHistory history;
    XrRecordingLoop loop;
    std::unique_ptr<XrProjection> projection = test_projection();
    bool chosen = true; // the dialog must clear it
    XrPoint point{-1, -1};
    XrString name{L"untouched"};
    std::unique_ptr<TestAddrDlg> dlg;
};

// Answers the next query note with yes or no, once it is up.
void answer_note(bool yes)
{
    static int response;
    response = yes ? GTK_RESPONSE_YES : GTK_RESPONSE_NO;
    g_timeout_add(20, [](gpointer) -> gboolean { return !hildon_note_respond(response); }, nullptr);
}

TEST_F(AddressPage, TypingOpensTheListAndSearchesTwoSecondsAfterTheLastKey)
{
    EXPECT_FALSE(chosen);
    TestAddrDlg::type(street(), L"Mi");
    EXPECT_TRUE(dlg->is_list_mode());
    EXPECT_TRUE(dlg->get_address_control()->is_expanded());
    ASSERT_EQ(loop.timeouts.size(), 1u);
    EXPECT_EQ(loop.timeouts[0].ms, 2000);
    EXPECT_EQ(search.street_searches, 0);
    // Another key restarts the wait: still one timeout.
    TestAddrDlg::type(street(), L"Mil");
    EXPECT_EQ(loop.timeouts.size(), 1u);
    EXPECT_TRUE(dlg->is_timer_armed());
    fire();
    EXPECT_FALSE(dlg->is_timer_armed());
    EXPECT_EQ(search.street_searches, 1);
    EXPECT_EQ(row_titles(dlg->get_street_list()), std::vector<std::wstring>{L"Mill Lane"});
    EXPECT_EQ(row_icon(dlg->get_street_list(), 0), std::make_pair(0, XrAddrDlg::ICON_STRIP));
    EXPECT_EQ(dlg->get_street_list()->get_selected_index(), 0);
    // While the list is open the page is not complete.
    EXPECT_FALSE(dlg->addrcity_ok_to_exit(true));
}

TEST_F(AddressPage, AStreetInOneCityCompletesTheCityAndMovesToTheNumber)
{
    choose_street(L"Mill");
    EXPECT_EQ(xr_wstring(street()->get_text()), L"Mill Lane");
    EXPECT_EQ(xr_wstring(city()->get_text()), L"Westfield");
    EXPECT_EQ(focused(), XrAddrDlg::ROW_NUMBER);
    EXPECT_FALSE(dlg->is_list_mode());
    EXPECT_FALSE(dlg->get_address_control()->is_expanded());
    EXPECT_EQ(dlg->addrcity_get_gid(), FakeAddressSearch::MILL_LANE);
    EXPECT_EQ(xr_wstring(dlg->get_number_caption()->get_text()), L"Number (2-20)");
    // Writing the city and street armed no search.
    EXPECT_TRUE(loop.timeouts.empty());

    // The OK button's check, many times over: nothing written.
    TestAddrDlg::type(number(), L"12");
    loop.timeouts.clear();
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(dlg->addrcity_ok_to_exit(true));
    EXPECT_FALSE(chosen);
    EXPECT_EQ(point.x, -1);
    EXPECT_EQ(xr_wstring(name), L"untouched");
    // Done takes it, once, and adds it to the history.
    dlg->handle_command(XrAddrDlg::CMD_DONE);
    EXPECT_TRUE(chosen);
    EXPECT_EQ(point.x, 1012);
    EXPECT_EQ(xr_wstring(name), L"Mill Lane 12");
    EXPECT_EQ(history.added, 1);
}

TEST_F(AddressPage, HouseNumbers)
{
    struct Case {
        const wchar_t* street;
        const wchar_t* typed;
        int answer; // the query note: 0 none, 1 yes, -1 no
        bool ok;
        int x;
        const wchar_t* name;
        const wchar_t* number_after;
    } cases[] = {
        {L"Mill", L"12", 0, true, 1012, L"Mill Lane 12", L"12"},
        {L"Mill", L"", 0, true, 1002, L"Mill Lane 2", L"2"},     // empty: 1, quietly the closest
        {L"Mill", L"13", 1, true, 1014, L"Mill Lane 14", L"14"}, // asked: the closest is 14
        {L"Mill", L"13", -1, false, -1, L"untouched", L"13"},
        {L"Mill", L"12a", 0, true, 1012, L"Mill Lane 12a", L"12a"},
        {L"Harb", L"5", 1, true, 500, L"Harbour Avenue", L"5"}, // any point of the street
        {L"Harb", L"5", -1, false, -1, L"untouched", L"5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::wstring(c.street) + L" " + c.typed);
        chosen = false;
        point = XrPoint(-1, -1);
        name = XrString(L"untouched");
        dlg = std::make_unique<TestAddrDlg>(&loop, projection.get(), chosen, point, name);
        choose_street(c.street);
        TestAddrDlg::type(number(), c.typed);
        loop.timeouts.clear();
        if (c.answer != 0)
            answer_note(c.answer > 0);
        EXPECT_EQ(dlg->addrcity_ok_to_exit(false), c.ok);
        EXPECT_EQ(chosen, c.ok);
        EXPECT_EQ(point.x, c.x);
        EXPECT_EQ(xr_wstring(name), c.name);
        EXPECT_EQ(xr_wstring(number()->get_text()), c.number_after);
    }
}

TEST_F(AddressPage, AStreetTypedWithItsNumberIsSplit)
{
    TestAddrDlg::type(street(), L"Harbour Avenue 5");
    fire();
    EXPECT_EQ(row_titles(dlg->get_street_list()), std::vector<std::wstring>{L"Harbour Avenue"});
    EXPECT_EQ(xr_wstring(street()->get_text()), L"Harbour Avenue");
    EXPECT_EQ(xr_wstring(number()->get_text()), L"5");
    EXPECT_TRUE(loop.timeouts.empty());

    // Nothing of that name: the no-results row, which empties the page.
    TestAddrDlg::type(street(), L"Nowhere 5");
    fire();
    EXPECT_EQ(row_kinds(dlg->get_street_list()), std::vector<int>{Addr::NO_RESULTS});
    EXPECT_EQ(row_icon(dlg->get_street_list(), 0), std::make_pair(12, XrAddrDlg::ICON_STRIP));
    EXPECT_EQ(xr_wstring(street()->get_text()), L"Nowhere 5");
    dlg->choose_item(0, true);
    EXPECT_FALSE(dlg->is_list_mode());
    EXPECT_TRUE(street()->get_text().is_empty());
    EXPECT_TRUE(number()->get_text().is_empty());
    EXPECT_EQ(dlg->get_street_list()->XrListCtrlBase::item_count(), 0);
}

// A city search that finds nothing tries the street field's text split into
// street and number: the streets found go to the city list and the street
// and number fields are rewritten; with nothing to split, the no-results row.
TEST_F(AddressPage, AnEmptyCitySearchRetriesTheStreetText)
{
    // The street typed, its list closed without a search.
    TestAddrDlg::type(street(), L"Harbour Avenue 5");
    dlg->get_address_control()->collapse();
    loop.timeouts.clear();
    TestAddrDlg::type(city(), L"Nowhere");
    ASSERT_EQ(focused(), XrAddrDlg::ROW_CITY);
    fire();
    EXPECT_EQ(row_titles(dlg->get_county_list()), std::vector<std::wstring>{L"Harbour Avenue"});
    EXPECT_EQ(row_kinds(dlg->get_county_list()), std::vector<int>{Addr::RESULT});
    EXPECT_EQ(xr_wstring(street()->get_text()), L"Harbour Avenue");
    EXPECT_EQ(xr_wstring(number()->get_text()), L"5");
    EXPECT_EQ(dlg->get_street_list()->XrListCtrlBase::item_count(), 0);

    dlg->get_address_control()->collapse();
    TestAddrDlg::type(street(), L"Harbour Avenue");
    dlg->get_address_control()->collapse();
    loop.timeouts.clear();
    TestAddrDlg::type(city(), L"Nowhere at all");
    fire();
    EXPECT_EQ(row_kinds(dlg->get_county_list()), std::vector<int>{Addr::NO_RESULTS});
    EXPECT_EQ(xr_wstring(street()->get_text()), L"Harbour Avenue");
}

TEST_F(AddressPage, ACityAloneLeadsToTheCityPage)
{
    class FakeCities : public XrCitySearchProvider {
    public:
        FakeCities() : reg(L"XrCitySearchProvider", this) {}
        void search_cities(const XrString& text, const XrPoint*, XrCitySearchProviderObserver* o, int) override
        {
            searched = xr_wstring(text);
            XrCitySearchResult r;
            r.name = text;
            r.position = XrPoint(300, 400);
            o->matching_city_found(&r);
        }
        std::wstring searched;
        XrRegistered<XrCitySearchProvider> reg;
    } cities;
    // The dialog holds the providers registered when it is made.
    dlg = std::make_unique<TestAddrDlg>(&loop, projection.get(), chosen, point, name);
    TestAddrDlg::type(city(), L"West");
    EXPECT_EQ(focused(), XrAddrDlg::ROW_CITY);
    fire();
    ASSERT_EQ(row_titles(dlg->get_county_list()), std::vector<std::wstring>{L"Westfield"});
    // The city: its streets open on the street row.
    dlg->choose_item(0, true);
    EXPECT_EQ(xr_wstring(city()->get_text()), L"Westfield");
    EXPECT_EQ(focused(), XrAddrDlg::ROW_STREET);
    EXPECT_TRUE(dlg->is_list_mode());
    EXPECT_EQ(row_titles(dlg->get_street_list()).size(), 3u);
    // The street list closed with its Back button: only the city is left.
    dlg->get_street_list()->remove_all_items();
    street()->set_text(XrString());
    dlg->get_address_control()->collapse();
    loop.timeouts.clear();
    EXPECT_FALSE(dlg->is_list_mode());
    ASSERT_EQ(dlg->get_street_list()->XrListCtrlBase::item_count(), 0);
    EXPECT_TRUE(dlg->addrcity_ok_to_exit(true));
    EXPECT_TRUE(cities.searched.empty());
    EXPECT_TRUE(dlg->addrcity_ok_to_exit(false));
    EXPECT_FALSE(dlg->address_point_written());
    EXPECT_FALSE(chosen);
    EXPECT_EQ(cities.searched, L"Westfield");
    EXPECT_EQ(row_titles(dlg->get_city_page_list()), std::vector<std::wstring>{L"Westfield"});
    dlg.reset();
}

TEST_F(AddressPage, AStreetInTwoCitiesAsksForTheCity)
{
    choose_street(L"Long");
    EXPECT_EQ(focused(), XrAddrDlg::ROW_CITY);
    EXPECT_TRUE(dlg->is_list_mode());
    EXPECT_EQ(row_titles(dlg->get_county_list()), (std::vector<std::wstring>{L"Westfield", L"Eastbrook"}));
    dlg->choose_item(1, true);
    EXPECT_EQ(focused(), XrAddrDlg::ROW_NUMBER);
    EXPECT_EQ(xr_wstring(city()->get_text()), L"Eastbrook");
    // The number is looked up on the street of that city.
    EXPECT_EQ(dlg->addrcity_get_gid(), 4u);
}

TEST_F(AddressPage, MoreResultsAndContinuations)
{
    for (int i = 0; i < 30; ++i)
        search.streets.push_back({L"Quay " + std::to_wstring(100 + i), FakeAddressSearch::WESTFIELD,
                                  static_cast<unsigned>(100 + i)});
    TestAddrDlg::type(street(), L"Quay");
    fire();
    ASSERT_EQ(dlg->get_street_list()->XrListCtrlBase::item_count(), 21);
    EXPECT_EQ(row_kinds(dlg->get_street_list()).back(), Addr::MORE);
    dlg->choose_item(20, true);
    EXPECT_EQ(dlg->get_street_limit(), 40);
    EXPECT_EQ(dlg->get_street_list()->XrListCtrlBase::item_count(), 30);
    EXPECT_EQ(dlg->get_street_list()->get_selected_index(), 20);
    // The timer resets the limits.
    TestAddrDlg::type(street(), L"Quay 1");
    fire();
    EXPECT_EQ(dlg->get_street_limit(), 20);

    // In a chosen city the street row offers how the name goes on.
    dlg->handle_command(XrAddrDlg::CMD_BACK);
    TestAddrDlg::type(city(), L"West");
    fire();
    dlg->choose_item(0, true);
    search.continuations = {L"Mill L..."};
    TestAddrDlg::type(street(), L"Mil");
    fire();
    EXPECT_EQ(row_kinds(dlg->get_street_list()), std::vector<int>{Addr::CONTINUATION});
    EXPECT_EQ(row_icon(dlg->get_street_list(), 0).first, -1);
    search.continuations.clear();
    dlg->choose_item(0, true);
    EXPECT_EQ(xr_wstring(street()->get_text()), L"Mill L");
    EXPECT_EQ(row_titles(dlg->get_street_list()), std::vector<std::wstring>{L"Mill Lane"});
}

TEST_F(AddressPage, CommandsFollowThePage)
{
    dlg->update_commands();
    EXPECT_TRUE(dlg->is_available(XrAddrDlg::CMD_OPEN));
    EXPECT_FALSE(dlg->is_available(XrAddrDlg::CMD_SELECT));
    EXPECT_FALSE(dlg->is_available(XrAddrDlg::CMD_DONE));
    EXPECT_EQ(dlg->get_default_command(), XrAddrDlg::CMD_OPEN);
    // Open on the street row: the list and its search at once.
    dlg->handle_command(XrAddrDlg::CMD_OPEN);
    EXPECT_TRUE(dlg->is_list_mode());
    EXPECT_EQ(search.street_searches, 1);
    EXPECT_TRUE(dlg->is_available(XrAddrDlg::CMD_SELECT));
    EXPECT_EQ(dlg->get_default_command(), XrAddrDlg::CMD_SELECT);
    // Select takes the row.
    TestAddrDlg::type(street(), L"Mill");
    fire();
    dlg->handle_command(XrAddrDlg::CMD_SELECT);
    EXPECT_EQ(focused(), XrAddrDlg::ROW_NUMBER);
    EXPECT_FALSE(dlg->is_available(XrAddrDlg::CMD_OPEN));
    EXPECT_TRUE(dlg->is_available(XrAddrDlg::CMD_DONE));
    EXPECT_EQ(dlg->get_default_command(), XrAddrDlg::CMD_DONE);
    EXPECT_FALSE(chosen);

    dlg->open_page(XrAddrDlg::PAGE_COORDINATES);
    for (int id : {XrAddrDlg::CMD_FORMAT_DMS, XrAddrDlg::CMD_FORMAT_DM, XrAddrDlg::CMD_FORMAT_D, XrAddrDlg::CMD_DONE})
        EXPECT_TRUE(dlg->is_available(id));
    dlg->open_page(XrAddrDlg::PAGE_HISTORY);
    EXPECT_FALSE(dlg->is_available(XrAddrDlg::CMD_DONE));
    EXPECT_EQ(dlg->get_default_command(), XrAddrDlg::CMD_DONE);
    // Back outside the pages' own cases leaves the dialog.
    EXPECT_FALSE(dlg->closed());
    dlg->handle_command(XrAddrDlg::CMD_BACK);
    EXPECT_TRUE(dlg->closed());
    EXPECT_FALSE(chosen);
}

TEST_F(AddressPage, KeysMoveRowsAndEditTheNumber)
{
    EXPECT_TRUE(dlg->handle_key_event(XrAddrDlg::KEY_DOWN));
    EXPECT_EQ(focused(), XrAddrDlg::ROW_CITY);
    dlg->handle_key_event(XrAddrDlg::KEY_DOWN);
    dlg->handle_key_event(XrAddrDlg::KEY_DOWN);
    EXPECT_EQ(focused(), XrAddrDlg::ROW_NUMBER);
    TestAddrDlg::type(number(), L"123");
    EXPECT_TRUE(dlg->handle_key_event(XrAddrDlg::KEY_DELETE));
    EXPECT_EQ(xr_wstring(number()->get_text()), L"12");
    dlg->handle_key_event(XrAddrDlg::KEY_UP);
    dlg->handle_key_event(XrAddrDlg::KEY_UP);
    TestAddrDlg::type(street(), L"Long");
    fire();
    // In the list, down moves the selection.
    ASSERT_EQ(dlg->get_street_list()->get_selected_index(), 0);
    TestAddrDlg::type(street(), L"L");
    fire();
    EXPECT_TRUE(dlg->handle_key_event(XrAddrDlg::KEY_DOWN));
}

// A position provider of the test's own.
class FixedPosition : public XrPositionProvider {
public:
    FixedPosition() : m_reg(L"XrPositionProvider", this) {}
    void initialize() override {}
    void connect() override {}
    void check_connection() override {}
    void disconnect() override {}
    bool is_connected() override { return true; }
    bool is_active() override { return true; }
    XrPositionInfo& get_position_info() override { return info; }
    void set_connect_enabled(bool) override {}
    bool is_connect_enabled() override { return true; }
    const XrArray<XrPositionProducer*>& get_position_producers() override { return m_producers; }
    XrString get_position_producer_name(const XrPositionProducer*) const override { return XrString(); }

    XrPositionInfo info;

private:
    XrArray<XrPositionProducer*> m_producers{1};
    XrRegistered<XrPositionProvider> m_reg;
};

// The map's projection, for the fix.
class ProjectedMap : public XrMapProvider {
public:
    ProjectedMap() : m_reg(L"XrMapProvider", this) {}
    XrProjection* get_projection() override { return projection.get(); }

    std::unique_ptr<XrProjection> projection = test_projection();

private:
    XrRegistered<XrMapProvider> m_reg;
};

// With a GPS fix the fix is the reference, whatever centre is given; a
// receiver without a fix leaves it to the centre.
TEST(AddrDlgReference, TheFixIsTheReference)
{
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
    bool chosen = false;
    XrPoint point;
    XrString name;
    const XrPoint centre(1234, 5678);
    FixedPosition position;
    ProjectedMap map;
    const XrCoordinate fix(-24.0, 31.0);
    position.info.set_coordinate(fix);
    const XrPoint at = fix.to_point(map.projection.get());
    ASSERT_NE(at.x, centre.x);
    for (bool has_fix : {true, false}) {
        SCOPED_TRACE(has_fix);
        position.info.set_fix(has_fix);
        TestAddrDlg dlg(nullptr, nullptr, chosen, point, name, &centre);
        EXPECT_TRUE(dlg.is_reference_known());
        EXPECT_EQ(dlg.get_reference().x, has_fix ? at.x : centre.x);
        EXPECT_EQ(dlg.get_reference().y, has_fix ? at.y : centre.y);
        EXPECT_EQ(dlg.get_poi_area(), XrAddrDlg::AREA_NEAR_ME);
    }
}

// Without a GPS fix the centre given is the reference: POIs near it.
TEST(AddrDlgReference, TheCentreIsTheReferenceWithoutAFix)
{
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
    bool chosen = false;
    XrPoint point;
    XrString name;
    const XrPoint centre(1234, 5678);
    {
        TestAddrDlg dlg(nullptr, nullptr, chosen, point, name, &centre);
        EXPECT_TRUE(dlg.is_reference_known());
        EXPECT_EQ(dlg.get_reference().x, 1234);
        EXPECT_EQ(dlg.get_poi_area(), XrAddrDlg::AREA_NEAR_ME);
    }
    {
        TestAddrDlg dlg(nullptr, nullptr, chosen, point, name);
        EXPECT_FALSE(dlg.is_reference_known());
        EXPECT_EQ(dlg.get_poi_area(), XrAddrDlg::AREA_ANYWHERE);
    }
    {
        FakeRoute route;
        TestAddrDlg dlg(nullptr, nullptr, chosen, point, name, &centre);
        EXPECT_EQ(dlg.get_poi_area(), XrAddrDlg::AREA_EN_ROUTE);
    }
}

} // namespace
