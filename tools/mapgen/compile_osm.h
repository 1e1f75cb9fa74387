// The map compiler: reads OpenStreetMap data (XML or PBF, through libosmium)
// and writes a complete map folder: road graph and road geometry, areas and
// water, place names, road numbers, the address database, signposts, the
// layer configuration with its visual settings, "mapdata.ini", "maplcs.dat"
// and "version.txt". The folder is built under a temporary name next to the
// output and renamed at the end; a failed compile leaves nothing behind.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The tags of an OSM object in one block of text: each key and its value,
// keys in order and each once, every text ended by a NUL. An object's tags
// take one allocation (none when short).
class XrOsmTags {
public:
    XrOsmTags() = default;
    // A later pair with the same key replaces an earlier one.
    XrOsmTags(std::initializer_list<std::pair<std::string, std::string>> tags);

    // Sets the tags from (key, value) pairs, as the constructor does.
    void assign(std::vector<std::pair<std::string_view, std::string_view>> tags);

    // The value of a key (NUL-ended), null when the tags lack it.
    const char* get(std::string_view key) const;
    bool empty() const { return text.empty(); }
    // The block of text as it is kept, and tags from such a block.
    const std::string& block() const { return text; }
    void set_block(std::string b) { text = std::move(b); }
    bool operator==(const XrOsmTags&) const = default;

    class const_iterator {
    public:
        using value_type = std::pair<std::string, std::string>;
        const_iterator(const std::string* text, size_t at);
        const value_type& operator*() const { return current; }
        const value_type* operator->() const { return &current; }
        const_iterator& operator++();
        bool operator==(const const_iterator& o) const { return at == o.at; }

    private:
        void load();
        const std::string* text;
        size_t at;
        value_type current;
    };
    const_iterator begin() const { return const_iterator(&text, 0); }
    const_iterator end() const { return const_iterator(&text, text.size()); }

private:
    std::string text;
};

struct XrOsmLocation {
    double lon = 0;
    double lat = 0;
    bool operator==(const XrOsmLocation&) const = default;
};

// A node position as OSM data gives it: in units of 1e-7 degrees.
struct XrOsmFixedLocation {
    std::int32_t lon = 0;
    std::int32_t lat = 0;

    bool operator==(const XrOsmFixedLocation&) const = default;
    static constexpr double UNITS_PER_DEGREE = 1e7;
    // The same degrees as the reader's from the same units.
    XrOsmLocation degrees() const { return {lon / UNITS_PER_DEGREE, lat / UNITS_PER_DEGREE}; }
};

struct XrOsmWay {
    std::int64_t id = 0;
    std::vector<std::int64_t> refs;
    XrOsmTags tags;
    bool operator==(const XrOsmWay&) const = default;
};

// A node with tags that the compiler uses (places, POIs, house numbers,
// motorway junctions).
struct XrOsmPoint {
    std::int64_t id = 0;
    XrOsmLocation at;
    XrOsmTags tags;
    bool operator==(const XrOsmPoint&) const = default;
};

// A turn restriction: from a way over a node onto a way.
struct XrOsmRestriction {
    std::int64_t id = 0;
    std::int64_t from = 0;
    std::int64_t via = 0;
    std::int64_t to = 0;
    bool only = false; // "only_*": every other turn from the way at the node is forbidden
    bool operator==(const XrOsmRestriction&) const = default;
};

// Node locations by id, in id order.
struct XrOsmNodes {
    std::vector<std::int64_t> ids;
    std::vector<XrOsmFixedLocation> at;

    // Index of a node, -1 when it is not there.
    long index(std::int64_t id) const;
    // The same, looked for first just after near (the index of the node
    // before it in a way, say: a way's nodes often have ids one after
    // another), then among all.
    long index_after(std::int64_t id, long near) const
    {
        const size_t next = static_cast<size_t>(near + 1);
        if (near >= 0 && next < ids.size() && ids[next] == id)
            return static_cast<long>(next);
        return index(id);
    }
    // Puts the nodes in id order (a later copy of an id wins).
    void sort();
    bool operator==(const XrOsmNodes&) const = default;
};

// An area assembled from a multipolygon relation: its tags, the rings of its
// outer boundary and, for each outer ring, the rings of its holes (each ring
// closed, the first point not repeated).
struct XrOsmArea {
    std::int64_t id = 0; // the relation's id
    XrOsmTags tags;
    std::vector<std::vector<XrOsmLocation>> outers;
    std::vector<std::vector<std::vector<XrOsmLocation>>> inners; // parallel to outers
    bool operator==(const XrOsmArea&) const = default;
};

// What the compiler keeps of an OSM file: all node locations, the ways and
// nodes it may use, the multipolygon areas and the turn restrictions.
// Vectors are in id order.
struct XrOsmData {
    XrOsmNodes nodes;
    std::vector<XrOsmWay> ways;
    std::vector<XrOsmArea> areas;
    std::vector<XrOsmPoint> points;
    std::vector<XrOsmRestriction> restrictions;
    // Whole equality: the same objects in the same order (two reads alike).
    bool operator==(const XrOsmData&) const = default;
};

// What a way is for cars: road category 0 (motorway) .. 7, speed class of the
// route search 0 (fastest) .. 6, road type (1 motorway, 3 slip road, 5
// roundabout, else 0) and one-way (0 both ways, 1 along the way, 2 against).
struct XrOsmRoad {
    int category = 5;
    int speed_class = 4;
    int road_type = 0;
    int oneway = 0;
};

// False for ways that are no roads for cars (not a car highway class,
// areas, access forbidden).
bool xr_osm_road(const XrOsmTags& tags, XrOsmRoad& road);

// Reads an .osm, .osm.bz2 or .osm.pbf file. False with error set when the
// file cannot be read or is not valid OSM data (a node off the globe, the
// first named, makes it so; nodes without a position are dropped).
bool xr_read_osm(const std::string& path, XrOsmData& data, std::string& error);

struct XrCompileOptions {
    std::string name;    // the map's display name; "" takes the input's base name
    std::string version = "1.0";
    bool force = false;  // replace an OUT that is no map folder this compiler wrote
    // Lower limits for tests (0: the formats' own): the graph's tile
    // numbers and the nodes of a geometry file, which a large region fits
    // with larger tiles and buckets.
    int tile_numbers = 0;
    int geometry_nodes = 0;
};

struct XrCompileStats {
    int roads = 0;       // road ways used
    int edges = 0;       // graph edges
    int areas = 0;
    int labels = 0;
    int numbers = 0;
    int streets = 0;
    int house_ranges = 0;
    int signposts = 0;
    int restrictions = 0; // forbidden turns written
    int pois = 0;
    int symbols = 0;     // symbols placed (motorway exits)
    int isolated_pieces = 0; // road pieces left out: a small part with no connection to the network
};

// Compiles data into the folder outdir (which must not exist yet or is
// replaced as a whole). False with error set on failure, outdir untouched.
bool xr_compile_map(const XrOsmData& data, const std::string& outdir, const XrCompileOptions& options,
                    XrCompileStats& stats, std::string& error);

// xr_read_osm then xr_compile_map.
bool xr_compile_osm_file(const std::string& input, const std::string& outdir, const XrCompileOptions& options,
                         XrCompileStats& stats, std::string& error);

// Removes the folder of the compile under way in this process (its files
// under the temporary name, not yet in place), for a run that ends without
// unwinding (an allocation that fails): it allocates nothing and may be
// called on any thread. The output keeps what it held.
void xr_remove_unfinished_map_folder();

// The POI class of a node or area for its OSM tags; 0 when it is none.
int xr_osm_poi_class(const XrOsmTags& tags);
// The POI class catalogue "poi.reg" (REGEDIT4, key "\poi\default": class id
// = display name) of the classes that xr_osm_poi_class gives.
std::string xr_poi_registry_text();

// The layer configuration and visual settings of a compiled map (REGEDIT4
// text, root "HKEY_LOCAL_MACHINE\SOFTWARE\Varnok"); resources are "?:" paths
// into the map folder.
std::string xr_compiled_map_configuration();
// The visual setting "gt_vs" alone, below the key path.
std::string xr_compiled_map_style(const std::string& key);
// The symbol library of compiled maps ("symbols.lib", the first library of
// the configuration) and the symbols the style draws from it: the
// motorway exit sign, at each motorway junction ("symbols.qt", a point
// record of that type).
constexpr unsigned short XR_SYMBOL_MOTORWAY_EXIT = 30;    // the record type and style id
constexpr std::uint16_t XR_SYMBOL_CODE_MOTORWAY_EXIT = 1; // its code in the library
std::vector<unsigned char> xr_compiled_symbol_library();
// How far (metres) a road-number shield keeps from a place label of that
// type (the place classes of the map text layer) and name, so that the
// two never meet on screen at the scales that write both; 0 when no scale
// writes both.
double xr_compiled_shield_clearance(int place_type, const std::string& name);
// How far two shields of different road numbers keep from each other.
double xr_compiled_shield_spacing();
