/*
 * Carries out numeric commands by calling the application, its map handler or the dialog facade,
 * and builds the texts of a traffic event. handle_command is the way in: run finds and starts the
 * action, and handle_command then ends the cursor mode and redraws the map. The facade and the
 * view provider are looked up anew for each command. A command whose dialog facade or map handler
 * is missing still counts as known, so it is not logged as an unknown id.
 */
#include "apps/apps_common/xr_commandhandler.h"

#include <cstdint>
#include <cstdio>
#include <string>

#include "apps/apps_common/xr_naviapp.h"
#include "apps/apps_common/xr_naviapphandler.h"
#include "apps/apps_common/xr_serviceaggregate.h"
#include "apps/corvanel/ui/dialogs/xr_corvaneldialogfacade.h"
#include "common/base/xr_singletonref.h"
#include "common/corvanel_core/interfaces/xr_mappoint.h"
#include "common/corvanel_core/interfaces/xr_mapviewprovider.h"
#include "common/corvanel_core/interfaces/xr_routeprovider.h"
#include "common/gdi/window/xr_mapwindow.h"
#include "common/misc/xr_msgids.h"
#include "common/types/xr_datetime.h"

namespace {

XrCorvanelDialogFacade* facade()
{
    return xr_registered<XrCorvanelDialogFacade>(L"XrCorvanelDialogFacade");
}

} // namespace

// Preset 2 gives 100000; -1 and 6 lie outside the table and give 9000.
int XrCorvanelCommandHandler::preset_scale(int preset)
{
    static const int scales[6] = {9000, 25000, 100000, 250000, 1000000, 4500000};
    return preset >= 0 && preset < 6 ? scales[preset] : 9000;
}

// An unknown id, or a handler without an application, returns false before the cursor mode is
// touched, so a stray id does not disturb a place being picked.
bool XrCorvanelCommandHandler::handle_command(int id, void*)
{
    if (app == nullptr)
        return false;
    if (!run(id)) {
        std::fprintf(stderr, "kestrova-navigator: unknown command id 0x%X ignored\n", static_cast<unsigned>(id));
        return false;
    }
    // This command has just switched the cursor mode on; the steps below would switch it off
    // again. It has done its own redraw.
    if (id == 0x1009)
        return true;
    XrMapWindow* window = app->get_map_window();
    if (XrNaviAppHandler* handler = app->get_map_handler())
        handler->set_cursor_mode(window, false, nullptr);
    app->redraw_map_window();
    return true;
}

bool XrCorvanelCommandHandler::run(int id)
{
    XrCorvanelDialogFacade* dialogs = facade();
    XrNaviAppHandler* handler = app->get_map_handler();
    XrMapWindow* window = app->get_map_window();
    XrMapViewProvider* views = XrMapViewProvider::get_instance();
    // Without a view provider the view counts as 2D.
    const int view_mode = views != nullptr && views->is_3d() ? 1 : 0;

    if (id >= 0x1000 && id <= 0x1005) {
        app->set_scale_preset(id - 0x1000);
        return true;
    }
    // Ten ids in pairs give the variants 0 to 4: 0x10F4 and 0x10F5 both give 0, 0x10FC and 0x10FD
    // both give 4.
    if (id >= 0x10F4 && id <= 0x10FD) {
        app->set_view_variant((id - 0x10F4) / 2);
        return true;
    }
    switch (id) {
    case 0x1006:
        app->zoom_in();
        return true;
    case 0x1007:
        app->zoom_out();
        return true;
    case 0x1009:
        if (handler != nullptr)
            handler->set_cursor_mode(window, true, nullptr);
        app->redraw_map_window();
        return true;
    case 0x100B:
    case 0x1015:
        app->show_place();
        return true;
    case 0x1014:
        app->plan_route();
        return true;
    case 0x1016:
        app->show_waypoints();
        return true;
    case 0x1018:
    case 0x1019:
    case 0x101A:
        app->recalculate_route();
        return true;
    case 0x101B:
        app->calculate_route_again(0);
        return true;
    case 0x101C:
        app->calculate_current_route();
        return true;
    case 0x101D:
        app->show_route_details();
        return true;
    // Known ids without an action of their own. Returning true keeps them out of the log, and
    // handle_command still ends the cursor mode and redraws.
    case 0x101E:
    case 0x1051:
        return true;
    case 0x1020:
        app->clear_route_with_query();
        return true;
    case 0x1027:
    case 0x10D3:
        app->show_about();
        return true;
    case 0x102D:
        app->gps_on();
        return true;
    case 0x102E:
        app->gps_off();
        return true;
    case 0x1038:
        if (dialogs != nullptr)
            dialogs->show_favourites_dlg(*app);
        return true;
    case 0x1039:
        app->app_fav_add_current_loc();
        return true;
    case 0x104E:
        app->app_park_car();
        return true;
    case 0x104F:
        app->park_at_cursor();
        return true;
    case 0x1050:
    case 0x1106:
        if (dialogs != nullptr)
            dialogs->show_parking_dlg();
        return true;
    case 0x1052:
        app->unpark_car();
        return true;
    case 0x105C:
        app->request_service_update(2);
        return true;
    case 0x1072:
        app->show_help();
        return true;
    case 0x1081:
        app->store_view();
        return true;
    case 0x1088:
        if (dialogs != nullptr)
            dialogs->show_roadblocks_dlg();
        return true;
    // Confirms only while a roadblock is being placed and the cursor can be seen; otherwise the
    // command is accepted without effect.
    case 0x1089:
        if (handler != nullptr && handler->is_roadblock_mode() && views != nullptr && views->is_cursor_visible())
            handler->confirm_roadblock(window);
        return true;
    // Gives up placing a roadblock. Outside the roadblock mode there is nothing to undo here.
    case 0x108A:
        if (handler != nullptr && handler->is_roadblock_mode()) {
            handler->set_cursor_mode(window, false, nullptr);
            handler->set_roadblock_mode(false);
            app->redraw_map_window();
        }
        return true;
    // The application only offers a toggle, so the current mode is checked first: asking for 3D
    // while in 3D must not leave it. The next three ids do the same for 2D.
    case 0x108C:
        if (view_mode == 0)
            app->toggle_3d_view();
        return true;
    case 0x108D:
    case 0x108E:
    case 0x108F:
        if (view_mode == 1)
            app->toggle_3d_view();
        return true;
    case 0x1090:
        app->install_alternate_drawer();
        return true;
    case 0x1094:
        app->call_highlighted_poi();
        return true;
    case 0x1095:
        app->show_settings(0);
        return true;
    case 0x10B0:
        if (dialogs != nullptr)
            dialogs->show_gps_dlg(*app);
        return true;
    case 0x10E3:
        if (dialogs != nullptr)
            dialogs->show_services_dlg();
        return true;
    case 0x1107:
        app->set_stop_drawing(true);
        return true;
    default:
        return false;
    }
}

bool format_traffic_event_texts(XrServiceAggregate* services, int event_id, XrString& validity,
                                XrString& description)
{
    // The label is set before anything can fail, so the caller has it even when the result is
    // false; the description is then left as it was.
    validity.load_text(R_STR_TRAFFIC_LABEL_VALIDITY);
    std::uint32_t start = 0, end = 0;
    XrString text;
    if (services == nullptr || services->get_traffic_event_info(event_id, start, end, text) == 0)
        return false;
    const XrDatetime from(static_cast<int>(start));
    const XrDatetime to(static_cast<int>(end));
    validity += L": ";
    XrString part;
    // An end of 0 means an open end: the start date followed by an arrow.
    if (end == 0) {
        from.to_string(part, true, false);
        validity += part;
        validity += L" ->";
    } else if (static_cast<std::int64_t>(end) - start > 86399 || from.get_weekday() != to.get_weekday()) {
        to.to_string(part, true, false);
        validity += L"-> ";
        validity += part;
    } else {
        from.to_string(part, false, true);
        validity += part;
        validity += L" - ";
        to.to_string(part, false, true);
        validity += part;
    }
    // One line: dots and line breaks become blanks, double blanks single.
    std::wstring out(text.c_str());
    for (wchar_t& c : out)
        if (c == L'.')
            c = L' ';
    for (wchar_t& c : out)
        if (c == L'\n' || c == L'\r')
            c = L' ';
    // A full stop before a line break has become two blanks by now: "Closed.\nDetour" is first
    // "Closed  Detour" and then "Closed Detour".
    std::wstring single;
    for (std::size_t i = 0; i < out.size(); ++i) {
        single += out[i];
        if (out[i] == L' ' && i + 1 < out.size() && out[i + 1] == L' ')
            ++i;
    }
    description = XrString(single.c_str());
    return true;
}
