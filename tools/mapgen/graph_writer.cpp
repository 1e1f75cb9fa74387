#include "tools/mapgen/graph_writer.h"

#include <algorithm>
#include <atomic>
#include <functional>
#include <cmath>
#include <cstring>
#include <map>
#include <queue>
#include <unordered_map>
#include <memory>
#include <optional>
#include <span>
#include <thread>

#include <zlib.h>

#include "common/container/xr_bytearray.h"
#include "common/container/xr_bytes.h"
#include "common/db/xr_datasource.h"
#include "common/db/xr_geomfilelayout.h"
#include "common/db/xr_heapgeomstorage.h"
#include "common/db/xr_simplegeomstorage.h"
#include "common/geometry/xr_polygon.h"
#include "common/graph/xr_graphaccessor.h"
#include "common/graph/xr_graphlayout.h"
#include "common/storage/xr_storageaccessor.h"
#include "tools/mapgen/end_points.h"
#include "tools/mapgen/geom_tree.h"
#include "tools/mapgen/graph_roads.h"
#include "tools/mapgen/output_files.h"
#include "tools/mapgen/parallel.h"
#include "tools/mapgen/xrqt_writer.h"
#include "tools/mapgen/zlib_stream.h"

namespace {
using namespace xr_graph;

constexpr int S24_MIN = -0x800000;
constexpr int S24_MAX = 0x7FFFFF;
constexpr int MAX_TREE_DEPTH = 40;
constexpr std::uint32_t MAX_RECORD_ID = 0x20000000; // ids are signed 30-bit numbers
// The largest road geometry bucket: record places within it are 15-bit.
constexpr int LARGEST_GEOMETRY_BUCKET = 30 * 1024;
// The same where buckets are filled by the records' coded sizes (checked
// against the records as they are coded): up to the 15-bit places.
constexpr int LARGEST_CODED_GEOMETRY_BUCKET = 0x8000;
std::string edge_error(int i, const char* what)
{
    return "edge " + std::to_string(i) + ": " + what;
}

int decoded_type(const XrNetworkEdgeValues& e)
{
    int type = e.road_type, speed = e.speed_class;
    decode_type_and_speed(type, speed);
    return type;
}

// Five bytes: a large network has several million of them.
struct [[gnu::packed]] Conn {
    std::uint32_t target : 31 = 0; // the edge reached (edge counts stay below 2^31)
    std::uint32_t wrong_way : 1 = 0;
    std::uint8_t turn = 0; // turn byte
};
static_assert(sizeof(Conn) == 5);

struct Placement {
    int leaf = -1;
    std::uint16_t number = 0; // below MAX_TILE_EDGES
    std::uint8_t sub = 0;     // 0 main level, 1..4 quadrant + 1
};

// A node of the tile tree while it is built.
struct TreeNode {
    bool leaf = false;
    XrPoint centre;
    int children[4] = {-1, -1, -1, -1};
    std::vector<int> edges;
    int number = 0; // inner node number or leaf index
};

struct Leaf {
    XrPoint origin;
    std::vector<int> tiles[TILES_PER_LEAF];
    bool flag = false;
    int multiplier = 1;
    bool wide = false;
};

class GraphBuilder {
public:
    GraphBuilder(const XrNetwork& net, const XrGraphWriterOptions& opt, XrGraphWriterResult& result,
                 std::string& error)
        : net(net), opt(opt), result(result), error(error)
    {
    }

    bool run(std::vector<BYTE>& geometry, const XrGraphSink& out, const XrGeometryDone& geometry_done,
             const XrGeometryDone& points_done)
    {
        bool ok = check() && build_geometry(geometry, points_done);
        ok = ok && (!geometry_done || geometry_done(error));
        // The steps after the geometry reuse the heap blocks it freed: pages
        // given back to the system between them would only be faulted in
        // again, for no lower peak.
        ok = ok && connect();
        ok = ok && build_tree();
        ok = ok && encode(out);
        return ok;
    }

private:
    bool check()
    {
        if (opt.max_tile_edges < 1 || opt.max_tile_edges > MAX_TILE_EDGES) {
            error = "max_tile_edges must lie in 1..2048";
            return false;
        }
        if (opt.largest_tile_edges > MAX_TILE_EDGES) {
            error = "largest_tile_edges must lie in 0..2048";
            return false;
        }
        tile_edges = opt.max_tile_edges;
        if (opt.coord_bits != 0 && opt.coord_bits != 8 && opt.coord_bits != 12) {
            error = "coord_bits must be 0, 8 or 12";
            return false;
        }
        if (net.edge_count() == 0) {
            error = "the network has no edges";
            return false;
        }
        if (net.shared() || !net.shared_first.empty() || !net.shared_points.empty()) {
            if (!net.edges.empty() || net.shared_first.size() != net.shared_values.size() + 1 ||
                net.shared_first.back() > net.shared_points.size())
                return fail("the shared points do not match the edges");
            for (size_t i = 0; i < net.shared_values.size(); ++i)
                if (net.shared_first[i] > net.shared_first[i + 1])
                    return fail(edge_error(static_cast<int>(i), "points out of order"));
        }
        for (size_t i = 0; i < net.edge_count(); ++i) {
            const XrNetworkEdgeValues& e = net.values(i);
            const std::span<const XrPoint> points = net.points(i);
            if (points.size() < 2)
                return fail(edge_error(static_cast<int>(i), "fewer than two points"));
            if (e.category < 0 || e.category > 7 || e.road_type < 0 || e.road_type > 7 || e.speed_class < 0 ||
                e.speed_class > 7 || e.oneway < 0 || e.oneway > 2)
                return fail(edge_error(static_cast<int>(i), "category, road type, speed class or one-way out of range"));
            for (const XrPoint& p : points)
                if (p.x < S24_MIN || p.x > S24_MAX || p.y < S24_MIN || p.y > S24_MAX)
                    return fail(edge_error(static_cast<int>(i), "point outside the signed 24-bit range"));
        }
        return true;
    }

    bool fail(const std::string& text)
    {
        error = text;
        return false;
    }

    // The geometry file first: the gids are the records' places in it.
    // With name references each record carries its own gid as its id and
    // (named roads) in its attribute bytes; the ids and attribute bytes keep
    // their sizes, so setting them once the records are laid out leaves the
    // places as they are. points_done, when given, is called once the file
    // is made, before it is read back.
    bool build_geometry(std::vector<BYTE>& bytes, const XrGeometryDone& points_done)
    {
        XrNetworkRoadRecords records(net, opt.name_references);
        XrGeomFileOptions gopt;
        gopt.kind = 2;
        gopt.name = "roads";
        gopt.bucket_bytes = opt.geometry_bucket_bytes;
        gopt.largest_bucket_bytes = opt.grow_geometry_buckets ? LARGEST_GEOMETRY_BUCKET : 0;
        // Filled by coded sizes, a bucket's records start below 15-bit places.
        gopt.largest_coded_bucket_bytes = LARGEST_CODED_GEOMETRY_BUCKET;
        gopt.max_nodes = opt.geometry_nodes;
        gopt.zlib_level = opt.zlib_level == Z_DEFAULT_COMPRESSION ? 9 : opt.zlib_level;
        gopt.naming = opt.geometry_naming;
        if (opt.name_references) {
            gopt.attr_count = NAME_REFERENCE_BYTES;
            gopt.share_first_points = false;
            // Where buckets grow, the gids are fitted to record ids before
            // any bucket is laid out.
            if (opt.grow_geometry_buckets)
                gopt.max_buckets = static_cast<int>(MAX_RECORD_ID >> 16);
        }
        bool ids_too_large = false;
        auto rekey = [&](const std::vector<XrGid>& gids, std::string& err) {
            for (size_t i = 0; i < gids.size(); ++i) {
                if ((gids[i] & 0xFFFF) >= 0x8000) {
                    err = "a road geometry bucket is too large for 15-bit gid offsets";
                    return false;
                }
                if (opt.name_references && gids[i] >= MAX_RECORD_ID) {
                    ids_too_large = true;
                    err = "a road gid does not fit a record id";
                    return false;
                }
            }
            result.gids = gids;
            if (opt.name_references)
                records.key(result.gids);
            return true;
        };
        // A gid is its bucket's number and the record's place in it: a large
        // region needs fewer, larger buckets for its gids to fit record ids.
        for (;;) {
            ids_too_large = false;
            if (build_xrqt(records, gopt, bytes, error, rekey))
                break;
            if (!ids_too_large || (gopt.bucket_bytes >= LARGEST_GEOMETRY_BUCKET &&
                                   (!opt.grow_geometry_buckets || gopt.pack_buckets)))
                return false;
            // The largest buckets, then (where sizes are fitted) packed.
            if (gopt.bucket_bytes >= LARGEST_GEOMETRY_BUCKET)
                gopt.pack_buckets = true;
            gopt.bucket_bytes = std::min(gopt.bucket_bytes * 2, LARGEST_GEOMETRY_BUCKET);
        }
        // Coding only drops points: each edge's run of the read-back
        // polylines has room for as many as it had.
        line_first.assign(net.edge_count() + 1, 0);
        size_t most = 0;
        for (size_t i = 0; i < net.edge_count(); ++i) {
            most += net.points(i).size();
            if (most > UINT32_MAX)
                return fail("the network has more points than a road geometry file takes");
            line_first[i + 1] = static_cast<std::uint32_t>(most);
        }
        // The edges are put in gid order on a thread of their own while
        // points_done runs (the sort reads the gids alone): the read-back
        // needs them, and the second processor would wait otherwise.
        std::vector<std::uint32_t> by_gid;
        std::jthread sorting([&] { by_gid = edges_by_gid(); });
        if (points_done && !points_done(error))
            return false;
        sorting.join();
        return read_back(bytes, most, by_gid);
    }

    // The edges by gid (each record has a gid of its own).
    std::vector<std::uint32_t> edges_by_gid() const
    {
        std::vector<std::uint32_t> edges(net.edge_count());
        for (size_t i = 0; i < edges.size(); ++i)
            edges[i] = static_cast<std::uint32_t>(i);
        std::sort(edges.begin(), edges.end(),
                  [&](std::uint32_t a, std::uint32_t b) { return result.gids[a] < result.gids[b]; });
        return edges;
    }

    // Where a bucket of the road geometry file lies, and its origin.
    struct StoredBucket {
        std::uint32_t handle = 0, offset = 0, length = 0;
        XrPoint origin;
    };

    // The buckets of the nodes the tree reaches from its root, as a map's
    // walk of it finds them (each node once).
    static bool stored_buckets(XrSimpleGeomStorage& storage, std::vector<StoredBucket>& buckets)
    {
        const size_t nodes = static_cast<size_t>(storage.get_node_count());
        std::vector<char> met(nodes, 0);
        std::vector<size_t> todo{storage.get_root_handle()};
        while (!todo.empty()) {
            const size_t handle = todo.back();
            todo.pop_back();
            const BYTE* node = nullptr;
            StoredBucket b;
            if (handle >= nodes || met[handle] || !storage.get_node(handle, node))
                return false;
            met[handle] = 1;
            b.handle = static_cast<std::uint32_t>(storage.get_bucket_handle(node));
            b.offset = xr_bytes::get_u32_le(node + xrqt::NODE_BUCKET_OFFSET);
            b.length = xr_bytes::get_u16_le(node + xrqt::NODE_BUCKET_LENGTH);
            for (size_t q = 0; q < 4; ++q)
                if (const size_t child = storage.get_child_handle(node, q); child != 0)
                    todo.push_back(child);
            storage.release_node(node);
            if (b.handle > 0xFFFF ||
                storage.get_approximated_point_for_geom_id(static_cast<int>(b.handle << 16), b.origin) !=
                    XrGeomCursor::OK)
                return false;
            buckets.push_back(b);
        }
        return true;
    }

    // Why a bucket does not read back as it was laid out.
    enum class BucketFault : char { none, unread, moved, too_close };

    // The records of one bucket of the file (bytes), inflated into raw and
    // laid out as the storage lays out what it loads: the points of each go
    // to its edge's run of the polylines. edges: the edges of the bucket's
    // gids, by gid.
    BucketFault read_bucket(const XrStoredGeomStorage& storage, bool compact_end_word, std::span<const BYTE> bytes,
                            const StoredBucket& b, std::span<const std::uint32_t> edges, std::vector<BYTE>& raw,
                            XrGeomSideScratch& scratch)
    {
        if (b.length == 0)
            return BucketFault::none;
        const size_t word = xrqt::BUCKET_SIZE_WORD;
        if (b.length <= word || b.offset + static_cast<size_t>(b.length) > bytes.size())
            return BucketFault::unread;
        const BYTE* stored = bytes.data() + b.offset;
        const size_t declared = xr_bytes::get_u16_le(stored);
        const size_t prefix = compact_end_word ? 0 : xrqt::COMPACT_END_WORD;
        raw.assign(declared + prefix + 1, 0);
        size_t produced = 0;
        XrGeomBucket bucket;
        if (!xr_zlib_inflate(stored + word, b.length - word, raw.data() + prefix, declared + 1, produced) ||
            produced != declared ||
            !storage.lay_out_bucket(raw.data(), static_cast<int>(prefix + produced), b.origin, scratch, bucket))
            return BucketFault::unread;
        const XrStoredGeomCoding& coding = storage.get_coding();
        auto at = edges.begin();
        for (int k = 0; k < bucket.side_count; ++k) {
            const XrGeomSideEntry& e = bucket.side[k];
            XrStoredGeomCoding::XrPolyHeader h;
            if (e.kind == XrGeomStorage::RecPoint || e.kind == XrGeomStorage::RecText ||
                !coding.decode_poly(bucket, e, h) || h.count < 1)
                return BucketFault::unread;
            const XrGid gid = static_cast<XrGid>(b.handle << 16 | e.offset);
            // The records come in gid order: the edge after the last one
            // found, as a rule.
            if (at == edges.end() || result.gids[*at] != gid)
                at = std::lower_bound(edges.begin(), edges.end(), gid,
                                      [&](std::uint32_t f, XrGid g) { return result.gids[f] < g; });
            if (at == edges.end() || result.gids[*at] != gid || line_size[*at] != 0 ||
                h.id != (opt.name_references ? static_cast<int>(gid) : static_cast<int>(*at + 1)))
                return BucketFault::moved;
            if (opt.name_references && k > 0 &&
                static_cast<unsigned>(e.offset - bucket.side[k - 1].offset) < ROAD_RECORD_MIN_BYTES)
                return BucketFault::too_close;
            const std::uint32_t edge = *at++;
            if (static_cast<std::uint32_t>(h.count) > line_first[edge + 1] - line_first[edge])
                return BucketFault::unread;
            line_size[edge] = static_cast<std::uint32_t>(h.count);
            XrPoint* to = line_points.data() + line_first[edge];
            int x = h.first.x, y = h.first.y;
            *to++ = XrPoint(x, y);
            const BYTE* p = h.points;
            const BYTE* end = bucket.data + e.offset + e.length;
            for (int i = 1; i < h.count; ++i) {
                if (p != nullptr && p < end)
                    XrStoredGeomCoding::step_point(h.byte_deltas, coding.has_half_unit_deltas(), p, end, x, y);
                *to++ = XrPoint(x, y);
            }
        }
        return BucketFault::none;
    }

    // Reads the road geometry file back as the map will (its points are
    // those of the half-unit coding): every record where it was laid out,
    // with its own id, and keyed records at least ROAD_RECORD_MIN_BYTES
    // apart, the buckets on all cores. The polylines (one flat list, each
    // edge's run of it), their midpoints and stored lengths are kept.
    // edge_at: the edges in gid order, freed once read.
    bool read_back(std::vector<BYTE>& bytes, size_t most, std::vector<std::uint32_t>& edge_at)
    {
        const size_t n = net.edge_count();
        line_points.assign(most, XrPoint());
        line_size.assign(n, 0);
        XrSimpleGeomStorage storage(
            new XrMemoryStorageAccessor(true, bytes.data(), static_cast<std::uint32_t>(bytes.size()), false), true,
            false, nullptr);
        if (storage.open() != 0)
            return fail("cannot open the road geometry file");
        std::vector<StoredBucket> buckets;
        if (!stored_buckets(storage, buckets))
            return fail("cannot walk the road geometry file");
        const bool compact_end_word = xrqt::has_compact_end(static_cast<std::uint32_t>(storage.get_version()));
        std::vector<BucketFault> faults(buckets.size(), BucketFault::none);
        constexpr size_t BUCKET_RUN = 16;
        xr_parallel_for((buckets.size() + BUCKET_RUN - 1) / BUCKET_RUN, bytes.size() * 4, [&](size_t run) {
            std::vector<BYTE> raw;
            XrGeomSideScratch scratch;
            for (size_t k = run * BUCKET_RUN; k < std::min(buckets.size(), (run + 1) * BUCKET_RUN); ++k) {
                const XrGid low = static_cast<XrGid>(buckets[k].handle) << 16, high = low | 0xFFFF;
                auto by_gid = [&](std::uint32_t e, XrGid g) { return result.gids[e] < g; };
                const auto first = std::lower_bound(edge_at.begin(), edge_at.end(), low, by_gid);
                const auto last = std::upper_bound(first, edge_at.end(), high,
                                                   [&](XrGid g, std::uint32_t e) { return g < result.gids[e]; });
                faults[k] = read_bucket(storage, compact_end_word, bytes, buckets[k],
                                        std::span<const std::uint32_t>(first, last), raw, scratch);
            }
        });
        std::vector<std::uint32_t>().swap(edge_at);
        for (const BucketFault f : faults) {
            if (f == BucketFault::unread)
                return fail("the road geometry file does not read back");
            if (f == BucketFault::moved)
                return fail("the road geometry file moved its records");
            if (f == BucketFault::too_close)
                return fail("two road records lie too close for the address database");
        }
        for (size_t i = 0; i < n; ++i) {
            if (line_size[i] < 2)
                return fail(edge_error(static_cast<int>(i), "lost in the road geometry file"));
        }
        // The midpoints as the map finds them, on all cores.
        mids.resize(n);
        std::vector<char> found(n, 0);
        lengths.resize(n);
        constexpr size_t RUN = 1024;
        xr_parallel_for((n + RUN - 1) / RUN, n * 64, [&](size_t run) {
            XrPolygon poly(true);
            for (size_t i = run * RUN; i < std::min(n, (run + 1) * RUN); ++i) {
                poly.clear();
                for (const XrPoint& p : line(i))
                    poly.add_point(p);
                found[i] = XrGraphAccessor2::get_midpoint(poly, mids[i]);
                lengths[i] = stored_length(static_cast<int>(i));
            }
        });
        for (size_t i = 0; i < n; ++i)
            if (!found[i])
                return fail(edge_error(static_cast<int>(i), "no midpoint"));
        return true;
    }

    // The points of edge e as the map reads them.
    std::span<const XrPoint> line(size_t e) const { return {line_points.data() + line_first[e], line_size[e]}; }

    static double heading(const XrPoint& a, const XrPoint& b)
    {
        return std::atan2(static_cast<double>(b.y) - a.y, static_cast<double>(b.x) - a.x);
    }

    // Leaving edge e at its end (dir 1) or start (dir 0); entering f forwards
    // (dir 1) or backwards.
    double turn_angle(int e, int edir, int f, int fdir) const
    {
        const std::span<const XrPoint> a = line(static_cast<size_t>(e)), b = line(static_cast<size_t>(f));
        const double h1 = edir ? heading(a[a.size() - 2], a.back()) : heading(a[1], a[0]);
        const double h2 = fdir ? heading(b[0], b[1]) : heading(b.back(), b[b.size() - 2]);
        double d = (h2 - h1) * 180.0 / M_PI;
        while (d > 180)
            d -= 360;
        while (d <= -180)
            d += 360;
        return d; // positive: to the left (y grows northwards)
    }

    // Node numbers in the order of first use (edge i's start is use 2i, its
    // end 2i + 1): each point numbered by its first use. Sets the node of
    // each edge's start and end; returns the number of nodes, or -1 when the
    // edges are too many.
    long number_nodes(std::vector<int>& start, std::vector<int>& end) const
    {
        const size_t n = net.edge_count();
        // The key of a use's point (read from the polylines).
        auto key_of = [this](std::uint32_t use) {
            const std::span<const XrPoint> l = line(use / 2);
            const XrPoint& p = use % 2 ? l.back() : l.front();
            return static_cast<std::uint64_t>(static_cast<std::uint32_t>(p.x)) << 32 | static_cast<std::uint32_t>(p.y);
        };
        if (2 * n > 0xFFFFFFFFu)
            return -1;
        const std::vector<int> number =
            xr_number_end_points(static_cast<std::uint32_t>(2 * n), key_of, [](std::uint32_t) { return true; });
        long count = 0;
        for (size_t i = 0; i < n; ++i) {
            start[i] = number[2 * i];
            end[i] = number[2 * i + 1];
            count = std::max<long>(count, std::max(start[i], end[i]) + 1);
        }
        return count;
    }

    // The connection from edge e, left at its end (edir 1) or start, onto
    // edge f travelled forwards (fdir 1) or backwards, with its turn byte:
    // the class of the angle, the kind of turn (usable: the exits there
    // that may be driven) and the side, or the given turn's.
    Conn connection(int e, int edir, int f, int fdir, int usable,
                    const std::map<std::pair<int, int>, const XrNetworkTurn*>& given) const
    {
        const double a = turn_angle(e, edir, f, fdir);
        const double m = std::fabs(a);
        namespace policy = xr_routing_policy;
        int cls = m <= policy::TURN_STRAIGHT_DEGREES.value ? 0
                  : m <= policy::TURN_SLIGHT_DEGREES.value ? 1
                  : m <= policy::REVERSAL_DEGREES.value    ? 2
                                                           : 3;
        const bool right = a < 0;
        const int te = decoded_type(net.values(e)), tf = decoded_type(net.values(f));
        int kind = 0;
        if ((te == ROAD_ROUNDABOUT) != (tf == ROAD_ROUNDABOUT))
            kind = 4;
        else if ((te == ROAD_MOTORWAY || te == ROAD_TYPE_8) && tf != ROAD_MOTORWAY && tf != ROAD_TYPE_8)
            kind = 4;
        else if ((tf == 3 || tf == ROAD_TYPE_8) && te != ROAD_MOTORWAY && te != ROAD_TYPE_8 && te != 3)
            kind = 4;
        else if (usable >= 2 && te != ROAD_ROUNDABOUT)
            kind = cls == 0 ? 0 : (cls == 1 && usable == 2) ? 1 : 2;
        int side = right ? TURN_SIDE : 0;
        auto g = given.find({e, f});
        if (g != given.end()) {
            cls = g->second->turn_class & 3;
            kind = g->second->kind & 7;
            side = g->second->side ? TURN_SIDE : 0;
        }
        Conn c;
        c.target = static_cast<std::uint32_t>(f) & 0x7FFFFFFFu;
        c.wrong_way = wrong_way(f, fdir) ? 1u : 0u;
        c.turn = static_cast<std::uint8_t>(cls | (kind << TURN_KIND_SHIFT) | side |
                                           (fdir ? TURN_TARGET_DIR : 0) | (edir ? 0 : TURN_FROM_START));
        return c;
    }

    bool connect()
    {
        const size_t n = net.edge_count();
        std::vector<int> start(n), end(n);
        const long counted = number_nodes(start, end);
        if (counted < 0)
            return fail("too many edges");
        const size_t nodes = static_cast<size_t>(counted);
        // The edges at each node, in edge order: incident[first[k] .. first[k + 1]).
        std::vector<int> first(nodes + 1, 0);
        for (size_t i = 0; i < n; ++i) {
            ++first[start[i] + 1];
            if (end[i] != start[i])
                ++first[end[i] + 1];
        }
        for (size_t k = 1; k < first.size(); ++k)
            first[k] += first[k - 1];
        std::vector<int> incident(static_cast<size_t>(first.back()));
        {
            std::vector<int> fill(first.begin(), first.end() - 1);
            for (size_t i = 0; i < n; ++i) {
                incident[fill[start[i]]++] = static_cast<int>(i);
                if (end[i] != start[i])
                    incident[fill[end[i]]++] = static_cast<int>(i);
            }
        }
        std::map<std::pair<int, int>, const XrNetworkTurn*> given;
        for (const XrNetworkTurn& t : net.turns)
            given[{t.from, t.to}] = &t;
        // Every exit of every edge end, counted first: each edge's
        // connections have their place in the list before any is made.
        conn_first.assign(n + 1, 0);
        size_t total = 0;
        for (size_t ei = 0; ei < n; ++ei) {
            size_t count = 0;
            for (const int node : {start[ei], end[ei]})
                for (int k = first[node]; k < first[node + 1]; ++k) {
                    const int f = incident[k];
                    if (f != static_cast<int>(ei))
                        count += (start[f] == node) + (end[f] == node);
                }
            total += count;
            if (total > 0xFFFFFFFFu)
                return fail("too many connections");
            conn_first[ei + 1] = static_cast<std::uint32_t>(total);
            if (count > HEAD0_CONNECTIONS)
                return fail(too_many_connections(ei, start, end, first, incident, count));
        }
        conns.assign(total, Conn());
        // The connections of a run of edges at a time on each core.
        constexpr size_t RUN = 1024;
        xr_parallel_for((n + RUN - 1) / RUN, total * sizeof(Conn) * 8, [&](size_t run) {
            std::vector<std::pair<int, int>> exits;
            for (size_t ei = run * RUN; ei < std::min(n, (run + 1) * RUN); ++ei) {
                const int e = static_cast<int>(ei);
                Conn* to = conns.data() + conn_first[ei];
                // The legal end first: a one-way edge's first plain connection tells its direction.
                const int first_dir = net.values(ei).oneway == 2 ? 0 : 1;
                for (int pass = 0; pass < 2; ++pass) {
                    const int edir = pass == 0 ? first_dir : 1 - first_dir;
                    const int node = edir ? end[e] : start[e];
                    // Exits of e at this end: (edge, direction it is travelled).
                    exits.clear();
                    for (int k = first[node]; k < first[node + 1]; ++k) {
                        const int f = incident[k];
                        if (f == e)
                            continue;
                        if (start[f] == node)
                            exits.push_back({f, 1});
                        if (end[f] == node)
                            exits.push_back({f, 0});
                    }
                    int usable = 0;
                    for (auto& x : exits)
                        if (!wrong_way(x.first, x.second))
                            ++usable;
                    for (auto& x : exits)
                        *to++ = connection(e, edir, x.first, x.second, usable, given);
                }
            }
        });
        // The polylines serve the turns only.
        std::vector<XrPoint>().swap(line_points);
        std::vector<std::uint32_t>().swap(line_first);
        std::vector<std::uint32_t>().swap(line_size);
        return true;
    }

    // The refusal of edge e, which joins count others at its two ends:
    // named as the road geometry names its records, with the end where
    // more of them meet (the ends of the edges there named). Unnamed:
    // "edge 4: more than 15 connections".
    std::string too_many_connections(size_t e, const std::vector<int>& start, const std::vector<int>& end,
                                     const std::vector<int>& first, const std::vector<int>& incident,
                                     size_t count) const
    {
        const XrGeomNaming& naming = opt.geometry_naming;
        if (!naming.source && !naming.place)
            return edge_error(static_cast<int>(e), "more than 15 connections");
        auto ends_at = [&](int node) { return first[static_cast<size_t>(node) + 1] - first[static_cast<size_t>(node)]; };
        const bool at_end = ends_at(end[e]) > ends_at(start[e]);
        const int node = at_end ? end[e] : start[e];
        const std::vector<int> there(incident.begin() + first[static_cast<size_t>(node)],
                                     incident.begin() + first[static_cast<size_t>(node) + 1]);
        const std::span<const XrPoint> points = line(e);
        return "too many roads meet at one place: " + naming.sources_of(there) + " at " +
               naming.place_of(at_end ? points.back() : points.front()) + " (a road piece there joins " +
               std::to_string(count) + " others at its two ends, where one joins " +
               std::to_string(HEAD0_CONNECTIONS) + " at most)";
    }

    std::span<const Conn> connections(int e) const
    {
        return {conns.data() + conn_first[e], conns.data() + conn_first[e + 1]};
    }

    bool wrong_way(int f, int dir) const
    {
        const int ow = net.values(f).oneway;
        return (ow == 1 && dir == 0) || (ow == 2 && dir == 1);
    }

    bool is_main(int e) const
    {
        const XrNetworkEdgeValues& ed = net.values(e);
        return ed.main_level >= 0 ? ed.main_level != 0 : ed.category <= opt.main_max_category;
    }

    // Splits the edges over the tree until every tile of a leaf holds few
    // enough edges.
    int make_node(std::vector<int>& edges, int depth)
    {
        XrRectangle box;
        bool first = true;
        for (int e : edges) {
            const XrPoint& p = mids[e];
            if (first) {
                box = XrRectangle{p.x, p.y, p.x, p.y};
                first = false;
            } else {
                box.left = std::min(box.left, p.x);
                box.right = std::max(box.right, p.x);
                box.top = std::min(box.top, p.y);
                box.bottom = std::max(box.bottom, p.y);
            }
        }
        XrPoint centre(static_cast<int>((static_cast<long long>(box.left) + box.right) / 2),
                       static_cast<int>((static_cast<long long>(box.top) + box.bottom) / 2));
        int counts[TILES_PER_LEAF] = {0, 0, 0, 0, 0};
        for (int e : edges)
            ++counts[is_main(e) ? 0 : 1 + quadrant(mids[e].x, mids[e].y, centre.x, centre.y)];
        const bool fits = *std::max_element(counts, counts + TILES_PER_LEAF) <= tile_edges;
        const int idx = static_cast<int>(tree.size());
        tree.push_back(TreeNode());
        tree[idx].centre = centre;
        if (fits || edges.empty()) {
            tree[idx].leaf = true;
            tree[idx].edges = std::move(edges);
            return idx;
        }
        if (depth >= MAX_TREE_DEPTH) {
            error = "too many edges around (" + std::to_string(centre.x) + ", " + std::to_string(centre.y) + ")";
            return -1;
        }
        std::vector<int> parts[4];
        for (int e : edges)
            parts[quadrant(mids[e].x, mids[e].y, centre.x, centre.y)].push_back(e);
        edges.clear();
        for (int q = 0; q < 4; ++q) {
            const int c = make_node(parts[q], depth + 1);
            if (c < 0)
                return -1;
            tree[idx].children[q] = c;
        }
        return idx;
    }

    // Larger tiles, up to largest_tile_edges, while the tiles would be more
    // than their numbers can tell apart.
    bool build_tree()
    {
        const long long numbers = opt.tile_numbers > 0 ? std::min(opt.tile_numbers, 0xFFFF) : 0xFFFF;
        std::vector<int> leaves_order;
        for (;;) {
            if (!lay_out_tree(leaves_order))
                return false;
            if (static_cast<long long>(inner) + 4LL * static_cast<long long>(leaves_order.size()) <= numbers)
                break;
            if (tile_edges >= opt.largest_tile_edges)
                return fail(opt.largest_tile_edges > 0
                                ? "the roads need more graph tiles than a map can number, even at " +
                                      std::to_string(tile_edges) + " edges a tile"
                                : "too many tiles for 16-bit tile numbers");
            tile_edges = std::min(opt.largest_tile_edges, tile_edges * 3 / 2);
        }
        leaves.assign(leaves_order.size(), Leaf());
        place.assign(net.edge_count(), Placement());
        for (size_t k = 0; k < leaves_order.size(); ++k) {
            const TreeNode& node = tree[leaves_order[k]];
            Leaf& leaf = leaves[k];
            leaf.origin = node.centre;
            for (int e : node.edges) {
                const int sub = is_main(e) ? 0 : 1 + quadrant(mids[e].x, mids[e].y, leaf.origin.x, leaf.origin.y);
                leaf.tiles[sub].push_back(e);
                place[e].leaf = static_cast<int>(k);
                place[e].sub = static_cast<std::uint8_t>(sub);
                if (net.values(e).tile_flag)
                    leaf.flag = true;
            }
        }
        // The leaves hold the edges from here on.
        for (TreeNode& node : tree)
            std::vector<int>().swap(node.edges);
        result.inner_nodes = inner;
        result.leaves = static_cast<int>(leaves.size());
        return true;
    }

    // The tile tree for tile_edges; the leaves in tile order.
    bool lay_out_tree(std::vector<int>& leaves_order)
    {
        leaves_order.clear();
        std::vector<int> all(net.edge_count());
        for (size_t i = 0; i < all.size(); ++i)
            all[i] = static_cast<int>(i);
        tree.clear();
        if (make_node(all, 0) < 0)
            return false;
        // The root is always an inner node, so that no tile number is 0.
        if (tree[0].leaf) {
            TreeNode root;
            // Every point lies at or below the root's centre: child 0.
            root.centre = XrPoint(S24_MAX, S24_MAX);
            std::vector<TreeNode> t;
            t.push_back(root);
            for (TreeNode& n : tree)
                t.push_back(std::move(n));
            for (size_t i = 1; i < t.size(); ++i)
                for (int& c : t[i].children)
                    if (c >= 0)
                        ++c;
            for (int q = 0; q < 4; ++q)
                t[0].children[q] = q == 0 ? 1 : -1;
            tree.swap(t);
        }
        // Empty children become empty leaves.
        for (size_t i = 0; i < tree.size(); ++i) {
            if (tree[i].leaf)
                continue;
            for (int q = 0; q < 4; ++q) {
                if (tree[i].children[q] < 0) {
                    TreeNode l;
                    l.leaf = true;
                    l.centre = tree[i].centre;
                    tree[i].children[q] = static_cast<int>(tree.size());
                    tree.push_back(l);
                }
            }
        }
        // Inner nodes in breadth-first order from the root, then the leaves.
        std::vector<int> order{0};
        for (size_t k = 0; k < order.size(); ++k)
            for (int c : tree[order[k]].children)
                if (c >= 0) {
                    if (tree[c].leaf)
                        leaves_order.push_back(c);
                    else
                        order.push_back(c);
                }
        inner = static_cast<int>(order.size());
        for (size_t k = 0; k < order.size(); ++k)
            tree[order[k]].number = static_cast<int>(k);
        for (size_t k = 0; k < leaves_order.size(); ++k)
            tree[leaves_order[k]].number = static_cast<int>(k);
        inner_order = order;
        return true;
    }

    // Tile number of an edge's tile (the group's first number for the main level).
    int tile_number(int e) const
    {
        const Placement& p = place[e];
        return inner + 4 * p.leaf + (p.sub == 0 ? 0 : p.sub - 1);
    }

    std::pair<int, int> head(int e, bool explicit_gid) const
    {
        const XrNetworkEdgeValues& ed = net.values(e);
        int h0 = static_cast<int>(connections(e).size()) | (ed.category << HEAD0_CATEGORY_SHIFT);
        if (ed.oneway != 0)
            h0 |= HEAD0_NOT_END;
        int h1 = ed.speed_class | (ed.road_type << HEAD1_TYPE_SHIFT);
        if (explicit_gid)
            h1 |= HEAD1_GID_EXPLICIT;
        if (lengths[e] > 255)
            h1 |= HEAD1_LONG_LENGTH;
        return {h0, h1};
    }

    int stored_length(int e) const
    {
        double len = 0;
        const std::span<const XrPoint> l = line(static_cast<size_t>(e));
        for (size_t i = 1; i < l.size(); ++i)
            len += l[i - 1].distance(l[i]);
        const long long units = std::llround(len / LENGTH_UNIT);
        if (units < LENGTH_LARGE_BASE)
            return static_cast<int>(units);
        const long long big = LENGTH_LARGE_BASE + std::llround(len / (LENGTH_UNIT * LENGTH_LARGE_FACTOR));
        return static_cast<int>(std::min<long long>(big, 0xFFFF));
    }

    // What the tiles are coded with: the gid high words of each tile (most
    // used first), whether each edge's gid takes the tile's first high
    // word, each edge's entry in the head dictionary (-1: none) and the
    // dictionary heads of each tile.
    struct EdgeCoding {
        std::vector<std::vector<int>> highs;
        std::vector<bool> explicit_gid;
        std::vector<std::int8_t> dict_index;
        std::vector<int> dict_count;
    };

    bool encode(const XrGraphSink& out)
    {
        EdgeCoding coding;
        std::vector<std::vector<BYTE>> stored;
        if (!number_edges(coding) || !code_leaves() || !encode_tiles(coding, stored))
            return false;
        // The tiles are coded: what only they read is freed before the file
        // is put together.
        std::vector<Conn>().swap(conns);
        std::vector<std::uint32_t>().swap(conn_first);
        std::vector<XrPoint>().swap(mids);
        std::vector<int>().swap(lengths);
        coding = EdgeCoding();
        std::vector<BYTE> m1, m2;
        int n1 = 0, n2 = 0;
        if (!encode_manoeuvres(m1, n1, m2, n2))
            return false;
        // The file, made at its size; each tile is freed once copied.
        XrByteWriter w;
        size_t tile_bytes = 0;
        for (const std::vector<BYTE>& t : stored)
            tile_bytes += t.size();
        w.bytes().reserve(HEADER_SIZE + static_cast<size_t>(inner) * INNER_NODE_SIZE + leaves.size() * LEAF_SIZE + m1.size() +
                          m2.size() + tile_bytes);
        write_header(w, n1, n2);
        XR_ASSERT(w.size() == HEADER_SIZE);
        // Index.
        for (int k = 0; k < inner; ++k) {
            const TreeNode& node = tree[inner_order[k]];
            w.u24_le(static_cast<std::uint32_t>(node.centre.x) & 0xFFFFFF);
            w.u24_le(static_cast<std::uint32_t>(node.centre.y) & 0xFFFFFF);
            for (int q = 0; q < 4; ++q) {
                const TreeNode& c = tree[node.children[q]];
                w.u16_le(static_cast<std::uint16_t>(c.leaf ? inner + c.number : c.number));
            }
        }
        const size_t leaf_start = w.size();
        for (size_t l = 0; l < leaves.size(); ++l) {
            const Leaf& leaf = leaves[l];
            w.u32_le(0); // group offset, patched below
            for (int s = 0; s < TILES_PER_LEAF; ++s)
                w.u16_le(static_cast<std::uint16_t>(stored[l * TILES_PER_LEAF + s].size()));
            w.u16_le(static_cast<std::uint16_t>(leaf.multiplier | (leaf.wide ? LEAF_CODING_12BIT : 0)));
            w.u24_le(static_cast<std::uint32_t>(leaf.origin.x) & 0xFFFFFF);
            w.u24_le(static_cast<std::uint32_t>(leaf.origin.y) & 0xFFFFFF);
        }
        w.bytes(m1);
        w.bytes(m2);
        // Each group's offset, then the header and index, then the tiles,
        // each freed once handed on.
        size_t at = w.size();
        for (size_t l = 0; l < leaves.size(); ++l) {
            if (at > 0x7FFFFFFF)
                return fail("the graph is larger than 2 GB");
            std::uint32_t word = static_cast<std::uint32_t>(at);
            if (leaves[l].flag)
                word |= LEAF_TILE_FLAG;
            w.patch_le(leaf_start + l * LEAF_SIZE + LEAF_OFF_GROUP, word, 4);
            for (int s = 0; s < TILES_PER_LEAF; ++s)
                at += stored[l * TILES_PER_LEAF + s].size();
        }
        if (!out(w.bytes().data(), w.size(), error))
            return false;
        std::vector<BYTE>().swap(w.bytes());
        for (std::vector<BYTE>& tile : stored) {
            if (!tile.empty() && !out(tile.data(), tile.size(), error))
                return false;
            std::vector<BYTE>().swap(tile);
        }
        return true;
    }


    // The gid high words of the tiles, the head dictionary and the edge
    // numbers (dictionary heads first in each tile).
    bool number_edges(EdgeCoding& coding)
    {
        const size_t n = net.edge_count();
        // Gid high words per tile, most used first.
        std::vector<std::vector<int>>& highs = coding.highs;
        std::vector<bool>& explicit_gid = coding.explicit_gid;
        highs.assign(leaves.size() * TILES_PER_LEAF, {});
        explicit_gid.assign(n, false);
        std::vector<std::pair<int, int>> heads(n); // without HEAD1_GID_EXPLICIT
        std::map<std::pair<int, int>, int> freq;
        for (size_t l = 0; l < leaves.size(); ++l) {
            for (int s = 0; s < TILES_PER_LEAF; ++s) {
                std::map<int, int> count;
                for (int e : leaves[l].tiles[s])
                    ++count[static_cast<int>(result.gids[e] >> 16)];
                std::vector<std::pair<int, int>> v;
                for (auto& c : count)
                    v.push_back({-c.second, c.first});
                std::sort(v.begin(), v.end());
                std::vector<int>& h = highs[l * TILES_PER_LEAF + s];
                for (auto& x : v)
                    h.push_back(x.second);
                if (h.size() > MAX_GID_HIGHS)
                    return fail("a tile needs more than 255 gid high words");
                for (int e : leaves[l].tiles[s]) {
                    explicit_gid[e] = static_cast<int>(result.gids[e] >> 16) == h[0];
                    auto hd = head(e, explicit_gid[e]);
                    heads[e] = {hd.first, hd.second & ~HEAD1_GID_EXPLICIT};
                    ++freq[heads[e]];
                }
            }
        }
        // The dictionary: the 128 most used head pairs.
        std::vector<std::pair<int, std::pair<int, int>>> fv;
        for (auto& f : freq)
            fv.push_back({-f.second, f.first});
        std::sort(fv.begin(), fv.end());
        std::map<std::pair<int, int>, int> dict;
        dict_pairs.clear();
        for (size_t i = 0; i < fv.size() && i < DICTIONARY_ENTRIES; ++i) {
            dict[fv[i].second] = static_cast<int>(i);
            dict_pairs.push_back(fv[i].second);
        }
        // Each edge's dictionary entry, -1 when its head is not there.
        std::vector<std::int8_t>& dict_index = coding.dict_index;
        dict_index.assign(n, -1);
        for (size_t e = 0; e < n; ++e) {
            auto it = dict.find(heads[e]);
            if (it != dict.end())
                dict_index[e] = static_cast<std::int8_t>(it->second);
        }
        std::vector<std::pair<int, int>>().swap(heads);
        // Edge numbers: dictionary heads first.
        std::vector<int>& dict_count = coding.dict_count;
        dict_count.assign(leaves.size() * TILES_PER_LEAF, 0);
        result.tile_numbers.assign(n, 0);
        result.main_level.assign(n, false);
        result.edge_numbers.assign(n, 0);
        for (size_t l = 0; l < leaves.size(); ++l) {
            for (int s = 0; s < TILES_PER_LEAF; ++s) {
                std::vector<int>& t = leaves[l].tiles[s];
                const auto dict_end =
                    std::stable_partition(t.begin(), t.end(), [&](int e) { return dict_index[e] >= 0; });
                dict_count[l * TILES_PER_LEAF + s] = static_cast<int>(dict_end - t.begin());
                for (size_t i = 0; i < t.size(); ++i) {
                    place[t[i]].number = static_cast<std::uint16_t>(i);
                    result.tile_numbers[t[i]] = tile_number(t[i]);
                    result.main_level[t[i]] = s == 0;
                    result.edge_numbers[t[i]] = static_cast<int>(i);
                }
            }
        }
        return true;
    }

    // Each leaf's coordinate coding: 8 or 12 bits and a multiplier.
    bool code_leaves()
    {
        // Leaf coding.
        for (Leaf& leaf : leaves) {
            long long maxabs = 0;
            for (int s = 0; s < TILES_PER_LEAF; ++s)
                for (int e : leaf.tiles[s]) {
                    maxabs = std::max(maxabs, std::llabs(static_cast<long long>(mids[e].x) - leaf.origin.x));
                    maxabs = std::max(maxabs, std::llabs(static_cast<long long>(mids[e].y) - leaf.origin.y));
                }
            const long long m8 = std::max(1LL, (maxabs + 126) / 127);
            const long long m12 = std::max(1LL, (maxabs + 2046) / 2047);
            leaf.wide = opt.coord_bits == 12 || (opt.coord_bits == 0 && m8 > 8);
            const long long m = leaf.wide ? m12 : m8;
            if (m > 0x7FFF)
                return fail("a leaf spans too far for its coordinate multiplier");
            leaf.multiplier = static_cast<int>(m);
        }
        return true;
    }

    // The tiles, coded and compressed on all cores, each with its size.
    bool encode_tiles(const EdgeCoding& coding, std::vector<std::vector<BYTE>>& stored)
    {
        const size_t n = net.edge_count();
        // Tiles, coded and compressed on all cores.
        stored.assign(leaves.size() * TILES_PER_LEAF, {});
        std::vector<std::string> errors(stored.size());
        // About 12 bytes an edge.
        xr_parallel_for(stored.size(), n * 12, [&](size_t t) {
            const int l = static_cast<int>(t / TILES_PER_LEAF), s = static_cast<int>(t % TILES_PER_LEAF);
            std::vector<BYTE> data;
            if (!encode_tile(l, s, coding.highs[t], coding.dict_count[t], coding.dict_index, coding.explicit_gid, data,
                             errors[t]) ||
                data.empty())
                return;
            if (data.size() > 0xFFFF) {
                errors[t] = "a tile is larger than 65535 bytes; lower max_tile_edges";
                return;
            }
            const std::vector<BYTE> z = xr_zlib_stream(data, opt.zlib_level);
            const size_t data_size = data.size();
            if (z.empty()) {
                errors[t] = "zlib failed";
                return;
            }
            if (z.size() + 2 > 0xFFFF) {
                errors[t] = "a compressed tile is larger than 65535 bytes";
                return;
            }
            std::vector<BYTE>().swap(data);
            XrByteWriter w;
            w.bytes().reserve(2 + z.size());
            w.u16_le(static_cast<std::uint16_t>(data_size));
            w.bytes(z.data(), z.size());
            stored[t] = w.take();
        });
        for (const std::string& e : errors)
            if (!e.empty())
                return fail(e);
        for (const std::string& e : errors)
            if (!e.empty())
                return fail(e);
        return true;
    }

    // The file's header: sizes, head dictionary, routing parameters.
    void write_header(XrByteWriter& w, int n1, int n2) const
    {
        w.u32_le(VERSION);
        w.zeros(4);
        w.u16_le(static_cast<std::uint16_t>(inner + static_cast<int>(leaves.size())));
        w.zeros(2);
        w.u16_le(static_cast<std::uint16_t>(n1));
        w.u16_le(static_cast<std::uint16_t>(n2));
        w.zeros(4);
        w.u16_le(static_cast<std::uint16_t>(inner));
        for (int i = 0; i < DICTIONARY_ENTRIES; ++i) {
            const auto pr = i < static_cast<int>(dict_pairs.size()) ? dict_pairs[i] : std::make_pair(0, 0);
            w.u8(static_cast<BYTE>(pr.second));
            w.u8(static_cast<BYTE>(pr.first));
        }
        w.u8(static_cast<BYTE>(opt.level_mode));
        w.u32_le(opt.level_distance);
        w.u8(opt.geom_opt ? 1 : 0);
        w.u8(opt.flag_b ? 1 : 0);
        w.u8(opt.flag_c ? 1 : 0);
        // File order: A1, B1, C1, A2, B2, C2.
        for (int t = 0; t < 6; ++t)
            for (int r = 0; r < PRUNING_ROWS; ++r)
                for (int c = 0; c < 3; ++c)
                    w.u32_le(opt.pruning[t][r][c]);
        for (int s = 0; s < 2; ++s)
            for (int c = 0; c < CATEGORY_LIMITS; ++c)
                w.u32_le(static_cast<std::uint32_t>(opt.category_limits[s][c]));
        for (int v = 0; v < 7; ++v)
            w.u32_le(static_cast<std::uint32_t>(opt.routing_values[v]));
        w.zeros(2);
        for (int v = 7; v < ROUTING_VALUES; ++v)
            w.u32_le(static_cast<std::uint32_t>(opt.routing_values[v]));
    }

    // One tile's bytes (nothing for an empty tile). It reads the builder's
    // state only, so tiles can be coded side by side.
    bool encode_tile(int l, int s, const std::vector<int>& gid_highs, int num_dict, const std::vector<std::int8_t>& dict_index,
                     const std::vector<bool>& explicit_gid, std::vector<BYTE>& data, std::string& err) const
    {
        auto fail = [&err](const std::string& text) {
            err = text;
            return false;
        };
        const Leaf& leaf = leaves[l];
        const std::vector<int>& edges = leaf.tiles[s];
        if (edges.empty())
            return true;
        const int own_tile = inner + 4 * l + (s == 0 ? 0 : s - 1);
        std::vector<int> neighbours;
        // The records one after the other, and where each ends.
        XrByteWriter r;
        std::vector<size_t> ends;
        ends.reserve(edges.size());
        for (int e : edges) {
            const XrNetworkEdgeValues& ed = net.values(e);
            const size_t start = r.size();
            auto hd = head(e, explicit_gid[e]);
            if (place[e].number < num_dict) {
                const int idx = dict_index[e];
                r.u8(static_cast<BYTE>(idx | (explicit_gid[e] ? DICT_HEAD_EXPLICIT : 0)));
            } else {
                r.u8(static_cast<BYTE>(hd.first));
                r.u8(static_cast<BYTE>(hd.second));
            }
            const long long dx = std::llround(static_cast<double>(mids[e].x - leaf.origin.x) / leaf.multiplier);
            const long long dy = std::llround(static_cast<double>(mids[e].y - leaf.origin.y) / leaf.multiplier);
            if (leaf.wide) {
                const long long cx = std::clamp(dx, -2048LL, 2047LL), cy = std::clamp(dy, -2048LL, 2047LL);
                const unsigned ux = static_cast<unsigned>(cx) & 0xFFF, uy = static_cast<unsigned>(cy) & 0xFFF;
                r.u8(static_cast<BYTE>(ux & 0xFF));
                r.u8(static_cast<BYTE>(uy & 0xFF));
                r.u8(static_cast<BYTE>(((ux >> 4) & 0xF0) | ((uy >> 8) & 0x0F)));
            } else {
                r.u8(static_cast<BYTE>(std::clamp(dx, -128LL, 127LL)));
                r.u8(static_cast<BYTE>(std::clamp(dy, -128LL, 127LL)));
            }
            const int len = lengths[e];
            if (hd.second & HEAD1_LONG_LENGTH)
                r.u16_le(static_cast<std::uint16_t>(len));
            else
                r.u8(static_cast<BYTE>(len));
            std::uint16_t low = static_cast<std::uint16_t>(result.gids[e] & 0x7FFF);
            if (ed.restricted)
                low |= GID_RESTRICTED;
            if (explicit_gid[e]) {
                r.u16_le(low);
            } else {
                const int high = static_cast<int>(result.gids[e] >> 16);
                const int b = static_cast<int>(std::find(gid_highs.begin(), gid_highs.end(), high) - gid_highs.begin());
                r.u8(static_cast<BYTE>(b));
                r.u16_le(low);
            }
            if (!encode_connections(e, l, own_tile, neighbours, r, err))
                return false;
            if (r.size() - start > 255)
                return fail(edge_error(e, "record longer than 255 bytes"));
            ends.push_back(r.size());
        }
        return assemble_tile(num_dict, gid_highs, neighbours, ends, r, data, err);
    }

    // The connections of edge e in leaf l's tile own_tile: short to a target
    // on the main level of the leaf or in the same tile, else through the
    // tile's list of neighbour tiles.
    bool encode_connections(int e, int l, int own_tile, std::vector<int>& neighbours, XrByteWriter& r,
                            std::string& err) const
    {
        auto fail = [&err](const std::string& text) {
            err = text;
            return false;
        };
    for (const Conn& c : connections(e)) {
        const int f = static_cast<int>(c.target);
        const bool fmain = place[f].sub == 0;
        std::uint16_t word = static_cast<std::uint16_t>(place[f].number);
        if (c.wrong_way)
            word |= CONN_WRONG_WAY;
        if (fmain)
            word |= CONN_MAIN;
        const bool compact = (c.turn & 0x3F) == 0 && (c.turn & 0xC0) != 0;
        if (compact)
            word |= static_cast<std::uint16_t>((c.turn & 0xC0) << 6);
        const int ftile = tile_number(f);
        // Short: a target on the main level of this leaf, or on the
        // detail level of this tile number (quadrant 0 from the main level).
        const bool same_leaf = place[f].leaf == l;
        const bool shorty = same_leaf && (fmain || ftile == own_tile);
        if (shorty) {
            r.u16_be(word);
        } else {
            int ni = static_cast<int>(std::find(neighbours.begin(), neighbours.end(), ftile) -
                                      neighbours.begin());
            if (ni == static_cast<int>(neighbours.size())) {
                if (ni >= MAX_NEIGHBOURS)
                    return fail("a tile has more than 128 neighbour tiles; lower max_tile_edges");
                neighbours.push_back(ftile);
            }
            r.u8(static_cast<BYTE>(CONN_LONG | ni));
            r.u16_be(word);
        }
        if (!compact)
            r.u8(static_cast<BYTE>(c.turn));
    }
        return true;
    }

    // A tile from its records (ends: where each ends): the head, the lookup
    // groups, the neighbour tiles and the gid high words, then the records.
    static bool assemble_tile(int num_dict, const std::vector<int>& gid_highs, const std::vector<int>& neighbours,
                              const std::vector<size_t>& ends, const XrByteWriter& r, std::vector<BYTE>& data,
                              std::string& err)
    {
        auto fail = [&err](const std::string& text) {
            err = text;
            return false;
        };
        auto record_size = [&](size_t i) { return ends[i] - (i == 0 ? 0 : ends[i - 1]); };
        const int groups = (static_cast<int>(ends.size()) + LOOKUP_GROUP_EDGES - 1) / LOOKUP_GROUP_EDGES;
        const int lookup_size = groups * LOOKUP_GROUP_SIZE;
        XrByteWriter w;
        w.u16_le(static_cast<std::uint16_t>(num_dict));
        w.u16_le(static_cast<std::uint16_t>(lookup_size));
        size_t offset = TILE_OFF_LOOKUP + lookup_size + 2 + 2 * neighbours.size() + 2 * gid_highs.size();
        for (int g = 0; g < groups; ++g) {
            if (offset > 0xFFFF)
                return fail("a tile is larger than 65535 bytes; lower max_tile_edges");
            w.u16_le(static_cast<std::uint16_t>(offset));
            for (int k = 0; k < 4; ++k) {
                const size_t i = static_cast<size_t>(g * LOOKUP_GROUP_EDGES + k);
                w.u8(i < ends.size() ? static_cast<BYTE>(record_size(i)) : 0);
            }
            for (int k = 0; k < LOOKUP_GROUP_EDGES; ++k) {
                const size_t i = static_cast<size_t>(g * LOOKUP_GROUP_EDGES + k);
                if (i < ends.size())
                    offset += record_size(i);
            }
        }
        w.u8(static_cast<BYTE>(neighbours.size()));
        w.u8(static_cast<BYTE>(gid_highs.size()));
        for (int t : neighbours)
            w.u16_le(static_cast<std::uint16_t>(t));
        for (int h : gid_highs)
            w.u16_le(static_cast<std::uint16_t>(h));
        w.bytes(r.bytes());
        data = w.take();
        return true;
    }

    std::uint32_t reference(int e) const
    {
        return static_cast<std::uint32_t>(tile_number(e)) << 16 | (place[e].sub == 0 ? HANDLE_MAIN : 0) |
               static_cast<std::uint32_t>(place[e].number);
    }

    // Open addressing with steps 1, 2, 3, ... (sizes are powers of two, so
    // the probes reach every slot).
    static bool insert_probe(std::vector<std::vector<std::uint32_t>>& table, std::uint32_t r0, std::uint32_t r1,
                             const std::vector<std::uint32_t>& words)
    {
        const std::uint32_t m = static_cast<std::uint32_t>(table.size());
        std::uint32_t slot = manoeuvre_slot(r0, r1, m);
        const std::uint32_t probes = m > 1 ? m - 1 : 1;
        for (std::uint32_t probe = 0; probe < probes; ++probe) {
            if (table[slot].empty()) {
                table[slot] = words;
                return true;
            }
            slot = (slot + probe + 1) % m;
        }
        return false;
    }

    bool encode_manoeuvres(std::vector<BYTE>& m1, int& n1, std::vector<BYTE>& m2, int& n2)
    {
        std::vector<std::vector<std::uint32_t>> t1, t2;
        for (const XrNetworkManoeuvre& m : net.manoeuvres) {
            if (m.edges.size() < 2 || m.edges.size() > 4)
                return fail("a manoeuvre names two to four edges");
            std::vector<std::uint32_t> refs;
            for (int e : m.edges) {
                if (e < 0 || static_cast<size_t>(e) >= net.edge_count())
                    return fail("a manoeuvre names an unknown edge");
                refs.push_back(reference(e));
            }
            const bool compact = refs.size() == 3 && (refs[1] >> 18) == (refs[0] >> 18) &&
                                 (refs[2] >> 18) == (refs[0] >> 18);
            (compact ? t2 : t1).push_back(refs);
        }
        // Table 2 is looked at only when table 1 has entries.
        if (t1.empty() && !t2.empty()) {
            t1.swap(t2);
        }
        auto size_for = [](size_t count) {
            size_t m = 0;
            if (count)
                for (m = 4; m < 2 * count + 1; m *= 2) {
                }
            return m;
        };
        auto v = [](std::uint32_t r) { return static_cast<std::uint16_t>((r & 0xCFFF) | ((r >> 4) & 0x3000)); };
        std::vector<std::vector<std::uint32_t>> h1, h2;
        for (size_t s1 = size_for(t1.size());; s1 *= 2) {
            if (s1 > 0x8000)
                return fail("too many manoeuvres");
            h1.assign(s1, std::vector<std::uint32_t>());
            bool all = true;
            for (auto& refs : t1)
                all = all && insert_probe(h1, refs[0], refs[1], refs);
            if (all)
                break;
        }
        for (size_t s2 = size_for(t2.size());; s2 *= 2) {
            if (s2 > 0x8000)
                return fail("too many manoeuvres");
            h2.assign(s2, std::vector<std::uint32_t>());
            bool all = true;
            for (auto& refs : t2) {
                const std::uint32_t a = refs[0];
                std::vector<std::uint32_t> packed{a, v(refs[1]), v(refs[2])};
                all = all && insert_probe(h2, a, combine_reference(a, packed[1]), packed);
            }
            if (all)
                break;
        }
        const size_t s1 = h1.size(), s2 = h2.size();
        XrByteWriter w1, w2;
        for (auto& e : h1)
            for (int k = 0; k < 4; ++k)
                w1.u32_le(k < static_cast<int>(e.size()) ? e[k] : 0);
        for (auto& e : h2) {
            w2.u32_le(e.empty() ? 0 : e[0]);
            w2.u16_le(static_cast<std::uint16_t>(e.empty() ? 0 : e[1]));
            w2.u16_le(static_cast<std::uint16_t>(e.empty() ? 0 : e[2]));
        }
        m1 = w1.take();
        m2 = w2.take();
        n1 = static_cast<int>(s1);
        n2 = static_cast<int>(s2);
        return true;
    }

    const XrNetwork& net;
    const XrGraphWriterOptions& opt;
    XrGraphWriterResult& result;
    std::string& error;
    int tile_edges = 0; // the most edges of a tile, opt's or raised to fit the tile numbers

    std::vector<XrPoint> line_points;
    std::vector<std::uint32_t> line_first;
    std::vector<std::uint32_t> line_size;
    std::vector<XrPoint> mids;
    // The connections of edge e: conns[conn_first[e] .. conn_first[e + 1]).
    std::vector<Conn> conns;
    std::vector<std::uint32_t> conn_first;
    std::vector<TreeNode> tree;
    std::vector<int> inner_order;
    int inner = 0;
    std::vector<Leaf> leaves;
    std::vector<Placement> place;
    std::vector<std::pair<int, int>> dict_pairs;
    std::vector<int> lengths; // stored length of each edge
};

} // namespace

XrGraphWriterOptions::XrGraphWriterOptions()
{
    std::copy(&xr_routing_policy::PRUNING[0][0][0], &xr_routing_policy::PRUNING[0][0][0] + 6 * 5 * 3, &pruning[0][0][0]);
    for (auto& set : category_limits)
        std::copy(std::begin(xr_routing_policy::CATEGORY_LIMITS), std::end(xr_routing_policy::CATEGORY_LIMITS), set);
}

bool build_graph(const XrNetwork& net, const XrGraphWriterOptions& options, std::vector<BYTE>& geometry,
                 const XrGraphSink& graph, XrGraphWriterResult& result, std::string& error,
                 const XrGeometryDone& geometry_done, const XrGeometryDone& points_done)
{
    result = XrGraphWriterResult();
    GraphBuilder b(net, options, result, error);
    return b.run(geometry, graph, geometry_done, points_done);
}

bool build_graph(const XrNetwork& net, const XrGraphWriterOptions& options, std::vector<BYTE>& geometry,
                 std::vector<BYTE>& graph, XrGraphWriterResult& result, std::string& error,
                 const XrGeometryDone& geometry_done)
{
    graph.clear();
    auto append = [&graph](const BYTE* data, size_t size, std::string&) {
        graph.insert(graph.end(), data, data + size);
        return true;
    };
    return build_graph(net, options, geometry, append, result, error, geometry_done);
}

bool build_graph(const XrNetwork& net, const XrGraphWriterOptions& options, const std::string& geometry_path,
                 std::vector<BYTE>& graph, XrGraphWriterResult& result, std::string& error)
{
    std::vector<BYTE> geometry;
    return build_graph(net, options, geometry, graph, result, error) &&
           xr_write_file_atomic(geometry_path, geometry, error);
}

bool write_graph(const std::string& graph_path, const std::string& geometry_path, const XrNetwork& net,
                 const XrGraphWriterOptions& options, XrGraphWriterResult& result, std::string& error)
{
    std::vector<BYTE> bytes;
    if (!build_graph(net, options, geometry_path, bytes, result, error))
        return false;
    return xr_write_file_atomic(graph_path, bytes, error);
}
