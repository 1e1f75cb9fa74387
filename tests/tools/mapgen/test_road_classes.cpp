// Road classes of the map compiler: a minor road that carries through
// traffic between higher roads keeps a class the route search's pruning
// does not drop.
#include <gtest/gtest.h>

#include <string>
#include <vector>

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
    // The map draws the tunnel as it was.
    ASSERT_EQ(m.net.drawn_categories.size(), m.net.edges.size());
    EXPECT_EQ(m.net.drawn_categories[m.way("TU")], 5);
    EXPECT_EQ(m.net.drawn_categories[m.way("AT")], 3);
}

// The search alone leaves the network as it was; raising what it found
// gives the network that xr_raise_connectors gives.
TEST(RoadClasses, TheSearchOnlyReadsTheNetworkAndTheRaisingFollowsIt)
{
    XrTextNetwork m = xr_text_network(VALLEYS);
    const XrNetwork before = m.net;
    const std::vector<char> raise = xr_find_connectors(m.net);
    ASSERT_EQ(raise.size(), m.net.edges.size());
    for (size_t i = 0; i < raise.size(); ++i)
        EXPECT_EQ(raise[i] != 0, i == m.way("TU")) << i;
    ASSERT_EQ(m.net.edges.size(), before.edges.size());
    for (size_t i = 0; i < m.net.edges.size(); ++i)
        EXPECT_EQ(m.net.edges[i].category, before.edges[i].category) << i;
    EXPECT_TRUE(m.net.drawn_categories.empty());

    XrNetwork raised = before;
    EXPECT_EQ(xr_apply_connectors(m.net, raise), xr_raise_connectors(raised));
    for (size_t i = 0; i < m.net.edges.size(); ++i)
        EXPECT_EQ(m.net.edges[i].category, raised.edges[i].category) << i;
    EXPECT_EQ(m.net.drawn_categories, raised.drawn_categories);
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

TEST(RoadClasses, AConnectorWithSideRoadsIsRaisedAndItsSideRoadsAreNot)
{
    // The tunnel road has a side road at J (a dead end to S) and a village
    // loop (JKL) at its middle: the way through is raised, the rest stays.
    XrTextNetwork m = xr_text_network(R"(
        cell 1000
        A-----T-----B-----------------G
              |                       |
              J-S                     |
              |\                      |
              L-K                     |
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
        TJ   5
        JL   5
        LU   5
        JS   6
        JK   5
        KL   5
    )");
    EXPECT_EQ(xr_raise_connectors(m.net), 3);
    for (const char* w : {"TJ", "JL", "LU"})
        EXPECT_EQ(m.net.edges[m.way(w)].category, xr_routing_policy::CONNECTOR_CATEGORY.value) << w;
    EXPECT_EQ(m.net.edges[m.way("JS")].category, 6);
    EXPECT_EQ(m.net.edges[m.way("JK")].category, 5);
    EXPECT_EQ(m.net.edges[m.way("KL")].category, 5);
}

TEST(RoadClasses, AWayIsWeighedByTheSpeedsOfBothSides)
{
    // The higher roads' way round by X is a sixth longer than the minor road
    // TU: by length alone no connector, but when the higher roads are slow
    // and the minor road fast the quickest search needs it.
    struct Case {
        int minor_speed, higher_speed;
        bool raised;
    };
    for (const Case& c : {Case{3, 3, false}, Case{1, 4, true}, Case{4, 1, false}}) {
        XrTextNetwork m = xr_text_network(R"(
            cell 1000
                 X
            |
            |
            T---------U
            way  category  speed
            TX   3         )" + std::to_string(c.higher_speed) + R"(
            XU   3         )" + std::to_string(c.higher_speed) + R"(
            TU   5         )" + std::to_string(c.minor_speed) + R"(
        )");
        EXPECT_EQ(xr_raise_connectors(m.net), c.raised ? 1 : 0) << c.minor_speed << " " << c.higher_speed;
    }
}

TEST(RoadClasses, AShortCutThatSavesLittleStaysMinor)
{
    // The minor road TU against the higher roads' way round by A and B, two
    // and a half times as long: raised only when it saves a kilometre (all
    // roads stored as class 2, which the search reads as the middle class 3).
    for (const int cell : {100, 300}) {
        XrTextNetwork m = xr_text_network("cell " + std::to_string(cell) + R"(
            A---B
            |   |
            |   |
            T---U
            way  category  speed
            TA   3         2
            AB   3         2
            BU   3         2
            TU   5         2
        )");
        EXPECT_EQ(xr_raise_connectors(m.net), cell == 300 ? 1 : 0) << cell;
        EXPECT_EQ(m.net.drawn_categories.empty(), cell != 300) << cell;
    }
}

} // namespace

TEST(RoadClasses, OfTwoEqualWaysTheOneByTheLowerNumberedNodesIsRaised)
{
    // Two minor ways of the same length join the valley roads, by J and L
    // and by K and M. The search settles the nodes at the same distance
    // lowest numbered first, and nodes are numbered as the edges first
    // reach them: the way listed first is the one raised.
    const std::string grid = R"(
        cell 1000
        A-----T-----B-----------------G
             J K                      |
             L M                      |
        C-----U-----D-----------------H
        way  category
    )";
    const std::vector<std::string> valleys = {"AT", "TB", "BG", "GH", "CU", "UD", "DH"};
    const std::vector<std::string> left = {"TJ", "JL", "LU"}, right = {"TK", "KM", "MU"};
    for (const bool left_first : {true, false}) {
        std::string text = grid;
        for (const std::string& w : valleys)
            text += w + " 3\n";
        for (const auto* ways : {left_first ? &left : &right, left_first ? &right : &left})
            for (const std::string& w : *ways)
                text += w + " 5\n";
        XrTextNetwork m = xr_text_network(text);
        EXPECT_EQ(xr_raise_connectors(m.net), 3) << left_first;
        for (const std::string& w : left)
            EXPECT_EQ(m.net.edges[m.way(w)].category == 4, left_first) << w;
        for (const std::string& w : right)
            EXPECT_EQ(m.net.edges[m.way(w)].category == 4, !left_first) << w;
    }
}

// The backbone is the lowest category whose roads, with the major ones,
// have a connected part spanning three quarters of the network's extent:
// a part's extent is that of all its points, bends too, and grows as a
// higher category joins parts.
TEST(RoadClasses, TheBackboneIsTheLowestCategoryWhosePartSpansTheNetwork)
{
    struct Case {
        const char* what;
        const char* text;
        int backbone;
    };
    const Case cases[] = {
        {"two halves joined by a category 2 road", R"(
            cell 1000
            A-----B-C-----D
            way category
            AB  1
            BC  2
            CD  1
        )",
         2},
        {"a road whose ends lie close but whose bend spans the network", R"(
            cell 1000
            AB----------X
            C
            way category
            AXB 0
            AC  3
        )",
         0},
        {"two halves never joined", R"(
            cell 1000
            A-----B C-----D
            way category
            AB  0
            CD  0
        )",
         7},
    };
    for (const Case& c : cases) {
        const XrTextNetwork m = xr_text_network(c.text);
        EXPECT_EQ(xr_backbone_category(m.net), c.backbone) << c.what;
    }
}
