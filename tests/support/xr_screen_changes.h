// Changes of the screen of the X server named by DISPLAY, told by the
// server itself (its damage reports on the root window): a test waiting for
// something to show reads the screen again when it changed, not every few
// milliseconds.
#pragma once

#include <chrono>

class XrScreenChanges {
public:
    // Watches from now on; ok() is false when the server cannot be reached
    // or lacks damage reports.
    XrScreenChanges();
    ~XrScreenChanges();
    XrScreenChanges(const XrScreenChanges&) = delete;
    XrScreenChanges& operator=(const XrScreenChanges&) = delete;
    bool ok() const { return display != nullptr; }
    // Waits until the screen changed since the last call (or since the
    // watch began); false when `until` came first.
    bool wait(std::chrono::steady_clock::time_point until);

private:
    void* display = nullptr; // Display*
    unsigned long damage = 0;
    int event_base = 0;
};
