/*
 * Draws the points of interest of an aggregate storage, picks them, shows a note for a picked one
 * and reports those the vehicle comes near. Drawing, picking and alerts share one chain:
 * for_each_poi yields the text records, find_icon_set finds the icon set for member and type, and
 * the type plus the set's type_shift forms the key for visibility and size. Icon strips are held
 * between load_icons and release_icons, so code that reads a strip calls load_icons first.
 * get_proximity_alert keeps its hits in alerted, and get_alert_icon reads the newest of them, so
 * it has an answer only after an alert.
 */
#include "common/map/xr_poilayer.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>

#include "common/bmloader/xr_bitmap_loader.h"
#include "common/geometry/xr_geometry.h"
#include "common/geometry/xr_polygon.h"
#include "common/map/xr_map.h"
#include "common/map/xr_mapconfig.h"
#include "common/map/xr_mapservices.h"
#include "common/map/xr_mapview.h"
#include "common/map/xr_poinotedrawer.h"
#include "common/types/xr_trig.h"

namespace {

// A number: an optional "-" and decimal digits; 0 without digits.
int read_number(const wchar_t* p)
{
    bool negative = false;
    if (*p == L'-') {
        negative = true;
        ++p;
    }
    long long v = 0;
    // The limit is tested before each digit, so v cannot overflow however many digits follow.
    while (*p >= L'0' && *p <= L'9' && v < 1000000000) {
        v = v * 10 + (*p - L'0');
        ++p;
    }
    return static_cast<int>(negative ? -v : v);
}

// Searches from up to but not including end, and stops at a terminator before that. This keeps a
// search for an attribute letter inside the angle brackets, where wcschr would run on into the
// name.
const wchar_t* find_char(const wchar_t* from, const wchar_t* end, wchar_t c)
{
    for (const wchar_t* p = from; p < end && *p != 0; ++p)
        if (*p == c)
            return p;
    return nullptr;
}

// The margin of one side keeps icons whose centre is outside but whose edge may still show: with
// side 16 and width 320, x may run from -16 to 336.
bool on_screen(int x, int y, int side, int width, int height)
{
    return x >= -side && x <= width + side && y >= -side && y <= height + side;
}

// Calls fn(member, cursor, x, y, type, text) for each text record the members of storage hold in box;
// records of other kinds are skipped with a warning. Without with_text the text is not decoded (null):
// drawing and picking look at the place and the type only (of each of 100,000 favourites, say).
template <class Storage, class Fn>
void for_each_poi(Storage& storage, const XrRectangle* box, int scale, int language, bool with_text, Fn fn)
{
    for (int m = 0; m < storage.get_member_count(); ++m) {
        XrGeomStorage* member = storage.get_member(m);
        // The cursor belongs to this pass and is freed before the next member is opened. A member
        // that gives no cursor is passed over, and any result other than OK ends that member only.
        std::unique_ptr<XrGeomCursor> cursor(member->get_cursor(box, scale));
        const BYTE* record = nullptr;
        XrGeomStorage::XrRecordType kind{};
        while (cursor && cursor->get_next_record(record, kind) == XrGeomCursor::OK) {
            if (kind != XrGeomStorage::RecText) {
                xr_map_warning("POI record of kind %d skipped", static_cast<int>(kind));
                continue;
            }
            int id = 0, x = 0, y = 0;
            short type = 0, aux = 0;
            const TCHAR* text = nullptr;
            const BYTE* attributes = nullptr;
            // get_pt does not touch text, so fn receives null without with_text. A record that
            // cannot be decoded is dropped without a call to fn.
            if (with_text ? cursor->get_txt(record, id, x, y, type, aux, text, attributes, language, nullptr)
                          : cursor->get_pt(record, id, x, y, type, aux, attributes))
                fn(member, *cursor, x, y, type, text);
        }
    }
}

} // namespace

XrPoiLayer::XrPoiLayer(XrMap* map, XrVisualSetting* visual_setting, bool owns_visual_setting)
    : XrGeomLayer(map, visual_setting, owns_visual_setting), dot(DOT_ID, false), note_symbol(NOTE_SYMBOL_ID, false)
{
    alerted.reserve(16);
    load_icons();
}

XrPoiLayer::~XrPoiLayer()
{
    // Releasing comes first because it walks the icon sets to unpin and delete their bitmaps.
    // After that, only storages marked as owned by their set are deleted.
    release_icons();
    for (XrPoiLayerIconSet& set : icon_sets.all())
        if (set.storage_owned)
            delete set.storage;
}

void XrPoiLayer::free_memory()
{
    // The contents are discarded before the capacity is set, so this must not run while a drawing
    // or picking step still uses the scratch arrays.
    scratch_points().remove_all();
    scratch_points().set_capacity(100);
    scratch_ring_sizes().remove_all();
    scratch_ring_sizes().set_capacity(100);
}

// --- Visibility -----------------------------------------------------------------------

void XrPoiLayer::set_visibility(int type_key, int value)
{
    // A key occurs at most once in the list: a known key is overwritten in place and a new one is
    // appended. Keys are types with the type_shift of their set already added.
    for (auto& [key, v] : visibility)
        if (key == type_key) {
            v = value;
            return;
        }
    visibility.emplace_back(type_key, value);
}

void XrPoiLayer::clear_visibility() { visibility.clear(); }

// Leaves value untouched when the key is unknown. Callers read that case differently: draw and
// pick treat an unknown key as visible, while get_proximity_alert gives no alert for it.
bool XrPoiLayer::get_visibility(int type_key, int& value) const
{
    for (const auto& [key, v] : visibility)
        if (key == type_key) {
            value = v;
            return true;
        }
    return false;
}

// --- Icon sets ---------------------------------------------------------------------------

void XrPoiLayer::load_icons()
{
    // Makes repeated calls cheap, so each user of the icons can call this without asking first.
    // Only release_icons resets the flag.
    if (icons_loaded)
        return;
    XrBitmapLoader::set_pinned(NOTE_SYMBOL_ID, true);
    XrBitmapLoader::set_pinned(DOT_ID, true);
    if (client != nullptr)
        for (XrPoiLayerIconSet& set : icon_sets.all())
            client->load_icon_set(set);
    icons_loaded = true;
}

void XrPoiLayer::release_icons()
{
    if (!icons_loaded)
        return;
    XrBitmapLoader::set_pinned(NOTE_SYMBOL_ID, false);
    XrBitmapLoader::set_pinned(DOT_ID, false);
    for (XrPoiLayerIconSet& set : icon_sets.all()) {
        // Sets of mode 2 keep their handles. Sets of mode 1 just forget the medium and small ones:
        // nothing is deleted or unpinned for them.
        if (set.mode == 2)
            continue;
        if (set.mode == 1) {
            set.medium = set.medium_mask = set.small = set.small_mask = nullptr;
            continue;
        }
        // Handles that the client does not load again (the sets of the POI
        // provider) are kept: releasing them would lose their icons.
        if (client == nullptr || (set.kind != 1 && set.kind != 2))
            continue;
        // The order small, medium, large must match that of handles below, because the same index
        // i is used for both arrays.
        const unsigned int ids[3] = {set.small_id, set.medium_id, set.large_id};
        for (unsigned int id : ids)
            if (id != XrPoiLayerIconSet::PRIVATE_ID)
                XrBitmapLoader::set_pinned(id, false);
        XrBitmapHandleRec** handles[3][2] = {
            {&set.small, &set.small_mask}, {&set.medium, &set.medium_mask}, {&set.large, &set.large_mask}};
        // Bitmaps with a private id belong to this set and are deleted here; the others belong to
        // the loader and were only unpinned above. All pointers become null, so none is left
        // pointing at a released bitmap.
        for (int i = 0; i < 3; ++i)
            for (XrBitmapHandleRec** h : handles[i]) {
                if (ids[i] == XrPoiLayerIconSet::PRIVATE_ID)
                    XrGDI::delete_bitmap(*h);
                *h = nullptr;
            }
        // A height of -1 means not measured, so strip_height asks the newly loaded strip instead
        // of returning the size of the old one.
        set.small_height = set.medium_height = set.large_height = -1;
    }
    icons_loaded = false;
}

// Releasing clears icons_loaded, so the next load_icons goes through all sets, including the new
// one. Without it the flag would stay set and the new set would never reach the client.
void XrPoiLayer::add_icon_set(const XrPoiLayerIconSet& set, bool make_current)
{
    icon_sets.add(set, make_current);
    release_icons();
}

// Gives the cell within a strip. Mode 1 uses cell 62 for every type; otherwise type 105 in a set
// that starts at 100 gives cell 5.
int XrPoiLayer::icon_index(const XrPoiLayerIconSet& set, int type)
{
    return set.mode == 1 ? 62 : static_cast<std::int16_t>(type - set.first_type);
}

// Measures a strip once and keeps the result in cached. A missing or unreadable strip is
// remembered as 0, which draw takes as nothing to draw.
int XrPoiLayer::strip_height(XrBitmapHandleRec* strip, int& cached)
{
    if (cached >= 0)
        return cached;
    int w = 0, h = 0;
    cached = strip != nullptr && XrGDI::get_bitmap_size(strip, &w, &h) ? h : 0;
    return cached;
}

// Finds the strip and the place of one icon in it for a key that already includes the type_shift.
// Size 0 is small, 1 is medium and any other value large. The answer is false only when no set
// matches; a set without a strip of that size still gives true, with a height of 0.
bool XrPoiLayer::get_poi_icon(int type_key, int size, XrBitmapHandleRec*& bitmap, XrBitmapHandleRec*& mask,
                              int& offset, int& width, int& height)
{
    load_icons();
    XrPoiLayerIconSet* set = find_icon_set(nullptr, type_key, true);
    if (set == nullptr)
        return false;
    if (size == 0) {
        bitmap = set->small;
        mask = set->small_mask;
        height = strip_height(set->small, set->small_height);
    } else if (size == 1) {
        bitmap = set->medium;
        mask = set->medium_mask;
        height = strip_height(set->medium, set->medium_height);
    } else {
        bitmap = set->large;
        mask = set->large_mask;
        height = strip_height(set->large, set->large_height);
    }
    // The cells are square and lie side by side, so the height of the strip is also the width of a
    // cell.
    width = height;
    // The shift has to come off again for modes 0 and 2: key 1005 with first_type 3, type_shift
    // 1000 and height 16 gives cell 2 and offset 32.
    offset = set->mode == 0 || set->mode == 2 ? height * (type_key - set->first_type - set->type_shift)
                                              : height * icon_index(*set, type_key);
    return true;
}

// Returns a size in pixels, where 8 stands for the plain dot in draw. The keys 51 to 61 and 69
// never become a dot: key 55 gets 16 at a scale of 600000, however far the map is zoomed out.
int XrPoiLayer::size_class(int type_key, std::uint32_t scale)
{
    if ((type_key >= 51 && type_key <= 61) || type_key == 69)
        return scale <= 499999 ? 32 : 16;
    if (scale < LARGE_ICON_SCALE)
        return 32;
    return scale < SMALL_ICON_SCALE ? 16 : 8;
}

// --- Drawing and picking ---------------------------------------------------------------------

bool XrPoiLayer::draw(XrDCHandleRec* dc, XrMapView* view)
{
    // Withdraws the rectangles of an earlier note, so the client does not keep them after a redraw
    // without one.
    if (client != nullptr)
        client->set_note_rects(nullptr, nullptr);
    const bool is_3d = map_is_3d(view);
    XrRectangle world = is_3d ? view->get_world_rect_3d() : view->get_draw_rect();
    const std::uint32_t scale = view->get_scale_value();
    const int width = view->get_screen_width(), height = view->get_screen_height();
    load_icons();
    // The copy has to be taken before world grows: the cursor is asked for the plain area, while
    // the records it returns are accepted up to 8 pixels outside it.
    const XrRectangle query = world;
    const int grow = view->pixels_to_world(8);
    world.left -= grow;
    world.right += grow;
    world.top -= grow;
    world.bottom += grow;
    XrGDI::select_brush(dc, XrGDI::get_stock_brush(XrGDI::StockHollowBrush));
    const int language = get_map_engine_services().get_text_language();

    // The set found for one record is kept for the next to save a search per record. It is dropped
    // when the member changes, since the same type may belong to a different set there.
    XrPoiLayerIconSet* set = nullptr;
    const XrGeomStorage* set_member = nullptr;
    for_each_poi(storage, &query, static_cast<int>(scale), language, false,
                 [&](XrGeomStorage* member, XrGeomCursor&, int x, int y, short type, const TCHAR*) {
        if (member != set_member) {
            set = nullptr;
            set_member = member;
        }
        if (!world.contains(x, y))
            return;
        // A set covers the types from first_type up to, but not including, first_type + count: 100
        // with a count of 20 covers 100 to 119. A type outside that range needs a new search.
        if (set == nullptr || type < set->first_type || type >= set->first_type + set->count)
            set = find_icon_set(member, type, false);
        if (set == nullptr)
            return;
        const int key = type + set->type_shift;
        int value = 0;
        if (get_visibility(key, value) && value < 1)
            return;
        const int cls = size_class(key, scale);
        // For icons 16 is only a first value for the screen test. The real side is read from the
        // strip further down, after points off screen have been dropped.
        int side = cls == 8 ? dot.width() : 16;
        int sx = 0, sy = 0;
        if (is_3d)
            view->world_to_screen_3d(x, y, XrMapView::POINT_HEIGHT, sx, sy);
        else
            view->world_to_screen_2d(x, y, sx, sy);
        if (!on_screen(sx, sy, side, width, height))
            return;
        // At this size all types look alike, so the strips are not needed and one shared dot is
        // drawn, centred on the point.
        if (cls == 8) {
            if (dot.bitmap() != nullptr)
                XrGDI::draw_bitmap(dc, sx - side / 2, sy - side / 2, sx - side / 2 + side, sy - side / 2 + side,
                                   dot.bitmap(), 0, 0);
            return;
        }
        // Sets with a type_shift of 1000 or more are drawn from their medium strip, the others
        // from the small one.
        const bool medium = set->type_shift >= 1000;
        XrBitmapHandleRec* strip = medium ? set->medium : set->small;
        XrBitmapHandleRec* mask = medium ? set->medium_mask : set->small_mask;
        side = medium ? strip_height(set->medium, set->medium_height) : strip_height(set->small, set->small_height);
        if (strip == nullptr || side == 0)
            return;
        const int left = sx - side / 2, top = sy - side / 2;
        // The source starts at the cell of the type: with a side of 22 and index 5, at pixel 110
        // of the strip. The mask is addressed with the same offset, so it needs the same layout.
        XrGDI::draw_bitmap_masked(dc, left, top, left + side, top + side, strip, side * icon_index(*set, type), 0,
                                  mask);
    });
    return true;
}

bool XrPoiLayer::pick(const XrPolygon& area, XrMapView* view, XrMapItems* items)
{
    const XrRectangle* box = area.get_bounding_box();
    // An area without a bounding box holds nothing to pick, so this counts as success with no
    // items added.
    if (box == nullptr || items == nullptr)
        return true;
    const int language = get_map_engine_services().get_text_language();
    const int scale = static_cast<int>(view->get_scale_value());
    for_each_poi(storage, box, scale, language, false, [&](XrGeomStorage* member, XrGeomCursor& cursor, int x, int y,
                                                            short type, const TCHAR*) {
        XrPoiLayerIconSet* set = find_icon_set(member, type, false);
        if (set == nullptr)
            return;
        const int key = type + set->type_shift;
        int value = 0;
        if (get_visibility(key, value) && value < 1)
            return;
        // Half the icon size in world units, so the target is a square about as large as the size
        // class: 32 pixels give 16 in each direction. The area only has to touch that square, not
        // the point itself.
        const int h = view->pixels_to_world(size_class(key, view->get_scale_value()) / 2);
        // An item of the layer's (aggregate) storage, so that a cursor on
        // that storage reads it back whichever member holds the record.
        if (area.intersects(XrRectangle(x - h, y - h, x + h, y + h)))
            items->add_item(std::make_unique<XrLayerMapItem>(
                this, std::make_unique<XrAggregateGeomStorageCursor::XrAggerateGeomStorageMapItem>(
                          member, cursor.get_current_map_item())));
    });
    return true;
}

// Shows the note of one picked item and returns 1 if it was drawn, otherwise 0. The item is found
// again in its storage and its text is split into name, second line and third line. Items of other
// layers are refused, because their inner item means nothing to these cursors.
int XrPoiLayer::draw_picked_item(XrDCHandleRec* dc, XrMapView* view, const XrMapItem* item)
{
    if (client != nullptr)
        client->set_note_rects(nullptr, nullptr);
    const auto* own = dynamic_cast<const XrLayerMapItem*>(item);
    if (own == nullptr || own->layer != this || own->inner == nullptr)
        return 0;
    // The item names its member storage (items of a pick); another item is
    // looked for in every member.
    const auto* in_member =
        dynamic_cast<const XrAggregateGeomStorageCursor::XrAggerateGeomStorageMapItem*>(own->inner.get());
    const XrMapItem* inner = in_member != nullptr ? in_member->inner : own->inner.get();
    for (int m = 0; m < storage.get_member_count(); ++m) {
        XrGeomStorage* member = storage.get_member(m);
        if (in_member != nullptr && member != in_member->member)
            continue;
        // No box and a scale of 0 are enough here, since the record is fetched through the item
        // and not by area. A member that does not know the item passes the search on to the next
        // one; once a record is found, each path below returns.
        std::unique_ptr<XrGeomCursor> cursor(member->get_cursor(nullptr, 0));
        const BYTE* record = nullptr;
        XrGeomStorage::XrRecordType kind{};
        if (!cursor || cursor->get_record(inner, kind, record) != XrGeomCursor::OK)
            continue;
        load_icons();
        if (kind != XrGeomStorage::RecText)
            return 0;
        int id = 0, x = 0, y = 0;
        short type = 0, aux = 0;
        const TCHAR* text = nullptr;
        const BYTE* attributes = nullptr;
        if (!cursor->get_txt(record, id, x, y, type, aux, text, attributes,
                             get_map_engine_services().get_text_language(), nullptr) ||
            text == nullptr)
            return 0;
        // The text is cut to NOTE_MAX_CHARS and copied. rest and the tab pointers below point into
        // this copy, so it has to outlive them.
        const std::wstring whole(text, std::min<size_t>(std::wcslen(text), NOTE_MAX_CHARS));
        XrPoiLayerIconSet* set = find_icon_set(member, type, false);
        if (set == nullptr)
            return 0;
        double speed = 0;
        int angle = 0, alert_kind = 0;
        const wchar_t* rest = whole.c_str();
        // Only rest is used from here on: it skips the attributes in angle brackets, so they do
        // not appear in the note.
        parse_poi_attributes(whole.c_str(), speed, angle, alert_kind, &rest);
        const int index = icon_index(*set, type);
        const int side = strip_height(set->medium, set->medium_height);
        int sx = 0, sy = 0;
        if (map_is_3d(view))
            view->world_to_screen_3d(x, y, XrMapView::POINT_HEIGHT, sx, sy);
        else
            view->world_to_screen_2d(x, y, sx, sy);
        if (!on_screen(sx, sy, side, view->get_screen_width(), view->get_screen_height()))
            return 0;
        const wchar_t* tab1 = std::wcschr(rest, L'\t');
        const std::wstring name = tab1 != nullptr ? std::wstring(rest, tab1) : std::wstring(rest);
        XrString second, third;
        if (tab1 != nullptr) {
            const wchar_t* tab2 = std::wcschr(tab1 + 1, L'\t');
            const std::wstring field = tab2 != nullptr ? std::wstring(tab1 + 1, tab2) : std::wstring(tab1 + 1);
            // The second field is taken without its last character, so "12345" becomes "1234". A
            // field of fewer than two characters leaves the line empty.
            if (field.size() >= 2)
                second = XrString(field.c_str(), static_cast<int>(field.size()) - 1);
            if (tab2 != nullptr && tab2[1] != 0)
                third = XrString(tab2 + 1);
        }
        XrPoiNoteDrawer note(name.c_str());
        note.set_second_line(second);
        note.set_third_line(third);
        note.set_screen_size(XrSize(view->get_screen_width(), view->get_screen_height()));
        note.set_anchor(XrPoint(sx, sy));
        note.set_icon(set->medium, index, set->medium_mask);
        note.set_symbol(NOTE_SYMBOL_ID);
        XrRectangle icon_rect, note_rect;
        if (!note.draw(dc, icon_rect, note_rect))
            return 0;
        // The client gets the rectangles only after the note was drawn. On every earlier return it
        // keeps the null ones set at the top.
        if (client != nullptr)
            client->set_note_rects(&icon_rect, &note_rect);
        return 1;
    }
    return 0;
}

// --- Texts ---------------------------------------------------------------------------------------

bool XrPoiLayer::parse_poi_attributes(const wchar_t* text, double& speed_limit, int& angle, int& kind,
                                      const wchar_t** rest)
{
    // The results are set before the null test, so a caller gets usable values even when false is
    // returned: kind 0, and -1 for a missing speed limit or angle.
    kind = 0;
    speed_limit = -1.0;
    angle = -1;
    if (rest != nullptr)
        *rest = text;
    if (text == nullptr)
        return false;
    const wchar_t* open = std::wcschr(text, L'<');
    const wchar_t* close = open != nullptr ? std::wcschr(open, L'>') : nullptr;
    if (open != nullptr && close != nullptr) {
        // Letters are looked up anywhere between the brackets, so their order does not matter.
        // "<t1@50a90>Name" gives kind 1, a limit of 50 / 3.6 = 13.9 m/s, angle 90 and the rest
        // "Name".
        auto letter = [&](wchar_t c) { return find_char(open + 1, close, c); };
        if (const wchar_t* p = letter(L't'))
            kind = read_number(p + 1);
        if (const wchar_t* p = letter(L'@'))
            speed_limit = read_number(p + 1) / 3.6;
        // The number is in miles per hour here: m30 gives 13.4 m/s. It comes after the "@" test
        // and so wins when both are present.
        if (const wchar_t* p = letter(L'm'))
            speed_limit = read_number(p + 1) * 1.609344 / 3.6;
        if (const wchar_t* p = letter(L'a')) {
            angle = read_number(p + 1);
        } else if (const wchar_t* p = letter(L'b')) {
            int b = read_number(p + 1);
            const bool reduced = b > 359;
            if (reduced)
                b -= 360;
            // Turns the direction of counting around and moves zero by 90 degrees: b0 gives 90,
            // b90 gives 0 and b180 gives 270. A value above 359 gets its full turn back at the
            // end, so b450 gives 360; get_proximity_alert takes the angle modulo 360 before
            // comparing.
            angle = 450 - b;
            if (angle > 359)
                angle -= 360;
            if (reduced)
                angle += 360;
        }
        const wchar_t* r = close + 1;
        while (*r == L' ')
            ++r;
        if (rest != nullptr)
            *rest = r;
        return true;
    }
    // Without a pair of brackets only a speed limit is recognised, as in "Name@50". rest then
    // still points to the whole text, with the "@" part in it.
    if (const wchar_t* p = std::wcschr(text, L'@')) {
        speed_limit = read_number(p + 1) / 3.6;
        return true;
    }
    return false;
}

// Splits a text at its tabs into the name and the second field. Without a tab it returns false,
// clears second and leaves name as the caller had it.
bool XrPoiLayer::split_poi_name(const wchar_t* text, XrString& name, XrString& second)
{
    const wchar_t* tab1 = text != nullptr ? std::wcschr(text, L'\t') : nullptr;
    if (tab1 == nullptr) {
        second.clear();
        return false;
    }
    const wchar_t* tab2 = std::wcschr(tab1 + 1, L'\t');
    const size_t n = tab2 != nullptr ? static_cast<size_t>(tab2 - tab1 - 1) : std::wcslen(tab1 + 1);
    // The last character of the field is left out, as in draw_picked_item. An empty field needs
    // its own branch, because n - 1 would wrap around in an unsigned type.
    if (n > 0)
        second = XrString(tab1 + 1, static_cast<int>(n - 1));
    else
        second.clear();
    const wchar_t* start = text;
    if (const wchar_t* gt = std::wcsrchr(text, L'>'))
        start = gt + 1;
    // The last ">" of the whole text is used, and it may lie beyond the first tab. The comparison
    // then gives an empty name instead of a negative length.
    name = start < tab1 ? XrString(start, static_cast<int>(tab1 - start)) : XrString();
    return true;
}

bool XrPoiLayer::get_poi_third_field(const wchar_t* text, XrString& third)
{
    if (text == nullptr)
        return false;
    const wchar_t* tab1 = std::wcschr(text, L'\t');
    const wchar_t* tab2 = tab1 != nullptr ? std::wcschr(tab1 + 1, L'\t') : nullptr;
    // Fewer than two tabs clear third and return false, while a null text above leaves third
    // alone. With two tabs the answer is true even if nothing follows the second.
    if (tab2 == nullptr) {
        third.clear();
        return false;
    }
    third = XrString(tab2 + 1);
    return true;
}

// --- Proximity alerts ---------------------------------------------------------------------------------

bool XrPoiLayer::get_proximity_alert(const XrPoint* position, double speed, int heading, XrString& text,
                                     XrString& sound, bool special)
{
    if (position == nullptr)
        return false;
    const bool cameras = alert_settings != nullptr && alert_settings->trafficcam_alert();
    const XrPoint pos = *position;
    const XrRectangle box(pos.x - ALERT_SEARCH_RADIUS, pos.y - ALERT_SEARCH_RADIUS, pos.x + ALERT_SEARCH_RADIUS,
                          pos.y + ALERT_SEARCH_RADIUS);
    // Forgets the points the vehicle has moved away from, so that they can alert again. This must
    // precede the search, which skips every point still in the list. The test per axis spares the
    // exact distance for far points, and its long long differences cannot overflow.
    alerted.erase(std::remove_if(alerted.begin(), alerted.end(),
                                 [&](const XrPoiAlertRecord& r) {
                                     const long long dx = std::llabs(static_cast<long long>(pos.x) - r.x);
                                     const long long dy = std::llabs(static_cast<long long>(pos.y) - r.y);
                                     if (dx > r.radius || dy > r.radius)
                                         return true;
                                     return static_cast<long long>(pos.distance(r.x, r.y)) > r.radius;
                                 }),
                  alerted.end());
    sound.clear();
    load_icons();
    bool result = false;
    const int language = get_map_engine_services().get_text_language();
    // This search decodes the texts, since the kind, limit and angle of an alert are written in
    // them.
    for_each_poi(storage, &box, 0, language, true, [&](XrGeomStorage* member, XrGeomCursor&, int x, int y, short type,
                                                        const TCHAR* poi_text) {
        if (poi_text == nullptr || !box.contains(x, y))
            return;
        XrPoiLayerIconSet* set = find_icon_set(member, type, false);
        if (set == nullptr)
            return;
        const int key = type + set->type_shift;
        int value = 0;
        // The visibility value doubles as the alert distance here. A point without an entry never
        // alerts, and one with a value below 1 goes on only while camera alerts are on.
        if (!get_visibility(key, value) || (value < 1 && !cameras))
            return;
        if (std::any_of(alerted.begin(), alerted.end(),
                        [&](const XrPoiAlertRecord& r) { return r.x == x && r.y == y; }))
            return;
        const int d = static_cast<int>(pos.distance(x, y));
        double limit = -1.0;
        int angle = -1, alert_kind = 0;
        parse_poi_attributes(poi_text, limit, angle, alert_kind, nullptr);
        // With camera alerts off each point counts as kind 0 and uses its own visibility value as
        // distance, whatever its text says.
        if (!cameras)
            alert_kind = 0;
        // Unless special is set, only points of kind 0 can alert.
        if (!special && alert_kind != 0)
            return;
        const TCHAR* chosen = nullptr;
        int distance = value;
        switch (alert_kind) {
        case 0: chosen = L"ding.wav"; break;
        case 1:
        case 2:
            chosen = L"camera.wav";
            // Limits are in m/s: 50 km/h is 13.9 and gives 350, 70 km/h is 19.4 and gives 500, and
            // 80 km/h is 22.2 and gives 800. A missing limit of -1 falls into the first group.
            distance = limit <= 14.0 ? 350 : limit <= 19.5 ? 500 : 800;
            break;
        case 3: chosen = L"camera.wav"; distance = 400; break;
        // Kind 4 and unknown kinds choose no sound, so their alert clears sound below. Unknown
        // kinds also keep the visibility value as distance.
        case 4: distance = 400; break;
        case 5: case 6: case 7: case 8: case 9: case 10: case 13: chosen = L"ding.wav"; distance = 200; break;
        case 11: chosen = speed > 14.0 ? L"camera.wav" : L"ding.wav"; distance = 250; break;
        case 12: chosen = L"ding.wav"; distance = 250; break;
        default: break;
        }
        // An alert starts slightly inside the distance at which it is forgotten: for 200 it starts
        // at 197 or less and is dropped beyond 200. A position that wavers at the limit therefore
        // does not repeat it.
        if (!(d + 2 < distance))
            return;
        if (angle != -1) {
            // Both angles are brought into 0 to 359 first, because heading may be negative and a
            // parsed angle may be 360 or more. Points whose angle differs from the heading by 60
            // degrees or more are ignored.
            if (get_angle_between(((heading % 360) + 360) % 360, ((angle % 360) + 360) % 360) > 59)
                return;
            // Builds a line along the heading, 1000 units to each side of the position. The point
            // must project onto it and lie no more than 50 units from it, which leaves out points
            // on parallel roads further away.
            const int c = static_cast<int>(std::lround(cos_deg(heading) * 1000));
            const int s = static_cast<int>(std::lround(sin_deg(heading) * 1000));
            int fx = 0, fy = 0;
            if (!project_point_on_segment(x, y, pos.x - c, pos.y - s, pos.x + c, pos.y + s, fx, fy) ||
                XrPoint(fx, fy).distance(x, y) > 50)
                return;
        }
        // Each hit of one search overwrites text and sound, so the last one counts. It is also the
        // last entry of alerted, which keeps get_alert_icon in step with the text returned here.
        alerted.push_back({x, y, distance, key});
        result = true;
        text = XrString(poi_text);
        if (chosen != nullptr)
            sound = XrString(chosen);
        else
            sound.clear();
    });
    return result;
}

bool XrPoiLayer::get_alert_icon(XrBitmapHandleRec*& bitmap, XrBitmapHandleRec*& mask, int& offset, int& width,
                                int& height)
{
    if (alerted.empty())
        return false;
    // The stored key already includes the type_shift, as get_poi_icon expects. Size 2 asks for the
    // large icon.
    get_poi_icon(alerted.back().type_key, 2, bitmap, mask, offset, width, height);
    return true;
}

// --- Configured kind --------------------------------------------------------------------------------------

namespace {

std::unique_ptr<XrGeomLayer> create_poi_layer(
    XrMap* map, XrVisualSetting* vs, XrConfiguration&, XrMapConfigContext& context)
{
    // The false leaves the visual setting with its owner, so the layer does not delete it.
    auto layer = std::make_unique<XrPoiLayer>(map, vs, false);
    layer->set_client(context.poi_client);
    // The notifier receives a plain pointer, while ownership goes to the caller with the return.
    // Moving the unique_ptr does not change the address, so the pointer holds as long as the layer
    // lives.
    if (context.notifier != nullptr)
        context.notifier->add_client(layer.get());
    return layer;
}

} // namespace

// create_poi_layer is local to this unit and is reached only through this registration, so it has
// to run before a configuration with a LayerPoi layer is read.
void register_poi_layer_kind() { register_configured_layer_kind(LayerPoi, create_poi_layer); }
