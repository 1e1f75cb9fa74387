// The POI layer: icons by scale and visibility table, picks and the note
// bubble, proximity alerts, attribute texts and icon sets.
#include <gtest/gtest.h>

#include <cmath>

#include "common/geometry/xr_polygon.h"
#include "common/map/xr_poilayer.h"
#include "common/map/xr_poinotedrawer.h"
#include "map_test_support.h"

using namespace xr_map_test;

namespace {

// Loads the built-in sets: strips of 16 (small), 24 (medium), 32 (large).
struct Client : XrPoiLayerClient {
    int loads = 0;
    bool has_rects = false;
    XrRectangle icon, note;
    // Needed to create the strips, so the fixture sets it before the layer can ask for a load.
    XrDCHandleRec* dc = nullptr;

    void set_note_rects(const XrRectangle* i, const XrRectangle* n) override
    {
        // Both pointers are needed. A call with null leaves icon and note at their last values, so
        // they mean something only while has_rects is true.
        has_rects = i != nullptr && n != nullptr;
        if (has_rects) {
            icon = *i;
            note = *n;
        }
    }
    void load_icon_set(XrPoiLayerIconSet& set) override
    {
        ++loads;
        // Any other kind gets nothing from here. The kind 7 set of ProviderIconsSurviveARelease
        // therefore has to bring its own strip.
        if (set.kind != 1 && set.kind != 2)
            return;
        // A strip already in place is kept, as overwriting the handle would lose that bitmap. Each
        // strip has 100 cells side by side, enough for types 0 to 92 of the built-in set.
        if (set.small == nullptr)
            set.small = XrGDI::create_bitmap(dc, 16 * 100, 16);
        if (set.medium == nullptr)
            set.medium = XrGDI::create_bitmap(dc, 24 * 100, 24);
        if (set.large == nullptr)
            set.large = XrGDI::create_bitmap(dc, 32 * 100, 32);
    }
};

// The layer keeps a pointer to this object, so a test can flip the switch between two alert calls
// and see the effect at once.
struct Settings : XrPoiAlertSettings {
    bool on = true;
    bool trafficcam_alert() override { return on; }
};

// Covers types 0 to 92; the further sets in these tests start at 93 so that they follow on without
// overlap. Each call returns a fresh value, which is also enough to name the set when removing it.
XrPoiLayerIconSet builtin()
{
    XrPoiLayerIconSet s;
    s.kind = 1;
    s.first_type = 0;
    s.count = 93;
    return s;
}

// A map with one POI layer over one memory storage, drawn on a recording context so that tests can
// read back the drawing calls. The map is declared before the view because the view's constructor
// takes its address.
struct PoiFixture : ::testing::Test {
    PoiFixture() : view(&map)
    {
        register_fonts();
        dc = xr_recording_dc(800, 480);
        client.dc = dc;
        // The plain pointers are taken before the owners are moved away, since a moved unique_ptr
        // is empty. The tests use them while the map holds the layer and the layer's storage holds
        // the POIs.
        auto layer_owned = std::make_unique<XrPoiLayer>(&map, nullptr, false);
        layer = layer_owned.get();
        auto storage_owned = std::make_unique<XrMemoryGeomStorage>();
        storage = storage_owned.get();
        layer->get_storage()->add_storage(std::move(storage_owned), 0);
        layer->set_client(&client);
        layer->set_alert_settings(&settings);
        layer->add_icon_set(builtin(), true);
        map.add_layer(std::move(layer_owned), XrString(L"poi"));
        set_up_view(view);
    }
    ~PoiFixture() override { XrGDI::delete_dc(dc); }

    // Draws the layer alone at the given scale and returns its masked bitmap calls. The recording
    // is cleared first, so earlier draws do not count; read the result before the next call clears
    // it again.
    std::vector<const XrGdiCall*> icons_drawn(std::uint32_t scale)
    {
        set_up_view(view, scale);
        XrGdiRecording::instance().clear();
        layer->draw(dc, &view);
        return XrGdiRecording::instance().find("draw_bitmap_masked");
    }

    XrMap map;
    XrMapView view;
    XrPoiLayer* layer;
    XrMemoryGeomStorage* storage;
    Client client;
    Settings settings;
    XrDCHandleRec* dc;
};

} // namespace

// The scales come in pairs around each limit: key 3 gives 32 up to 4999, 16 from 5000 and 8 from
// 20000. Keys 50 and 62 behave as ordinary ones next to 51 and 61, which keep 32 at far larger
// scales. The class is not the drawn size: at 4000 the draw test below still expects 16-pixel
// icons.
TEST(PoiSizeClass, ByScaleAndTypeKey)
{
    struct Case {
        int key;
        std::uint32_t scale;
        int want;
    };
    const Case cases[] = {
        {3, 4000, 32},   {3, 4999, 32},  {3, 5000, 16},   {3, 10000, 16},  {3, 19999, 16},
        {3, 20000, 8},   {3, 30000, 8},  {51, 30000, 32}, {61, 499999, 32}, {69, 500000, 16},
        {62, 30000, 8},  {50, 30000, 8},
    };
    for (const Case& c : cases)
        EXPECT_EQ(XrPoiLayer::size_class(c.key, c.scale), c.want) << c.key << " " << c.scale;
}

TEST_F(PoiFixture, IconsAtThreeScalesWithTheVisibilityTable)
{
    add_text(*storage, 3, at(0, 0), "Fuel\t\t");
    add_text(*storage, 4, at(20, 0), "Hidden\t\t");
    add_text(*storage, 55, at(-20, 0), "Airport\t\t");
    // A value of 1 shows a type and -1 hides it, so three POIs leave two draws.
    layer->set_visibility(3, 1);
    layer->set_visibility(4, -1);
    layer->set_visibility(55, 1);
    // The point at(0, 0) falls on the screen centre (400, 240), so its icon spans 392 to 408 and
    // 232 to 248. The fifth argument is the cell's left edge in the strip: 16 x 3 = 48 for the
    // first POI and 16 x 55 = 880 for the airport.
    for (std::uint32_t scale : {4000u, 10000u}) {
        const auto calls = icons_drawn(scale);
        ASSERT_EQ(calls.size(), 2u) << scale;
        // Centred 16-pixel squares from the small strip at x = 16 x type.
        EXPECT_EQ(calls[0]->args, (std::vector<long long>{392, 232, 408, 248, 48, 0, 0}));
        EXPECT_EQ(calls[1]->args[4], 16 * 55);
    }
    // From 20000 ordinary POIs are dots (no dot picture here): only the
    // airport keeps its icon.
    const auto far = icons_drawn(30000);
    ASSERT_EQ(far.size(), 1u);
    EXPECT_EQ(far[0]->args[4], 16 * 55);
}

TEST_F(PoiFixture, TappedPoiShowsItsNote)
{
    add_text(*storage, 3, at(0, 60), "<t0>Fuel Station\tOpen 24h.\thttp://x");
    add_text(*storage, 5, at(100, -100), "Far\t\t");
    XrPolygon area;
    // The ring repeats its first corner to close itself. It reaches 2 units around the POI, about
    // 3 pixels since 60 units are 96 pixels here, and so leaves out the one at (100, -100).
    for (const XrPoint& p : {at(-2, 58), at(2, 58), at(2, 62), at(-2, 62), at(-2, 58)})
        area.add_point(p);
    XrMapItems items;
    EXPECT_TRUE(layer->pick(area, &view, &items));
    ASSERT_EQ(items.get_count(), 1);
    XrGdiRecording::instance().clear();
    EXPECT_EQ(layer->draw_picked_item(dc, &view, items.get_item(0)), 1);
    ASSERT_TRUE(client.has_rects);
    // The icon (medium strip, 24) centred on the POI at (400, 144); upper
    // half: the box lies below it.
    EXPECT_EQ(client.icon, XrRectangle(388, 132, 412, 156));
    EXPECT_GT(client.note.top, client.icon.bottom);
    EXPECT_LT(client.note.left, 400);
    EXPECT_GT(client.note.right, 400);
    const auto texts = XrGdiRecording::instance().find("draw_bidi_text");
    ASSERT_EQ(texts.size(), 1u);
    // The title comes without its leading tag.
    EXPECT_EQ(texts[0]->text, L"Fuel Station");
    EXPECT_EQ(texts[0]->args[4], 27); // a third line: a link
    const auto second = XrGdiRecording::instance().find("draw_text_rect");
    ASSERT_EQ(second.size(), 1u);
    // The full stop at the end of the second field is dropped, the same cut that split_poi_name
    // makes.
    EXPECT_EQ(second[0]->text, L"Open 24h");
    EXPECT_EQ(XrGdiRecording::instance().count("draw_round_rect"), 2); // shadow and body

    // Every draw clears the note's rectangles.
    layer->draw(dc, &view);
    EXPECT_FALSE(client.has_rects);
}

TEST(PoiNote, PlacementAndEdges)
{
    register_fonts();
    XrDCHandleRec* dc = xr_recording_dc(800, 480);
    struct Case {
        XrPoint anchor;
        bool below;
    };
    // The side depends on the screen half: y = 100 puts the box below the anchor, while y = 240,
    // exactly half of 480, already counts as the lower half and puts it above. The anchors at x =
    // 5 and x = 795 would push a centred box over the edge, so it has to be shifted to stay within
    // 2 and 798.
    for (const Case& c : {Case{{400, 100}, true}, Case{{400, 240}, false}, Case{{5, 400}, false},
                          Case{{795, 100}, true}}) {
        XrPoiNoteDrawer note(L"A rather long title for a note");
        note.set_screen_size(XrSize(800, 480));
        note.set_anchor(c.anchor);
        XrRectangle icon, box;
        ASSERT_TRUE(note.draw(dc, icon, box));
        EXPECT_EQ(box.top > c.anchor.y, c.below) << c.anchor.x << "," << c.anchor.y;
        EXPECT_GE(box.left, 2);
        EXPECT_LE(box.right, 798);
    }
    // Nothing to draw: only the rectangles.
    XrPoiNoteDrawer empty(L"");
    empty.set_screen_size(XrSize(800, 480));
    XrRectangle icon, box;
    XrGdiRecording::instance().clear();
    EXPECT_TRUE(empty.draw(dc, icon, box));
    EXPECT_EQ(XrGdiRecording::instance().count("draw_round_rect"), 0);
    // A screen of 0 is refused, not fatal.
    XrPoiNoteDrawer zero(L"x");
    EXPECT_FALSE(zero.draw(dc, icon, box));
    XrGDI::delete_dc(dc);
}

// The steps depend on each other, as the layer remembers which POIs it has alerted for. The
// position moves east along the x axis, past the camera at 0 and out on the other side.
TEST_F(PoiFixture, DrivingPastACameraAlertsOnceUntilLeft)
{
    add_text(*storage, 7, at(0, 0), "<t1@50>Camera\t\t");
    layer->set_visibility(7, 1);
    XrString text, sound;
    auto alert = [&](int dx) {
        const XrPoint p = at(dx, 0);
        return layer->get_proximity_alert(&p, 13.0, 0, text, sound, true);
    };
    EXPECT_FALSE(alert(-400)); // 50 km/h: 350 units
    // Just inside 350 but still silent: the limit takes effect a little short of its nominal
    // distance, as the table of distances below also shows.
    EXPECT_FALSE(alert(-349));
    EXPECT_TRUE(alert(-340));
    // The text comes back raw, with its tag and tabs, and has to be split before it is shown.
    EXPECT_EQ(std::wstring(text.c_str()), L"<t1@50>Camera\t\t");
    EXPECT_EQ(std::wstring(sound.c_str()), L"camera.wav");
    EXPECT_FALSE(alert(-100)); // already alerted
    EXPECT_FALSE(alert(200));
    EXPECT_EQ(layer->get_alerted_count(), 1);
    EXPECT_FALSE(alert(351)); // left: forgotten
    EXPECT_EQ(layer->get_alerted_count(), 0);
    EXPECT_TRUE(alert(300)); // coming back alerts again

    // Without "trafficcam_alert" the camera is an ordinary POI of value 1.
    settings.on = false;
    // Going far away first drops the mark left by the alert at 300. Without this step the next
    // call would return false merely because the POI had already alerted.
    EXPECT_FALSE(alert(-1000));
    EXPECT_FALSE(alert(-1));
}

TEST_F(PoiFixture, AlertDistancesByKindAndTable)
{
    struct Case {
        const char* text;
        int value;      // table value of the type
        bool special;
        int inside;     // alerts at this distance
        int outside;    // but not at this one
        const wchar_t* sound;
    };
    // A plain POI takes its distance from the table value: with 120 it alerts at 117 and no longer
    // at 118. A special one takes it from its tag, so the @90 camera has the same limit with table
    // values 1 and -1.
    const Case cases[] = {
        {"Fuel\t\t", 120, false, 117, 118, L"ding.wav"},
        {"Fuel\t\t", 1, false, -1, 0, L""},          // shown, never alerts
        {"<t1@60>C\t\t", 1, true, 497, 498, L"camera.wav"},
        {"<t1@90>C\t\t", 1, true, 797, 798, L"camera.wav"},
        {"<t1@90>C\t\t", -1, true, 797, 798, L"camera.wav"}, // hidden type, special alert
        {"<t1@90>C\t\t", 1, false, -1, 0, L""},      // not special: skipped
        {"<t4>X\t\t", 1, true, 397, 398, L""},
        {"<t7>X\t\t", 1, true, 197, 198, L"ding.wav"},
        {"<t12>X\t\t", 1, true, 247, 248, L"ding.wav"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // The cases share type 7 and the same spot, so the previous POI has to go first.
        storage->clear();
        add_text(*storage, 7, at(0, 0), c.text);
        layer->set_visibility(7, c.value);
        XrString text, sound;
        // An inside of -1 means that no distance alerts. Such cases set outside to 0, which tests
        // right on the POI.
        if (c.inside >= 0) {
            const XrPoint in = at(-c.inside, 0);
            EXPECT_TRUE(layer->get_proximity_alert(&in, 10.0, 0, text, sound, c.special));
            EXPECT_EQ(std::wstring(sound.c_str()), c.sound);
            // Leaving the area makes the layer forget the alert. Otherwise the check at the outer
            // distance would pass because of the old mark and not because of the distance.
            const XrPoint away = at(-5000, 0);
            layer->get_proximity_alert(&away, 10.0, 0, text, sound, c.special);
        }
        const XrPoint out = at(-c.outside, 0);
        EXPECT_FALSE(layer->get_proximity_alert(&out, 10.0, 0, text, sound, c.special));
        const XrPoint away = at(-5000, 0);
        layer->get_proximity_alert(&away, 10.0, 0, text, sound, c.special);
    }
}

// The POI is directed at 90, and the heading must differ by less than 60: 149 and 31 are 59 away
// and alert, 150 and 30 are exactly 60 away and do not. The position is on the POI itself, so
// distance cannot decide the result.
TEST_F(PoiFixture, DirectedAlertWantsAMatchingHeading)
{
    add_text(*storage, 7, at(0, 0), "<t3a90>Camera\t\t");
    layer->set_visibility(7, 1);
    struct Case {
        int heading;
        bool alerts;
    };
    for (const Case& c : {Case{150, false}, Case{30, false}, Case{149, true}, Case{31, true}}) {
        XrString text, sound;
        const XrPoint p = at(0, 0);
        EXPECT_EQ(layer->get_proximity_alert(&p, 10.0, c.heading, text, sound, true), c.alerts) << c.heading;
        const XrPoint away = at(-5000, 0);
        layer->get_proximity_alert(&away, 10.0, 0, text, sound, true);
    }
}

TEST_F(PoiFixture, AlertIconIsTheLargeIconOfTheLastAlert)
{
    XrBitmapHandleRec *bitmap = nullptr, *mask = nullptr;
    int offset = 0, w = 0, h = 0;
    // There is no icon to give until a proximity alert has succeeded.
    EXPECT_FALSE(layer->get_alert_icon(bitmap, mask, offset, w, h));
    add_text(*storage, 9, at(0, 0), "Fuel\t\t");
    layer->set_visibility(9, 100);
    XrString text, sound;
    const XrPoint p = at(10, 0);
    ASSERT_TRUE(layer->get_proximity_alert(&p, 10.0, 0, text, sound, false));
    // Nothing has been drawn in this test, yet the strip must be there: the alert icon does not
    // depend on an earlier draw.
    ASSERT_TRUE(layer->get_alert_icon(bitmap, mask, offset, w, h));
    EXPECT_NE(bitmap, nullptr);
    EXPECT_EQ(h, 32);
    EXPECT_EQ(w, 32);
    // Type 9 in a set starting at type 0 is the tenth cell, so its left edge is 32 x 9 = 288.
    EXPECT_EQ(offset, 32 * 9);
}

TEST(PoiText, Attributes)
{
    struct Case {
        const wchar_t* text;
        bool result;
        double speed;
        int angle;
        int kind;
        const wchar_t* rest;
    };
    // Speeds come out in metres per second: @30 is 30 / 3.6 = 8.33, and m30 counts miles, 13.41. A
    // missing speed or angle is -1. The b form turns the angle round, 90 - 0 = 90 and 90 - 90 = 0,
    // but results are not brought into one circle: b400 gives 410 and a-5 stays -5.
    const Case cases[] = {
        {L"Speed @30 here", true, 30 / 3.6, -1, 0, L"Speed @30 here"},
        {L"Plain", false, -1.0, -1, 0, L"Plain"},
        {L"<t1@50>  Cam\tx", true, 50 / 3.6, -1, 1, L"Cam\tx"},
        {L"<m30>Cam", true, 30 * 1.609344 / 3.6, -1, 0, L"Cam"},
        {L"<a-5t2>Cam", true, -1.0, -5, 2, L"Cam"},
        {L"<b90>Cam", true, -1.0, 0, 0, L"Cam"},
        {L"<b0>Cam", true, -1.0, 90, 0, L"Cam"},
        {L"<b400>Cam", true, -1.0, 410, 0, L"Cam"},
        {L"<t5>x@40", true, -1.0, -1, 5, L"x@40"}, // letters after ">" do not count
    };
    for (const Case& c : cases) {
        // Speed and angle start at 0, not -1, so the plain text case shows that both are written
        // even when the function returns false.
        double speed = 0;
        int angle = 0, kind = 0;
        const wchar_t* rest = nullptr;
        EXPECT_EQ(XrPoiLayer::parse_poi_attributes(c.text, speed, angle, kind, &rest), c.result);
        EXPECT_NEAR(speed, c.speed, 1e-9);
        EXPECT_EQ(angle, c.angle);
        EXPECT_EQ(kind, c.kind);
        EXPECT_EQ(std::wstring(rest), c.rest);
    }
    XrString name, second, third;
    EXPECT_TRUE(XrPoiLayer::split_poi_name(L"<t1>Name\tSecond.\tThird", name, second));
    EXPECT_EQ(std::wstring(name.c_str()), L"Name");
    EXPECT_EQ(std::wstring(second.c_str()), L"Second");
    // The second field still holds the result of the previous call, so this also checks that a
    // failed split clears it.
    EXPECT_FALSE(XrPoiLayer::split_poi_name(L"Name", name, second));
    EXPECT_TRUE(second.is_empty());
    EXPECT_TRUE(XrPoiLayer::get_poi_third_field(L"a\tb\tc", third));
    EXPECT_EQ(std::wstring(third.c_str()), L"c");
    EXPECT_FALSE(XrPoiLayer::get_poi_third_field(L"a\tb", third));
    // With null text the output is left as it was, unlike the second field of a failed split.
    third = XrString(L"kept");
    EXPECT_FALSE(XrPoiLayer::get_poi_third_field(nullptr, third));
    EXPECT_EQ(std::wstring(third.c_str()), L"kept");
}

// The set added last with true is the current one. Taking out the set added before it must not
// make the current one point elsewhere, and removing the last set must leave null.
TEST_F(PoiFixture, RemovingASetKeepsTheCurrentOneValid)
{
    XrPoiLayerIconSet second = builtin();
    second.kind = 2;
    second.first_type = 93;
    second.count = 2;
    layer->add_icon_set(second, true);
    ASSERT_EQ(layer->get_current_icon_set()->kind, 2);
    layer->remove_icon_set(builtin());
    ASSERT_NE(layer->get_current_icon_set(), nullptr);
    EXPECT_EQ(layer->get_current_icon_set()->kind, 2);
    layer->remove_icon_set(second);
    EXPECT_EQ(layer->get_current_icon_set(), nullptr);
    EXPECT_EQ(layer->find_icon_set(nullptr, 93, false), nullptr);
}

// The set covers types 0 to 9, which the built-in set also has, but it carries its storage and a
// type shift of 200.
TEST_F(PoiFixture, ProviderIconsSurviveARelease)
{
    XrPoiLayerIconSet dynamic;
    dynamic.kind = 7;
    dynamic.first_type = 0;
    dynamic.count = 10;
    dynamic.type_shift = 200;
    dynamic.storage = storage;
    // Ten cells of 16 pixels, one for each type of the set. The test creates this strip and
    // deletes it itself after the last draw, so a release by the layer must leave it alone.
    dynamic.small = XrGDI::create_bitmap(dc, 160, 16);
    layer->add_icon_set(dynamic, false);
    add_text(*storage, 2, at(0, 0), "Dynamic\t\t");
    EXPECT_EQ(icons_drawn(10000).size(), 1u);
    // A further set releases the icons; the provider's set keeps its strip.
    XrPoiLayerIconSet other = builtin();
    other.kind = 2;
    other.first_type = 93;
    other.count = 2;
    layer->add_icon_set(other, false);
    // Adding a set drops the loaded state, and the draw that follows has to work again from there.
    EXPECT_FALSE(layer->icons_are_loaded());
    EXPECT_EQ(icons_drawn(10000).size(), 1u);
    XrGDI::delete_bitmap(dynamic.small);
}
