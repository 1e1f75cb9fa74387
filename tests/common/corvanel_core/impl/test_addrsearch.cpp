// The address search: county lines, streets by prefix with merging and
// allowed counties, street-type spellings, continuations, upper counties
// and house-number positions.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/addr/addr_test_util.h"
#include "common/corvanel_core/impl/provider_files.h"
#include "common/corvanel_core/impl/xr_addrsearchproviderimpl.h"
#include "common/corvanel_core/impl/xr_mapsettingsproviderimpl.h"
#include "common/corvanel_core/interfaces/xr_mapprovider.h"
#include "common/db/xr_simplegeomstorage.h"
#include "support/xr_temp_root.h"
#include "tools/mapgen/xrqt_writer.h"

namespace {

// Checks the address search against a small database built in memory, plus its static helpers for
// county lines, nearest numbers and points on a polyline. The AddrSearch fixture describes
// counties and streets in a writer; open() turns them into a database and hands it to the
// registered map provider, where the search provider looks for it. Results come back through the
// observer Collect, which copies each one and counts the null calls that mean more matches exist.
// A test must call open() before it searches, and any change to the writer has to come before
// that.
struct Collect : XrAddrSearchProviderObserver {
    std::vector<XrAddrSearchResult> got;
    int nulls = 0;
    void matching_address_found(XrAddrSearchResult* r) override
    {
        if (r == nullptr)
            ++nulls;
        else
            got.push_back(*r);
    }
    std::vector<std::wstring> names() const
    {
        std::vector<std::wstring> out;
        for (const auto& r : got)
            out.emplace_back(r.name.c_str());
        return out;
    }
};

class AddrMapProvider : public XrMapProvider {
public:
    AddrMapProvider() { XrSingleton::set_instance(XrString(L"XrMapProvider"), static_cast<XrMapProvider*>(this)); }
    ~AddrMapProvider() override { XrSingleton::set_instance(XrString(L"XrMapProvider"), nullptr); }
    // Null until a test opens a database, and null again after accessor.reset(), which the death
    // test relies on.
    XrAddrAccessor* get_addr_accessor() override { return accessor.get(); }
    XrSimpleGeomStorage* get_pb_storage() override { return pb.get(); }
    XrSimpleGeomStorage* get_pc_storage() override { return pc.get(); }
    std::unique_ptr<XrAddrAccessor> accessor;
    // Both stay null except in the test for places inside an area, which fills them from files.
    std::unique_ptr<XrSimpleGeomStorage> pb, pc;
};

// A geometry file of text records, opened as a stored storage.
std::unique_ptr<XrSimpleGeomStorage> text_storage(const std::string& path,
                                                  const std::vector<std::unique_ptr<XrTextGeomRec>>& recs,
                                                  int attr_count)
{
    // Number of attribute bytes per record in the file; it has to fit what the caller set on its
    // records.
    XrGeomFileOptions o;
    o.attr_count = attr_count;
    std::vector<XrGeomRec*> all;
    // The writer takes plain pointers, so recs must keep the records alive until write_xrqt()
    // returns.
    for (const auto& r : recs)
        all.push_back(r.get());
    std::string error;
    EXPECT_TRUE(write_xrqt(path, all, o, error)) << error;
    auto s = std::make_unique<XrSimpleGeomStorage>(open_storage_accessor(XrString(path.c_str()), true), false, false,
                                                   nullptr);
    // A non-fatal check, because the ASSERT macros of GoogleTest can only be used in functions
    // returning void.
    EXPECT_EQ(s->open(), XrStoredGeomStorage::OPENED);
    return s;
}

// Drops the Unicode marks for left-to-right embedding (202A), right-to-left embedding (202B) and
// the end of an embedding (202C), so that expectations can be written as plain text.
std::wstring strip_marks(const XrString& s)
{
    std::wstring out;
    for (const TCHAR* p = s.c_str(); *p != 0; ++p)
        if (*p != 0x202A && *p != 0x202B && *p != 0x202C)
            out += *p;
    return out;
}

// The constructor only fills the writer, so a test can still replace or extend it before open().
// The data is chosen for overlaps: Main Street exists in all three cities, Ohio holds two of them,
// and Oak appears once as "St" and once as "Street".
struct AddrSearch : ::testing::Test {
    AddrSearch()
    {
        XrSingleton::set_instance(XrString(L"XrMapSettingsProvider"), static_cast<XrMapSettingsProvider*>(&settings));
        springfield = writer.add_county("Springfield#Clark County#Ohio");
        dayton = writer.add_county("Dayton#Montgomery County#Ohio");
        austin = writer.add_county("Austin#Travis County#Texas");
        // Left side 1 to 9 and right side 2 to 10, so the whole street runs from 1 to 10. Dayton's
        // runs from 1 to 6 and Austin's from 11 to 20, which lets tests tell the three apart by
        // their range.
        writer.add_street(street("Main Street", springfield, {seg(1, 1, 9, 2, 10)}));
        writer.add_street(street("Main Street", dayton, {seg(2, 1, 5, 2, 6)}));
        writer.add_street(street("Main Street", austin, {seg(3, 11, 19, 12, 20)}));
        // Streets added without segments have no house numbers; the closest-number test needs one
        // like this.
        writer.add_street(street("Maple Avenue", dayton));
        writer.add_street(street("Oak St", springfield));
        writer.add_street(street("Oak Street", austin));
        writer.add_street(street("1st Street", austin));
        writer.add_street(street("12th Street", austin));
        writer.add_street(street("North Road", austin));
    }
    ~AddrSearch() override { XrSingleton::set_instance(XrString(L"XrMapSettingsProvider"), nullptr); }

    static XrAddrSegmentDef seg(std::uint32_t gid, int lf, int lt, int rf, int rt)
    {
        XrAddrSegmentDef s;
        s.gid = gid;
        s.left_from = lf;
        s.left_to = lt;
        s.right_from = rf;
        s.right_to = rt;
        return s;
    }

    // Builds the database from the writer as it is now; later additions to the writer do not reach
    // the accessor.
    void open()
    {
        bytes = build_db(writer);
        maps.accessor = open_db(bytes);
    }

    // The default max of 20 is well above the nine streets of the fixture, so no result is cut off
    // unless a test passes a smaller one.
    Collect streets(const wchar_t* text, int max = 20, XrBinaryString<XrAddrSearchStreet>* allowed = nullptr)
    {
        Collect c;
        const XrString t(text);
        provider.search_streets(&t, nullptr, allowed, &c, max);
        return c;
    }

    ProviderFiles files;
    XrMapSettingsProviderImpl settings;
    AddrMapProvider maps;
    XrAddrWriter writer;
    std::vector<BYTE> bytes;
    std::uint32_t springfield = 0, dayton = 0, austin = 0;
    XrAddrSearchProviderImpl provider;
};

// A county text has three parts split by '#', and m picks, counted from 1, the part shown on the
// first line. The remaining parts go to the second line; with upper set the third part is left
// out. For m = 2 the lines are "Clark County" and "(Ohio Springfield)", or just "(Springfield)"
// with upper.
TEST(AddrCountyLines, ByPartAndByUpperCounty)
{
    struct Case {
        const wchar_t* text;
        int m;
        bool upper;
        const wchar_t* first;
        const wchar_t* second;
    } cases[] = {
        {L"Springfield#Clark County#Ohio", 1, false, L"Springfield", L"(Ohio Clark County)"},
        {L"Springfield#Clark County#Ohio", 1, true, L"Springfield", L"(Clark County)"},
        {L"Springfield#Clark County#", 1, false, L"Springfield", L"(Clark County)"},
        {L"Springfield#Clark County#Ohio", 2, false, L"Clark County", L"(Ohio Springfield)"},
        {L"Springfield#Clark County#Ohio", 2, true, L"Clark County", L"(Springfield)"},
        {L"Springfield#Clark County#Ohio", 3, false, L"Ohio", L"Springfield (Clark County)"},
    };
    for (const Case& c : cases) {
        XrString a, b;
        ASSERT_TRUE(XrAddrSearchProviderImpl::county_lines(XrString(c.text), c.m, c.upper, a, b)) << c.text;
        EXPECT_EQ(strip_marks(a), c.first);
        EXPECT_EQ(strip_marks(b), c.second);
        // strip_marks() hid the marks from the comparisons above, so the opening and the closing
        // one are checked here on the raw text.
        EXPECT_EQ(a.char_at(0), 0x202A);
        EXPECT_EQ(b.char_at(b.length() - 1), 0x202C);
    }
    XrString a, b;
    // Refused because the chosen first part is empty; the next text is refused although its first
    // part is filled, as it has one separator instead of two.
    EXPECT_FALSE(XrAddrSearchProviderImpl::county_lines(XrString(L"##x"), 1, false, a, b));
    EXPECT_FALSE(XrAddrSearchProviderImpl::county_lines(XrString(L"One#part"), 1, false, a, b));
    // Arabic letters, so the line has to open with the right-to-left mark instead of 202A.
    ASSERT_TRUE(XrAddrSearchProviderImpl::county_lines(XrString(L"\x0628#\x062C#"), 1, false, a, b));
    EXPECT_EQ(a.char_at(0), 0x202B);
}

TEST_F(AddrSearch, SameNamedStreetsMergeUnlessCountiesAreGiven)
{
    open();
    Collect c = streets(L"main");
    ASSERT_EQ(c.got.size(), 1u);
    EXPECT_EQ(c.got[0].kind, XrAddrSearchResult::MergedStreets);
    EXPECT_EQ(c.got[0].street_count, 3);
    EXPECT_STREQ(c.got[0].details.c_str(), L"3 streets");
    // Strictly ascending, so the merged list is sorted by county and also holds no county twice.
    // The house-number test depends on this order when it picks entry 2.
    for (int i = 1; i < 3; ++i)
        EXPECT_LT(c.got[0].streets.get(i - 1).county, c.got[0].streets.get(i).county);

    // With a list of allowed counties the same text gives one result per street instead of a
    // merged one. Dayton is not listed, so two of the three remain.
    XrBinaryString<XrAddrSearchStreet> allowed;
    allowed.append({springfield, 0});
    allowed.append({austin, 0});
    Collect two = streets(L"main", 20, &allowed);
    ASSERT_EQ(two.got.size(), 2u);
    for (const auto& r : two.got) {
        EXPECT_EQ(r.kind, XrAddrSearchResult::Street);
        EXPECT_EQ(r.street_count, 1);
    }
    // The details must name the city, since both results carry the same street name.
    EXPECT_NE(strip_marks(two.got[0].details).find(L"Springfield"), std::wstring::npos);

    EXPECT_EQ(streets(L"ma").names(), (std::vector<std::wstring>{L"Main Street", L"Maple Avenue"}));
    EXPECT_TRUE(streets(L"mz").got.empty());
}

// The street search delivers max - 1 results, then one null when a max-th
// exists; the county search max results, then the null.
TEST_F(AddrSearch, DeliversMaxThenMore)
{
    open();
    // "ma": Main Street and Maple Avenue.
    const struct {
        int max;
        std::vector<std::wstring> names;
        int nulls;
    } cases[] = {
        {0, {}, 1},
        {1, {}, 1},
        {2, {L"Main Street"}, 1},
        {3, {L"Main Street", L"Maple Avenue"}, 0},
    };
    // With max 2 there is room for one result, and the second match turns into the null. With max
    // 3 both matches fit and no third exists, so no null follows. A max of 0 behaves like 1: no
    // result, but still the null.
    for (const auto& c : cases) {
        const Collect got = streets(L"ma", c.max);
        EXPECT_EQ(got.names(), c.names) << c.max;
        EXPECT_EQ(got.nulls, c.nulls) << c.max;
    }
    // Every county matches the empty text.
    Collect counties;
    // Three counties match and max is 2, so two are delivered and the third shows up only as the
    // null.
    provider.search_counties(XrString(L""), nullptr, nullptr, &counties, 2);
    EXPECT_EQ(counties.got.size(), 2u) << "one more than the street search";
    EXPECT_EQ(counties.nulls, 1);
}

// An empty list of allowed counties, or an exact-street search without an
// address database, is the caller's fault.
TEST_F(AddrSearch, EmptyAllowedListOrNoDatabaseIsFatal)
{
    open();
    XrBinaryString<XrAddrSearchStreet> none;
    Collect c;
    // The statement runs in a child process, so the abort leaves this fixture usable for the next
    // check. The pattern is the text of the assertion itself: rewording the condition breaks the
    // test, and so does a build with NDEBUG.
    EXPECT_DEATH(streets(L"ma", 20, &none), "Assertion `allowed_counties->items\\(\\) > 0' failed");
    EXPECT_DEATH(provider.search_counties(XrString(L"o"), nullptr, &none, &c, 10),
                 "Assertion `allowed_counties->items\\(\\) > 0' failed");
    // Takes the database away, so the map provider now returns a null accessor.
    maps.accessor.reset();
    XrPoint at(0, 0);
    EXPECT_DEATH(provider.search_exact_streets(0, 0, &at, nullptr, &c), "Assertion `addr_accessor' failed");
}

TEST_F(AddrSearch, StreetTypeSpellingsFindEachStreetOnce)
{
    open();
    // Either spelling must find both stored spellings, and a street reached through more than one
    // variant must still be listed once.
    EXPECT_EQ(streets(L"oak street").names(), (std::vector<std::wstring>{L"Oak St", L"Oak Street"}));
    EXPECT_EQ(streets(L"oak st").names(), (std::vector<std::wstring>{L"Oak St", L"Oak Street"}));
    // The same applies to direction words: "n" has to match the stored "North".
    EXPECT_EQ(streets(L"n road").names(), std::vector<std::wstring>{L"North Road"});
    // Every word a street type (eight spellings each, 8^12 scans): the forks
    // stop at the bound of the scans.
    streets(L"st st st st st st st st st st st st");
    // Twelve words with eight spellings each would need 8^12, about 69 billion, scans. Equality,
    // not merely "at most", shows that the search really ran into the bound.
    EXPECT_EQ(provider.get_last_street_scans(), XrAddrSearchProviderImpl::MAX_STREET_SCANS);
}

TEST_F(AddrSearch, ContinuationsShowDigitsAsTyped)
{
    // Replaces the fixture's data, so that every street in the database starts with the digit 1.
    // It has to happen before open().
    writer = XrAddrWriter();
    const std::uint32_t c = writer.add_county("Town#Area#");
    for (const char* n : {"1st Street", "12th Street", "13th Avenue", "14th Road"})
        writer.add_street(street(n, c));
    XrAddrFileOptions options;
    open();
    XrArray<XrString> out;
    int first = 0, second = 0;
    ASSERT_TRUE(provider.get_continuations(XrString(L"1"), nullptr, out, first, second));
    ASSERT_GT(out.get_num_items(), 0);
    for (int i = 0; i < out.get_num_items(); ++i) {
        const std::wstring s = out.get_item_ptr(i)->c_str();
        // Each continuation must keep the typed digit in front and end in three dots.
        EXPECT_EQ(s.front(), L'1') << s;
        EXPECT_EQ(s.substr(s.size() - 3), L"...") << s;
    }
    out.remove_all();
    // Accepts either a false return or an empty list; only true together with entries is an error.
    // The list was emptied above so that older entries cannot count.
    EXPECT_FALSE(provider.get_continuations(XrString(L"zz"), nullptr, out, first, second) && out.get_num_items() > 0);
}

TEST_F(AddrSearch, UpperCountiesAndTheirFilter)
{
    open();
    XrArray<XrString>* upper = provider.get_upper_counties();
    ASSERT_NE(upper, nullptr);
    std::vector<std::wstring> names;
    for (int i = 0; i < upper->get_num_items(); ++i)
        names.emplace_back(upper->get_item_ptr(i)->c_str());
    // The middle parts of the three county texts, each listed once and in alphabetical order.
    EXPECT_EQ(names, (std::vector<std::wstring>{L"Clark County", L"Montgomery County", L"Travis County"}));

    Collect by_upper;
    provider.search_counties_by_uppercounty(XrString(L"Travis County"), &by_upper, 5);
    ASSERT_EQ(by_upper.got.size(), 1u);
    EXPECT_EQ(strip_marks(by_upper.got[0].details), L"(Travis County)");

    provider.set_upper_county_filter(XrString(L"Clark County"));
    // Main Street exists in three cities, but only Springfield lies in Clark County, so a single
    // street is left. The county search below shrinks from three to one for the same reason.
    EXPECT_EQ(streets(L"main").got.size(), 1u);
    Collect counties;
    provider.search_counties(XrString(L""), nullptr, nullptr, &counties, 10);
    EXPECT_EQ(counties.names().size(), 1u);

    // A stored filter that names no upper county of this map is not a filter.
    provider.clear_upper_county_filter();
    settings.set_last_filter(XrString(L"Nowhere"));
    XrString out;
    // A stored name the map does not know is rejected, and the rejection is not remembered: the
    // next call reads the settings again and accepts the valid name.
    EXPECT_FALSE(provider.get_upper_county_filter(out));
    settings.set_last_filter(XrString(L"Travis County"));
    EXPECT_TRUE(provider.get_upper_county_filter(out));
    EXPECT_STREQ(out.c_str(), L"Travis County");
}

// A filter taken from the map settings is remembered until reset: after a
// map switch the new map's settings decide, and the stored text stays.
TEST_F(AddrSearch, ResetForgetsTheRememberedFilterButNotTheStoredOne)
{
    open();
    settings.set_last_filter(XrString(L"Travis County"));
    XrString out;
    ASSERT_TRUE(provider.get_upper_county_filter(out));
    // Emptying the stored text must not change the answer yet, because the provider already took
    // the filter over in the call before.
    settings.set_last_filter(XrString(L""));
    EXPECT_TRUE(provider.get_upper_county_filter(out)) << "remembered";
    provider.reset();
    // After the reset the provider reads the settings again, finds the empty text and reports no
    // filter.
    EXPECT_FALSE(provider.get_upper_county_filter(out));
    EXPECT_TRUE(settings.get_last_filter().is_empty());
    settings.set_last_filter(XrString(L"Clark County"));
    provider.reset();
    ASSERT_TRUE(provider.get_upper_county_filter(out));
    EXPECT_STREQ(out.c_str(), L"Clark County");
    // Neither the reset nor the lookup may write to the settings.
    EXPECT_STREQ(settings.get_last_filter().c_str(), L"Clark County");
}

TEST_F(AddrSearch, CountiesByNameAndInAllowedList)
{
    open();
    Collect all;
    provider.search_counties(XrString(L"o"), nullptr, nullptr, &all, 10);
    // "Ohio" is the third part of two counties: one result, merged.
    bool merged = false;
    // Looks through all results, since where the merged one stands in the list is not part of the
    // check.
    for (const auto& r : all.got)
        merged |= r.street_count == 2 && r.details.is_empty();
    EXPECT_TRUE(merged);

    XrBinaryString<XrAddrSearchStreet> allowed;
    // The second value is the position of a chosen street. It only has to come back unchanged
    // below, so it need not point to a real street of the database.
    allowed.append({springfield, 0x10004});
    allowed.append({dayton, 0x20008});
    Collect some;
    // "d" matches Dayton but not Springfield, so one of the two allowed counties is found.
    provider.search_counties(XrString(L"d"), nullptr, &allowed, &some, 10);
    ASSERT_EQ(some.got.size(), 1u);
    EXPECT_EQ(some.got[0].kind, XrAddrSearchResult::AllowedCounty);
    // The city of a chosen street keeps that street's record in the city.
    ASSERT_EQ(some.got[0].streets.items(), 1);
    EXPECT_EQ(some.got[0].streets.get(0).county, dayton);
    EXPECT_EQ(some.got[0].streets.get(0).position, 0x20008u);
    Collect capped;
    provider.search_counties(XrString(L""), nullptr, &allowed, &capped, 1);
    // Both allowed counties match the empty text; with max 1 the first is delivered and the second
    // becomes the null.
    EXPECT_EQ(capped.got.size(), 1u);
    EXPECT_EQ(capped.nulls, 1);
}

// With no county of that name, the places inside a named area are found.
TEST_F(AddrSearch, PlacesInsideANamedAreaWhenNoCountyMatches)
{
    open();
    const std::string dir = files.root().make_dirs("/places");
    std::vector<std::unique_ptr<XrTextGeomRec>> places;
    // The returned pointer stays valid while the vector grows, because the vector moves only the
    // owning pointers, not the records. It dies with places.clear().
    auto place = [&](int id, int x, const char* name) {
        places.push_back(std::make_unique<XrTextGeomRec>(id, x, 10000, 1, 0, name));
        return places.back().get();
    };
    place(1, 11000, "Riverton Mall");
    place(2, 13000, "Riverton Park");
    place(3, 10500, "Other");
    // Written to its file before the loop clears places. Only the area storage changes between the
    // two rounds.
    maps.pc = text_storage(dir + "/pc.qt", places, 0);
    for (int attr_count : {3, 1}) {
        places.clear();
        XrTextGeomRec* area = place(9, 10000, "Riverton");
        // The three bytes are read with the highest first: 0x0FA0 is 15 * 256 + 160 = 4000. A
        // square of that side around x 10000 reaches from 8000 to 12000, so it holds the place at
        // 11000 but not the one at 13000.
        const BYTE side[3] = {0x00, 0x0F, 0xA0}; // 4000 map units
        // In the second round only the first byte is stored, which is too short for a size, so the
        // default applies.
        area->set_attributes(side, attr_count);
        // Each round gets a file name of its own, because maps.pb still holds the storage of the
        // previous round while the new file is written.
        maps.pb = text_storage(dir + "/pb" + std::to_string(attr_count) + ".qt", places, attr_count);
        Collect c;
        const XrPoint pos(10000, 10000);
        provider.search_counties(XrString(L"riverton"), const_cast<XrPoint*>(&pos), nullptr, &c, 10);
        std::vector<std::wstring> want = {L"Riverton Mall"};
        if (attr_count < 3) // no size stored: the default square of 20000 holds both
            want.push_back(L"Riverton Park");
        // "Other" at x 10500 lies inside both squares and must still be missing, as its name does
        // not match the text.
        EXPECT_EQ(c.names(), want) << attr_count;
        ASSERT_FALSE(c.got.empty());
        EXPECT_EQ(c.got[0].kind, XrAddrSearchResult::Place);
        // From x 10000 to x 11000 at the same y. The nearer place comes first in both rounds.
        EXPECT_DOUBLE_EQ(c.got[0].distance, 1000.0);
    }
}

TEST_F(AddrSearch, HouseNumberRange)
{
    open();
    Collect c = streets(L"main");
    ASSERT_EQ(c.got.size(), 1u);
    int lo = 0, hi = 0;
    // Entry 2 is Austin's street. The range spans both sides of the road: 11 to 19 on the left and
    // 12 to 20 on the right give 11 to 20.
    provider.get_house_number_range(static_cast<int>(c.got[0].streets.get(2).position), lo, hi);
    EXPECT_EQ(lo, 11);
    EXPECT_EQ(hi, 20);
}

// Asking for the exact number only: a number the street lacks gives (0, 0)
// and the closest number it has, -1 for a street without numbers (never 0);
// allowing the closest number hands that number back.
TEST_F(AddrSearch, ExactNumberOrTheClosestOne)
{
    open();
    int numbered = -1;
    const Collect main = streets(L"main");
    ASSERT_EQ(main.got.size(), 1u);
    for (int i = 0; i < main.got[0].streets.items(); ++i) {
        int lo = 0, hi = 0;
        provider.get_house_number_range(static_cast<int>(main.got[0].streets.get(i).position), lo, hi);
        // Only Springfield's Main Street has the range 1 to 10. If none matched, numbered would
        // stay -1 and the assertion after the loop would stop the test.
        if (lo == 1 && hi == 10)
            numbered = static_cast<int>(main.got[0].streets.get(i).position);
    }
    ASSERT_GE(numbered, 0);
    const Collect maple = streets(L"maple");
    ASSERT_EQ(maple.got.size(), 1u);
    const int bare = static_cast<int>(maple.got[0].streets.get(0).position);
    struct Case {
        int street;
        int typed;
        bool exact_only;
        int number; // afterwards
        bool origin;
    } cases[] = {
        {numbered, 12, true, 10, true},
        {numbered, 0, true, 1, true},
        {bare, 4, true, -1, true},
        {numbered, 12, false, 10, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed * 10 + c.exact_only);
        int n = c.typed;
        // n is passed by reference: it goes in as the typed number and comes back as the number
        // found, as with 12 becoming 10 on a street that ends at 10.
        const XrPoint p = provider.get_house_number_position(c.street, n, c.exact_only);
        EXPECT_EQ(n, c.number);
        // The last case allows the closest number, so a real position is expected there; its
        // coordinates are not checked.
        if (c.origin) {
            EXPECT_TRUE(p.x == 0 && p.y == 0);
        }
    }
}

// The cases show what kind does: 0 admits even numbers, 1 odd ones, 2 both, and 3 none, which
// gives 0. Bounds may come in either order. Number 4 among the odd numbers 1 to 9 lies between 3
// and 5, and the higher one wins both for 1..9 and for 9..1. In the last case 9 is within the
// bounds but odd, so the result is 8.
TEST(AddrNearestNumber, ParityAndBounds)
{
    struct Case {
        int n, a, b, kind, want;
        bool exact;
    } cases[] = {
        {5, 1, 9, 1, 5, true},   {4, 1, 9, 1, 5, false},  {4, 9, 1, 1, 5, false}, {0, 2, 10, 0, 2, false},
        {12, 2, 10, 0, 10, false}, {7, 2, 10, 2, 7, true}, {7, 2, 10, 3, 0, false}, {9, 2, 9, 0, 8, false},
    };
    for (const Case& c : cases) {
        // Starts as the opposite of what is expected, so the check fails if the function never
        // sets it.
        bool exact = !c.exact;
        EXPECT_EQ(XrAddrSearchProviderImpl::nearest_number(c.n, c.a, c.b, c.kind, exact), c.want) << c.n;
        EXPECT_EQ(exact, c.exact) << c.n;
    }
}

TEST(AddrPointOnPolyline, FractionAndSide)
{
    // Two legs of 100 units with a right angle at (100, 0), so the middle of the total length of
    // 200 is exactly the corner.
    const XrPoint line[] = {XrPoint(0, 0), XrPoint(100, 0), XrPoint(100, 100)};
    // No number: the middle of the length, not moved.
    EXPECT_EQ(XrAddrSearchProviderImpl::point_on_polyline(line, 3, 1, 9, 0, true), XrPoint(100, 0));
    // 1..9: number 5 lies at t = (2 + 1) / (4 + 2) = 0.5, one unit to the side.
    const XrPoint left = XrAddrSearchProviderImpl::point_on_polyline(line, 3, 1, 9, 5, true);
    const XrPoint right = XrAddrSearchProviderImpl::point_on_polyline(line, 3, 1, 9, 5, false);
    EXPECT_NEAR(left.x, 100, 1); // truncated after the unit step
    EXPECT_NEAR(right.x, 100, 1);
    // One unit to each side makes a distance of 2. It shows up in y because at the corner the step
    // is taken across the first, horizontal leg.
    EXPECT_EQ(std::abs(left.y - right.y), 2);
    // Descending bounds run from the far end.
    const XrPoint first = XrAddrSearchProviderImpl::point_on_polyline(line, 3, 9, 1, 9, true);
    // Number 9 is the first bound here, so t = (0 + 1) / (4 + 2), about 33 units from the start of
    // the line. With bounds 1..9 the same number would lie on the second leg, at x near 100.
    EXPECT_LT(first.x, 50);
    // A line of a single point has no direction to step aside from, so the point itself comes
    // back.
    EXPECT_EQ(XrAddrSearchProviderImpl::point_on_polyline(line, 1, 1, 9, 5, true), XrPoint(0, 0));
}

} // namespace
