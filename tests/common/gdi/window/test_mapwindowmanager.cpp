// The handler stack of the map window manager and the dispatch down it.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "common/gdi/window/xr_mapwindowmanager.h"

namespace {

// Records every call in a shared log as "<name>:<operation>"; takes the
// operations named in `takes` (answering `result`), passes the rest on.
class RecordingHandler : public XrWindowEventHandler {
public:
    // The log is kept by reference and `deleted` by pointer, so both vectors must outlive the
    // handler. With `deleted` null, destruction goes unrecorded.
    RecordingHandler(std::string name, std::vector<std::string>& log, std::vector<std::string>* deleted = nullptr)
        : m_name(std::move(name)), m_log(log), m_deleted(deleted)
    {
    }
    ~RecordingHandler() override
    {
        if (m_deleted != nullptr)
            m_deleted->push_back(m_name);
    }

    // Matched exactly against the short names passed to on(): "key", "down", "can_tah" and "tah".
    std::vector<std::string> takes;
    // Differs from 0 and 1, the answers expected when nobody takes an event, so a taken event
    // shows in the result.
    int result = 7;

    int handle_key(int key, XrMapWindow* w) override
    {
        // The base call sits in a lambda so that it runs only if this handler does not take the
        // key. Naming the base class keeps it from calling this override again.
        return on("key", [&] { return XrWindowEventHandler::handle_key(key, w); });
    }
    int pointer_down(int x, int y, int b, XrMapWindow* w) override
    {
        return on("down", [&] { return XrWindowEventHandler::pointer_down(x, y, b, w); });
    }
    int can_tap_and_hold(int x, int y, XrMapWindow* w) override
    {
        return on("can_tah", [&] { return XrWindowEventHandler::can_tap_and_hold(x, y, w); });
    }
    int tap_and_hold(XrMapWindow* w) override
    {
        return on("tah", [&] { return XrWindowEventHandler::tap_and_hold(w); });
    }

private:
    template <class F>
    int on(const std::string& op, F pass_on)
    {
        // Logged before passing on, so the log reads in walk order, top first, and includes the
        // handler that takes the event.
        m_log.push_back(m_name + ":" + op);
        for (const auto& t : takes)
            if (t == op)
                return result;
        // The answer from further down is returned unchanged, so the taker's result reaches the
        // caller of the dispatch.
        return pass_on();
    }

    std::string m_name;
    std::vector<std::string>& m_log;
    std::vector<std::string>* m_deleted;
};

TEST(MapWindowManager, EmptyStackAnswersEveryDispatch)
{
    XrMapWindowManager m;
    // The dispatches run while this array is being filled, in the order written; the loop below
    // only compares the stored answers.
    struct {
        const char* what;
        int result;
        int expected;
    } cases[] = {
        {"key", m.dispatch_key(1, nullptr), 0},
        {"pointer_down", m.dispatch_pointer_down(1, 2, 1, nullptr), 0},
        {"pointer_up", m.dispatch_pointer_up(1, 2, 1, nullptr), 0},
        {"pointer_event", m.dispatch_pointer_event(1, 2, 1, nullptr), 0},
        {"pointer_up_alt", m.dispatch_pointer_up_alt(1, 2, 2, nullptr), 0},
        {"held_press", m.dispatch_held_press(1, 2, 1, nullptr), 0},
        {"held_press_alt", m.dispatch_held_press_alt(1, 2, 2, nullptr), 0},
        {"pointer_move", m.dispatch_pointer_move(1, 2, 0, nullptr), 0},
        {"can_tap_and_hold", m.dispatch_can_tap_and_hold(1, 2, nullptr), 1},
        {"tap_and_hold", m.dispatch_tap_and_hold(nullptr), 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.result, c.expected) << c.what;
    EXPECT_EQ(m.top_handler(), nullptr);
    EXPECT_EQ(m.pop_handler(), nullptr);
}

TEST(MapWindowManager, PopHandsBackAndStaleEntryIsOverwritten)
{
    // Declared before the handlers' owners because locals are destroyed in reverse order and the
    // destructors write to `deleted`. `popped` sits outside the inner block so that B outlives the
    // manager.
    std::vector<std::string> log, deleted;
    std::unique_ptr<XrWindowEventHandler> popped;
    {
        XrMapWindowManager m;
        auto b = std::make_unique<RecordingHandler>("B", log, &deleted);
        auto c = std::make_unique<RecordingHandler>("C", log, &deleted);
        // The raw pointers are taken before the moves, which leave `b` and `c` null.
        RecordingHandler* b_seen = b.get();
        RecordingHandler* c_seen = c.get();
        m.add_handler(std::make_unique<RecordingHandler>("A", log, &deleted));
        m.add_handler(std::move(b));
        EXPECT_EQ(b_seen->get_manager(), &m);
        popped = m.pop_handler();
        EXPECT_EQ(popped.get(), b_seen);
        EXPECT_EQ(b_seen->get_manager(), nullptr);
        m.add_handler(std::move(c));
        // A and B make two, the pop leaves one, and C brings it back to two.
        EXPECT_EQ(m.get_depth(), 2);
        EXPECT_EQ(m.top_handler(), c_seen);

        // The walk goes C then A: B is no longer on the stack.
        m.dispatch_key(3, nullptr);
        EXPECT_EQ(log, (std::vector<std::string>{"C:key", "A:key"}));
    }
    // Leaving the block destroyed the manager and the handlers it still owned, A before C. B is
    // absent because `popped` owns it.
    EXPECT_EQ(deleted, (std::vector<std::string>{"A", "C"}));
    popped.reset();
    EXPECT_EQ(deleted, (std::vector<std::string>{"A", "C", "B"}));
}

TEST(MapWindowManager, EventWalksDownUntilTaken)
{
    // Stack bottom, mid, top; the handler at index `taker` takes the press.
    struct {
        int taker; // -1 = nobody
        std::vector<std::string> walk;
        int result;
    } cases[] = {
        {2, {"top:down"}, 7},
        {1, {"top:down", "mid:down"}, 7},
        {0, {"top:down", "mid:down", "bottom:down"}, 7},
        {-1, {"top:down", "mid:down", "bottom:down"}, 0},
    };
    const char* names[3] = {"bottom", "mid", "top"};
    for (const auto& c : cases) {
        std::vector<std::string> log;
        XrMapWindowManager m;
        for (int i = 0; i < 3; ++i) {
            auto h = std::make_unique<RecordingHandler>(names[i], log);
            // With taker -1 no index matches, so all three handlers pass the press on and the
            // result is 0. With taker 1, top passes on, mid answers 7 and bottom is never reached.
            if (i == c.taker)
                h->takes.push_back("down");
            m.add_handler(std::move(h));
        }
        EXPECT_EQ(m.dispatch_pointer_down(5, 6, 1, nullptr), c.result) << c.taker;
        EXPECT_EQ(log, c.walk) << c.taker;
        // A second dispatch restarts at the top.
        log.clear();
        m.dispatch_pointer_down(5, 6, 1, nullptr);
        EXPECT_EQ(log, c.walk) << c.taker;
    }
}

TEST(MapWindowManager, CanTapAndHoldPassedOnByEveryoneIsTrue)
{
    // With handlers that all pass the query on, the bottom finds no next
    // handler and lets the held press go on, as an empty stack does.
    std::vector<std::string> log;
    XrMapWindowManager m;
    m.add_handler(std::make_unique<RecordingHandler>("a", log));
    m.add_handler(std::make_unique<RecordingHandler>("b", log));
    // The 1 cannot come from a handler's `result`, which is 7; it comes from the end of the chain.
    EXPECT_EQ(m.dispatch_can_tap_and_hold(1, 1, nullptr), 1);
    EXPECT_EQ(log, (std::vector<std::string>{"b:can_tah", "a:can_tah"}));
}

TEST(MapWindowManager, WindowsListedOnce)
{
    XrMapWindowManager m;
    // Made-up addresses serve as identities only. The test holds as long as listing, removing and
    // counting never read through the pointers.
    auto* w1 = reinterpret_cast<XrMapWindow*>(0x10);
    auto* w2 = reinterpret_cast<XrMapWindow*>(0x20);
    m.add_window(w1);
    m.add_window(w1);
    m.add_window(w2);
    EXPECT_EQ(m.get_window_count(), 2);
    m.remove_window(w1);
    // One removal is enough although w1 was added twice: additions are not counted. Only w2
    // remains.
    EXPECT_EQ(m.get_window_count(), 1);
    // Removing a window that is no longer listed leaves w2 in place.
    m.remove_window(w1);
    EXPECT_EQ(m.get_window_count(), 1);
}

} // namespace
