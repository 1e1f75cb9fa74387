// The layer of placed objects: only visible objects drawn, taps to the right
// hot spot, ownership of objects and the map's list.
#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "common/geometry/xr_projection.h"
#include "common/map/xr_maplayer.h"
#include "common/map/xr_mapobject.h"
#include "common/map/xr_mapservices.h"
#include "map_test_support.h"
#include "tests/support/xr_temp_root.h"

using namespace xr_map_test;

namespace {

// Coordinates pass through this projection unchanged, which is why the tests can use the same
// numbers for an XrCoordinate and an XrPoint.
struct IdentityServices : XrMapEngineServices {
    XrNullProjection projection;
    int redraws = 0;
    const XrProjection* get_projection() override { return &projection; }
    // Counted so that a test can tell that a redraw request arrived at the registered services.
    void request_redraw() override { ++redraws; }
};

// Takes each tap offered to it, so a dispatch stops at the first area hit. The ids kept here
// therefore show which object was reached.
struct TapContext : XrMapObjectActionContext {
    std::vector<int> ids;
    bool run_action(int, int id, const XrCoordinate&) override
    {
        ids.push_back(id);
        return true;
    }
};

// Counts its destruction.
struct CountedDisc : XrMapPointObject {
    // Points to a counter in the test body. The counter must be declared before the layer, because
    // the layer's destructor may still delete discs that write to it.
    int* deleted;
    CountedDisc(const XrPoint& p, int* deleted) : XrMapPointObject(p, 3, 0, 0, 0), deleted(deleted) {}
    ~CountedDisc() override { ++*deleted; }
};

// Shared set-up: a map with a view of 800 x 480 pixels, a recording device context and a tap
// context. The services are registered through a global pointer to a member, so the destructor has
// to take that pointer back.
struct MapLayerTest : ::testing::Test {
    MapLayerTest() : view(&map)
    {
        set_map_engine_services(&services);
        set_up_view(view);
        dc = xr_recording_dc(800, 480);
        // The fixture's own reference. Without it the context would be deleted when the last area
        // using it goes, and the tests read its ids after that.
        context->add_ref();
    }
    ~MapLayerTest() override
    {
        // The test body's layers are destroyed before the fixture, so their areas have let go by
        // now and this drops the last reference.
        context->release();
        XrGDI::delete_dc(dc);
        // Must happen before the member services is destroyed, or the global pointer would dangle
        // into the next test.
        set_map_engine_services(nullptr);
    }
    // Draws the layer directly, not through the map. The recorder is shared, so it is emptied
    // first. A disc without an outline gives exactly one ellipse, which makes the count a count of
    // discs.
    int ellipses_drawn(XrMapLayerBase& layer)
    {
        XrGdiRecording::instance().clear();
        layer.draw(dc, &view);
        return XrGdiRecording::instance().count("draw_ellipse");
    }

    // Declared first and so destroyed last: the directory that holds the layers' index files is
    // still there while the other members go.
    XrTempRoot root;
    IdentityServices services;
    // Has to stand before the view, which is constructed with its address.
    XrMap map;
    XrMapView view;
    XrDCHandleRec* dc;
    // On the heap because it is reference counted and deletes itself on the last release.
    TapContext* context = new TapContext;
};

} // namespace

TEST_F(MapLayerTest, TenThousandDiscsDrawOnlyTheVisibleAndTapTheRightHotSpot)
{
    XrMapLayer layer(&map, XrString(L"discs"));
    // A 100 x 100 grid, 20 units apart, around the view (500 x 300 units).
    int visible = 0;
    // Layer ids in order of insertion. The loops push them so that ids[i * 100 + j] belongs to the
    // disc whose hot spot has id i * 100 + j; the two kinds of id are otherwise unrelated.
    std::vector<int> ids;
    for (int i = 0; i < 100; ++i) {
        for (int j = 0; j < 100; ++j) {
            // The view covers x 99750 to 100250 and y 199850 to 200150. That holds columns i 38 to
            // 62 and rows j 43 to 57, so 25 x 15 = 375 discs.
            const XrPoint p(99000 + 20 * i, 199000 + 20 * j);
            auto disc_owned = std::make_unique<XrMapPointObject>(p, 3, 255, 0, 0);
            auto* disc = disc_owned.get();
            // The 4 is in pixels, so with neighbours 32 pixels apart no two hot spots overlap.
            disc->add_hot_spot(XrCoordinate(p.x, p.y), 4, i * 100 + j, context);
            ids.push_back(layer.add_object(std::move(disc_owned)));
            int sx = 0, sy = 0;
            view.world_to_screen_2d(p.x, p.y, sx, sy);
            // Testing the centre alone is enough: the outermost visible centres lie 16 pixels
            // inside the edge and the next ones 16 pixels outside, so no disc of radius 3
            // straddles it.
            if (sx >= 0 && sx <= 800 && sy >= 0 && sy <= 480)
                ++visible;
        }
    }
    ASSERT_EQ(layer.get_object_count(), 10000);
    // Guards the comparison below: a count of nothing or of everything would let it pass without
    // proving that off-screen discs are left out.
    ASSERT_GT(visible, 100);
    ASSERT_LT(visible, 1000);
    EXPECT_EQ(ellipses_drawn(layer), visible);

    // The map draws its map layers too.
    XrGdiRecording::instance().clear();
    // The layer entered itself in the map's list when it was constructed, so nothing has to be
    // added here.
    map.draw(dc, &view, 0, XrMap::UnbufferedLayers, -1, -1);
    EXPECT_EQ(XrGdiRecording::instance().count("draw_ellipse"), visible);

    // Grid point (100000, 200000) is i 50, j 50, at screen (400, 240); the
    // neighbours are 32 pixels away.
    EXPECT_TRUE(map.dispatch_map_layer_event(1, 402, 238, &view));
    // The tap was 2 pixels off in each direction, within the 4 allowed. Comparing the whole vector
    // also shows that no other disc ran.
    EXPECT_EQ(context->ids, std::vector<int>{5050});
    // (100020, 200000) is i 51.
    EXPECT_TRUE(layer.dispatch_event(1, 432, 240, &view));
    EXPECT_EQ(context->ids.back(), 5150);
    // Between discs nothing takes the tap.
    EXPECT_FALSE(layer.dispatch_event(1, 416, 256, &view));
    // (416, 256) is 16 pixels from the four nearest discs in both directions, so the miss has
    // added no third id.
    EXPECT_EQ(context->ids.size(), 2u);
    // One build serves all 10000 additions, both draws and the three taps; adding an object must
    // not rebuild the index each time.
    EXPECT_EQ(layer.get_build_count(), 1);

    // Removing a visible disc takes it off the screen and out of the taps.
    ASSERT_TRUE(layer.remove_object(ids[5050]));
    // An id is good for one removal; a second try reports false and changes nothing.
    EXPECT_FALSE(layer.remove_object(ids[5050]));
    EXPECT_EQ(layer.get_object(ids[5050]), nullptr);
    EXPECT_EQ(ellipses_drawn(layer), visible - 1);
    EXPECT_FALSE(layer.dispatch_event(1, 400, 240, &view));
}

// The first draw and tap run on an empty layer. Whatever was prepared then must not hide objects
// that are added later, nor may a second draw miss what came after the first.
TEST_F(MapLayerTest, ObjectsAddedAfterADrawAreDrawnNext)
{
    XrMapLayer layer(&map, XrString(L"late"));
    EXPECT_EQ(ellipses_drawn(layer), 0);
    EXPECT_FALSE(layer.dispatch_event(1, 400, 240, &view));
    layer.add_object(std::make_unique<XrMapPointObject>(XrPoint(100000, 200000), 3, 0, 0, 0));
    EXPECT_EQ(ellipses_drawn(layer), 1);
    layer.add_object(std::make_unique<XrMapPointObject>(XrPoint(100010, 200010), 3, 0, 0, 0));
    // Off the view.
    layer.add_object(std::make_unique<XrMapPointObject>(XrPoint(500000, 200000), 3, 0, 0, 0));
    // The object at x 500000 is far outside the 500 units in view, so two of three are drawn.
    EXPECT_EQ(ellipses_drawn(layer), 2);
    // A null object is refused, with 0 in place of an id.
    EXPECT_EQ(layer.add_object(nullptr), 0);
}

// A moved object is drawn at its new place, also when that lies where the
// index had nothing, and not at the old one.
TEST_F(MapLayerTest, AMovedObjectIsDrawnAtItsNewPlace)
{
    XrMapLayer layer(&map, XrString(L"moving"));
    const int id = layer.add_object(std::make_unique<XrMapPointObject>(XrPoint(100000, 200000), 3, 0, 0, 0));
    EXPECT_EQ(ellipses_drawn(layer), 1);
    // First out of the view and then back to a third place, so that neither the original position
    // nor the far one can give the right answer by accident.
    ASSERT_TRUE(layer.move_object(id, XrPoint(500000, 200000))); // off the view
    EXPECT_EQ(ellipses_drawn(layer), 0);
    ASSERT_TRUE(layer.move_object(id, XrPoint(100010, 200010)));
    XrGdiRecording::instance().clear();
    layer.draw(dc, &view);
    // The test needs the arguments of the call here, not just its number, so it draws without the
    // counting helper.
    const auto drawn = XrGdiRecording::instance().find("draw_ellipse");
    ASSERT_EQ(drawn.size(), 1u);
    int sx = 0, sy = 0;
    view.world_to_screen_2d(100010, 200010, sx, sy);
    // The arguments are left, top, right and bottom, so the mean of opposite sides is the centre.
    // (100010, 200010) is 16 pixels right of and above the middle, at (416, 224).
    EXPECT_EQ((drawn[0]->args[0] + drawn[0]->args[2]) / 2, sx);
    EXPECT_EQ((drawn[0]->args[1] + drawn[0]->args[3]) / 2, sy);
    EXPECT_EQ(layer.get_object(id)->get_point(), XrPoint(100010, 200010));
    // Just one object was added, so id + 1 belongs to none and the move is refused.
    EXPECT_FALSE(layer.move_object(id + 1, XrPoint(0, 0)));
}

TEST_F(MapLayerTest, ScaleBoundsLimitDrawingNotEvents)
{
    struct Case {
        // Both bounds are inclusive and 0 switches a bound off: with lowest 1000, scale 1000 draws
        // and 999 does not; with highest 5000, scale 5000 draws and 5001 does not.
        int lowest, highest;
        unsigned scale;
        int drawn;
    };
    const Case cases[] = {
        {1000, 0, 999, 0}, {1000, 0, 1000, 1}, {0, 5000, 5001, 0}, {0, 5000, 5000, 1}, {0, 0, 999, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scale);
        // The bounds are constructor arguments, so each case gets its own layer, which leaves the
        // map again at the end of the pass.
        XrMapLayer layer(&map, XrString(L"bounds"), c.lowest, c.highest);
        set_up_view(view, c.scale);
        auto disc_owned = std::make_unique<XrMapPointObject>(XrPoint(100000, 200000), 3, 0, 0, 0);
        auto* disc = disc_owned.get();
        // Covers the whole screen, so the tap at (10, 10) hits it at any scale, however far the
        // disc itself is from there.
        disc->add_screen_rect(XrRectangle(0, 0, 800, 480), 7, context);
        layer.add_object(std::move(disc_owned));
        EXPECT_EQ(ellipses_drawn(layer), c.drawn);
        // Expected in the cases that draw nothing too: the bounds apply to draw and not to
        // dispatch_event.
        EXPECT_TRUE(layer.dispatch_event(1, 10, 10, &view));
    }
}

TEST_F(MapLayerTest, OwnershipOfObjectsAndTheMapsList)
{
    int deleted = 0;
    // Outlives the inner block, so the path can still be checked after the layer is gone.
    std::string index;
    {
        XrMapLayer layer(&map, XrString(L"owned"));
        EXPECT_EQ(map.get_map_layer_count(), 1);
        const int a = layer.add_object(std::make_unique<CountedDisc>(XrPoint(100000, 200000), &deleted));
        layer.add_object(std::make_unique<CountedDisc>(XrPoint(100010, 200000), &deleted));
        EXPECT_EQ(ellipses_drawn(layer), 2);
        EXPECT_TRUE(layer.remove_object(a));
        // Outside a tap the removed object is deleted at once.
        EXPECT_EQ(deleted, 1);
        EXPECT_EQ(ellipses_drawn(layer), 1);

        // Clearing deletes the objects and keeps one entry in the map's list.
        layer.clear();
        EXPECT_EQ(deleted, 2);
        EXPECT_EQ(layer.get_object_count(), 0);
        EXPECT_EQ(map.get_map_layer_count(), 1);
        EXPECT_EQ(ellipses_drawn(layer), 0);
        layer.add_object(std::make_unique<CountedDisc>(XrPoint(100000, 200000), &deleted));
        XrGdiRecording::instance().clear();
        // Drawn through the map because a doubled list entry would show here as two ellipses.
        map.draw(dc, &view, 0, XrMap::UnbufferedLayers, -1, -1);
        EXPECT_EQ(XrGdiRecording::instance().count("draw_ellipse"), 1);
        index = layer.get_index_file();
        // A search from position 0 that returns 0 means "begins with". The part after the dot is
        // left open.
        EXPECT_EQ(index.rfind(root.dir() + "/tmp/owned.", 0), 0u) << index;
        EXPECT_TRUE(std::filesystem::exists(index));
        // The index consists of two files, and both have to go with the layer.
        EXPECT_TRUE(std::filesystem::exists(index + ".data"));
    }
    // The layer left the map's list, deleted its objects and its index.
    EXPECT_EQ(deleted, 3);
    EXPECT_EQ(map.get_map_layer_count(), 0);
    EXPECT_FALSE(std::filesystem::exists(index));
    EXPECT_FALSE(std::filesystem::exists(index + ".data"));
    XrGdiRecording::instance().clear();
    // If the map's list still held the destroyed layer, this draw and the tap after it would
    // follow a dangling pointer.
    map.draw(dc, &view, 0, XrMap::UnbufferedLayers, -1, -1);
    EXPECT_FALSE(map.dispatch_map_layer_event(1, 400, 240, &view));

    // The caller owns what create returns. Such a layer enters the map's list just like one built
    // directly.
    std::unique_ptr<XrMapLayer> created(XrMapLayer::create(&map, XrString(L"made"), 0, 0));
    EXPECT_EQ(map.get_map_layer_count(), 1);
    // A static call that needs no layer; it goes to the services registered by the fixture.
    XrMapLayer::request_redraw();
    EXPECT_EQ(services.redraws, 1);
}

TEST_F(MapLayerTest, LayerOutlivingItsMapDoesNotTouchIt)
{
    int deleted = 0;
    // A map of its own, because the fixture's map lives longer than any layer in a test body.
    auto other = std::make_unique<XrMap>();
    auto layer = std::make_unique<XrMapLayer>(other.get(), XrString(L"orphan"));
    layer->add_object(std::make_unique<CountedDisc>(XrPoint(100000, 200000), &deleted));
    EXPECT_EQ(other->get_map_layer_count(), 1);
    other.reset();
    // Under ASan a late remove_map_layer on the freed map would fail here.
    layer.reset();
    // Losing the map does not change who owns the objects: the layer still deletes them.
    EXPECT_EQ(deleted, 1);
}

TEST_F(MapLayerTest, AnActionMayRemoveItsOwnObject)
{
    // Removes (or clears everything) from inside the tap, then declines so
    // that the object's next area is tried too.
    struct RemovingContext : XrMapObjectActionContext {
        // Filled in after construction, as is target, because the object's id is known only once
        // the layer has taken it.
        XrMapLayer* layer = nullptr;
        int target = 0;
        bool clear_all = false;
        std::vector<int> ids;
        bool run_action(int, int id, const XrCoordinate&) override
        {
            // Noted before the removal, so the list is complete even though the action's own
            // object is being taken away.
            ids.push_back(id);
            if (clear_all)
                layer->clear();
            else
                layer->remove_object(target);
            // Declining makes the dispatch go on to the next area of the same object, which works
            // only if the object's deletion waits until the tap is over.
            return false;
        }
    };
    for (bool clear_all : {false, true}) {
        SCOPED_TRACE(clear_all);
        int deleted = 0;
        XrMapLayer layer(&map, XrString(L"removing"));
        auto* removing = new RemovingContext;
        // Keeps the context alive once the disc and its areas are deleted, since its ids are read
        // afterwards.
        removing->add_ref();
        removing->layer = &layer;
        removing->clear_all = clear_all;
        auto disc_owned = std::make_unique<CountedDisc>(XrPoint(100000, 200000), &deleted);
        auto* disc = disc_owned.get();
        disc->add_hot_spot(XrCoordinate(100000, 200000), 4, 1, removing);
        // Centred on the hot spot, so a tap at (400, 240) lies in both areas.
        disc->add_screen_rect(XrRectangle(390, 230, 410, 250), 2, removing);
        removing->target = layer.add_object(std::move(disc_owned));
        // Has no areas. It tells the two ways apart: remove_object must leave it, clear must take
        // it as well.
        layer.add_object(std::make_unique<CountedDisc>(XrPoint(100010, 200000), &deleted));

        // False because both areas declined, although the tap did change the layer.
        EXPECT_FALSE(layer.dispatch_event(1, 400, 240, &view));
        // Both areas ran on the living object; it was deleted after the tap.
        EXPECT_EQ(removing->ids, (std::vector<int>{1, 2}));
        EXPECT_EQ(deleted, clear_all ? 2 : 1);
        EXPECT_EQ(layer.get_object(removing->target), nullptr);
        EXPECT_EQ(ellipses_drawn(layer), clear_all ? 0 : 1);
        removing->release();
    }
}

TEST_F(MapLayerTest, LayersOfOneNameKeepTheirOwnIndex)
{
    // Names come from add-ons: two alike, and one that is no file name.
    XrMapLayer first(&map, XrString(L"pins"));
    XrMapLayer second(&map, XrString(L"pins"));
    // Used unchanged as a path, this name would mean the parent directory.
    XrMapLayer dots(&map, XrString(L".."));
    // The first layer's second object lies off the view; all of the
    // second layer's are in it.
    first.add_object(std::make_unique<XrMapPointObject>(XrPoint(100000, 200000), 3, 0, 0, 0));
    // Gives the two layers different answers, one drawn against three, so a mixed-up index would
    // show in the counts.
    first.add_object(std::make_unique<XrMapPointObject>(XrPoint(500000, 200000), 3, 0, 0, 0));
    for (int i = 0; i < 3; ++i)
        second.add_object(std::make_unique<XrMapPointObject>(XrPoint(100000 + 10 * i, 200000), 3, 0, 0, 0));
    dots.add_object(std::make_unique<XrMapPointObject>(XrPoint(100000, 200000), 3, 0, 0, 0));
    EXPECT_EQ(ellipses_drawn(first), 1);
    EXPECT_EQ(ellipses_drawn(second), 3);
    // Drawn again after the second layer: if both wrote to one file, the first would now find the
    // second's entries.
    EXPECT_EQ(ellipses_drawn(first), 1);
    EXPECT_EQ(ellipses_drawn(dots), 1);
    EXPECT_NE(first.get_index_file(), second.get_index_file());
    EXPECT_TRUE(std::filesystem::is_regular_file(dots.get_index_file()));
    {
        XrMapLayer gone(&map, XrString(L"pins"));
        gone.add_object(std::make_unique<XrMapPointObject>(XrPoint(100000, 200000), 3, 0, 0, 0));
        // The draw puts this layer's index to use before the block ends and the layer is destroyed
        // with its files.
        EXPECT_EQ(ellipses_drawn(gone), 1);
    }
    // The others' files outlive a third layer of the name.
    EXPECT_EQ(ellipses_drawn(first), 1);
    EXPECT_EQ(ellipses_drawn(second), 3);
}
