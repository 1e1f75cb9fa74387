// The whole program on cards with a damaged map, as a person meets them:
// - the map in use lost the end of its road graph (a copy pulled from the
//   card early), with the demo map beside it: a note on screen names the
//   map and the file and asks for the map to be copied again, and the
//   navigator opens the demo map; the damaged map lies aside as it was;
// - a bit or a block of a compiled map's large file damaged between the
//   samples the start checks: the map opens, its whole check from the idle
//   loop names it in the same note, and another map takes its place (or,
//   with none, the next start puts it aside and brings the demo map); a
//   whole map is read once, not at every start;
// - the damaged map on a write-protected card: the note names the card;
// - a record of the files copied in from another map: the note names the
//   folder's own map and the map the record belongs to, and the map goes
//   aside under its own name;
// - the map folder removed while the navigator runs: nothing is written
//   into it again, and the next start says the map is missing.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "common/update/xr_mapcontents.h"
#include "common/update/xr_mapcontentslayout.h"
#include "seen_note.h"
#include "support/xr_card_mount.h"
#include "update_content.h"

namespace fs = std::filesystem;

namespace {

const std::string copy_again = " Copy it to the memory card again.";

// Every file below a folder with its bytes.
std::map<std::string, std::string> files_of(const std::string& folder)
{
    std::map<std::string, std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(folder))
        out[fs::relative(e.path(), folder).string()] = e.is_directory() ? "/" : XrTempRoot::read_file(e.path().string());
    return out;
}

// Waits until pred() holds, at most `seconds` (a bound for a failing test).
template <class Pred>
bool wait_until(Pred pred, int seconds = 60)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return true;
}

std::string map_name_of(const std::string& folder)
{
    const std::string ini = XrTempRoot::read_file(folder + "/mapdata.ini");
    const auto at = ini.find("\nname=");
    return at == std::string::npos ? std::string() : ini.substr(at + 6, ini.find('\n', at + 6) - at - 6);
}

TEST(MapCheckRunTest, ADamagedMapIsNamedAndAnotherMapOpens)
{
    XrOwnDisplay display;
    ASSERT_TRUE(display.ok());
    XrSessionBus bus;
    XrTempRoot root;
    const std::string card = install_demo_card_with_map_in_use(root, "Second");
    fs::resize_file(card + "mapdata/graph.bin", fs::file_size(card + "mapdata/graph.bin") / 2);
    const std::string graph = XrTempRoot::read_file(card + "mapdata/graph.bin");

    XrNavigatorRun run{root};
    run.start();
    EXPECT_TRUE(xr_note_seen_and_answered(
        run, "note: The map Second is damaged: graph.bin is incomplete. Copy it to the memory card again."))
        << run.output();
    ASSERT_TRUE(xr_wait_map(run)) << run.output();
    EXPECT_EQ(XrTempRoot::read_file(card + "mapdata_Second/graph.bin"), graph);
    EXPECT_EQ(map_name_of(card + "mapdata"), "Atlantis");
    EXPECT_EQ(run.terminate(), 0) << run.output();
}

// A card whose map in use is "Region", a 40 km region compiled by mapgen
// (its large files sampled by the start check), with the demo map beside
// it when asked.
class CompiledMapCheckTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(display.ok());
        xr_install_demo_card(root);
        card = root.dir() + "/media/mmc2/map/";
        const std::string osm = root.dir() + "/region.osm";
        ASSERT_EQ(std::system(("python3 " XR_TEST_SOURCE_DIR "/tools/atlantis/make_region.py " + osm + " 40").c_str()),
                  0);
        ASSERT_EQ(std::system(("ASAN_OPTIONS=detect_leaks=0 " + XrNavigatorRun::binary("tools/mapgen/mapgen") +
                               " compile " + osm + " " + root.dir() + "/region --name Region >/dev/null")
                                  .c_str()),
                  0);
    }

    // The region as the map in use, the demo map aside or gone.
    void make_card(bool with_demo)
    {
        if (with_demo)
            fs::rename(card + "mapdata", card + "mapdata_Atlantis");
        else
            fs::remove_all(card + "mapdata");
        fs::copy(root.dir() + "/region", card + "mapdata", fs::copy_options::recursive);
    }

    // A bit of the map's road graph flipped between the samples the start
    // check reads (the graph of a 40 km region is larger than a file read
    // whole by it); the file's name.
    std::string damage_between_samples()
    {
        const std::string path = card + "mapdata/graph.bin";
        std::string bytes = XrTempRoot::read_file(path);
        if (bytes.size() <= xr_mapcontents::WHOLE_BYTES) {
            ADD_FAILURE() << "the region's road graph is read whole by the start check";
            return std::string();
        }
        xr_mapcontents::Range ranges[xr_mapcontents::MAX_RANGES];
        xr_mapcontents::sample_ranges(bytes.size(), ranges);
        bytes[(ranges[1].at + ranges[1].length + ranges[2].at) / 2] ^= 0x10;
        root.write_file("/media/mmc2/map/mapdata/graph.bin", bytes);
        return "graph.bin";
    }

    // The recorded files of a map folder with their bytes.
    std::map<std::string, std::string> recorded_files(const std::string& folder)
    {
        XrMapContents contents;
        EXPECT_TRUE(xr_read_map_contents(folder, contents));
        std::map<std::string, std::string> out;
        for (const XrMapContentsFile& f : contents.files)
            out[f.name] = XrTempRoot::read_file(folder + "/" + f.name);
        return out;
    }

    XrOwnDisplay display;
    XrSessionBus bus;
    XrTempRoot root;
    std::string card;
};

TEST_F(CompiledMapCheckTest, DamageBetweenTheSamplesIsNamedAfterTheStartAndAnotherMapTakesItsPlace)
{
    make_card(true);
    const std::string file = damage_between_samples();
    const auto damaged = recorded_files(card + "mapdata");

    XrNavigatorRun run{root};
    run.start();
    ASSERT_TRUE(xr_wait_map(run)) << run.output();
    EXPECT_TRUE(xr_note_seen_and_answered(
        run, "note: The map Region is damaged: " + file + " has changed since the map was made." + copy_again))
        << run.output();
    // Put aside whole under its name, the demo map in its place.
    EXPECT_TRUE(wait_until([&] { return fs::exists(card + "mapdata_Region"); })) << run.output();
    EXPECT_EQ(recorded_files(card + "mapdata_Region"), damaged);
    EXPECT_EQ(map_name_of(card + "mapdata"), "Atlantis");
    EXPECT_TRUE(xr_wait_map(run)) << run.output();
    // The demo map's own whole check, then the next start: nothing is read
    // again, and the damaged map is not named again.
    EXPECT_TRUE(run.wait_said("was checked whole", 2)) << run.output();
    EXPECT_EQ(run.terminate(), 0) << run.output();
    XrNavigatorRun again{root, "again.log"};
    again.start();
    EXPECT_TRUE(again.wait_said("was checked whole: 0 files read, 0 bytes")) << again.output();
    EXPECT_EQ(again.said("is damaged"), 0) << again.output();
    EXPECT_EQ(again.terminate(), 0) << again.output();
}

TEST_F(CompiledMapCheckTest, WithoutAnotherMapTheNextStartPutsTheDamagedMapAside)
{
    make_card(false);
    const std::string file = damage_between_samples();
    const auto damaged = recorded_files(card + "mapdata");
    const std::string note = "note: The map Region is damaged: " + file + " has changed since the map was made." +
                             copy_again;

    XrNavigatorRun run{root};
    run.start();
    EXPECT_TRUE(xr_note_seen_and_answered(run, note)) << run.output();
    // Nothing can take its place now: it stays open.
    EXPECT_TRUE(run.wait_said("no other map can take the damaged map's place")) << run.output();
    EXPECT_EQ(map_name_of(card + "mapdata"), "Region");
    EXPECT_EQ(run.terminate(), 0) << run.output();

    // The next start knows it without reading it whole: the same note, the
    // map aside whole, the demo map in use.
    XrNavigatorRun again{root, "again.log"};
    again.start();
    EXPECT_TRUE(xr_note_seen_and_answered(again, note)) << again.output();
    ASSERT_TRUE(xr_wait_map(again)) << again.output();
    EXPECT_EQ(recorded_files(card + "mapdata_Region"), damaged);
    EXPECT_EQ(map_name_of(card + "mapdata"), "Atlantis");
    EXPECT_EQ(again.terminate(), 0) << again.output();
}

TEST_F(CompiledMapCheckTest, ARecordOfAnotherMapNamesBothMapsAndTheMapGoesAsideUnderItsOwnName)
{
    make_card(true);
    fs::copy_file(card + "mapdata_Atlantis/contents.dat", card + "mapdata/contents.dat",
                  fs::copy_options::overwrite_existing);
    const auto region = files_of(card + "mapdata");

    XrNavigatorRun run{root};
    run.start();
    EXPECT_TRUE(xr_note_seen_and_answered(run, "note: The map Region is damaged: its list of files, contents.dat, "
                                               "belongs to the map Atlantis." + copy_again))
        << run.output();
    ASSERT_TRUE(xr_wait_map(run)) << run.output();
    EXPECT_EQ(files_of(card + "mapdata_Region"), region);
    EXPECT_EQ(map_name_of(card + "mapdata"), "Atlantis");
    EXPECT_FALSE(fs::exists(card + "mapdata_Atlantis2"));
    EXPECT_EQ(run.terminate(), 0) << run.output();
}

// A card with the map in use damaged and a whole map beside it, its switch
// then set to write-protect: the damaged map cannot be put aside, nor
// another map put in its place. The note says so; nothing on the card
// changes.
TEST(MapCheckRunTest, ADamagedMapOnAWriteProtectedCardIsNamedWithTheCard)
{
    XrOwnDisplay display;
    ASSERT_TRUE(display.ok());
    XrSessionBus bus;
    XrTempRoot root;
    XrCardMount mount(root.dir() + "/media/mmc2", "64m");
    if (!mount.ok())
        GTEST_SKIP() << "no tmpfs mount allowed here: " << std::strerror(errno);
    const std::string card = install_demo_card_with_map_in_use(root, "Second");
    {
        // A first start prepares the card.
        XrNavigatorRun first{root, "first.log"};
        first.start();
        ASSERT_TRUE(xr_wait_map(first)) << first.output();
        EXPECT_EQ(first.terminate(), 0) << first.output();
    }
    fs::resize_file(card + "mapdata/graph.bin", fs::file_size(card + "mapdata/graph.bin") / 2);
    const auto before = files_of(root.dir() + "/media/mmc2");
    ASSERT_TRUE(mount.make_read_only());

    XrNavigatorRun run{root};
    run.start();
    EXPECT_TRUE(xr_note_seen_and_answered(
        run, "note: The map Second is damaged: graph.bin is incomplete." + copy_again +
                 "\nThe memory card is write-protected: the damaged map cannot be put aside, and no other map can "
                 "take its place. Make the card writable and start the application again."))
        << run.output();
    EXPECT_EQ(run.wait_exit(60), 1) << run.output();
    EXPECT_EQ(files_of(root.dir() + "/media/mmc2"), before);
}

// The map folder in use taken off the card while the navigator runs (a
// person tidying the card from a computer): at the end nothing is written
// into it again, and the next start says that the map is missing and which
// map is used in its place.
TEST(MapCheckRunTest, AMapFolderRemovedWhileTheNavigatorRunsIsNotMadeAgainAndIsMissingAtTheNextStart)
{
    XrOwnDisplay display;
    ASSERT_TRUE(display.ok());
    XrSessionBus bus;
    XrTempRoot root;
    const std::string card = install_demo_card_with_map_in_use(root, "Second");

    XrNavigatorRun run{root};
    run.start();
    ASSERT_TRUE(xr_wait_map(run)) << run.output();
    fs::remove_all(card + "mapdata");
    EXPECT_EQ(run.terminate(), 0) << run.output();
    EXPECT_FALSE(fs::exists(card + "mapdata"));

    XrNavigatorRun again{root, "again.log"};
    again.start();
    EXPECT_TRUE(xr_note_seen_and_answered(again, "note r_str_map_missing: The map in use is no longer on the memory "
                                                 "card. The map Atlantis is used in its place."))
        << again.output();
    ASSERT_TRUE(xr_wait_map(again)) << again.output();
    EXPECT_EQ(again.said("is damaged"), 0) << again.output();
    EXPECT_EQ(map_name_of(card + "mapdata"), "Atlantis");
    EXPECT_EQ(again.terminate(), 0) << again.output();
}

} // namespace
