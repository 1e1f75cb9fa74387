// kestrova-probe search on a map folder with an address database, a
// settlement layer and a POI set.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "probe_run.h"
#include "support/xr_temp_root.h"
#include "tests/common/corvanel_core/impl/map_folder.h"

namespace {

struct ProbeFiles {
    static std::string read(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
};

class ProbeSearch : public ::testing::Test {
protected:
    void SetUp() override
    {
        card = root.dir() + "/card/";
        write_static_configuration(card);
        // The map's own POIs: the POI layer over a geometry file.
        std::string conf = ProbeFiles::read(card + "kestrova/maemo.reg");
        const std::string memory = "storage=memory";
        ASSERT_NE(conf.find(memory), std::string::npos);
        conf.replace(conf.find(memory), memory.size(), "storage=simple\nresource=?:/mapdata/poi.qt");
        write_bytes(card + "kestrova/maemo.reg", conf);
        write_test_map(card + "mapdata");
        XrTextGeomRec fuel(7, 200, 300, 5, 0, "Harbour Fuel");
        std::vector<XrGeomRec*> own = {&fuel};
        std::string err;
        ASSERT_TRUE(write_xrqt(card + "mapdata/poi.qt", own, XrGeomFileOptions(), err)) << err;
        write_bytes(root.dir() + "/usr/share/kestrova/poi.reg", "REGEDIT4\n[\\poi\\default]\n5=Fuel stations\n");
        const std::string set = card + "mapdata/poi/shops";
        write_bytes(set + "/shops.poi", "REGEDIT4\n[\\data]\ndata=data.qt\ninternal_type=1\n"
                                        "[\\data\\name\\ENG]\n0=Shops\n");
        XrTextGeomRec a(1, 100, 100, 0, 0, "Corner Shop");
        XrTextGeomRec b(2, 5000, 100, 0, 0, "Book Shop");
        XrTextGeomRec c(3, 300, 100, 0, 0, "Bakery");
        std::vector<XrGeomRec*> recs = {&a, &b, &c};
        std::string error;
        ASSERT_TRUE(write_xrqt(set + "/data.qt", recs, XrGeomFileOptions(), error)) << error;
    }

    ProbeRun search(const std::string& args) { return run_probe("search " + card + " " + args); }

    XrTempRoot root;
    std::string card;
};

TEST_F(ProbeSearch, EachKindPrintsItsResults)
{
    ProbeRun poi = search("poi book");
    EXPECT_EQ(poi.status, 0) << poi.out;
    EXPECT_NE(poi.out.find("Book Shop"), std::string::npos) << poi.out;
    EXPECT_EQ(poi.out.find("Corner Shop"), std::string::npos) << poi.out;
    // "shop" is also the class name of the set: all three, nearest first.
    ProbeRun near = search("poi shop --at 0.001,0.001");
    EXPECT_EQ(near.status, 0) << near.out;
    EXPECT_LT(near.out.find("Corner Shop"), near.out.find("Bakery")) << near.out;
    EXPECT_LT(near.out.find("Bakery"), near.out.find("Book Shop")) << near.out;

    ProbeRun street = search("street main");
    EXPECT_EQ(street.status, 0) << street.out;
    EXPECT_NE(street.out.find("Main Street"), std::string::npos) << street.out;

    ProbeRun city = search("city main");
    EXPECT_EQ(city.status, 0) << city.out;
    EXPECT_NE(city.out.find("Main square"), std::string::npos) << city.out;

    ProbeRun more = search("continuations ma");
    EXPECT_EQ(more.status, 0) << more.out;

    // The map's own POI, of a class of the program's catalogue, found by its class name too.
    ProbeRun fuel = search("poi fuel");
    EXPECT_NE(fuel.out.find("Harbour Fuel"), std::string::npos) << fuel.out;

    EXPECT_EQ(search("nothing x").status, 2);
    EXPECT_EQ(run_probe("search /nonexistent poi x").status, 1);
}

// Searching draws nothing: it runs with no display and no X server that it
// could start (none on the PATH), finds what it finds with one, and the
// map's colours raise no complaint.
TEST_F(ProbeSearch, RunsWithoutADisplay)
{
    const struct {
        const char* args;
        const char* found;
    } cases[] = {{"poi book", "Book Shop"}, {"poi fuel", "Harbour Fuel"}, {"street main", "Main Street"},
                 {"city main", "Main square"}};
    for (const auto& c : cases) {
        ProbeRun shown = search(c.args);
        ProbeRun headless = xr_run_command("env -u DISPLAY PATH=/nonexistent " + std::string(XR_TEST_BINARY_DIR) +
                                           "/tools/probe/kestrova-probe search " + card + " " + c.args);
        EXPECT_EQ(headless.status, 0) << c.args << "\n" << headless.out;
        EXPECT_NE(headless.out.find(c.found), std::string::npos) << c.args << "\n" << headless.out;
        EXPECT_EQ(headless.out, shown.out) << c.args;
    }
}

// Searching runs in kestrova-probe itself: the loader maps no library that
// draws or plays sound, even with a display there.
TEST_F(ProbeSearch, StartsWithoutTheDrawingLibraries)
{
    for (const char* kind : {"poi book", "street main", "city main"}) {
        const ProbeRun r = xr_run_command("LD_DEBUG=files " + std::string(XR_TEST_BINARY_DIR) +
                                          "/tools/probe/kestrova-probe search " + card + " " + kind);
        ASSERT_EQ(r.status, 0) << kind << "\n" << r.out;
        EXPECT_NE(r.out.find("libz.so"), std::string::npos) << "the loader's list was not seen";
        for (const char* lib : {"libgtk", "libgdk", "libpango", "libcairo", "libX11", "libpulse"})
            EXPECT_EQ(r.out.find(lib), std::string::npos) << kind << ": " << lib;
        EXPECT_EQ(r.out.find("kestrova-probe-draw"), std::string::npos) << kind;
    }
}

// Places are printed with a decimal point whatever the locale: a locale
// that writes a decimal comma gives the same lines as C.
TEST_F(ProbeSearch, PlacesKeepTheirDecimalPointInALocaleWithAComma)
{
    const std::string locales = root.make_dirs("/locales");
    // localedef warns (and says so in its status) of characters the charmap
    // lacks; the locale is made all the same.
    xr_run_command("localedef -i de_DE -f UTF-8 " + locales + "/de_DE.UTF-8");
    ASSERT_TRUE(std::filesystem::is_directory(locales + "/de_DE.UTF-8")) << "localedef (Debian's locales) made none";
    const std::string point = xr_run_command("LOCPATH=" + locales + " LC_ALL=de_DE.UTF-8 locale decimal_point").out;
    ASSERT_EQ(point, ",\n") << "the locale writes no decimal comma";
    for (const char* kind : {"city main", "poi book"}) {
        const ProbeRun c = search(kind);
        ASSERT_EQ(c.status, 0) << kind << "\n" << c.out;
        ASSERT_NE(c.out.find('.'), std::string::npos) << kind << "\n" << c.out;
        const ProbeRun de = xr_run_command("LOCPATH=" + locales + " LC_ALL=de_DE.UTF-8 " +
                                           std::string(XR_TEST_BINARY_DIR) + "/tools/probe/kestrova-probe search " +
                                           card + " " + kind);
        EXPECT_EQ(de.out, c.out) << kind;
    }
}

// The largest count a search can be asked for finds what the default finds
// (no overflow of the one-more-than-asked list), and a count or place that
// is no number in range is refused as bad usage.
TEST_F(ProbeSearch, ALargestMaxFindsAllAndBadArgumentsAreRefused)
{
    for (const char* kind : {"poi shop", "street main", "city main", "poi shop --at 0.001,0.001"}) {
        ProbeRun all = search(std::string(kind) + " --max 2147483647");
        ProbeRun some = search(std::string(kind) + " --max 1000");
        EXPECT_EQ(all.status, 0) << kind << "\n" << all.out;
        EXPECT_EQ(all.out, some.out) << kind;
    }
    for (const char* bad : {"--max 0", "--max -1", "--max 2147483648", "--max 99999999999999999999", "--max 5x",
                            "--at nan,nan", "--at 91,0", "--at 0,inf", "--at 1e999,0"})
        EXPECT_EQ(search(std::string("city main ") + bad).status, 2) << bad;
}

} // namespace
