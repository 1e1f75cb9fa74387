/*
 * Joins two free map points by a route: each is first moved onto a road, and a search made for
 * this call alone then runs between the two edges found.
 */
#include "common/graph/xr_routebetween.h"

#include "common/addr/xr_streetfinder.h"
#include "common/graph/xr_dijkstrapath.h"

bool xr_snap_to_road(XrGeomStorage* roads, const XrPoint& p, XrGid& gid, XrPoint& on_road)
{
    if (roads == nullptr)
        return false;
    XrStreetFinder finder(roads);
    size_t found = 0;
    // The radius grows only after a miss: with the nearest road 700 units off, 200 fails and 1000
    // finds it.
    for (int radius : {200, 1000, 5000}) {
        if (finder.find_street(p, radius, 1, found, nullptr, nullptr, -1, nullptr, -1.0) == XrStreetFinder::OK &&
            found > 0) {
            bool first_half = false;
            int segment = 0;
            double distance = 0;
            // A failure here is final; no wider radius is tried.
            return finder.get_result(0, gid, first_half, segment, on_road, distance);
        }
    }
    return false;
}

std::unique_ptr<XrRouteInstructions> xr_route_between(XrGraphAccessor2* graph, XrGeomStorage* roads,
                                                      const XrPoint& from, const XrPoint& to, int heading,
                                                      const std::vector<XrGid>& closed, XrHash<int, int>* targets,
                                                      void (*prepare)(XrDijkstraPath2&, void*), void* prepare_data)
{
    XrGid g1 = 0, g2 = 0;
    XrPoint p1, p2;
    if (graph == nullptr || !xr_snap_to_road(roads, from, g1, p1) || !xr_snap_to_road(roads, to, g2, p2))
        return nullptr;
    XrDijkstraPath2 search(graph, roads, XrString(), nullptr);
    if (prepare != nullptr)
        prepare(search, prepare_data);
    // Penalty -1 closes an edge. This comes after prepare, so the callback sees the search without
    // these closures.
    for (XrGid g : closed)
        search.add_edge_penalty(g, -1);
    std::unique_ptr<XrRouteInstructions> route;
    if (!search.find_route(p1, g1, p2, g2, &route, nullptr, heading, -1, false, false, targets))
        return nullptr;
    return route;
}
