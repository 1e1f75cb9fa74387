// Road classes of the map compiler: a minor road that carries through
// traffic between higher roads keeps a class the route search's pruning
// does not drop.
#include <gtest/gtest.h>

#include "common/graph/xr_routingpolicy.h"
#include "support/xr_text_network.h"
#include "tools/mapgen/graph_writer.h"

namespace {

// Two valley roads joined by a tunnel (TU) under the ridge between them; the
// higher roads' own way round runs 55 km. A minor loop (TPV) beside the
// valley road, a dead end (DQ) and a long forest road (CZ, 25 km) to a
// village road are no connectors.
const char* const VALLEYS = R"(
    cell 1000
           P
    A-----T-V-----B-----------------G
          |                         |
          |                         |
    C-----U-------D-----------------H
                   Q
    way   category
    AT    3
    TV    3
    VB    3
    BG    3
    GH    3
    CU    3
    UD    3
    DH    3
    TU    5
    TPV   5
    DQ    6
)";

TEST(RoadClasses, ATunnelBetweenTwoValleysIsRaisedToTheConnectorCategory)
{
    XrTextNetwork m = xr_text_network(VALLEYS);
    EXPECT_EQ(xr_raise_connectors(m.net), 1);
    EXPECT_EQ(m.net.edges[m.way("TU")].category, xr_routing_policy::CONNECTOR_CATEGORY.value);
    EXPECT_EQ(m.net.edges[m.way("TPV")].category, 5);
    EXPECT_EQ(m.net.edges[m.way("DQ")].category, 6);
    EXPECT_EQ(m.net.edges[m.way("AT")].category, 3);
}

TEST(RoadClasses, AChainOfMinorRoadsCountsWholeAndALongOneStaysMinor)
{
    // The tunnel in three pieces joined end to end is raised whole; the
    // same road 25 km long is not a connector.
    XrTextNetwork chain = xr_text_network(R"(
        cell 1000
        A-----T-----B-----------------G
              J                       |
              K                       |
        C-----U-----D-----------------H
        way  category
        AT   3
        TB   3
        BG   3
        GH   3
        CU   3
        UD   3
        DH   3
        TJ   5
        JK   6
        KU   5
    )");
    EXPECT_EQ(xr_raise_connectors(chain.net), 3);
    for (const char* w : {"TJ", "JK", "KU"})
        EXPECT_EQ(chain.net.edges[chain.way(w)].category, 4) << w;

    XrTextNetwork long_road = xr_text_network(R"(
        cell 1000 25000
        A-----T-----B-----------------G
              |                       |
        C-----U-----D-----------------H
        way  category
        AT   3
        TB   3
        BG   3
        GH   3
        CU   3
        UD   3
        DH   3
        TU   5
    )");
    EXPECT_EQ(xr_raise_connectors(long_road.net), 0);
}

} // namespace
