// The route-search progress bar of the application.
#include <algorithm>

#include "apps/apps_common/xr_naviapp.h"
#include "common/gdi/window/xr_mapwindow.h"
#include "common/gdi/window/xr_routeprogress.h"
#include "common/gdi/xr_gdi.h"
#include "common/graph/xr_dijkstrapath.h"
#include "common/types/xr_distance.h"

namespace {

// Calls up to this many expanded edges draw nothing: a search that ends
// that soon needs no bar.
constexpr int kQuietCount = 1000;

} // namespace

void XrNaviApp::attach_search_progress(XrDijkstraPath2* search)
{
    if (search == nullptr)
        return;
    search->progress = &XrNaviApp::search_progress;
    search->progress_data = this;
}

bool XrNaviApp::search_progress(void* app, int count, int /*zero*/, int reference)
{
    auto* self = static_cast<XrNaviApp*>(app);
    if (self == nullptr || count <= kQuietCount)
        return true;
    self->progress_shown = true;
    if (!self->stop_drawing)
        self->draw_route_progress(reference);
    return true;
}

void XrNaviApp::draw_route_progress(int reference)
{
    XrMapWindow* window = get_map_window();
    if (window == nullptr || !route_progress)
        return;
    XrDCHandleRec* dc = XrGDI::get_window_dc(window);
    if (dc == nullptr)
        return;
    const XrRectangle view = window->get_view_rect();
    const XrSize size(view.right - view.left, view.bottom - view.top);
    // Legs already searched count as done; of the leg being searched, what
    // still lies between the search's nearest edge and its target remains.
    int total = 0, done = 0, third = 0;
    if (XrRouteProvider* route = providers.route)
        route->get_search_progress(total, done, third);
    const int remaining = std::max(0, total - done) + std::max(0, reference);
    route_progress->draw(dc, window->get_buffer_dc(), size, 0, 0, XrDistance(remaining, XrDistance::Metres),
                         XrDistance(std::max(total, remaining), XrDistance::Metres));
    XrGDI::flush_and_wait(window, dc, 0);
    XrGDI::release_window_dc(window, dc);
}

void XrNaviApp::free_progress_bitmaps()
{
    if (route_progress)
        route_progress->free_bitmaps();
}
