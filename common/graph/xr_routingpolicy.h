// The routing policy: every value by which the route search weighs and
// prunes routes and by which the map compiler classes roads, named once.
// Each value says what it is, its unit and its value; the search, the graph
// writer, the compiler's road classes and the probe read them from here.
// Lengths and distances are map units (metres on the compiled maps); costs
// are the search's integer cost units (1/128 of a cost factor times length).
#pragma once

#include <cstdint>

namespace xr_routing_policy {

struct XrPolicyValue {
    const char* name;
    int value;
    const char* unit;
    const char* what;
};

// ---- Edge costs ----------------------------------------------------------

// Cost factors of the default cost tables, by route mode row (0 quickest,
// 1 shortest, 2 on foot and bicycle) and speed class: cost per length unit
// in 1/128, so 128 costs a unit of length and lower is preferred.
inline constexpr int COST_FACTOR_ROWS = 3;
inline constexpr int SPEED_CLASSES = 8;
inline constexpr std::uint32_t COST_FACTORS[COST_FACTOR_ROWS][SPEED_CLASSES] = {
    {118, 204, 256, 307, 512, 768, 1536, 1536},
    {128, 128, 128, 128, 132, 148, 148, 200},
    {512, 128, 128, 128, 128, 128, 128, 128},
};
inline constexpr XrPolicyValue COST_FACTOR_UNIT{"cost_factor_unit", 128, "1/128", "cost factor of one cost unit per length unit"};
inline constexpr XrPolicyValue CHARGED_FACTOR{"charged_factor", 5800, "1/128 per length unit",
                                              "cost of a crossing charged by length (road type 6) in the car modes"};
inline constexpr XrPolicyValue CHARGED_FIXED{"charged_fixed", 5000, "cost",
                                             "fixed cost of each half of a crossing charged by length"};
inline constexpr XrPolicyValue RAMP_FACTOR_NUM{"ramp_factor_num", 11, "tenths",
                                               "a ramp (road type 3) costs 11/10 of its speed class, outside on foot"};
inline constexpr XrPolicyValue RAMP_FACTOR_DEN{"ramp_factor_den", 10, "tenths", "divisor of the ramp factor"};
// A dynamic penalty p (traffic, detours): bits 8-31 an extra cost per half
// edge, bits 0-7 (when not 0) a divisor of the cost factor in 1/256; -1
// closes the edge.
inline constexpr XrPolicyValue PENALTY_EXTRA_SHIFT{"penalty_extra_shift", 8, "bits",
                                                   "a penalty's extra cost lies above its low byte"};
inline constexpr XrPolicyValue PENALTY_DIVISOR_UNIT{"penalty_divisor_unit", 256, "1/256",
                                                    "the low byte of a penalty divides the cost factor in 1/256"};
inline constexpr XrPolicyValue PENALTY_CLOSED{"penalty_closed", -1, "flag", "the penalty that closes an edge"};
inline constexpr XrPolicyValue PENALTY_ENTRY_FIXED{"penalty_entry_fixed", 2000, "cost",
                                                   "turn cost of entering a penalised edge from one without, "
                                                   "added to twice the penalty's extra cost"};
inline constexpr XrPolicyValue PENALTY_ENTRY_EXTRA_TIMES{"penalty_entry_extra_times", 2, "times",
                                                         "the penalty's extra cost counts twice on entering it"};
// A penalty's extra cost per half edge, and the divisor of the cost factor
// in 1/256 (0: none).
constexpr std::int64_t penalty_extra(int p)
{
    return static_cast<std::uint32_t>(p) >> PENALTY_EXTRA_SHIFT.value;
}
constexpr int penalty_divisor(int p)
{
    return p & ((1 << PENALTY_EXTRA_SHIFT.value) - 1);
}
inline constexpr XrPolicyValue AHEAD_PENALTY{"ahead_penalty", 1280, "penalty",
                                             "penalty (5 per half edge) of the road straight ahead when avoiding it"};
inline constexpr XrPolicyValue AHEAD_MULTIPLIER{"ahead_multiplier", 5, "times",
                                                "an existing penalty of the road ahead is multiplied by this"};
inline constexpr XrPolicyValue AHEAD_DISTANCE{"ahead_distance", 500, "map units",
                                              "length of road ahead of the start that avoid-ahead penalises"};

// ---- Turns ---------------------------------------------------------------

inline constexpr XrPolicyValue DOUBLE_TURN_FACTOR{"double_turn_factor", 8, "times routing value 10",
                                                  "two turns in a row on a short link or type-4 road"};
inline constexpr XrPolicyValue DOUBLE_TURN_RUN{"double_turn_run", 50, "map units",
                                               "a run shorter than this makes two turns a double turn"};
inline constexpr XrPolicyValue TURN_COUNTDOWN{"turn_countdown", 30, "steps",
                                              "after a ramp or roundabout, settled edges are skipped in their "
                                              "own direction only for this many steps"};

// Turn classes of the map compiler, by the angle off straight on: up to the
// first value class 0 (straight on), up to the second class 1, up to the
// third class 2; sharper turns are reversals, class 3, which the search
// charges like a barred manoeuvre (a merely sharp turn charged as one would
// send shortest routes on detours of kilometres).
inline constexpr XrPolicyValue TURN_STRAIGHT_DEGREES{"turn_straight_degrees", 20, "degrees",
                                                     "the sharpest turn that is straight on (class 0)"};
inline constexpr XrPolicyValue TURN_SLIGHT_DEGREES{"turn_slight_degrees", 60, "degrees",
                                                   "the sharpest turn of class 1"};
inline constexpr XrPolicyValue REVERSAL_DEGREES{"reversal_degrees", 165, "degrees",
                                                "the sharpest turn of class 2; sharper is a reversal"};

// ---- The start -----------------------------------------------------------

inline constexpr XrPolicyValue HEADING_ALONG{"heading_along", 30, "degrees",
                                             "a heading within this of the road fixes the start direction"};
inline constexpr XrPolicyValue HEADING_AGAINST_FROM{"heading_against_from", 151, "degrees",
                                                    "a heading this far off the road or more, and ..."};
inline constexpr XrPolicyValue HEADING_AGAINST_TO{"heading_against_to", 210, "degrees",
                                                  "... less than this far, fixes the start against the road"};
// Start turn budget: 3 x the speed step + 2 x routing value 9, doubled, by
// the speed in m/s (at most the speed of the row).
struct XrSpeedStep {
    int below_speed; // m/s
    int step;        // cost
};
inline constexpr int START_STEP_NO_SPEED = 150;
inline constexpr XrSpeedStep START_STEPS[] = {{2, 400}, {10, 600}, {15, 800}, {20, 1000}, {30, 1500}, {1 << 30, 2000}};
inline constexpr XrPolicyValue START_STEP_FACTOR{"start_step_factor", 3, "times",
                                                 "the speed step counts three times in the start budget"};
inline constexpr XrPolicyValue TURN_AHEAD_BUDGET{"turn_ahead_budget", 300, "map units",
                                                 "road straight ahead listed when the route turns behind the driver"};
inline constexpr XrPolicyValue DRIVE_ON_SPEED{"drive_on_speed", 2, "m/s",
                                              "a car this fast drives on: its route leaves in its direction"};
inline constexpr XrPolicyValue DRIVE_ON_ALONG{"drive_on_along", 60, "degrees",
                                              "a car driving on this near along or against its road has its direction"};

// ---- Pruning ---------------------------------------------------------------

inline constexpr XrPolicyValue AVOID_SQUARE{"avoid_square", 1500, "map units",
                                            "half side of the square around a roadblock in which nothing is pruned"};
inline constexpr XrPolicyValue TABLE_A_DISTANCE{"table_a_distance", 20000, "map units",
                                                "pruning table A applies only this far from the target"};
inline constexpr XrPolicyValue CATEGORY_RAISE_RADIUS{"category_raise_radius", 15000, "map units",
                                                     "within this of the start, flag B raises a category by one"};
// Pruning tables (distance, multiplier, divisor): an edge dE from the
// target is kept while multiplier x reference / divisor reaches dE, in the
// row of the largest distance below dE. Order A1, B1, C1, A2, B2, C2.
inline constexpr std::uint32_t PRUNING[6][5][3] = {
    {{5000, 2, 1}, {25000, 25, 16}, {100000, 22, 16}, {200000, 21, 16}, {400000, 38, 32}},
    {{5000, 2, 1}, {25000, 22, 16}, {100000, 19, 16}, {200000, 34, 32}, {400000, 33, 32}},
    {{5000, 2, 1}, {25000, 23, 16}, {100000, 22, 16}, {200000, 70, 64}, {400000, 66, 64}},
    {{5000, 2, 1}, {25000, 30, 16}, {100000, 24, 16}, {250000, 19, 16}, {400000, 37, 32}},
    {{5000, 2, 1}, {25000, 22, 16}, {100000, 19, 16}, {250000, 35, 32}, {400000, 34, 32}},
    {{5000, 2, 1}, {25000, 23, 16}, {100000, 22, 16}, {250000, 71, 64}, {400000, 68, 64}},
};
// Category limits, map units by road category: an edge of the category is
// searched within this of the start or the target only; -1 everywhere.
inline constexpr int CATEGORY_LIMITS[9] = {-1, 200000, 50000, 10000, 5000, 3000, 2000, 500, 0};
inline constexpr XrPolicyValue LEVEL_MODE{"level_mode", 2, "mode", "far mode by level distance"};
inline constexpr XrPolicyValue LEVEL_DISTANCE{"level_distance", 200000, "map units",
                                              "beyond this from the target the search is in far mode"};

// ---- Retries ----------------------------------------------------------------

inline constexpr XrPolicyValue RETRY_FEW_SETTLED{"retry_few_settled", 6000, "edges",
                                                 "a failed search with fewer settled edges widens the start"};
inline constexpr XrPolicyValue RETRY_START_WIDENING{"retry_start_widening", 5000, "map units",
                                                    "added to routing values 0 and 4 by that retry"};
inline constexpr XrPolicyValue RETRY_FAR_REFERENCE{"retry_far_reference", 200000, "map units",
                                                   "a reference distance from which flag C is cleared at once"};
inline constexpr XrPolicyValue RETRY_NEAR_REFERENCE{"retry_near_reference", 10000, "map units",
                                                    "a reference up to this opens the target by the next value"};
inline constexpr XrPolicyValue RETRY_NEAR_OPEN_RADIUS{"retry_near_open_radius", 40000, "map units",
                                                      "open target radius of a near reference (else 4 x it)"};
inline constexpr XrPolicyValue RETRY_OPEN_RADIUS_TIMES{"retry_open_radius_times", 4, "times",
                                                       "open target radius of a reference beyond the near one"};
inline constexpr XrPolicyValue RETRY_MAX_ATTEMPTS{"retry_max_attempts", 16, "searches",
                                                  "a route search gives up after this many repeated searches"};
inline constexpr XrPolicyValue EVICT_BEFORE_BUILD{"evict_before_build", 200, "tiles",
                                                  "tile-cache entries evicted before the route is built"};

// ---- Detours ---------------------------------------------------------------

// A detour asked for penalises the route ahead of the driver: the first
// edges get the largest penalty, falling linearly to 0 over the span, a
// share of the remaining route (at most the cap; -1 none).
struct XrDetourKind {
    int largest_penalty; // penalty (see the dynamic penalty above)
    int span_divisor;    // the span is the remaining length divided by this
    int span_cap;        // map units
};
// Short, medium and long detours.
inline constexpr XrDetourKind DETOUR_KINDS[3] = {{10000, 4, 5000}, {30000, 3, 25000}, {100000, 2, -1}};

// ---- Turn instructions -------------------------------------------------------

// Instructions at two junctions close together become one, or none.
inline constexpr XrPolicyValue FUSE_LINK_LENGTH{"fuse_link_length", 49, "map units",
                                                "turns onto and off a slip road or ramp at most this long fuse"};
inline constexpr XrPolicyValue CANCEL_OPPOSITE_LENGTH{"cancel_opposite_length", 5, "map units",
                                                      "opposite turns at both ends of a road shorter than this "
                                                      "cancel out"};
inline constexpr XrPolicyValue FUSE_SHORT_ROAD_LENGTH{"fuse_short_road_length", 29, "map units",
                                                      "equal turns at both ends of a short road at most this long "
                                                      "make a U-turn; a ramp instruction before a turn goes"};
inline constexpr XrPolicyValue KEEP_DROP_AHEAD{"keep_drop_ahead", 99, "map units",
                                               "a keep instruction at most this ahead of a new one goes"};
// Side roads before an instruction: how far back the nearest ones leave on
// its side.
inline constexpr XrPolicyValue SIDE_ROAD_SHORT_ENTERED{"side_road_short_entered", 25, "map units",
                                                       "at a junction onto a ramp or minor road shorter than this, "
                                                       "wrong-way side roads do not count"};
inline constexpr XrPolicyValue SIDE_ROAD_NEAR_KEEP{"side_road_near_keep", 60, "map units",
                                                   "within this of a keep instruction that junction counts "
                                                   "no side road, nor does a lane turn anywhere"};
inline constexpr XrPolicyValue SIDE_ROAD_SECOND_GAP{"side_road_second_gap", 30, "map units",
                                                    "the second side road counts when more than this beyond "
                                                    "the first"};
inline constexpr XrPolicyValue SHORT_CONNECTOR_LENGTH{"short_connector_length", 30, "map units",
                                                      "a side road at most this long that only turns on is a "
                                                      "short connector, a close manoeuvre"};
inline constexpr XrPolicyValue BEND_AWAY_LENGTH{"bend_away_length", 26, "map units",
                                                "a minor road shorter than this that bends away to the other "
                                                "side does not compete with a slight turn"};

// ---- Routing values 0 to 16 (graph header, offsets 718 and 748) ----------

inline constexpr XrPolicyValue ROUTING_VALUES[17] = {
    {"start_radius", 3000, "map units", "within it of the start the table pruning is skipped (not in far mode)"},
    {"end_radius", 3000, "map units", "the same around the target"},
    {"retry_max_straight", 4000000, "map units", "largest straight distance for which a failed search is repeated"},
    {"retry_max_settled", 5000000, "edges", "settled-edge count from which that repetition is not tried"},
    {"start_open_radius", 1000, "map units", "around the start every edge is usable"},
    {"end_open_radius", 1000, "map units", "around the target every edge is usable"},
    {"category_up_penalty", 200, "cost", "entering an edge of category above 2 and above the current one"},
    {"roundabout_penalty", 200, "cost", "entering a roundabout (road type 5) from another type"},
    {"minor_turn_penalty", 60, "cost", "class-1 turn where either edge is a slip road or ramp (types 2, 3)"},
    {"turn1_penalty", 150, "cost", "other class-1 turn; class-3 turn over a wrong-way connection; start budget"},
    {"turn2_penalty", 300, "cost", "class-2 turn; eight times it is the double-turn penalty"},
    {"turn3_penalty", 10000, "cost", "class-3 turn (a U-turn); a stored manoeuvre"},
    {"target_open_radius", 0, "map units", "around the target the table pruning is skipped (0: never)"},
    {"hash_capacity_c", 22011, "slots", "edge hash main table with flag C"},
    {"hash_capacity", 22011, "slots", "edge hash main table without flag C"},
    {"cross_capacity_c", 12253, "slots", "edge hash cross-tile table with flag C"},
    {"cross_capacity", 12253, "slots", "edge hash cross-tile table without flag C"},
};

// ---- Road classes of the map compiler ----------------------------------------

// A speed class stands for a travel speed: classes 0 to 7 in km/h. A road's
// class is the first whose speed its own speed (its limit, or its kind's
// default) reaches at the lower bound given, about where the nearer class
// (by the ratio of the speeds) changes.
inline constexpr int SPEED_CLASS_KMH[SPEED_CLASSES] = {130, 75, 60, 50, 30, 20, 10, 10};
inline constexpr int SPEED_CLASS_FROM_KMH[SPEED_CLASSES - 1] = {100, 70, 55, 40, 25, 15, 0};

// Categories and default speeds of OpenStreetMap road kinds: category 0 the
// motorways down to 6 the service roads. Categories up to 2 lie on the main
// level of the graph; category limits prune categories 5 and above.
struct XrRoadClass {
    const char* highway;
    int category;
    int kmh;
};
inline constexpr XrRoadClass ROAD_CLASSES[] = {
    {"motorway", 0, 120},     {"motorway_link", 1, 60}, {"trunk", 1, 90},          {"trunk_link", 2, 50},
    {"primary", 2, 70},       {"primary_link", 3, 50},  {"secondary", 3, 60},      {"secondary_link", 4, 40},
    {"tertiary", 4, 50},      {"tertiary_link", 4, 40}, {"unclassified", 5, 50},   {"residential", 5, 30},
    {"living_street", 6, 10}, {"service", 6, 20},       {"road", 5, 30},
};
inline constexpr XrPolicyValue MAIN_MAX_CATEGORY{"main_max_category", 2, "category",
                                                 "categories up to this lie on the graph's main level"};
// A minor road that carries through traffic between higher roads (a
// connector, a tunnel or pass road) is raised to this category, the lowest
// that no category limit prunes, ...
inline constexpr XrPolicyValue CONNECTOR_CATEGORY{"connector_category", 4, "category",
                                                  "the category a through connector is raised to"};
// ... when the higher roads' own way between its ends is this much longer
// (in 1/100) or longer than the limit below.
inline constexpr XrPolicyValue CONNECTOR_DETOUR{"connector_detour", 150, "1/100",
                                                "the higher roads' way between a connector's ends against its length"};
inline constexpr XrPolicyValue CONNECTOR_MAX_LENGTH{"connector_max_length", 20000, "map units",
                                                    "longest chain of minor roads taken as a connector"};
inline constexpr XrPolicyValue CONNECTOR_SEARCH{"connector_search", 60000, "map units",
                                                "how far the higher roads' way is followed before it counts as none"};
// A minor way that saves less than this is no connector: the pruning keeps
// minor roads near both ends of a route, and a short cut between two higher
// roads rarely matters beyond them.
inline constexpr XrPolicyValue CONNECTOR_LEAST_GAIN{"connector_least_gain", 1000, "map units",
                                                    "the least length a connector saves"};
inline constexpr XrPolicyValue CONNECTOR_WEIGHING_CLASS{"connector_weighing_class", 3, "speed class",
                                                        "lengths of the connector search are weighed as this class"};
inline constexpr XrPolicyValue CONNECTOR_MAX_VISITS{"connector_max_visits", 50000, "nodes",
                                                    "a connector search that reaches more nodes gives up"};
// The backbone of the network: the highest category (lowest number) whose
// largest connected part spans this share of the whole network's diagonal.
// Categories up to it, and up to the connector category, are never pruned.
inline constexpr XrPolicyValue BACKBONE_SHARE{"backbone_share", 75, "1/100",
                                              "share of the network a backbone category spans"};
// Parts of the road network apart from its largest one and shorter than
// this (length of road) are left out of the map.
inline constexpr XrPolicyValue ISOLATED_PART_LENGTH{"isolated_part_length", 1000, "map units",
                                                    "the shortest road network part kept beside the largest"};

inline int speed_class_of_kmh(int kmh)
{
    for (int c = 0; c < SPEED_CLASSES - 1; ++c)
        if (kmh >= SPEED_CLASS_FROM_KMH[c])
            return c;
    return SPEED_CLASSES - 2;
}

} // namespace xr_routing_policy
