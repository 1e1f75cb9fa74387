// What the address dialog tests share: providers of the tests' own,
// registered while they live, and the dialog core on a window of its own
// whose active page the test sets.
#pragma once

#include "apps/corvanel/ui/dialogs/xr_addrcityctrl.h"
#include "apps/corvanel/ui/dialogs/xr_addrdlg.h"
#include "common/base/xr_singleton.h"
#include "common/corvanel_core/interfaces/xr_favouritesprovider.h"
#include "common/corvanel_core/interfaces/xr_historyprovider.h"
#include "common/corvanel_core/interfaces/xr_poiprovider.h"
#include "common/corvanel_core/interfaces/xr_routeprovider.h"
#include "common/geometry/xr_projection.h"
#include "common/misc/xr_text.h"
#include "common/types/xr_coordinate.h"
#include "common/ui/controls/xr_textctrl.h"
#include "common/ui/dialog/xr_dialogimpl_maemo.h"
#include "support/xr_recording_loop.h"

#include <gtk/gtk.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cwctype>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// Ties a singleton entry to the lifetime of a member: the constructor registers the object under
// the name, the destructor registers null. An earlier entry is not restored, so with two fakes of
// one interface alive, the first to die clears the name for both.
template <class T>
class XrRegistered {
public:
    XrRegistered(const wchar_t* name, T* object) : m_name(name)
    {
        XrSingleton::set_instance(XrString(name), object);
    }
    ~XrRegistered() { XrSingleton::set_instance(XrString(m_name), nullptr); }
    // A copy's destructor would clear the entry while the first object still lives.
    XrRegistered(const XrRegistered&) = delete;
    XrRegistered& operator=(const XrRegistered&) = delete;

private:
    // Only the pointer is kept and it is read again in the destructor, so the name must live at
    // least as long; the fakes pass string literals.
    const wchar_t* m_name;
};

// History places "Place <n>" at 31 N, 24 W and eastwards; added places are
// kept first.
class FakeHistory : public XrHistoryProvider {
public:
    // Each place lies 0.01 degrees east of the one before: place 2 is at longitude -23.98. With
    // the default of 0 the history starts empty.
    explicit FakeHistory(int n = 0) : m_reg(L"XrHistoryProvider", this)
    {
        for (int i = 0; i < n; ++i)
            points.push_back(XrHistoryMapPoint(XrCoordinate(-24.0 + 0.01 * i, 31.0),
                                               XrString((L"Place " + std::to_wstring(i)).c_str())));
    }
    void refresh() override {}
    // Appends to the caller's array without clearing it first.
    void get_history(XrArray<XrHistoryMapPoint>& out) override
    {
        for (const XrHistoryMapPoint& p : points)
            out.append(p);
    }
    // Puts the new place at index 0 and keeps duplicates. The counter lets a test tell added
    // places from those the constructor made; clear_history() does not reset it.
    bool add_history_point(const XrHistoryMapPoint& p) override
    {
        points.insert(points.begin(), p);
        ++added;
        return true;
    }
    bool clear_history() override
    {
        points.clear();
        return true;
    }
    void load() override {}
    std::vector<XrHistoryMapPoint> points;
    int added = 0;

private:
    // Declared last, so it registers once the fields above exist and unregisters before they are
    // destroyed. The other fakes keep the same order.
    XrRegistered<XrHistoryProvider> m_reg;
};

// A route that is present with two waypoints as long as the object lives; the answers are fixed.
class FakeRoute : public XrRouteProvider {
public:
    FakeRoute() : m_reg(L"XrRouteProvider", this) {}
    bool has_route() override { return true; }
    int get_waypoint_count() override { return 2; }

private:
    XrRegistered<XrRouteProvider> m_reg;
};

// Streets by name prefix (case aside) in two towns, Westfield (7) and
// Eastbrook (8); "Long Road" lies in both. Street records: Mill Lane 1 has
// the even numbers 2-20, Harbour Avenue 2 none, Long Road 3 and 4 answer
// (0, 0) for every number.
class FakeAddressSearch : public XrAddrSearchProvider {
public:
    static constexpr unsigned WESTFIELD = 7, EASTBROOK = 8;
    static constexpr unsigned MILL_LANE = 1, HARBOUR_AVENUE = 2;
    // county is the id that county_name() turns into text; position is the record number the house
    // number methods take.
    struct Street {
        std::wstring name;
        unsigned county;
        unsigned position;
    };
    // Streets of the same name must stay next to each other, since search_streets() merges only
    // neighbouring entries. An entry's index here is also the block number that
    // get_continuations() gives out and search_exact_streets() takes.
    std::vector<Street> streets = {{L"Harbour Avenue", WESTFIELD, HARBOUR_AVENUE},
                                   {L"Long Road", WESTFIELD, 3},
                                   {L"Long Road", EASTBROOK, 4},
                                   {L"Mill Lane", WESTFIELD, MILL_LANE}};
    // Set by the test and handed out unchanged by get_continuations(), whatever the text is.
    std::vector<std::wstring> continuations;

    FakeAddressSearch() : m_reg(L"XrAddrSearchProvider", this) {}

    // An empty text matches every name. The length check comes first so that name[i] stays in
    // range; "mil" matches "Mill Lane".
    static bool starts(const std::wstring& name, const XrString& text)
    {
        const std::wstring t = xr_wstring(text);
        if (t.size() > name.size())
            return false;
        for (size_t i = 0; i < t.size(); ++i)
            if (std::towlower(name[i]) != std::towlower(t[i]))
                return false;
        return true;
    }
    static std::wstring county_name(unsigned id) { return id == WESTFIELD ? L"Westfield" : L"Eastbrook"; }

    void clear_upper_county_filter() override { filter.clear(); }
    void set_upper_county_filter(const XrString& f) override { filter = xr_wstring(f); }
    // The result tells whether a filter is set. The filter is only stored: the searches below do
    // not narrow their results by it.
    bool get_upper_county_filter(XrString& out) override
    {
        out = XrString(filter.c_str());
        return !filter.empty();
    }
    void get_upper_county_name(const XrString&, XrString&) override {}
    // Reports one result per matching name, with the records of all its allowed counties gathered
    // in it. For "long" without an allowed list, records 3 and 4 make one MergedStreets result; if
    // only county 8 is allowed, record 4 alone is left and the kind is Street. The text must not
    // be null.
    void search_streets(const XrString* text, const XrPoint*, XrBinaryString<XrAddrSearchStreet>* allowed,
                        XrAddrSearchProviderObserver* observer, int max) override
    {
        ++street_searches;
        int found = 0;
        for (size_t i = 0; i < streets.size(); ++i) {
            // A name equal to the one before was already gathered by the inner loop from its first
            // entry.
            if (!starts(streets[i].name, *text) || (i > 0 && streets[i - 1].name == streets[i].name))
                continue;
            XrAddrSearchResult r;
            r.name = XrString(streets[i].name.c_str());
            for (size_t j = i; j < streets.size() && streets[j].name == streets[i].name; ++j) {
                // No list allows every county; an empty list allows none.
                bool ok = allowed == nullptr;
                for (int k = 0; allowed != nullptr && k < allowed->items(); ++k)
                    ok = ok || allowed->get(k).county == streets[j].county;
                if (ok)
                    r.streets.append(XrAddrSearchStreet{streets[j].county, streets[j].position});
            }
            if (r.streets.items() == 0)
                continue;
            // A null result tells the observer that there are more than max matches. With max 1
            // and an empty text, Harbour Avenue is reported, then Long Road brings the null and
            // ends the search. Exactly max matches bring no null.
            if (found++ == max) {
                observer->matching_address_found(nullptr);
                return;
            }
            r.street_count = r.streets.items();
            r.kind = r.streets.items() > 1 ? XrAddrSearchResult::MergedStreets : XrAddrSearchResult::Street;
            observer->matching_address_found(&r);
        }
    }
    // Reports just the one entry at index block, without merging: block 2 gives only the Eastbrook
    // record of Long Road. block must be a valid index, so the -1 that get_continuations() uses
    // for no exact match must not be passed.
    void search_exact_streets(int block, int, XrPoint*, XrBinaryString<XrAddrSearchStreet>*,
                              XrAddrSearchProviderObserver* observer) override
    {
        XrAddrSearchResult r;
        r.name = XrString(streets[static_cast<size_t>(block)].name.c_str());
        r.streets.append(XrAddrSearchStreet{streets[static_cast<size_t>(block)].county,
                                            streets[static_cast<size_t>(block)].position});
        observer->matching_address_found(&r);
    }
    XrArray<XrString>* get_upper_counties() override { return nullptr; }
    void search_counties_by_uppercounty(XrString, XrAddrSearchProviderObserver*, int) override {}
    // With an allowed list, each entry whose county matches the text gives its own result and
    // keeps its street record, so two streets in one county give two results. Without a list, the
    // search runs over the two known counties. The maximum is ignored.
    void search_counties(XrString text, XrPoint*, XrBinaryString<XrAddrSearchStreet>* allowed,
                         XrAddrSearchProviderObserver* observer, int) override
    {
        ++county_searches;
        // Runs after the count is raised but before any result is reported, so a test can step in
        // while the search is under way.
        if (on_county_search)
            on_county_search();
        if (allowed != nullptr) {
            for (int k = 0; k < allowed->items(); ++k) {
                if (!starts(county_name(allowed->get(k).county), text))
                    continue;
                XrAddrSearchResult r;
                r.kind = XrAddrSearchResult::AllowedCounty;
                r.name = XrString(county_name(allowed->get(k).county).c_str());
                r.streets.append(allowed->get(k));
                observer->matching_address_found(&r);
            }
            return;
        }
        for (unsigned id : {EASTBROOK, WESTFIELD}) {
            if (!starts(county_name(id), text))
                continue;
            XrAddrSearchResult r;
            r.kind = XrAddrSearchResult::County;
            r.name = XrString(county_name(id).c_str());
            r.details = XrString(L"Kestrovia");
            // A plain county has no street behind it, so its position is 0.
            r.streets.append(XrAddrSearchStreet{id, 0});
            observer->matching_address_found(&r);
        }
    }
    // Both ends are -1 for a street without a known number range.
    void get_house_number_range(int position, int& low, int& high) override
    {
        low = position == static_cast<int>(MILL_LANE) ? 2 : -1;
        high = position == static_cast<int>(MILL_LANE) ? 20 : -1;
    }
    // Even numbers 2-20 on Mill Lane; none on Harbour Avenue (any point of
    // it when asked for -1); (0, 0) elsewhere.
    XrPoint get_house_number_position(int position, int& number, bool exact_only) override
    {
        if (position == static_cast<int>(HARBOUR_AVENUE)) {
            // A negative number asks for any point of the street and is left as it is; every other
            // request sets it to -1 to say there are no numbers.
            if (number < 0 && !exact_only)
                return XrPoint(500, 600);
            number = -1;
            return XrPoint(0, 0);
        }
        // Other streets leave the caller's number unchanged.
        if (position != static_cast<int>(MILL_LANE))
            return XrPoint(0, 0);
        // The number is part of the x coordinate, so a test can tell which house was found: 12
        // gives (1012, 2000).
        if (number >= 2 && number <= 20 && number % 2 == 0)
            return XrPoint(1000 + number, 2000);
        // Moves the number to one that exists: 1 becomes 2, 25 becomes 20 and 7 becomes 8. The
        // caller's number changes even with exact_only, where the point is still (0, 0).
        number = number < 2 ? 2 : number > 20 ? 20 : number + 1;
        return exact_only ? XrPoint(0, 0) : XrPoint(1000 + number, 2000);
    }
    // Returns whether any street starts with the text, case aside, while block needs the full name
    // in the same case. "Long Road" matches entries 1 and 2 and the later one stays, so block is
    // 2. offset is always -1.
    bool get_continuations(XrString text, XrBinaryString<XrAddrSearchStreet>*, XrArray<XrString>& out, int& block,
                           int& offset) override
    {
        block = offset = -1;
        bool any = false;
        for (size_t i = 0; i < streets.size(); ++i) {
            any = any || starts(streets[i].name, text);
            if (xr_wstring(text) == streets[i].name)
                block = static_cast<int>(i);
        }
        for (const std::wstring& c : continuations)
            out.append(XrString(c.c_str()));
        return any;
    }
    bool find_street_in_county(const XrString&, const XrString&, int, XrPoint&) override { return false; }

    std::wstring filter;
    int street_searches = 0;
    int county_searches = 0;
    std::function<void()> on_county_search; // called as a county search begins

private:
    XrRegistered<XrAddrSearchProvider> m_reg;
};

// The dialog core with a window of its own (not shown until the test
// shows it): the test sets the active page.
class TestAddrDlg : public XrAddrDlg {
public:
    TestAddrDlg(XrEventloopBase* loop, XrProjection* projection, bool& chosen, XrPoint& point, XrString& name,
                const XrPoint* centre = nullptr)
        : XrAddrDlg(XrString(L"Destination"), XrCorvanelDialogFacade::ADDRESS_DESTINATION, loop, projection, chosen,
                    point, name, centre)
    {
        // The dialog is constructed before its controls are created and before the caption and
        // window are fetched from it. The fields below already have their initial values here, so
        // overrides called from these steps can use them.
        construct(nullptr);
        create_controls();
        // The number row's caption shows on a label of its own.
        number_label = gtk_label_new("");
        // The label is put in no container, so the test takes over its floating reference and
        // gives it back in the destructor.
        g_object_ref_sink(number_label);
        get_number_caption()->set_native_control(number_label);
        window = static_cast<XrDialogImplMaemo*>(get_impl())->get_widget();
        // closed() reads the window's visible flag, so the window has to be shown for the dialog
        // to count as open at first.
        gtk_widget_show(window);
    }
    ~TestAddrDlg() override { g_object_unref(number_label); }
    int get_active_page() override { return page; }
    // Only records the page; open_page() also runs the page's change handling.
    void set_active_page(int p) override { page = p; }
    void set_command_available(int id, bool available) override
    {
        // Making a command available twice stores its id twice, but std::erase removes every copy,
        // so one call with false is enough to withdraw it.
        if (available)
            available_commands.push_back(id);
        else
            std::erase(available_commands, id);
    }
    void set_command_disabled(int, bool) override {}
    bool is_available(int id) const
    {
        return std::find(available_commands.begin(), available_commands.end(), id) != available_commands.end();
    }
    // Shows page p as the platform does: the page's search or fill.
    void open_page(int p)
    {
        // Set first, so that get_active_page() already answers p while page_changed() runs.
        page = p;
        page_changed();
    }
    bool closed() const { return !gtk_widget_get_visible(window); }
    // Types into an edit as a user would: the text, then the edit's signal.
    static void type(XrEditCtrl* edit, const wchar_t* text) { edit->set_text(XrString(text)); }

    int page = PAGE_ADDRESS;
    GtkWidget* window = nullptr;
    GtkWidget* number_label = nullptr;
    std::vector<int> available_commands;
};

// The context kind of each row in list order, so a test can compare the whole list at once. The
// qualified call uses the base class's count, even where the list type has an item_count() of its
// own.
template <class T>
std::vector<int> row_kinds(XrContextualListCtrl<T>* list)
{
    std::vector<int> out;
    for (int i = 0; i < list->XrListCtrlBase::item_count(); ++i)
        out.push_back(list->get_ctx_item(i).get_context().kind);
    return out;
}

// The row texts in the same order as row_kinds(), as wide strings that compare directly with
// literals.
template <class T>
std::vector<std::wstring> row_titles(XrContextualListCtrl<T>* list)
{
    std::vector<std::wstring> out;
    for (int i = 0; i < list->XrListCtrlBase::item_count(); ++i)
        out.push_back(xr_wstring(list->get_ctx_item(i).get_text()));
    return out;
}

// Icon (index, bitmap) of row i.
template <class T>
std::pair<int, int> row_icon(XrContextualListCtrl<T>* list, int i)
{
    const auto& item = list->get_ctx_item(i);
    return {item.get_icon_index(), item.get_icon_id()};
}

// The caller owns the projection and has to keep it alive while a dialog uses it.
inline std::unique_ptr<XrProjection> test_projection()
{
    return std::unique_ptr<XrProjection>(create_projection(XrString(L"simple://100000,0,0")));
}
