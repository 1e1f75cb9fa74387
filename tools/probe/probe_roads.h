// The road graph, road geometry and projection of a map folder, as the route
// and drive commands open them.
#pragma once

#include <memory>
#include <string>

#include "common/db/xr_simplegeomstorage.h"
#include "common/geometry/xr_projection.h"
#include "common/graph/xr_dijkstrapath.h"
#include "common/graph/xr_graphaccessor.h"
#include "common/storage/xr_storageaccessor.h"

// A private folder for the route searches' spill files, made when a search
// first spills (most never do) and removed again.
struct XrProbeSpillFolder {
    std::string path; // empty until made, or when none could be made

    XrProbeSpillFolder() = default;
    ~XrProbeSpillFolder();
    XrProbeSpillFolder(const XrProbeSpillFolder&) = delete;
    XrProbeSpillFolder& operator=(const XrProbeSpillFolder&) = delete;
    // Lets the search make the folder when it needs one.
    void serve(XrDijkstraPath2& search);

private:
    bool tried = false;
    static XrString make(void* self);
};

struct XrProbeRoadData {
    std::string graph_path;
    std::unique_ptr<XrProjection> projection;
    XrFileStorageAccessor graph_file;
    std::unique_ptr<XrGraphAccessor2> graph;
    std::unique_ptr<XrSimpleGeomStorage> roads;
    XrProbeSpillFolder spill;
    // The edge hash tables the command's searches pass on to each other.
    XrEdgeHash::Keeper hash_tables;

    // Opens "graph.bin", "roads.qt" and the projection of "mapdata.ini" in
    // dir (or in its "mapdata" folder). On failure prints
    // "kestrova-probe <command>: ..." on stderr and returns false.
    bool open(const std::string& dir, const char* command);
    // Map units of a position; prints the failure as open() does.
    bool to_map(double lat, double lon, int& x, int& y, const char* command) const;
};
