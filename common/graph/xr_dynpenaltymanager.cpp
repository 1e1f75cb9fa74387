/*
 * Keeps a list of roadblock points, stored in a file of fixed-size records, and hands it to the
 * route search as blocked edges and to the map as labelled records. The file is read on first use,
 * and the loaded and load_failed flags then tell the other methods whether the list can be used.
 * Points are matched to road edges afresh whenever edges are asked for. Adding a point also writes
 * the file, while removing or clearing changes only the list in memory until save is called.
 */
#include "common/graph/xr_dynpenaltymanager.h"

#include <memory>

#include "common/addr/xr_streetfinder.h"
#include "common/container/xr_bytearray.h"
#include "common/container/xr_bytes.h"
#include "common/db/xr_datasource.h"
#include "common/db/xr_geomstorage.h"
#include "common/graph/xr_blkslayout.h"
#include "common/graph/xr_dijkstrapath.h"
#include "common/misc/xr_path_resolver.h"

// Asks for a single street within SNAP_RADIUS. A search that succeeds but finds nothing counts as
// a failure too, so gid is read only when there is a result.
bool XrDynPenaltyManager::snap(XrStreetFinder& finder, const XrPoint& point, XrGid& gid)
{
    size_t found = 0;
    if (finder.find_street(point, XrDynPenaltyManager::SNAP_RADIUS, 1, found, nullptr, nullptr, -1, nullptr, -1.0, 0) !=
            XrStreetFinder::OK ||
        found == 0)
        return false;
    bool first_half = false;
    int segment = 0;
    XrPoint nearest;
    double distance = 0;
    return finder.get_result(0, gid, first_half, segment, nearest, distance);
}

XrDynPenaltyManager::XrDynPenaltyManager(const XrString& file_name, XrPointTexts* texts)
    : file_name(file_name), texts(texts)
{
}

// Appends points as it goes, so those before a bad record stay in out when it returns false. Data
// of two and a half records gives two points and false; empty data gives true.
bool XrDynPenaltyManager::parse(const unsigned char* data, int size, XrArray<XrPoint>& out)
{
    XrByteCursor cursor(data, size > 0 ? static_cast<std::size_t>(size) : 0);
    while (!cursor.at_end()) {
        if (!cursor.has(xr_blks::RECORD_SIZE))
            return false;
        XrByteCursor record = cursor.sub(xr_blks::RECORD_SIZE);
        if (record.at(xr_blks::KIND_OFFSET, 1)[0] != xr_blks::KIND_POINT)
            return false;
        // Read as unsigned and cast back, which restores the negative coordinates that save wrote:
        // 0xFFFFFFFF becomes -1.
        const int x = static_cast<int>(record.u32_le_at(xr_blks::X_OFFSET));
        const int y = static_cast<int>(record.u32_le_at(xr_blks::Y_OFFSET));
        out.append(XrPoint(x, y));
    }
    return true;
}

bool XrDynPenaltyManager::ensure_loaded()
{
    if (loaded)
        return !load_failed;
    // Set before reading, so a file that can't be read isn't tried again on each call.
    loaded = true;
    points.remove_all();
    damaged = false;
    if (get_file_size(file_name) < 0)
        return true; // no file: no roadblocks
    BYTE* raw = nullptr;
    int size = 0;
    if (!read_whole_file(file_name, &raw, &size, MAX_FILE_SIZE)) {
        load_failed = true;
        return false;
    }
    // Takes over the buffer from read_whole_file, so it is freed on return.
    std::unique_ptr<BYTE[]> data(raw);
    damaged = !parse(data.get(), size, points);
    return !damaged;
}

// Ignores the result of ensure_loaded on purpose: only a file that exists but can't be read makes
// this false.
bool XrDynPenaltyManager::load()
{
    // A damaged file still gives the points before the damage.
    ensure_loaded();
    return !load_failed;
}

// Returns -1 when the file couldn't be read, which differs from 0 for an empty list.
int XrDynPenaltyManager::get_roadblock_count()
{
    return load() ? points.get_num_items() : -1;
}

XrDynPenaltyManager::Status XrDynPenaltyManager::get_roadblock(int index, XrPoint& out, XrString* first_text,
                                                               XrString* second_text)
{
    if (!load() || index < 0 || index >= points.get_num_items())
        return Failed;
    out = *points.get_item_ptr(index);
    if ((first_text != nullptr || second_text != nullptr) && texts != nullptr)
        texts->describe(out, first_text, second_text);
    return Ok;
}

// Loading must come before the append, because the first load empties the list and would drop the
// new point.
XrDynPenaltyManager::Status XrDynPenaltyManager::add_roadblock(const XrPoint& point)
{
    load();
    load_failed = false; // the list is ours from now on
    points.append(point);
    save();
    return Ok;
}

// Removes only the first equal point, so a duplicate stays in the list.
XrDynPenaltyManager::Status XrDynPenaltyManager::remove_roadblock(const XrPoint& point)
{
    if (!load())
        return Failed;
    for (int i = 0; i < points.get_num_items(); ++i)
        if (*points.get_item_ptr(i) == point) {
            points.remove_item(i);
            return Ok;
        }
    return Failed;
}

XrDynPenaltyManager::Status XrDynPenaltyManager::remove_roadblock_at(int index)
{
    if (!load() || index < 0 || index >= points.get_num_items())
        return Failed;
    points.remove_item(index);
    return Ok;
}

// Marks the list as loaded without reading the file; otherwise the next call would load the old
// points back in.
XrDynPenaltyManager::Status XrDynPenaltyManager::clear_roadblocks()
{
    loaded = true;
    load_failed = false;
    points.remove_all();
    return Ok;
}

XrDynPenaltyManager::Status XrDynPenaltyManager::save()
{
    // A list that was never loaded has nothing to save, and writing it would replace the file with
    // an empty one.
    if (!loaded)
        return Ok;
    XrByteWriter w;
    for (int i = 0; i < points.get_num_items(); ++i) {
        const XrPoint& p = *points.get_item_ptr(i);
        const std::size_t start = w.size();
        w.zeros(xr_blks::RECORD_SIZE);
        // Taken after zeros has grown the buffer, and anew for each record, since growing may move
        // the bytes. The zeros also fill the bytes of the record that aren't set below.
        BYTE* r = w.bytes().data() + start;
        r[xr_blks::KIND_OFFSET] = xr_blks::KIND_POINT;
        xr_bytes::put_u32_le(r + xr_blks::X_OFFSET, static_cast<std::uint32_t>(p.x));
        xr_bytes::put_u32_le(r + xr_blks::Y_OFFSET, static_cast<std::uint32_t>(p.y));
    }
    return write_whole_file(file_name, w.bytes().data(), static_cast<int>(w.size())) ? Ok : Failed;
}

// Rebuilds the storage from scratch, so records of removed points disappear. If the file can't be
// read, the storage ends up empty.
XrDynPenaltyManager::Status XrDynPenaltyManager::update_map_records(XrGeomStorage* storage)
{
    if (storage == nullptr)
        return Ok;
    storage->clear();
    load();
    for (int i = 0; i < points.get_num_items(); ++i) {
        const XrPoint& p = *points.get_item_ptr(i);
        XrString label;
        if (texts != nullptr) {
            texts->describe(p, &label, nullptr);
            // A point without a description is labelled with its latitude and longitude, separated
            // by a space.
            if (label.is_empty()) {
                XrString latitude, longitude;
                texts->coordinate_texts(p, latitude, longitude);
                label = latitude;
                label += L" ";
                label += longitude;
            }
        }
        XrTextGeomRec rec(i, p.x, p.y, xr_blks::MAP_RECORD_TYPE, 0, "");
        rec.text = label;
        XrGeomStorage::XrRecordType kind;
        XrByteArray blob(32, 32);
        if (rec.get_blob(kind, blob))
            storage->add_record(kind, blob.get_items(), static_cast<size_t>(blob.get_num_items()));
    }
    return Ok;
}

// Fills two arrays in step: a point that matches no edge is left out of both, so the same index
// always belongs together. If the second of three points has no edge, both arrays gain two
// entries. Two points on one edge list that edge twice.
XrDynPenaltyManager::Status XrDynPenaltyManager::collect_blocked_edges(XrArray<XrPoint>& out_points,
                                                                       XrSimpleArray<XrGid>& edges, XrGeomStorage* roads)
{
    if (roads == nullptr || !load())
        return Ok;
    XrStreetFinder finder(roads);
    for (int i = 0; i < points.get_num_items(); ++i) {
        XrGid gid = 0;
        if (!snap(finder, *points.get_item_ptr(i), gid))
            continue;
        out_points.append(*points.get_item_ptr(i));
        edges.append(gid);
    }
    return Ok;
}

XrDynPenaltyManager::Status XrDynPenaltyManager::block_edges(XrDijkstraPath2& search, XrGeomStorage* roads)
{
    XrArray<XrPoint> at(8, 0);
    XrSimpleArray<XrGid> edges;
    collect_blocked_edges(at, edges, roads);
    for (int i = 0; i < edges.get_count(); ++i)
        search.add_blocked_point(*at.get_item_ptr(i), edges.get_items()[i]);
    return Ok;
}

// Matches all points to edges again on each call, which costs one street search per point. Without
// road storage nothing is collected and the answer is NotOnEdge, while Failed means the file
// couldn't be read.
XrDynPenaltyManager::Status XrDynPenaltyManager::find_roadblock_on_edge(XrGid edge, XrGeomStorage* roads)
{
    if (!load())
        return Failed;
    XrArray<XrPoint> at(8, 0);
    XrSimpleArray<XrGid> edges;
    collect_blocked_edges(at, edges, roads);
    for (int i = 0; i < edges.get_count(); ++i)
        if (edges.get_items()[i] == edge)
            return OnEdge;
    return NotOnEdge;
}
