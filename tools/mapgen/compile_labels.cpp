// Place names ("labels.qt", "pc.qt", "pb.qt"), road numbers ("numbers.qt"),
// POIs ("pois.qt") with their classes ("poi.reg") and the symbols
// ("symbols.qt").
#include "tools/mapgen/compile_stages.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <unordered_map>

namespace xr_mapcompile {

namespace {

// Places named at every scale, at least (where the map has as many).
constexpr size_t SMALL_SCALE_PLACES = 12;
// Text types of place labels (the place classes, and one more; see
// compile_style.cpp).
constexpr int PLACE_VILLAGE = 2;
constexpr int PLACE_VILLAGE_EVERYWHERE = 8;

struct PoiClass {
    int id;
    const char* key;
    const char* value; // nullptr: any value
    const char* name;
};

// POI classes by tag, the first match counts.
const PoiClass POI_CLASSES[] = {
    {1, "amenity", "fuel", "Petrol station"},
    {2, "amenity", "parking", "Parking"},
    {3, "amenity", "restaurant", "Restaurant"},
    {3, "amenity", "fast_food", "Restaurant"},
    {4, "amenity", "cafe", "Cafe"},
    {4, "amenity", "bar", "Cafe"},
    {4, "amenity", "pub", "Cafe"},
    {5, "tourism", "hotel", "Hotel"},
    {5, "tourism", "motel", "Hotel"},
    {5, "tourism", "guest_house", "Hotel"},
    {6, "amenity", "hospital", "Hospital"},
    {7, "amenity", "pharmacy", "Pharmacy"},
    {8, "shop", nullptr, "Shop"},
    {9, "amenity", "school", "School"},
    {9, "amenity", "university", "School"},
    {14, "tourism", "museum", "Museum"},
    {10, "tourism", "attraction", "Sight"},
    {10, "historic", nullptr, "Sight"},
    {11, "amenity", "townhall", "Public building"},
    {11, "amenity", "police", "Public building"},
    {11, "amenity", "post_office", "Public building"},
    {12, "amenity", "bank", "Bank"},
    {12, "amenity", "atm", "Bank"},
};

} // namespace

int Compiler::place_class(const char* place)
{
    static const char* const order[] = {"city", "town", "village", "suburb", "neighbourhood", "hamlet",
                                        "quarter", "locality"};
    for (int i = 0; i < 8; ++i)
        if (std::strcmp(place, order[i]) == 0)
            return i;
    return -1;
}

// Calls f(node, place, name, point) for each named settlement node on
// the map, in input order (the order of the place labels).
template <class F>
void Compiler::for_each_place(F f) const
{
    for (const XrOsmPoint& pt : data.points) {
        const char* place = tag(pt.tags, "place");
        const char* name = tag(pt.tags, "name");
        XrPoint p;
        if (place != nullptr && name != nullptr && place_class(place) >= 0 && point_at(pt.at, p))
            f(pt, place, name, p);
    }
}

// The text type of each place label (the places of build_labels in their
// order): its place class, raised by its population (from 100,000 a
// city's, from 10,000 a town's); and while the map names fewer than
// SMALL_SCALE_PLACES places at every scale (types 0 and 1), its largest
// villages become PLACE_VILLAGE_EVERYWHERE (a village's label that small
// scales show too), so that a small country's map names its main
// villages when the whole country is in view.
std::vector<int> Compiler::label_types() const
{
    struct Place {
        int type;
        long population;
        size_t index;
    };
    std::vector<Place> places;
    for_each_place([&](const XrOsmPoint& pt, const char* place, const char*, const XrPoint&) {
        const char* pop = tag(pt.tags, "population");
        const long population = pop != nullptr ? std::max(0L, std::strtol(pop, nullptr, 10)) : 0;
        int type = place_class(place);
        if (population >= 100000)
            type = 0;
        else if (population >= 10000)
            type = std::min(type, 1);
        places.push_back(Place{type, population, places.size()});
    });
    std::vector<Place*> order;
    size_t everywhere = 0;
    for (Place& pl : places) {
        order.push_back(&pl);
        everywhere += pl.type <= 1;
    }
    std::stable_sort(order.begin(), order.end(), [](const Place* a, const Place* b) {
        return a->type != b->type ? a->type < b->type : a->population > b->population;
    });
    for (Place* pl : order) {
        if (everywhere >= SMALL_SCALE_PLACES)
            break;
        if (pl->type != PLACE_VILLAGE)
            continue;
        pl->type = PLACE_VILLAGE_EVERYWHERE;
        ++everywhere;
    }
    std::vector<int> types;
    for (const Place& pl : places)
        types.push_back(pl.type);
    return types;
}

// Settlement names: the map text layer ("labels.qt", the name and, behind
// a TAB, the county), the place-name storage ("pc.qt") and the area
// storage ("pb.qt": towns with the side of their square in three
// big-endian attribute bytes).
bool Compiler::build_labels(std::string& error)
{
    std::vector<std::unique_ptr<XrGeomRec>> owned;
    std::vector<XrGeomRec*> labels, names, areas;
    int id = 1;
    const std::vector<int> shown = label_types();
    size_t k = 0;
    for_each_place([&](const XrOsmPoint& pt, const char* place, const char* name, const XrPoint& p) {
        const auto cls = static_cast<unsigned short>(place_class(place));
        const auto label_type = static_cast<unsigned short>(shown[k++]);
        // The name field ends at the TAB; the region behind it ends with
        // one character that the readers drop ('/').
        std::string text = std::string(name) + "\t";
        if (const char* county = tag(pt.tags, "is_in:county"))
            text += std::string(county) + "/";
        owned.push_back(std::make_unique<XrTextGeomRec>(id++, p.x, p.y, label_type, 0, text.c_str()));
        labels.push_back(owned.back().get());
        owned.push_back(std::make_unique<XrTextGeomRec>(id++, p.x, p.y, cls, 0, name));
        names.push_back(owned.back().get());
        if (place_class(place) <= 2) {
            const int side = place_class(place) == 0 ? 20000 : place_class(place) == 1 ? 8000 : 3000;
            const BYTE bytes[3] = {static_cast<BYTE>(side >> 16), static_cast<BYTE>(side >> 8),
                                   static_cast<BYTE>(side)};
            auto area = std::make_unique<XrTextGeomRec>(id++, p.x, p.y, cls, 0, name);
            area->set_attributes(bytes, 3);
            areas.push_back(area.get());
            owned.push_back(std::move(area));
        }
    });
    stats.labels = static_cast<int>(labels.size());
    XrGeomFileOptions with_side = geom_options();
    with_side.attr_count = 3;
    return geom_file(labels, geom_options(), files["labels.qt"], error) &&
           geom_file(names, geom_options(), files["pc.qt"], error) &&
           geom_file(areas, with_side, files["pb.qt"], error);
}

// One road number on each way with a "ref" (motorways and trunk roads:
// scheme 1, others: scheme 2), at the point nearest the way's middle
// that keeps clear of the place labels and of the numbers of other
// roads placed before it (the motorways' first; see
// xr_compiled_shield_clearance); a way without such a point carries
// no number.
bool Compiler::build_numbers(std::vector<BYTE>& bytes, std::string& error)
{
    struct Clear {
        XrPoint at;
        double metres;
        std::string text; // a shield's text; empty for a place
    };
    std::vector<Clear> taken;
    {
        const std::vector<int> types = label_types();
        size_t k = 0;
        for_each_place([&](const XrOsmPoint&, const char*, const char* name, const XrPoint& p) {
            const double metres = xr_compiled_shield_clearance(types[k++], name);
            if (metres > 0)
                taken.push_back(Clear{p, metres, std::string()});
        });
    }
    const double spacing = xr_compiled_shield_spacing();
    // Everything to keep clear of, by cells as wide as the largest
    // distance kept.
    double cell = spacing;
    for (const Clear& c : taken)
        cell = std::max(cell, c.metres);
    auto cell_of = [cell](const XrPoint& p, int dx, int dy) {
        const auto cx = static_cast<std::int64_t>(std::floor(p.x / cell)) + dx;
        const auto cy = static_cast<std::int64_t>(std::floor(p.y / cell)) + dy;
        return (cx << 32) ^ (cy & 0xFFFFFFFF);
    };
    std::unordered_map<std::int64_t, std::vector<size_t>> cells;
    for (size_t i = 0; i < taken.size(); ++i)
        cells[cell_of(taken[i].at, 0, 0)].push_back(i);
    // A way of more than one line, whose roads follow one another, once.
    std::vector<const Road*> numbered;
    for (const Road& r : roads) {
        const char* ref = tag(r.way->tags, "ref");
        if (ref != nullptr && *ref != 0 && way_has_pieces(r.way->id) &&
            (numbered.empty() || numbered.back()->way->id != r.way->id))
            numbered.push_back(&r);
    }
    std::stable_sort(numbered.begin(), numbered.end(),
                     [](const Road* a, const Road* b) { return (a->category <= 1) > (b->category <= 1); });
    std::vector<std::unique_ptr<XrGeomRec>> owned;
    std::vector<XrGeomRec*> recs;
    int id = 1;
    for (const Road* r : numbered) {
        const std::string ref = tag(r->way->tags, "ref");
        // The way's points and the middles of its segments, in order.
        std::vector<XrPoint> candidates;
        each_piece_of_way(r->way->id, [&](int piece) {
            const std::span<const XrPoint> points = line_of(static_cast<size_t>(piece));
            for (size_t i = 0; i < points.size(); ++i) {
                candidates.push_back(points[i]);
                if (i + 1 < points.size())
                    candidates.emplace_back((points[i].x + points[i + 1].x) / 2, (points[i].y + points[i + 1].y) / 2);
            }
        });
        auto clear = [&](const XrPoint& p) {
            for (int dx = -1; dx <= 1; ++dx)
                for (int dy = -1; dy <= 1; ++dy) {
                    const auto it = cells.find(cell_of(p, dx, dy));
                    if (it == cells.end())
                        continue;
                    for (size_t k : it->second) {
                        const Clear& c = taken[k];
                        const double d =
                            std::hypot(static_cast<double>(p.x) - c.at.x, static_cast<double>(p.y) - c.at.y);
                        if (c.text != ref && d < (c.text.empty() ? c.metres : spacing))
                            return false;
                    }
                }
            return true;
        };
        const std::ptrdiff_t middle = static_cast<std::ptrdiff_t>(candidates.size() / 2);
        bool found = false;
        XrPoint at;
        for (std::ptrdiff_t step = 0; !found && step <= middle + 1; ++step) {
            for (std::ptrdiff_t i : {middle - step, middle + step}) {
                if (i >= 0 && i < static_cast<std::ptrdiff_t>(candidates.size()) && clear(candidates[i])) {
                    at = candidates[static_cast<size_t>(i)];
                    found = true;
                    break;
                }
            }
        }
        if (!found)
            continue;
        const int cls = r->category <= 1 ? 1 : 2;
        owned.push_back(std::make_unique<XrTextGeomRec>(id++, at.x, at.y, static_cast<unsigned short>(cls), 0,
                                                        ref.c_str()));
        recs.push_back(owned.back().get());
        cells[cell_of(at, 0, 0)].push_back(taken.size());
        taken.push_back(Clear{at, spacing, ref});
    }
    stats.numbers = static_cast<int>(recs.size());
    return geom_file(recs, geom_options(), bytes, error);
}

// Named POIs: nodes, and areas at the middle of their outline.
bool Compiler::build_pois(std::string& error)
{
    std::vector<std::unique_ptr<XrGeomRec>> owned;
    std::vector<XrGeomRec*> recs;
    int id = 1;
    auto add = [&](const XrOsmTags& tags, const XrPoint& p) {
        const int cls = xr_osm_poi_class(tags);
        const char* name = tag(tags, "name");
        if (cls == 0)
            return;
        // A POI's text is its name, phone number and web address,
        // separated by tabs; readers take a text without a tab as
        // having no name.
        const std::string text = std::string(name != nullptr ? name : "") + "\t\t";
        owned.push_back(
            std::make_unique<XrTextGeomRec>(id++, p.x, p.y, static_cast<unsigned short>(cls), 0, text.c_str()));
        recs.push_back(owned.back().get());
    };
    for (const XrOsmPoint& pt : data.points) {
        XrPoint p;
        if (point_at(pt.at, p))
            add(pt.tags, p);
    }
    for (const XrOsmWay& w : data.ways) {
        if (xr_osm_poi_class(w.tags) == 0 || tag(w.tags, "highway") != nullptr)
            continue;
        long long sx = 0, sy = 0, k = 0;
        for (std::int64_t r : w.refs) {
            XrPoint p;
            if (point_of(r, p)) {
                sx += p.x;
                sy += p.y;
                ++k;
            }
        }
        if (k > 0)
            add(w.tags, XrPoint(static_cast<int>(sx / k), static_cast<int>(sy / k)));
    }
    stats.pois = static_cast<int>(recs.size());
    return geom_file(recs, geom_options(), files["pois.qt"], error);
}

// The symbols drawn from the map's symbol library: a motorway exit sign at
// each motorway junction.
bool Compiler::build_symbols(std::string& error)
{
    std::vector<std::unique_ptr<XrGeomRec>> owned;
    std::vector<XrGeomRec*> recs;
    int id = 1;
    for (const XrOsmPoint& pt : data.points) {
        XrPoint p;
        if (!tag_is(pt.tags, "highway", {"motorway_junction"}) || !point_at(pt.at, p))
            continue;
        owned.push_back(std::make_unique<XrPointGeomRec>(id++, p.x, p.y, XR_SYMBOL_MOTORWAY_EXIT, 0));
        recs.push_back(owned.back().get());
    }
    stats.symbols = static_cast<int>(recs.size());
    return geom_file(recs, geom_options(), files["symbols.qt"], error);
}

} // namespace xr_mapcompile

using namespace xr_mapcompile;

int xr_osm_poi_class(const XrOsmTags& tags)
{
    // Rows of one key follow each other: the key is looked up once a run.
    const char* key = nullptr;
    const char* v = nullptr;
    for (const PoiClass& c : POI_CLASSES) {
        if (key == nullptr || std::strcmp(key, c.key) != 0) {
            key = c.key;
            v = tag(tags, key);
        }
        if (v != nullptr && (c.value == nullptr || std::strcmp(v, c.value) == 0))
            return c.id;
    }
    return 0;
}

std::string xr_poi_registry_text()
{
    std::map<int, const char*> names;
    for (const PoiClass& c : POI_CLASSES)
        names.emplace(c.id, c.name);
    std::string t = "REGEDIT4\n\n[\\poi]\n\n[\\poi\\default]\n";
    for (const auto& [id, name] : names)
        t += std::to_string(id) + "=" + name + "\n";
    return t;
}
