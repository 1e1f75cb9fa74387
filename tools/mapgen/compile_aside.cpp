// The lists of the compile that wait in a scratch file while stages that do
// not read them run: the ways and tagged nodes, the node table, the road
// pieces and their points.
#include "tools/mapgen/compile_stages.h"

namespace xr_mapcompile {

// The ways and the tagged nodes where the compile may set them aside
// (the roads find their ways again by index).
bool Compiler::put_objects_aside(Aside& aside, std::string& error)
{
    return put_ways_aside(aside, error) && put_points_aside(aside, error);
}

// The lists of a number a way or node go whole; the nodes of the ways
// and the tags' text in parts, never whole in memory.
bool Compiler::put_ways_aside(Aside& aside, std::string& error)
{
    if (spare == nullptr || aside.with_ways)
        return true;
    aside.with_ways = true;
    aside.road_way.resize(roads.size());
    for (size_t i = 0; i < roads.size(); ++i)
        aside.road_way[i] = static_cast<std::uint32_t>(roads[i].way - spare->ways.data());
    std::vector<std::int64_t> ids;
    std::vector<std::uint32_t> counts, lengths;
    ids.reserve(spare->ways.size());
    counts.reserve(spare->ways.size());
    lengths.reserve(spare->ways.size());
    for (const XrOsmWay& w : spare->ways) {
        ids.push_back(w.id);
        counts.push_back(static_cast<std::uint32_t>(w.refs.size()));
        lengths.push_back(static_cast<std::uint32_t>(w.tags.block().size()));
    }
    if (!aside.scratch.put(*out, ids, aside.way_ids, error) ||
        !aside.scratch.put(*out, counts, aside.ref_counts, error) ||
        !aside.scratch.put(*out, lengths, aside.way_tags, error))
        return false;
    bool ok = aside.scratch.start<std::int64_t>(*out, aside.refs, error);
    for (XrOsmWay& w : spare->ways) {
        ok = ok && aside.scratch.add(aside.refs, w.refs.data(), w.refs.size(), error);
        std::vector<std::int64_t>().swap(w.refs);
    }
    ok = ok && aside.scratch.finish(error) && aside.scratch.start<char>(*out, aside.way_text, error);
    for (XrOsmWay& w : spare->ways) {
        ok = ok && aside.scratch.add(aside.way_text, w.tags.block().data(), w.tags.block().size(), error);
        w.tags = XrOsmTags();
    }
    std::vector<XrOsmWay>().swap(spare->ways);
    return aside.scratch.finish(error) && ok;
}

bool Compiler::put_points_aside(Aside& aside, std::string& error)
{
    if (spare == nullptr || aside.with_points)
        return true;
    aside.with_points = true;
    std::vector<std::int64_t> ids;
    std::vector<XrOsmLocation> at;
    std::vector<std::uint32_t> lengths;
    ids.reserve(spare->points.size());
    at.reserve(spare->points.size());
    lengths.reserve(spare->points.size());
    for (const XrOsmPoint& p : spare->points) {
        ids.push_back(p.id);
        at.push_back(p.at);
        lengths.push_back(static_cast<std::uint32_t>(p.tags.block().size()));
    }
    if (!aside.scratch.put(*out, ids, aside.point_ids, error) || !aside.scratch.put(*out, at, aside.point_at, error) ||
        !aside.scratch.put(*out, lengths, aside.point_tags, error))
        return false;
    bool ok = aside.scratch.start<char>(*out, aside.point_text, error);
    for (XrOsmPoint& p : spare->points) {
        ok = ok && aside.scratch.add(aside.point_text, p.tags.block().data(), p.tags.block().size(), error);
        p.tags = XrOsmTags();
    }
    std::vector<XrOsmPoint>().swap(spare->points);
    return aside.scratch.finish(error) && ok;
}

// Whichever of the ways and the tagged nodes were set aside.
bool Compiler::take_objects_back(const Aside& aside, std::string& error)
{
    return take_ways_back(aside, error) && take_points_back(aside, error);
}

// A block of tags as long as given, read on from where the last ended.
bool Compiler::next_tags(Scratch::Reader& text, XrOsmTags& tags, size_t length, std::string& error)
{
    std::string block(length, '\0');
    if (!text.next(block.data(), length, error))
        return false;
    tags.set_block(std::move(block));
    return true;
}

bool Compiler::take_ways_back(const Aside& aside, std::string& error)
{
    if (!aside.with_ways)
        return true;
    std::vector<std::int64_t> ids;
    std::vector<std::uint32_t> counts, lengths;
    if (!aside.scratch.take(ids, aside.way_ids, error) || !aside.scratch.take(counts, aside.ref_counts, error) ||
        !aside.scratch.take(lengths, aside.way_tags, error))
        return false;
    Scratch::Reader refs(aside.scratch, aside.refs, sizeof(std::int64_t));
    Scratch::Reader text(aside.scratch, aside.way_text, 1);
    spare->ways.resize(ids.size());
    for (size_t i = 0; i < ids.size(); ++i) {
        XrOsmWay& w = spare->ways[i];
        w.id = ids[i];
        w.refs.resize(counts[i]);
        if (!refs.next(w.refs.data(), counts[i], error) || !next_tags(text, w.tags, lengths[i], error))
            return false;
    }
    for (size_t i = 0; i < roads.size(); ++i)
        roads[i].way = &spare->ways[aside.road_way[i]];
    return true;
}

bool Compiler::take_points_back(const Aside& aside, std::string& error)
{
    if (!aside.with_points)
        return true;
    std::vector<std::int64_t> ids;
    std::vector<XrOsmLocation> at;
    std::vector<std::uint32_t> lengths;
    if (!aside.scratch.take(ids, aside.point_ids, error) || !aside.scratch.take(at, aside.point_at, error) ||
        !aside.scratch.take(lengths, aside.point_tags, error))
        return false;
    Scratch::Reader text(aside.scratch, aside.point_text, 1);
    spare->points.resize(ids.size());
    for (size_t i = 0; i < ids.size(); ++i) {
        XrOsmPoint& p = spare->points[i];
        p.id = ids[i];
        p.at = at[i];
        if (!next_tags(text, p.tags, lengths[i], error))
            return false;
    }
    return true;
}

// The pieces, and the node table where the compile may set it aside.
bool Compiler::put_pieces_aside(Aside& aside, std::string& error)
{
    aside.with_pieces = true;
    return aside.scratch.put(*out, pieces, aside.pieces, error) && put_nodes_aside(aside, error);
}

// The node table where the compile may set it aside.
bool Compiler::put_nodes_aside(Aside& aside, std::string& error)
{
    if (spare == nullptr || aside.with_nodes)
        return true;
    aside.with_nodes = true;
    return aside.scratch.put(*out, spare->nodes.ids, aside.ids, error) &&
           aside.scratch.put(*out, spare->nodes.at, aside.nodes, error);
}

// The points of the pieces (the network's or the kept lines), taken back
// as the kept lines.
bool Compiler::put_lines_aside(Aside& aside, std::vector<std::uint32_t>& first, std::vector<XrPoint>& points,
                     std::string& error)
{
    aside.lines = true;
    return aside.scratch.put(*out, first, aside.first, error) && aside.scratch.put(*out, points, aside.points, error);
}

// The node table, its projections and the tagged nodes, where the compile
// may change them, once no later stage reads them.
void Compiler::let_go_of_nodes()
{
    std::vector<std::atomic<std::uint64_t>>().swap(projected);
    if (spare == nullptr)
        return;
    spare->nodes = XrOsmNodes();
    std::vector<XrOsmPoint>().swap(spare->points);
}

bool Compiler::take_back(const Aside& aside, std::string& error)
{
    return (!aside.lines || (aside.scratch.take(line_first, aside.first, error) &&
                             aside.scratch.take(line_points, aside.points, error))) &&
           (!aside.with_pieces || aside.scratch.take(pieces, aside.pieces, error)) &&
           (!aside.with_nodes || (aside.scratch.take(spare->nodes.ids, aside.ids, error) &&
                                  aside.scratch.take(spare->nodes.at, aside.nodes, error)));
}


} // namespace xr_mapcompile
