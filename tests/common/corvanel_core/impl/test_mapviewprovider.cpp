/*
 * Checks how the map view provider finds, highlights and steps through items on the screen, and
 * how it handles the cursor, the saved view and its listeners. The fixture joins a real view and
 * an in-memory record storage with doubles for the map provider, host and overlay. Tests put
 * records at screen positions, call the provider, then look at its state, the view and the calls
 * noted by the doubles. SetUp must open the map first, as that attaches the view. Later tests add
 * a second, short-lived provider to see what its end leaves behind.
 */
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "common/corvanel_core/impl/xr_appsettingsproviderimpl.h"
#include "common/corvanel_core/impl/xr_favouritesproviderimpl.h"
#include "common/corvanel_core/impl/xr_mapsettingsproviderimpl.h"
#include "common/corvanel_core/impl/xr_parkingproviderimpl.h"
#include "common/corvanel_core/impl/xr_roadblocksproviderimpl.h"
#include "common/corvanel_core/impl/xr_mapviewproviderimpl.h"
#include "common/corvanel_core/impl/xr_providerutil.h"
#include "common/corvanel_core/interfaces/xr_locationdetailsprovider.h"
#include "common/corvanel_core/interfaces/xr_mappoint.h"
#include "common/db/xr_memorygeomstorage.h"
#include "common/geometry/xr_polygon.h"
#include "common/map/xr_mapview.h"
#include "map_doubles.h"
#include "provider_files.h"

namespace {

// A "poi" layer that picks every record inside the area's box.
class PickingLayer : public XrGeomLayer {
public:
    explicit PickingLayer(XrMap* map) : XrGeomLayer(map, nullptr, false) {}
    // Uses the bounding box of the area, so for a slanted or irregular area it also picks records
    // outside the area itself. Each item is wrapped together with this layer and handed to the
    // list, which takes ownership. Without a cursor nothing is added, yet the result is still
    // true.
    bool pick(const XrPolygon& area, XrMapView* /*view*/, XrMapItems* items) override
    {
        std::unique_ptr<XrGeomCursor> cursor(get_storage()->get_cursor(area.get_bounding_box(), 0));
        const BYTE* data = nullptr;
        XrGeomStorage::XrRecordType kind;
        while (cursor && cursor->get_next_record(data, kind) == XrGeomCursor::OK)
            items->add_item(
                std::make_unique<XrLayerMapItem>(this, std::unique_ptr<XrMapItem>(cursor->get_current_map_item())));
        return true;
    }
};

// Notes the calls instead of carrying them out: set_map_scale leaves the view as it is, so tests
// compare scaled_at and scaled_to rather than the view's centre and scale.
struct Host : XrMapViewHost {
    explicit Host(XrMapProvider* maps) : maps(maps) {}
    void redraw_map(bool immediate) override { redraws.push_back(immediate); }
    // Keeps the sum of both arguments, which is why tests compare with twice FOLLOW_PAUSE_MS.
    void suspend_auto_follow(int a, int b) override { suspended.push_back(a + b); }
    void set_map_scale(const XrPoint& centre, int scale) override
    {
        scaled_at = centre;
        scaled_to = scale;
    }
    XrMapProvider* get_map_provider() override { return maps; }
    XrMapSettingsProvider* get_map_settings_provider() override { return map_settings; }
    XrMapProvider* maps;
    // Null unless a test sets it; a test that does so must clear it before its settings object
    // goes, because the host outlives the test body.
    XrMapSettingsProvider* map_settings = nullptr;
    std::vector<bool> redraws;
    std::vector<int> suspended;
    XrPoint scaled_at;
    int scaled_to = 0;
};

// The overlay layer's pin.
struct Overlay : XrLayer, XrMapOverlayLayer {
    XrLayer* as_layer() override { return this; }
    void load_images() override {}
    void set_pin(const XrPoint& point, const XrString& label) override
    {
        pin = point;
        pin_label = label;
    }
    // Does nothing, so pin and pin_label keep what the latest set_pin gave them. A changed label
    // therefore proves a new set_pin call.
    void clear_pin() override {}
    XrPoint pin;
    XrString pin_label;
};

// Details of every place: a street, its town and its country.
struct Details : XrLocationDetailsProvider {
    // Registered by name for as long as the object lives, so a test limits its effect with a
    // block. The cast picks the interface part of the object before the pointer is stored under
    // the interface's name.
    Details() { XrSingleton::set_instance(XrString(L"XrLocationDetailsProvider"), static_cast<XrLocationDetailsProvider*>(this)); }
    ~Details() override { XrSingleton::set_instance(XrString(L"XrLocationDetailsProvider"), nullptr); }
    bool get_details(const XrPoint&, XrLocationDetails&) override { return false; }
    bool get_details(const XrCoordinate&, XrLocationDetails&) override { return false; }
    // Of all the overloads this one alone fills in details, so a label with this text shows that
    // the lookup went by coordinate.
    void get_details_or_coordinates(const XrCoordinate&, XrLocationDetails& out) override
    {
        out.text = L"High Street 5";
        out.county_part1 = L"Town";
        out.county_part3 = L"Shire"; // not shown
        out.country = country;
    }
    void get_details_or_coordinates(const XrPoint&, XrLocationDetails&) override {}
    void get_details_or_nearest_label(const XrCoordinate&, XrLocationDetails&) override {}
    void get_details_or_nearest_label(const XrPoint&, XrLocationDetails&) override {}
    void get_nearest_label(const XrPoint&, XrString&, XrString*) override {}
    XrString country;
};

struct Listener : XrMapViewListener {
    // Adds one entry per call, with -1 for a null point, so the size of the list counts the
    // notifications.
    void mappoint_hilighted(XrMapPoint* p) override { types.push_back(p != nullptr ? p->get_type() : -1); }
    void hilight_cleared() override { ++cleared; }
    std::vector<int> types;
    int cleared = 0;
};

class MapView : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The layer taken out is destroyed at once, and the picking layer then takes over its
        // name.
        maps.map.remove_layer(XrString(L"poi")).reset();
        auto poi_owned = std::make_unique<PickingLayer>(&maps.map);
        // The raw pointer is kept before the move, since the map owns the layer afterwards. The
        // same is done for the record storage, which the layer's storage takes over.
        poi = poi_owned.get();
        maps.map.add_layer(std::move(poi_owned), XrString(L"poi"));
        maps.poi = poi;
        auto records_owned = std::make_unique<XrMemoryGeomStorage>();
        records = records_owned.get();
        poi->get_storage()->add_storage(std::move(records_owned), 0);
        // Size, centre and scale must be set before records are added, because add_at_screen
        // converts screen positions through this view.
        view.set_screen_size(XrSize(800, 480));
        const XrPoint centre(100000, 100000);
        ASSERT_TRUE(view.set_center_and_scale(&centre, 10000, true));
        maps.overlay = &overlay;
        maps.open(); // attaches the view to the map
        provider.add_listener(&listener);
    }

    // A record whose point shows at about the screen position; returns its
    // exact screen position.
    XrPoint add_at_screen(int sx, int sy, int type, int id, const wchar_t* text = L"")
    {
        // Goes from screen to world and back, as rounding to whole world units can shift the point
        // by a pixel. Tests that need the exact pixel use the returned position, not the one they
        // asked for.
        int x = 0, y = 0;
        view.screen_to_world_2d(sx, sy, x, y);
        EXPECT_TRUE(xr_add_text_record(records, id, XrPoint(x, y), type, text));
        XrPoint s;
        view.world_to_screen_2d(x, y, s.x, s.y);
        return s;
    }

    // The order of these members matters, as they are destroyed in reverse: the provider goes
    // first, while the view, the host, the listener and the maps are still there, and the overlay
    // outlives the maps that point to it.
    Overlay overlay;
    FakeMapProvider maps;
    PickingLayer* poi = nullptr;
    XrMemoryGeomStorage* records = nullptr;
    XrMapView view;
    Host host{&maps};
    Listener listener;
    XrMapViewProviderImpl provider{&host, &view};
};

TEST_F(MapView, StartValuesAndPresets)
{
    EXPECT_DOUBLE_EQ(provider.get_scale_factor(), 2.0);
    EXPECT_EQ(provider.get_perspective(), 2);
    EXPECT_DOUBLE_EQ(provider.get_zoom_ratio(), 1.0);
    // Presets run from 0 to 5; 6 and -1 are ignored and leave preset 2 in place.
    provider.set_perspective(6);
    provider.set_perspective(-1);
    EXPECT_EQ(provider.get_perspective(), 2);
    provider.set_perspective(0);
    EXPECT_EQ(provider.get_perspective(), 0);
    // A preset also sets the view's own values: 0 gives factor 2.13 at distance 1000, 5 gives 1.0
    // at 1500.
    EXPECT_DOUBLE_EQ(view.get_factor_3d(), 2.13);
    EXPECT_EQ(view.get_eye_distance(), 1000);
    provider.set_perspective(5);
    EXPECT_DOUBLE_EQ(view.get_factor_3d(), 1.0);
    EXPECT_EQ(view.get_eye_distance(), 1500);
}

TEST_F(MapView, HitTestTakesTheTopmostRowNotTheNearest)
{
    // Seen from the hit position (20, 60), the first record is 80 pixels to the right and 10 up,
    // the second just 10 to the left. The first still wins, because its row is higher.
    const XrPoint a = add_at_screen(100, 50, 94, 1, L"Home");
    const XrPoint b = add_at_screen(10, 60, 94, 2, L"Work");
    // Makes sure that rounding has not put both records on one row, which would make the expected
    // winner meaningless.
    ASSERT_LT(a.y, b.y);
    // A box that holds both; b is nearer to its centre.
    std::unique_ptr<XrMapPoint> hit(provider.get_mappoint_by_screen_coordinate(XrPoint(20, 60), 100));
    ASSERT_TRUE(hit);
    ASSERT_EQ(hit->get_type(), XrMapPoint::TypeFavourite);
    EXPECT_EQ(static_cast<XrFavourite&>(*hit).get_id(), 1);

    // Box 0: only the exact pixel.
    hit.reset(provider.get_mappoint_by_screen_coordinate(b, 0));
    ASSERT_TRUE(hit);
    EXPECT_EQ(static_cast<XrFavourite&>(*hit).get_id(), 2);
    // One pixel to the side is already a miss with box 0.
    hit.reset(provider.get_mappoint_by_screen_coordinate(XrPoint(b.x + 1, b.y), 0));
    EXPECT_FALSE(hit);
    // Nothing in an empty corner.
    EXPECT_EQ(provider.get_mappoint_by_screen_coordinate(XrPoint(700, 400), 5), nullptr);
}

TEST_F(MapView, MapPointsByRecordType)
{
    // The record type decides the kind of point: 93 a roadblock, 94 a favourite, 100 a location
    // message, 69 a car park. Types 12 and 13 become POIs that keep the record type as their class
    // id.
    add_at_screen(100, 100, 93, 4);
    add_at_screen(200, 100, 94, 7, L"Home");
    add_at_screen(300, 100, 100, 9);
    add_at_screen(400, 100, 69, 0);
    // Tabs split the text into name, phone number and address, and the leading <b> is dropped from
    // the name. Text without a tab, as in the next record, leaves the name empty.
    add_at_screen(500, 100, 12, 33, L"<b>Cafe\t0123\twww.cafe.example");
    add_at_screen(600, 100, 13, 34, L"no fields");
    const struct {
        int sx;
        int type;
        int id;
    } cases[] = {
        {100, XrMapPoint::TypeRoadblock, 4},       {200, XrMapPoint::TypeFavourite, 7},
        {300, XrMapPoint::TypeLocationMessage, 9}, {400, XrMapPoint::TypeCarPark, -1},
        {500, XrMapPoint::TypePoi, 33},            {600, XrMapPoint::TypePoi, 34},
    };
    for (const auto& c : cases) {
        std::unique_ptr<XrMapPoint> p(provider.get_mappoint_by_screen_coordinate(XrPoint(c.sx, 100), 2));
        ASSERT_TRUE(p) << c.sx;
        EXPECT_EQ(p->get_type(), c.type) << c.sx;
        // Stays -1 for the car park, which has no id to compare.
        int id = -1;
        if (c.type == XrMapPoint::TypeRoadblock)
            id = static_cast<XrRoadblock&>(*p).get_id();
        else if (c.type == XrMapPoint::TypeFavourite)
            id = static_cast<XrFavourite&>(*p).get_id();
        else if (c.type == XrMapPoint::TypeLocationMessage)
            id = static_cast<XrLocationMessage&>(*p).get_id();
        else if (c.type == XrMapPoint::TypePoi)
            id = static_cast<XrPoi&>(*p).get_id();
        EXPECT_EQ(id, c.id) << c.sx;
    }
    // The caller owns the point it gets back, hence the unique_ptr around each lookup.
    std::unique_ptr<XrMapPoint> fav(provider.get_mappoint_by_screen_coordinate(XrPoint(200, 100), 2));
    EXPECT_EQ(std::wstring(static_cast<XrFavourite&>(*fav).get_name().c_str()), L"Home");
    EXPECT_EQ(static_cast<XrFavourite&>(*fav).get_speed_dial(), -1);
    std::unique_ptr<XrMapPoint> cafe(provider.get_mappoint_by_screen_coordinate(XrPoint(500, 100), 2));
    auto& poi_point = static_cast<XrPoi&>(*cafe);
    EXPECT_EQ(std::wstring(poi_point.get_name().c_str()), L"Cafe");
    EXPECT_EQ(std::wstring(poi_point.get_phone_number().c_str()), L"0123");
    EXPECT_EQ(std::wstring(poi_point.get_url().c_str()), L"www.cafe.example");
    EXPECT_EQ(poi_point.get_class_id(), 12);
    // The point refers to the storage of the layer, not to the memory storage that was added
    // beneath it.
    EXPECT_EQ(poi_point.get_storage(), poi->get_storage());
    std::unique_ptr<XrMapPoint> bare(provider.get_mappoint_by_screen_coordinate(XrPoint(600, 100), 2));
    EXPECT_TRUE(static_cast<XrPoi&>(*bare).get_name().is_empty());
}

TEST_F(MapView, StepsThroughTheVisibleItemsInDisplayOrder)
{
    // Added out of order on purpose: the rows 50, 100 and 200 give the display order 1, 2, 3. The
    // record at x 900 lies beyond the 800 pixel width and must not be counted.
    add_at_screen(300, 200, 94, 3);
    add_at_screen(100, 50, 94, 1);
    add_at_screen(50, 100, 94, 2);
    add_at_screen(900, 100, 94, 9); // off screen
    // Follows the highlighted point without a null check, so it may be called only while a
    // favourite is highlighted.
    auto id = [&] { return static_cast<XrFavourite*>(provider.get_hilighted_point())->get_id(); };

    provider.hilight_previous(); // from none: the last
    EXPECT_EQ(id(), 3);
    provider.clear_hilight();
    EXPECT_EQ(provider.get_hilighted_point(), nullptr);
    EXPECT_EQ(listener.cleared, 1);

    std::vector<int> order;
    // Four steps through three items, so the last one wraps round to the first.
    for (int i = 0; i < 4; ++i) {
        provider.hilight_next();
        order.push_back(id());
    }
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 1}));
    EXPECT_EQ(provider.get_visible_count(), 3);
    provider.hilight_previous();
    EXPECT_EQ(id(), 3); // wrapped below 0
    provider.hilight_previous();
    EXPECT_EQ(id(), 2);
    // One step back at the start, four forward and two back make seven; clearing is counted
    // separately by the listener.
    EXPECT_EQ(listener.types.size(), 7u);
    // The map holds one picked item after all these steps, so each highlight replaces the one
    // before.
    EXPECT_EQ(maps.map.get_picked_items().get_count(), 1);
    EXPECT_FALSE(host.redraws.empty());
    EXPECT_FALSE(host.redraws.back()); // a queued redraw
    EXPECT_EQ(host.suspended.back(), 2 * XrMapViewProviderImpl::FOLLOW_PAUSE_MS);
}

TEST_F(MapView, HighlightFindsTheMatchingItem)
{
    // The favourite and the roadblock share id 5, so a match needs the type as well as the id. All
    // three records lie on one row, where the index runs from left to right: favourite 0,
    // roadblock 1, car park 2.
    add_at_screen(100, 100, 94, 5, L"Home");
    add_at_screen(200, 100, 93, 5);
    add_at_screen(300, 100, 69, 0);
    XrRoadblock block;
    block.set_id(5);
    provider.hilight(block);
    ASSERT_NE(provider.get_hilighted_point(), nullptr);
    EXPECT_EQ(provider.get_hilighted_point()->get_type(), XrMapPoint::TypeRoadblock);
    EXPECT_EQ(provider.get_hilight_index(), 1);
    provider.hilight(XrFavourite(5));
    EXPECT_EQ(provider.get_hilighted_point()->get_type(), XrMapPoint::TypeFavourite);
    EXPECT_EQ(provider.get_hilight_index(), 0);
    // The car park is found although this point carries neither an id nor a position.
    provider.hilight(XrCarParkMapPoint());
    EXPECT_EQ(provider.get_hilight_index(), 2);
    // Not on screen: nothing highlighted.
    provider.hilight(XrFavourite(77));
    // The highlight of the car park is dropped, not kept, when the wanted item is not found.
    EXPECT_EQ(provider.get_hilighted_point(), nullptr);
    EXPECT_EQ(provider.get_hilight_index(), -1);
}

TEST_F(MapView, HighlightOfAPlainCoordinatePlacesThePin)
{
    int x = 0, y = 0;
    view.screen_to_world_2d(400, 300, x, y);
    const XrCoordinate c(XrPoint(x, y), maps.get_projection());
    provider.hilight(XrCoordinateMapPoint(c));
    ASSERT_NE(provider.get_hilighted_point(), nullptr);
    EXPECT_EQ(provider.get_hilighted_point()->get_type(), XrMapPoint::TypeCoordinate);
    // Compared with the coordinate converted back, not with x and y, as the conversion to degrees
    // and back can round.
    EXPECT_EQ(overlay.pin, c.to_point(maps.get_projection()));
    EXPECT_TRUE(overlay.pin_label.is_empty()); // no details provider
    {
        Details details;
        // The parts of the label are joined by line breaks, and an empty country leaves no break
        // at the end.
        const struct {
            const wchar_t* country;
            const wchar_t* label;
        } cases[] = {{L"Freedonia", L"High Street 5\nTown\nFreedonia"}, {L"", L"High Street 5\nTown"}};
        for (const auto& k : cases) {
            details.country = k.country;
            provider.hilight(XrCoordinateMapPoint(c));
            EXPECT_EQ(std::wstring(overlay.pin_label.c_str()), k.label);
        }
    }
    // A favourite on that very pixel is highlighted instead.
    ASSERT_TRUE(xr_add_text_record(records, 8, XrPoint(x, y), 94, L""));
    provider.favourites_changed(); // the items are collected again
    // The listener must hear exactly once, of the favourite, with no separate call for the pin.
    const size_t told = listener.types.size();
    provider.hilight(XrCoordinateMapPoint(c));
    ASSERT_NE(provider.get_hilighted_point(), nullptr);
    EXPECT_EQ(provider.get_hilighted_point()->get_type(), XrMapPoint::TypeFavourite);
    EXPECT_EQ(listener.types.size(), told + 1);
    // The label was last "High Street 5\nTown" and clear_pin keeps it, so an empty one means that
    // set_pin was called again, now without a details provider.
    EXPECT_TRUE(overlay.pin_label.is_empty());
}

TEST_F(MapView, ChangedItemsAreCollectedAgain)
{
    add_at_screen(100, 100, 94, 1);
    provider.hilight_next();
    EXPECT_EQ(provider.get_visible_count(), 1);
    add_at_screen(200, 100, 93, 2);
    add_at_screen(300, 100, 69, 0);
    provider.hilight_next(); // same view, no news: the list stands
    EXPECT_EQ(provider.get_visible_count(), 1);
    // Each notice must cause exactly one redraw; the flag tells an immediate one from a queued
    // one.
    const struct {
        void (XrMapViewProviderImpl::*notify)();
        bool redraw_now;
    } notices[] = {
        {&XrMapViewProviderImpl::roadblocks_changed, true},
        {&XrMapViewProviderImpl::parking_changed, true},
        // Drawn once the change is over (100,000 favourites draw long).
        {&XrMapViewProviderImpl::favourites_changed, false},
        {&XrMapViewProviderImpl::map_settings_changed, true},
        {&XrMapViewProviderImpl::settings_changed, true},
        {&XrMapViewProviderImpl::poi_settings_changed, true},
    };
    for (const auto& n : notices) {
        host.redraws.clear();
        (provider.*n.notify)();
        // Stops the test on a wrong count, since the next line reads the first entry.
        ASSERT_EQ(host.redraws.size(), 1u);
        EXPECT_EQ(host.redraws[0], n.redraw_now);
    }
    // Collects all three records. The favourite highlighted before is at index 0 of the new list,
    // so the step leads to 1; with the highlight forgotten it would have started again at 0.
    provider.hilight_next();
    EXPECT_EQ(provider.get_visible_count(), 3);
    // The highlighted item is recognised in the new list.
    EXPECT_EQ(provider.get_hilight_index(), 1);
}

TEST_F(MapView, CursorAndDetailView)
{
    EXPECT_FALSE(provider.is_cursor_visible());
    provider.set_cursor_visible(true);
    const XrCoordinate c(11.5, 48.2);
    provider.set_cursor_coordinate(c);
    EXPECT_EQ(provider.get_cursor_coordinate(), c);
    EXPECT_EQ(host.suspended.back(), 2 * XrMapViewProviderImpl::FOLLOW_PAUSE_MS);
    // Hiding the cursor also makes its coordinate invalid, so an old position cannot be read
    // later.
    provider.set_cursor_visible(false);
    EXPECT_FALSE(provider.get_cursor_coordinate().is_valid());

    // The rotation is reset on the view itself, while the centre and the scale are passed to the
    // host.
    view.set_rotation(45);
    provider.show_point(XrPoint(5, 6));
    EXPECT_EQ(view.get_rotation(), 0);
    EXPECT_EQ(host.scaled_at, XrPoint(5, 6));
    EXPECT_EQ(host.scaled_to, XrMapViewProviderImpl::DETAIL_SCALE);
}

TEST_F(MapView, ClosingTheMapForgetsTheView)
{
    // The highlight, the cursor and the perspective are all moved away from their start values, so
    // that the closing has something to reset.
    add_at_screen(100, 100, 94, 1);
    provider.hilight_next();
    provider.set_cursor_visible(true);
    provider.set_perspective(4);
    ASSERT_EQ(maps.map.get_picked_items().get_count(), 1);
    maps.close();
    EXPECT_EQ(maps.map.get_picked_items().get_count(), 0); // it pointed into the visible items
    EXPECT_EQ(provider.get_hilighted_point(), nullptr);
    EXPECT_EQ(provider.get_visible_count(), 0);
    EXPECT_EQ(provider.get_perspective(), 2);
    EXPECT_FALSE(provider.is_cursor_visible());
    EXPECT_EQ(view.get_map(), nullptr);
    EXPECT_FALSE(provider.is_3d());
}

// The saved view is applied when a map opens; the view mode is stored.
TEST_F(MapView, SavedViewOnOpening)
{
    ProviderFiles files;
    XrMapSettingsProviderImpl settings;
    host.map_settings = &settings;
    const XrPoint centre(120000, 110000);
    const XrCoordinate c(centre, maps.get_projection());
    // In mode 0 the saved scale of 20000 is used and the saved rotation of 30 is not. In mode 1
    // the rotation is used, but the scale becomes DETAIL_SCALE.
    const struct {
        int mode;
        std::uint32_t scale;
        int rotation;
        bool is_3d;
    } cases[] = {{0, 20000, 0, false}, {1, XrMapViewProviderImpl::DETAIL_SCALE, 30, true}};
    for (const auto& k : cases) {
        // The saved view is applied at the opening, and SetUp or the case before has left the map
        // open, so each case closes it first.
        maps.close();
        settings.set_default_view(c, 20000, 4, 30, k.mode);
        ASSERT_TRUE(settings.save(true));
        maps.open();
        EXPECT_EQ(view.get_map(), &maps.map);
        EXPECT_EQ(provider.get_perspective(), 4);
        EXPECT_EQ(view.get_scale_value(), k.scale) << k.mode;
        EXPECT_EQ(view.get_rotation(), k.rotation) << k.mode;
        EXPECT_EQ(provider.is_3d(), k.is_3d) << k.mode;
        // The centre as the settings file keeps it.
        XrCoordinate kept;
        int scale = 0, preset = 0, rotation = 0, mode = 0;
        settings.get_default_view(kept, scale, preset, rotation, mode);
        const XrPoint expected = kept.to_point(maps.get_projection());
        // The centre is compared with the one the settings return, with one unit of play for
        // rounding in the conversions.
        EXPECT_LE(std::abs(view.get_centre().x - expected.x), 1) << k.mode;
        EXPECT_LE(std::abs(view.get_centre().y - expected.y), 1) << k.mode;
    }
    provider.set_view_mode(0);
    EXPECT_FALSE(provider.is_3d());
    XrCoordinate stored;
    // The mode starts at -1, which is no view mode, so the 0 checked below must come from the
    // settings.
    int scale = 0, preset = 0, rotation = 0, mode = -1;
    settings.get_default_view(stored, scale, preset, rotation, mode);
    EXPECT_EQ(mode, 0);
    // The map is closed while the settings still exist, and the pointer is cleared after that,
    // because the fixture's provider and host outlive these local objects.
    maps.close();
    host.map_settings = nullptr;
}

TEST_F(MapView, AGoneProviderLeavesTheMapNoHighlightedItem)
{
    add_at_screen(100, 100, 94, 1);
    {
        // A second provider on the same view, so that its end can be observed while the map stays
        // open.
        XrMapViewProviderImpl other(&host, &view);
        other.hilight_next();
        ASSERT_EQ(maps.map.get_picked_items().get_count(), 1);
    }
    EXPECT_EQ(maps.map.get_picked_items().get_count(), 0);
}

// The providers the map-view provider listens to, registered while held
// (the map settings provider: the host's).
struct ListenedProviders {
    explicit ListenedProviders(Host& host) : host(host) { registered(true); }
    // Runs before the members are destroyed, so neither the registry nor the host is left with a
    // pointer to a provider that is gone.
    ~ListenedProviders() { registered(false); }
    // Also called by a test to empty the registry while the providers themselves live on.
    void registered(bool on)
    {
        for (const Entry& e : entries)
            XrSingleton::set_instance(XrString(e.name), on ? e.provider : nullptr);
        host.map_settings = on ? &map_settings : nullptr;
    }

    Host& host;
    ProviderFiles files;
    XrAppSettingsProviderImpl app;
    XrMapSettingsProviderImpl map_settings;
    XrFavouritesProviderImpl favourites{nullptr};
    XrParkingProviderImpl parking{nullptr};
    XrRoadblocksProviderImpl roadblocks;
    struct Entry {
        const wchar_t* name;
        // Holds the address of the interface part, which can differ from that of the whole object.
        // The cast to the interface therefore has to come before the type is lost in the void
        // pointer.
        void* provider;
        XrObservableBase* observable;
    };
    // Ties each name to two views of one object: the interface for the registry and the observable
    // for counting listeners.
    const Entry entries[5] = {
        {L"XrAppSettingsProvider", static_cast<XrAppSettingsProvider*>(&app), &app},
        {L"XrMapSettingsProvider", static_cast<XrMapSettingsProvider*>(&map_settings), &map_settings},
        {L"XrFavouritesProvider", static_cast<XrFavouritesProvider*>(&favourites), &favourites},
        {L"XrParkingProvider", static_cast<XrParkingProvider*>(&parking), &parking},
        {L"XrRoadblocksProvider", static_cast<XrRoadblocksProvider*>(&roadblocks), &roadblocks},
    };
};

TEST_F(MapView, InitializeListensToTheProvidersUntilGone)
{
    ListenedProviders providers(host);
    {
        XrMapViewProviderImpl other(&host, &view);
        // The fixture's own provider is not initialized, so the single listener counted on each
        // provider below belongs to this one.
        other.initialize();
        EXPECT_EQ(view.get_min_scale(), 2500u);
        EXPECT_EQ(view.get_max_scale(), 100000000u);
        EXPECT_EQ(view.get_reference_units(), 50);
        EXPECT_EQ(view.get_reference_pixels(), 800);
        for (const auto& p : providers.entries)
            EXPECT_EQ(p.observable->get_listener_count(), 1) << p.name;
        // A change of the settings redraws the map at once.
        host.redraws.clear();
        // One entry with the value true: the notice reaches the host once, as an immediate redraw.
        ASSERT_TRUE(providers.app.save(false));
        EXPECT_EQ(host.redraws, std::vector<bool>{true});
    }
    for (const auto& p : providers.entries)
        EXPECT_EQ(p.observable->get_listener_count(), 0) << p.name;
}

// Providers taken out of the registry (or replaced there) while the view
// provider listens still lose its listener when it ends: none of them
// tells a provider that is gone.
TEST_F(MapView, LeavesTheProvidersItListenedToWhateverTheRegistryHolds)
{
    ListenedProviders providers(host);
    {
        XrMapViewProviderImpl other(&host, &view);
        other.initialize();
        // With the registry empty, the provider can leave its listeners only through the pointers
        // it kept from initialize; looking the names up again would find nothing.
        providers.registered(false);
    }
    for (const auto& p : providers.entries)
        EXPECT_EQ(p.observable->get_listener_count(), 0) << p.name;
    host.redraws.clear();
    // The save still tells its listeners, so a listener left behind would show up here as a
    // redraw.
    ASSERT_TRUE(providers.app.save(false));
    EXPECT_TRUE(host.redraws.empty());
}

TEST(MapViewMoveAhead, QuarterScreenAlongTheHeadingInTheFlatView)
{
    XrMapView view;
    view.set_screen_size(XrSize(800, 480));
    const XrPoint centre(0, 0);
    ASSERT_TRUE(view.set_center_and_scale(&centre, 10000, true));
    // A quarter of the screen height: 480 / 4 = 120 pixels, turned into world units at the current
    // scale.
    const int quarter = view.pixels_to_world(120);
    EXPECT_EQ(xr_move_point_ahead(view, XrPoint(10, 10)), XrPoint(10, 10 + quarter)); // rotation 0: +90 degrees
    // Rotation 90 plus the fixed 90 degrees points along negative x, so x falls by the quarter and
    // y stays. One unit of play allows for rounding of the angle functions.
    view.set_rotation(90);
    const XrPoint moved = xr_move_point_ahead(view, XrPoint(10, 10));
    EXPECT_NEAR(moved.x, 10 - quarter, 1);
    EXPECT_NEAR(moved.y, 10, 1);
    // At this small scale the point is returned unmoved.
    ASSERT_TRUE(view.set_center_and_scale(nullptr, 250000, true));
    EXPECT_EQ(xr_move_point_ahead(view, XrPoint(10, 10)), XrPoint(10, 10));
}

} // namespace
