// The route search: a label-setting search over directed road edges with
// turn penalties, dynamic penalties, pruning of minor roads far from both
// ends, and retries with relaxed parameters. Costs are 64-bit.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "common/container/xr_array.h"
#include "common/container/xr_hash.h"
#include "common/container/xr_simplestarray.h"
#include "common/container/xr_string.h"
#include "common/db/xr_gid.h"
#include "common/geometry/xr_point.h"
#include "common/graph/xr_edgehash.h"
#include "common/graph/xr_graphaccessor.h"
#include "common/graph/xr_routeinstructions.h"
#include "common/graph/xr_routingparams.h"
#include "common/graph/xr_visit_info_hash.h"

class XrGeomStorage;

class XrDijkstraPath2 {
public:
    struct XrSegmentCost {
        std::uint32_t factor = 128; // in 1/128 per length unit
        std::uint32_t fixed = 0;
        std::uint32_t spare = 0;
    };
    using XrCostTable = XrSimplestArray<XrSegmentCost>;
    // Progress: user data, expanded edges, 0, reference distance; false cancels.
    using XrProgress = bool (*)(void* user, int count, int zero, int reference);
    // Called between slices of the search and of the building of the route:
    // user data; false cancels. The search's first slice is its first
    // PROGRESS_EDGES expanded edges (a shorter search runs whole), then one
    // ends every SLICE_EDGES; the building's end every SLICE_STEPS route
    // edges.
    using XrSliceEnd = bool (*)(void* user);
    static constexpr int PROGRESS_EDGES = 10000;
    static constexpr int SLICE_EDGES = 1000;
    static constexpr int SLICE_STEPS = 256;

    // One route query: where the route begins and ends, and how its start
    // is taken.
    struct XrRouteQuery {
        XrPoint start;
        XrGid start_gid = 0;
        XrPoint target;
        XrGid target_gid = 0;
        const XrCostTable* costs = nullptr; // null: the mode's default table
        int heading = -1;                   // degrees at the start, -1 none
        int speed = -1;                     // m/s with the heading, -1 none
        // The start is the car and the heading and speed are its own (see
        // xr_carstart.h): a car driving on leaves in its direction.
        bool from_car = false;
        bool avoid_ahead = false; // the road ahead of the start costs more
        bool end_flag = false;    // the route ends on the target edge
        XrHash<int, int>* target_set = nullptr; // any of these gids ends the route
    };

    // params null: the search makes its own and reads them from the graph.
    XrDijkstraPath2(XrGraphAccessor2* graph, XrGeomStorage* geometry, const XrString& spill_folder,
                    XrRoutingParams* params);
    ~XrDijkstraPath2();
    XrDijkstraPath2(const XrDijkstraPath2&) = delete;
    XrDijkstraPath2& operator=(const XrDijkstraPath2&) = delete;

    static XrCostTable default_cost_table(int mode);

    void add_edge_penalty(XrGid gid, int penalty);
    void add_blocked_point(const XrPoint& point, XrGid gid);
    void set_geom_opt(bool value) { params->geom_opt = value; }
    // Off: no pruning at all (every usable edge is searched), for reference runs.
    void set_pruning(bool value) { pruning = value; }

    // A route for the query into out (when given); false when there is none.
    bool find_route(const XrRouteQuery& query, std::unique_ptr<XrRouteInstructions>* out);
    // The same for a start that is no car.
    bool find_route(const XrPoint& start, XrGid start_gid, const XrPoint& target, XrGid target_gid,
        std::unique_ptr<XrRouteInstructions>* out, const XrCostTable* costs, int heading, int speed, bool avoid_ahead,
        bool end_flag, XrHash<int, int>* target_set);

    // Options set before find_route.
    int route_mode = 0;
    bool allow_road_type8 = true;
    bool allow_road_type7 = true;
    bool allow_restricted = true;
    XrProgress progress = nullptr;
    void* progress_data = nullptr;
    XrSliceEnd slice_end = nullptr;
    void* slice_data = nullptr;
    XrHash<int, unsigned char>* allowed_gids = nullptr;
    // Set: the tile cache is left as the search filled it instead of being
    // emptied when the route is built, for a tool's reader that serves a
    // batch of searches. The navigator's searches leave it clear.
    bool keep_tile_cache = false;
    // Set with an empty spill folder: names the folder when a search first
    // spills settled edges (see XrEdgeHash::set_folder_maker).
    XrEdgeHash::FolderMaker make_spill_folder = nullptr;
    void* spill_folder_data = nullptr;
    // Set: the edge hash's tables are kept there between attempts and
    // searches (see XrEdgeHash::Keeper); the navigator's searches map theirs
    // anew and unmap them when done.
    XrEdgeHash::Keeper* hash_keeper = nullptr;
    // Set: minor roads (category 4 and above) are not entered from major
    // ones (category 3 and below) unless either road has type 7. 0 at
    // construction.
    std::uint16_t major_road = 0;

    // Figures of the last find_route.
    std::int64_t get_route_cost() const { return q.route_cost; }
    int get_settled_count() const { return q.settled_total; }
    int get_attempts() const { return q.attempts; }
    int get_target_handle() const { return q.target_handle; }
    int get_start_handle() const { return q.start_handle; }
    // Edges expanded by the last search (chain steps included).
    int get_expanded_count() const { return q.expanded; }
    // Whether the last attempt settled an edge in a direction (for tests).
    bool was_settled(int handle, int direction) const;

    // The instruction at the junction where a route leaves the edge of
    // segment from for the edge of segment into, made by the same rules as
    // the instructions of a found route; after holds the route's segments
    // beyond into (destination first), distance the route's length from the
    // destination back to the junction. False when the two edges do not
    // connect there or the junction needs no instruction.
    bool junction_instruction(const XrRouteInstructions& after, const XrRouteSegment& from, const XrRouteSegment& into,
                              int distance, XrRouteInstructions::XrRouteDirective& out);

    // Parts of the search, open for tests.
    std::int64_t edge_cost(const XrGraphAccessor2::XrEdgeData& edge, const XrCostTable& table) const;
    int calc_turn_penalty(const XrGraphAccessor2::XrEdgeData& from, const XrGraphAccessor2::XrEdgeData& to,
                          int turn, bool wrong_way, int& turn_result) const;
    bool travel_forwards(int handle, int direction, int budget, XrArray<int>& out, bool check_back);

private:
    // What one query holds from its start to its route: the ends, the start
    // rule, and the state of its attempts.
    struct XrQueryState {
        XrPoint start_point, target_point;
        int straight = 0;
        int start_handle = -1;
        int target_handle = -1;
        int plain_target = -1; // the target handle as located (attempts end elsewhere)
        XrGid start_gid = 0, target_gid = 0;
        int fixed_start_dir = -1; // -1 free, 0 against, 1 along
        XrGid fixed_start_gid = 0;
        // The directions the start edge may be driven in (bit 0 direction
        // 0, bit 1 direction 1), and those seeded by the attempts.
        int start_dirs = 3;
        int seed_dirs = 3;
        bool driving_on = false; // a car driving on (xr_carstart.h)
        bool ahead_only = false; // seeded in the car's direction alone
        std::int64_t start_budget = 0;
        bool start_equals_target = false;
        int start_side = 0;
        bool end_flag = false;
        bool end_reached = false;
        bool retry = false;
        std::int64_t reference = 0;
        bool flag_c_at_start = true;
        const int* category_limits = nullptr;
        std::int64_t route_cost = 0;
        int settled_total = 0;
        int attempts = 0;
        int expanded = 0;
        XrPolygon start_line{true};
        XrPolygon target_line{true};
        int start_line_type = 0;
        XrHash<int, int>* target_set = nullptr;
    };

    // The steps of find_route, in their order.
    void begin_query(const XrRouteQuery& query);
    bool locate_start();
    // The start direction from the heading, the start's turn budget, the
    // road ahead made dearer (avoid_ahead) and the start side.
    void fix_start_direction(const XrRouteQuery& query, bool avoid_ahead);
    bool locate_target();
    // The directions the attempts seed, by the one-way state of the start
    // edge and the car rule; false when the start edge cannot be read.
    bool choose_seeds(bool turn_allowed);
    // The attempts, each relaxing the search where the one before failed.
    bool run_attempts(const XrCostTable& table);
    void seed_start();
    // The stage of the next attempt after one that failed with settled
    // edges, or -1 when no attempt is left.
    int relax_after_failure(int stage, int settled, int& smallest_reference, bool& restore_c);
    bool finish_route(std::unique_ptr<XrRouteInstructions>* out);

    // Roundabout state while the route is walked back.
    struct XrRoundabout {
        bool active = false;
        int exits = 0;
        int length = 0;
        XrGid exit_gid = 0;
        int exit_dir = 0;
    };

    // A connection kept while an edge is expanded.
    struct XrCandidate {
        int handle;   // without the direction bit
        int dir;      // direction the target is travelled in
        int turn;
        bool wrong;   // a wrong-way connection (mode 2)
        XrGraphAccessor2::XrEdgeData edge;
    };

    bool search_route(const XrCostTable& table);
    // Lowers the cost of a reached edge (in its direction) and gives it the
    // new predecessor, the turn result by which it is entered and the
    // popped edge's countdown less one (not below 0).
    void update_visit_info(int handle, int pred, int dir, int countdown, int turn_result, std::int64_t cost);
    // The connections of an edge that pass the search's rules; settled
    // counts those left out because their target is settled.
    int collect_candidates(XrGraphAccessor2::XrEdgeData& cur, int dir, bool near_avoid, bool directional,
                           const int* passed, int num_passed, XrCandidate* out, int& settled);
    std::int64_t transition_cost(std::int64_t cost, const XrGraphAccessor2::XrEdgeData& from,
                                 const XrGraphAccessor2::XrEdgeData& to, int turn, bool wrong, int run_length,
                                 const XrCostTable& table, int& prev_result);
    // Whether a connection may be taken from an edge in the route's search,
    // apart from the settled edges; used again to close the gaps of chains.
    bool may_descend(const XrGraphAccessor2::XrEdgeData& cur, int target, bool near_avoid) const;
    bool may_enter(const XrGraphAccessor2::XrEdgeData& cur, const XrGraphAccessor2::XrEdgeData& to, bool near_avoid);
    // The edges between two route edges that a chain step passed without
    // settling them: a depth-first walk of at most ten edges; out gets the
    // edges in route order (handles with bit 11 for direction 1).
    bool build_gaps(std::vector<int>& out, int from, int to, int direction);
    bool make_instruction(XrRouteInstructions* res, const XrGraphAccessor2::XrEdgeData& from,
                          const XrGraphAccessor2::XrEdgeData& to, int turn, int distance);
    // The code of the instruction at a junction (CODE_NONE: none); it fills
    // the turn data and exit words of made and, at a roundabout entry, the
    // length driven in the roundabout.
    std::uint32_t choose_code(const XrRouteInstructions* res, const XrGraphAccessor2::XrEdgeData& from,
                              const XrGraphAccessor2::XrEdgeData& to, int turn,
                              XrRouteInstructions::XrRouteDirective& made, int& roundabout_length);
    // An edge driven inside a roundabout: counts the exits passed.
    void pass_roundabout_edge(XrRouteInstructions::XrRouteDirective* next, const XrGraphAccessor2::XrEdgeData& from,
                              const XrGraphAccessor2::XrEdgeData& to, int turn);
    // Fuses a new instruction with the next one (made before, further on);
    // false when both cancel out.
    static bool fuse_with_next(XrRouteInstructions::XrRouteDirective* next, std::uint32_t& code,
                               const XrGraphAccessor2::XrEdgeData& to, int cls, bool sharp_before, bool adjacent);
    // Another road leaves the from edge at the end of the turn (other than to).
    bool other_road(const XrGraphAccessor2::XrEdgeData& from, int to_handle, int turn);
    int measure_roundabout(int handle);
    // Whether the route built so far (the edges after the one being entered)
    // goes on over link roads (type 3) onto a motorway: entering the link is
    // then a merge.
    static bool joins_motorway(const XrRouteInstructions* res);
    // Wrong-way connections at the end of the turn on its side (after the
    // entered one in the record for side bit set, before it otherwise).
    int wrong_ways_on_side(const XrGraphAccessor2::XrEdgeData& from, int to_handle, int turn);
    // Code 17/18: exactly one other road (not wrong-way) leaves there and it
    // has type 2 or 3.
    bool single_minor_road(const XrGraphAccessor2::XrEdgeData& from, int to_handle, int turn);
    // Side roads before the next instruction at a junction without one.
    void note_side_road(XrRouteInstructions* res, const XrGraphAccessor2::XrEdgeData& from,
                        const XrGraphAccessor2::XrEdgeData& to, int turn, int distance);
    bool short_connector(const XrGraphAccessor2::XrEdgeData& road, int turn);
    // Whether another road at the end of a slight turn competes with it.
    bool competes(const XrGraphAccessor2::XrEdgeData& from, int to_handle, int turn);
    bool build_path(std::unique_ptr<XrRouteInstructions>& out);
    bool allowed(const XrGraphAccessor2::XrEdgeData& e) const;
    bool usable(const XrGraphAccessor2::XrEdgeData& e, bool table_check, bool near_avoid);
    int penalty_of(XrGid gid) const;
    int distance_to(const XrGraphAccessor2::XrEdgeData& e, const XrPoint& p) const;
    // chain: the edges of this expansion (handles with bit 11 for direction
    // 1), the popped edge first and the from edge last.
    bool manoeuvre_penalty(const std::vector<int>& chain, int to_handle);
    bool near_avoid_point(const XrGraphAccessor2::XrEdgeData& e) const;
    bool same_edge_seed_ends(int direction);
    // The part of a polyline from the nearest point to p onwards (forward)
    // or up to it; false when it cannot be cut.
    static bool cut_polyline(const XrPolygon& line, const XrPoint& p, bool from_point, XrPolygon& out,
                             double& length);

    XrGraphAccessor2* graph;
    XrGeomStorage* geometry;
    XrString spill_folder;
    std::unique_ptr<XrRoutingParams> owned_params;
    XrRoutingParams* params;
    XrVisitInfoHash visit;
    std::unique_ptr<XrEdgeHash> edge_hash;
    XrHash<int, int> penalties;
    // One bit per hashed gid of a penalised edge (2^16 bits, 8 KiB): most
    // edges are passed without a hash lookup.
    static constexpr unsigned PENALTY_BITS_LOG2 = 16;
    std::vector<std::uint64_t> penalty_bits;
    static unsigned penalty_bit(XrGid gid);
    void mark_penalty(XrGid gid);
    XrArray<XrPoint> avoid_points;
    bool pruning = true;
    XrQueryState q;
    XrRoundabout roundabout;
    int side_roads = 0;                // junctions recorded for the next instruction
    bool last_made_sharp = false;      // the junction before made a class 2 or 3 instruction
    std::vector<int> chain;
};
