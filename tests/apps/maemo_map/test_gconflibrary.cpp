// GConf's library, opened when the program first talks to the settings
// daemon.
#include "apps/maemo_map/xr_gconflibrary.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Loads the library under its default name and checks the function pointers by null tests, then
// calls one of them on a real value.
TEST(GConfLibraryTest, LoadsEveryFunctionOfTheLibrary)
{
    std::string error;
    const std::optional<XrGConfLibrary> lib = XrGConfLibrary::load(XrGConfLibrary::default_name, error);
    ASSERT_TRUE(lib.has_value()) << error;
    EXPECT_NE(lib->client_get_default, nullptr);
    EXPECT_NE(lib->client_get_int, nullptr);
    EXPECT_NE(lib->client_set_int, nullptr);
    EXPECT_NE(lib->client_add_dir, nullptr);
    EXPECT_NE(lib->client_notify_add, nullptr);
    EXPECT_NE(lib->entry_get_value, nullptr);
    // An assertion that stops the test, unlike the checks above, because this pointer is called
    // below and a null one would crash.
    ASSERT_NE(lib->value_get_bool, nullptr);
    // The value is made and freed by the directly linked functions and only read through the
    // loaded pointer.
    GConfValue* value = gconf_value_new(GCONF_VALUE_BOOL);
    gconf_value_set_bool(value, TRUE);
    EXPECT_TRUE(lib->value_get_bool(value));
    gconf_value_free(value);
}

TEST(GConfLibraryTest, ALibraryThatCannotServeIsRefusedWithItsReason)
{
    // Two ways to fail: a name that no library has, and zlib, which opens but lacks the GConf
    // functions.
    const struct {
        const char* name;
        const char* reason; // a part of the error
    } cases[] = {
        {"libkestrova-no-such-gconf.so.4", "libkestrova-no-such-gconf.so.4"},
        {"libz.so.1", "libz.so.1: no function gconf_client_get_default"},
    };
    for (const auto& c : cases) {
        std::string error;
        EXPECT_FALSE(XrGConfLibrary::load(c.name, error).has_value()) << c.name;
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    }
}

// The only case of this program that asks for the program's library.
TEST(GConfLibraryTest, WithoutTheLibraryTheSettingsReadAsUnsetAndTheLogSaysWhyOnce)
{
    // Set before the first get(), so that the lookup meets the missing name.
    XrGConfLibrary::use_name("libkestrova-no-such-gconf.so.4");
    testing::internal::CaptureStderr();
    EXPECT_EQ(XrGConfLibrary::get(), nullptr);
    // The second call would repeat the message if the failure were reported each time.
    EXPECT_EQ(XrGConfLibrary::get(), nullptr);
    const std::string log = testing::internal::GetCapturedStderr();
    const std::string line = "kestrova-navigator: no GConf library, its settings read as unset (";
    const std::size_t at = log.find(line);
    ASSERT_NE(at, std::string::npos) << log;
    // Searching from one past the first match finds only a further copy of the line.
    EXPECT_EQ(log.find(line, at + 1), std::string::npos) << log;
    EXPECT_NE(log.find("libkestrova-no-such-gconf.so.4", at), std::string::npos) << log;
}

} // namespace
