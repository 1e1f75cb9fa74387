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
    // The press that opened the menu ends here: the menu takes the pointer,
    // and the release never reaches the touch controls. A press on the map
    // hides the roads while it may drag the map; kept, the map drawn while
    // the menu, its dialogs or its notes are open showed no roads.
    XrTouchCtrlLayer* touch = app->get_touch_layer();
    if (touch != nullptr)
        touch->forget_press(window);
    // The menu reads the cursor's place before it hides the cursor.
    xr_display_radial_menu(app, window, world_point);
    set_cursor_mode(window, false, nullptr);
    // And a press made while it was open is forgotten too.
    if ((touch = app->get_touch_layer()) != nullptr)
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
