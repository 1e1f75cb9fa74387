// The English voice set as the build ships it and the first start copies it
// to the card: described by its "version.txt", so that the voice sets window
// lists it as installed and the update inventory reports it.
#include "apps/maemo_map/xr_cardsetup.h"
#include "common/misc/xr_path_resolver.h"
#include "common/update/xr_componentinventory.h"
#include "common/update/xr_soundsetcatalogue.h"

#include <gtest/gtest.h>

#include <filesystem>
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

} // namespace
