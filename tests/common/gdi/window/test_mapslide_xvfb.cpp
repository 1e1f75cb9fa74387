// The slide of a pan in the map window, read back from the X server: its
// frames come from a timer of the main loop, which handles input between
// them, and input during a slide ends it or carries it on.
#include <gdk/gdkkeysyms.h>

#include <functional>

#include "window_test_support.h"

namespace {

constexpr XrColorHandle kSquare = 0xFF0000; // the view's blue square (r 0, g 0, b 255)
constexpr XrColorHandle kRedMap = 0x0000FF;

// A message that covers nothing.
class XrBlankMessage : public XrMapWindowMessage {
public:
    XrRectangle draw(XrMapWindow*, XrDCHandleRec*) override { return XrRectangle(); }
};

class MapSlideTest : public XrWindowFixture {
protected:
    // Where the square is on the screen.
    XrPoint square_on_screen() const
    {
        gdk_flush();
        const XrRectangle box = XrTestPixels(GDK_DRAWABLE(area()->window)).box_of(kSquare);
        return XrPoint(box.left, box.top);
    }
    // The view moves so that its picture moves dx pixels right.
    void move_view(int dx)
    {
        view.square.x += dx;
        view.place.centre.x -= dx;
    }
    // The map drawn with the square at (100, 100), then the view moved by 40
    // pixels and the slide to it begun, its frames `frame_ms` apart.
    void start_slide(int frame_ms)
    {
        view.square = XrPoint(100, 100);
        view.place = XrMapWindowPlace();
        view.pass1_color = 0x00A000;
        window->redraw(false, false, -1, -1);
        reset_counts();
        move_view(40);
        ASSERT_TRUE(window->slide_to_view(40, 0, 4, frame_ms));
    }
};

// The call returns with the first frame on screen; the others come from
// the loop, a quarter of the way each, while a key put after the call is
// handled before the slide is over; the last frame is the new picture.
TEST_F(MapSlideTest, FramesComeFromTheLoopWhichHandlesInputBetweenThem)
{
    manager.add_handler(std::make_unique<XrTestHandler>("h", log, true));
    const gint64 begun = g_get_monotonic_time();
    start_slide(20);
    EXPECT_TRUE(window->is_sliding());
    EXPECT_EQ(square_on_screen(), XrPoint(110, 100));

    xr_put_key(toplevel, GDK_KEY_PRESS, GDK_F7);
    xr_put_key(toplevel, GDK_KEY_RELEASE, GDK_F7);
    std::vector<int> frames{110};
    bool key_during_slide = false;
    while (window->is_sliding() && g_get_monotonic_time() - begun < 10 * G_USEC_PER_SEC) {
        g_main_context_iteration(nullptr, TRUE);
        if (!log.empty() && !key_during_slide)
            key_during_slide = window->is_sliding();
        const int x = square_on_screen().x;
        if (frames.empty() || frames.back() != x)
            frames.push_back(x);
    }
    const double ms = static_cast<double>(g_get_monotonic_time() - begun) / 1000.0;
    EXPECT_FALSE(window->is_sliding());
    EXPECT_EQ(frames, (std::vector<int>{110, 120, 130, 140}));
    EXPECT_TRUE(key_during_slide) << testing::PrintToString(log);
    EXPECT_EQ(log, std::vector<std::string>{"h key 7"});
    // Three timer steps of 20 ms.
    EXPECT_GE(ms, 60.0);
    // The map was drawn once, off screen, before the first frame.
    EXPECT_EQ(view.passes, (std::vector<int>{1, 2}));
}

// A pan that comes while a redraw is pending slides too, each frame from
// the loop, to the place asked, the pending change in the last picture. The
// old picture is the one on screen when the pending redraw keeps the place;
// otherwise (a fix that moved the view, a message gone) the map is drawn
// anew, off screen, at the place the view leaves, before it moves.
TEST_F(MapSlideTest, APanWhileARedrawIsPendingSlides)
{
    const struct Case {
        const char* what;
        std::function<void()> pend;
        std::vector<int> prepared; // the passes drawn before the view moves
        int y;                     // the square's row in every frame
    } cases[] = {
        {"at the same place", [this] { window->redraw(true, false, -1, -1); }, {}, 100},
        {"at another place",
         [this] {
             view.place.centre.y += 50;
             view.square.y += 50;
             window->redraw(true, false, -1, -1);
         },
         {1, 2}, 150},
        {"a message gone",
         [this] {
             window->show_message(std::make_unique<XrBlankMessage>(), 60000);
             ASSERT_TRUE(xr_pump_until([&] { return view.notifies > 0; }));
             view.passes.clear();
             window->end_message();
         },
         {1, 2}, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        view.square = XrPoint(100, 100);
        view.place = XrMapWindowPlace();
        view.pass1_color = 0x00A000;
        window->redraw(false, false, -1, -1);
        reset_counts();
        c.pend();
        view.pass1_color = kRedMap;
        ASSERT_TRUE(window->is_redraw_pending());
        ASSERT_FALSE(window->is_composite_valid());

        ASSERT_TRUE(window->prepare_slide());
        EXPECT_EQ(view.passes, c.prepared);
        move_view(40);
        ASSERT_TRUE(window->slide_to_view(40, 0, 4, 20));
        std::vector<XrPoint> frames{square_on_screen()};
        const gint64 begun = g_get_monotonic_time();
        while (window->is_sliding() && g_get_monotonic_time() - begun < 10 * G_USEC_PER_SEC) {
            g_main_context_iteration(nullptr, TRUE);
            const XrPoint at = square_on_screen();
            if (!(frames.back() == at))
                frames.push_back(at);
        }
        EXPECT_FALSE(window->is_sliding());
        EXPECT_EQ(frames, (std::vector<XrPoint>{{110, c.y}, {120, c.y}, {130, c.y}, {140, c.y}}));
        // The pending expose shows the finished picture, which has the change.
        ASSERT_TRUE(xr_pump_until([&] { return !window->is_redraw_pending(); }));
        EXPECT_EQ(square_on_screen(), XrPoint(140, c.y));
        gdk_flush();
        EXPECT_EQ(XrTestPixels(GDK_DRAWABLE(area()->window)).at(5, 5), kRedMap);
    }
}

// Without a prepared picture a pending redraw still refuses the slide (the
// composite buffer's picture may be of the place the view went to); so
// does a prepared one that the map has since drawn over at the new place.
TEST_F(MapSlideTest, APendingRedrawWithoutAPreparedPictureRefusesTheSlide)
{
    window->redraw(true, false, -1, -1);
    move_view(40);
    EXPECT_FALSE(window->slide_to_view(40, 0, 4, 20));

    window->redraw(false, false, -1, -1);
    ASSERT_TRUE(window->prepare_slide());
    move_view(40);
    window->redraw(false, false, -1, -1);
    window->redraw(true, false, -1, -1);
    EXPECT_FALSE(window->slide_to_view(40, 0, 4, 20));
    EXPECT_FALSE(window->is_sliding());
}

// A slide held at its first frame (its timer an hour away), then input.
TEST_F(MapSlideTest, InputDuringASlideEndsItOrCarriesItOn)
{
    manager.add_handler(std::make_unique<XrTestHandler>("h", log, true));
    const struct Case {
        const char* what;
        std::function<void()> act;
        bool slides_on;
        // The square on screen after the input, then at the slide's end.
        XrPoint now, last;
        XrColorHandle map;
        std::vector<std::string> log;
    } cases[] = {
        // What is pressed is the map at its new place.
        {"press",
         [this] {
             xr_put_button(area(), GDK_BUTTON_PRESS, 300, 300, 0);
             xr_put_button(area(), GDK_BUTTON_RELEASE, 300, 300, GDK_BUTTON1_MASK);
             ASSERT_TRUE(xr_pump_until([&] { return log.size() >= 2; }));
         },
         false, {140, 100}, {140, 100}, 0x00A000, {"h down 300,300 1", "h up 300,300 65"}},
        // Handled at once; the view stays, so does the slide.
        {"key",
         [this] {
             xr_put_key(toplevel, GDK_KEY_PRESS, GDK_F8);
             xr_put_key(toplevel, GDK_KEY_RELEASE, GDK_F8);
             ASSERT_TRUE(xr_pump_until([&] { return !log.empty(); }));
         },
         true, {110, 100}, {140, 100}, 0x00A000, {"h key 8"}},
        // A fix that moves only the car: the frame stands over the new picture.
        {"redraw at the same place",
         [this] {
             view.pass1_color = kRedMap;
             window->redraw(true, false, -1, -1);
             ASSERT_TRUE(xr_pump_until([&] { return view.notifies > 0; }));
         },
         true, {110, 100}, {140, 100}, kRedMap, {}},
        // A fix that centres the view on the car, a zoom: the new picture.
        {"redraw at another place",
         [this] {
             view.place.centre.y += 50;
             view.square.y += 50;
             window->redraw(true, false, -1, -1);
             ASSERT_TRUE(xr_pump_until([&] { return view.notifies > 0; }));
         },
         false, {140, 150}, {140, 150}, 0x00A000, {}},
        // It would slide in with the new picture.
        {"message",
         [this] {
             window->show_message(std::make_unique<XrBlankMessage>(), 60000);
             ASSERT_TRUE(xr_pump_until([&] { return view.notifies > 0; }));
             window->end_message();
         },
         false, {140, 100}, {140, 100}, 0x00A000, {}},
        // The next pan starts from the frame on screen, the square at 110:
        // the rest of the first move (30) and the second (40), a quarter of
        // it (17) in the first frame.
        {"pan again",
         [this] {
             move_view(40);
             ASSERT_TRUE(window->slide_to_view(40, 0, 4, 60000));
         },
         true, {127, 100}, {180, 100}, 0x00A000, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        start_slide(3600 * 1000);
        ASSERT_EQ(square_on_screen(), XrPoint(110, 100));
        c.act();
        EXPECT_EQ(window->is_sliding(), c.slides_on);
        EXPECT_EQ(square_on_screen(), c.now);
        window->end_slide();
        EXPECT_FALSE(window->is_sliding());
        EXPECT_EQ(square_on_screen(), c.last);
        gdk_flush();
        EXPECT_EQ(XrTestPixels(GDK_DRAWABLE(area()->window)).at(5, 5), c.map);
        EXPECT_EQ(log, c.log);
    }
}

} // namespace
