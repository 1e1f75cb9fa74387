/*
 * Turns the stretch of route ahead into edge penalties and hands them to a search. add_detour
 * fills two sets in turn, so a new detour replaces the older one, and apply adds both to the
 * search, where an edge found in both has its values summed.
 */
#include "common/graph/xr_detourstate.h"

#include <algorithm>

#include "common/graph/xr_dijkstrapath.h"
#include "common/graph/xr_routeinstructions.h"
#include "common/graph/xr_routingpolicy.h"

XrDetourState::XrDetourState()
{
    penalties_a.reserve(128);
    penalties_b.reserve(128);
}

void XrDetourState::add_detour(const XrRouteInstructions* route, int segment, int kind)
{
    if (kind == KIND_CLEAR || route == nullptr || kind < KIND_SHORT || kind > KIND_CLEAR) {
        penalties_a.clear();
        penalties_b.clear();
        request_count = 0;
        return;
    }
    ++request_count;
    std::vector<XrPenalty>* target;
    if (use_second) {
        use_second = 0;
        target = &penalties_b;
    } else {
        use_second = 1;
        target = &penalties_a;
    }
    target->clear();
    const int count = route->segments.items();
    // Segments are driven from the highest index down to 0, so the road ahead is start, start - 1
    // and so on. An empty route gives start -1 and no penalties.
    const int start = segment == -1 ? count - 1 : std::min(segment, count - 1);
    long long total = 0;
    for (int i = start; i >= 0; --i)
        total += route->segments.get_item_ptr(i)->length;
    static_assert(KIND_SHORT == 0 && KIND_LONG == 2, "the detour kinds index the policy's table");
    const xr_routing_policy::XrDetourKind& policy = xr_routing_policy::DETOUR_KINDS[kind];
    const long long maximum = policy.largest_penalty;
    long long span = total / policy.span_divisor;
    if (policy.span_cap >= 0)
        span = std::min(span, static_cast<long long>(policy.span_cap));
    long long remaining = span;
    for (int i = start; i >= 0 && remaining > 0; --i) {
        const XrRouteSegment* s = route->segments.get_item_ptr(i);
        // Falls in steps of 1/128: with a span of 1000 and 250 already passed, 750 * 128 / 1000 =
        // 96, so 96/128 of the maximum is charged.
        const long long penalty = maximum * ((remaining * 128) / span) / 128;
        target->push_back(XrPenalty{s->gid, static_cast<int>(penalty)});
        remaining -= s->length;
    }
}

void XrDetourState::apply(XrDijkstraPath2& search) const
{
    for (const XrPenalty& p : penalties_a)
        search.add_edge_penalty(p.gid, p.penalty);
    for (const XrPenalty& p : penalties_b)
        search.add_edge_penalty(p.gid, p.penalty);
}
