/*
 * Connects one map view to the registered providers and keeps track of which point on the map is
 * highlighted. A provider's change resets cached_rect and asks the host to redraw; the next hit
 * test or highlight then collects the items of the "poi" layer again, in reading order on the
 * screen. Highlighting works by index into that list: the item is lent to the map's picked items,
 * and a separate point object in hilighted_point is passed to the listeners. The view is
 * dereferenced nearly everywhere, the destructor included, so it has to outlive this object. Items
 * must be forgotten before the view lets go of its map.
 */
#include "common/corvanel_core/impl/xr_mapviewproviderimpl.h"

#include <memory>

#include <algorithm>
#include <cmath>
#include <cwchar>
#include <vector>

#include "common/base/xr_singletonref.h"
#include "common/container/xr_defs.h"
#include "common/corvanel_core/interfaces/xr_locationdetailsprovider.h"
#include "common/corvanel_core/interfaces/xr_maplayerparts.h"
#include "common/corvanel_core/interfaces/xr_mappoint.h"
#include "common/db/xr_geomstorage.h"
#include "common/geometry/xr_polygon.h"
#include "common/map/xr_geomlayer.h"
#include "common/map/xr_linelabellayer.h"
#include "common/map/xr_mapview.h"

namespace {

// One 3D set-up: factor goes to set_factor_3d, the three integers to set_3d_parameters, where
// first leads and second and third come last, after the shared constants.
struct Preset {
    double factor;
    int first, second, third;
};
// Indexed by the preset number that set_perspective checks against PRESET_COUNT. Index 2 is the
// starting value in map_initialized and the one map_closing returns to.
constexpr Preset presets[XrMapViewProviderImpl::PRESET_COUNT] = {
    {2.13, 1000, 1800, 100}, {1.88, 1000, 2100, 100}, {1.63, 1100, 2800, 100},
    {1.38, 1100, 3200, 200}, {1.25, 1500, 3500, 300}, {1.0, 1500, 3500, 400},
};
// The constants handed to the view's 3D set-up with every preset.
constexpr int PRESET_HALF_WIDTH = 1000, PRESET_CENTRE_HEIGHT = 200, PRESET_CENTRE_FROM_BOTTOM = 80;

// The POI record text: name (after its last ">"), phone number, web address.
void split_poi_text(const TCHAR* text, XrPoi& poi)
{
    // The fields are separated by tabs. "Food>Cafe", tab, "123", tab, "a.b" gives the name "Cafe",
    // the phone number "123" and the address "a.b". Without any tab, or with a null text, the POI
    // keeps what it had.
    const TCHAR* tab1 = text != nullptr ? std::wcschr(text, L'\t') : nullptr;
    if (tab1 == nullptr)
        return;
    XrString name(text, static_cast<int>(tab1 - text));
    // The search runs on the cut-out name, so a ">" in a later field cannot shorten it.
    const TCHAR* gt = std::wcsrchr(name.c_str(), L'>');
    if (gt != nullptr)
        name = XrString(gt + 1);
    poi.set_name(name);
    const TCHAR* tab2 = std::wcschr(tab1 + 1, L'\t');
    // With one tab only, the rest of the text is the phone number and no address is set.
    if (tab2 == nullptr) {
        poi.set_phone_number(XrString(tab1 + 1));
        return;
    }
    poi.set_phone_number(XrString(tab1 + 1, static_cast<int>(tab2 - tab1 - 1)));
    const TCHAR* tab3 = std::wcschr(tab2 + 1, L'\t');
    // A third tab ends the address, and what follows it is ignored.
    poi.set_url(tab3 != nullptr ? XrString(tab2 + 1, static_cast<int>(tab3 - tab2 - 1)) : XrString(tab2 + 1));
}

} // namespace

// Shifts the point by a quarter of the screen height in the direction of rotation plus 90 degrees.
// In 3D, or from NORTH_UP_SCALE upwards, the point comes back unchanged.
XrPoint xr_move_point_ahead(const XrMapView& view, const XrPoint& point)
{
    if (view.is_3d() || view.get_scale_value() >= XrMapView::NORTH_UP_SCALE)
        return point;
    const int length = view.pixels_to_world(view.get_screen_height() / 4);
    // Rotation 0 gives 90 degrees, so the whole shift goes into y; rotation 300 gives 390, brought
    // back to 30.
    int angle = view.get_rotation() + 90;
    if (angle > 360)
        angle -= 360;
    const double rad = angle * M_PI / 180.0;
    return XrPoint(point.x + static_cast<int>(length * std::cos(rad)), point.y + static_cast<int>(length * std::sin(rad)));
}

// Listens to the map provider only, so that map_initialized can arrive early; the other providers
// are joined in initialize.
XrMapViewProviderImpl::XrMapViewProviderImpl(XrMapViewHost* host, XrMapView* view) : host(host), view(view)
{
    if (XrMapProvider* provider = maps())
        provider->add_listener(this);
}

// The items go first, because forgetting them still reaches the map through the view.
XrMapViewProviderImpl::~XrMapViewProviderImpl()
{
    forget_visible_items();
    forget_listeners();
    if (XrMapProvider* provider = maps())
        provider->remove_listener(this);
}

// Looked up on each call, so the result follows the map provider; null when no provider is
// registered.
XrProjection* XrMapViewProviderImpl::projection() const
{
    XrMapProvider* provider = maps();
    return provider != nullptr ? provider->find_projection() : nullptr;
}

// May be called repeatedly: the view's scale limits are set each time, the listeners are added
// once until forget_listeners runs.
void XrMapViewProviderImpl::initialize()
{
    if (view != nullptr) {
        // A view that has no width yet is given 800 as its reference width.
        view->set_scale_reference(50, view->get_screen_width() != 0 ? view->get_screen_width() : 800);
        view->set_min_scale(2500);
        view->set_max_scale(100000000);
    }
    if (registered)
        return;
    registered = true;
    // Remembers the provider that was joined, null included, so that forget_listeners leaves that
    // same object without looking it up again.
    auto listen = [this](auto* provider, auto*& listened) {
        listened = provider;
        if (provider != nullptr)
            provider->add_listener(this);
    };
    listen(xr_registered<XrAppSettingsProvider>(L"XrAppSettingsProvider"), listened_app_settings);
    listen(map_settings(), listened_map_settings);
    listen(xr_registered<XrPoiProvider>(L"XrPoiProvider"), listened_pois);
    listen(xr_registered<XrFavouritesProvider>(L"XrFavouritesProvider"), listened_favourites);
    listen(xr_registered<XrParkingProvider>(L"XrParkingProvider"), listened_parking);
    listen(xr_registered<XrRoadblocksProvider>(L"XrRoadblocksProvider"), listened_roadblocks);
}

// Does nothing unless initialize has run, and a second call is harmless because the flag and the
// pointers are reset. A provider must still exist at this point, as its remembered pointer is
// used.
void XrMapViewProviderImpl::forget_listeners()
{
    if (!registered)
        return;
    registered = false;
    auto leave = [this](auto*& listened) {
        if (listened != nullptr)
            listened->remove_listener(this);
        listened = nullptr;
    };
    leave(listened_app_settings);
    leave(listened_map_settings);
    leave(listened_pois);
    leave(listened_favourites);
    leave(listened_parking);
    leave(listened_roadblocks);
}

XrCoordinate XrMapViewProviderImpl::get_center_coordinate()
{
    return XrCoordinate(view->get_centre(), projection());
}

void XrMapViewProviderImpl::show_coordinate(const XrCoordinate& coordinate)
{
    show_point(coordinate.to_point(projection()));
}

// Rotation is cleared even without a host; the move to the point at DETAIL_SCALE is the host's
// work.
void XrMapViewProviderImpl::show_point(const XrPoint& point)
{
    view->set_rotation(0);
    if (host != nullptr)
        host->set_map_scale(point, DETAIL_SCALE);
}

int XrMapViewProviderImpl::get_rotation()
{
    return view->get_rotation();
}

void XrMapViewProviderImpl::set_rotation(int degrees)
{
    view->set_rotation(degrees);
}

int XrMapViewProviderImpl::get_scale()
{
    return static_cast<int>(view->get_scale_value());
}

void XrMapViewProviderImpl::set_scale(int scale)
{
    view->set_center_and_scale(nullptr, static_cast<std::uint32_t>(scale), true);
}

bool XrMapViewProviderImpl::is_3d()
{
    XrMap* map = view->get_map();
    return map != nullptr && map->is_3d();
}

// Mode 1 is 3D and every other value is flat. The mode is stored and saved at once, even when the
// view has no map, and map_initialized reads it back for the next map.
void XrMapViewProviderImpl::set_view_mode(int mode)
{
    if (XrMap* map = view->get_map())
        map->set_3d(mode == 1);
    if (XrMapSettingsProvider* settings = map_settings()) {
        settings->set_default_view_flag(mode);
        settings->save(false);
    }
}

void XrMapViewProviderImpl::get_label_colors(unsigned int& first, unsigned int& second)
{
    // Black and white stand when there is no provider, no road layer, or a road layer of another
    // class; the cast of a null layer is null as well.
    first = 0x000000;
    second = 0xffffff;
    XrMapProvider* provider = maps();
    auto* road = dynamic_cast<XrLineLabelLayer*>(provider != nullptr ? provider->get_road_layer() : nullptr);
    if (road == nullptr)
        return;
    XrColorHandle colour = 0, halo = 0;
    road->get_label_colors(colour, &halo);
    first = colour;
    second = halo;
}

// A scale base of 500 gives 2.0 and one of 2000 gives 0.5; a base of 0 gives 0.0 instead of a
// division by zero.
double XrMapViewProviderImpl::get_zoom_ratio()
{
    const int base = view->get_scale_base();
    return base != 0 ? 1000.0 / base : 0.0;
}

// A number outside the table changes nothing, so perspective always names a row that exists.
void XrMapViewProviderImpl::set_perspective(int preset)
{
    if (preset < 0 || preset >= PRESET_COUNT)
        return;
    const Preset& p = presets[preset];
    // The label layers' cached widths belong to the old 3D set-up.
    XrLineLabelLayer::invalidate_3d_width_tables();
    view->set_factor_3d(p.factor);
    view->set_3d_parameters(p.first, PRESET_CENTRE_HEIGHT, PRESET_CENTRE_FROM_BOTTOM, PRESET_HALF_WIDTH, p.second,
                            p.third);
    // Dropped a second time, so that no width cached between the two set-up calls outlives them.
    XrLineLabelLayer::invalidate_3d_width_tables();
    perspective = preset;
}

double XrMapViewProviderImpl::get_scale_factor()
{
    XR_ASSERT_MSG(scale_factor > 0, "scale_factor > 0");
    return scale_factor;
}

// The cursor has to be made visible first, since hiding it discards the coordinate. Placing it
// also pauses the host's automatic following.
void XrMapViewProviderImpl::set_cursor_coordinate(const XrCoordinate& coordinate)
{
    XR_ASSERT_MSG(is_cursor_visible(), "is_cursor_visible()");
    cursor_coordinate = coordinate;
    if (host != nullptr)
        host->suspend_auto_follow(FOLLOW_PAUSE_MS, FOLLOW_PAUSE_MS);
}

void XrMapViewProviderImpl::set_cursor_visible(bool value)
{
    cursor_visible = value;
    if (!value)
        cursor_coordinate = XrCoordinate();
}

// --- Visible items -----------------------------------------------------------------------

void XrMapViewProviderImpl::forget_visible_items()
{
    // The map's highlighted item is one of ours, not owned there.
    if (XrMap* map = view->get_map())
        map->get_picked_items().clear();
    visible.clear();
    // hilighted_point is left as it is: collect_visible_items only rebuilds the list, and callers
    // that want the point gone reset it themselves.
    hilight_index = -1;
}

// Null without a map, without a layer of this name, or when that layer is not an XrGeomLayer;
// callers check for it.
XrGeomLayer* XrMapViewProviderImpl::poi_layer() const
{
    XrMap* map = view->get_map();
    return map != nullptr ? dynamic_cast<XrGeomLayer*>(map->get_layer(XrString(L"poi"))) : nullptr;
}

XrRectangle XrMapViewProviderImpl::visible_rect() const
{
    if (view->get_map() != nullptr && view->get_map()->is_3d())
        return view->get_world_rect_3d();
    return view->get_world_rect();
}

// Fills out even when the point is off the screen, and callers rely on that. The right and bottom
// edges are outside: at width 800, x 799 is on the screen and 800 is not.
bool XrMapViewProviderImpl::to_screen(int x, int y, XrPoint& out) const
{
    int sx = 0, sy = 0;
    if (view->get_map() != nullptr && view->get_map()->is_3d())
        view->world_to_screen_3d(x, y, XrMapView::POINT_HEIGHT, sx, sy);
    else
        view->world_to_screen_2d(x, y, sx, sy);
    out = XrPoint(sx, sy);
    return sx >= 0 && sx < view->get_screen_width() && sy >= 0 && sy < view->get_screen_height();
}

// Reads the id, world position and type of a text record. It takes both a wrapped layer item and a
// bare one, and a null cursor or item gives false. The outputs count only when it returns true.
bool XrMapViewProviderImpl::read_item(XrGeomCursor* cursor, XrMapItem* item, int& id, XrPoint& point, int& type)
{
    auto* own = dynamic_cast<XrLayerMapItem*>(item);
    const XrMapItem* inner = own != nullptr ? own->inner.get() : item;
    XrGeomStorage::XrRecordType kind{};
    const BYTE* data = nullptr;
    if (cursor == nullptr || inner == nullptr || cursor->get_record(inner, kind, data) != XrGeomCursor::OK ||
        kind != XrGeomStorage::RecText)
        return false;
    short rec_type = 0, aux = 0;
    const TCHAR* text = nullptr;
    const BYTE* attributes = nullptr;
    if (!cursor->get_txt(data, id, point.x, point.y, rec_type, aux, text, attributes, 0, nullptr))
        return false;
    type = rec_type;
    return true;
}

// Works only when the visible world rectangle has changed since the last call. The listener
// methods reset cached_rect to force a new collection under an unmoved view. It may renumber
// hilight_index, so indexes taken earlier are no longer valid afterwards.
void XrMapViewProviderImpl::collect_visible_items()
{
    const XrRectangle rect = visible_rect();
    if (rect == cached_rect)
        return;
    cached_rect = rect;
    XrGeomLayer* layer = poi_layer();
    if (layer == nullptr)
        return;
    XrPolygon area(false);
    area.add_point(XrPoint(rect.left, rect.top));
    area.add_point(XrPoint(rect.right, rect.top));
    area.add_point(XrPoint(rect.right, rect.bottom));
    area.add_point(XrPoint(rect.left, rect.bottom));
    XrMapItems picked;
    layer->pick(area, view, &picked);

    std::unique_ptr<XrGeomCursor> cursor(layer->get_storage()->get_cursor(nullptr, 0));
    // The highlighted item's record, to recognise it again.
    int hid = 0, htype = 0;
    XrPoint hpoint;
    // Must be read before the old list is dropped, because hilight_index refers to that list.
    const bool had = hilight_index >= 0 && hilight_index < visible.get_count() &&
                     read_item(cursor.get(), visible.get_item(hilight_index), hid, hpoint, htype);

    // The key orders items by screen position; the index is the item's place in the pick list.
    struct Entry {
        long long key;
        int index;
    };
    std::vector<Entry> entries;
    int remembered = -1;
    const int width = view->get_screen_width();
    for (int i = 0; i < picked.get_count(); ++i) {
        int id = 0, type = 0;
        XrPoint point, screen;
        if (!read_item(cursor.get(), picked.get_item(i), id, point, type) || !to_screen(point.x, point.y, screen))
            continue;
        // Rows from top to bottom, then left to right: at width 800, (700, 1) gives 1500 and comes
        // before (10, 2) with 1610. On-screen x is below the width, so two pixels never share a
        // key. The product is formed in 64 bits.
        entries.push_back({screen.x + static_cast<long long>(screen.y) * width, i});
        // Id, position and type must all agree, and the first match is kept.
        if (had && id == hid && point == hpoint && type == htype && remembered < 0)
            remembered = i;
    }
    // Items on the same pixel keep their pick order, so stepping through them does not jump about
    // between collections.
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.key < b.key; });

    // Sets hilight_index to -1; the loop below restores it only if the remembered item is still on
    // the screen.
    forget_visible_items();
    // Take the items out of the pick list in display order.
    for (const Entry& e : entries) {
        // Taken before the item is added, when the count equals the index it is about to get.
        if (e.index == remembered)
            hilight_index = visible.get_count();
        // The indexes were noted before anything was taken, so this relies on take_item not
        // renumbering the items that remain.
        visible.add_item(picked.take_item(e.index));
    }
    if (XrMap* map = view->get_map()) {
        map->get_picked_items().clear();
        if (hilight_index >= 0)
            map->get_picked_items().add_borrowed_item(visible.get_item(hilight_index));
    }
}

// Turns a record into the matching point class, which the caller owns; null when the record cannot
// be read. A null cursor makes it open one of its own, and callers with many items pass theirs.
XrMapPoint* XrMapViewProviderImpl::create_mappoint_from_mapitem(XrMapItem* item, XrGeomCursor* cursor)
{
    std::unique_ptr<XrGeomCursor> own_cursor;
    if (cursor == nullptr) {
        XrGeomLayer* layer = poi_layer();
        if (layer == nullptr)
            return nullptr;
        own_cursor.reset(layer->get_storage()->get_cursor(nullptr, 0));
        cursor = own_cursor.get();
    }
    auto* own = dynamic_cast<XrLayerMapItem*>(item);
    const XrMapItem* inner = own != nullptr ? own->inner.get() : item;
    XrGeomStorage::XrRecordType kind{};
    const BYTE* data = nullptr;
    if (cursor == nullptr || inner == nullptr || cursor->get_record(inner, kind, data) != XrGeomCursor::OK)
        return nullptr;
    int id = 0, x = 0, y = 0;
    short type = 0, aux = 0;
    const TCHAR* text = nullptr;
    const BYTE* attributes = nullptr;
    if (!cursor->get_txt(data, id, x, y, type, aux, text, attributes, 0, nullptr))
        return nullptr;
    const XrCoordinate c(XrPoint(x, y), projection());
    // The record type chooses the class. A type that none of the tests takes is a POI, and the
    // type becomes its class id.
    if (type == RecRoadblock) {
        XR_ASSERT_MSG(id >= 0, "id >= 0");
        auto r = std::make_unique<XrRoadblock>(c);
        r->set_id(id);
        return r.release(); // the caller's
    }
    if (type == RecFavourite)
        return new XrFavourite(c, id, XrString(text != nullptr ? text : L""), -1);
    if (type >= RecMessageFirst && type <= RecMessageLast)
        return new XrLocationMessage(c, id);
    if (type == RecCarPark)
        return new XrCarParkMapPoint(c);
    auto poi = std::make_unique<XrPoi>(c, id);
    poi->set_class_id(type);
    split_poi_text(text, *poi);
    XrGeomLayer* layer = poi_layer();
    poi->set_storage(layer != nullptr ? layer->get_storage() : nullptr);
    return poi.release(); // the caller's
}

// --- Hit test and highlight --------------------------------------------------------------

XrMapPoint* XrMapViewProviderImpl::get_mappoint_by_screen_coordinate(const XrPoint& p, int box)
{
    XR_ASSERT_MSG(box >= 0, "box_size_in_pixels >= 0");
    const int w = view->get_screen_width(), h = view->get_screen_height();
    // The box is cut to the screen: x 5 with a box of 10 covers 0 to 15. A box of 0 covers a
    // single pixel.
    int left = std::clamp(p.x - box, 0, w), right = std::clamp(p.x + box, 0, w);
    int top = std::clamp(p.y - box, 0, h), bottom = std::clamp(p.y + box, 0, h);
    if (left > right)
        std::swap(left, right);
    if (top > bottom)
        std::swap(top, bottom);
    collect_visible_items();
    XrGeomLayer* layer = poi_layer();
    if (layer == nullptr)
        return nullptr;
    std::unique_ptr<XrGeomCursor> cursor(layer->get_storage()->get_cursor(nullptr, 0));
    for (int i = 0; i < visible.get_count(); ++i) {
        int id = 0, type = 0;
        XrPoint point, screen;
        if (!read_item(cursor.get(), visible.get_item(i), id, point, type))
            return nullptr;
        // The result is not needed, as the box itself lies within the screen.
        to_screen(point.x, point.y, screen);
        // The first hit wins, which is the uppermost item and then the leftmost, given the order
        // of the list.
        if (screen.x >= left && screen.x <= right && screen.y >= top && screen.y <= bottom)
            return create_mappoint_from_mapitem(visible.get_item(i), cursor.get());
    }
    return nullptr;
}

// Returns the index in visible of the item that stands for the point, or -1. The list is used as
// it is, so hilight collects first.
int XrMapViewProviderImpl::find_visible(const XrMapPoint& point)
{
    XrGeomLayer* layer = poi_layer();
    XR_ASSERT_MSG(layer != nullptr, "poi_layer");
    std::unique_ptr<XrGeomCursor> cursor(layer->get_storage()->get_cursor(nullptr, 0));
    XR_ASSERT_MSG(cursor != nullptr || visible.get_count() == 0, "poi_layer_gs_c");
    const XrPoint target = point.get_coordinate().to_point(projection());
    for (int i = 0; i < visible.get_count(); ++i) {
        int id = 0, type = 0;
        XrPoint p;
        if (!read_item(cursor.get(), visible.get_item(i), id, p, type))
            continue;
        switch (point.get_type()) {
        case XrMapPoint::TypeFavourite:
            if (type == RecFavourite && id == static_cast<const XrFavourite&>(point).get_id())
                return i;
            break;
        case XrMapPoint::TypeRoadblock:
            if (type == RecRoadblock && id == static_cast<const XrRoadblock&>(point).get_id())
                return i;
            break;
        case XrMapPoint::TypeLocationMessage:
            if (type >= RecMessageFirst && type <= RecMessageLast &&
                id == static_cast<const XrLocationMessage&>(point).get_id())
                return i;
            break;
        // A car park is matched by type alone, so the first one in the list is taken.
        case XrMapPoint::TypeCarPark:
            if (type == RecCarPark)
                return i;
            break;
        case XrMapPoint::TypePoi:
            // A POI needs the same id and exactly the same world position.
            if (id == static_cast<const XrPoi&>(point).get_id() && p == target)
                return i;
            break;
        default:
            break;
        }
    }
    return -1;
}

// An index outside the list, such as the -1 from find_visible, just removes the map's mark.
// Callers must have emptied hilighted_point beforehand, as clear_hilight and step_hilight do.
void XrMapViewProviderImpl::set_hilighted(int index, XrGeomCursor* cursor)
{
    hilight_index = index;
    XrMap* map = view->get_map();
    if (map != nullptr)
        map->get_picked_items().clear();
    if (index < 0 || index >= visible.get_count())
        return;
    if (map != nullptr)
        map->get_picked_items().add_borrowed_item(visible.get_item(index));
    XR_ASSERT_MSG(!hilighted_point, "!hilighted_point");
    hilighted_point.reset(create_mappoint_from_mapitem(visible.get_item(index), cursor));
}

// Following is paused even if nothing was found; the listeners are told only when there is a
// point. The point stays owned here.
void XrMapViewProviderImpl::notify_hilighted()
{
    if (host != nullptr)
        host->suspend_auto_follow(FOLLOW_PAUSE_MS, FOLLOW_PAUSE_MS);
    if (hilighted_point) {
        XrMapPoint* p = hilighted_point.get();
        notify_listeners(&XrMapViewListener::mappoint_hilighted, p);
    }
}

// The point passed in must not be the one held in hilighted_point, since clear_hilight deletes
// that before the point is read. Listeners hear of the clearing first and then of the new
// highlight.
void XrMapViewProviderImpl::hilight(const XrMapPoint& point)
{
    clear_hilight();
    collect_visible_items();
    switch (point.get_type()) {
    case XrMapPoint::TypePoi:
    case XrMapPoint::TypeFavourite:
    case XrMapPoint::TypeRoadblock:
    case XrMapPoint::TypeLocationMessage:
    case XrMapPoint::TypeCarPark:
        set_hilighted(find_visible(point), nullptr);
        break;
    case XrMapPoint::TypeCoordinate: {
        // A bare coordinate highlights the item drawn on exactly that pixel, if there is one;
        // otherwise it becomes a point of its own with a descriptive label.
        const XrPoint world = point.get_coordinate().to_point(projection());
        XrPoint screen;
        to_screen(world.x, world.y, screen);
        std::unique_ptr<XrMapPoint> there(get_mappoint_by_screen_coordinate(screen, 0));
        XrString label;
        if (there && there->get_type() != XrMapPoint::TypeCoordinate) {
            // Goes one level deep at most, because the type test above has ruled out another
            // coordinate. Returning after the pin avoids a second notification.
            hilight(*there); // tells the listeners itself
            set_pin(world, label);
            return;
        } else {
            // looked up by name: the place's texts come from whichever provider is registered
            if (auto* details = xr_registered<XrLocationDetailsProvider>(L"XrLocationDetailsProvider")) {
                XrLocationDetails d;
                details->get_details_or_coordinates(point.get_coordinate(), d);
                label = d.text;
                // Each part that has text gets a line of its own; an empty county leaves no blank
                // line before the country.
                for (const XrString* part : {&d.county_part1, &d.country}) {
                    if (!part->is_empty()) {
                        label.append(L"\n");
                        label.append(part->c_str());
                    }
                }
            }
            hilighted_point = std::make_unique<XrCoordinateMapPoint>(point.get_coordinate());
        }
        set_pin(world, label);
        break;
    }
    default:
        XR_ASSERT_MSG(false, "false");
    }
    notify_hilighted();
}

void XrMapViewProviderImpl::set_pin(const XrPoint& point, const XrString& label)
{
    XrMapProvider* provider = maps();
    if (XrMapOverlayLayer* overlay = provider != nullptr ? provider->get_overlay_layer() : nullptr)
        overlay->set_pin(point, label);
}

// The point is built first, as hilight may rebuild the visible list and with it free an item that
// came from there.
void XrMapViewProviderImpl::hilight_mapitem(XrMapItem* item)
{
    std::unique_ptr<XrMapPoint> point(create_mappoint_from_mapitem(item, nullptr));
    if (point)
        hilight(*point);
}

// The view is moved first, because hilight looks for the item among those visible at that moment.
void XrMapViewProviderImpl::show_mappoint(const XrMapPoint& point)
{
    show_point(point.get_coordinate().to_point(projection()));
    hilight(point);
}

// Steps through the visible items and wraps round. With 5 items, going forward from 4 gives 0 and
// going back from 0 gives 4; with none highlighted, forward starts at 0 and back at 4.
void XrMapViewProviderImpl::step_hilight(int direction)
{
    collect_visible_items();
    // Emptied for set_hilighted, without telling the listeners that the highlight was cleared.
    hilighted_point.reset();
    const int n = visible.get_count();
    if (n == 0)
        return;
    int index = hilight_index + direction;
    if (hilight_index < 0)
        index = direction > 0 ? 0 : n - 1;
    else if (index >= n)
        index = 0;
    else if (index < 0)
        index = n - 1;
    set_hilighted(index, nullptr);
    if (host != nullptr)
        host->redraw_map(false);
    notify_hilighted();
}

void XrMapViewProviderImpl::hilight_next()
{
    step_hilight(1);
}

void XrMapViewProviderImpl::hilight_previous()
{
    step_hilight(-1);
}

// Also empties the "addr_pt" layer. The list of visible items is kept, so the next highlight can
// use it without collecting again.
void XrMapViewProviderImpl::clear_hilight()
{
    XrMap* map = view->get_map();
    if (map != nullptr) {
        map->get_picked_items().clear();
        if (auto* addr = dynamic_cast<XrGeomLayer*>(map->get_layer(XrString(L"addr_pt"))))
            addr->get_storage()->clear();
    }
    hilight_index = -1;
    // Noted before the reset, so listeners are told only if a point was highlighted, and they find
    // it already gone.
    const bool had = hilighted_point != nullptr;
    hilighted_point.reset();
    if (had)
        notify_listeners(&XrMapViewListener::hilight_cleared);
}

// Tests the point's own coordinate, so it works for highlighted coordinates that have no item in
// the list.
void XrMapViewProviderImpl::clear_hilight_if_off_screen()
{
    if (!hilighted_point)
        return;
    const XrPoint world = hilighted_point->get_coordinate().to_point(projection());
    XrPoint screen;
    if (!to_screen(world.x, world.y, screen))
        clear_hilight();
}

// --- Listener sides ------------------------------------------------------------------------

void XrMapViewProviderImpl::settings_changed()
{
    // The POI layer's records may have changed: collect the items again.
    cached_rect = XrRectangle(0, 0, 0, 0);
    if (host != nullptr)
        host->redraw_map(true);
}

void XrMapViewProviderImpl::map_settings_changed()
{
    settings_changed();
}

void XrMapViewProviderImpl::favourites_changed()
{
    // Drawn when the loop is next idle: a change of 100,000 favourites is
    // not drawn inside the change.
    cached_rect = XrRectangle(0, 0, 0, 0);
    if (host != nullptr)
        host->redraw_map(false);
}

void XrMapViewProviderImpl::parking_changed()
{
    settings_changed();
}

void XrMapViewProviderImpl::roadblocks_changed()
{
    settings_changed();
}

void XrMapViewProviderImpl::poi_settings_changed()
{
    settings_changed();
}

// Gives the view its map first, then restores the saved default view. Without map settings it
// stops once the map is attached.
void XrMapViewProviderImpl::map_initialized()
{
    XrMapProvider* provider = maps();
    view->set_map(provider != nullptr ? provider->get_map() : nullptr);
    XrMapSettingsProvider* settings = map_settings();
    if (settings == nullptr)
        return;
    XrCoordinate centre;
    int scale = 0, preset = 2, rotation = 0, mode = 0;
    settings->get_default_view(centre, scale, preset, rotation, mode);
    set_perspective(preset);
    const XrPoint p = centre.to_point(projection());
    // A saved 3D view opens at DETAIL_SCALE with its rotation; a flat one opens at the saved scale
    // with rotation 0.
    if (mode == 1) {
        view->set_center_and_scale(&p, DETAIL_SCALE, true);
        view->set_rotation(rotation);
    } else {
        view->set_center_and_scale(&p, static_cast<std::uint32_t>(scale), true);
        view->set_rotation(0);
    }
    if (XrMap* map = view->get_map())
        map->set_3d(mode == 1);
}

// Everything tied to the map is dropped while the view still has it, and the view lets go of it
// last.
void XrMapViewProviderImpl::map_closing()
{
    forget_visible_items();
    // Otherwise a new map opening on the same rectangle would count as already collected.
    cached_rect = XrRectangle(0, 0, 0, 0);
    hilighted_point.reset();
    cursor_coordinate = XrCoordinate();
    perspective = 2;
    cursor_visible = false;
    view->set_map(nullptr);
}
