// kestrova-probe userdata: a place that is no place on Earth (NaN, out of
// range) is refused as bad usage and nothing is written to the card.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "probe_run.h"
#include "support/xr_another_user.h"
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

// A favourites or history file that cannot be read whole (larger than the
// reader takes, or one the program may not open) is never written from what
// was read: the add is refused with a message naming the file and status 1,
// and the file stays as it was (20 MB became one entry, five entries one).
// A line the reader skips (70,000 characters) is kept through an add.
TEST(ProbeUserdata, FilesThatCannotBeReadWholeAreNotWrittenAndSkippedLinesStay)
{
    const std::string wide = "31.0|-24.0|0|" + std::string(70000, 'x') + "|";
    std::string big;
    while (big.size() <= 17u * 1024 * 1024)
        big += "60.5000000000|24.5000000000|0|" + std::string(128, 'n') + "\r\n";
    std::string five;
    for (int i = 0; i < 5; ++i)
        five += "60.5|24." + std::to_string(i) + "|0|Place " + std::to_string(i) + "\r\n";
    const struct {
        const char* what;
        std::string text;
        bool unopenable;
        bool refused;
    } cases[] = {
        {"over the bound", big, false, true},
        {"unopenable", five, true, true},
        {"a line too long", five.substr(0, 42) + wide + "\r\n" + five.substr(42), false, false},
    };
    for (const char* file : {"favourites.txt", "history.txt"}) {
        const std::string verb = std::string(file) == "favourites.txt" ? "add-favourite" : "add-history";
        for (const auto& c : cases) {
            XrTempRoot root;
            const std::string card = root.make_dirs("/card/mapdata");
            const std::string dir = root.dir() + "/card";
            const std::string path = card + "/" + file;
            root.write_file(path.substr(root.dir().size()), c.text);
            std::string as_another_user;
            if (c.unopenable) {
                ::chmod(path.c_str(), 0);
                if (!xr_unreadable_for_another_user(path)) {
                    std::printf("skipped: file permissions cannot be enforced here\n");
                    continue;
                }
                as_another_user = "setpriv --inh-caps=-dac_override,-dac_read_search "
                                  "--bounding-set=-dac_override,-dac_read_search ";
            }
            ProbeRun added = xr_run_command(as_another_user + std::string(XR_TEST_BINARY_DIR) +
                                            "/tools/probe/kestrova-probe userdata " + dir + " " + verb + " 60.6,24.6 New");
            // Its list names the file, never an empty list.
            const std::string kind = std::string(file).substr(0, std::string(file).find('.'));
            const ProbeRun unread = xr_run_command(as_another_user + std::string(XR_TEST_BINARY_DIR) +
                                                   "/tools/probe/kestrova-probe userdata " + dir + " " + kind);
            ::chmod(path.c_str(), 0644);
            if (c.refused) {
                EXPECT_EQ(unread.status, 1) << file << ", " << c.what << "\n" << unread.out;
                EXPECT_NE(unread.out.find("cannot read " + path + "\n"), std::string::npos) << unread.out;
            }
            const std::string after = XrTempRoot::read_file(path);
            if (c.refused) {
                EXPECT_EQ(added.status, 1) << file << ", " << c.what << "\n" << added.out;
                EXPECT_NE(added.out.find("Cannot read " + path + ". Nothing was changed."), std::string::npos)
                    << file << ", " << c.what << "\n" << added.out;
                EXPECT_EQ(added.out.find("could not be written"), std::string::npos) << added.out;
                EXPECT_TRUE(after == c.text) << file << ", " << c.what << ": " << after.size() << " bytes now";
                continue;
            }
            EXPECT_EQ(added.status, 0) << file << ", " << c.what << "\n" << added.out;
            EXPECT_NE(after.find("\r\n" + wide + "\r\n"), std::string::npos) << file << ", " << c.what;
            ProbeRun listed = run_probe("userdata " + dir + " " + std::string(file).substr(0, std::string(file).find('.')));
            for (const char* name : {"New", "Place 0", "Place 4"})
                EXPECT_NE(listed.out.find(name), std::string::npos) << file << ": " << name << "\n" << listed.out;
        }
    }
}
