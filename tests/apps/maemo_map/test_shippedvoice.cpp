// The English voice set as the build ships it and the first start copies it
// to the card: described by its "version.txt", so that the voice sets window
// lists it as installed and the update inventory reports it; its silences
// (the lead-in tone) as long as its list says.
#include "apps/maemo_map/xr_cardsetup.h"
#include "apps/oggvorbis/xr_oggvorbisfile.h"
#include "common/audio/xr_audiofile.h"
#include "common/misc/xr_path_resolver.h"
#include "common/update/xr_componentinventory.h"
#include "common/update/xr_soundsetcatalogue.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "support/xr_temp_root.h"

namespace fs = std::filesystem;

namespace {

TEST(ShippedVoiceSet, CopiedToTheCardItIsListedAndInventoried)
{
    XrTempRoot root;
    const std::string shipped = XrTempRoot::stage_dir() + "/usr/share/kestrova/sounds/english";
    ASSERT_TRUE(fs::exists(shipped + "/version.txt")) << shipped;
    fs::create_directories(root.dir() + "/usr/share/kestrova/sounds");
    fs::copy(shipped, root.dir() + "/usr/share/kestrova/sounds/english", fs::copy_options::recursive);
    root.make_dirs("/media/mmc2/map");
    ASSERT_TRUE(xr_install_voice_set(root.dir() + "/media/mmc2/map/"));

    const std::string sounds = root.dir() + "/media/mmc2/map/kestrova/sounds";
    XrSoundsetCatalogue voices(from_platform_path(sounds.c_str()));
    ASSERT_EQ(voices.get_count(), 1);
    const XrSoundsetEntry* e = voices.get_item(0);
    EXPECT_EQ(e->get_title(), XrString(L"English"));
    EXPECT_EQ(e->get_language(), XrString(L"English"));
    EXPECT_EQ(e->get_guid(), XrString(L"voice_eng"));
    EXPECT_EQ(e->get_path(), from_platform_path((sounds + "/sound_eng").c_str()));

    XrInventoryTables tables;
    XrComponentInventory inventory(tables);
    ASSERT_TRUE(inventory.read_version_file(from_platform_path((sounds + "/sound_eng/version.txt").c_str())));
    XrByteArray out;
    ASSERT_TRUE(inventory.format_components(out));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(out.get_items()), std::size_t(out.get_num_items())),
              "voice_eng|1.0.0.0");
}

// Each prompt the list makes of silence ("delay\t@silence 400", the lead-in
// before a prompt after a quiet while) plays for the milliseconds it gives:
// the shipped file decodes, as the player loads it, to that many
// milliseconds of samples at its rate, to the sample.
TEST(ShippedVoiceSet, EachSilenceIsAsLongAsTheListSays)
{
    XrOggVorbisFile::install();
    const std::string shipped = XrTempRoot::stage_dir() + "/usr/share/kestrova/sounds/english";
    std::ifstream list(std::string(XR_TEST_SOURCE_DIR) + "/data/voice/english.tsv");
    ASSERT_TRUE(list.good());
    int silences = 0;
    for (std::string line; std::getline(list, line);) {
        const std::string::size_type tab = line.find("\t@silence ");
        if (line.empty() || line[0] == '#' || tab == std::string::npos)
            continue;
        const std::string name = line.substr(0, tab);
        const long ms = std::stol(line.substr(tab + 10));
        SCOPED_TRACE(name);
        ++silences;
        const std::unique_ptr<XrAudioFile> file =
            XrAudioFile::create_for_file(XrString((shipped + "/" + name + ".ogg").c_str()), 16);
        ASSERT_NE(file, nullptr);
        XrWavInfo info;
        ASSERT_EQ(XrWavReader::parse(file->get_data(), file->get_size(), info), XrWavReader::OK);
        const long frames = long(info.data_size / info.frame_bytes());
        EXPECT_EQ(frames, ms * long(info.rate) / 1000)
            << "plays " << frames * 1000 / long(info.rate) << " ms at " << info.rate << " Hz, the list says " << ms;
    }
    EXPECT_GE(silences, 1); // the lead-in
}

} // namespace
