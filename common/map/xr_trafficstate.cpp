/*
 * Runs the traffic box as a chain of states, each an object that draws itself and names its
 * successor. The caller owns the current state, draws it through draw_in_rect and passes it to
 * draw_state, which asks next_state once the state's time is up and hands back either the same
 * object or a new one. The states read the host's A and C events afresh each time and keep the id
 * they were made for, to notice a change. AI and CI show icon, delay and distance; AS and CS
 * follow them with scrolling text, and Clear shows nothing.
 */
#include "common/map/xr_trafficstate.h"

#include <algorithm>

namespace {

// An A-event closer than this is shown.
constexpr int kNearMetres = 2500;

} // namespace

// Gives the scroll offset of the text from the time since start: it begins at -(width - 2), passes
// 0 at the left edge and ends beyond text_width.
XrTickerPosition xr_traffic_ticker(std::uint32_t now, std::uint32_t& start, int u, int width, int text_width)
{
    XrTickerPosition out;
    // A start of 0 means not yet started, and the caller keeps the value between calls.
    if (start == 0)
        start = now;
    // Milliseconds a pixel: a radius of 0 (no layout yet) must not divide by
    // zero, nor a rate that truncates to 0.
    const int radius = std::max(u, 1);
    // 400 divided by the radius: 10 gives 40 ms a pixel, while a radius above 400 truncates to 0
    // and is raised to 1.
    const std::int64_t per_pixel = std::max<std::int64_t>(static_cast<std::int64_t>(10.0 / radius * 40.0), 1);
    // The unsigned difference stays right when the tick counter wraps. At 40 ms a pixel and width
    // 200, 8000 ms gives 200 - 198 = 2.
    std::int64_t x0 = static_cast<std::int64_t>(now - start) / per_pixel - (width - 2);
    if (x0 > text_width) {
        const std::int64_t after = static_cast<std::int64_t>(now) - (start + text_width * per_pixel);
        // The division truncates, so the text restarts only after two full minutes: 119999 ms
        // still gives 1.
        if (after / 60000 > 1) {
            start = now;
            x0 = 0;
            out.restarted = true;
        } else {
            out.x0 = static_cast<int>(std::min<std::int64_t>(x0, INT32_MAX));
            return out;
        }
    }
    out.x0 = static_cast<int>(x0);
    out.visible = true;
    return out;
}

// The clock of a state starts when it is made, so each new state counts its own time from 0. A
// negative duration becomes 0.
XrTrafficVisualization::XrTrafficVisualization(XrTrafficHost* host, int duration_ms)
    : host(host), duration_ms(std::max(duration_ms, 0)), start(host->get_tick_ms())
{
}

bool XrTrafficVisualization::is_done() const
{
    // Strictly greater, so a state with duration 0 is done once the tick has moved on. The 64-bit
    // cast keeps the comparison with the signed duration correct.
    return static_cast<std::int64_t>(since_start()) > duration_ms;
}

int XrTrafficVisualization::get_value() const { return base_value(); }

bool XrTrafficVisualization::a_near() const
{
    const XrTrafficARecord& a = host->get_a_event();
    return a.present && a.distance < kNearMetres;
}

// Takes the state over and returns the one to use from now on; the old one is destroyed only after
// its successor has been built from it.
std::unique_ptr<XrTrafficVisualization> XrTrafficVisualization::draw_state(
    std::unique_ptr<XrTrafficVisualization> state, XrDCHandleRec*)
{
    if (state == nullptr || !state->is_done())
        return state;
    XrTrafficVisualization* next = state->next_state();
    // A state that stays returns itself; wrapping that pointer in a second unique_ptr would delete
    // it twice.
    if (next != nullptr && next != state.get())
        return std::unique_ptr<XrTrafficVisualization>(next);
    return state;
}

std::unique_ptr<XrTrafficVisualization> XrTrafficVisualization::reset(std::unique_ptr<XrTrafficVisualization> state,
                                                                      XrTrafficHost* host)
{
    // The host is fetched before the state is destroyed. The new state reads the host's clock at
    // once, so either the state or the host must be given.
    if (state != nullptr && host == nullptr)
        host = state->host;
    state.reset();
    return std::make_unique<XrTrafficVisualizationClear>(host, false);
}

bool XrTrafficVisualization::draw_in_rect(XrTrafficVisualization* state, XrDCHandleRec* dc, const XrRectangle& rect)
{
    if (state == nullptr)
        return false;
    // The corners are copies, so a sliding state moves its box without changing the caller's
    // rectangle.
    XrPoint top_left(rect.left, rect.top);
    XrPoint bottom_right(rect.right, rect.bottom);
    return state->draw(dc, top_left, bottom_right);
}

XrTrafficVisualizationClear::XrTrafficVisualizationClear(XrTrafficHost* host, bool clear_flag)
    : XrTrafficVisualization(host, 3000), clear_flag(clear_flag)
{
}

// Draws nothing and returns false, but the slide call still stops the box timer.
bool XrTrafficVisualizationClear::draw(XrDCHandleRec*, XrPoint& top_left, XrPoint& bottom_right)
{
    slide(top_left, bottom_right);
    return false;
}

XrTrafficVisualization* XrTrafficVisualizationClear::next_state()
{
    // A C event goes first even when an A event is near. Only from here does the A box slide in;
    // the other states replace a box that is already up.
    if (host->get_c_event().present)
        return new XrTrafficVisualizationCI(host, 0);
    if (a_near())
        return new XrTrafficVisualizationAI(host, 0, true, false);
    return this;
}

// count is the time the event has already been on screen, taken off the 3000 ms: 2000 leaves 1000,
// and 5000 leaves 0. c_seen remembers a C event present at the start so that it does not interrupt
// this state; -1 stands for none.
XrTrafficVisualizationAI::XrTrafficVisualizationAI(XrTrafficHost* host, int count, bool sliding, bool byte)
    : XrTrafficVisualization(host, 3000 - count), shown_id(host->get_a_event().id),
      c_seen(host->get_c_event().present ? host->get_c_event().id : -1), byte(byte)
{
    shown = host->get_a_event().shown;
    this->sliding = sliding;
}

bool XrTrafficVisualizationAI::draw(XrDCHandleRec* dc, XrPoint& top_left, XrPoint& bottom_right)
{
    const XrTrafficARecord& a = host->get_a_event();
    play_sound(shown_id);
    slide(top_left, bottom_right);
    draw_box(dc, top_left, bottom_right);
    draw_event(dc, a.icon_kind, a.delay, a.distance, top_left, bottom_right);
    if (shown != nullptr)
        *shown = true;
    return true;
}

XrTrafficVisualization* XrTrafficVisualizationAI::next_state()
{
    const XrTrafficARecord& a = host->get_a_event();
    const XrTrafficCRecord& c = host->get_c_event();
    // Only a C event that is new since this state began and is not the event shown here takes over
    // at once.
    if (c.present && c.id != shown_id && c.id != c_seen)
        return new XrTrafficVisualizationCI(host, 0);
    if (a_near()) {
        if (a.id != shown_id)
            return new XrTrafficVisualizationAI(host, 0, false, false);
        // The duration lets this method run from 3 seconds on, but the box stays until 10 seconds
        // before the text starts to scroll.
        if (since_start() <= 10000)
            return this;
        return new XrTrafficVisualizationAS(host, byte);
    }
    // Reached only when the A event is no longer near: the same event may then go on as a C event.
    if (c.present && c.id == shown_id && c.id != c_seen)
        return new XrTrafficVisualizationCI(host, 0);
    return new XrTrafficVisualizationClear(host);
}

XrTrafficVisualizationAS::XrTrafficVisualizationAS(XrTrafficHost* host, bool byte)
    : XrTrafficVisualization(host, 10000), shown_id(host->get_a_event().id), byte(byte)
{
    shown = host->get_a_event().shown;
}

bool XrTrafficVisualizationAS::draw(XrDCHandleRec* dc, XrPoint& top_left, XrPoint& bottom_right)
{
    const XrTrafficARecord& a = host->get_a_event();
    const XrTrafficCRecord& c = host->get_c_event();
    play_sound(shown_id);
    int metres = 0;
    // The C event's distance is preferred when it is the same event. If neither record matches,
    // metres stays 0 and the text goes without a distance.
    if (c.present && c.id == shown_id)
        metres = c.distance;
    else if (a.present && a.id == shown_id)
        metres = a.distance;
    XrString text = a.text;
    if (metres != 0)
        text = text + L" --- " + distance_text(metres);
    slide(top_left, bottom_right);
    return tick(dc, text, top_left, bottom_right, a.icon_kind, a.delay);
}

XrTrafficVisualization* XrTrafficVisualizationAS::next_state()
{
    // Text that is still scrolling is never cut off, whatever the events say.
    if (visible)
        return this;
    if (first_check == 0)
        first_check = std::max<std::uint32_t>(now(), 1);
    const XrTrafficARecord& a = host->get_a_event();
    if (host->get_c_event().present)
        return new XrTrafficVisualizationCI(host, 0);
    if (!a.present)
        return new XrTrafficVisualizationClear(host);
    if (!a_near())
        return this;
    // After the text has run out the same event rests for 30 seconds before its icon box returns;
    // a different near event gets its box at once.
    if (now() - first_check <= 30000 && a.id == shown_id)
        return this;
    return new XrTrafficVisualizationAI(host, 0, false, byte || a.id == shown_id);
}

// With a duration of 0 the events are checked practically from the first draw, so this box goes as
// soon as its event does.
XrTrafficVisualizationCI::XrTrafficVisualizationCI(XrTrafficHost* host, int allowance)
    : XrTrafficVisualization(host, 0), shown_id(host->get_c_event().id), allowance(allowance)
{
    shown = host->get_c_event().shown;
}

bool XrTrafficVisualizationCI::draw(XrDCHandleRec* dc, XrPoint& top_left, XrPoint& bottom_right)
{
    const XrTrafficCRecord& c = host->get_c_event();
    slide(top_left, bottom_right);
    draw_box(dc, top_left, bottom_right);
    // The delay is asked for the current distance on each draw, so the disc changes as the event
    // comes closer.
    draw_event(dc, c.icon_kind, host->get_traffic_delay_ahead(c.distance), c.distance, top_left, bottom_right);
    draw_chevrons(dc, icon_width(c.icon_kind), top_left, bottom_right);
    if (shown != nullptr)
        *shown = true;
    return true;
}

XrTrafficVisualization* XrTrafficVisualizationCI::next_state()
{
    const XrTrafficCRecord& c = host->get_c_event();
    if (c.present && c.id != shown_id)
        return new XrTrafficVisualizationCI(host, 0);
    if (!c.present) {
        if (a_near()) {
            const bool same = host->get_a_event().id == shown_id;
            // When the same event goes on as an A event, the time already shown is counted in;
            // another event starts from 0.
            return new XrTrafficVisualizationAI(host, same ? static_cast<int>(since_start()) : 0, false, false);
        }
        return new XrTrafficVisualizationClear(host);
    }
    // The scrolling text follows after 10 seconds less the allowance.
    if (static_cast<std::int64_t>(since_start()) > 10000 - allowance)
        return new XrTrafficVisualizationCS(host);
    return this;
}

XrTrafficVisualizationCS::XrTrafficVisualizationCS(XrTrafficHost* host)
    : XrTrafficVisualization(host, 10000), shown_id(host->get_c_event().id)
{
    shown = host->get_c_event().shown;
}

bool XrTrafficVisualizationCS::draw(XrDCHandleRec* dc, XrPoint& top_left, XrPoint& bottom_right)
{
    const XrTrafficCRecord& c = host->get_c_event();
    slide(top_left, bottom_right);
    // The distance is put in anew on each draw, so the text's length can change while it scrolls.
    const XrString text = c.text + L" --- " + distance_text(c.distance);
    return tick(dc, text, top_left, bottom_right, c.icon_kind, host->get_traffic_delay_ahead(c.distance));
}

// Once the text has run out, a different C event comes first, then a near A event. The same C
// event waits 30 seconds before its icon box returns, and with no event left the box is cleared.
XrTrafficVisualization* XrTrafficVisualizationCS::next_state()
{
    if (visible)
        return this;
    if (first_check == 0)
        first_check = std::max<std::uint32_t>(now(), 1);
    const XrTrafficCRecord& c = host->get_c_event();
    if (c.present && c.id != shown_id)
        return new XrTrafficVisualizationCI(host, 0);
    if (a_near())
        return new XrTrafficVisualizationAI(host, 0, false, false);
    if (c.present && now() - first_check > 30000)
        return new XrTrafficVisualizationCI(host, 0);
    if (!c.present)
        return new XrTrafficVisualizationClear(host);
    return this;
}
