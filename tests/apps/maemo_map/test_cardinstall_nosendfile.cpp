// The first start's copies where the kernel cannot copy between the two
// files: they go through the program's own buffer and arrive whole, empty
// files and files of many buffers alike.
#include "apps/maemo_map/xr_cardsetup.h"

#include <gtest/gtest.h>
#include <sys/types.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "support/xr_temp_root.h"

namespace {

int sendfile_calls = 0;

} // namespace

// Stands in for the C library's: this program's card refuses it.
extern "C" ssize_t sendfile(int, int, off_t*, size_t)
{
    ++sendfile_calls;
    errno = EINVAL;
    return -1;
}

TEST(CardInstallWithoutSendfile, CopiesArriveWholeThroughTheBuffer)
{
    XrTempRoot root;
    std::string long_prompt;
    for (int i = 0; i < 30000; ++i)
        long_prompt += static_cast<char>('a' + i % 23);
    const struct {
        const char* name;
        std::string content;
    } prompts[] = {{"left.ogg", "left prompt"}, {"empty.ogg", ""}, {"dest.ogg", long_prompt}};
    for (const auto& p : prompts)
        root.write_file(std::string("/usr/share/kestrova/sounds/english/") + p.name, p.content);
    root.write_file("/usr/share/kestrova/atlantis/mapdata.ini", "[\\general]\nname=\"Atlantis\"\n");
    root.write_file("/usr/share/kestrova/atlantis/maemo.reg", "REGEDIT4\n");
    root.make_dirs("/media/mmc2");
    setenv("HOME", "/home/user", 1);

    XrCardSetup setup;
    ASSERT_TRUE(xr_prepare_card(setup));
    ASSERT_TRUE(xr_ensure_active_map(setup));
    EXPECT_GT(sendfile_calls, 0);
    const std::string card = root.dir() + "/media/mmc2/map";
    for (const auto& p : prompts)
        EXPECT_EQ(XrTempRoot::read_file(card + "/kestrova/sounds/sound_eng/" + p.name), p.content) << p.name;
    EXPECT_EQ(XrTempRoot::read_file(card + "/mapdata/maemo.reg"), "REGEDIT4\n");
    EXPECT_EQ(XrTempRoot::read_file(card + "/mapdata/mapdata.ini"), "[\\general]\nname=\"Atlantis\"\n");
}
