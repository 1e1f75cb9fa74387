/*
 * Talks to the X server directly, to list windows, look one up, bind missing characters to keys
 * and tap the pointer button. Each public function opens its own connection and closes it before
 * returning, so no state is kept here between calls; what lasts is on the server, namely the key
 * bindings and the pointer's place. Both window functions fill their results through read_window,
 * and walk calls it for each viewable window on its way down the tree. The tap goes through Xlib,
 * as the XTest calls used need a Display.
 */
#include "support/xr_x_windows.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>
#include <memory>

namespace {

template <class T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

// xcb hands out replies as malloc'ed memory that the caller must free. A request that failed gives
// a null reply, which the pointer holds without calling free, so callers test it before use.
template <class T>
Reply<T> owned(T* reply)
{
    return Reply<T>(reply, &std::free);
}

// xcb_connect gives an object even when the server cannot be reached, so failure shows only in
// ok(), and the object has to be disconnected in either case.
struct Connection {
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    ~Connection() { xcb_disconnect(c); }
    bool ok() const { return xcb_connection_has_error(c) == 0; }
};

xcb_atom_t atom(xcb_connection_t* c, const char* name)
{
    // The 1 asks only for an atom that exists already: a name no client has used gives no atom
    // instead of being created on the server by the lookup.
    auto r = owned(xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, static_cast<uint16_t>(std::string(name).size()), name),
                                         nullptr));
    return r ? r->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
}

std::string property(xcb_connection_t* c, xcb_window_t w, xcb_atom_t name, xcb_atom_t type)
{
    // The length is counted in units of four bytes, so up to 16384 bytes are read and a longer
    // text is cut there. A property that is missing has format 0 and ends as an empty string, like
    // one made of 16 or 32 bit values.
    auto r = owned(xcb_get_property_reply(c, xcb_get_property(c, 0, w, name, type, 0, 4096), nullptr));
    if (!r || r->format != 8)
        return std::string();
    return std::string(static_cast<const char*>(xcb_get_property_value(r.get())),
                       static_cast<std::size_t>(xcb_get_property_value_length(r.get())));
}

// Atoms are the server's: each connection asks for its own.
struct Names {
    xcb_atom_t net_wm_name, utf8;
    explicit Names(xcb_connection_t* c) : net_wm_name(atom(c, "_NET_WM_NAME")), utf8(atom(c, "UTF8_STRING")) {}
};

// Title, class instance and place of a window; false when it is gone.
bool read_window(xcb_connection_t* c, const Names& names, xcb_window_t root, xcb_window_t w, XrXWindow& out)
{
    // Both requests go out before either reply is waited for, which costs one round trip instead
    // of two. Both replies are fetched before the test below, so none is left waiting on the
    // connection.
    const xcb_get_geometry_cookie_t geometry = xcb_get_geometry(c, w);
    // The window's own corner (0, 0) expressed in root coordinates. The x and y of the geometry
    // reply would be relative to the parent window, so only width and height are taken from there.
    const xcb_translate_coordinates_cookie_t place = xcb_translate_coordinates(c, w, root, 0, 0);
    auto g = owned(xcb_get_geometry_reply(c, geometry, nullptr));
    auto p = owned(xcb_translate_coordinates_reply(c, place, nullptr));
    if (!g || !p)
        return false;
    out.id = std::to_string(w);
    out.x = p->dst_x;
    out.y = p->dst_y;
    out.width = g->width;
    out.height = g->height;
    out.title = property(c, w, names.net_wm_name, names.utf8);
    // Older or simpler programs set only WM_NAME; its type varies, so any type is accepted.
    if (out.title.empty())
        out.title = property(c, w, XCB_ATOM_WM_NAME, XCB_ATOM_ANY);
    // WM_CLASS holds two strings, each ended by a zero byte: the instance, then the class. Cutting
    // at the first zero leaves the instance, and a value without a zero byte is kept whole.
    const std::string cls = property(c, w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING);
    out.instance = cls.substr(0, cls.find('\0'));
    return true;
}

// Adds the viewable windows below parent, each one before its own children. The server lists
// children from the bottom of the stack up, and that order is kept. A parent that has gone in the
// meantime just ends its branch.
void walk(xcb_connection_t* c, const Names& names, xcb_window_t root, xcb_window_t parent,
          std::vector<XrXWindow>& out)
{
    auto tree = owned(xcb_query_tree_reply(c, xcb_query_tree(c, parent), nullptr));
    if (!tree)
        return;
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    const int n = xcb_query_tree_children_length(tree.get());
    // Attributes of all children are asked for at once and the replies collected afterwards, so a
    // level with many windows does not wait for the server once per window.
    std::vector<xcb_get_window_attributes_cookie_t> asked;
    asked.reserve(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
        asked.push_back(xcb_get_window_attributes(c, children[i]));
    for (int i = 0; i < n; ++i) {
        auto a = owned(xcb_get_window_attributes_reply(c, asked[static_cast<std::size_t>(i)], nullptr));
        // Skipping a window skips its whole subtree too, which loses nothing: a window counts as
        // viewable only when all its ancestors are mapped.
        if (!a || a->map_state != XCB_MAP_STATE_VIEWABLE)
            continue;
        XrXWindow w;
        if (read_window(c, names, root, children[i], w))
            out.push_back(w);
        walk(c, names, root, children[i], out);
    }
}

} // namespace

std::vector<XrXWindow> xr_viewable_windows()
{
    std::vector<XrXWindow> out;
    // A connection of its own each time: a test may run several servers in
    // turn.
    Connection conn;
    if (!conn.ok())
        return out;
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(conn.c)).data->root;
    walk(conn.c, Names(conn.c), root, root, out);
    return out;
}

XrXWindow xr_x_window(const std::string& id)
{
    XrXWindow w;
    Connection conn;
    char* end = nullptr;
    // Base 0 accepts decimal as well as 0x numbers, so "26" and "0x1a" name the same window.
    // Letters left over after the number make the id invalid, and the empty window is returned.
    const unsigned long number = std::strtoul(id.c_str(), &end, 0);
    if (!conn.ok() || id.empty() || *end != '\0')
        return w;
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(conn.c)).data->root;
    // Unlike the list, this does not ask whether the window is viewable: one that exists but is
    // unmapped is still returned.
    if (!read_window(conn.c, Names(conn.c), root, static_cast<xcb_window_t>(number), w))
        w.id.clear();
    return w;
}

bool xr_bind_keys_for(const std::string& text)
{
    std::vector<xcb_keysym_t> wanted;
    for (size_t i = 0; i < text.size();) {
        const auto b = static_cast<unsigned char>(text[i]);
        // The first byte of a UTF-8 character tells its length, and the mask below keeps that
        // byte's payload bits. For C3 A9 n is 2, C3 & 1F is 3, and 3 << 6 | 29 gives E9, a keysym
        // as it stands. E2 82 AC gives 20AC, which becomes keysym 010020AC. The inner loop also
        // stops at the end of the text, so a character cut short does not read past it.
        const int n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
        std::uint32_t c = n == 1 ? b : b & (0x7F >> n);
        for (int k = 1; k < n && i + k < text.size(); ++k)
            c = c << 6 | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        i += n;
        // Latin-1 characters are their own keysyms, the others Unicode's.
        if (c >= 0x80)
            wanted.push_back(c <= 0xFF ? c : 0x01000000 | c);
    }
    Connection conn;
    if (!conn.ok())
        return false;
    const xcb_setup_t* setup = xcb_get_setup(conn.c);
    const int first = setup->min_keycode, count = setup->max_keycode - setup->min_keycode + 1;
    auto map = owned(xcb_get_keyboard_mapping_reply(
        conn.c, xcb_get_keyboard_mapping(conn.c, setup->min_keycode, static_cast<uint8_t>(count)), nullptr));
    if (!map || map->keysyms_per_keycode == 0)
        return false;
    const int per = map->keysyms_per_keycode;
    std::vector<xcb_keysym_t> keysyms(xcb_get_keyboard_mapping_keysyms(map.get()),
                                      xcb_get_keyboard_mapping_keysyms(map.get()) + per * count);
    // Looks only at the first two entries of a key, without and with Shift; a character reachable
    // only through another modifier counts as lacking. The local copy is updated with each new
    // binding, so a character that appears twice in the text takes only one key.
    const auto bound = [&](xcb_keysym_t ks) {
        for (int k = 0; k < count; ++k)
            if (keysyms[k * per] == ks || (per > 1 && keysyms[k * per + 1] == ks))
                return true;
        return false;
    };
    // Searched from the highest keycode down and never reset: a key just filled is no longer
    // unbound, so the next character moves on below it.
    int free_key = count - 1;
    for (const xcb_keysym_t ks : wanted) {
        if (bound(ks))
            continue;
        const auto unbound = [&](int k) {
            for (int j = 0; j < per; ++j)
                if (keysyms[k * per + j] != 0)
                    return false;
            return true;
        };
        while (free_key >= 0 && !unbound(free_key))
            --free_key;
        // Characters bound before the keys ran out stay bound although the answer is false.
        if (free_key < 0)
            return false;
        // Without and with Shift, so that no modifier changes it.
        for (int j = 0; j < per && j < 2; ++j)
            keysyms[free_key * per + j] = ks;
        // Sends just this key's row of the table. With keycodes 8 to 255 count is 248, so index
        // 247 is keycode 255.
        xcb_change_keyboard_mapping(conn.c, 1, static_cast<xcb_keycode_t>(first + free_key), static_cast<uint8_t>(per),
                                    &keysyms[free_key * per]);
    }
    // A round trip: the server has the map before any key is pressed.
    owned(xcb_get_input_focus_reply(conn.c, xcb_get_input_focus(conn.c), nullptr));
    return true;
}

bool xr_tap_at(int x, int y, int taps)
{
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr)
        return false;
    // Screen -1 means the screen the pointer is on. The move comes first, so the presses land at
    // the new place; with taps at 0 only the move happens.
    XTestFakeMotionEvent(display, -1, x, y, CurrentTime);
    for (int i = 0; i < taps; ++i) {
        XTestFakeButtonEvent(display, 1, True, CurrentTime);
        XTestFakeButtonEvent(display, 1, False, CurrentTime);
    }
    // Taken by the server before the call returns.
    XSync(display, False);
    XCloseDisplay(display);
    return true;
}
