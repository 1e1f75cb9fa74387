// The map: named layers in draw order, the passes, scale ranges, picking,
// picked items and draw listeners.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "common/gdi/recording/xr_gdi_recording.h"
#include "common/geometry/xr_polygon.h"
#include "common/map/xr_map.h"
#include "common/map/xr_maplayer.h"
#include "common/map/xr_mapview.h"
#include "common/visualization/xr_visualsetting.h"

namespace {

// Shared by the fakes below and by every test, as a plain global. Layers still in a map when a
// test ends add ":deleted" entries after the test body, so the fixture's constructor empties the
// log before the next test looks at it.
std::vector<std::string> g_events;

// Logs every call as "<name>:<operation>".
class FakeLayer : public XrLayer {
public:
    FakeLayer(const char* name, bool buffered = false, bool pick_result = true, int pre_result = 0)
        : name(name), pick_result(pick_result), pre_result(pre_result)
    {
        double_bufferable = buffered;
    }
    ~FakeLayer() override { g_events.push_back(name + ":deleted"); }

    bool pick(const XrPolygon&, XrMapView*, XrMapItems* items) override
    {
        g_events.push_back(name + ":pick");
        // The item goes into the list before the result is returned, so a layer that ends the pick
        // with false still leaves an item behind. The list must not be null once a FakeLayer is
        // asked.
        items->add_item(std::make_unique<XrLayerMapItem>(this, nullptr));
        return pick_result;
    }
    int draw_picked_item(XrDCHandleRec*, XrMapView*, const XrMapItem* item) override
    {
        // The suffix is 0 for a null item or an address divisible by 1000 and 1 otherwise, so
        // tests match the "<name>:picked" prefix and not the whole entry.
        g_events.push_back(name + ":picked" + std::to_string(reinterpret_cast<std::uintptr_t>(item) % 1000 != 0));
        last_picked = item;
        return 0;
    }
    int pre_draw(XrDCHandleRec*, XrMapView*) override
    {
        g_events.push_back(name + ":pre");
        return pre_result;
    }
    bool draw(XrDCHandleRec*, XrMapView*) override
    {
        g_events.push_back(name + ":draw");
        return true;
    }
    int post_draw(XrDCHandleRec*, XrMapView*) override
    {
        g_events.push_back(name + ":post");
        return 0;
    }
    bool draw_3d(XrDCHandleRec*, XrMapView*) override
    {
        g_events.push_back(name + ":draw3d");
        return true;
    }

    std::string name;
    bool pick_result;
    // 0 leaves the background to the map; 1 reports that the layer has painted it, which keeps the
    // map from drawing its own rectangle.
    int pre_result;
    // Not owned. It serves to compare addresses and is valid only while the list that holds the
    // item keeps it.
    const XrMapItem* last_picked = nullptr;
};

class FakeMapLayer : public XrMapLayerBase {
public:
    explicit FakeMapLayer(bool takes) : takes(takes) {}
    void draw(XrDCHandleRec*, XrMapView*) override { g_events.push_back("maplayer:draw"); }
    bool handle_event(int, int, int, XrMapView*) override
    {
        g_events.push_back("maplayer:event");
        return takes;
    }
    bool takes;
};

class Listener : public XrMapDrawListener {
public:
    void on_map_draw(XrDCHandleRec*, XrMapView*) override { ++calls; }
    int calls = 0;
};

// Gives each test an empty map, a view of 800 by 480 on it at scale 5000, and a recording device
// context. The view is built on the map's address, so the map is declared first: members are
// destroyed in reverse order, and the view goes before the map does.
struct MapFixture : ::testing::Test {
    MapFixture() : view(&map)
    {
        g_events.clear();
        view.set_screen_size(XrSize(800, 480));
        view.set_visible_rect(XrRectangle(0, 0, 800, 480));
        view.set_default_scale_reference();
        const XrPoint centre(1000, 1000);
        view.set_center_and_scale(&centre, 5000, true);
        dc = xr_recording_dc(800, 480);
        // The recording is one shared instance, so calls made during set-up are dropped here
        // before a test starts counting.
        XrGdiRecording::instance().clear();
    }
    ~MapFixture() override
    {
        XrGDI::delete_dc(dc);
        // A destructor's body runs before the members are destroyed, so the map and its layers
        // still exist here. Items are built with a pointer to their layer, and none is left over
        // when the layers go.
        map.get_picked_items().clear();
    }

    FakeLayer* add(const char* name, bool buffered = false, bool pick_result = true, int pre_result = 0)
    {
        auto layer_owned = std::make_unique<FakeLayer>(name, buffered, pick_result, pre_result);
        // The plain pointer is read before the move empties layer_owned. It stays good for as long
        // as the map holds the layer.
        auto* layer = layer_owned.get();
        EXPECT_TRUE(map.add_layer(std::move(layer_owned), XrString(name)));
        return layer;
    }
    std::string events() const
    {
        std::string s;
        // Entries are joined by single spaces with none in front: "a:pre" and "a:draw" give "a:pre
        // a:draw", and an empty log gives an empty string.
        for (const std::string& e : g_events)
            s += (s.empty() ? "" : " ") + e;
        return s;
    }

    XrMap map;
    XrMapView view;
    XrDCHandleRec* dc;
};

TEST_F(MapFixture, LayersByNameAndPosition)
{
    FakeLayer* a = add("a");
    add("c");
    // Position 1 puts "b" between "a" at 0 and "c", which moves to 2. Position 99 lies past the
    // three layers then present, so "d" lands at the end, at index 3.
    const int one = 1;
    EXPECT_TRUE(map.add_layer(std::make_unique<FakeLayer>("b"), XrString(L"b"), &one));
    const int far = 99;
    EXPECT_TRUE(map.add_layer(std::make_unique<FakeLayer>("d"), XrString(L"d"), &far));
    ASSERT_EQ(map.get_layer_count(), 4);
    EXPECT_EQ(map.get_layer_info_at(1)->name, XrString(L"b"));
    EXPECT_EQ(map.get_layer_info_at(3)->name, XrString(L"d"));
    EXPECT_EQ(map.get_layer_index(XrString(L"c")), 2);
    EXPECT_EQ(map.get_layer(XrString(L"a")), a);
    EXPECT_EQ(*map.get_layer_name(a), XrString(L"a"));
    EXPECT_EQ(map.get_layer(XrString(L"A")), nullptr); // case-sensitive
    EXPECT_EQ(map.get_layer_index(XrString(L"zz")), -1);
    EXPECT_EQ(map.get_layer_info(XrString(L"zz")), nullptr);

    // A second layer of a name in use is refused and stays the caller's.
    std::unique_ptr<XrLayer> dup = std::make_unique<FakeLayer>("dup");
    // std::move alone moves nothing: dup survives because a refused add_layer leaves the caller's
    // pointer untouched. Taking it over before checking the name would make it null here.
    EXPECT_FALSE(map.add_layer(std::move(dup), XrString(L"a")));
    ASSERT_NE(dup, nullptr);
    EXPECT_EQ(map.get_layer_count(), 4);

    // Removal hands ownership to the caller and closes the gap, so "c" moves from 2 to 1. The log
    // stays empty until reset() really deletes the layer.
    std::unique_ptr<XrLayer> removed = map.remove_layer(XrString(L"b"));
    EXPECT_EQ(map.get_layer_info_at(1)->name, XrString(L"c"));
    EXPECT_EQ(map.remove_layer(XrString(L"b")), nullptr);
    EXPECT_EQ(events(), "");
    removed.reset();
    EXPECT_EQ(events(), "b:deleted");
    dup.reset();
    EXPECT_EQ(events(), "b:deleted dup:deleted");
}

// A layer its owner keeps (a service's member object) is drawn like the
// others, but neither its removal nor the map's end deletes it.
TEST_F(MapFixture, BorrowedLayerStaysItsOwners)
{
    // Declared outside the block, so it is still there when the other map is destroyed at the
    // closing brace. Its own ":deleted" entry comes only after the last check.
    FakeLayer kept("kept");
    {
        XrMap other;
        ASSERT_TRUE(other.add_borrowed_layer(&kept, XrString(L"kept")));
        EXPECT_FALSE(other.add_borrowed_layer(&kept, XrString(L"kept")));
        EXPECT_EQ(other.get_layer(XrString(L"kept")), &kept);
        other.draw(dc, &view, 0, XrMap::AllLayers, -1, -1);
        EXPECT_EQ(events(), "kept:pre kept:draw kept:post");
        // Names must be unique, but one layer may be listed under two of them. Removing the second
        // returns null although it succeeds, as there is no ownership to hand over; the count
        // falling from 2 to 1 is the proof.
        ASSERT_TRUE(other.add_borrowed_layer(&kept, XrString(L"again")));
        EXPECT_EQ(other.remove_layer(XrString(L"again")), nullptr);
        EXPECT_EQ(other.get_layer_count(), 1);
    }
    EXPECT_EQ(events(), "kept:pre kept:draw kept:post");
}

TEST_F(MapFixture, PassesSelectLayersAndPaintBackgroundOnce)
{
    add("buffered", true);
    add("live", false);
    map.draw(dc, &view, 0, XrMap::BufferedLayers, -1, -1);
    EXPECT_EQ(events(), "buffered:pre buffered:draw buffered:post");
    g_events.clear();
    map.draw(dc, &view, 0, XrMap::UnbufferedLayers, -1, -1);
    EXPECT_EQ(events(), "live:pre live:draw live:post");
    g_events.clear();
    // Each step runs over all layers before the next begins: the pre_draw calls, then the drawing,
    // then the post_draw calls. Setting the map to 3D turns the middle step from draw into draw_3d
    // and leaves the other two alone.
    map.set_3d(true);
    map.draw(dc, &view, 0, XrMap::AllLayers, -1, -1);
    EXPECT_EQ(events(), "buffered:pre live:pre buffered:draw3d live:draw3d buffered:post live:post");
}

TEST_F(MapFixture, FirstAndEndBoundOnlyTheMainPass)
{
    add("a");
    add("b");
    add("c");
    // With layers 0 to 2, a first of 3 leaves nothing to draw, yet pre_draw and post_draw still
    // run for all three. With 1 and 99 below, index 0 is skipped and an end beyond the list is
    // accepted, so "b" and "c" are drawn.
    map.draw(dc, &view, 0, XrMap::AllLayers, 3, 2);
    EXPECT_EQ(events(), "a:pre b:pre c:pre a:post b:post c:post");
    g_events.clear();
    map.draw(dc, &view, 0, XrMap::AllLayers, 1, 99);
    EXPECT_EQ(events(), "a:pre b:pre c:pre b:draw c:draw a:post b:post c:post");
}

TEST_F(MapFixture, ScaleRangeAndVisibility)
{
    add("a");
    XrMap::XrLayerInfo* info = map.get_layer_info(XrString(L"a"));
    // A bound of 0 means no limit, and both bounds are inclusive: a low of 5000 admits 5000 but
    // not 4999, and a high of 5000 admits 5000 but not 5001.
    struct {
        unsigned low, high, scale;
        bool drawn;
    } cases[] = {{5000, 0, 5000, true}, {5000, 0, 4999, false}, {0, 5000, 5000, true},
                 {0, 5000, 5001, false}, {0, 0, 1, true},       {100, 200, 150, true}};
    for (const auto& c : cases) {
        info->lowest_scale = c.low;
        info->highest_scale = c.high;
        const XrPoint centre(1000, 1000);
        view.set_center_and_scale(&centre, c.scale, true);
        // A scale that the view rounded or limited would make the boundary rows test something
        // else.
        ASSERT_EQ(view.get_scale_value(), c.scale);
        g_events.clear();
        map.draw(dc, &view, 0, XrMap::AllLayers, -1, -1);
        EXPECT_EQ(events() == "a:pre a:draw a:post", c.drawn) << c.low << " " << c.high << " " << c.scale;
    }
    // Both limits are lifted so that only the visible flag can hold the layer back. A hidden layer
    // gets no pre_draw or post_draw either.
    info->lowest_scale = info->highest_scale = 0;
    info->visible = false;
    g_events.clear();
    map.draw(dc, &view, 0, XrMap::AllLayers, -1, -1);
    EXPECT_EQ(events(), "");
}

TEST_F(MapFixture, BackgroundUnlessALayerPaintedIt)
{
    XrVisualSetting background;
    // The map is given the address of a local that goes out of scope before the map does, so the
    // test detaches it again at the end.
    map.set_background(&background);
    // No layers: passes 0 and 1 paint the background, pass 2 does not.
    for (int pass : {0, 1, 2}) {
        XrGdiRecording::instance().clear();
        map.draw(dc, &view, 0, pass, -1, -1);
        const auto rects = XrGdiRecording::instance().find("draw_rectangle");
        ASSERT_EQ(rects.size(), pass == 2 ? 0u : 1u) << pass;
        if (!rects.empty()) {
            // The rectangle reaches one unit past the 800 by 480 screen on each side: 0 - 1, 0 -
            // 1, 800 + 1, 480 + 1.
            EXPECT_EQ(rects[0]->args, (std::vector<long long>{-1, -1, 801, 481}));
        }
    }
    // Nor when drawing starts past the first layer.
    XrGdiRecording::instance().clear();
    map.draw(dc, &view, 0, 0, 1, -1);
    EXPECT_EQ(XrGdiRecording::instance().count("draw_rectangle"), 0);
    // A layer that painted it itself.
    add("sky", false, true, 1);
    XrGdiRecording::instance().clear();
    map.draw(dc, &view, 0, 0, -1, -1);
    EXPECT_EQ(XrGdiRecording::instance().count("draw_rectangle"), 0);
    map.set_background(nullptr);
}

TEST_F(MapFixture, PickAsksPickableLayersInOrder)
{
    XrPolygon area;
    area.add_point(XrPoint(0, 0));
    EXPECT_TRUE(map.pick(area, &view, nullptr)); // no layers
    add("a");
    add("hidden")->pick_result = true;
    // Being hidden does not exempt a layer from picking; the pickable flag does, and skipping an
    // unpickable layer lets the search go on to the next.
    map.get_layer_info(XrString(L"hidden"))->visible = false;
    add("unpickable");
    map.get_layer_info(XrString(L"unpickable"))->pickable = false;
    add("stop", false, false);
    add("behind");
    XrMapItems items;
    // The false from "stop" ends the search and becomes the result, so "behind" is not asked. The
    // three items come from "a", "hidden" and "stop" and go to the caller's list, while the map's
    // own picked items stay empty.
    EXPECT_FALSE(map.pick(area, &view, &items));
    EXPECT_EQ(events(), "a:pick hidden:pick stop:pick");
    EXPECT_EQ(items.get_count(), 3);
    EXPECT_EQ(map.get_picked_items().get_count(), 0);
}

TEST_F(MapFixture, PickedItemsDrawnOnceForThePoiLayer)
{
    FakeLayer* poi = add("poi");
    FakeLayer* other = add("other");
    XrMapItems& picked = map.get_picked_items();
    // Hides the fixture's add() from here on, so the layers are registered above it. The list
    // takes the item, and the returned pointer serves to compare addresses.
    auto add = [&picked](FakeLayer* layer) {
        auto item = std::make_unique<XrLayerMapItem>(layer, nullptr);
        XrLayerMapItem* seen = item.get();
        picked.add_item(std::move(item));
        return seen;
    };
    XrLayerMapItem* p1 = add(poi);
    add(other);
    add(poi);
    XrLayerMapItem* o2 = add(other);
    g_events.clear();
    map.draw(dc, &view, 0, XrMap::BufferedLayers, -1, -1);
    EXPECT_EQ(events().find("picked"), std::string::npos); // not in pass 1
    g_events.clear();
    map.draw(dc, &view, 0, XrMap::AllLayers, -1, -1);
    int poi_calls = 0, other_calls = 0;
    for (const std::string& e : g_events) {
        // rfind with position 0 can match only at the start, which makes this a starts-with test
        // that ignores the digit at the end.
        poi_calls += e.rfind("poi:picked", 0) == 0;
        other_calls += e.rfind("other:picked", 0) == 0;
    }
    // Each layer has two items. "poi" is called for its first one, p1, and no more, while "other"
    // is called for both in list order and so ends with o2.
    EXPECT_EQ(poi_calls, 1);
    EXPECT_EQ(poi->last_picked, p1);
    EXPECT_EQ(other_calls, 2);
    EXPECT_EQ(other->last_picked, o2);
}

TEST_F(MapFixture, MapItemsOwnership)
{
    XrMapItems items;
    auto owned = std::make_unique<XrLayerMapItem>(nullptr, nullptr);
    XrLayerMapItem* owned_seen = owned.get();
    XrLayerMapItem kept(nullptr, nullptr);
    items.add_item(std::move(owned));
    items.add_borrowed_item(&kept);
    // A null item takes up a place and is counted, hence the 3.
    items.add_item(nullptr);
    EXPECT_EQ(items.get_count(), 3);
    // Taking an item out does not shift the others: kept is still found at index 1 afterwards.
    std::unique_ptr<XrMapItem> taken = items.take_item(0);
    EXPECT_EQ(taken.get(), owned_seen);
    // A borrowed item is not handed out: its owner keeps it.
    EXPECT_EQ(items.take_item(1), nullptr);
    EXPECT_EQ(items.get_item(1), &kept);
    // Must leave kept alone: it lives on the stack, and deleting it would be undefined behaviour.
    items.clear();
    EXPECT_EQ(items.get_count(), 0);
    XrString id;
    EXPECT_FALSE(taken->get_id_string(id)); // still alive: the list gave it away
}

TEST_F(MapFixture, DrawListenersAndMapLayers)
{
    Listener one, two;
    map.add_draw_listener(&one);
    // Registering the same listener again adds nothing, so the count is 2 and one draw notice
    // calls it once.
    map.add_draw_listener(&one);
    map.add_draw_listener(&two);
    EXPECT_EQ(map.get_draw_listener_count(), 2);
    view.notify_draw(dc);
    EXPECT_EQ(one.calls, 1);
    EXPECT_EQ(two.calls, 1);
    EXPECT_TRUE(map.remove_draw_listener(&one));
    EXPECT_FALSE(map.remove_draw_listener(&one));
    view.notify_draw(dc);
    EXPECT_EQ(one.calls, 1);
    EXPECT_EQ(two.calls, 2);

    // A map layer that refuses an event lets it go on to the next, so both log it. The result is
    // true because the second one took it.
    FakeMapLayer refuses(false), takes(true);
    map.add_map_layer(&refuses);
    map.add_map_layer(&takes);
    map.draw(dc, &view, 0, XrMap::BufferedLayers, -1, -1);
    EXPECT_EQ(events(), "maplayer:draw maplayer:draw");
    g_events.clear();
    EXPECT_TRUE(map.dispatch_map_layer_event(1, 2, 3, &view));
    EXPECT_EQ(events(), "maplayer:event maplayer:event");
    // Registered layers leave the list before they go, as real ones do.
    EXPECT_TRUE(map.remove_map_layer(&refuses));
    EXPECT_TRUE(map.remove_map_layer(&takes));
}

TEST_F(MapFixture, ViewDrawsItsMap)
{
    add("a");
    map.set_3d(true);
    // The fifth value, 4000, is the width that the last check expects of the 3D rectangle.
    view.set_3d_parameters(1000, 200, 80, 2000, 4000, 500);
    view.draw(dc, nullptr, 0, -1, -1);
    EXPECT_EQ(events(), "a:pre a:draw3d a:post");
    // A quick draw can take less than a millisecond, so 0 is a valid time.
    EXPECT_GE(map.get_last_draw_ms(), 0);
    // The 3D rectangle was brought up to date before drawing.
    EXPECT_EQ(view.get_world_rect_3d().right - view.get_world_rect_3d().left, 4000);
}

} // namespace
