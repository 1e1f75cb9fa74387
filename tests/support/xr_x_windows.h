// The windows of the X server named by DISPLAY, read straight from it. A
// window may go away while the tree is walked (a menu closing, a banner
// ending): it is passed over, and the others are still given. (A search
// by xdotool ends at the first such window, and gives none of the rest.)
#pragma once

#include <string>
#include <vector>

// A window on the X server: its id (decimal, as xdotool writes it), its
// title, the instance part of its class, and its place and size on the
// screen (without the window manager's frame).
struct XrXWindow {
    std::string id;
    std::string title;
    std::string instance;
    int x = 0, y = 0, width = 0, height = 0;
};

// The viewable windows at every depth below the root, parents before their
// children and siblings from the bottom of the stack up; empty when the
// server cannot be reached.
std::vector<XrXWindow> xr_viewable_windows();

// That window as it is now; id empty when it is gone.
XrXWindow xr_x_window(const std::string& id);

// Binds every character of the UTF-8 text beyond ASCII that the keyboard
// lacks to a free key, and leaves it bound. xdotool types such a character
// by binding a spare key for one press and unbinding it at once: a program
// that reads the keyboard's map after that takes the press for nothing, so
// under load the last characters of a text were lost. False when the server
// cannot be reached or has no free key left.
bool xr_bind_keys_for(const std::string& text);

// Taps the first button `taps` times at (x, y) through XTest, the move, the
// presses and the releases sent in one go. The X server stamps each press
// as it takes it: sent one by one, as xdotool's click does with a pause
// between them, a wait for a processor on a loaded machine stretched a
// double tap past the double-click time and made two single taps of it.
// The pointer stays at (x, y). False when the server cannot be reached.
bool xr_tap_at(int x, int y, int taps);
