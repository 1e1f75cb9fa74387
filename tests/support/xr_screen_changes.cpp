/*
 * Opens its own X connection, has the server gather damage on the root window and turns its events
 * into one answer per wait. Damage that comes between two waits is not lost: its event stays
 * pending until the next call, which subtracts the damage and so arms the next report.
 */
#include "support/xr_screen_changes.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xdamage.h>
#include <poll.h>

#include <algorithm>
#include <cstdlib>

XrScreenChanges::XrScreenChanges()
{
    Display* x = XOpenDisplay(std::getenv("DISPLAY"));
    if (x == nullptr)
        return;
    int error_base = 0;
    if (!XDamageQueryExtension(x, &event_base, &error_base)) {
        XCloseDisplay(x);
        return;
    }
    // A report each time the damage, taken at each wait, is no longer empty.
    damage = XDamageCreate(x, DefaultRootWindow(x), XDamageReportNonEmpty);
    // Sends the buffered request now, so that watching starts here and not at the first wait.
    XFlush(x);
    display = x;
}

XrScreenChanges::~XrScreenChanges()
{
    if (display == nullptr)
        return;
    auto* x = static_cast<Display*>(display);
    XDamageDestroy(x, damage);
    XCloseDisplay(x);
}

bool XrScreenChanges::wait(std::chrono::steady_clock::time_point until)
{
    if (display == nullptr)
        return false;
    auto* x = static_cast<Display*>(display);
    for (;;) {
        bool changed = false;
        // Emptied before poll, which does not see events Xlib has already read from the socket.
        while (XPending(x) > 0) {
            XEvent event;
            XNextEvent(x, &event);
            changed = changed || event.type == event_base + XDamageNotify;
        }
        if (changed) {
            // Taken before the screen is read: a change while it is read
            // reports again.
            XDamageSubtract(x, damage, None, None);
            XFlush(x);
            return true;
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()).count();
        if (left <= 0)
            return false;
        // Sleeps at most 1000 ms a turn, then looks again: 2500 ms left become 1000, 1000 and 500.
        pollfd fd{ConnectionNumber(x), POLLIN, 0};
        if (poll(&fd, 1, static_cast<int>(std::min<long long>(left, 1000))) < 0)
            return false;
    }
}
