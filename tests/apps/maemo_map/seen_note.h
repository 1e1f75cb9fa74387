// A note of the navigator as a person meets it: its line in the log, its
// window on screen, answered with its button's key.
#pragma once

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "navigator_run.h"

// Waits until the program said `said` and a note is on screen; the note's
// window, empty when either did not come.
inline std::string xr_note_seen(XrNavigatorRun& run, const std::string& said)
{
    if (!run.wait_said(said, 1, 90))
        return {};
    std::vector<std::string> shown;
    for (int i = 0; i < 300 && (shown = xr_windows_with_role("hildon-note")).empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    return shown.empty() ? std::string() : shown.front();
}

// The same, then answers it; false when either did not come.
inline bool xr_note_seen_and_answered(XrNavigatorRun& run, const std::string& said)
{
    const std::string shown = xr_note_seen(run, said);
    if (shown.empty())
        return false;
    std::system(("xdotool windowfocus --sync " + shown + " key Return >/dev/null 2>&1").c_str());
    return true;
}
