/*
 * Hands map-window events down a stack of handlers. The default form of an operation asks the
 * manager for the next handler and calls the same operation there, so an event travels on until an
 * override keeps it or no handler is left. The link to the stack is m_manager: without one the
 * chain ends at once with the default answer.
 */
#include "common/os/xr_windoweventhandler.h"

// The call through the member pointer is virtual: the next handler's override runs, or the same
// default again, which asks the manager once more. Args is deduced from the operation and from the
// arguments, so both must have exactly the same types.
template <class... Args>
int XrWindowEventHandler::pass_on(int (XrWindowEventHandler::*operation)(Args...), Args... args)
{
    XrWindowEventHandler* next = m_manager != nullptr ? xr_window_manager_next_handler(m_manager) : nullptr;
    return next != nullptr ? (next->*operation)(args...) : 0;
}

int XrWindowEventHandler::handle_key(int key, XrMapWindow* window)
{
    return pass_on(&XrWindowEventHandler::handle_key, key, window);
}

int XrWindowEventHandler::pointer_down(int x, int y, int button, XrMapWindow* window)
{
    return pass_on(&XrWindowEventHandler::pointer_down, x, y, button, window);
}

int XrWindowEventHandler::pointer_up(int x, int y, int flags, XrMapWindow* window)
{
    return pass_on(&XrWindowEventHandler::pointer_up, x, y, flags, window);
}

int XrWindowEventHandler::pointer_event(int x, int y, int flags, XrMapWindow* window)
{
    return pass_on(&XrWindowEventHandler::pointer_event, x, y, flags, window);
}

int XrWindowEventHandler::pointer_up_alt(int x, int y, int flags, XrMapWindow* window)
{
    return pass_on(&XrWindowEventHandler::pointer_up_alt, x, y, flags, window);
}

int XrWindowEventHandler::held_press(int x, int y, int flags, XrMapWindow* window)
{
    return pass_on(&XrWindowEventHandler::held_press, x, y, flags, window);
}

int XrWindowEventHandler::held_press_alt(int x, int y, int flags, XrMapWindow* window)
{
    return pass_on(&XrWindowEventHandler::held_press_alt, x, y, flags, window);
}

int XrWindowEventHandler::pointer_move(int x, int y, int flags, XrMapWindow* window)
{
    return pass_on(&XrWindowEventHandler::pointer_move, x, y, flags, window);
}

// Does not use pass_on, whose 0 for a missing handler would refuse the gesture.
int XrWindowEventHandler::can_tap_and_hold(int x, int y, XrMapWindow* window)
{
    // With nobody below to ask (in no manager, or at the bottom of the
    // stack) the gesture may go on.
    XrWindowEventHandler* next = m_manager != nullptr ? xr_window_manager_next_handler(m_manager) : nullptr;
    return next != nullptr ? next->can_tap_and_hold(x, y, window) : 1;
}

int XrWindowEventHandler::tap_and_hold(XrMapWindow* window)
{
    return pass_on(&XrWindowEventHandler::tap_and_hold, window);
}
