// The layer configuration and the visual setting "gt_vs" of compiled maps.
//
// Scale ranges follow the zoom ladder (a scale value S shows about
// S / 16000 metres a pixel):
//   0 up to 9500 (streets), 1 up to 30000 (districts), 2 up to 60000 (a
//   town), 3 up to 130000 (towns), 4 up to 400000 (a region), 5 up to
//   1500000 (regions), 6 above.
// Lines (the road layer draws record type & 15 = the road category):
//   0 motorway, 1 trunk and motorway links, 2 primary, 3 secondary,
//   4 tertiary, 5 residential and unclassified, 6 living streets and
//   service roads, 7 other; 8 the roads of the route; 9 rivers and canals.
// Polygons: 10 water, 11 parks and woods, 12 buildings, 13 built-up land.
// Texts: 0..7 place names (city, town, village, suburb, ...), 8 the names
// of a small country's main villages (as villages, and at small scales too), 1000 + road
// category the street names, 20 labels of the geometry layers.
//
// Which layer writes at which scale keeps the texts of different layers
// apart (each layer keeps its own texts apart): street names up to range 1
// only, place names and road numbers from range 2 on, where no street name
// is written. Minor place names go first as the view widens: suburbs after
// range 2, villages after range 3; road numbers end with range 3. Between
// road numbers and place names, the compiler keeps each shield far enough
// from the places named at the same scales (xr_compiled_shield_clearance).
#include <algorithm>
#include <cmath>

#include "tools/mapgen/compile_osm.h"
#include "tools/mapgen/symbol_writer.h"

namespace {

const char* const ROOT = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Varnok";

struct Range {
    unsigned low, high;
};
constexpr int RANGES = 7;
constexpr Range SCALES[RANGES] = {{0, 9500},          {9501, 30000},       {30001, 60000},      {60001, 130000},
                                  {130001, 400000},   {400001, 1500000},   {1500001, 100000000}};
// The road numbers show in these ranges.
constexpr int SHIELD_FIRST = 2, SHIELD_LAST = 3;
constexpr int PLACE_FIRST = 2;

// The fonts of the text styles: 1 regular 13 points, 2 regular 10 points,
// 3 bold 15 points.
struct FontSize {
    double height_px;    // a line
    double capital_px;   // the width of an average capital letter
};
constexpr FontSize FONTS[4] = {{0, 0}, {17, 11.5}, {14, 9}, {21, 15}};

// Place label types: the font in each scale range (0: not written).
constexpr int PLACE_TYPES = 9;
constexpr int PLACE_FONTS[PLACE_TYPES][RANGES] = {
    {0, 0, 3, 3, 3, 3, 3}, // city
    {0, 0, 3, 3, 1, 1, 1}, // town
    {0, 0, 1, 1, 0, 0, 0}, // village
    {0, 0, 2, 0, 0, 0, 0}, // suburb
    {0, 0, 2, 0, 0, 0, 0}, // neighbourhood
    {0, 0, 2, 0, 0, 0, 0}, // hamlet
    {0, 0, 2, 0, 0, 0, 0}, // quarter
    {0, 0, 0, 0, 0, 0, 0}, // locality
    {0, 0, 1, 1, 1, 1, 1}, // a small country's main village
};

// Street names by road category (0..7, and 8 the roads of the route): the
// colour of font 1 where written.
constexpr int STREET_FONTS[9][RANGES] = {
    {1, 1, 0, 0, 0, 0, 0}, {1, 1, 0, 0, 0, 0, 0}, {1, 1, 0, 0, 0, 0, 0}, {1, 1, 0, 0, 0, 0, 0},
    {1, 1, 0, 0, 0, 0, 0}, {1, 1, 0, 0, 0, 0, 0}, {1, 0, 0, 0, 0, 0, 0}, {1, 0, 0, 0, 0, 0, 0},
    {1, 1, 0, 0, 0, 0, 0},
};

// Lines: outer pen, inner pen, width per range (a negative width counts
// its size in pixels whatever the scale). Minor roads thin out as the view
// widens: from range 3 on residential streets are hairlines and service
// roads are gone, so that a dense town neither clutters nor slows a frame.
struct Line {
    int outer, inner, width;
};
constexpr Line LINES[10][RANGES] = {
    {{8, 3, -12}, {8, 3, -12}, {8, 3, -8}, {8, 3, -8}, {3, 0, 3}, {3, 0, 3}, {3, 0, 3}},
    {{1, 4, -11}, {1, 4, -11}, {1, 4, -7}, {1, 4, -7}, {4, 0, 2}, {4, 0, 2}, {4, 0, 2}},
    {{1, 4, -11}, {1, 4, -11}, {1, 4, -7}, {1, 4, -7}, {4, 0, 2}, {4, 0, 2}, {4, 0, 2}},
    {{1, 5, -10}, {1, 5, -10}, {1, 5, -6}, {1, 5, -6}, {5, 0, 1}, {5, 0, 1}, {5, 0, 1}},
    {{1, 2, -10}, {1, 2, -10}, {1, 2, -6}, {1, 2, -6}, {6, 0, 1}, {6, 0, 1}, {0, 0, 0}},
    {{1, 2, -9}, {1, 2, -9}, {1, 2, -4}, {6, 0, 1}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}},
    {{1, 2, -6}, {1, 2, -6}, {6, 0, 1}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}},
    {{1, 2, -6}, {1, 2, -6}, {6, 0, 1}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}},
    {{11, 12, -12}, {11, 12, -12}, {11, 12, -9}, {11, 12, -9}, {12, 0, 3}, {12, 0, 3}, {12, 0, 3}},
    {{7, 0, 3}, {7, 0, 3}, {7, 0, 2}, {7, 0, 2}, {7, 0, 1}, {7, 0, 1}, {7, 0, 1}},
};

// Polygons: pen, brush per range.
struct Area {
    int pen, brush;
};
constexpr Area AREAS[4][RANGES] = {
    {{7, 1}, {7, 1}, {7, 1}, {7, 1}, {7, 1}, {7, 1}, {7, 1}},
    {{9, 2}, {9, 2}, {9, 2}, {9, 2}, {9, 2}, {9, 2}, {9, 2}},
    {{6, 3}, {6, 3}, {10, 3}, {10, 3}, {0, 0}, {0, 0}, {0, 0}},
    {{10, 4}, {10, 4}, {10, 4}, {10, 4}, {10, 4}, {10, 4}, {10, 4}},
};

// A theme: the colours of the text halo, the map, the pens, brushes and
// fonts. Texts are dark on a halo of white by day, light on black by night;
// the land and every area a name can lie on are toned so that the halo
// round the letters stands out from them too (at least 1.5:1).
struct Theme {
    const char* halo;
    const char* background;
    const char* pens;
    const char* brushes;
    const char* fonts;
};
const Theme THEMES[2] = {
    {"255,255,255", "208,203,192",
     "1=120,110,100,SOLID\n2=255,255,255,SOLID\n3=230,130,60,SOLID\n4=250,200,90,SOLID\n"
     "5=250,235,150,SOLID\n6=165,160,155,SOLID\n7=110,160,220,SOLID\n8=170,80,30,SOLID\n"
     "9=150,195,135,SOLID\n10=192,185,172,SOLID\n11=20,60,160,SOLID\n12=60,130,240,SOLID\n"
     "13=20,60,160,SOLID\n",
     "1=170,205,240,SOLID\n2=180,220,160,SOLID\n3=205,190,175,SOLID\n4=214,209,198,SOLID\n",
     "1=25,25,25\n2=45,45,45\n3=0,0,0\n"},
    {"0,0,0", "40,44,52",
     "1=20,20,20,SOLID\n2=84,84,94,SOLID\n3=170,100,50,SOLID\n4=170,140,70,SOLID\n"
     "5=150,140,100,SOLID\n6=90,90,90,SOLID\n7=50,80,130,SOLID\n8=110,60,20,SOLID\n"
     "9=40,70,50,SOLID\n10=55,58,66,SOLID\n11=20,50,120,SOLID\n12=50,110,210,SOLID\n"
     "13=170,205,240,SOLID\n",
     "1=40,60,100,SOLID\n2=40,70,50,SOLID\n3=70,70,80,SOLID\n4=55,58,66,SOLID\n",
     "1=235,235,235\n2=215,215,215\n3=255,255,255\n"},
};

template <class T, class F>
std::string per_range(const T (&values)[RANGES], F format)
{
    std::string t;
    for (int r = 0; r < RANGES; ++r)
        t += (r > 0 ? "," : "") + format(values[r]);
    return t;
}

// The motorway exit sign's scale factor in each range (0: not drawn): where
// street names are written.
constexpr int EXIT_SIGN_SIZE[RANGES] = {1, 1, 0, 0, 0, 0, 0};

std::string fonts_text(const int (&fonts)[RANGES])
{
    return per_range(fonts, [](int f) { return std::to_string(f); });
}

// Metres a pixel at a scale value (the map view shows scale / 16000
// metres a pixel on the tablet's screen).
double metres_per_pixel(unsigned scale) { return scale / 16000.0; }

} // namespace

std::string xr_compiled_map_style(const std::string& key)
{
    std::string t;
    t += "[" + key + "]\n";
    t += "[" + key + "\\themes]\n";
    // Theme 0: day; theme 1: night.
    for (int theme = 0; theme < 2; ++theme) {
        const Theme& th = THEMES[theme];
        const std::string k = key + "\\themes\\" + std::to_string(theme);
        t += "[" + k + "]\ntxt_halo=" + th.halo + "\nmap_bg_color=" + th.background + "\n";
        t += "[" + k + "\\pens]\n" + th.pens;
        t += "[" + k + "\\brushes]\n" + th.brushes;
        t += "[" + k + "\\fonts]\n" + th.fonts;
    }
    t += "[" + key + "\\scales]\n";
    for (int r = 0; r < RANGES; ++r)
        t += std::string(1, static_cast<char>('a' + r)) + "=" + std::to_string(SCALES[r].low) + "," +
             std::to_string(SCALES[r].high) + "\n";
    t += "[" + key + "\\lines]\n";
    for (int type = 0; type < 10; ++type)
        t += std::to_string(type) + "=" + per_range(LINES[type], [](const Line& l) {
                 return std::to_string(l.outer) + "," + std::to_string(l.inner) + "," + std::to_string(l.width);
             }) + "\n";
    t += "[" + key + "\\polygons]\n";
    for (int type = 0; type < 4; ++type)
        t += std::to_string(10 + type) + "=" + per_range(AREAS[type], [](const Area& a) {
                 return std::to_string(a.pen) + "," + std::to_string(a.brush);
             }) + "\n";
    t += "[" + key + "\\texts]\n";
    for (int type = 0; type < PLACE_TYPES; ++type)
        t += std::to_string(type) + "=" + fonts_text(PLACE_FONTS[type]) + "\n";
    t += "20=0,0,0,0,0,0,0\n";
    for (int category = 0; category < 9; ++category)
        t += std::to_string(1000 + category) + "=" + fonts_text(STREET_FONTS[category]) + "\n";
    // The motorway exit sign: the sign's colours from pen 13 on brush 1 (dark
    // on light by day, light on dark by night), where streets are named.
    t += "[" + key + "\\symbols]\n";
    t += std::to_string(XR_SYMBOL_MOTORWAY_EXIT) + "=1," + std::to_string(XR_SYMBOL_CODE_MOTORWAY_EXIT) +
         ",13,1,scales," + per_range(EXIT_SIGN_SIZE, [](int f) { return std::to_string(f); }) + "\n";
    return t;
}

std::vector<BYTE> xr_compiled_symbol_library()
{
    // A disc of 15 pixels (at factor 1) with a ring, an arrow up and to
    // the right in it.
    XrSymbolProgram exit;
    exit.select(0, 0)
        .filled_ellipse(0, 0, 7, 7)
        .ellipse(0, 0, 7, 7)
        .polyline({{-3, 3}, {3, -3}})
        .polyline({{-1, -3}, {3, -3}, {3, 1}})
        .end();
    return symbol_library({XrSymbolDef{XR_SYMBOL_CODE_MOTORWAY_EXIT, exit.bytes()}});
}

double xr_compiled_shield_clearance(int place_type, const std::string& name)
{
    if (place_type < 0 || place_type >= PLACE_TYPES)
        return 0;
    // The widest view in which the place's name and the road numbers are
    // both written, and the name's largest font there.
    int last = -1, font = 0;
    for (int r = std::max(SHIELD_FIRST, PLACE_FIRST); r <= SHIELD_LAST; ++r) {
        if (PLACE_FONTS[place_type][r] == 0)
            continue;
        last = r;
        if (font == 0 || FONTS[PLACE_FONTS[place_type][r]].capital_px > FONTS[font].capital_px)
            font = PLACE_FONTS[place_type][r];
    }
    if (last < 0)
        return 0;
    // The name (in capitals, cut at 31 letters) and a shield of up to four
    // characters in a frame, centred on their points: they stay apart
    // when the points are at least half of both diagonals apart, whichever
    // way the map is turned.
    const double letters = static_cast<double>(std::min<size_t>(name.size(), 31));
    const double label_w = letters * FONTS[font].capital_px, label_h = FONTS[font].height_px;
    const double shield_w = 40, shield_h = 22, margin = 4;
    const double half_w = (label_w + shield_w) / 2 + margin, half_h = (label_h + shield_h) / 2 + margin;
    return std::sqrt(half_w * half_w + half_h * half_h) * metres_per_pixel(SCALES[last].high);
}

double xr_compiled_shield_spacing()
{
    // Two shields of up to four characters, as above.
    const double half_w = 40 + 4, half_h = 22 + 4;
    return std::sqrt(half_w * half_w + half_h * half_h) * metres_per_pixel(SCALES[SHIELD_LAST].high);
}

namespace {

struct Layer {
    const char* name;
    int number;
    const char* type;
    const char* storage;
    const char* resource;
    const char* extra;
};

// Road numbers and place names from range 2 on (road numbers to range 3),
// POIs to range 2: farther out their dots crowd the place names of a town.
const Layer LAYERS[] = {
    {"wa", 10, "geom", "simple", "?:/mapdata/areas.qt", "double_bufferable=1\n"},
    {"road", 20, "linelabel", "simple", "?:/mapdata/roads.qt", "double_bufferable=1\nlines_in_2phases=1\ntype_override1=8\n"},
    {"sym", 25, "geom", "simple", "?:/mapdata/symbols.qt", "visibility_high=30000\n"},
    {"rn", 30, "roadnumber", "simple", "?:/mapdata/numbers.qt", "visibility_low=30001\nvisibility_high=130000\n"},
    {"sm", 40, "maptxt", "simple", "?:/mapdata/labels.qt", "visibility_low=30001\n"},
    {"poi", 50, "poi", "simple", "?:/mapdata/pois.qt", "visibility_high=60000\n"},
};

} // namespace

std::string xr_compiled_map_configuration()
{
    const std::string root = ROOT;
    std::string t = "REGEDIT4\n\n[" + root + "]\nmap_vs=gt_vs\n";
    t += "[" + root + "\\positioning]\n";
    t += "[" + root + "\\symbol_libs]\nlib0=?:/mapdata/symbols.lib\n";
    t += "[" + root + "\\visual_settings]\n";
    t += xr_compiled_map_style(root + "\\visual_settings\\gt_vs");
    t += "[" + root + "\\visual_settings\\gt_vs\\layers]\n";
    for (const Layer& l : LAYERS)
        t += "[" + root + "\\visual_settings\\gt_vs\\layers\\" + l.name + "]\nvisible=1\n";
    t += "[" + root + "\\layers]\n";
    for (const Layer& l : LAYERS) {
        t += "[" + root + "\\layers\\" + l.name + "]\n";
        t += "number=" + std::to_string(l.number) + "\n";
        t += std::string("type=") + l.type + "\n";
        t += std::string("storage=") + l.storage + "\n";
        t += "visual_settings=gt_vs\n";
        t += l.extra;
        // The file last: a layer configuration cut short in its last layer
        // names no file (or a part of one) there, and fails.
        if (l.resource != nullptr)
            t += std::string("resource=") + l.resource + "\n";
    }
    return t;
}
