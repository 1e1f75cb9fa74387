// The timer of the route preview (XrNaviApp::start_route_preview), private
// to the application's files.
#pragma once

#include "common/os/xr_eventhandler.h"

#include <cstdint>

class XrNaviApp;

// The route preview: the first run fits the view to the new route, the
// second (2.5 s later) puts the map back on the position.
class XrCrosshairTimer : public XrEventHandler {
public:
    static constexpr int EVENT_ID = 5;
    // The event loop's data of the timer.
    static void* event_data() { return reinterpret_cast<void*>(static_cast<std::intptr_t>(EVENT_ID)); }
    XrCrosshairTimer(XrNaviApp* owner, bool keep_scale, int mode, int scale)
        : owner(owner), keep_scale(keep_scale), mode(mode), scale(scale)
    {
    }
    void execute(XrEventloopBase* loop, void* data) override;
    void set_keep_scale(bool value) { keep_scale = value; }
    // The timer's last run found the preview held by its button.
    bool is_held() const { return held; }
    int get_scale() const { return scale; }
    // The preview left the 3D view, which had been entered at this scale.
    bool left_3d() const { return was_3d; }
    int get_scale_before_3d() const { return scale_before_3d; }

private:
    XrNaviApp* owner;
    bool first_run = true;
    bool held = false;
    bool was_3d = false;
    int scale_before_3d = 0;
    bool keep_scale;
    int mode;
    int scale;
};
