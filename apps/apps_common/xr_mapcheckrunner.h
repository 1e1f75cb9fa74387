// The whole check of the open map (xr_mapwholecheck.h) run from the main
// loop's idle time: it begins a while after the map has opened (the start
// and its first frames come first), then reads a piece at a time in slices
// that stand behind every other piece of the loop's work, and hands what it
// found to its owner once it has ended. A map closed meanwhile ends it.
#pragma once

#include <functional>
#include <memory>
#include <string>

class XrMapWholeCheck;
class XrSlicedWork;

class XrMapCheckRunner {
public:
    // How long after the map opened the check begins.
    static constexpr unsigned DELAY_MS = 3000;

    // Called from the main loop once a check has ended (never from inside
    // its slices: the map may be closed and another opened from here).
    using Ended = std::function<void(const XrMapWholeCheck&)>;

    explicit XrMapCheckRunner(Ended ended, unsigned delay_ms = DELAY_MS);
    ~XrMapCheckRunner();
    XrMapCheckRunner(const XrMapCheckRunner&) = delete;
    XrMapCheckRunner& operator=(const XrMapCheckRunner&) = delete;

    // The map in folder (platform path) has opened: its check begins after
    // the delay, in place of any check under way.
    void map_opened(const std::string& folder);
    // The open map closes: its check ends where it is.
    void map_closing();
    // A check is waiting to begin or under way.
    bool pending() const;

private:
    void stop();
    void begin();
    bool step();

    Ended m_ended;
    unsigned m_delay_ms;
    std::string m_folder;
    unsigned m_timer = 0, m_report = 0;
    std::unique_ptr<XrMapWholeCheck> m_check;
    std::unique_ptr<XrSlicedWork> m_work;
};
