// One computed route: its edges (segments) and its instructions
// (directives), both stored from the destination back to the start.
#pragma once

#include <cstdint>
#include <memory>

#include "common/container/xr_blockstorage.h"
#include "common/db/xr_gid.h"
#include "common/geometry/xr_geometry.h"
#include "common/geometry/xr_polygon.h"

struct XrRouteSegment {
    enum : std::uint8_t {
        FLAG_TILE = 1,
        FLAG_RESTRICTED = 2,
        FLAG_ALONG = 4,       // driven in the order of the geometry points
        FLAG_FIRST = 8,       // first edge of the route
        FLAG_NOT_END = 16,    // the edge's end flag is clear
    };
    XrGid gid = 0;
    int x = 0;
    int y = 0;
    int length = 0;
    std::uint8_t flags = 0;
    std::uint8_t kind = 0; // bits 0-2 speed class, bits 3-6 road type

    int speed_class() const { return kind & 7; }
    int road_type() const { return (kind >> 3) & 15; }
};

class XrRouteInstructions {
public:
    struct XrRouteDirective {
        // The words of a directive. The two distances count from the target
        // as built; the route layer turns them round to count from the start.
        enum Word : int {
            W_CODE = 0,              // the directive code (CODE_...)
            W_TURN_DATA = 1,         // roundabout entry: exit count (bits 0-15), exit angle in degrees
                                     // (bits 16-30), the exit's direction bit (31); a turn: its road count
            W_EXIT_GID = 2,          // roundabout entry: gid of the exit edge; a turn of class 1: 1 when
                                     // no other road competes there
            W_PREV_DISTANCE = 3,     // distance at the instruction before this one on the route
            W_DISTANCE = 4,          // distance at this instruction
            W_FIRST_SEGMENT = 5,     // segment count when the instruction before it was made
            W_SEGMENT = 6,           // index of the segment at which the instruction applies
            W_JUNCTION_DISTANCE = 7, // back to the nearest side road on its side (else to the instruction
                                     // before it); 0 = none
            W_AFTER_DISTANCE = 8,    // the same for the second such side road; 0 = none
            W_CLOSE_FLAG = 9,        // 1: the nearest side road is a close manoeuvre
            W_SPARE = 10,            // 0
            WORD_COUNT = 11,
        };
        std::uint32_t words[WORD_COUNT] = {};
        std::uint32_t code() const { return words[W_CODE]; }
        // A word read as a signed value (distances, segment indices).
        int value(Word w) const { return static_cast<int>(words[w]); }
    };

    // Directive codes: the side bit of a turn picks the left code (clear)
    // or the right one (set).
    enum : std::uint32_t {
        CODE_NONE = 0,                 // no instruction (a fused or dropped one)
        CODE_KEEP = 1,                 // straight on where a road forks off
        CODE_SLIGHT_LEFT = 2,
        CODE_LEFT = 3,
        CODE_SLIGHT_RIGHT = 4,
        CODE_RIGHT = 5,
        CODE_UTURN = 6,
        CODE_DESTINATION = 7,
        CODE_MOTORWAY_EXIT_LEFT = 8,   // leaving a motorway or toll road
        CODE_MOTORWAY_EXIT_RIGHT = 9,
        CODE_RAMP_LEFT = 10,           // onto a ramp or toll road
        CODE_RAMP_RIGHT = 11,
        CODE_UNUSED = 12,              // never made; shows no signpost
        CODE_ROUNDABOUT = 13,          // entering a roundabout
        CODE_ROUNDABOUT_EXIT = 14,
        CODE_LANE_LEFT = 15,
        CODE_LANE_RIGHT = 16,
        CODE_KEEP_LEFT = 17,
        CODE_KEEP_RIGHT = 18,
        CODE_LANE_TURN_LEFT = 19,
        CODE_LANE_TURN_RIGHT = 20,
    };
    static bool is_motorway_exit(std::uint32_t code)
    {
        return code == CODE_MOTORWAY_EXIT_LEFT || code == CODE_MOTORWAY_EXIT_RIGHT;
    }
    static bool is_ramp(std::uint32_t code) { return code == CODE_RAMP_LEFT || code == CODE_RAMP_RIGHT; }
    // The turns, slight or not, to either side.
    static bool is_turn(std::uint32_t code) { return code >= CODE_SLIGHT_LEFT && code <= CODE_RIGHT; }
    // The lane and keep codes, 15 to 18.
    static bool is_lane(std::uint32_t code) { return code >= CODE_LANE_LEFT && code <= CODE_KEEP_RIGHT; }

    XrRouteInstructions();
    ~XrRouteInstructions();
    XrRouteInstructions(const XrRouteInstructions&) = delete;
    XrRouteInstructions& operator=(const XrRouteInstructions&) = delete;

    // The junction of an instruction: the end of the edge the driver leaves
    // there (its last point when driven along its geometry, else its first),
    // read from the route layer's edge polyline cache (loaded when absent;
    // the pinned first edge allowed for the route's first edge). False when
    // the directive names no segment or the edge has no polyline.
    template <class RouteLayer>
    bool get_directive_point(const XrRouteDirective& directive, RouteLayer* layer, XrPoint& out)
    {
        const XrRouteSegment* s = segments.get_item_ptr(directive.value(XrRouteDirective::W_SEGMENT));
        if (s == nullptr || layer == nullptr)
            return false;
        const XrPolygon* line = layer->get_edge_polygon(s->gid, true, (s->flags & XrRouteSegment::FLAG_FIRST) != 0);
        if (line == nullptr || line->get_point_count() == 0)
            return false;
        return line->get_point((s->flags & XrRouteSegment::FLAG_ALONG) != 0 ? line->get_point_count() - 1 : 0, out);
    }

    // The bounding box of the segments' reference points; unchanged without segments.
    void get_bounds(XrRectangle& out) const;
    bool contains_gid(XrGid gid) const;
    // A segment of that road type, or (when asked) a restricted one.
    bool uses_road_type(int road_type, bool restricted = false) const;
    bool uses_ferry() const;

    int route_mode = 0;
    std::unique_ptr<XrPolygon> start_geometry;
    std::unique_ptr<XrPolygon> end_geometry;
    XrBlockStorage<XrRouteDirective> directives;
    XrBlockStorage<XrRouteSegment> segments;
    int start_x = 0, start_y = 0;
    int target_x = 0, target_y = 0;
    int total_length = 0;
    int travel_time = 0;
    // The route begins with a turn at the car (a U-turn): the car's road is
    // one-way against it there, or no route led on (xr_carstart.h).
    bool turns_at_start = false;
};
