/*
 * Shows the menu entries as a GTK popup and blocks the caller in a nested main loop until the
 * popup closes. show_at builds one menu item per visible entry, connects the static handlers and
 * hands each of them the same XrPopup, which lives on its stack. The handlers write the chosen
 * command and result into the XrRadialMenu and the closing state into the XrPopup. Once the loop
 * ends, show_at destroys the widget before the XrPopup goes out of scope, then reports the choice.
 */
#include <cstring>
#include <string>

#include "common/bmloader/xr_bitmap.h"
#include "common/container/xr_bytearray.h"
#include "common/container/xr_defs.h"
#include "common/gdi/window/xr_radialmenu.h"
#include "common/gdi/xr_gdi.h"
#include "common/misc/xr_msgtable.h"
#include "common/misc/xr_path_resolver.h"
#include "common/misc/xr_utf8.h"

struct XrRadialMenu::XrPopup {
    XrRadialMenu* menu;
    GtkWidget* gtk_menu;
    // Set by on_selection_done; it is the only thing that ends the loop in show_at.
    bool done;
    // Stays false until a press reaches the menu, which tells the opening tap's release from later
    // ones.
    bool pressed;
    GtkWidget* item; // under the pointer
};

namespace {

GtkWidget* g_open_menu = nullptr;

std::string label_text(int label_id)
{
    // A label without a translation gives an empty string, so its item still appears, only without
    // words.
    XrString text;
    if (!get_translated_text(text, label_id))
        return std::string();
    XrByteArray utf8;
    XrUTF8::encode_utf8(text.c_str(), -1, utf8);
    return std::string(reinterpret_cast<const char*>(utf8.get_items()), static_cast<size_t>(utf8.get_num_items()));
}

} // namespace

void XrRadialMenuData::add_item(int label_id, int icon_index, int command)
{
    XrRadialMenuItem item;
    item.label_id = label_id;
    item.icon_index = icon_index;
    item.command = command;
    m_items.push_back(item);
}

void XrRadialMenuData::clear_items() { m_items.clear(); }

XrRadialMenu::XrRadialMenu(const XrRadialMenuData* menu, XrBitmapHandleRec* item_icon, XrBitmapHandleRec* item_mask,
                           int, XrMapWindow* wnd, XrEventloopBase* eloop, XrString& title,
                           XrRadialMenuListener* listener)
    : m_menu(menu), m_item_icon(item_icon), m_item_mask(item_mask), m_window(wnd), m_loop(eloop), m_title(title),
      m_listener(listener)
{
    XR_ASSERT(menu);
    XR_ASSERT(wnd);
    XR_ASSERT(eloop);
}

XrRadialMenu::~XrRadialMenu()
{
    XR_ASSERT_MSG(m_popup == nullptr, "ctrl == 0");
}

XrDCHandleRec* XrRadialMenu::get_menu_dc()
{
    // The popup is a GTK widget and draws itself, so no caller should ask for a DC or a size here.
    XR_ASSERT(false);
    return nullptr;
}

XrSize XrRadialMenu::size()
{
    XR_ASSERT(false);
    return XrSize();
}

GtkWidget* XrRadialMenu::get_open_menu()
{
    return g_open_menu;
}

int XrRadialMenu::show_at(const XrPoint& point, int& command, int)
{
    m_point = point;
    XrPopup popup = {this, gtk_menu_new(), false, false, nullptr};
    // Turns the floating reference into one held here, so the pointer stays valid through
    // gtk_widget_destroy until the final unref.
    g_object_ref_sink(popup.gtk_menu);
    m_popup = &popup;

    std::unique_ptr<XrBitmap> strip =
        XrGDI::load_bitmap_file(XrPathResolver::resolve(XrString(L"?:/kestrova/images/rmactions_maemo.png")).c_str());
    if (strip == nullptr)
        g_warning("radial menu: action strip image missing; items without icons");
    // Icons are squares laid side by side, so the strip's height is also the width of one icon.
    const int side = strip != nullptr ? strip->height() : 0;

    auto add = [&](const XrRadialMenuItem& entry) {
        GtkWidget* item = gtk_image_menu_item_new_with_label(label_text(entry.label_id).c_str());
        // The whole icon must lie inside the strip: with a side of 48, index 2 covers columns 96
        // to 143 and needs a strip at least 144 wide. Other entries keep their label and get no
        // image.
        if (strip != nullptr && side > 0 && (entry.icon_index + 1) * side <= strip->width() && entry.icon_index >= 0) {
            if (GdkPixbuf* icon = XrGDI::bitmap_to_pixbuf(strip->bitmap(), entry.icon_index * side, 0, side, side)) {
                gtk_image_menu_item_set_image(GTK_IMAGE_MENU_ITEM(item), gtk_image_new_from_pixbuf(icon));
                // The image widget holds its own reference to the pixbuf, so the one obtained here
                // is dropped.
                g_object_unref(icon);
            }
        }
        g_object_set_data(G_OBJECT(item), "cmd_id", GINT_TO_POINTER(entry.command));
        // A locked entry stays visible but cannot be chosen, whereas a hidden ring entry is left
        // out altogether.
        if (entry.locked)
            gtk_widget_set_sensitive(item, FALSE);
        g_signal_connect(item, "activate", G_CALLBACK(on_activate), &popup);
        g_signal_connect(item, "select", G_CALLBACK(on_select), &popup);
        gtk_widget_show_all(item);
        gtk_menu_shell_append(GTK_MENU_SHELL(popup.gtk_menu), item);
    };
    for (const XrRadialMenuItem& entry : m_menu->ring)
        if (!entry.hidden)
            add(entry);
    for (int i = 0; i < m_menu->get_item_count(); ++i)
        add(m_menu->get_item(i));
    strip.reset();

    g_signal_connect(popup.gtk_menu, "selection-done", G_CALLBACK(on_selection_done), &popup);
    g_signal_connect(popup.gtk_menu, "button_press_event", G_CALLBACK(on_button_press), &popup);
    g_signal_connect(popup.gtk_menu, "button_release_event", G_CALLBACK(on_button_release), &popup);
    g_signal_connect(popup.gtk_menu, "motion_notify_event", G_CALLBACK(on_motion), &popup);
    gtk_menu_popup(GTK_MENU(popup.gtk_menu), nullptr, nullptr, nullptr, nullptr, 0, 0);

    // Remembering the previous menu lets a menu opened from within this loop put the outer one
    // back when it closes.
    GtkWidget* outer = g_open_menu;
    g_open_menu = popup.gtk_menu;
    // Each pass sleeps until an event arrives, and timers and redraws go on being served
    // meanwhile.
    while (!popup.done)
        g_main_context_iteration(nullptr, TRUE);
    g_open_menu = outer;

    // The signal handlers hold the address of the local popup, so the widget must be gone before
    // this function returns.
    gtk_widget_destroy(popup.gtk_menu);
    g_object_unref(popup.gtk_menu);
    m_popup = nullptr;

    // An activated item takes precedence over a ring selection. With neither, command keeps the
    // value the caller put in.
    if (m_selected_command != -1)
        command = m_selected_command;
    else if (m_selected_ring >= 0 && m_selected_ring < XrRadialMenuData::RING_COUNT)
        command = m_menu->ring[m_selected_ring].command;
    return m_result;
}

void XrRadialMenu::on_activate(GtkMenuItem* item, XrPopup* popup)
{
    // GTK emits activate before the menu's selection-done, so the command is stored by the time
    // the loop in show_at ends.
    popup->menu->m_selected_command = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(item), "cmd_id"));
    popup->menu->m_result = 1;
}

void XrRadialMenu::on_select(GtkMenuItem* item, XrPopup* popup)
{
    // Remembered so that on_motion does not select the same item again with every movement.
    popup->item = GTK_WIDGET(item);
}

void XrRadialMenu::on_selection_done(GtkMenuShell*, XrPopup* popup)
{
    popup->done = true;
}

gboolean XrRadialMenu::on_button_press(GtkWidget*, GdkEventButton*, XrPopup* popup)
{
    popup->pressed = true;
    return FALSE;
}

// Returning TRUE keeps the event from GTK's own handler, which would otherwise activate the item
// under the pointer. After the first press, releases pass through as usual.
gboolean XrRadialMenu::on_button_release(GtkWidget*, GdkEventButton*, XrPopup* popup)
{
    // The release of the tap that opened the menu activates nothing.
    return popup->pressed ? FALSE : TRUE;
}

gboolean XrRadialMenu::on_motion(GtkWidget*, GdkEventMotion* event, XrPopup* popup)
{
    GList* items = gtk_container_get_children(GTK_CONTAINER(popup->gtk_menu));
    for (GList* l = items; l != nullptr; l = l->next) {
        GtkWidget* item = GTK_WIDGET(l->data);
        // The position and the allocation are comparable only within the same window. The lower
        // edge is exclusive, so an item at y 40 with height 40 takes 40 up to just below 80, and
        // 80 belongs to the next.
        if (item->window == event->window && item != popup->item &&
            event->y >= item->allocation.y && event->y < item->allocation.y + item->allocation.height) {
            gtk_menu_shell_select_item(GTK_MENU_SHELL(popup->gtk_menu), item);
            break;
        }
    }
    // Frees the list only; the items still belong to the menu.
    g_list_free(items);
    return FALSE;
}
