// kestrova-probe userdata: a place that is no place on Earth (NaN, out of
// range) is refused as bad usage and nothing is written to the card.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "probe_run.h"
#include "support/xr_temp_root.h"

TEST(ProbeUserdata, BadPlacesAreRefusedAndNothingIsWritten)
{
    XrTempRoot root;
    const std::string card = root.make_dirs("/card/mapdata");
    const std::string dir = root.dir() + "/card";
    for (const char* bad : {"add-favourite nan,nan Home", "add-favourite 91,0 Home", "add-history -inf,0 Home",
                            "add-history 1,nan Home", "park nan,nan", "park 0,181", "park 1x,2"}) {
        ProbeRun r = run_probe("userdata " + dir + " " + bad);
        EXPECT_EQ(r.status, 2) << bad << "\n" << r.out;
    }
    for (const char* file : {"favourites.txt", "history.txt", "parking.txt"})
        EXPECT_FALSE(std::filesystem::exists(card + "/" + file)) << file;

    ProbeRun added = run_probe("userdata " + dir + " add-favourite 60.5,24.25 Home");
    EXPECT_EQ(added.status, 0) << added.out;
    ProbeRun listed = run_probe("userdata " + dir + " favourites");
    EXPECT_NE(listed.out.find("60.5000000000,24.2500000000 dial 0 Home"), std::string::npos) << listed.out;
}

// Every character a person types is kept: a name with characters beyond
// the 16-bit range is added, stored as UTF-8 and listed back whole.
TEST(ProbeUserdata, NamesBeyondSixteenBitsAreKept)
{
    XrTempRoot root;
    const std::string card = root.make_dirs("/card/mapdata");
    const std::string dir = root.dir() + "/card";
    const std::string name = "Orch\xF0\x9F\x98\x80" "ard \xF0\x9D\x90\x80";
    ProbeRun added = run_probe("userdata " + dir + " add-favourite 60.5,24.25 '" + name + "'");
    EXPECT_EQ(added.status, 0) << added.out;
    EXPECT_NE(XrTempRoot::read_file(card + "/favourites.txt").find("|" + name + "|"), std::string::npos);
    ProbeRun listed = run_probe("userdata " + dir + " favourites");
    EXPECT_NE(listed.out.find("dial 0 " + name), std::string::npos) << listed.out;
}
