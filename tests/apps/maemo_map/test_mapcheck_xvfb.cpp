// The whole program on a card whose map in use, "Second", lost the end of
// its road graph (a copy pulled from the card early), with the demo map
// beside it: a note on screen names the map and the file and asks for the
// map to be copied again, and the navigator opens the demo map, drawn on
// screen; the damaged map lies aside with its files as they were.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "seen_note.h"
#include "update_content.h"

namespace fs = std::filesystem;

namespace {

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
    EXPECT_NE(XrTempRoot::read_file(card + "mapdata/mapdata.ini").find("name=Atlantis"), std::string::npos);
    EXPECT_EQ(run.terminate(), 0) << run.output();
}

} // namespace
