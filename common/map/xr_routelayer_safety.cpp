// XrRouteLayer: the safety screen (its pictures, and the layer's state and
// drawing as the safety-screen drawing asks for them) and the traffic box
// states' view of the layer.
#include <ctime>

#include "common/audio/xr_audiofile.h"
#include "common/audio/xr_audioplayer.h"
#include "common/map/xr_map.h"
#include "common/map/xr_mapservices.h"
#include "common/map/xr_poilayer.h"
#include "common/map/xr_routelayer.h"
#include "common/map/xr_routelayer_draw.h"
#include "common/map/xr_trafficlayout.h"
#include "common/misc/xr_path_resolver.h"
#include "common/os/xr_eventloopbase.h"

namespace {

// The ticker's font of the traffic box.
constexpr int FONT_TICKER = 49;
// The traffic box's event icons: POI type keys from 51 on, small size.
constexpr int POI_ICON_SIZE = 0;
constexpr int SAFETY_PICTURES = 3;
// Where the manoeuvre's icon sits on the large guidance sign.
constexpr int SIGN_ICON_INSET_X = 12;
constexpr int SIGN_ICON_INSET_Y = 14;

} // namespace

// ---- Safety screen

void XrRouteLayer::load_safety_screen_images()
{
    // The order here fixes the slot order: the LARGE_WIDTH layout fills the first half of
    // safety_images, the layout for width 0 the second. XrSafetyLink::get_picture counts on this
    // when it adds SAFETY_PICTURES for its half flag.
    const XrSafetyScreenLayout* layouts[2] = {&XrSafetyScreenLayout::for_width(XrSafetyScreenLayout::LARGE_WIDTH),
                                              &XrSafetyScreenLayout::for_width(0)};
    for (int half = 0; half < 2; ++half) {
        for (int i = 0; i < SAFETY_PICTURES; ++i) {
            const XrString path = XrPathResolver::resolve(XrString(layouts[half]->pictures[i]));
            std::unique_ptr<XrBitmap>& slot = safety_images[half * SAFETY_PICTURES + i];
            // With half 1 and i 2 the slot is 1 * 3 + 2 = 5, the last one. Assigning to the slot
            // frees the picture it held before, so after a repeated load the raw pointers handed
            // out by get_safety_image are stale.
            slot = XrGDI::load_bitmap_file(path.c_str());
            // A missing file is only warned about. The slot stays null, the other pictures still
            // load, and get_safety_image hands that null on, so callers must test the pointer.
            if (slot == nullptr)
                xr_map_warning("route layer: safety screen picture %ls missing", path.c_str());
        }
    }
}

XrBitmap* XrRouteLayer::get_safety_image(int index) const
{
    return index >= 0 && index < 2 * SAFETY_PICTURES ? safety_images[index].get() : nullptr;
}

// Takes one draw view for the whole pass and hands it to the drawing code through the link, which
// answers its questions from the layer. Two clocks go along: view.now from the view and the
// calendar time in seconds, cut to int.
void XrRouteLayer::draw_safety_screen(XrDCHandleRec* dc, const XrPoint& screen)
{
    const XrGuidanceDrawView view = get_draw_view();
    XrSafetyLink link(this, view);
    xr_draw_safety_screen(dc, screen, link, view.now, static_cast<int>(std::time(nullptr)));
}

void XrRouteLayer::draw_street_boxes(XrDCHandleRec* dc, const XrPoint& screen, const XrString& next_street,
                                     const XrString& street)
{
    const XrGuidanceDrawView view = get_draw_view();
    XrSafetyLink link(this, view);
    xr_draw_street_boxes(dc, screen, link, next_street, street, link.get_frame(screen));
}

// Adds total_length of the routes after the active one, so with active_index 1 and four routes it
// sums items 2 and 3. The rest of the active leg is not included. Null entries are skipped, and
// without an active route the answer is 0.
long long XrRouteLayer::get_later_legs_length() const
{
    long long sum = 0;
    if (active_route == nullptr)
        return 0;
    for (int r = active_index + 1; r < routes.get_num_items(); ++r)
        if (const XrRouteInstructions* next = routes.get_item(r))
            sum += next->total_length;
    return sum;
}

bool XrRouteLayer::XrSafetyLink::has_active_route() const { return layer->active_route != nullptr; }
int XrRouteLayer::XrSafetyLink::get_guidance_state() const { return layer->guidance.get_state(); }
int XrRouteLayer::XrSafetyLink::get_directive_distance() const { return layer->guidance.view().directive_distance; }
int XrRouteLayer::XrSafetyLink::get_largest_announcement() const
{
    return layer->guidance.announcement().largest_announce;
}
int XrRouteLayer::XrSafetyLink::get_display_units() const { return layer->display_units; }
bool XrRouteLayer::XrSafetyLink::is_right_hand_traffic() const { return layer->right_hand_traffic; }
XrString XrRouteLayer::XrSafetyLink::get_next_street_text() const { return layer->guidance.view().next_street_name; }
XrString XrRouteLayer::XrSafetyLink::get_street_name() const { return layer->guidance.view().street_name; }
bool XrRouteLayer::XrSafetyLink::shows_street_names() const { return layer->show_street_names; }
int XrRouteLayer::XrSafetyLink::get_route_length() const { return layer->guidance.view().route_length; }
int XrRouteLayer::XrSafetyLink::get_distance_travelled() const { return layer->guidance.view().distance_travelled; }
int XrRouteLayer::XrSafetyLink::get_remaining_minutes() const { return layer->guidance.view().remaining_minutes; }
// The U-turn off the route is said once per instruction, whichever of the
// fix (check_uturn), the guidance box and this screen comes first: all three
// keep to the one flag.
bool XrRouteLayer::XrSafetyLink::is_uturn_announced() const
{
    return layer->guidance.announcement().announced_far || layer->start_uturn_covers();
}
void XrRouteLayer::XrSafetyLink::set_uturn_announced() { layer->ann().announced_far = true; }
void XrRouteLayer::XrSafetyLink::set_guidance_box_height(int height) { layer->drawer.set_guidance_box_height(height); }
XrFontHandleRec* XrRouteLayer::XrSafetyLink::get_font(int context) { return xr_routelayer::font_of(context); }
XrSafetyScreenFrame XrRouteLayer::XrSafetyLink::get_frame(const XrPoint& screen)
{
    return layer->drawer.safety_frame(view, screen);
}

int XrRouteLayer::XrSafetyLink::get_later_legs_length() const
{
    // Narrows the layer's long long sum for the int interface. Two later legs of 1,500,000,000
    // each add up to 3,000,000,000 and come back as 2,147,483,647 instead of wrapping to a
    // negative number.
    const long long sum = layer->get_later_legs_length();
    return sum > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(sum);
}

void XrRouteLayer::XrSafetyLink::play_prompt(const TCHAR* file) { layer->play_prompts(file, nullptr, nullptr); }

XrBitmap* XrRouteLayer::XrSafetyLink::get_picture(int index, bool half)
{
    // The index is checked before the offset is added; otherwise index 3 with half false would
    // return a picture of the second layout. Index 1 with half true reads slot 4.
    if (index < 0 || index >= SAFETY_PICTURES)
        return nullptr;
    return layer->get_safety_image(index + (half ? SAFETY_PICTURES : 0));
}

int XrRouteLayer::XrSafetyLink::get_direction_icon()
{
    // Without a current directive there is no icon to number, and -1 says so, as it does in
    // get_bend_ahead_icon without an active route.
    if (layer->guidance.view().current_directive == nullptr)
        return -1;
    return layer->drawer.get_direction_icon(view, layer->guidance.view().current_directive, nullptr,
                                            layer->guidance.view().directive_distance, -1);
}

int XrRouteLayer::XrSafetyLink::get_bend_ahead_icon()
{
    return layer->active_route != nullptr ? layer->get_bend_ahead_icon(layer->active_route) : -1;
}

void XrRouteLayer::XrSafetyLink::draw_guidance_sign(XrDCHandleRec* dc, const XrPoint& at, int icon)
{
    // The large sign, and on it the icon, left of the countdown bars.
    layer->drawer.draw_guidance_sign(dc, at, false, nullptr);
    // The icon is drawn after the sign because it lies on top of it. A sign at (100, 50) puts the
    // icon at (112, 64).
    layer->drawer.draw_icon_number(dc, icon, XrPoint(at.x + SIGN_ICON_INSET_X, at.y + SIGN_ICON_INSET_Y));
}

bool XrRouteLayer::XrSafetyLink::draw_direction_icon(XrDCHandleRec* dc, const XrRectangle& box, bool next)
{
    // The next one only while it follows closely.
    const XrGuidanceState& ahead = layer->guidance.view();
    // With next set, the pointer stays null unless close_follow_up is set, and the test below
    // turns that into a false return. The no-instruction and destination codes draw nothing here
    // either.
    const XrRouteInstructions::XrRouteDirective* directive = next
        ? (layer->guidance.announcement().close_follow_up ? ahead.next_directive : nullptr)
        : ahead.current_directive;
    if (directive == nullptr || directive->code() == XrRouteInstructions::CODE_NONE ||
        directive->code() == XrRouteInstructions::CODE_DESTINATION)
        return false;
    XrGuidanceDrawer& drawer = layer->drawer;
    const int number = next ? drawer.get_direction_icon(view, directive, nullptr, -1, ahead.current_directive_index - 1)
                            : drawer.get_direction_icon(view, directive, nullptr, ahead.directive_distance, -1);
    XrBitmap* icon = drawer.direction_picture(number);
    if (icon == nullptr)
        return false;
    // Centred at the top of the box.
    const int x = box.left + (box.right - box.left - icon->width()) / 2;
    // In a box from 100 to 200 an icon 40 wide gets x = 100 + (100 - 40) / 2 = 130. An icon 140
    // wide would start at 80, left of the box.
    return drawer.draw_icon_number(dc, number, XrPoint(x, box.top));
}

bool XrRouteLayer::XrSafetyLink::should_show_signpost()
{
    return layer->should_show_signpost(
        layer->guidance.view().current_directive, layer->guidance.view().directive_distance);
}

void XrRouteLayer::XrSafetyLink::draw_instruction_graphics(XrDCHandleRec* dc, const XrRectangle& box)
{
    int height = 0;
    const XrPoint origin(box.left, box.top);
    layer->drawer.draw_signpost_items(view, dc, XrPoint(box.right - box.left, box.bottom), height, true, &origin, true);
}

void XrRouteLayer::XrSafetyLink::draw_compass(XrDCHandleRec* dc)
{
    layer->drawer.draw_compass(view, dc, layer->host->get_map_view(), 0, 0);
}

void XrRouteLayer::XrSafetyLink::update_signpost_height(XrDCHandleRec* dc, const XrPoint& screen)
{
    layer->update_signpost_height(dc, screen);
}

void XrRouteLayer::XrSafetyLink::draw_street_box(XrDCHandleRec* dc, const XrRectangle& box)
{
    XrGuidanceDrawer& drawer = layer->drawer;
    // The pen and brush in use are saved here and put back at the end, so the caller's later
    // drawing on this dc does not pick up the frame colours.
    const XrPenHandle old_pen = XrGDI::get_pen(dc);
    const XrBrushHandle old_brush = XrGDI::get_brush(dc);
    int border = drawer.get_line_width();
    // Grown by the line width on every side: with a border of 2, a box of (10, 10, 110, 60) gives
    // an outer frame of (8, 8, 112, 62). The frame therefore reaches outside the box it was given.
    XrRectangle outer(box.left - border, box.top - border, box.right + border, box.bottom + border);
    XrGDI::select_brush(dc, drawer.get_brush(XrGuidanceDrawer::BrushGreenDark));
    XrGDI::select_pen(dc, drawer.get_pen(XrGuidanceDrawer::PenGreenLight1));
    drawer.draw_rounded_frame(dc, outer, border);
    XrRectangle inner = box;
    XrGDI::select_pen(dc, drawer.get_pen(XrGuidanceDrawer::PenGreenDark));
    drawer.draw_rounded_frame(dc, inner, border);
    XrGDI::restore_pen(dc, old_pen);
    XrGDI::restore_brush(dc, old_brush);
}

// ---- The traffic box states' view of the layer

const XrTrafficARecord& XrRouteLayer::XrTrafficLink::get_a_event() const { return layer->a_event; }
const XrTrafficCRecord& XrRouteLayer::XrTrafficLink::get_c_event() const { return layer->c_event; }
std::uint32_t XrRouteLayer::XrTrafficLink::get_tick_ms() const { return layer->now(); }

XrPoint XrRouteLayer::XrTrafficLink::layout_point_for_id(int key) const
{
    // Keys below zero give the point (0, 0). Without the test the cast would turn -1 into a huge
    // unsigned key.
    return key < 0 ? XrPoint(0, 0) : xr_traffic_metric_point(static_cast<unsigned>(key));
}

int XrRouteLayer::XrTrafficLink::measure_text(const XrString& text) const
{
    if (text.is_empty())
        return 0;
    return XrGDI::measure_text(xr_routelayer::font_of(FONT_TICKER), text.c_str()).width;
}

bool XrRouteLayer::XrTrafficLink::get_poi_icon(int type_key, XrBitmapHandleRec*& bitmap, XrBitmapHandleRec*& mask,
                                               int& offset, int& width, int& height)
{
    // The POI layer is looked up by name on every call, so no pointer to it is kept here. With no
    // map, no such layer or a layer of another type the result is false, and the output arguments
    // are left as the caller set them.
    auto* pois = layer->map != nullptr ? dynamic_cast<XrPoiLayer*>(layer->map->get_layer(XrString(L"poi"))) : nullptr;
    return pois != nullptr && pois->get_poi_icon(type_key, POI_ICON_SIZE, bitmap, mask, offset, width, height);
}

int XrRouteLayer::XrTrafficLink::get_display_units() const { return layer->display_units; }

int XrRouteLayer::XrTrafficLink::get_traffic_delay_ahead(int metres) { return layer->get_traffic_delay_ahead(metres); }

void XrRouteLayer::XrTrafficLink::set_box_timer(int ms)
{
    if (layer->event_loop == nullptr)
        return;
    // The pending timeout is removed first, so a new call replaces the old time instead of adding
    // a second timer. Zero or a negative ms therefore just stops the timer. For 2500 ms the loop
    // gets 2 seconds and 500 milliseconds.
    layer->event_loop->remove_timeout(layer, event_data(EVENT_TRAFFIC));
    if (ms > 0)
        layer->event_loop->add_timeout(ms / 1000, ms % 1000, layer, event_data(EVENT_TRAFFIC));
}

XrString XrRouteLayer::XrTrafficLink::get_voice_root() const { return layer->speaker.get_root(); }
XrString XrRouteLayer::XrTrafficLink::get_voice_set() const { return layer->speaker.get_set(); }

bool XrRouteLayer::XrTrafficLink::is_audio_playing() const
{
    return layer->audio != nullptr && layer->audio->is_playing();
}

bool XrRouteLayer::XrTrafficLink::prompt_file_loads(const XrString& path)
{
    return XrAudioFile::create_for_file(path, 8) != nullptr;
}

void XrRouteLayer::XrTrafficLink::play_prompt(const XrString& file)
{
    // An empty name plays nothing.
    if (!file.is_empty())
        layer->play_prompts(file.c_str(), nullptr, nullptr);
}
