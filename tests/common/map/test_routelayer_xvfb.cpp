// The route layer drawn into real pixels with its generated pictures: a
// 150 m and a 250 m approach, a roundabout, the direction icons read against
// the voice, an off-route U-turn, a camera alert, the scale bar in metric and
// imperial units, and the safety screen.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "common/addr/addr_test_util.h"
#include "common/bmloader/xr_bitmap_loader.h"
#include "common/gdi/gdi_test_dc.h"
#include "common/map/xr_poilayer.h"
#include "common/map/xr_routelayer_draw.h"
#include "common/map/xr_routelayer_prompts.h"
#include "common/misc/xr_text.h"
#include "map_test_support.h"
#include "routelayer_test_support.h"
#include "support/xr_temp_root.h"
#include "tools/imagegen/imagegen.h"
#include "tools/mapgen/mbm_writer.h"
#include "tools/mapstyle/xr_routelayer_pictures.h"

using namespace xr_map_test;
using route_test::make_route;
using route_test::set_route;

namespace {

constexpr XrColorHandle kGround = 0xC0C0C0;
const XrColorHandle kIconWhite = XrGDI::rgb(255, 255, 255);
const XrColorHandle kNear = XrGDI::rgb(255, 255, 0);
const XrColorHandle kFar = XrGDI::rgb(0, 64, 32);
// The safety screen's panels and the icons of its pictures.
const XrColorHandle kPanel = XrGDI::rgb(0, 64, 32);
const XrColorHandle kPictureIcon = XrGDI::rgb(170, 220, 170);

std::uint32_t g_now = 500000;
std::uint32_t test_now() { return g_now; }

// Registers the generated pictures with the bitmap loader.
bool register_pictures(const XrTempRoot& root)
{
    std::string error;
    const bool ok =
        xr_register_route_layer_pictures(XR_ROUTELAYER_IMAGES, XR_ROUTELAYER_IDS, root.make_dirs("/images"), error);
    EXPECT_TRUE(ok) << error;
    return ok;
}

class CameraAlerter : public XrProximityAlerter {
public:
    bool get_proximity_alert(const XrPoint*, double, int, XrString&, XrString&, bool) override { return false; }
    bool get_alert_icon(XrBitmapHandleRec*& bitmap, XrBitmapHandleRec*& mask, int& offset, int& width,
                        int& height) override
    {
        bitmap = picture;
        mask = nullptr;
        offset = 0;
        width = 40;
        height = 40;
        return true;
    }
    // A picture of one colour, made with the target.
    void paint(XrTestDC& target, XrColorHandle colour)
    {
        picture = XrGDI::create_bitmap(target.dc, 40, 40);
        target.clear(colour);
        XrGDI::draw_to_bitmap(picture, 0, 0, 40, 40, target.dc, 0, 0, nullptr);
    }
    ~CameraAlerter() override
    {
        if (picture != nullptr)
            XrGDI::delete_bitmap(picture);
    }
    XrBitmapHandleRec* picture = nullptr;
};

struct RouteLayerPixels : ::testing::Test {
    void SetUp() override
    {
        XR_REQUIRE_DISPLAY();
        register_fonts();
        ASSERT_TRUE(register_pictures(root));
        set_up_view(view);
        layer = std::make_unique<XrRouteLayer>(&loop, nullptr, 1, nullptr, nullptr);
        layer->set_tick_source(test_now);
        ASSERT_TRUE(layer->initialize(nullptr, nullptr));
        access = std::make_unique<RouteLayerSetup>(*layer);
        target = std::make_unique<XrTestDC>(800, 480, kGround);
    }
    void TearDown() override
    {
        access.reset();
        layer.reset();
        XrBitmapLoader::shutdown();
    }
    XrTestPixels draw_box(int d)
    {
        target->clear(kGround);
        layer->get_drawer().draw_guidance_box(target->dc, XrPoint(800, 480), layer->get_current_directive(), d);
        return XrTestPixels(target->dc);
    }
    // The status line's height, as the guidance box measures it.
    static int status_height()
    {
        return XrGDI::measure_text(xr_routelayer::font_of(31), L"Xg").height * 5 / 4;
    }
    // A new layer drawing with the second table of direction icons (a map
    // of the USA: its address database's first country) or the first.
    void use_table(bool us)
    {
        access.reset();
        layer = std::make_unique<XrRouteLayer>(&loop, nullptr, 1, nullptr, nullptr);
        layer->set_tick_source(test_now);
        addresses.reset();
        if (us) {
            XrAddrFileOptions options;
            options.countries = {"USA"};
            XrAddrWriter writer(options);
            writer.add_street(street("Main Street", writer.add_county("Springfield")));
            addresses = open_db(build_db(writer));
        }
        ASSERT_TRUE(layer->initialize(nullptr, addresses.get()));
        access = std::make_unique<RouteLayerSetup>(*layer);
    }
    // Top left of the direction icon in the instruction box.
    XrPoint icon_origin() const
    {
        int width = 0, bottom = 0;
        layer->get_drawer().get_box_metrics(width, bottom);
        const int dist_h = XrGDI::measure_text(xr_routelayer::font_of(36), L"Xg").height;
        return XrPoint((width - 80) / 2, bottom - (64 + dist_h + 8) + 4);
    }

    XrTempRoot root;
    RouteTestLoop loop;
    XrMapView view;
    std::unique_ptr<XrAddrAccessor> addresses;
    std::unique_ptr<XrRouteLayer> layer;
    std::unique_ptr<RouteLayerSetup> access;
    std::unique_ptr<XrTestDC> target;
    route_test::RoutePoints points{at(-200, -50), at(100, -50), at(100, 100)};
};

} // namespace

TEST_F(RouteLayerPixels, ApproachAt150And250Metres)
{
    set_route(*layer, make_route(points, 3)); // a left turn
    const struct {
        int d;
        XrColorHandle line;
    } cases[] = {{150, kNear}, {250, kFar}};
    for (const auto& c : cases) {
        access->set_guidance(1, c.d, L"North Street");
        const XrTestPixels px = draw_box(c.d);
        // The next-street line below the status line, across the screen.
        const int y = status_height() + 6;
        EXPECT_EQ(px.at(400, y), c.line) << c.d;
        EXPECT_EQ(px.at(790, y), c.line) << c.d;
        // The left-turn icon: its arrow head points left at (4..18, 30).
        const XrPoint o = icon_origin();
        EXPECT_EQ(px.at(o.x + 8, o.y + 30), kIconWhite) << c.d;
        EXPECT_EQ(px.at(o.x + 58, o.y + 30), kFar) << c.d; // the box's own colour
        // The distance in white below the icon.
        int width = 0, bottom = 0;
        layer->get_drawer().get_box_metrics(width, bottom);
        EXPECT_GT(px.count(kIconWhite, 0, o.y + 64, width, bottom - 2), 10) << c.d;
    }
}

// A close follow-up: the small frame under the instruction box holds the
// next instruction's whole arrow, scaled into it, not a corner of the
// full-size picture.
TEST_F(RouteLayerPixels, FollowUpFrameHoldsTheWholeNextArrow)
{
    set_route(*layer, make_route(points, 3));
    access->set_guidance(1, 150, L"North Street");
    const XrRouteInstructions::XrRouteDirective next = route_test::directive(3, 1); // a left turn too
    access->set_next_directive(&next);
    const XrTestPixels px = draw_box(150);
    int width = 0, bottom = 0;
    layer->get_drawer().get_box_metrics(width, bottom);
    const int top = bottom + 1; // the 48 x 36 frame
    int left = 48, right = -1, upper = 36, lower = -1, white = 0;
    for (int y = top; y < top + 36; ++y)
        for (int x = 0; x < 48; ++x)
            if (px.at(x, y) == kIconWhite) {
                ++white;
                left = std::min(left, x);
                right = std::max(right, x);
                upper = std::min(upper, y - top);
                lower = std::max(lower, y - top);
            }
    EXPECT_GT(white, 40);
    // The arrow lies inside the frame's border on every side: its stem is
    // not cut at the frame's bottom, its head not at the left.
    EXPECT_GE(left, 3);
    EXPECT_LE(right, 48 - 4);
    EXPECT_GE(upper, 3);
    EXPECT_LE(lower, 36 - 4);
    // The left turn: the head (left) lies higher than the stem's foot.
    EXPECT_LT(px.count(kIconWhite, left, top + lower - 2, left + 4, top + lower + 1), 1);
}

TEST_F(RouteLayerPixels, RoundaboutSecondExit)
{
    XrRouteInstructions* route = make_route(points, 13, 2);
    set_route(*layer, route);
    access->set_guidance(1, 120, L"Ring Road");
    const XrTestPixels px = draw_box(120);
    // The ring of the roundabout icon, with the exit number inside.
    const XrPoint o = icon_origin();
    EXPECT_EQ(px.at(o.x + 32 + 14, o.y + 30), kIconWhite);
    EXPECT_EQ(px.at(o.x + 32 - 14, o.y + 30), kIconWhite);
    EXPECT_GT(px.count(kIconWhite, o.x + 26, o.y + 22, o.x + 39, o.y + 38), 5); // the "2"
    // Left-hand traffic draws the other table entry (an icon of its own).
    access->set_right_hand(false);
    const XrTestPixels left = draw_box(120);
    EXPECT_EQ(left.at(o.x + 32 + 14, o.y + 30), kIconWhite);
}

namespace {

// The digits as the roundabout icons write their number: white, bold, 18
// pixels, centred at (32, 37) of the 64-pixel icon, on the ring's dark inside.
std::vector<std::unique_ptr<XrBitmap>> digit_pictures(const XrTempRoot& root)
{
    std::ostringstream text;
    for (int n = 0; n <= 9; ++n)
        text << "image digit_" << n << ".png 64 64\ncolor 0 40 20\nfill circle 32 30 14\ncolor 255 255 255\n"
             << "textc 32 37 18 \"" << n << "\"\n";
    const std::string dir = root.make_dirs("/digits");
    const XrImageGenResult r = xr_generate_images(text.str(), "digits.img", dir);
    EXPECT_TRUE(r.ok) << r.error;
    std::vector<std::unique_ptr<XrBitmap>> out;
    for (int n = 0; n <= 9; ++n)
        out.push_back(XrGDI::load_bitmap_file(xr_from_utf8(dir + "/digit_" + std::to_string(n) + ".png").c_str()));
    return out;
}

bool is_light(XrColorHandle c)
{
    return XrGDI::get_r(c) > 128 && XrGDI::get_g(c) > 128 && XrGDI::get_b(c) > 128;
}

// The light pixels of the ring's inside (radius 10 about (32, 30) of an icon
// whose top left is o), one flag a pixel.
std::vector<bool> ring_inside(const XrTestPixels& px, XrPoint o)
{
    std::vector<bool> light;
    for (int y = -10; y <= 10; ++y)
        for (int x = -10; x <= 10; ++x)
            if (x * x + y * y <= 100)
                light.push_back(is_light(px.at(o.x + 32 + x, o.y + 30 + y)));
    return light;
}

// Whether a roundabout's white ring (radius 14 about (32, 30)) is drawn
// there: its left, right and top.
bool has_ring(const XrTestPixels& px, XrPoint o)
{
    return is_light(px.at(o.x + 18, o.y + 30)) && is_light(px.at(o.x + 46, o.y + 30)) &&
           is_light(px.at(o.x + 32, o.y + 16));
}

// What a ring's inside reads: a digit, no number (all dark), or nothing it
// could be (no roundabout's ring there).
constexpr int kNoNumber = -1, kUnreadable = -2;

int read_ring(const XrTestPixels& px, XrPoint o, const std::vector<std::vector<bool>>& digits)
{
    if (!has_ring(px, o))
        return kUnreadable;
    const std::vector<bool> drawn = ring_inside(px, o);
    if (std::find(drawn.begin(), drawn.end(), true) == drawn.end())
        return kNoNumber;
    for (std::size_t n = 0; n < digits.size(); ++n)
        if (drawn == digits[n])
            return static_cast<int>(n);
    return kUnreadable;
}

// The words of a directive's sentence at the turn, as guidance builds it.
std::vector<std::string> sentence_of(const XrRouteInstructions::XrRouteDirective& d, bool first)
{
    XrPromptList sentence(4, 4);
    xr_prompts::XrPromptState state;
    xr_prompts::build_turn_prompt(d, sentence, first, false, state);
    std::vector<std::string> words;
    for (int i = 0; i < sentence.get_num_items(); ++i)
        words.push_back(xr_utf8(*sentence.get_item_ptr(i)));
    return words;
}

// The exit a sentence names ("3e.wav": 3), or kNoNumber.
int named_exit(const std::vector<std::string>& sentence)
{
    for (const std::string& word : sentence)
        if (word.size() == 6 && std::isdigit(static_cast<unsigned char>(word[0])) && word.substr(1) == "e.wav")
            return word[0] - '0';
    return kNoNumber;
}

} // namespace

// The number in the roundabout's box is the exit the voice names for the same
// instruction ("take the third exit" shows "3"), read back from the drawn
// pixels: the digit whose shape the ring's inside holds. The icons number the
// first eight exits; past them (the voice names the ninth, then none) the
// box shows the ring without a number, never another picture. On both
// traffic sides, with either table of icons (the second for maps of the USA
// and Canada).
TEST_F(RouteLayerPixels, RoundaboutBoxShowsTheExitTheVoiceNames)
{
    const std::vector<std::unique_ptr<XrBitmap>> digits = digit_pictures(root);
    std::vector<std::vector<bool>> shapes;
    for (const std::unique_ptr<XrBitmap>& d : digits) {
        ASSERT_NE(d, nullptr);
        target->clear(kGround);
        XrGDI::draw_bitmap_object(target->dc, 0, 0, d.get(), true);
        shapes.push_back(ring_inside(XrTestPixels(target->dc), XrPoint(0, 0)));
    }
    const struct {
        std::uint32_t passed; // exits passed before the one to take
        int spoken;           // the exit the sentence names
        int shown;            // what the ring's inside reads
    } cases[] = {
        {0, 1, 1}, {1, 2, 2}, {2, 3, 3}, {3, 4, 4}, {4, 5, 5}, {5, 6, 6}, {6, 7, 7}, {7, 8, 8},
        {8, 9, kNoNumber}, {9, kNoNumber, kNoNumber}, {15, kNoNumber, kNoNumber}, {40, kNoNumber, kNoNumber},
        {0xFFFF, kNoNumber, kNoNumber},
    };
    for (const bool us : {false, true}) {
        use_table(us);
        for (const bool right_hand : {true, false}) {
            for (const auto& c : cases) {
                SCOPED_TRACE(std::string(us ? "second table, " : "first table, ") +
                             (right_hand ? "right-hand traffic, exits passed " : "left-hand traffic, exits passed ") +
                             std::to_string(c.passed));
                set_route(*layer, make_route(points, XrRouteInstructions::CODE_ROUNDABOUT, c.passed));
                access->set_right_hand(right_hand);
                access->set_guidance(1, 120, L"Ring Road");
                EXPECT_EQ(named_exit(sentence_of(*layer->get_current_directive(), true)), c.spoken);
                const int read = read_ring(draw_box(120), icon_origin(), shapes);
                EXPECT_EQ(read, c.shown) << "the box shows " << read << " (" << kNoNumber << ": no number, "
                                         << kUnreadable << ": no ring), the voice says exit " << c.spoken;
            }
        }
    }
}

namespace {

// Where a drawn arrow leads: the side (-1 left, 0 ahead, 1 right) of its
// tip, the light pixel farthest from `from` (in the icon whose top left is
// o), pixels of the stem below the row stem_end left out; 2 for none.
int tip_side(const XrTestPixels& px, XrPoint o, XrPoint from, int stem_end)
{
    int tip_x = -1, farthest = -1;
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            const XrColorHandle c = px.at(o.x + x, o.y + y);
            if (XrGDI::get_r(c) < 200 || XrGDI::get_g(c) < 200 || XrGDI::get_b(c) < 200)
                continue;
            if (y > stem_end && std::abs(x - 32) <= 6)
                continue;
            const int d = (x - from.x) * (x - from.x) + (y - from.y) * (y - from.y);
            if (d > farthest) {
                farthest = d;
                tip_x = x;
            }
        }
    return tip_x < 0 ? 2 : tip_x < 26 ? -1 : tip_x > 38 ? 1 : 0;
}

// A direction arrow's side: its tip is farthest from the bottom centre,
// where the arrows enter.
int arrow_side(const XrTestPixels& px, XrPoint o) { return tip_side(px, o, XrPoint(32, 63), 64); }

// The side a sentence sends the driver to (-1 left, 0 ahead, 1 right), by
// its words; 2 when it names none.
int sent_side(const std::vector<std::string>& sentence)
{
    static const std::map<std::string, int> sides = {
        {"herel.wav", -1}, {"left2.wav", -1}, {"left3.wav", -1}, {"sleft.wav", -1}, {"exitl.wav", -1},
        {"llane.wav", -1}, {"keepl.wav", -1}, {"herer.wav", 1},  {"right2.wav", 1}, {"right3.wav", 1},
        {"sright.wav", 1}, {"exitr.wav", 1},  {"rlane.wav", 1},  {"keepr.wav", 1},  {"course.wav", 0},
    };
    for (const std::string& word : sentence) {
        const auto it = sides.find(word);
        if (it != sides.end())
            return it->second;
    }
    return 2;
}

} // namespace

// The arrow in the box leads to the side the voice names for the same
// instruction ("take the exit on the left" shows an exit to the left), read
// from the drawn pixels, for every instruction that names a side, near the
// junction and far, with either table of icons.
TEST_F(RouteLayerPixels, ArrowLeadsWhereTheVoiceSends)
{
    using R = XrRouteInstructions;
    const struct {
        std::uint32_t code;
        std::uint32_t turn_data; // the road count of the "2" and "3" turn words
        std::uint32_t junction;  // metres to a side road before the turn (within 120 m: near)
    } cases[] = {
        {R::CODE_KEEP, 0, 0},           {R::CODE_SLIGHT_LEFT, 0, 0},       {R::CODE_SLIGHT_LEFT, 0, 50},
        {R::CODE_LEFT, 0, 0},           {R::CODE_LEFT, 1, 0},              {R::CODE_LEFT, 2, 0},
        {R::CODE_LEFT, 0, 50},          {R::CODE_SLIGHT_RIGHT, 0, 0},      {R::CODE_SLIGHT_RIGHT, 0, 50},
        {R::CODE_RIGHT, 0, 0},          {R::CODE_RIGHT, 1, 0},             {R::CODE_RIGHT, 0, 50},
        {R::CODE_MOTORWAY_EXIT_LEFT, 0, 0}, {R::CODE_MOTORWAY_EXIT_RIGHT, 0, 0}, {R::CODE_RAMP_LEFT, 0, 0},
        {R::CODE_RAMP_RIGHT, 0, 0},     {R::CODE_LANE_LEFT, 0, 0},         {R::CODE_LANE_RIGHT, 0, 0},
        {R::CODE_KEEP_LEFT, 0, 0},      {R::CODE_KEEP_RIGHT, 0, 0},        {R::CODE_LANE_TURN_LEFT, 0, 50},
        {R::CODE_LANE_TURN_RIGHT, 0, 0},
    };
    for (const bool us : {false, true}) {
        use_table(us);
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(us ? "second table, code " : "first table, code ") + std::to_string(c.code) +
                         ", turn data " + std::to_string(c.turn_data) + ", junction " + std::to_string(c.junction));
            R* route = make_route(points, c.code, c.turn_data);
            route->directives.get_item_ptr(1)->words[R::XrRouteDirective::W_JUNCTION_DISTANCE] = c.junction;
            set_route(*layer, route);
            access->set_guidance(1, 120, L"North Street");
            const int sent = sent_side(sentence_of(*layer->get_current_directive(), false));
            ASSERT_NE(sent, 2) << "the sentence names no side";
            EXPECT_EQ(arrow_side(draw_box(120), icon_origin()), sent) << "-1 left, 0 ahead, 1 right, 2 no arrow";
        }
    }
}

TEST_F(RouteLayerPixels, OffRouteUturn)
{
    set_route(*layer, make_route(points, 3));
    access->set_guidance(1, 150, L"North Street", XrRouteLayer::STATE_OFF_ROUTE);
    access->set_travelled(30);
    const XrTestPixels px = draw_box(150);
    const XrPoint o(4, status_height() + 1 + 4);
    // The U-turn: the right leg going up, the left leg coming down.
    EXPECT_EQ(px.at(o.x + 44, o.y + 40), kIconWhite);
    EXPECT_EQ(px.at(o.x + 20, o.y + 30), kIconWhite);
    EXPECT_EQ(px.at(o.x + 32, o.y + 30), kGround); // between the legs, clear of their dark edges
    // No next-street line off the route.
    EXPECT_EQ(px.at(400, status_height() + 6), kGround);
    EXPECT_TRUE(access->announced_far());
}

// A route that must begin with a turn at the car shows the U-turn in place
// of its next instruction until the car is on its way along it.
TEST_F(RouteLayerPixels, UturnOfARouteThatBeginsWithOne)
{
    for (const bool turns : {true, false}) {
        SCOPED_TRACE(turns ? "begins with a U-turn" : "leads on");
        XrRouteInstructions* route = make_route(points, 3);
        route->turns_at_start = turns;
        set_route(*layer, route);
        access->set_guidance(1, 150, L"North Street");
        const XrTestPixels px = draw_box(150);
        // The U-turn's two legs and the gap between them, below the status
        // line (and the next-street line, which shows on the route).
        bool uturn = false;
        for (int top = status_height(); top < status_height() + 80 && !uturn; ++top) {
            const XrPoint o(4, top + 4);
            uturn = px.at(o.x + 44, o.y + 40) == kIconWhite && px.at(o.x + 20, o.y + 30) == kIconWhite &&
                    px.at(o.x + 32, o.y + 30) == kGround;
        }
        EXPECT_EQ(uturn, turns);
    }
}

TEST_F(RouteLayerPixels, CameraAlert)
{
    CameraAlerter alerter;
    alerter.paint(*target, XrGDI::rgb(0, 0, 255));
    layer->set_warning_source(&alerter);
    access->set_alert(L"<t1@50>Speed camera", g_now + 5000);
    target->clear(kGround);
    ASSERT_TRUE(layer->get_drawer().draw_proximity_alert(target->dc, XrPoint(800, 0), nullptr));
    const XrTestPixels px(target->dc);
    // The large picture with its right edge at x 800: for a camera (an
    // alert of a kind) the strip's amber warning sign, not the alerter's
    // own picture.
    const XrColorHandle amber = XrGDI::rgb(255, 210, 0);
    EXPECT_EQ(px.at(770, 32), amber);
    EXPECT_EQ(px.at(790, 32), amber);
    EXPECT_EQ(px.count(amber, 0, 0, 760, 480), 0);
    EXPECT_EQ(px.count(XrGDI::rgb(0, 0, 255)), 0);
    // The speed sign (icon 8: a red ring) left of the box's right edge at 774.
    const XrColorHandle red = XrGDI::rgb(220, 20, 20);
    EXPECT_GT(px.count(red, 734, 0, 774, 40), 50);
    // The text box in the alert colour left of the sign.
    EXPECT_GT(px.count(XrGDI::rgb(255, 80, 80), 500, 0, 734, 30), 100);

    // An alert without a kind shows the alerter's picture.
    access->set_alert(L"Dangerous bend", g_now + 5000);
    target->clear(kGround);
    ASSERT_TRUE(layer->get_drawer().draw_proximity_alert(target->dc, XrPoint(800, 0), nullptr));
    const XrTestPixels plain(target->dc);
    EXPECT_EQ(plain.count(XrGDI::rgb(0, 0, 255), 760, 0, 800, 480), 40 * 40);
    EXPECT_EQ(plain.count(XrGDI::rgb(0, 0, 255)), 40 * 40);
    EXPECT_EQ(plain.count(amber), 0);
}

TEST_F(RouteLayerPixels, ScaleBarMetricAndImperial)
{
    const XrColorHandle dark = XrGDI::rgb(32, 32, 32);
    const XrColorHandle grey = XrGDI::rgb(192, 192, 192);
    // Metric: 20 m at 1.6 pixels a metre, 32 pixels from x 180.
    target->clear(XrGDI::rgb(255, 255, 255));
    layer->get_drawer().draw_scale_bar(target->dc, &view);
    XrTestPixels metric(target->dc);
    const int top = 480 - 10 - 4;
    EXPECT_EQ(metric.at(181, top + 1), dark); // top-left quarter
    EXPECT_EQ(metric.at(179, top + 2), grey); // the grey ring outside
    EXPECT_EQ(metric.at(180 + 30, top + 3), dark); // bottom-right quarter
    EXPECT_GT(metric.count(XrGDI::rgb(0, 0, 0), 170, top - 20, 230, top - 2), 5); // the label, black on grey
    // Feet: 50 ft = 15.24 m, 24 pixels: nothing at x 210.
    access->set_display_units(2);
    target->clear(XrGDI::rgb(255, 255, 255));
    layer->get_drawer().draw_scale_bar(target->dc, &view);
    XrTestPixels feet(target->dc);
    EXPECT_EQ(feet.at(181, top + 1), dark);
    EXPECT_EQ(feet.at(180 + 30, top + 3), XrGDI::rgb(255, 255, 255));
    EXPECT_EQ(feet.at(180 + 22, top + 3), dark);
}

TEST_F(RouteLayerPixels, FullFrameWithRouteFlagsAndMarker)
{
    set_route(*layer, make_route(points, 3));
    access->set_guidance(1, 150, L"North Street");
    access->set_matched(at(-100, -50), 0);
    target->clear(kGround);
    layer->draw(target->dc, &view);
    const XrTestPixels px(target->dc);
    auto screen = [&](const XrPoint& w) {
        XrPoint s;
        view.world_to_screen_2d(w.x, w.y, s.x, s.y);
        return s;
    };
    // The start flag's green pennant right of its pole, the destination's red one.
    const XrPoint s = screen(points.s), d = screen(points.d);
    EXPECT_EQ(px.at(s.x - 12 + 9, s.y - 16 + 8), XrGDI::rgb(30, 170, 30));
    EXPECT_EQ(px.at(d.x - 12 + 9, d.y - 16 + 8), XrGDI::rgb(220, 30, 30));
    // The vehicle chevron (fill brush 3) around the matched point.
    const XrPoint m = screen(at(-100, -50));
    EXPECT_GT(px.count(XrGDI::rgb(192, 255, 0), m.x - 20, m.y - 20, m.x + 20, m.y + 20), 10);
    // The turn arrow: its fill pen along the road before the junction.
    const XrPoint j = screen(points.j);
    EXPECT_EQ(px.at(j.x - 30, j.y), XrGDI::rgb(192, 255, 192));
    // The guidance box on top, no scale bar with a route.
    EXPECT_EQ(px.at(400, status_height() + 6), kNear);
    EXPECT_EQ(px.count(XrGDI::rgb(32, 32, 32), 170, 440, 260, 480), 0);
}

namespace {

const XrColorHandle kBright = XrGDI::rgb(255, 0, 0);
const XrColorHandle kDark = XrGDI::rgb(100, 0, 0);

// The bars of the large screen: from y 102, 12 high with gaps of 2, the
// lowest (800 m) at the bottom.
int bar_middle(int i) { return 102 + (5 - i) * 14 + 6; }

// The safety screen's pictures drawn from their shipped descriptions where
// the program finds them, and loaded by the layer.
// The route layer with a sign strip whose icons fill their squares to the
// last column and row (magenta, every mask bit set), so that a picture cut
// short shows.
struct RouteLayerEdgePixels : RouteLayerPixels {
    void SetUp() override
    {
        XR_REQUIRE_DISPLAY();
        // The loader takes the first definition of an id: the full strip
        // goes in before the generated pictures.
        const std::string images = root.make_dirs("/images");
        const int w = 40 * 20, h = 40;
        std::vector<XrMbmBitmap> bitmaps = {
            mbm_make_rgb(w, h, std::vector<std::uint32_t>(static_cast<std::size_t>(w) * h, 0xFF00FF)),
            mbm_make_mono(w, h, std::vector<bool>(static_cast<std::size_t>(w) * h, true))};
        std::string error;
        ASSERT_TRUE(write_mbm_file(images + "/edges.mbm", bitmaps, false, error)) << error;
        XrBitmapLoader::initialize(XrString(images.c_str()), XrString("maemo"));
        const std::string index =
            "BITMAP edges.mbm\n" + std::to_string(XrGuidanceDrawer::ICON_ALERT_SIGNS) + ",0,masked\n";
        ASSERT_TRUE(XrBitmapLoader::load_index_text(reinterpret_cast<const BYTE*>(index.data()),
                                                    static_cast<int>(index.size())));
        RouteLayerPixels::SetUp();
    }
    // Pixels of the strip's colour in [x0, x1) x [y0, y1).
    static int filled(const XrTestPixels& px, int x0, int y0, int x1, int y1)
    {
        return px.count(kStrip, x0, y0, x1, y1);
    }
    static constexpr XrColorHandle kStrip = 0xFF00FF;
};

struct RouteLayerSafetyPixels : RouteLayerPixels {
    void SetUp() override
    {
        RouteLayerPixels::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        std::ifstream in(XR_SAFETY_IMAGES);
        std::stringstream text;
        text << in.rdbuf();
        const XrImageGenResult r =
            xr_generate_images(text.str(), "safety.img", root.make_dirs("/usr/share/kestrova/images"));
        ASSERT_TRUE(r.ok) << r.error;
        layer->load_safety_screen_images();
    }
    XrTestPixels draw_safety()
    {
        target->clear(kGround);
        layer->draw_safety_screen(target->dc, XrPoint(800, 480));
        return XrTestPixels(target->dc);
    }
};

} // namespace

// The alert's sign and the large alert picture are drawn whole, to their
// last column and row, and not a pixel beyond.
TEST_F(RouteLayerEdgePixels, TheAlertSignAndTheLargePictureAreWhole)
{
    CameraAlerter alerter;
    alerter.paint(*target, kGround);
    layer->set_warning_source(&alerter);
    set_route(*layer, make_route(points));
    // Kind 6: a sign without a value on it, and no text.
    access->set_alert(L"<t6>", g_now + 5000);
    target->clear(kGround);
    ASSERT_TRUE(layer->get_drawer().draw_proximity_alert(target->dc, XrPoint(800, 0), nullptr));
    const XrTestPixels px(target->dc);
    // The sign left of the box's right edge at 800 - 226 + 30.
    EXPECT_EQ(filled(px, 564, 0, 604, 40), 40 * 40);
    // The large picture with its right edge at 800.
    EXPECT_EQ(filled(px, 760, 0, 800, 40), 40 * 40);
    // Nothing else.
    EXPECT_EQ(filled(px, 0, 0, 800, 480), 2 * 40 * 40);
}

// The alerter's own picture alone, where it is asked for.
TEST_F(RouteLayerPixels, TheAlertIconIsWhole)
{
    CameraAlerter alerter;
    alerter.paint(*target, XrGDI::rgb(0, 0, 255));
    layer->set_warning_source(&alerter);
    access->set_alert(L"<t1@50>Speed camera", g_now + 5000);
    target->clear(kGround);
    XrPoint at(100, 60);
    ASSERT_TRUE(layer->get_drawer().draw_alert_icon(target->dc, at));
    const XrTestPixels px(target->dc);
    EXPECT_EQ(px.count(XrGDI::rgb(0, 0, 255), 100, 60, 140, 100), 40 * 40);
    EXPECT_EQ(px.count(XrGDI::rgb(0, 0, 255)), 40 * 40);
}

// The blinking traffic box's sign is drawn whole in its place.
TEST_F(RouteLayerEdgePixels, TheTrafficBoxSignIsWhole)
{
    set_route(*layer, make_route(points));
    XrTrafficARecord ahead;
    ahead.icon_kind = 2;
    ahead.distance = 1500;
    ahead.id = 4;
    layer->set_info_record2(ahead);
    const XrPoint screen(800, 480);
    const XrPoint sign = layer->get_drawer().get_traffic_places(screen).sign;
    // The box blinks: drawn in one phase of 3 s, not in the other.
    int drawn = -1;
    for (int phase = 0; phase < 2; ++phase) {
        target->clear(kGround);
        layer->get_drawer().draw_traffic_panel(target->dc, screen);
        const XrTestPixels px(target->dc);
        const int n = filled(px, 0, 0, 800, 480);
        if (n != 0) {
            drawn = phase;
            EXPECT_EQ(filled(px, sign.x, sign.y, sign.x + 40, sign.y + 40), 40 * 40);
            EXPECT_EQ(n, 40 * 40);
        }
        g_now += 3001;
    }
    EXPECT_NE(drawn, -1);
}

TEST_F(RouteLayerSafetyPixels, CountdownSignAndPictures)
{
    for (int i = 0; i < 6; ++i)
        EXPECT_NE(layer->get_safety_image(i), nullptr) << i;
    // Without a route the screen stays empty.
    EXPECT_EQ(draw_safety().count(kGround), 800 * 480);

    set_route(*layer, make_route(points, 3)); // a left turn
    g_now = 500000 - 500000 % 20000;          // the remaining-time phase
    const struct {
        int metres;
        const char* bright; // per bar from the lowest up
        bool sign;          // the turn's sign within the announcement distance
    } cases[] = {{1200, "000000", false}, {700, "011111", true}, {75, "000001", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.metres);
        access->set_guidance(1, c.metres, L"North Street");
        const XrTestPixels px = draw_safety();
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(px.at(724, bar_middle(i)), c.bright[i] == '1' ? kBright : kDark) << i;
        // route_01 at (595, 302) with its road icon at its top left;
        // route_02 at (595, 372) with the hourglass; both dark panels.
        EXPECT_EQ(px.at(606, 325), kPictureIcon);
        EXPECT_EQ(px.at(612, 379), kPictureIcon);
        EXPECT_EQ(px.at(740, 306), kPanel);
        EXPECT_EQ(px.at(740, 376), kPanel);
        // The large sign at (590, 94) (a dark panel) with the left turn's
        // icon on it at (602, 108), its arrow head at (610, 138), and the
        // same icon at the top of the icon column (652, 30); beyond the
        // announcement distance the bend-ahead sign and no icon.
        EXPECT_EQ(px.at(594, 98), kPanel);
        EXPECT_EQ(px.at(610, 138) == kIconWhite, c.sign);
        EXPECT_EQ(px.at(660, 60) == kIconWhite, c.sign);
    }
}

TEST_F(RouteLayerSafetyPixels, UturnSignOffTheRoute)
{
    set_route(*layer, make_route(points, 3));
    access->set_guidance(1, 700, L"North Street", XrRouteLayer::STATE_OFF_ROUTE);
    access->set_travelled(30);
    const XrTestPixels px = draw_safety();
    // The U-turn on the large sign at (597, 90), its icon at (609, 104):
    // both legs, the sign between them; no bars.
    EXPECT_EQ(px.at(609 + 44, 104 + 40), kIconWhite);
    EXPECT_EQ(px.at(609 + 20, 104 + 30), kIconWhite);
    EXPECT_EQ(px.at(609 + 32, 104 + 30), kPanel);
    EXPECT_EQ(px.count(kBright) + px.count(kDark), 0);
    EXPECT_TRUE(access->announced_far());
}

// The safety screen's bend sign (beyond the announcement distance) leads
// where the road ahead bends: each bend icon's arrow, read from the drawn
// pixels, points to the side its angle turns (counted as the layer's headings
// count, anticlockwise: a route running east, then north, bends by 90; the
// hairpin of 180 is drawn turning left), on either table of icons.
TEST_F(RouteLayerPixels, BendIconsLeadWhereTheRoadBends)
{
    using namespace xr_routelayer;
    const struct {
        int icon;
        int side; // -1 left, 0 ahead, 1 right
    } cases[] = {
        {ICON_BEND_0, 0},
        {ICON_BEND_20, -1},
        {ICON_BEND_55, -1},
        {ICON_BEND_90, -1},
        {ICON_BEND_135, -1},
        {ICON_BEND_225, 1},
        {ICON_BEND_270, 1},
        {ICON_BEND_305, 1},
        {ICON_BEND_340, 1},
    };
    for (const bool us : {false, true}) {
        use_table(us);
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(us ? "second table, icon " : "first table, icon ") + std::to_string(c.icon));
            target->clear(kGround);
            ASSERT_TRUE(layer->get_drawer().draw_icon_number(target->dc, c.icon, XrPoint(0, 0)));
            // The tip farthest from where the stem ends and the bend begins.
            EXPECT_EQ(tip_side(XrTestPixels(target->dc), XrPoint(0, 0), XrPoint(32, 34), 34), c.side) << "-1 left, 0 ahead, 1 right";
        }
        // The hairpin: a picture, but no arrow head straight on.
        target->clear(kGround);
        ASSERT_TRUE(layer->get_drawer().draw_icon_number(target->dc, ICON_BEND_180, XrPoint(0, 0)));
        const XrTestPixels hairpin(target->dc);
        EXPECT_GT(hairpin.count(kIconWhite, 0, 0, 64, 64), 0);
        EXPECT_EQ(hairpin.count(kIconWhite, 28, 4, 36, 14), 0);
    }
}

namespace {

// The sizes of the two sign bitmaps the layer holds (0 x 0 for none).
std::vector<XrPoint> sign_sizes(const XrRouteLayer& layer)
{
    std::vector<XrPoint> sizes;
    for (int i = 0; i < 2; ++i) {
        int w = 0, h = 0;
        if (const XrBitmapHandleRec* b = layer.get_sign_bitmap(i))
            XrGDI::get_bitmap_size(b, &w, &h);
        sizes.emplace_back(w, h);
    }
    return sizes;
}

// A sign file of plain pictures of the sizes given, written by our writer.
void write_sign_file(const std::string& path, const std::vector<XrPoint>& sizes)
{
    std::vector<XrMbmBitmap> bitmaps;
    for (const XrPoint& s : sizes)
        bitmaps.push_back(mbm_make_rgb(static_cast<std::uint32_t>(s.x), static_cast<std::uint32_t>(s.y),
                                       std::vector<std::uint32_t>(static_cast<size_t>(s.x * s.y), 0x0040A0)));
    std::string error;
    ASSERT_TRUE(write_mbm_file(path, bitmaps, false, error)) << error;
}

} // namespace

// initialize loads bitmaps 0 and 1 of the sign file on the card, else of
// the shipped one; a file that is missing or does not read leaves them
// empty and initialize still succeeds; without the box icons none load.
TEST_F(RouteLayerPixels, InitializeLoadsTheTwoSignBitmaps)
{
    const std::string card = root.dir() + XrRouteLayer::SIGN_FILE;
    const std::string shipped = root.dir() + "/usr/share/kestrova/images/sp_signs.nbm";
    root.make_dirs("/media/mmc1/kestrova/images");
    root.make_dirs("/usr/share/kestrova/images");
    const std::vector<XrPoint> none{XrPoint(0, 0), XrPoint(0, 0)};
    EXPECT_EQ(sign_sizes(*layer), none); // SetUp's initialize found no file
    const std::vector<XrPoint> on_card{XrPoint(32, 24), XrPoint(20, 10)};
    const std::vector<XrPoint> shipped_sizes{XrPoint(16, 8), XrPoint(8, 4)};
    struct Case {
        const char* name;
        const char* card; // "" none, "bad" bytes that are no bitmap file, "file"
        bool shipped;
        std::vector<XrPoint> expected;
    };
    const Case cases[] = {
        {"card", "file", false, on_card},
        {"card before shipped", "file", true, on_card},
        {"shipped", "", true, shipped_sizes},
        {"unreadable card file, shipped", "bad", true, shipped_sizes},
        {"unreadable card file", "bad", false, none},
        {"none", "", false, none},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(card);
        std::filesystem::remove(shipped);
        if (std::string(c.card) == "file")
            write_sign_file(card, on_card);
        else if (std::string(c.card) == "bad")
            root.write_file(XrRouteLayer::SIGN_FILE, "not a bitmap file");
        if (c.shipped)
            write_sign_file(shipped, shipped_sizes);
        EXPECT_TRUE(layer->initialize(nullptr, nullptr));
        EXPECT_EQ(sign_sizes(*layer), c.expected);
    }
    EXPECT_EQ(layer->get_sign_bitmap(2), nullptr);
    EXPECT_EQ(layer->get_sign_bitmap(-1), nullptr);

    // The file the build ships holds both.
    std::filesystem::copy_file(XrTempRoot::stage_dir() + "/usr/share/kestrova/images/sp_signs.nbm", shipped);
    EXPECT_TRUE(layer->initialize(nullptr, nullptr));
    EXPECT_EQ(sign_sizes(*layer), (std::vector<XrPoint>{XrPoint(32, 24), XrPoint(32, 24)}));

    // The box icons missing: false, and the sign file is left alone.
    write_sign_file(card, on_card);
    XrBitmapLoader::shutdown();
    EXPECT_FALSE(layer->initialize(nullptr, nullptr));
    EXPECT_EQ(sign_sizes(*layer), none);
}
