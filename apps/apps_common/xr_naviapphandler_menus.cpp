// The map handler's menus: the radial menu of a map point, the scroll menu
// of quick settings and the quick menu (built in xr_mapmenus.cpp).
#include "apps/apps_common/xr_mapmenus.h"
#include "apps/apps_common/xr_naviapp.h"
#include "apps/apps_common/xr_naviapphandler.h"
#include "apps/apps_common/xr_touchctrllayer_maemo.h"

void XrNaviAppHandler::display_radial_menu(XrMapWindow* window, XrPoint* world_point)
{
    if (app == nullptr)
        return;
    // The menu reads the cursor's place before it hides the cursor.
    xr_display_radial_menu(app, window, world_point);
    set_cursor_mode(window, false, nullptr);
    // The touch controls forget the press that opened the menu.
    if (XrTouchCtrlLayer* touch = app->get_touch_layer())
        touch->forget_press(window);
}

void XrNaviAppHandler::show_scroll_menu()
{
    if (scroll_open != 0 || app == nullptr)
        return;
    scroll_open = 1;
    scroll_page = xr_show_scroll_menu(app, scroll_page);
    scroll_open = 0;
}

void XrNaviAppHandler::run_quick_menu()
{
    if (app == nullptr)
        return;
    XrQuickMenuHandler menu(app);
    menu.run();
}
