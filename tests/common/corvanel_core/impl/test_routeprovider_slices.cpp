// A long route search on the GLib loop lets the loop run between its
// slices: timeouts keep firing while it runs, a calculation asked for
// meanwhile waits for its end, and the map closing stops it.
#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <glib.h>
#include <gtest/gtest.h>

#include "provider_files.h"
#include "route_world.h"
#include "tests/common/graph/graph_fixture.h"

using namespace xr_route_world;

namespace {

// 300 x 300 junctions 200 units apart: a search from corner to corner
// expands far more than one slice's edges.
struct LongSearch : ::testing::Test {
    LongSearch()
    {
        XrGridOptions g;
        g.columns = g.rows = 300;
        g.jitter = 30;
        g.drop = 0.03;
        g.oneway = 0.05;
        g.long_links = 0;
        g.bends = 0;
        EXPECT_TRUE(write_map(xr_make_grid_network(g), result));
        from = XrPoint(g.origin_x + 5 * g.spacing, g.origin_y + 5 * g.spacing);
        to = XrPoint(g.origin_x + 290 * g.spacing, g.origin_y + 290 * g.spacing);
        world = std::make_unique<World>();
        EXPECT_TRUE(world->opened);
        world->settings.set_tollroads(XrRouteProvider::POLICY_ALLOW);
        world->settings.set_ferry(XrRouteProvider::POLICY_ALLOW);
    }

    ProviderFiles files;
    XrGraphWriterResult result;
    std::unique_ptr<World> world;
    XrPoint from, to;
};

// A bound for a search that never ends, not for its time: the search takes
// 16 s under the sanitizers alone and several times that on a loaded machine.
constexpr int kHangMs = 600000;

// A 2 ms timeout that runs an action on its ticks while a search runs.
struct Ticker {
    explicit Ticker(const int& calculating) : calculating(calculating)
    {
        source = g_timeout_add(2, &Ticker::tick, this);
    }
    ~Ticker() { g_source_remove(source); }
    static gboolean tick(gpointer data)
    {
        auto* t = static_cast<Ticker*>(data);
        if (t->calculating != 0) {
            ++t->during_search;
            if (t->action && t->during_search == 2) // a slice in
                t->action();
        }
        return G_SOURCE_CONTINUE;
    }

    const int& calculating;
    guint source = 0;
    int during_search = 0;
    std::function<void()> action;
};

TEST_F(LongSearch, TheLoopRunsBetweenSlicesAndTheRouteIsFound)
{
    auto p = world->make_provider();
    Ticker ticker(world->calculating);
    p->set_start_and_destination(World::place(from, L"A"), World::place(to, L"B"));
    ASSERT_TRUE(world->run_until_calculated(kHangMs));
    EXPECT_GE(ticker.during_search, 2); // the timeout fired inside the search
    EXPECT_EQ(world->listener.log, (std::vector<std::string>{"started", "finished", "changed"}));
    EXPECT_EQ(world->layer.get_route_count(), 1);
    EXPECT_TRUE(p->has_route());
}

TEST_F(LongSearch, RequestsDuringTheSearchRunAfterItAndTheMapClosingStopsIt)
{
    const struct {
        const char* name;
        bool close_map;
        std::vector<std::string> log;
        int routes;
    } cases[] = {
        // The second calculation starts after the first one finished.
        {"new destination", false, {"started", "finished", "changed", "started", "finished", "changed"}, 1},
        {"map closing", true, {"started", "finished", "changed"}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        world->listener.log.clear();
        world->ui.log.clear();
        auto p = world->make_provider();
        Ticker ticker(world->calculating);
        XrRouteProviderImpl* provider = p.get();
        ticker.action = [&] {
            if (c.close_map)
                provider->on_map_closing();
            else
                provider->set_start_and_destination(World::place(to, L"B"), World::place(from, L"A"));
        };
        p->set_start_and_destination(World::place(from, L"A"), World::place(to, L"B"));
        const size_t events = c.log.size();
        ASSERT_TRUE(World::run_until([&] { return world->listener.log.size() >= events; }, kHangMs))
            << ::testing::PrintToString(world->listener.log);
        // Nothing more comes.
        World::run_until([] { return false; }, 300);
        EXPECT_EQ(world->listener.log, c.log);
        EXPECT_EQ(world->layer.get_route_count(), c.routes);
        if (c.close_map) {
            // Ended as a cancelled search, without the no-route message.
            EXPECT_NE(std::find(world->ui.log.begin(), world->ui.log.end(), "active"), world->ui.log.end());
            EXPECT_EQ(world->status, XrRouteProvider::STATUS_FAILED);
        }
        p->set_route_layer(&world->layer);
    }
}

} // namespace
