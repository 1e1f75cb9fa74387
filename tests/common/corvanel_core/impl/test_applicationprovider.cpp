/*
 * Drives the application provider's exit handling and its version record without ending the test
 * process. A fake exit function stores the status in a global, and each handler adds its letter to
 * a shared log, so a test can check who ran, in what order and with which status. The fixture
 * resets both globals and installs the fake before each test body, then takes it out again
 * afterwards.
 */
#include "common/corvanel_core/impl/xr_applicationproviderimpl.h"
#include "common/corvanel_core/impl/provider_files.h"
#include "common/ui/dialog/xr_dialogmanager.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string g_log;
// Stays -1 until the fake exit runs; no test exits with -1, so that value means no exit took
// place.
int g_status = -1;

void fake_exit(int status)
{
    g_status = status;
}

class Handler : public XrExitHandler {
public:
    explicit Handler(char id) : id(id) {}
    void handle_exit() override { g_log += id; }
    char id;
};

class ApplicationTest : public ::testing::Test {
protected:
    ApplicationTest()
    {
        g_log.clear();
        g_status = -1;
        // The exit function is static, so it also serves the providers a test makes for itself.
        XrApplicationProviderImpl::set_exit_function(fake_exit);
    }
    ~ApplicationTest() override
    {
        XrApplicationProviderImpl::set_exit_function(nullptr);
        // A manager registered by a test is a local of its body and is gone by now, so the
        // registry must not keep the pointer.
        XrSingleton::set_instance(XrString(L"XrDialogManager"), nullptr);
    }
    XrApplicationProviderImpl app{nullptr, nullptr};
};

} // namespace

TEST_F(ApplicationTest, HandlersRunInOrderOnce)
{
    Handler a('A'), b('B');
    app.add_exit_handler(&a);
    app.add_exit_handler(&b);
    // A null handler must add nothing: the exit below still logs just AB.
    app.add_exit_handler(nullptr);
    app.exit(3);
    EXPECT_EQ(g_log, "AB");
    EXPECT_EQ(g_status, 3);
    app.exit(0);
    EXPECT_EQ(g_log, "AB"); // the list was emptied
}

TEST_F(ApplicationTest, ARemovedHandlerDoesNotRun)
{
    Handler a('A'), b('B');
    app.add_exit_handler(&a);
    app.add_exit_handler(&b);
    app.remove_exit_handler(&a);
    // Removing a handler that is no longer in the list must leave the others alone, so B still
    // runs.
    app.remove_exit_handler(&a);
    app.exit(0);
    EXPECT_EQ(g_log, "B");
}

// The exit asked for is decided by the registered dialog manager, which
// never counts a dialog as open (a dialog shown and not yet gone included):
// the exit comes at once, as it does without a manager.
TEST_F(ApplicationTest, ExitOnlyWhenRequested)
{
    XrDialogManager dialogs;
    for (const bool registered : {true, false}) {
        SCOPED_TRACE(registered ? "with the dialog manager" : "without one");
        g_log.clear();
        g_status = -1;
        XrApplicationProviderImpl provider{nullptr, nullptr};
        XrSingleton::set_instance(XrString(L"XrDialogManager"), registered ? &dialogs : nullptr);
        Handler a('A');
        provider.add_exit_handler(&a);
        provider.exit_if_requested();
        // Asking without an earlier request neither exits nor runs the handlers.
        EXPECT_EQ(g_status, -1);
        EXPECT_EQ(g_log, "");
        // No dialog lives at this address; the test relies on the manager using the pointer as a
        // key and not reading through it.
        auto* shown = reinterpret_cast<XrDialogBase*>(0x1000);
        dialogs.register_dialog(shown);
        dialogs.notify_dialog_shown(shown);
        provider.request_exit();
        EXPECT_EQ(g_status, 0);
        EXPECT_EQ(g_log, "A");
        // The manager outlives the pass, so the made-up pointer is taken out before the next one.
        dialogs.unregister_dialog(shown);
    }
}

TEST_F(ApplicationTest, VersionTexts)
{
    ProviderFiles files;
    XrVersionInfo info;
    // No version file has been written yet, so these are the built-in texts.
    app.get_version_info(info);
    EXPECT_EQ(info.get_app_title(), L"Kestrova Corvanel");
    EXPECT_EQ(info.get_app_version(), L"2.2.7.436");
    EXPECT_EQ(info.get_app_full_version(), L"2.2.7.436");
    // Version and Map version are separate keys: 5 becomes the map data version and 12 the map
    // version.
    files.write(files.map_file("version.txt"), "Version: 5\nCopyright year: 2024\nMap version: 12\nVendor: Maps Ltd\n");
    app.get_version_info(info);
    EXPECT_EQ(info.get_map_data_version(), L"5");
    EXPECT_EQ(info.get_map_vendor(), L"Maps Ltd");
    EXPECT_EQ(info.get_map_copyright_year(), L"2024");
    EXPECT_EQ(info.get_map_version(), L"12");
}
