/*
 * Routes each input event of a map window to one handler at a time. A dispatch_ method goes
 * through dispatch(), where begin_dispatch() picks the first handler and sets m_cursor; a handler
 * that passes the event on gets the one below through next_handler(), which moves the same cursor
 * down. The cursor is a single field of the manager, so a dispatch started inside another one
 * overwrites the outer one's position. The manager owns its handlers but keeps only plain pointers
 * to the windows.
 */
#include "common/gdi/window/xr_mapwindowmanager.h"

#include "common/gdi/window/xr_mapwindow.h"

#include <utility>

XrWindowEventHandler* xr_window_manager_next_handler(XrMapWindowManager* manager)
{
    return manager != nullptr ? manager->next_handler() : nullptr;
}

// The vector's 5 is reserved capacity, not a limit on the depth.
XrMapWindowManager::XrMapWindowManager() : m_windows(5) { m_handlers.reserve(5); }

// The loop fixes the order of deletion, which the vector's own destructor leaves unspecified.
XrMapWindowManager::~XrMapWindowManager()
{
    // Bottom first.
    for (auto& handler : m_handlers)
        handler.reset();
}

void XrMapWindowManager::add_handler(std::unique_ptr<XrWindowEventHandler> handler)
{
    // A null entry has no back-pointer to set but still counts in get_depth(). While it is on top,
    // begin_dispatch() returns null for a window without a private handler.
    if (handler != nullptr)
        handler->set_manager(this);
    m_handlers.push_back(std::move(handler));
}

std::unique_ptr<XrWindowEventHandler> XrMapWindowManager::pop_handler()
{
    if (m_handlers.empty())
        return nullptr;
    std::unique_ptr<XrWindowEventHandler> handler = std::move(m_handlers.back());
    m_handlers.pop_back();
    // The handler leaves without its back-pointer, as the caller may keep it longer than this
    // manager lives.
    if (handler != nullptr)
        handler->set_manager(nullptr);
    return handler;
}

XrWindowEventHandler* XrMapWindowManager::top_handler() const
{
    return m_handlers.empty() ? nullptr : m_handlers.back().get();
}

void XrMapWindowManager::add_window(XrMapWindow* window)
{
    // A window is listed once, so redraw_all() does not draw it twice.
    for (int i = 0; i < m_windows.get_num_items(); ++i)
        if (m_windows.get_item(i) == window)
            return;
    m_windows.append(window);
}

void XrMapWindowManager::remove_window(XrMapWindow* window)
{
    m_windows.remove(window);
}

void XrMapWindowManager::redraw_all()
{
    for (int i = 0; i < m_windows.get_num_items(); ++i)
        m_windows.get_item(i)->redraw(false, false, -1, -1);
}

XrWindowEventHandler* XrMapWindowManager::begin_dispatch(XrMapWindow* window)
{
    // A private handler stands one place above the top. With 3 handlers the cursor is 3, and the
    // first next_handler() steps to 2, the top of the stack.
    m_cursor = get_depth();
    if (window != nullptr && window->get_private_handler() != nullptr)
        return window->get_private_handler();
    if (m_handlers.empty())
        return nullptr;
    m_cursor = get_depth() - 1;
    return m_handlers[static_cast<std::size_t>(m_cursor)].get();
}

XrWindowEventHandler* XrMapWindowManager::next_handler()
{
    --m_cursor;
    // The upper bound covers handlers popped during the dispatch: if the cursor steps to 2 but
    // only one handler is left, the walk ends instead of reading past the vector.
    if (m_cursor < 0 || m_cursor >= get_depth())
        return nullptr;
    return m_handlers[static_cast<std::size_t>(m_cursor)].get();
}

// Args is deduced from both the operation and the arguments, so their types must match exactly.
// The handler's own result is returned; without_handler is used only when there is no first
// handler.
template <class... Args>
int XrMapWindowManager::dispatch(int without_handler, XrMapWindow* window,
                                 int (XrWindowEventHandler::*operation)(Args...), Args... args)
{
    XrWindowEventHandler* handler = begin_dispatch(window);
    return handler != nullptr ? (handler->*operation)(args...) : without_handler;
}

int XrMapWindowManager::dispatch_key(int key, XrMapWindow* window)
{
    return dispatch(0, window, &XrWindowEventHandler::handle_key, key, window);
}

int XrMapWindowManager::dispatch_pointer_down(int x, int y, int button, XrMapWindow* window)
{
    return dispatch(0, window, &XrWindowEventHandler::pointer_down, x, y, button, window);
}

int XrMapWindowManager::dispatch_pointer_up(int x, int y, int flags, XrMapWindow* window)
{
    return dispatch(0, window, &XrWindowEventHandler::pointer_up, x, y, flags, window);
}

int XrMapWindowManager::dispatch_pointer_event(int x, int y, int flags, XrMapWindow* window)
{
    return dispatch(0, window, &XrWindowEventHandler::pointer_event, x, y, flags, window);
}

int XrMapWindowManager::dispatch_pointer_up_alt(int x, int y, int flags, XrMapWindow* window)
{
    return dispatch(0, window, &XrWindowEventHandler::pointer_up_alt, x, y, flags, window);
}

int XrMapWindowManager::dispatch_held_press(int x, int y, int flags, XrMapWindow* window)
{
    return dispatch(0, window, &XrWindowEventHandler::held_press, x, y, flags, window);
}

int XrMapWindowManager::dispatch_held_press_alt(int x, int y, int flags, XrMapWindow* window)
{
    return dispatch(0, window, &XrWindowEventHandler::held_press_alt, x, y, flags, window);
}

int XrMapWindowManager::dispatch_pointer_move(int x, int y, int flags, XrMapWindow* window)
{
    return dispatch(0, window, &XrWindowEventHandler::pointer_move, x, y, flags, window);
}

int XrMapWindowManager::dispatch_can_tap_and_hold(int x, int y, XrMapWindow* window)
{
    return dispatch(1, window, &XrWindowEventHandler::can_tap_and_hold, x, y, window);
}

int XrMapWindowManager::dispatch_tap_and_hold(XrMapWindow* window)
{
    return dispatch(0, window, &XrWindowEventHandler::tap_and_hold, window);
}
