/*
 * Gives a route search its starting parameters by copying the routing policy's defaults into one
 * object.
 */
#include "common/graph/xr_routingparams.h"

#include <algorithm>
#include <iterator>

#include "common/graph/xr_graphlayout.h"


// The table pointers aim at this object's own rows, so a memberwise copy would still point into
// the source.
XrRoutingParams::XrRoutingParams()
    : level_mode(static_cast<std::uint32_t>(xr_routing_policy::LEVEL_MODE.value)),
      level_distance(static_cast<std::uint32_t>(xr_routing_policy::LEVEL_DISTANCE.value)), geom_opt(true), flag_b(false), flag_c(true), rows_per_table(5),
      table_a(a1), table_b(b1), table_c(c1), borders_file("borders.pts")
{
    using xr_routing_policy::PRUNING;
    // This order must match the first index of PRUNING: t = 3 fills a2, whose row 3 becomes
    // 250000, 19, 16.
    Row* tables[6] = {a1, b1, c1, a2, b2, c2};
    for (int t = 0; t < 6; ++t)
        for (int r = 0; r < 5; ++r)
            tables[t][r] = Row{PRUNING[t][r][0], PRUNING[t][r][1], PRUNING[t][r][2]};
    std::copy(std::begin(xr_routing_policy::CATEGORY_LIMITS), std::end(xr_routing_policy::CATEGORY_LIMITS),
              category_limits1);
    std::copy(std::begin(xr_routing_policy::CATEGORY_LIMITS), std::end(xr_routing_policy::CATEGORY_LIMITS),
              category_limits2);
    std::copy(std::begin(xr_graph::ROUTING_VALUE_DEFAULTS), std::end(xr_graph::ROUTING_VALUE_DEFAULTS), values);
}
