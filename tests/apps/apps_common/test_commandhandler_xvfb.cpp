// Numeric commands carried out through the controller on the demo map.
#include "apps/apps_common/xr_commandhandler.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "apps/apps_common/xr_naviapp.h"
#include "apps/apps_common/xr_naviapphandler.h"
#include "apps/corvanel/ui/dialogs/xr_corvaneldialogfacade.h"
#include "apps/maemo_map/navigator_run.h"
#include "common/gdi/gdi_test_dc.h"
#include "common/corvanel_core/interfaces/xr_mapviewprovider.h"
#include "common/misc/xr_path_resolver.h"
#include "support/xr_temp_root.h"

namespace {

// Sends numeric command ids to the command handler and checks the state that results: the scale
// and view of the map, the cursor, the dialogs asked for and the text logged to stderr. The
// fixture installs the demo card, constructs the controller on it, registers a recording facade as
// the dialog singleton and then gives the controller to the handler, in that order. The
// controller's own dialogs and its exit are stubbed, so a sweep over a whole range of ids can run
// unattended. The tests share no objects, since the fixture builds them afresh for each one.
class TestApp : public XrNaviApp {
public:
    void create_position_provider() override {}
    // Empty, so a command that asks the application to exit has no effect here and the sweep over
    // the ids goes on.
    void exit_application() override {}
    bool show_route_query(const char*, const char*, bool) override { return false; }
    // Returns false at once and leaves the point and the string it was given unwritten.
    bool show_address_dialog(const XrString&, int, XrPoint&, XrString&, const XrPoint*) override { return false; }
    // Makes the inherited guard readable from outside, for the facade during a dialog and for the
    // tests after it.
    bool guard() const { return dialog_guard; }
};

// Records the dialogs asked for.
class RecordingFacade : public XrCorvanelDialogFacade {
public:
    // Takes a function instead of a pointer because the facade is built with the fixture, before
    // SetUp has created the application.
    explicit RecordingFacade(std::function<TestApp*()> app) : app(std::move(app)) {}
    void show_favourites_dlg(const XrNaviApp&) const override { record("favourites"); }
    void show_roadblocks_dlg() const override { record("roadblocks"); }
    void show_waypoints_dlg(XrNaviApp&) const override { record("waypoints"); }
    void show_about_dlg() const override { record("about"); }
    void show_settings_dlg(XrNaviApp&, int page) const override
    {
        // The guard is read while the dialog is being asked for, as its state after the command
        // can differ. Page 0 with the guard off gives "settings 0 unguarded".
        record("settings " + std::to_string(page) + (app()->guard() ? " guarded" : " unguarded"));
    }
    void show_parking_dlg() const override { record("parking"); }
    void show_route_details_dlg() const override { record("route details"); }
    void show_services_dlg() const override { record("services"); }
    void show_gps_dlg(XrNaviApp&) const override { record("gps"); }

    void record(const std::string& what) const { asked.push_back(what); }
    // Mutable because the facade's dialog methods are const and still have to record.
    mutable std::vector<std::string> asked;

private:
    std::function<TestApp*()> app;
};

class CommandHandlerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(xr_own_process_display()); }

    void SetUp() override
    {
        // The controller finds the card as it is at its construction.
        xr_install_demo_card(root);
        forget_map_card_root();
        owned = std::make_unique<TestApp>();
        // A fatal failure here keeps the test body from running, so the tests can rely on a
        // constructed controller.
        ASSERT_TRUE(app().construct());
        // The size of the map window the tablet shows.
        app().get_map_view().set_screen_size(XrSize(800, 480));
        app().get_map_view().set_visible_rect(XrRectangle(0, 0, 800, 480));
        // The singleton holds the address of a fixture member, so TearDown has to clear it under
        // the same name before that member is destroyed.
        XrSingleton::set_instance(XrString(L"XrCorvanelDialogFacade"), &facade);
        handler.set_app(&app());
    }
    void TearDown() override { XrSingleton::set_instance(XrString(L"XrCorvanelDialogFacade"), nullptr); }

    // A missing view provider counts as a cursor that is off, so tests that expect it on assert
    // that first.
    bool cursor_on() const
    {
        XrMapViewProvider* views = XrMapViewProvider::get_instance();
        return views != nullptr && views->is_cursor_visible();
    }
    bool is_3d() const
    {
        XrMapViewProvider* views = XrMapViewProvider::get_instance();
        return views != nullptr && views->is_3d();
    }

    TestApp& app() { return *owned; }

    XrTempRoot root;
    std::unique_ptr<TestApp> owned;
    // Reads the owner at each call. It is still null when this member is initialised, and SetUp
    // fills it later.
    RecordingFacade facade{[this]() { return owned.get(); }};
    // Members are destroyed in reverse order: the handler goes first, then the facade and the
    // application, and the temporary root with the card last.
    XrCorvanelCommandHandler handler;
};

// Every id of the range is either a command or logged and ignored.
TEST_F(CommandHandlerTest, EveryCommandIdIsCarriedOutAndOthersAreLogged)
{
    // The expected commands: 8 ids in the first run, 41 single ones and 10 in the last run, 59 in
    // all. A new command has to be added here, or the sweep reports it as unexpectedly known.
    std::set<int> commands;
    for (int id = 0x1000; id <= 0x1007; ++id)
        commands.insert(id);
    for (int id : {0x1009, 0x100B, 0x1014, 0x1015, 0x1016, 0x1018, 0x1019, 0x101A, 0x101B, 0x101C, 0x101D, 0x101E,
                   0x1020, 0x1027, 0x102D, 0x102E, 0x1038, 0x1039, 0x104E, 0x104F, 0x1050, 0x1051, 0x1052, 0x105C,
                   0x1072, 0x1081, 0x1088, 0x1089, 0x108A, 0x108C, 0x108D, 0x108E, 0x108F, 0x1090, 0x1094, 0x1095,
                   0x10B0, 0x10D3, 0x10E3, 0x1106, 0x1107})
        commands.insert(id);
    for (int id = 0x10F4; id <= 0x10FD; ++id)
        commands.insert(id);
    // Carried from one id to the next, because an unknown id must leave the cursor as the last
    // command left it. After 0x1009 it stays true through 0x100A, until 0x100B turns it off.
    bool cursor = false;
    // Starts one below the first command and ends one above the last, so both edges of the range
    // are tried.
    for (int id = 0x0FFF; id <= 0x1108; ++id) {
        testing::internal::CaptureStderr();
        const bool known = handler.handle_command(id, nullptr);
        const std::string log = testing::internal::GetCapturedStderr();
        char hex[16];
        // Has to match the form used in the log: capital digits and no leading zero, so 0x0FFF is
        // looked for as "0xFFF".
        std::snprintf(hex, sizeof hex, "0x%X", id);
        EXPECT_EQ(known, commands.count(id) == 1) << hex;
        if (!known) {
            EXPECT_NE(log.find(std::string("unknown command id ") + hex), std::string::npos) << log;
        }
        // A command's common tail leaves the cursor off, except 0x1009,
        // which shows it; an unknown id changes nothing.
        if (known)
            cursor = id == 0x1009;
        EXPECT_EQ(cursor_on(), cursor) << hex;
        // Undoes what a command may have left behind, such as 0x1107 stopping the drawing or
        // 0x108C entering the 3D view, so the next id starts from a flat map that is being drawn.
        app().set_stop_drawing(false);
        if (is_3d())
            app().toggle_3d_view();
    }
}

// The crosshair is drawn over the map at the cursor point (the centre of
// the visible map) while the cursor is on, and nowhere once a command's tail
// has switched it off.
TEST_F(CommandHandlerTest, CursorIsDrawnWhileItIsOn)
{
    XrNaviAppHandler* map_handler = app().get_map_handler();
    ASSERT_NE(map_handler, nullptr);
    // Draws only the handler's part on a fresh white surface, so a pixel that is not white comes
    // from the handler and not from the map. Returns the total and the number near the cursor.
    const auto drawn_pixels = [&] {
        const XrPoint cursor = map_handler->get_cursor_point();
        XrTestDC screen(800, 480, kWhite);
        map_handler->on_map_draw(screen.dc, &app().get_map_view());
        XrTestPixels px(screen.pixmap);
        // Drawn pixels in all, and those around the cursor point.
        int drawn = 0, near_cursor = 0;
        for (int y = 0; y < px.height; ++y)
            for (int x = 0; x < px.width; ++x)
                if (px.at(x, y) != kWhite) {
                    ++drawn;
                    // Near means at most 32 pixels away on both axes, which leaves room around a
                    // crosshair that reaches 15 pixels from its centre.
                    near_cursor += std::abs(x - cursor.x) <= 32 && std::abs(y - cursor.y) <= 32 ? 1 : 0;
                }
        return std::make_pair(drawn, near_cursor);
    };
    handler.handle_command(0x1009, nullptr);
    ASSERT_TRUE(cursor_on());
    const auto [on, near_cursor] = drawn_pixels();
    EXPECT_GT(on, 20);
    // Equal counts mean that nothing was drawn away from the cursor point.
    EXPECT_EQ(near_cursor, on);
    handler.handle_command(0x101E, nullptr);
    ASSERT_FALSE(cursor_on());
    EXPECT_EQ(drawn_pixels().first, 0);
}

// The crosshair is drawn whole: its picture, a frame of 30 pixels square
// whose lines reach all four edges, centred on the cursor point.
TEST_F(CommandHandlerTest, TheCrosshairIsDrawnWhole)
{
    XrNaviAppHandler* map_handler = app().get_map_handler();
    ASSERT_NE(map_handler, nullptr);
    handler.handle_command(0x1009, nullptr);
    ASSERT_TRUE(cursor_on());
    map_handler->centre_cursor_point(&app().get_map_view());
    XrTestDC screen(800, 480, kWhite);
    map_handler->on_map_draw(screen.dc, &app().get_map_view());
    const XrPoint cursor = map_handler->get_cursor_point();
    const XrRectangle ink = XrTestPixels(screen.pixmap).ink(kWhite);
    // For a cursor at (400, 240) the expected box runs from 385 to 415 and from 225 to 255, 30
    // pixels each way.
    EXPECT_EQ(ink, XrRectangle(cursor.x - 15, cursor.y - 15, cursor.x + 15, cursor.y + 15));
}

struct PresetCase {
    int id;
    bool start_in_3d;
    std::uint32_t scale;
};

TEST_F(CommandHandlerTest, ScalePresetsLeaveThe3dViewAndSetTheScale)
{
    const PresetCase cases[] = {
        {0x1000, false, 9000},   {0x1001, false, 25000},  {0x1002, false, 100000},
        {0x1003, true, 250000},  {0x1004, false, 1000000}, {0x1005, true, 4500000},
    };
    for (const PresetCase& c : cases) {
        SCOPED_TRACE(c.id);
        // Toggles only when the view differs from the wanted start. Each preset ends flat, so this
        // happens for 0x1003 and 0x1005.
        if (c.start_in_3d != is_3d())
            app().toggle_3d_view();
        EXPECT_TRUE(handler.handle_command(c.id, nullptr));
        EXPECT_FALSE(is_3d());
        EXPECT_EQ(app().get_map_view().get_scale_value(), c.scale);
    }
}

TEST_F(CommandHandlerTest, ZoomCommandsStepAlongTheLadder)
{
    ASSERT_TRUE(handler.handle_command(0x1000, nullptr)); // 9000
    // Taken before the first zoom step, so the time measured below can't come out shorter than the
    // real gap between the steps.
    const auto stepped = std::chrono::steady_clock::now();
    ASSERT_TRUE(handler.handle_command(0x1006, nullptr));
    EXPECT_EQ(app().get_map_view().get_scale_value(), 8809u);
    // The next zoom step is taken once the handler's timer says 100 ms have
    // passed since the previous one: zoom out until a step is taken.
    EXPECT_TRUE(handler.handle_command(0x1006, nullptr));
    EXPECT_EQ(app().get_map_view().get_scale_value(), 8809u);
    ASSERT_TRUE(xr_run_loop_until(
        [&] {
            // The condition itself sends the zoom-out, again on each poll. It ends the loop at the
            // first change of scale, so exactly one step is taken.
            EXPECT_TRUE(handler.handle_command(0x1007, nullptr));
            return app().get_map_view().get_scale_value() != 8809u;
        },
        10));
    EXPECT_GE(std::chrono::steady_clock::now() - stepped, std::chrono::milliseconds(100));
    // Zooming out from 8809 gives 12682 and not the 9000 it started from, as that preset is not
    // the next step up.
    EXPECT_EQ(app().get_map_view().get_scale_value(), 12682u);
}

struct DialogCase {
    int id;
    const char* dialog;
};

TEST_F(CommandHandlerTest, DialogCommandsReachTheFacade)
{
    const DialogCase cases[] = {
        {0x1038, "favourites"},    {0x1050, "parking"},   {0x1106, "parking"},  {0x1088, "roadblocks"},
        {0x10B0, "gps"},           {0x10E3, "services"},  {0x1027, "about"},    {0x10D3, "about"},
        {0x101D, "route details"}, {0x1016, "waypoints"},
        // The settings dialog runs with the dialog guard off.
        {0x1095, "settings 0 unguarded"},
    };
    for (const DialogCase& c : cases) {
        SCOPED_TRACE(c.id);
        // Emptied for each case, so the size check below counts this command's dialogs alone.
        facade.asked.clear();
        EXPECT_TRUE(handler.handle_command(c.id, nullptr));
        ASSERT_EQ(facade.asked.size(), 1u);
        EXPECT_EQ(facade.asked[0], c.dialog);
    }
    // The settings case ran last with the guard off, so this shows that the guard is on again
    // afterwards.
    EXPECT_TRUE(app().guard());
}

TEST_F(CommandHandlerTest, ViewCommandsSwitchThe3dViewAndStopDrawing)
{
    EXPECT_TRUE(handler.handle_command(0x108D, nullptr)); // flat already: nothing
    EXPECT_FALSE(is_3d());
    EXPECT_TRUE(handler.handle_command(0x108C, nullptr));
    EXPECT_TRUE(is_3d());
    EXPECT_TRUE(handler.handle_command(0x108C, nullptr)); // 3D already: nothing
    EXPECT_TRUE(is_3d());
    EXPECT_TRUE(handler.handle_command(0x108F, nullptr));
    EXPECT_FALSE(is_3d());
    // Checked before 0x1107, so the stop seen below is that command's doing.
    EXPECT_FALSE(app().is_drawing_stopped());
    EXPECT_TRUE(handler.handle_command(0x1107, nullptr));
    EXPECT_TRUE(app().is_drawing_stopped());
}

TEST_F(CommandHandlerTest, ControllerForwardsCommandsAndLogsUnknownOnes)
{
    // Goes through the controller's own entry point and not the fixture's handler; the changed
    // scale shows that the command was passed on.
    app().handle_command(0x1002, nullptr);
    EXPECT_EQ(app().get_map_view().get_scale_value(), 100000u);
    testing::internal::CaptureStderr();
    app().handle_command(0x7777, nullptr);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("unknown command id 0x7777"), std::string::npos);
}

} // namespace
