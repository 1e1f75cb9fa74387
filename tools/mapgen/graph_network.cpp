// Fitting a road network to the route search before its graph is written:
// the backbone of major roads, the category limits, the edge hash
// capacities, and the minor roads raised as connectors.
#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <queue>
#include <span>
#include <unordered_map>
#include <vector>

#include "common/graph/xr_graphaccessor.h"
#include "common/graph/xr_graphlayout.h"
#include "tools/mapgen/end_points.h"
#include "tools/mapgen/graph_writer.h"
#include "tools/mapgen/parallel.h"

namespace {
using namespace xr_graph;

struct Extent {
    std::int64_t left = 0, top = 0, right = -1, bottom = -1;
    void add(const XrPoint& p)
    {
        if (right < left) {
            left = right = p.x;
            top = bottom = p.y;
            return;
        }
        left = std::min<std::int64_t>(left, p.x);
        right = std::max<std::int64_t>(right, p.x);
        top = std::min<std::int64_t>(top, p.y);
        bottom = std::max<std::int64_t>(bottom, p.y);
    }
    void add(const Extent& e)
    {
        if (e.right < e.left)
            return;
        add(XrPoint(static_cast<int>(e.left), static_cast<int>(e.top)));
        add(XrPoint(static_cast<int>(e.right), static_cast<int>(e.bottom)));
    }
    double diagonal() const
    {
        return right < left ? 0.0 : std::hypot(static_cast<double>(right - left), static_cast<double>(bottom - top));
    }
};

struct PointHash {
    size_t operator()(const XrPoint& p) const
    {
        return std::hash<std::uint64_t>()((static_cast<std::uint64_t>(static_cast<std::uint32_t>(p.x)) << 32) ^
                                          static_cast<std::uint32_t>(p.y));
    }
};

// The extent of the largest connected part (by extent) of the edges of
// category up to max_category; edges meet at equal end points.
double largest_part_diagonal(const XrNetwork& net, int max_category)
{
    std::unordered_map<XrPoint, int, PointHash> ends;
    std::vector<int> parent;
    auto find = [&](int a) {
        while (parent[static_cast<size_t>(a)] != a)
            a = parent[static_cast<size_t>(a)] = parent[static_cast<size_t>(parent[static_cast<size_t>(a)])];
        return a;
    };
    auto node = [&](const XrPoint& p) {
        auto [it, added] = ends.try_emplace(p, static_cast<int>(parent.size()));
        if (added)
            parent.push_back(it->second);
        return it->second;
    };
    std::vector<std::pair<int, size_t>> used;
    for (size_t i = 0; i < net.edge_count(); ++i) {
        const std::span<const XrPoint> points = net.points(i);
        if (net.values(i).category > max_category || points.size() < 2)
            continue;
        const int a = find(node(points.front())), b = find(node(points.back()));
        if (a != b)
            parent[static_cast<size_t>(a)] = b;
        used.emplace_back(b, i);
    }
    std::unordered_map<int, Extent> parts;
    for (const auto& [n, e] : used) {
        Extent& x = parts[find(n)];
        for (const XrPoint& p : net.points(e))
            x.add(p);
    }
    double best = 0;
    for (const auto& [n, x] : parts)
        best = std::max(best, x.diagonal());
    return best;
}

Extent network_extent(const XrNetwork& net)
{
    Extent x;
    for (size_t i = 0; i < net.edge_count(); ++i)
        for (const XrPoint& p : net.points(i))
            x.add(p);
    return x;
}

} // namespace

int xr_backbone_category(const XrNetwork& net)
{
    const double whole = network_extent(net).diagonal();
    const double share = xr_routing_policy::BACKBONE_SHARE.value / 100.0;
    for (int c = 0; c < 7; ++c)
        if (largest_part_diagonal(net, c) >= share * whole && whole > 0)
            return c;
    return 7;
}

namespace {

double polyline_length(std::span<const XrPoint> pts)
{
    double len = 0;
    for (size_t i = 1; i < pts.size(); ++i)
        len += std::hypot(static_cast<double>(pts[i].x) - pts[i - 1].x, static_cast<double>(pts[i].y) - pts[i - 1].y);
    return len;
}

// The nodes of a network (edge ends by position) and the edges at each
// as arcs to the node across: the minor edges' arcs first, then the higher
// ones', each in edge order.
struct XrNodeIndex {
    struct Arc {
        int across;
        int edge;
    };
    std::vector<int> from, to; // node of each edge's first and last point
    std::vector<int> first; // arcs at node k: arcs[first[k] .. first[k + 1])
    std::vector<int> higher; // the first of node k's arcs on a higher edge
    std::vector<Arc> arcs;

    XrNodeIndex(const XrNetwork& net, const std::vector<char>& is_minor)
    {
        const size_t count = number_nodes(net);
        first.assign(count + 1, 0);
        higher.assign(count, 0);
        for (size_t i = 0; i < from.size(); ++i)
            for (int k : {from[i], to[i]})
                if (k >= 0) {
                    ++first[static_cast<size_t>(k) + 1];
                    higher[static_cast<size_t>(k)] += is_minor[i];
                }
        for (size_t k = 1; k < first.size(); ++k)
            first[k] += first[k - 1];
        arcs.resize(static_cast<size_t>(first.back()));
        std::vector<int> minor_fill(first.begin(), first.end() - 1);
        for (size_t k = 0; k < count; ++k)
            higher[k] += first[k];
        std::vector<int> higher_fill(higher);
        for (size_t i = 0; i < from.size(); ++i)
            for (int k : {from[i], to[i]})
                if (k >= 0) {
                    int& fill = (is_minor[i] ? minor_fill : higher_fill)[static_cast<size_t>(k)];
                    arcs[static_cast<size_t>(fill++)] = {other_end(static_cast<int>(i), k), static_cast<int>(i)};
                }
    }
    std::span<const Arc> minor_arcs(int k) const
    {
        return arcs_between(first[static_cast<size_t>(k)], higher[static_cast<size_t>(k)]);
    }
    std::span<const Arc> higher_arcs(int k) const
    {
        return arcs_between(higher[static_cast<size_t>(k)], first[static_cast<size_t>(k) + 1]);
    }
    int other_end(int e, int k) const
    {
        return from[static_cast<size_t>(e)] == k ? to[static_cast<size_t>(e)] : from[static_cast<size_t>(e)];
    }

private:
    std::span<const Arc> arcs_between(int a, int b) const { return {arcs.data() + a, static_cast<size_t>(b - a)}; }

    // Nodes numbered in the order their points are first met (each edge's
    // first point, then its last). Returns the number of nodes.
    size_t number_nodes(const XrNetwork& net)
    {
        const size_t n = net.edge_count();
        auto key_of = [&](std::uint32_t end) {
            const std::span<const XrPoint> points = net.points(end / 2);
            const XrPoint& p = end % 2 ? points.back() : points.front();
            return static_cast<std::uint64_t>(static_cast<std::uint32_t>(p.x)) << 32 | static_cast<std::uint32_t>(p.y);
        };
        from.assign(n, -1);
        to.assign(n, -1);
        const std::vector<int> number = xr_number_end_points(
            static_cast<std::uint32_t>(2 * n), key_of, [&](std::uint32_t end) { return !net.points(end / 2).empty(); });
        size_t count = 0;
        for (size_t i = 0; i < n; ++i) {
            from[i] = number[2 * i];
            to[i] = number[2 * i + 1];
            count = std::max(count, static_cast<size_t>(std::max(from[i], to[i]) + 1));
        }
        return count;
    }
};

// The open nodes of a search, nearest (then lowest numbered) first: a heap
// of four children to a node, shallower than a binary one. Any heap takes
// them out in the same order, as no two are equal. Each is held as one
// number, its distance's bits (which order as the distances do, these
// being never negative) above its node's, compared without branches.
class OpenNodes {
public:
    struct Item {
        double dist;
        int node;
    };
    bool empty() const { return keys.empty(); }
    void clear() { keys.clear(); }
    void push(Item item)
    {
        const Key key =
            static_cast<Key>(std::bit_cast<std::uint64_t>(item.dist)) << 32 | static_cast<std::uint32_t>(item.node);
        size_t i = keys.size();
        keys.push_back(key);
        while (i > 0) {
            const size_t parent = (i - 1) / 4;
            if (keys[parent] < key)
                break;
            keys[i] = keys[parent];
            i = parent;
        }
        keys[i] = key;
    }
    Item pop()
    {
        const Key top = keys.front();
        const Key last = keys.back();
        keys.pop_back();
        const size_t n = keys.size();
        size_t i = 0;
        for (size_t c; (c = 4 * i + 1) < n;) {
            size_t best = c;
            for (size_t j = c + 1; j < std::min(c + 4, n); ++j)
                best = keys[j] < keys[best] ? j : best;
            if (last < keys[best])
                break;
            keys[i] = keys[best];
            i = best;
        }
        if (n > 0)
            keys[i] = last;
        return {std::bit_cast<double>(static_cast<std::uint64_t>(top >> 32)), static_cast<int>(top & 0xFFFFFFFFu)};
    }

private:
    using Key = unsigned __int128;
    std::vector<Key> keys;
};

namespace policy = xr_routing_policy;

// The search for connectors: bounded searches from each portal (a node
// where minor roads meet a higher one) over the minor roads and over the
// higher ones.
class ConnectorSearch {
public:
    ConnectorSearch(const XrNetwork& net, int minor_from)
        : is_minor(minor_edges(net, minor_from)), nodes(net, is_minor), node_count(nodes.first.size() - 1)
    {
        const size_t n = net.edge_count();
        // Each edge's speed class, read once.
        std::vector<std::uint8_t> speed_of(n);
        for (size_t i = 0; i < n; ++i) {
            const XrNetworkEdgeValues& v = net.values(i);
            int type = v.road_type, speed = v.speed_class;
            decode_type_and_speed(type, speed);
            speed_of[i] = static_cast<std::uint8_t>(std::clamp<int>(speed, 0, policy::SPEED_CLASSES - 1));
        }
        // A portal joins minor roads to a higher one: minor ways between
        // two portals are the candidates.
        portal.assign(node_count, 0);
        for (size_t k = 0; k < node_count; ++k) {
            const int at = static_cast<int>(k);
            portal[k] = !nodes.minor_arcs(at).empty() && !nodes.higher_arcs(at).empty();
        }
        count_later_portals();
        // Ways are measured as the quickest and the shortest search weigh
        // them: length times the cost factor of the edge's speed class.
        // Each edge's weight in each row, beside the other row's: the arcs
        // at a node stay small.
        weight.resize(ROWS * n);
        for (size_t e = 0; e < n; ++e) {
            const double length = polyline_length(net.points(e));
            for (int row = 0; row < ROWS; ++row)
                weight[ROWS * e + static_cast<size_t>(row)] =
                    length * policy::COST_FACTORS[row][speed_of[e]] / policy::COST_FACTOR_UNIT.value;
        }
    }

    // Marks in raise the edges of the connectors that ways weighed with
    // the rows of cost factors of the quickest and the shortest routes
    // find. The portals are searched from on all cores (up to
    // MAX_SEARCHERS), each searcher with lists of its own; the edges raised
    // do not depend on which searcher finds them.
    void find(std::vector<char>& raise)
    {
        Reach reach[ROWS];
        for (int row = 0; row < ROWS; ++row) {
            // The longest connector, weighed as a road of the middle speed class.
            const double middle = double(policy::COST_FACTORS[row][policy::CONNECTOR_WEIGHING_CLASS.value]) /
                                  policy::COST_FACTOR_UNIT.value;
            reach[row] = {policy::CONNECTOR_MAX_LENGTH.value * middle, policy::CONNECTOR_LEAST_GAIN.value * middle,
                policy::CONNECTOR_SEARCH.value * middle};
        }
        std::vector<std::uint32_t> from;
        for (size_t p = 0; p < node_count; ++p)
            if (portal[p] && later_portals[p] > 0)
                from.push_back(static_cast<std::uint32_t>(p));
        constexpr size_t PORTALS_A_SEARCHER = 256;
        const size_t count = std::min({xr_core_count(), MAX_SEARCHERS, from.size() / PORTALS_A_SEARCHER + 1});
        std::vector<Searcher> searchers(count);
        std::atomic<size_t> next{0};
        // Every searcher is a call of its own, whatever the bytes.
        xr_parallel_for(count, count << 16, [&](size_t t) {
            Searcher& me = searchers[t];
            me.prepare(node_count, raise.size());
            for (size_t i; (i = next.fetch_add(1, std::memory_order_relaxed)) < from.size();)
                for (int row = 0; row < ROWS; ++row)
                    from_portal(me, from[i], row, reach[row]);
        });
        for (Searcher& me : searchers)
            for (size_t e = 0; e < me.raise.size(); ++e)
                raise[e] = static_cast<char>(raise[e] | me.raise[e]);
    }

private:
    struct Reach {
        double longest;    // the longest connector
        double least_gain; // the least that it saves
        double limit;      // of the search over the higher roads
    };
    // A later portal the minor roads reach, with its way's edges:
    // edges[first .. last) of its searcher's.
    struct Candidate {
        int node;
        double minor_way;
        size_t first = 0, last = 0;
    };
    // The distance of a node not reached.
    static constexpr double UNREACHED = std::numeric_limits<double>::infinity();
    // What one searcher works with: the distance of each node and the edge
    // it was reached by (-1: none), the nodes wanted, those reached, the
    // open ones, the candidates of the portal at work and their ways'
    // edges, and the edges it raised.
    struct Searcher {
        std::vector<double> dist;
        std::vector<int> via;
        std::vector<char> wanted;
        std::vector<int> touched;
        OpenNodes open;
        std::vector<Candidate> candidates;
        std::vector<int> edges;
        std::vector<char> raise;

        void prepare(size_t node_count, size_t edge_count)
        {
            dist.assign(node_count, UNREACHED);
            via.assign(node_count, -1);
            wanted.assign(node_count, 0);
            raise.assign(edge_count, 0);
        }
    };
    // Searchers at most: each takes 13 bytes a node.
    static constexpr size_t MAX_SEARCHERS = 4;
    // The rows of cost factors searched: the quickest and the shortest.
    static constexpr int ROWS = 2;

    static std::vector<char> minor_edges(const XrNetwork& net, int minor_from)
    {
        std::vector<char> minor(net.edge_count());
        for (size_t i = 0; i < minor.size(); ++i)
            minor[i] = net.values(i).category >= minor_from;
        return minor;
    }

    // Bounded Dijkstra from src over the minor edges or the higher ones; it
    // does not go on from a node where stop holds. Returns false when it
    // grew too large to finish within bound.
    template <class Stop, class Settled>
    bool search(Searcher& me, int src, int row, double bound, bool over_minor, Stop&& stop, Settled&& settled) const
    {
        constexpr int MAX_VISITS = policy::CONNECTOR_MAX_VISITS.value;
        std::vector<double>& dist = me.dist;
        std::vector<int>& via = me.via;
        std::vector<int>& touched = me.touched;
        OpenNodes& open = me.open;
        for (int k : touched) {
            dist[static_cast<size_t>(k)] = UNREACHED;
            via[static_cast<size_t>(k)] = -1;
        }
        touched.clear();
        open.clear();
        auto reach = [&](int k, double d, int e) {
            double& cur = dist[static_cast<size_t>(k)];
            if (cur <= d)
                return;
            if (cur == UNREACHED)
                touched.push_back(k);
            cur = d;
            via[static_cast<size_t>(k)] = e;
            open.push({d, k});
        };
        reach(src, 0, -1);
        for (int visits = 0; !open.empty(); ++visits) {
            if (visits == MAX_VISITS)
                return false;
            const auto [d, k] = open.pop();
            if (d > dist[static_cast<size_t>(k)])
                continue;
            if (d > bound)
                break;
            if (!settled(k, d))
                break;
            if (k != src && stop(k))
                continue;
            for (const XrNodeIndex::Arc& a : over_minor ? nodes.minor_arcs(k) : nodes.higher_arcs(k))
                reach(a.across, d + weight[ROWS * static_cast<size_t>(a.edge) + static_cast<size_t>(row)], a.edge);
        }
        return true;
    }

    // The minor ways from portal p to the portals after it, each ending at
    // the first portal it meets, raised where the higher roads' way between
    // the two is too much longer.
    void from_portal(Searcher& me, size_t p, int row, const Reach& r) const
    {
        std::vector<Candidate>& candidates = me.candidates;
        const std::vector<int>& via = me.via;
        std::vector<char>& wanted = me.wanted;
        std::vector<int>& edges = me.edges;
        candidates.clear();
        edges.clear();
        // The search ends once it has settled every later portal it can
        // reach: nothing it settles after them is read.
        std::uint32_t later = later_portals[p];
        if (later == 0)
            return;
        search(
            me, static_cast<int>(p), row, r.longest, true, [&](int k) { return portal[static_cast<size_t>(k)] != 0; },
            [&](int k, double d) {
                if (static_cast<size_t>(k) > p && portal[static_cast<size_t>(k)]) {
                    candidates.push_back({k, d});
                    --later;
                }
                return later > 0;
            });
        if (candidates.empty())
            return;
        double farthest = 0;
        for (Candidate& c : candidates) {
            farthest = std::max(farthest, c.minor_way);
            c.first = edges.size();
            for (int k = c.node; via[static_cast<size_t>(k)] >= 0;) {
                const int e = via[static_cast<size_t>(k)];
                edges.push_back(e);
                k = nodes.other_end(e, k);
            }
            c.last = edges.size();
        }
        // The higher roads' way to each of them.
        for (const Candidate& c : candidates)
            wanted[static_cast<size_t>(c.node)] = 1;
        size_t left = candidates.size();
        const double worst = std::max(farthest * policy::CONNECTOR_DETOUR.value / 100.0, farthest + r.least_gain);
        const bool finished = search(
            me, static_cast<int>(p), row, std::min(worst, r.limit), false, [](int) { return false; },
            [&](int k, double) {
                if (wanted[static_cast<size_t>(k)])
                    --left;
                return left > 0;
            });
        for (const Candidate& c : candidates)
            wanted[static_cast<size_t>(c.node)] = 0;
        if (!finished)
            return; // too large to tell: the ways keep their class
        for (const Candidate& c : candidates) {
            const double higher = me.dist[static_cast<size_t>(c.node)];
            if (higher != UNREACHED &&
                (higher * 100 <= c.minor_way * policy::CONNECTOR_DETOUR.value || higher - c.minor_way < r.least_gain))
                continue;
            for (size_t j = c.first; j < c.last; ++j)
                me.raise[static_cast<size_t>(edges[j])] = 1;
        }
    }

    // For each portal, the portals after it (in node order) that a search
    // over the minor roads from it can reach at all, however far: those of
    // the minor parts it touches (the minor roads between nodes that are
    // no portals, joined) and those a minor edge joins it to directly.
    void count_later_portals()
    {
        std::vector<int> part(node_count, -1), parent;
        auto find = [&](int a) {
            while (parent[static_cast<size_t>(a)] != a)
                a = parent[static_cast<size_t>(a)] = parent[static_cast<size_t>(parent[static_cast<size_t>(a)])];
            return a;
        };
        auto part_of = [&](int k) {
            int& x = part[static_cast<size_t>(k)];
            if (x < 0) {
                x = static_cast<int>(parent.size());
                parent.push_back(x);
            }
            return x;
        };
        for (size_t e = 0; e < is_minor.size(); ++e) {
            const int a = nodes.from[e], b = nodes.to[e];
            if (!is_minor[e] || a < 0 || portal[static_cast<size_t>(a)] || portal[static_cast<size_t>(b)])
                continue;
            const int pa = find(part_of(a)), pb = find(part_of(b));
            if (pa != pb)
                parent[static_cast<size_t>(pa)] = pb;
        }
        // The portals at each part: (part, portal) pairs, sorted.
        std::vector<std::pair<int, int>> at;
        for (size_t k = 0; k < node_count; ++k) {
            if (!portal[k])
                continue;
            for (const XrNodeIndex::Arc& a : nodes.minor_arcs(static_cast<int>(k)))
                if (!portal[static_cast<size_t>(a.across)])
                    at.emplace_back(find(part_of(a.across)), static_cast<int>(k));
        }
        std::sort(at.begin(), at.end());
        at.erase(std::unique(at.begin(), at.end()), at.end());
        later_portals.assign(node_count, 0);
        std::vector<int> seen(node_count, -1);
        for (size_t k = 0; k < node_count; ++k) {
            if (!portal[k])
                continue;
            std::uint32_t count = 0;
            auto add = [&](int q) {
                if (static_cast<size_t>(q) > k && seen[static_cast<size_t>(q)] != static_cast<int>(k)) {
                    seen[static_cast<size_t>(q)] = static_cast<int>(k);
                    ++count;
                }
            };
            for (const XrNodeIndex::Arc& a : nodes.minor_arcs(static_cast<int>(k))) {
                if (portal[static_cast<size_t>(a.across)]) {
                    add(a.across);
                    continue;
                }
                const int pt = find(part_of(a.across));
                for (auto it = std::lower_bound(at.begin(), at.end(), std::make_pair(pt, 0));
                     it != at.end() && it->first == pt; ++it)
                    add(it->second);
            }
            later_portals[k] = count;
        }
    }

    const std::vector<char> is_minor;
    XrNodeIndex nodes;
    const size_t node_count;
    std::vector<char> portal;
    std::vector<std::uint32_t> later_portals;
    std::vector<double> weight; // edge e's in row r: weight[ROWS * e + r]
};

} // namespace

std::vector<char> xr_find_connectors(const XrNetwork& net)
{
    const int minor_from = std::max(policy::CONNECTOR_CATEGORY.value, xr_backbone_category(net)) + 1;
    std::vector<char> raise(net.edge_count(), 0);
    ConnectorSearch(net, minor_from).find(raise);
    return raise;
}

int xr_apply_connectors(XrNetwork& net, const std::vector<char>& raise)
{
    const size_t n = net.edge_count();
    int raised = 0;
    for (size_t i = 0; i < n && i < raise.size(); ++i) {
        if (!raise[i])
            continue;
        if (net.drawn_categories.size() != n) {
            net.drawn_categories.resize(n);
            for (size_t k = 0; k < n; ++k)
                net.drawn_categories[k] = net.values(k).category;
        }
        net.values(i).category = static_cast<std::int8_t>(policy::CONNECTOR_CATEGORY.value);
        ++raised;
    }
    return raised;
}

int xr_raise_connectors(XrNetwork& net)
{
    return xr_apply_connectors(net, xr_find_connectors(net));
}

void xr_fit_hash_capacities(const XrNetwork& net, XrGraphWriterOptions& options)
{
    using namespace xr_graph;
    const std::int64_t directed = 2 * static_cast<std::int64_t>(net.edge_count());
    const std::int64_t pages = XrEdgeHashLimits::PAGES;
    const std::int64_t main = directed / pages + XrEdgeHashLimits::PAGE_MARGIN + 1;
    const std::int64_t cross = directed / 3 + 1;
    auto fit = [](std::int64_t want, int def) {
        return static_cast<int>(std::clamp<std::int64_t>(want, def, MAX_HASH_CAPACITY));
    };
    auto& v = options.routing_values;
    v[RV_HASH_CAPACITY_C] = fit(main, ROUTING_VALUE_DEFAULTS[RV_HASH_CAPACITY_C]);
    v[RV_HASH_CAPACITY] = fit(main, ROUTING_VALUE_DEFAULTS[RV_HASH_CAPACITY]);
    v[RV_CROSS_CAPACITY_C] = fit(cross, ROUTING_VALUE_DEFAULTS[RV_CROSS_CAPACITY_C]);
    v[RV_CROSS_CAPACITY] = fit(cross, ROUTING_VALUE_DEFAULTS[RV_CROSS_CAPACITY]);
}

void xr_fit_category_limits(const XrNetwork& net, XrGraphWriterOptions& options)
{
    // 1 km beyond the extent, so that rounding never matters.
    const double span = network_extent(net).diagonal() + 1000;
    const int unlimited = span >= 2e9 ? 2000000000 : static_cast<int>(span);
    const int backbone = std::max(xr_routing_policy::CONNECTOR_CATEGORY.value, xr_backbone_category(net));
    for (int c = 0; c < 9; ++c) {
        int& first = options.category_limits[0][c];
        if (c <= backbone || first == -1 || first >= unlimited)
            first = unlimited;
        options.category_limits[1][c] = unlimited;
    }
}
