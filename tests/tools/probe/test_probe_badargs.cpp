// kestrova-probe: arguments it cannot use are refused with a message and a
// non-zero status (2 bad usage, 1 what names nothing usable), whatever the
// command; nothing is aborted and nothing is written to the card.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "probe_run.h"
#include "support/xr_temp_root.h"

TEST(ProbeBadArguments, AreRefusedWithAMessageAndAStatus)
{
    XrTempRoot root;
    const std::string card = root.make_dirs("/card/mapdata");
    const std::string dir = root.dir() + "/card";
    const std::string long_path = "/" + std::string(70000, 'x');
    const std::string long_text = std::string(5000, 'y');
    const struct {
        std::string args;
        int status;
        const char* message;
    } cases[] = {
        // A path longer than the program's texts hold, as each command's folder.
        {"map " + long_path, 2, "longer than 4096 bytes"},
        {"route " + long_path + " 31,-24 31,-24.01", 2, "longer than 4096 bytes"},
        {"drive " + long_path + " --from 31,-24 --to 31,-24.01 --speed 50", 2, "longer than 4096 bytes"},
        {"track " + long_path + " " + dir + "/t.csv", 2, "longer than 4096 bytes"},
        {"render " + long_path + " --center 31,-24 --scale 30000 -o " + dir + "/m.png", 2, "longer than 4096 bytes"},
        {"search " + long_path + " city a", 2, "longer than 4096 bytes"},
        {"userdata " + long_path + " favourites", 2, "longer than 4096 bytes"},
        {"drive " + dir + " --from 31,-24 --to 31,-24.01 --speed 50 --voice " + long_path, 2, "longer than 4096 bytes"},
        // Names and search texts: long, or not UTF-8.
        {"userdata " + dir + " add-favourite 1,1 " + long_text, 2, "longer than 4096 bytes"},
        {"userdata " + dir + " add-history 1,1 " + long_text, 2, "longer than 4096 bytes"},
        {"userdata " + dir + " add-favourite 1,1 '\xff\xfe'", 2, "the name is not UTF-8"},
        {"userdata " + dir + " add-history 1,1 'a\xc3'", 2, "the name is not UTF-8"},
        {"search " + dir + " city '\xff'", 2, "the search text is not UTF-8"},
        {"search " + dir + " city " + long_text, 2, "longer than 4096 bytes"},
        // Places with blanks in them.
        {"userdata " + dir + " park ' 1,1'", 2, "usage: kestrova-probe userdata"},
        {"userdata " + dir + " add-favourite '1, 1' Home", 2, "usage: kestrova-probe userdata"},
        {"route " + dir + " ' 31,-24' 31,-24.01", 2, "usage: kestrova-probe route"},
        // Empty folders.
        {"route '' 31,-24 31,-24.01", 1, "no map folder given"},
        {"track '' " + dir + "/t.csv", 1, "no map folder given"},
        {"drive " + dir + " --from 31,-24 --to 31,-24.01 --speed 50 --voice ''", 2, "usage: kestrova-probe drive"},
        // A voice set that is not there.
        {"drive " + dir + " --from 31,-24 --to 31,-24.01 --speed 50 --voice " + dir + "/nowhere", 1,
         "no voice set in"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.substr(0, 120));
        const ProbeRun r = run_probe(c.args);
        EXPECT_EQ(r.status, c.status) << r.out.substr(0, 400);
        EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out.substr(0, 400);
        EXPECT_EQ(r.out.find("Assertion"), std::string::npos) << r.out.substr(0, 400);
    }
    for (const char* file : {"favourites.txt", "history.txt", "parking.txt"})
        EXPECT_FALSE(std::filesystem::exists(card + "/" + file)) << file;
}
