// Reading OSM files into the compiler's model: XML, plain or compressed,
// with the streaming reader, PBF block by block with libosmium's decoder,
// the other forms through libosmium's reader.
#include "tools/mapgen/compile_osm.h"

#include <osmium/area/assembler.hpp>
#include <osmium/builder/attr.hpp>
#include <osmium/handler.hpp>
#include <osmium/io/any_input.hpp>
#include <osmium/thread/pool.hpp>
#include <osmium/visitor.hpp>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <exception>
#include <iterator>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <system_error>
#include <unordered_map>
#include <unordered_set>

#include "tools/mapgen/osm_limits.h"
#include "tools/mapgen/osm_pbf_reader.h"
#include "tools/mapgen/osm_xml_reader.h"
#include "tools/mapgen/parallel.h"
#include "tools/mapgen/pbf_writer.h"

namespace {

using TagPairs = std::vector<std::pair<std::string_view, std::string_view>>;

// The block of text of (key, value) pairs, put in key order here (a later
// pair with the same key replaces an earlier one).
std::string block_of(TagPairs& tags)
{
    // In place while few (as a stable sort, without its buffer).
    constexpr size_t FEW = 32;
    auto by_key = [](const auto& a, const auto& b) { return a.first < b.first; };
    if (tags.size() <= FEW)
        for (auto it = tags.begin(); it != tags.end(); ++it)
            std::rotate(std::upper_bound(tags.begin(), it, *it, by_key), it, it + 1);
    else
        std::stable_sort(tags.begin(), tags.end(), by_key);
    size_t size = 0;
    for (const auto& [k, v] : tags)
        size += k.size() + v.size() + 2;
    std::string t;
    t.reserve(size);
    for (size_t i = 0; i < tags.size(); ++i) {
        if (i + 1 < tags.size() && tags[i + 1].first == tags[i].first)
            continue; // the later value of a key counts
        t.append(tags[i].first).push_back('\0');
        t.append(tags[i].second).push_back('\0');
    }
    t.shrink_to_fit();
    return t;
}

XrOsmTags tags_of(const osmium::TagList& list)
{
    // The thread's pairs, reused from object to object.
    thread_local TagPairs pairs;
    pairs.clear();
    for (const osmium::Tag& t : list)
        pairs.emplace_back(t.key(), t.value());
    XrOsmTags tags;
    tags.set_block(block_of(pairs));
    return tags;
}

// A coordinate of a location in degrees, as short as it is exact.
std::string degrees(std::int32_t units)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.7f", units / XrOsmFixedLocation::UNITS_PER_DEGREE);
    std::string s = text;
    s.erase(s.find_last_not_of('0') + 1);
    if (s.back() == '.')
        s.pop_back();
    return s;
}

// The lines a way draws: its walk from node to node, where each step (from
// one node to the next, in that direction) draws once. A step the way has
// taken before draws nothing new and ends the line it is on; the next new
// step starts another. A way that goes back and forth between two nodes, or
// round a ring again and again, is the one line of the steps it takes
// first, however many references it has: what is kept of a way follows the
// steps it holds, not how often it repeats them. A way that repeats no step
// (every way of a real extract but a broken one) is one line, as it is.
class WayLines {
public:
    // The lines of a way's nodes, as ranges [begin, end) of their indexes,
    // in order; one, of all of them, for a way that repeats no step.
    const std::vector<std::pair<size_t, size_t>>& of(const osmium::WayNodeList& nodes)
    {
        lines.clear();
        const size_t n = nodes.size();
        // A step repeated takes two steps, three nodes.
        if (n < 3) {
            lines.emplace_back(0, n);
            return lines;
        }
        start(n - 1);
        size_t begin = 0;
        bool open = true;
        for (size_t i = 1; i < n; ++i) {
            const bool fresh = add(nodes[i - 1].ref(), nodes[i].ref());
            if (fresh && !open) {
                begin = i - 1;
                open = true;
            } else if (!fresh && open) {
                lines.emplace_back(begin, i);
                open = false;
            }
        }
        if (open)
            lines.emplace_back(begin, n);
        return lines;
    }

private:
    // The steps of the way at hand: a table open at the front (mask + 1
    // slots, at least twice the steps), the slots of other ways told by
    // their stamp.
    struct Slot {
        std::int64_t from = 0, to = 0;
        std::uint32_t stamp = 0;
    };

    void start(size_t steps)
    {
        size_t size = 16;
        while (size < 2 * steps)
            size <<= 1;
        if (slots.size() < size)
            slots.resize(size);
        mask = size - 1;
        if (++stamp == 0) {
            std::fill(slots.begin(), slots.end(), Slot());
            stamp = 1;
        }
    }

    // Adds a step; false when the way took it before.
    bool add(std::int64_t from, std::int64_t to)
    {
        const std::uint64_t key = static_cast<std::uint64_t>(from) * 0x9E3779B97F4A7C15ull ^
                                  static_cast<std::uint64_t>(to) * 0xC2B2AE3D27D4EB4Full;
        for (size_t at = static_cast<size_t>(key ^ key >> 29) & mask;; at = (at + 1) & mask) {
            Slot& s = slots[at];
            if (s.stamp != stamp) {
                s = Slot{from, to, stamp};
                return true;
            }
            if (s.from == from && s.to == to)
                return false;
        }
    }

    std::vector<Slot> slots;
    size_t mask = 0;
    std::uint32_t stamp = 0;
    std::vector<std::pair<size_t, size_t>> lines;
};

bool has_any(const osmium::TagList& tags, std::initializer_list<const char*> keys)
{
    for (const osmium::Tag& t : tags) {
        const char* key = t.key();
        for (const char* k : keys)
            if (key[0] == k[0] && std::strcmp(key, k) == 0)
                return true;
    }
    return false;
}

class Collector : public osmium::handler::Handler {
public:
    explicit Collector(XrOsmData& data) : data(data) {}

    void node(const osmium::Node& n)
    {
        const osmium::Location loc = n.location();
        // Nodes without a position are dropped; ways that use them lose
        // those points. A position off the globe refuses the file.
        if (!loc.valid()) {
            if (loc.is_undefined() || !refusal.empty())
                return;
            constexpr std::int32_t NORTH = 90 * 10000000;
            const bool lat = loc.y() < -NORTH || loc.y() > NORTH;
            refusal = "node " + std::to_string(n.id()) + ": " +
                      (lat ? "latitude " + degrees(loc.y()) + " is not between -90 and 90"
                           : "longitude " + degrees(loc.x()) + " is not between -180 and 180");
            return;
        }
        const XrOsmLocation at{loc.lon(), loc.lat()};
        data.nodes.ids.push_back(n.id());
        data.nodes.at.push_back(XrOsmFixedLocation{loc.x(), loc.y()});
        if (has_any(n.tags(), {"place", "amenity", "shop", "tourism", "addr:housenumber", "highway", "leisure",
                               "historic"}))
            data.points.push_back(XrOsmPoint{n.id(), at, tags_of(n.tags())});
    }

    void way(const osmium::Way& w)
    {
        if (!within_bound(false, w.id(), w.nodes().size()))
            return;
        const osmium::WayNodeList& nodes = w.nodes();
        const std::vector<std::pair<size_t, size_t>>& lines = way_lines.of(nodes);
        auto refs_of = [&nodes](std::pair<size_t, size_t> line) {
            std::vector<std::int64_t> refs;
            refs.reserve(line.second - line.first); // kept for the whole compile: at its size
            for (size_t i = line.first; i < line.second; ++i)
                refs.push_back(nodes[i].ref());
            return refs;
        };
        if (!has_any(w.tags(), {"highway", "natural", "waterway", "landuse", "leisure", "building",
                                "addr:interpolation", "addr:housenumber", "amenity", "shop", "tourism",
                                "historic"})) {
            // A possible member of a multipolygon (their ways carry no
            // tags): a ring is one line, its first (a later copy of the
            // way replaces an earlier one).
            if (w.tags().empty())
                plain_ways[w.id()] = refs_of(lines.front());
            return;
        }
        // Each line a way of the same id and tags; those after the first
        // continue it.
        XrOsmTags tags = tags_of(w.tags());
        for (size_t k = 0; k < lines.size(); ++k) {
            if (k > 0)
                continuing.push_back(data.ways.size());
            XrOsmWay way;
            way.id = w.id();
            way.refs = refs_of(lines[k]);
            way.tags = k + 1 < lines.size() ? tags : std::move(tags);
            data.ways.push_back(std::move(way));
        }
    }

    void relation(const osmium::Relation& r)
    {
        if (!within_bound(true, r.id(), r.members().size()))
            return;
        const char* type = r.tags()["type"];
        if (type != nullptr && std::string(type) == "multipolygon" &&
            has_any(r.tags(), {"natural", "waterway", "landuse", "leisure", "building", "addr:housenumber"})) {
            Multipolygon mp;
            mp.id = r.id();
            mp.tags = tags_of(r.tags());
            // A way that is a member more than once counts once, in its
            // first role: each copy would be assembled with all its nodes.
            std::unordered_set<std::int64_t> taken;
            for (const osmium::RelationMember& m : r.members())
                if (m.type() == osmium::item_type::way && taken.insert(m.ref()).second)
                    mp.members.emplace_back(m.ref(), m.role());
            multipolygons.push_back(std::move(mp));
            return;
        }
        const char* restriction = r.tags()["restriction"];
        if (type == nullptr || std::string(type) != "restriction" || restriction == nullptr)
            return;
        const std::string kind = restriction;
        XrOsmRestriction res;
        res.id = r.id();
        res.only = kind.rfind("only_", 0) == 0;
        if (!res.only && kind.rfind("no_", 0) != 0)
            return;
        int froms = 0, vias = 0, tos = 0;
        for (const osmium::RelationMember& m : r.members()) {
            const std::string role = m.role();
            if (role == "from" && m.type() == osmium::item_type::way) {
                res.from = m.ref();
                ++froms;
            } else if (role == "via") {
                // Restrictions over a way are not kept.
                if (m.type() != osmium::item_type::node)
                    return;
                res.via = m.ref();
                ++vias;
            } else if (role == "to" && m.type() == osmium::item_type::way) {
                res.to = m.ref();
                ++tos;
            }
        }
        if (froms == 1 && vias == 1 && tos == 1)
            data.restrictions.push_back(res);
    }

    // Assembles the multipolygons (libosmium's area assembler) once the
    // whole file is read: the nodes and ways sorted. Multipolygons with
    // members outside the extract, and those that do not assemble, are
    // left out.
    void assemble()
    {
        osmium::area::Assembler::config_type config;
        for (const Multipolygon& mp : multipolygons) {
            osmium::memory::Buffer in(4096, osmium::memory::Buffer::auto_grow::yes);
            std::vector<size_t> offsets;
            bool complete = true;
            for (const auto& [id, role] : mp.members) {
                const std::vector<std::int64_t>* refs = way_refs(id);
                if (refs == nullptr) {
                    complete = false; // a member outside the extract
                    break;
                }
                std::vector<osmium::NodeRef> nodes;
                for (std::int64_t n : *refs) {
                    const long i = data.nodes.index(n);
                    if (i < 0)
                        break; // a node outside the extract
                    const XrOsmFixedLocation& at = data.nodes.at[static_cast<size_t>(i)];
                    nodes.emplace_back(n, osmium::Location(at.lon, at.lat));
                }
                if (nodes.size() != refs->size()) {
                    complete = false;
                    break;
                }
                offsets.push_back(osmium::builder::add_way(in, osmium::builder::attr::_id(id),
                                                           osmium::builder::attr::_nodes(nodes)));
            }
            if (!complete || offsets.empty())
                continue;
            std::vector<osmium::builder::attr::member_type> members;
            for (const auto& [id, role] : mp.members)
                members.emplace_back(osmium::item_type::way, id, role.c_str());
            const size_t rel = osmium::builder::add_relation(in, osmium::builder::attr::_id(mp.id),
                                                             osmium::builder::attr::_members(members));
            std::vector<const osmium::Way*> ways;
            for (size_t o : offsets)
                ways.push_back(&in.get<osmium::Way>(o));
            osmium::memory::Buffer out(4096, osmium::memory::Buffer::auto_grow::yes);
            osmium::area::Assembler assembler{config};
            try {
                if (!assembler(in.get<osmium::Relation>(rel), ways, out))
                    continue;
            } catch (const std::exception&) {
                continue; // a multipolygon that cannot be assembled is left out
            }
            for (const osmium::Area& a : out.select<osmium::Area>()) {
                XrOsmArea area;
                area.id = mp.id;
                area.tags = mp.tags;
                auto ring_points = [](const osmium::NodeRefList& ring) {
                    std::vector<XrOsmLocation> pts;
                    for (const osmium::NodeRef& r : ring)
                        pts.push_back(XrOsmLocation{r.location().lon(), r.location().lat()});
                    if (pts.size() >= 2 && pts.front().lon == pts.back().lon && pts.front().lat == pts.back().lat)
                        pts.pop_back();
                    return pts;
                };
                for (const osmium::OuterRing& ring : a.outer_rings()) {
                    std::vector<XrOsmLocation> pts = ring_points(ring);
                    if (pts.size() < 3)
                        continue;
                    std::vector<std::vector<XrOsmLocation>> holes;
                    for (const osmium::InnerRing& inner : a.inner_rings(ring)) {
                        std::vector<XrOsmLocation> hole = ring_points(inner);
                        if (hole.size() >= 3)
                            holes.push_back(std::move(hole));
                    }
                    area.outers.push_back(std::move(pts));
                    area.inners.push_back(std::move(holes));
                }
                if (!area.outers.empty())
                    data.areas.push_back(std::move(area));
            }
        }
    }

    // The indexes of the ways that continue the one before them (a way's
    // lines after its first), in order.
    std::vector<size_t> continuing;

    // What refuses the file: the first node off the globe or element past
    // the bound on references, named once the whole file has read (so that
    // every reader gives the same error, a fault of the text later in the
    // file first); empty when nothing does.
    std::string refusal;

private:
    // Whether an element's references are within the bound; an element past
    // it is not kept.
    bool within_bound(bool relation, std::int64_t id, size_t count)
    {
        if (xr_osm_references_within(count))
            return true;
        if (refusal.empty())
            refusal = xr_osm_too_many_references(relation, id);
        return false;
    }

    struct Multipolygon {
        std::int64_t id = 0;
        XrOsmTags tags;
        std::vector<std::pair<std::int64_t, std::string>> members; // ways and their roles
    };

    // The nodes of a way kept by id (data.ways sorted; of a way of more
    // than one line, the first), null when none is.
    const std::vector<std::int64_t>* way_refs(std::int64_t id) const
    {
        auto plain = plain_ways.find(id);
        if (plain != plain_ways.end())
            return &plain->second;
        auto it = std::lower_bound(data.ways.begin(), data.ways.end(), id,
                                   [](const XrOsmWay& w, std::int64_t v) { return w.id < v; });
        return it != data.ways.end() && it->id == id ? &it->refs : nullptr;
    }

    XrOsmData& data;
    WayLines way_lines;
    std::unordered_map<std::int64_t, std::vector<std::int64_t>> plain_ways;
    std::vector<Multipolygon> multipolygons;
};

template <typename T>
void sort_by_id(std::vector<T>& v)
{
    // Files in id order (most are) need neither the sort nor the copy.
    if (std::adjacent_find(v.begin(), v.end(), [](const T& a, const T& b) { return a.id >= b.id; }) == v.end())
        return;
    std::stable_sort(v.begin(), v.end(), [](const T& a, const T& b) { return a.id < b.id; });
    // Later copies of an id replace earlier ones.
    std::vector<T> out;
    out.reserve(v.size());
    for (T& t : v) {
        if (!out.empty() && out.back().id == t.id)
            out.back() = std::move(t);
        else
            out.push_back(std::move(t));
    }
    v.swap(out);
}

// Puts the ways in id order, as sort_by_id does; the lines of one way
// (continuing: the indexes of those after its first, in order) stay
// together in order, and a later copy of a way replaces all the lines of
// an earlier one.
void sort_ways(std::vector<XrOsmWay>& ways, const std::vector<size_t>& continuing)
{
    auto continues = [&continuing](size_t i) { return std::binary_search(continuing.begin(), continuing.end(), i); };
    bool ordered = true;
    for (size_t i = 1; i < ways.size() && ordered; ++i)
        ordered = ways[i - 1].id < ways[i].id || (ways[i - 1].id == ways[i].id && continues(i));
    if (ordered)
        return;
    std::vector<size_t> order(ways.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&ways](size_t a, size_t b) { return ways[a].id < ways[b].id; });
    std::vector<XrOsmWay> out;
    out.reserve(ways.size());
    for (size_t i : order) {
        if (!continues(i))
            while (!out.empty() && out.back().id == ways[i].id)
                out.pop_back();
        out.push_back(std::move(ways[i]));
    }
    ways.swap(out);
}

} // namespace

XrOsmTags::XrOsmTags(std::initializer_list<std::pair<std::string, std::string>> tags)
{
    std::vector<std::pair<std::string_view, std::string_view>> pairs;
    for (const auto& [k, v] : tags)
        pairs.emplace_back(k, v);
    assign(std::move(pairs));
}

void XrOsmTags::assign(std::vector<std::pair<std::string_view, std::string_view>> tags)
{
    text = block_of(tags);
}

const char* XrOsmTags::get(std::string_view key) const
{
    for (size_t at = 0; at < text.size();) {
        const char* k = text.c_str() + at;
        const size_t klen = std::strlen(k);
        const char* v = k + klen + 1;
        const int order = std::string_view(k, klen).compare(key);
        if (order == 0)
            return v;
        if (order > 0)
            return nullptr; // keys are in order
        at += klen + std::strlen(v) + 2;
    }
    return nullptr;
}

XrOsmTags::const_iterator::const_iterator(const std::string* text, size_t at) : text(text), at(at)
{
    load();
}

XrOsmTags::const_iterator& XrOsmTags::const_iterator::operator++()
{
    at += current.first.size() + current.second.size() + 2;
    load();
    return *this;
}

void XrOsmTags::const_iterator::load()
{
    if (at >= text->size()) {
        current = value_type();
        return;
    }
    current.first = text->c_str() + at;
    current.second = text->c_str() + at + current.first.size() + 1;
}

// Node ids are often dense, or nearly: a few guesses from the ids at the
// ends of the range narrow it, then it is halved.
long XrOsmNodes::index(std::int64_t id) const
{
    size_t lo = 0, hi = ids.size();
    for (int guess = 0; guess < 3 && hi - lo > 8; ++guess) {
        const std::int64_t first = ids[lo], last = ids[hi - 1];
        if (id < first || id > last)
            return -1;
        if (first == last)
            return static_cast<long>(lo);
        // The differences in whole numbers: ids near the ends of the range
        // are not apart as doubles.
        const double f = static_cast<double>(static_cast<std::uint64_t>(id) - static_cast<std::uint64_t>(first)) /
                         static_cast<double>(static_cast<std::uint64_t>(last) - static_cast<std::uint64_t>(first));
        const size_t at = std::min(hi - 1, lo + static_cast<size_t>(f * static_cast<double>(hi - 1 - lo)));
        if (ids[at] == id) {
            size_t first_at = at; // the first of equal ids, as halving finds
            while (first_at > lo && ids[first_at - 1] == id)
                --first_at;
            return static_cast<long>(first_at);
        }
        if (ids[at] < id)
            lo = at + 1;
        else
            hi = at;
    }
    const auto end = ids.begin() + static_cast<long>(hi);
    const auto it = std::lower_bound(ids.begin() + static_cast<long>(lo), end, id);
    return it != end && *it == id ? static_cast<long>(it - ids.begin()) : -1;
}

void XrOsmNodes::sort()
{
    bool ordered = true;
    for (size_t i = 1; i < ids.size() && ordered; ++i)
        ordered = ids[i - 1] < ids[i];
    if (ordered)
        return;
    std::vector<size_t> order(ids.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::stable_sort(order.begin(), order.end(), [this](size_t a, size_t b) { return ids[a] < ids[b]; });
    std::vector<std::int64_t> new_ids;
    std::vector<XrOsmFixedLocation> new_at;
    for (size_t i : order) {
        if (!new_ids.empty() && new_ids.back() == ids[i]) {
            new_at.back() = at[i];
            continue;
        }
        new_ids.push_back(ids[i]);
        new_at.push_back(at[i]);
    }
    ids.swap(new_ids);
    at.swap(new_at);
}

namespace {

// Puts what was read in id order and assembles the multipolygons.
bool finish(XrOsmData& data, Collector& collector)
{
    data.nodes.sort();
    sort_ways(data.ways, collector.continuing);
    std::vector<size_t>().swap(collector.continuing);
    sort_by_id(data.points);
    sort_by_id(data.restrictions);
    collector.assemble();
    sort_by_id(data.areas);
    // What was read is kept for the whole compile: at its size.
    data.nodes.ids.shrink_to_fit();
    data.nodes.at.shrink_to_fit();
    data.ways.shrink_to_fit();
    data.points.shrink_to_fit();
    data.restrictions.shrink_to_fit();
    data.areas.shrink_to_fit();
    return true;
}

void read_through_osmium(const osmium::io::File& file, Collector& collector)
{
    // Text is several times the size of what is kept of it: it is parsed
    // by the reader's own thread, so it gets a pool of one.
    osmium::thread::Pool pool(1);
    osmium::io::Reader reader(file, pool, osmium::osm_entity_bits::node | osmium::osm_entity_bits::way |
                                              osmium::osm_entity_bits::relation);
    osmium::apply(reader, collector);
    reader.close();
}

} // namespace

bool xr_read_osm(const std::string& path, XrOsmData& data, std::string& error)
{
    return xr_read_osm_with(path, XrOsmXmlReader::streaming, data, error);
}

bool xr_read_osm_with(const std::string& path, XrOsmXmlReader xml, XrOsmData& data, std::string& error,
                      size_t part_bytes)
{
    struct stat st;
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        error = "cannot open " + path;
        return false;
    }
    Collector collector(data);
    try {
        osmium::io::File file(xr_osm_local_name(path));
        // XML, plain or compressed, is parsed here as it is read, a small
        // piece at a time, with its bound on markup: libosmium's reader
        // holds megabytes of text and objects in its queues and threads,
        // and takes markup of any length.
        if (xml == XrOsmXmlReader::streaming && file.format() == osmium::io::file_format::xml) {
            xr_read_osm_xml(
                path, [&collector](osmium::memory::Buffer& buffer) { osmium::apply(buffer, collector); }, part_bytes);
        } else if (file.format() == osmium::io::file_format::pbf) {
            // Block by block, each checked before it is inflated whole; the
            // first bad block named, and no block read after it.
            xr_read_osm_pbf(path, [&collector](osmium::memory::Buffer& buffer) { osmium::apply(buffer, collector); });
        } else {
            read_through_osmium(file, collector);
        }
    } catch (const std::bad_alloc&) {
        error = "out of memory reading " + path;
        return false;
    } catch (const std::system_error& e) {
        // What the system refused (the file, a thread) says nothing of the data.
        error = "cannot read " + path + ": " + e.what();
        return false;
    } catch (const std::exception& e) {
        error = path + " is not valid OSM data: " + e.what();
        return false;
    }
    if (!collector.refusal.empty()) {
        error = path + " is not valid OSM data: " + collector.refusal;
        return false;
    }
    return finish(data, collector);
}
