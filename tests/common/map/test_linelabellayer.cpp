// The road layer: cased roads in class order with the route on top, traffic,
// one-way markers, street names on the longest segment, upright, without
// collisions, shortened by the suffix table; the perspective drawing.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "common/map/xr_mapconfig.h"
#include "common/map/xr_mapservices.h"
#include "road_test_support.h"

using namespace xr_road_test;

namespace {

std::string pen(unsigned rgb, int width)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "pen %06X/%d", rgb, width);
    return buf;
}

// The pen of a colour at any width.
std::string pen_colour(unsigned rgb)
{
    const std::string p = pen(rgb, 0);
    return p.substr(0, p.size() - 1);
}

std::string line(const std::vector<XrPoint>& pts)
{
    std::string s = "line";
    for (const XrPoint& p : pts)
        s += " " + std::to_string(p.x) + "," + std::to_string(p.y);
    return s;
}

std::vector<std::wstring> placed_names(const XrLineLabelLayer& layer)
{
    std::vector<std::wstring> out;
    for (const auto& l : layer.get_placed_labels())
        out.push_back(l.name);
    return out;
}

} // namespace

TEST_F(RoadFixture, CasingUnderCoreClassesInOrderRouteOnTop)
{
    road(2, {at(-200, 50), at(200, 50)});                    // street, class 4
    road(1, {at(-200, 0), at(200, 0)});                      // motorway, class 3
    const XrGid on_route = road(2, {at(-200, -50), at(200, -50)}); // the active route
    RouteDouble route;
    route.gids = {on_route};
    const XrRouteEdgeSource* routes[] = {&route};
    layer->set_route_edges(routes, 1, 0);
    draw();
    const std::vector<std::string> got = drawing();
    const std::vector<std::string> want = {
        pen(xr_city_style::CASING, 4),  line({{80, 160}, {720, 160}}),
        pen(xr_city_style::CASING, 6),  line({{80, 240}, {720, 240}}),
        pen(ROUTE_OUT, 8),              line({{80, 320}, {720, 320}}),
        pen(xr_city_style::STREET, 2),  line({{80, 160}, {720, 160}}),
        pen(xr_city_style::MOTORWAY, 4), line({{80, 240}, {720, 240}}),
        pen(ROUTE_IN, 6),               line({{80, 320}, {720, 320}}),
    };
    ASSERT_GE(got.size(), want.size()) << joined(got);
    EXPECT_EQ(std::vector<std::string>(got.begin(), got.begin() + static_cast<long>(want.size())), want)
        << joined(got);

    // Without routes the same road is an ordinary street again.
    layer->set_route_edges(nullptr, 0, -1);
    draw();
    EXPECT_EQ(joined(drawing()).find(pen(ROUTE_OUT, 8)), std::string::npos);
}

TEST_F(RoadFixture, ThinRoadsBetweenCasedOnesLeaveTheirPointsAlone)
{
    // A thin road without label is drawn at once, between two streets whose
    // pieces are kept for the casing and core passes.
    road(2, {at(-200, 50), at(200, 50)});
    road(7, {at(-200, 0), at(200, 0)});
    road(2, {at(-200, -50), at(200, -50)});
    draw();
    const std::vector<std::string> got = drawing();
    const std::string north = line({{80, 160}, {720, 160}}), thin = line({{80, 240}, {720, 240}}),
                      south = line({{80, 320}, {720, 320}});
    auto count = [&got](const std::string& s) { return std::count(got.begin(), got.end(), s); };
    // Every line drawn is one of the three roads, in its place.
    for (const std::string& g : got) {
        if (g.rfind("line ", 0) == 0) {
            EXPECT_TRUE(g == north || g == thin || g == south) << g << "\n" << joined(got);
        }
    }
    EXPECT_GE(count(north), 2) << joined(got);
    EXPECT_GE(count(south), 2) << joined(got);
    EXPECT_EQ(count(thin), 1) << joined(got);
}

TEST_F(RoadFixture, ThinRoadsOfOneTypeGoOutWithOnePen)
{
    // Thin roads with a street between them: the thin ones take their pen
    // once and their segments in record order; the street is drawn after.
    road(7, {at(-200, 0), at(200, 0)});
    road(2, {at(-200, 50), at(200, 50)});
    road(7, {at(-200, 100), at(200, 100)});
    road(7, {at(-200, -100), at(-100, -100), at(-100, -150)});
    draw();
    const std::vector<std::string> got = drawing();
    ASSERT_GE(got.size(), 5u) << joined(got);
    EXPECT_EQ(got[0].rfind("pen ", 0), 0u) << joined(got);
    const std::vector<std::string> thin = {line({{80, 240}, {720, 240}}), line({{80, 80}, {720, 80}}),
                                           line({{80, 400}, {240, 400}}), line({{240, 400}, {240, 480}})};
    EXPECT_EQ(std::vector<std::string>(got.begin() + 1, got.begin() + 5), thin) << joined(got);
    for (std::size_t i = 5; i < got.size(); ++i)
        EXPECT_TRUE(std::find(thin.begin(), thin.end(), got[i]) == thin.end()) << got[i] << "\n" << joined(got);
}

TEST_F(RoadFixture, AViewDrawnAgainDrawsTheSameAndFollowsItsRoads)
{
    for (const bool is_3d : {false, true}) {
        SCOPED_TRACE(is_3d ? "3D" : "2D");
        storage->clear();
        layer->set_route_edges(nullptr, 0, -1);
        if (is_3d) {
            map.set_3d(true);
            view.set_tilt(44);
            view.set_3d_parameters(1000, 200, 80, 2000, 4000, 500);
            view.update_3d();
        }
        const XrGid street = road(2, {at(-200, 50), at(200, 50)});
        road(7, {at(-200, 0), at(200, 0)});
        names.names = {{street, L"Main Street"}};
        // The lines and texts of a frame (the pens a frame restores at its
        // end depend on the frame before).
        auto shapes = [] {
            std::vector<std::string> out;
            for (const std::string& d : drawing())
                if (d.rfind("line ", 0) == 0 || d.rfind("text ", 0) == 0)
                    out.push_back(d);
            return out;
        };
        draw();
        const std::vector<std::string> first = shapes();
        ASSERT_FALSE(first.empty());
        // The second and third frames of the view read the kept records.
        for (int frame = 2; frame <= 3; ++frame) {
            draw();
            EXPECT_EQ(shapes(), first) << "frame " << frame;
        }
        // A road added to the storage shows in the next frame.
        road(1, {at(-200, 150), at(200, 150)});
        draw();
        const std::string with_motorway = joined(drawing());
        EXPECT_NE(with_motorway.find(pen_colour(xr_city_style::MOTORWAY)), std::string::npos) << with_motorway;
        const std::vector<std::string> motorway_shapes = shapes();
        draw();
        EXPECT_EQ(shapes(), motorway_shapes);
        // A route shown over the kept view styles its road by its id.
        RouteDouble route;
        route.gids = {street};
        const XrRouteEdgeSource* routes[] = {&route};
        layer->set_route_edges(routes, 1, 0);
        draw();
        const std::string on_route = joined(drawing());
        EXPECT_NE(on_route.find(pen_colour(ROUTE_OUT)), std::string::npos) << on_route;
        layer->set_route_edges(nullptr, 0, -1);
    }
}

TEST_F(RoadFixture, NameOnTheLongestSegmentOnceAndUpright)
{
    const XrGid a = road(2, {at(-200, 60), at(-170, 60), at(-140, 60)});
    const XrGid b = road(2, {at(150, -20), at(-150, -20)}); // drawn westwards
    names.names = {{a, L"Main Street"}, {b, L"Main Street"}};
    draw();
    ASSERT_EQ(layer->get_placed_labels().size(), 1u);
    const auto& l = layer->get_placed_labels()[0];
    EXPECT_EQ(l.name, L"Main Street");
    EXPECT_EQ(l.centre_x, 400);
    EXPECT_EQ(l.centre_y, 272);
    EXPECT_EQ(l.angle, 0);
    EXPECT_EQ(names.lookups, 1);
    // Halo twice, then the text.
    EXPECT_EQ(XrGdiRecording::instance().count("draw_bidi_text"), 3);
}

TEST_F(RoadFixture, LabelAnglesNeverReadUpsideDown)
{
    struct Case {
        XrPoint from, to;
    };
    const Case cases[] = {
        {at(-100, -60), at(100, 60)}, {at(100, 60), at(-100, -60)}, {at(0, -90), at(0, 90)},
        {at(0, 90), at(0, -90)},      {at(100, -60), at(-100, 60)},
    };
    for (const Case& c : cases) {
        storage->clear();
        const XrGid g = road(2, {c.from, c.to});
        names.names = {{g, L"Oak"}};
        draw();
        ASSERT_EQ(layer->get_placed_labels().size(), 1u);
        const int angle = layer->get_placed_labels()[0].angle;
        EXPECT_TRUE(angle < 91 || angle > 269) << angle;
    }
}

TEST_F(RoadFixture, CollidingLabelIsShortenedThenDropped)
{
    const XrGid a = road(2, {at(-100, -60), at(100, 60)});
    const XrGid b = road(2, {at(-100, 60), at(100, -60)});
    const XrGid c = road(2, {at(-200, -120), at(-20, -120)});
    names.names = {{a, L"Alpha Street"}, {b, L"Beta Street"}, {c, L"Gamma Street"}};
    draw();
    EXPECT_EQ(placed_names(*layer), (std::vector<std::wstring>{L"Alpha Street", L"Gamma Street"}));
}

// A box the view keeps out (what an overlay writes over the map) takes the
// place of a name there: the name is shortened and then dropped like a
// colliding one, and the others are placed as before.
TEST_F(RoadFixture, NameOnAKeptOutBoxIsDropped)
{
    const XrGid a = road(2, {at(-200, 60), at(-140, 60)});
    const XrGid c = road(2, {at(-200, -120), at(-20, -120)});
    names.names = {{a, L"Alpha Street"}, {c, L"Gamma Street"}};
    draw();
    ASSERT_EQ(placed_names(*layer), (std::vector<std::wstring>{L"Alpha Street", L"Gamma Street"}));
    const auto& alpha = layer->get_placed_labels()[0];
    view.set_label_keep_out({XrRectangle(alpha.centre_x - 2, alpha.centre_y - 2, alpha.centre_x + 2, alpha.centre_y + 2)});
    draw();
    EXPECT_EQ(placed_names(*layer), (std::vector<std::wstring>{L"Gamma Street"}));
    view.set_label_keep_out({});
    draw();
    EXPECT_EQ(placed_names(*layer), (std::vector<std::wstring>{L"Alpha Street", L"Gamma Street"}));
}

// Names are measured once and their sizes kept: a view drawn again, or on
// another DC, places and writes every name as the first draw did, shortened
// and colliding ones included.
TEST_F(RoadFixture, RedrawsPlaceNamesAsTheFirstDraw)
{
    const XrGid a = road(2, {at(-100, -60), at(100, 60)});
    const XrGid b = road(2, {at(-100, 60), at(100, -60)});
    const XrGid c = road(2, {at(-200, -120), at(-20, -120)});
    const XrGid d = road(2, {at(-40, 100), at(40, 100)});
    names.names = {{a, L"Alpha Street"}, {b, L"Beta Street"}, {c, L"Gamma Street"}, {d, L"Longer Name Street"}};
    struct Placement {
        std::vector<std::wstring> names;
        std::vector<int> geometry;
        std::string calls;
    };
    auto placement = [this]() {
        Placement p;
        for (const auto& l : layer->get_placed_labels()) {
            p.names.push_back(l.name);
            p.geometry.insert(p.geometry.end(), {l.centre_x, l.centre_y, l.angle, l.width, l.height});
        }
        // What is drawn (the selections around it follow the DC's state
        // before the draw).
        for (const XrGdiCall& call : XrGdiRecording::instance().get_calls()) {
            if (call.name.rfind("draw_", 0) != 0)
                continue;
            p.calls += call.name;
            for (long long v : call.args)
                p.calls += " " + std::to_string(v);
            for (const XrPoint& pt : call.points)
                p.calls += " " + std::to_string(pt.x) + "," + std::to_string(pt.y);
            p.calls += std::string(call.text.begin(), call.text.end()) + "\n";
        }
        return p;
    };
    draw();
    const Placement first = placement();
    ASSERT_EQ(first.names, (std::vector<std::wstring>{L"Alpha Street", L"Gamma Street", L"Longer Name St"}));
    draw();
    const Placement again = placement();
    EXPECT_EQ(again.names, first.names);
    EXPECT_EQ(again.geometry, first.geometry);
    EXPECT_EQ(again.calls, first.calls);
    XrDCHandleRec* other = xr_recording_dc(800, 480);
    XrGdiRecording::instance().clear();
    layer->draw(other, &view);
    const Placement elsewhere = placement();
    XrGDI::delete_dc(other);
    EXPECT_EQ(elsewhere.names, first.names);
    EXPECT_EQ(elsewhere.geometry, first.geometry);
}

TEST_F(RoadFixture, TooLongNameIsShortenedAndPlaced)
{
    // 80 units = 128 pixels; the name with its margin is wider.
    const XrGid a = road(2, {at(-40, 0), at(40, 0)});
    names.names = {{a, L"Longer Name Street"}};
    draw();
    EXPECT_EQ(placed_names(*layer), (std::vector<std::wstring>{L"Longer Name St"}));
}

TEST_F(RoadFixture, ShortSegmentsGetNoLabel)
{
    // Segments of 5 units (8 pixels).
    const XrGid a = road(2, {at(0, 0), at(5, 0), at(10, 0), at(15, 0)});
    names.names = {{a, L"Tiny"}};
    layer->set_tolerances(0, 0);
    draw();
    EXPECT_TRUE(layer->get_placed_labels().empty());
}

TEST_F(RoadFixture, NamesAreLookedUpOnlyWhenSomePieceIsLongEnoughForOne)
{
    // Roads as runs of equal segments (1 unit = 1.6 pixels); a name needs a
    // segment longer than 10 pixels somewhere on the screen.
    struct Case {
        const char* name;
        std::vector<int> segment_units; // one road per entry, three segments each
        int lookups;
        size_t labels;
    };
    const Case cases[] = {
        {"one road of 8-pixel segments", {5}, 0, 0},
        {"several roads of short segments", {5, 6, 3}, 0, 0},
        {"a road of 128-pixel segments", {80}, 1, 1},
        {"short roads beside a long one", {5, 80, 6}, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        storage->clear();
        names.names.clear();
        names.lookups = 0;
        int row = -60;
        for (int units : c.segment_units) {
            const XrGid g = road(2, {at(-units, row), at(0, row), at(units, row), at(2 * units, row)});
            names.names[g] = L"Road " + std::to_wstring(units);
            row += 60;
        }
        layer->set_tolerances(0, 0);
        draw();
        EXPECT_EQ(names.lookups, c.lookups);
        EXPECT_EQ(layer->get_placed_labels().size(), c.labels);
    }
}

TEST(LineLabelSuffix, TableOfShortenings)
{
    const std::wstring long_name = std::wstring(120, L'x') + L" Street";
    struct Case {
        std::wstring name;
        std::wstring want;
        bool changed;
    };
    const Case cases[] = {
        {L"Main Street", L"Main St", true},      // after a space: upper case
        {L"Hauptstreet", L"Hauptst", true},      // no space: as in the table
        {L"Main STREET", L"Main St", true},      // case ignored
        {L"Park Avenue", L"Park Ave", true},
        {L"Main Road", L"Main Road", false},     // no entry matches
        {L"Street", L"st", true},                // the whole name: nothing before it
        {L"eet", L"eet", false},                 // shorter than the suffix
        {long_name, std::wstring(120, L'x') + L" St", true}, // longer than 64 characters
    };
    const TCHAR* table[] = {L"Street\0st", L"Avenue\0Ave"};
    const int lengths[] = {6, 6};
    for (const Case& c : cases) {
        XrString name(c.name.c_str());
        EXPECT_EQ(XrLineLabelLayer::apply_suffix(name, table, lengths, 2), c.changed) << std::string(c.name.begin(), c.name.end());
        EXPECT_EQ(std::wstring(name.c_str()), c.want);
    }
}

TEST_F(RoadFixture, OneWayMarkerWithoutName)
{
    road(2 | XrLineLabelLayer::ONEWAY_ALONG, {at(-100, 0), at(100, 0)});
    draw();
    const auto polys = XrGdiRecording::instance().find("draw_polygon_outlined");
    ASSERT_EQ(polys.size(), 1u);
    EXPECT_EQ(polys[0]->points, (std::vector<XrPoint>{{260, 243}, {267, 240}, {260, 237}, {260, 243}}));
    EXPECT_EQ(polys[0]->brush_rgb(), 0xA05050);
}

TEST_F(RoadFixture, NoMarkerWhenStyleHasNoLabelFont)
{
    // Tracks (type 4) have no label font: drawn, but no marker.
    road(4 | XrLineLabelLayer::ONEWAY_ALONG, {at(-100, 0), at(100, 0)});
    draw();
    EXPECT_EQ(XrGdiRecording::instance().count("draw_polygon_outlined"), 0);
    EXPECT_GE(XrGdiRecording::instance().count("draw_polyline"), 1);
}

TEST_F(RoadFixture, TrafficValuesAreCombinedAndClamped)
{
    const XrGid g = road(2, {at(-100, 0), at(100, 0)});
    RouteDouble route;
    route.gids = {g};
    const XrRouteEdgeSource* routes[] = {&route};
    layer->set_route_edges(routes, 1, 0);
    int position = 0;
    EXPECT_TRUE(layer->find_route_edge(g, 0, &position));
    EXPECT_EQ(position, -1); // the index is made only while traffic exists
    layer->set_route_edges(nullptr, 0, -1);

    EXPECT_FALSE(layer->add_traffic_road(g, true, 2));
    EXPECT_EQ(layer->get_traffic_value(g), 0x21);
    layer->add_traffic_road(g, false, 1);
    EXPECT_EQ(layer->get_traffic_value(g), 0x23);
    layer->add_traffic_road(g, true, 300); // beyond the 4 bits: the highest level
    EXPECT_EQ(layer->get_traffic_value(g), 0xF3);
    layer->add_traffic_road(g, true, -5);
    EXPECT_EQ(layer->get_traffic_value(g), 0xF3);
    layer->clear_traffic_road(g);
    EXPECT_EQ(layer->get_traffic_value(g), 0);

    layer->set_route_edges(routes, 1, 0);
    EXPECT_TRUE(layer->add_traffic_road(g, true, 2));
    EXPECT_TRUE(layer->find_route_edge(g, 0, &position));
    EXPECT_EQ(position, 0);
    EXPECT_FALSE(layer->find_route_edge(g + 1, 0, &position));
}

TEST_F(RoadFixture, TrafficLookCasingCoreAndArrows)
{
    const XrGid g = road(2, {at(-100, 0), at(100, 0)});
    layer->reset_traffic(8);
    layer->add_traffic_road(g, true, 2);
    draw();
    const std::string d = joined(drawing());
    // Black casing of core + 8, white core of core + 4, red arrows.
    EXPECT_NE(d.find(pen(0x000000, 10) + "\n" + line({{240, 240}, {560, 240}})), std::string::npos) << d;
    EXPECT_NE(d.find(pen(0xFFFFFF, 6) + "\n" + line({{240, 240}, {560, 240}})), std::string::npos) << d;
    const auto heads = XrGdiRecording::instance().find("draw_polygon");
    ASSERT_GT(heads.size(), 10u);
    for (const XrGdiCall* h : heads)
        EXPECT_EQ(h->brush_rgb(), 0x0000FF);
}

TEST_F(RoadFixture, PieceIndicesBeyond65535Points)
{
    // A zigzag of 70000 points, then a motorway: its points must be its own.
    // Built here: the differences are 0 and +-160 units (one and two bytes).
    std::vector<BYTE> rec = xr_test::polyline_record(1, {at(-100, -80)}, 4, 0);
    for (int i = 1; i < 70000; ++i) {
        rec.push_back(0x40);                          // x: +0
        rec.push_back(i % 2 == 1 ? 0xC1 : 0x81);      // y: +160 or -160
        rec.push_back(0x20);
    }
    ASSERT_EQ(storage->add_record(XrGeomStorage::RecPolyline, rec.data(), rec.size()), XrGeomStorage::OK);
    road(1, {at(-100, 100), at(100, 100)});
    layer->set_tolerances(0, 0);
    draw();
    const std::string d = joined(drawing());
    EXPECT_NE(d.find(pen(xr_city_style::CASING, 6) + "\n" + line({{240, 80}, {560, 80}})), std::string::npos);
    bool long_line = false;
    for (const XrGdiCall* c : XrGdiRecording::instance().find("draw_polyline"))
        long_line = long_line || c->points.size() == 70000;
    EXPECT_TRUE(long_line);
}

TEST_F(RoadFixture, BadRecordsAndEmptyScreenAreSkipped)
{
    add_text(*storage, 2, at(0, 0), "not a road");
    road(2, {at(-100, 0), at(100, 0)});
    const int warnings = xr_map_warning_count();
    draw();
    EXPECT_GT(xr_map_warning_count(), warnings);
    EXPECT_GE(XrGdiRecording::instance().count("draw_polyline"), 2);

    XrMapView unfitted(&map);
    XrGdiRecording::instance().clear();
    EXPECT_TRUE(layer->draw(dc, &unfitted));
    EXPECT_TRUE(layer->draw_3d(dc, &unfitted));
    EXPECT_EQ(XrGdiRecording::instance().count("draw_polyline"), 0);
}

TEST_F(RoadFixture, LabelWiderThanAnyScreenIsDropped)
{
    auto huge_owned = std::make_unique<XrLineLabelLayer>(L"arial", 5000, &map, vs.get(), false, 5, 6);
    auto* huge = huge_owned.get();
    auto s_owned = std::make_unique<XrMemoryGeomStorage>();
    auto* s = s_owned.get();
    huge->get_storage()->add_storage(std::move(s_owned), 0);
    huge->set_street_names(&names);
    map.add_layer(std::move(huge_owned), XrString(L"huge"));
    add_line(*s, 2, {at(-200, 0), at(200, 0)});
    names.names = {{0, L"Main Street"}};
    XrGdiRecording::instance().clear();
    EXPECT_TRUE(huge->draw(dc, &view));
    EXPECT_TRUE(huge->get_placed_labels().empty());
    EXPECT_EQ(XrGdiRecording::instance().count("draw_bidi_text"), 0);
}

TEST_F(RoadFixture, LanguageChangeFlushesTheNameCache)
{
    struct Language : XrMapEngineServices {
        int get_text_language() override { return 7; }
    } language;
    draw();
    EXPECT_EQ(names.flushes, 0);
    set_map_engine_services(&language);
    draw();
    draw();
    set_map_engine_services(nullptr);
    EXPECT_EQ(names.flushes, 1);
}

TEST(LineLabel3D, SlopeFactor)
{
    EXPECT_EQ(XrLineLabelLayer::slope_width_factor(0, 50), 1024);
    EXPECT_EQ(XrLineLabelLayer::slope_width_factor(100, 0), 512);
    EXPECT_EQ(XrLineLabelLayer::slope_width_factor(100, 100), (256 * 32 - 8192) / 128 + 989);
    EXPECT_EQ(XrLineLabelLayer::slope_width_factor(10, 100), 1024);
    EXPECT_EQ(XrLineLabelLayer::row_shift_for(240), 2);
    EXPECT_EQ(XrLineLabelLayer::row_shift_for(480), 3);
}

TEST_F(RoadFixture, PerspectiveRoadsGrowTowardsTheViewer)
{
    map.set_3d(true);
    view.set_tilt(44);
    view.set_3d_parameters(1000, 200, 80, 2000, 4000, 500);
    view.update_3d();
    XrLineLabelLayer::invalidate_3d_width_tables();
    EXPECT_FALSE(XrLineLabelLayer::width_tables_valid());
    road(2, {at(0, -300), at(0, 2500)}); // straight ahead
    road(2, {at(0, -3000), at(10, -2500)}); // behind the eye
    draw();
    EXPECT_TRUE(XrLineLabelLayer::width_tables_valid());
    EXPECT_LE(XrLineLabelLayer::narrow_width(5), XrLineLabelLayer::narrow_width(60));
    EXPECT_GT(XrLineLabelLayer::narrow_width(60), 0);

    // Pen widths by band: never below 1, wider at the bottom of the screen.
    int top_width = 0, bottom_width = 0, top_y = 1 << 30, bottom_y = -1;
    int current = 0;
    for (const XrGdiCall& c : XrGdiRecording::instance().get_calls()) {
        if (c.name == "set_pen_width") {
            current = static_cast<int>(c.args[0]);
            EXPECT_GE(current, 1);
        } else if (c.name == "draw_polyline") {
            ASSERT_EQ(c.points.size(), 2u);
            for (const XrPoint& p : c.points) {
                EXPECT_GT(p.y, -40); // nothing of the road behind the eye
                if (p.y < top_y) {
                    top_y = p.y;
                    top_width = current;
                }
                if (p.y > bottom_y) {
                    bottom_y = p.y;
                    bottom_width = current;
                }
            }
        }
    }
    EXPECT_LT(top_y, bottom_y);
    EXPECT_LT(top_width, bottom_width);
    EXPECT_EQ(XrGdiRecording::instance().count("draw_bidi_text"), 0);
}

TEST_F(RoadFixture, PerspectiveHairlineTakesNoOtherRoadsPen)
{
    // A thin road (a style without a core pen) in perspective, first
    // alone, then after a street: its rows are drawn with its own pen only,
    // never with the street's core pen.
    map.set_3d(true);
    view.set_tilt(44);
    view.set_3d_parameters(1000, 200, 80, 2000, 4000, 500);
    view.update_3d();
    road(7, {at(-300, 300), at(300, 300)});
    draw();
    std::set<int> thin_rows;
    for (const XrGdiCall* c : XrGdiRecording::instance().find("draw_polyline")) {
        thin_rows.insert(c->points[0].y);
        EXPECT_EQ(c->pen_rgb(), 0x969696);
    }
    ASSERT_FALSE(thin_rows.empty());
    storage->clear();
    road(2, {at(-300, 600), at(300, 600)});
    road(7, {at(-300, 300), at(300, 300)});
    draw();
    int thin_lines = 0;
    for (const XrGdiCall* c : XrGdiRecording::instance().find("draw_polyline")) {
        if (thin_rows.count(c->points[0].y) == 0)
            continue;
        ++thin_lines;
        EXPECT_EQ(c->pen_rgb(), 0x969696) << c->points[0].y;
    }
    EXPECT_GT(thin_lines, 0);
}

TEST_F(RoadFixture, PerspectiveSegmentIsOneLinePerWidth)
{
    map.set_3d(true);
    view.set_tilt(44);
    view.set_3d_parameters(1000, 200, 80, 2000, 4000, 500);
    view.update_3d();
    XrLineLabelLayer::compute_3d_width_tables(&view);
    XrGDI::select_pen(dc, XrGDI::create_pen(XrGDI::PenSolid, 1, 0, 0, 0), 1);
    XrGdiRecording::instance().clear();
    XrLineLabelLayer::draw_3d_segment(dc, XrPoint(300, 10), XrPoint(420, 470), XrSize(800, 480), 3, false);
    // The lines run end to end from the upper point to the lower one, each
    // in a width of its own: wider further down, never two of one width in
    // a row, and the width set only when it changes.
    std::vector<const XrGdiCall*> lines = XrGdiRecording::instance().find("draw_polyline");
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines.front()->points[0], XrPoint(300, 10));
    EXPECT_EQ(lines.back()->points[1], XrPoint(420, 470));
    for (size_t i = 0; i < lines.size(); ++i) {
        ASSERT_EQ(lines[i]->points.size(), 2u);
        if (i > 0) {
            EXPECT_EQ(lines[i]->points[0], lines[i - 1]->points[1]) << i;
            EXPECT_GT(lines[i]->pen.width, lines[i - 1]->pen.width) << i;
        }
    }
    EXPECT_EQ(XrGdiRecording::instance().count("set_pen_width"), static_cast<int>(lines.size()));
    EXPECT_LT(lines.size(), 23u); // fewer than the 20-row bands
}

TEST(LineLabelConfig, ConfiguredKindReadsItsKeys)
{
    register_fonts();
    register_line_label_layer_kind();
    XrLayerDef road;
    road.name = "road";
    road.number = 10;
    road.type = "linelabel";
    road.storage = "memory";
    XrLayerDef named = road;
    named.name = "named";
    named.number = 20;
    named.storage = "simple";
    named.extra = {"street_font_name=sans", "street_font_size=14", "type_override1=5", "type_override2=6"};
    auto config = config_from(xr_map_config_text({road, named}));
    ASSERT_EQ(config->open_key(L"\\map"), XrConfiguration::OK);
    XrMap map;
    XrMapConfigContext context;
    EXPECT_NE(read_map_configuration(&map, config.get(), context, nullptr), MapConfigFailed);
    auto* l = dynamic_cast<XrLineLabelLayer*>(map.get_layer(XrString(L"named")));
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(std::wstring(l->get_street_font_name().c_str()), L"sans");
    EXPECT_EQ(l->get_street_font_size(), 14);
    EXPECT_EQ(l->get_type_override1(), 5);
    EXPECT_EQ(l->get_type_override2(), 6);
    // "memory" storage always gives a plain geometry layer.
    EXPECT_EQ(dynamic_cast<XrLineLabelLayer*>(map.get_layer(XrString(L"road"))), nullptr);
    register_configured_layer_kind(LayerLineLabel, nullptr);
}
