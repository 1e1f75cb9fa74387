// The voice root, with and without a message catalogue for the locale: a
// start in a locale the catalogue lacks still finds the voice sets.
#include "common/misc/xr_path_resolver.h"
#include "common/misc/xr_text.h"
#include "common/update/xr_soundsetcatalogue.h"
#include "support/xr_english_texts.h"
#include "tests/support/xr_temp_root.h"

#include <gtest/gtest.h>

#include <clocale>
#include <memory>
#include <string>

namespace {

TEST(VoiceRoot, IsTheCardsSoundsFolderWithAndWithoutACatalogue)
{
    for (const bool english : {true, false}) {
        SCOPED_TRACE(english ? "English catalogue" : "C locale");
        // Declared outside the if, so the chosen temporary root lasts through the whole pass.
        std::unique_ptr<EnglishTexts> texts;
        std::unique_ptr<XrTempRoot> bare;
        if (english)
            texts = std::make_unique<EnglishTexts>();
        else
            bare = std::make_unique<XrTempRoot>();
        const std::string dir = english ? texts->root.dir() : bare->dir();
        // Widening byte by byte is enough as long as the temporary path is plain ASCII.
        const std::wstring card = std::wstring(dir.begin(), dir.end()) + L"/media/mmc1/map/";
        XrPathResolver resolver(card.c_str());
        set_path_resolver(&resolver);
        const XrString root = XrSoundsetCatalogue::get_voice_root();
        // The resolver is a local object and the registered pointer is global, so it is taken back
        // before the object goes out of scope.
        set_path_resolver(nullptr);
        // Separators are unified first, so the comparison does not depend on which slash the path
        // uses.
        EXPECT_EQ(xr_utf8(backslashes_to_slashes(root)), dir + "/media/mmc1/map/kestrova/sounds");
    }
}

TEST(VoiceRoot, VoiceSetIsFoundInTheCLocale)
{
    // The locale applies to the whole process, so it is set here rather than taken from whichever
    // test ran earlier.
    std::setlocale(LC_ALL, "C");
    XrTempRoot root;
    // A single file is enough to create the sound_eng folder, whose bare name is the expected
    // result.
    root.write_file("/media/mmc1/map/kestrova/sounds/sound_eng/left.ogg", "x");
    const std::wstring card = std::wstring(root.dir().begin(), root.dir().end()) + L"/media/mmc1/map/";
    XrPathResolver resolver(card.c_str());
    set_path_resolver(&resolver);
    XrString name;
    EXPECT_TRUE(get_content_folder(name, true));
    set_path_resolver(nullptr);
    EXPECT_EQ(xr_utf8(name), "sound_eng");
}

} // namespace
