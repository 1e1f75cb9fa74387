// The road records of a network's edges for the road geometry file that
// the graph writer writes beside the graph.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "common/db/xr_gid.h"
#include "tools/mapgen/geom_tree.h"
#include "tools/mapgen/graph_writer.h"

// The road records of a network's edges, one per edge in edge order, each
// made when it is asked for (a list of them all would take some 50 bytes
// an edge): numbered from 1 without name references, or keyed (each
// record's id its own gid and, for a named edge, its attribute bytes too).
// The type holds the category and the one-way bits (XR_ROAD_ONEWAY_*).
class XrNetworkRoadRecords : public XrGeomRecordList {
public:
    XrNetworkRoadRecords(const XrNetwork& net, bool name_references) : net(net), name_references(name_references) {}

    // From now on each record is keyed by its gid.
    void key(const std::vector<XrGid>& record_gids) { gids = &record_gids; }

    size_t size() const override { return net.edge_count(); }
    bool concurrent() const override { return true; }
    // Each thread's record is its own.
    XrGeomRec& at(size_t i) override;

private:
    static inline std::atomic<std::uint64_t> lists{0};
    const XrNetwork& net;
    const bool name_references;
    const std::vector<XrGid>* gids = nullptr;
    const std::uint64_t list = ++lists;
};

