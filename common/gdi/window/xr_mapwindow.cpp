// XrMapWindow: the start-up picture, the toolbar and its toggle button, and
// the accessors the application uses to rewire the window.
#include "common/bmloader/xr_bitmap.h"
#include "common/gdi/window/xr_mapwindow.h"
#include "common/misc/xr_path_resolver.h"

void XrMapWindow::show_splash()
{
    set_fullscreen(true);
    const XrString path = XrPathResolver::resolve(XrString(L"?:/kestrova/images/splash.png"));
    set_splash(XrGDI::load_bitmap_file(path.c_str()));
}

void XrMapWindow::free_splash() { m_splash.reset(); }

void XrMapWindow::show_toolbar(bool show)
{
    if (m_toolbar == nullptr)
        return;
    if (show)
        gtk_widget_show(m_toolbar);
    else
        gtk_widget_hide(m_toolbar);
}

bool XrMapWindow::is_toggle_off() const
{
    // Without a button this stays true even after set_toggle_off(false).
    return m_toggle == nullptr || !gtk_toggle_tool_button_get_active(m_toggle);
}

void XrMapWindow::set_toggle_off(bool off)
{
    // The button's state is the inverse of off: off = true makes it inactive. GTK emits "toggled"
    // when the state changes, so connected handlers run before this returns.
    if (m_toggle != nullptr)
        gtk_toggle_tool_button_set_active(m_toggle, off ? FALSE : TRUE);
}

void XrMapWindow::set_view(XrMapWindowView* view)
{
    // A running slide leads to a place of the old view, so it ends before m_view changes; setting
    // the same view again lets it run on.
    if (view != m_view)
        stop_slide();
    m_view = view;
    if (view != nullptr)
        view->set_window(this);
}

void XrMapWindow::set_manager(XrMapWindowManager* manager)
{
    m_manager = manager;
    // The handler passes input to the manager's stack, so it must change together with m_manager,
    // null included.
    if (m_private_handler != nullptr)
        m_private_handler->set_manager(manager);
}

XrPoint XrMapWindow::get_map_origin() const
{
    if (m_drawing_area == nullptr)
        return XrPoint(0, 0);
    return XrPoint(m_drawing_area->allocation.x, m_drawing_area->allocation.y);
}
