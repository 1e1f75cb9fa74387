// The user's roadblocks as the route search sees them: a list of map points
// kept in "blks.bin", their map records, and the road edges they block (each
// point snapped to its nearest road). Status results: Ok, or Failed when the
// list cannot be loaded or a write failed, unless an operation says more.
#pragma once

#include "common/container/xr_array.h"
#include "common/container/xr_simplearray.h"
#include "common/container/xr_string.h"
#include "common/db/xr_gid.h"
#include "common/geometry/xr_point.h"

class XrDijkstraPath2;
class XrGeomStorage;
class XrStreetFinder;

class XrDynPenaltyManager {
public:
    enum Status : int { Ok = 0, Failed = 1, OnEdge = 2, NotOnEdge = 3 };

    // What a point is called, given by the owner: the first and the third
    // texts of the location details of the point (either may be null), and
    // its latitude and longitude texts.
    class XrPointTexts {
    public:
        virtual void describe(const XrPoint& point, XrString* first, XrString* second) = 0;
        virtual void coordinate_texts(const XrPoint& point, XrString& latitude, XrString& longitude) = 0;

    protected:
        ~XrPointTexts() = default;
    };

    // Largest file read (the list is small; anything bigger is not ours).
    static constexpr int MAX_FILE_SIZE = 9 * 65536;
    // Radius in map units within which a roadblock is snapped to a road: a
    // block closes the road it was put on, not one further away.
    static constexpr int SNAP_RADIUS = 30;

    // The edge of the road a point snaps onto; false when none lies within
    // SNAP_RADIUS.
    static bool snap(XrStreetFinder& finder, const XrPoint& point, XrGid& gid);

    // file_name: the resolved file, read on first use; texts: not owned, may be
    // null (no texts then).
    explicit XrDynPenaltyManager(const XrString& file_name, XrPointTexts* texts = nullptr);

    // True when the list exists or was read now; false when the file cannot
    // be read or was damaged (the points before the damage are kept).
    bool ensure_loaded();
    // Writes the whole list; Ok without writing when it was never loaded.
    Status save();
    // Appends the point and writes the file (a failed write is not reported).
    Status add_roadblock(const XrPoint& point);
    // Removes the first point equal to point: Ok, or Failed when none is;
    // the file is not written.
    Status remove_roadblock(const XrPoint& point);
    // Removes the point at index: Ok, or Failed when there is none.
    Status remove_roadblock_at(int index);
    // Empties the list (the file is not written).
    Status clear_roadblocks();
    // -1 when the list cannot be loaded.
    int get_roadblock_count();
    // The point at index and, when asked for, the first and third texts of
    // its location details; Failed for an index outside the list.
    Status get_roadblock(int index, XrPoint& out, XrString* first_text = nullptr, XrString* second_text = nullptr);
    // OnEdge when a roadblock snaps onto the edge, NotOnEdge when none does,
    // Failed when the list cannot be loaded.
    Status find_roadblock_on_edge(XrGid edge, XrGeomStorage* roads);
    // Appends each roadblock that snaps onto a road and that road's edge id
    // (equal counts): a roadblock off the roads adds neither.
    Status collect_blocked_edges(XrArray<XrPoint>& points, XrSimpleArray<XrGid>& edges, XrGeomStorage* roads);
    // add_blocked_point (point, edge) on the search for each roadblock that
    // snaps onto a road.
    Status block_edges(XrDijkstraPath2& search, XrGeomStorage* roads);
    // Empties the storage and adds one text record of type 93 per point,
    // with the point's index as record id and its location text as label
    // (its latitude and longitude when it has none).
    Status update_map_records(XrGeomStorage* storage);

    // True when the file held a record it could not read.
    bool is_damaged() const { return damaged; }

    // Decodes file bytes into points; false when a record is damaged (the
    // points before it are kept).
    static bool parse(const unsigned char* data, int size, XrArray<XrPoint>& out);

private:
    bool load();

    XrString file_name;
    XrPointTexts* texts;
    XrArray<XrPoint> points{8, 0};
    bool loaded = false;
    bool load_failed = false;
    bool damaged = false;
};
