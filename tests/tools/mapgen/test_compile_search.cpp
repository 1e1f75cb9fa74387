// The address, town and POI searches on a small map that the test writes
// and compiles: street names with and without their accents (and with the
// umlauts written out), house numbers (also of an interpolation way), a
// town mapped with two place nodes and named POIs of several classes, all
// through kestrova-probe search.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "common/addr/xr_addraccessor.h"
#include "common/db/xr_heapgeomstorage.h"
#include "common/misc/xr_text.h"
#include "common/storage/xr_storageaccessor.h"
#include "support/xr_command_run.h"
#include "support/xr_temp_root.h"
#include "tools/mapgen/compile_osm.h"
#include "tools/mapgen/xr_geom_census_test.h"
#include "tools/mapgen/xr_osm_text_test.h"

namespace {

// A 4 x 4 grid of 300 m blocks: streets west to east and south to north,
// house numbers on "Äulestrasse", two place nodes of one village.
OsmText accented_town()
{
    OsmText o;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            o.node(1 + 4 * r + c, c * 300.0, r * 300.0);
    const char* rows[] = {"\xC3\x84ulestrasse", ("St\xC3\xA4" "dtle"), "Landstrasse", "Zollstrasse"};
    const char* columns[] = {"M\xC3\xBCllerweg", "Mullerweg", "Essanestrasse", "B\xC3\xBChl"};
    for (int r = 0; r < 4; ++r)
        o.way(100 + r, {1 + 4 * r, 2 + 4 * r, 3 + 4 * r, 4 + 4 * r}, {{"highway", "residential"}, {"name", rows[r]}});
    for (int c = 0; c < 4; ++c)
        o.way(200 + c, {1 + c, 5 + c, 9 + c, 13 + c}, {{"highway", "residential"}, {"name", columns[c]}});
    int k = 0;
    for (double x : {40.0, 120.0, 200.0}) {
        o.node(300 + k, x, 12, {{"addr:housenumber", std::to_string(2 * k + 1)}, {"addr:street", rows[0]}});
        ++k;
    }
    // "Städtle": an interpolation way of the odd numbers 1 to 9 over two
    // pieces of the street (the junction at 300 m lies between 3 and 5).
    o.node(400, 30, 312, {{"addr:housenumber", "1"}, {"addr:street", rows[1]}});
    o.node(401, 560, 312, {{"addr:housenumber", "9"}, {"addr:street", rows[1]}});
    o.way(450, {400, 401}, {{"addr:interpolation", "odd"}});
    o.node(500, 150, 150, {{"place", "village"}, {"name", "Gamprin-Bendern"}});
    o.node(501, 700, 700, {{"place", "village"}, {"name", "Gamprin-Bendern"}});
    o.node(502, 800, 100, {{"place", "town"}, {"name", "Vaduz"}});
    o.node(600, 310, 310, {{"amenity", "restaurant"}, {"name", "Restaurant Adler"}});
    o.node(601, 610, 610, {{"tourism", "museum"}, {"name", "Landesmuseum"}});
    o.node(602, 620, 20, {{"amenity", "cafe"}, {"name", "Caf\xC3\xA9 \xC3\x84ule"}});
    o.node(603, 100, 700, {{"tourism", "museum"}, {"name", "Kunstmuseum Liechtenstein"}});
    // "Kirchgasse", a street that is no road for cars, with the numbers of
    // its buildings (32 and 43 as outlines, 50 as a multipolygon); an
    // address by a place's name ("Bendern 7"); a number too large for the
    // address database, which the compile leaves out.
    o.node(700, 320, 450);
    o.node(701, 580, 450);
    o.way(710, {700, 701}, {{"highway", "pedestrian"}, {"name", "Kirchgasse"}});
    auto square = [&o](int id, double x, double y) {
        for (int k = 0; k < 4; ++k)
            o.node(id + k, x + (k == 1 || k == 2 ? 10 : 0), y + (k >= 2 ? 10 : 0));
        return std::vector<int>{id, id + 1, id + 2, id + 3, id};
    };
    o.way(720, square(730, 400, 460),
          {{"building", "yes"}, {"addr:housenumber", "32"}, {"addr:street", "Kirchgasse"}});
    o.way(721, square(740, 500, 425), {{"building", "yes"}, {"addr:housenumber", "43"}, {"addr:street", "Kirchgasse"}});
    o.way(722, square(750, 540, 460), {});
    o.multipolygon(760, {722}, {}, {{"building", "yes"}, {"addr:housenumber", "50"}, {"addr:street", "Kirchgasse"}});
    o.node(770, 860, 760, {{"addr:housenumber", "7"}, {"addr:place", "Bendern"}});
    o.node(771, 60, 12, {{"addr:housenumber", "40000"}, {"addr:street", rows[0]}});
    return o;
}

class CompiledSearch : public ::testing::Test {
protected:
    void SetUp() override
    {
        const std::string in = root.write_file("/in/town.osm", accented_town().text());
        dir = root.dir() + "/out/town";
        XrCompileOptions options;
        options.name = "Test";
        XrCompileStats stats;
        std::string error;
        ASSERT_TRUE(xr_compile_osm_file(in, dir, options, stats, error)) << error;
    }
    // The names (first field) of the probe's result lines.
    std::vector<std::string> names(const std::string& kind, const std::string& text, const std::string& extra = "")
    {
        const XrCommandRun r =
            xr_run_command(std::string(XR_PROBE_PROGRAM) + " search " + dir + " " + kind + " '" + text + "' " + extra);
        std::vector<std::string> out;
        size_t at = 0;
        while (at < r.out.size()) {
            const size_t end = r.out.find('\n', at);
            const std::string line = r.out.substr(at, end == std::string::npos ? std::string::npos : end - at);
            at = end == std::string::npos ? r.out.size() : end + 1;
            if (!line.empty() && line.rfind("kestrova-probe", 0) != 0)
                out.push_back(line.substr(0, line.find('\t')));
        }
        return out;
    }
    XrTempRoot root;
    std::string dir;
};

TEST_F(CompiledSearch, StreetsWithAndWithoutTheirAccents)
{
    const std::string aeule = "\xC3\x84ulestrasse";
    struct Case {
        const char* typed;
        std::vector<std::string> found;
    } cases[] = {
        {"\xC3\x84ule", {aeule}},
        {"Aule", {aeule}},
        {"aulestrasse", {aeule}},
        {"Aeulestrasse", {aeule}}, // the umlaut written out
        {"AEULE", {aeule}},
        {"Muellerweg", {"Mullerweg", "M\xC3\xBCllerweg"}},
        {"Mull", {"Mullerweg", "M\xC3\xBCllerweg"}},
        {("St\xC3\xA4" "dtle"), {"St\xC3\xA4" "dtle"}},
        {"Stadtle", {("St\xC3\xA4" "dtle")}},
        {"Bueh", {"B\xC3\xBChl"}},
        {"Xyz", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        EXPECT_EQ(names("street", c.typed), c.found);
    }
}

TEST_F(CompiledSearch, HouseNumbersOfAStreetWithNumbers)
{
    struct Case {
        const char* typed;
        std::string answer;
    } cases[] = {
        {"\xC3\x84ulestrasse 3", "\xC3\x84ulestrasse 3"},
        {"Aeulestrasse 5", "\xC3\x84ulestrasse 5"},
        // A number the street lacks: the closest one, never 0.
        {"\xC3\x84ulestrasse 4", "\xC3\x84ulestrasse 4: not found; nearest number 5"},
        {"\xC3\x84ulestrasse 40", "\xC3\x84ulestrasse 40: not found; nearest number 5"},
        // A street without numbers says so (never "nearest number 0").
        {"Landstrasse 4", "Landstrasse 4: not found; the street has no numbers -1"},
        // Numbers between the ends of an interpolation way.
        {"St\xC3\xA4" "dtle 1", "St\xC3\xA4" "dtle 1"},
        {"St\xC3\xA4" "dtle 3", "St\xC3\xA4" "dtle 3"},
        {"Staedtle 5", "St\xC3\xA4" "dtle 5"},
        {"St\xC3\xA4" "dtle 4", "St\xC3\xA4" "dtle 4: not found; nearest number 5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        const std::vector<std::string> got = names("housenumber", c.typed);
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0], c.answer);
    }
}

// Numbers of buildings and multipolygons on a street that is no road for
// cars, and of an address by a place's name, stand on the nearest road.
TEST_F(CompiledSearch, HouseNumbersOfAddressPointsWithoutARoadOfTheirName)
{
    struct Case {
        const char* typed;
        std::string answer;
    } cases[] = {
        {"Kirchgasse 32", "Kirchgasse 32"},
        {"Kirchgasse 43", "Kirchgasse 43"},
        {"Kirchgasse 50", "Kirchgasse 50"},
        {"Kirchgasse 1", "Kirchgasse 1: not found; nearest number 32"},
        {"Bendern 7", "Bendern 7"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        const std::vector<std::string> got = names("housenumber", c.typed);
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0], c.answer);
    }
    EXPECT_EQ(names("street", "Kirchg"), (std::vector<std::string>{"Kirchgasse"}));
}

TEST_F(CompiledSearch, ATownWithTwoPlaceNodesIsListedOnce)
{
    EXPECT_EQ(names("city", "Gam"), (std::vector<std::string>{"Gamprin-Bendern"}));
    EXPECT_EQ(names("city", "Gam", "--at " + OsmText::at(0, 0)), (std::vector<std::string>{"Gamprin-Bendern"}));
    EXPECT_EQ(names("city", "V"), (std::vector<std::string>{"Vaduz"}));
}

// POIs by their names (and class names), with and without accents, on a
// map whose classes come from its own catalogue.
TEST_F(CompiledSearch, PoisByName)
{
    struct Case {
        const char* typed;
        std::vector<std::string> found;
    } cases[] = {
        {"Restaurant", {"Restaurant Adler"}},
        {"adler", {"Restaurant Adler"}},
        {"Landesmuseum", {"Landesmuseum"}},
        {"cafe aule", {"Caf\xC3\xA9 \xC3\x84ule"}},
        {"Hotel", {}},
        // The class name: both museums, neither of whose names has a word
        // beginning with it.
        {"Museum", {"Kunstmuseum Liechtenstein", "Landesmuseum"}},
        {"Kunst", {"Kunstmuseum Liechtenstein"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        EXPECT_EQ(names("poi", c.typed), c.found);
        EXPECT_EQ(names("poi", c.typed, "--at " + OsmText::at(0, 0)), c.found);
    }
}

// The map folder of o compiled under root with the given name, "" when
// the compile fails.
std::string compiled(const XrTempRoot& root, const OsmText& o, const std::string& name)
{
    const std::string in = root.write_file("/in/" + name + ".osm", o.text());
    const std::string dir = root.dir() + "/out/" + name;
    XrCompileOptions options;
    options.name = name;
    XrCompileStats stats;
    std::string error;
    if (!xr_compile_osm_file(in, dir, options, stats, error)) {
        ADD_FAILURE() << error;
        return std::string();
    }
    return dir;
}

// One street name in two towns: one result that counts the streets, in
// words (the count's message, never its key), beside one street of one town.
TEST(CompiledSearchTowns, AStreetOfTwoTownsIsCountedInWords)
{
    OsmText o;
    for (int town = 0; town < 2; ++town) {
        const double east = town * 5000.0;
        o.node(1 + 10 * town, east, 0);
        o.node(2 + 10 * town, east + 400, 0);
        o.node(3 + 10 * town, east + 400, 400);
        o.way(100 + town, {1 + 10 * town, 2 + 10 * town}, {{"highway", "residential"}, {"name", "Kirchweg"}});
        o.way(200 + town, {2 + 10 * town, 3 + 10 * town},
              {{"highway", "residential"}, {"name", town == 0 ? "Lindenallee" : "Bergstrasse"}});
        o.node(300 + town, east + 200, 200, {{"place", "village"}, {"name", town == 0 ? "Oberdorf" : "Unterdorf"}});
    }
    o.way(400, {2, 11}, {{"highway", "secondary"}});
    XrTempRoot root;
    const std::string dir = compiled(root, o, "Towns");
    ASSERT_FALSE(dir.empty());

    const XrCommandRun both = xr_run_command(std::string(XR_PROBE_PROGRAM) + " search " + dir + " street kirchweg");
    EXPECT_EQ(both.status, 0) << both.out;
    EXPECT_EQ(both.out.rfind("Kirchweg\t2 streets\t", 0), 0u) << both.out;
    EXPECT_EQ(both.out.find("r_str_"), std::string::npos) << both.out;
    const XrCommandRun one = xr_run_command(std::string(XR_PROBE_PROGRAM) + " search " + dir + " street linden");
    EXPECT_EQ(one.out.rfind("Lindenallee\tOberdorf\t", 0), 0u) << one.out;
}

// More house numbers than the compile places at a time: those of a street
// with no road of its name, on both sides of the one road near them, stand
// on that road as one street, the first number placed and the last alike.
TEST(CompiledSearchNumbers, ManyNumbersOfAStreetWithoutItsRoadStandOnOneStreet)
{
    OsmText o;
    o.node(1, 0, 0);
    o.node(2, 4000, 0);
    o.way(100, {1, 2}, {{"highway", "residential"}, {"name", "Hauptstrasse"}});
    o.node(200, 100, 20, {{"place", "village"}, {"name", "Langdorf"}});
    o.node(300, 50, 15, {{"addr:housenumber", "1"}, {"addr:street", "Hauptstrasse"}});
    constexpr int NUMBERS = 9000;
    for (int n = 1; n <= NUMBERS; ++n)
        o.node(1000 + n, 10 + n * 0.4, n % 2 ? 20 : -20,
               {{"addr:housenumber", std::to_string(n)}, {"addr:street", "Hintergasse"}});
    XrTempRoot root;
    const std::string dir = compiled(root, o, "Numbers");
    ASSERT_FALSE(dir.empty());

    for (const std::string typed : {"Hintergasse 1", "Hintergasse 2", "Hintergasse 4501", "Hintergasse 8999",
                                    "Hintergasse 9000", "Hauptstrasse 1"}) {
        SCOPED_TRACE(typed);
        const XrCommandRun r =
            xr_run_command(std::string(XR_PROBE_PROGRAM) + " search " + dir + " housenumber '" + typed + "'");
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_EQ(r.out.rfind(typed + "\t", 0), 0u) << r.out;
    }
    const XrCommandRun streets = xr_run_command(std::string(XR_PROBE_PROGRAM) + " search " + dir + " street hinter");
    EXPECT_EQ(streets.out.rfind("Hintergasse\tLangdorf\t", 0), 0u) << streets.out;
    EXPECT_EQ(streets.out.find("\n", streets.out.find('\n') + 1), std::string::npos) << streets.out;
}

// "Long Road": a road of rungs pieces of 20 m from west to east, crossed
// at each of its nodes by a road without a name, in the village Langdorf;
// house number 2k + 1 beside its piece k, for the first and the last piece
// or (every) for each.
OsmText long_road(int rungs, bool every)
{
    OsmText o;
    std::vector<int> refs;
    for (int i = 0; i <= rungs; ++i) {
        o.node(1 + i, i * 20.0, 0);
        o.node(100000 + i, i * 20.0, -50);
        o.node(200000 + i, i * 20.0, 50);
        o.way(1000000 + i, {100000 + i, 1 + i, 200000 + i}, {{"highway", "residential"}});
        refs.push_back(1 + i);
    }
    o.way(10, refs, {{"highway", "residential"}, {"name", "Long Road"}});
    o.node(300000, rungs * 10.0, 200, {{"place", "village"}, {"name", "Langdorf"}});
    for (int k = 0; k < rungs; ++k)
        if (every || k == 0 || k == rungs - 1)
            o.node(400000 + k, k * 20.0 + 10, 8,
                   {{"addr:housenumber", std::to_string(2 * k + 1)}, {"addr:street", "Long Road"}});
    return o;
}

// A street of more pieces than a block of the address database holds is
// written (it refused the whole file: "street record larger than a block:
// Long Road"): in a block of its own; one of more than its record holds
// keeps its numbered pieces and as many others as fit. Each of its pieces
// is named by its road record, and the street is found once, with the
// numbers of its first and last pieces. A street with numbers on more
// pieces than its record holds refuses the file, named with its way and
// the bound.
TEST(CompiledSearchLongStreets, AStreetOfMorePiecesThanABlockHoldsIsWritten)
{
    struct Case {
        const char* name;
        int rungs;
        bool every;
        int listed; // the pieces of the street's record
        std::string refusal; // its start; empty: it compiles
    };
    const Case cases[] = {
        {"larger than a block", 1500, false, 1500, ""},
        {"more pieces than a record holds", 9000, false, 8191, ""},
        {"numbers on more pieces than a record holds", 5500, true, 0,
            "street Long Road in Langdorf has house numbers on 5500 road pieces, more than its record holds ("},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        XrTempRoot root;
        const std::string in = root.write_file("/in/long.osm", long_road(c.rungs, c.every).text());
        const std::string dir = root.dir() + "/out/long";
        XrCompileOptions options;
        options.name = "Long";
        XrCompileStats stats;
        std::string error;
        const bool compiled = xr_compile_osm_file(in, dir, options, stats, error);
        if (!c.refusal.empty()) {
            EXPECT_FALSE(compiled);
            EXPECT_EQ(error.substr(0, c.refusal.size()), c.refusal);
            EXPECT_TRUE(error.ends_with("): way 10")) << error;
            continue;
        }
        ASSERT_TRUE(compiled) << error;
        const XrCommandRun streets = xr_run_command(std::string(XR_PROBE_PROGRAM) + " search " + dir + " street long");
        EXPECT_EQ(streets.out.rfind("Long Road\tLangdorf\t", 0), 0u) << streets.out;
        EXPECT_EQ(streets.out.find('\n'), streets.out.size() - 1) << streets.out;
        for (const int number : {1, 2 * c.rungs - 1}) {
            const std::string typed = "Long Road " + std::to_string(number);
            const XrCommandRun r =
                xr_run_command(std::string(XR_PROBE_PROGRAM) + " search " + dir + " housenumber '" + typed + "'");
            EXPECT_EQ(r.out.rfind(typed + "\t", 0), 0u) << r.out;
        }
        // The record's pieces, and the name of every road's record.
        auto addr_file = std::make_unique<XrFileStorageAccessor>();
        ASSERT_TRUE(addr_file->open(XrString((dir + "/addr.dat").c_str()), true));
        XrAddrAccessor addr;
        addr.set_storage(addr_file.release());
        ASSERT_EQ(addr.open(), XrAddrAccessor::OK);
        // The one street.
        ASSERT_EQ(addr.find_first_street(L"", false), XrAddrAccessor::OK);
        XrString name;
        ASSERT_EQ(addr.get_next_street(&name, nullptr, nullptr, nullptr, nullptr), XrAddrAccessor::OK);
        EXPECT_EQ(xr_utf8(name), "Long Road");
        int listed = 0;
        XrGid gid = 0;
        short lf, lt, rf, rt;
        XrAddrAccessor::NumType ltype, rtype;
        while (addr.get_next_segment(gid, lf, lt, ltype, rf, rt, rtype) == XrAddrAccessor::OK)
            ++listed;
        EXPECT_EQ(listed, c.listed);
        const std::unique_ptr<XrSimpleGeomStorage> roads = xr_open_geom_file(dir + "/roads.qt");
        ASSERT_TRUE(roads);
        std::unique_ptr<XrGeomCursor> cur(roads->get_cursor(nullptr, 0));
        ASSERT_TRUE(cur);
        const BYTE* rec = nullptr;
        XrGeomStorage::XrRecordType kind;
        int named = 0, records = 0;
        while (cur->get_next_record(rec, kind) == XrGeomCursor::OK) {
            ASSERT_TRUE(cur->get_current_record_geom_id(gid));
            ++records;
            XrString road_name;
            if (addr.get_street_by_gid(gid, road_name, nullptr, nullptr, 0, nullptr) == XrAddrAccessor::OK &&
                xr_utf8(road_name) == "Long Road")
                ++named;
        }
        EXPECT_EQ(named, c.rungs);
        EXPECT_EQ(records, stats.edges);
    }
}

} // namespace
