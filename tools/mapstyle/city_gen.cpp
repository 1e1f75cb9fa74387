/*
 * Generates a regular city from the options alone, so equal options give equal records, and writes
 * it as a map folder. Centring, when wanted, comes first, because generation reads the origin it
 * sets. The generator fills three lists of plain pointers to records the city owns; the folder
 * writer turns each list into a geometry file and then writes the configuration that names these
 * files as layers.
 */
#include "tools/mapstyle/city_gen.h"

#include <sys/stat.h>

#include <memory>
#include <utility>

#include "common/geometry/xr_projection.h"
#include "tools/mapgen/xrqt_writer.h"
#include "tools/mapstyle/map_style.h"

namespace {

// Takes the left, bottom, right and top edges and walks the corners counterclockwise, repeating
// the first to close the ring.
std::unique_ptr<XrGeomRec> rect_polygon(int id, unsigned short type, int l, int b, int r, int t)
{
    auto rec = std::make_unique<XrPolypointGeomRec>(true, id, type);
    rec->add_point(XrPoint(l, b));
    rec->add_point(XrPoint(r, b));
    rec->add_point(XrPoint(r, t));
    rec->add_point(XrPoint(l, t));
    rec->add_point(XrPoint(l, b));
    return rec;
}

const char* const kNames[] = {"Northgate", "Riverside", "Old Town", "Hillcrest", "Market", "Harbour",
                              "Elm Park", "Station", "Castle", "Westend", "Mill Lane", "Bridge"};

} // namespace

// The plain pointer is taken before the move empties the argument. It stays valid when the vectors
// grow, as the record itself does not move, but not beyond the city's life.
void XrCity::add(std::vector<XrGeomRec*>& list, std::unique_ptr<XrGeomRec> record)
{
    list.push_back(record.get());
    records.push_back(std::move(record));
}

void xr_generate_city(const XrCityOptions& o, XrCity& city)
{
    const int w = o.blocks_x * o.block, h = o.blocks_y * o.block;
    city.left = o.origin_x;
    city.bottom = o.origin_y;
    city.right = o.origin_x + w;
    city.top = o.origin_y + h;
    // One counter runs through all three lists, so an id is unique across the whole city.
    int id = 1;

    // A lake over a corner of the city.
    auto lake = std::make_unique<XrPolypointGeomRec>(true, id++, 10);
    // The lake's centre lies three quarters along both sides, with a radius of three blocks: by
    // default (1003000, 2003000) and 300. The tables hold hundredths of the radius in steps of 30
    // degrees, and the 13th point repeats the first to close the ring.
    const int lx = o.origin_x + w * 3 / 4, ly = o.origin_y + h * 3 / 4, lr = o.block * 3;
    for (int i = 0; i <= 12; ++i) {
        static const int dx[13] = {100, 87, 50, 0, -50, -87, -100, -87, -50, 0, 50, 87, 100};
        static const int dy[13] = {0, 50, 87, 100, 87, 50, 0, -50, -87, -100, -87, -50, 0};
        lake->add_point(XrPoint(lx + dx[i] * lr / 100, ly + dy[i] * lr / 100));
    }
    city.add(city.areas, std::move(lake));

    const int inner = o.block - o.street;
    for (int j = 0; j < o.blocks_y; ++j)
        for (int i = 0; i < o.blocks_x; ++i) {
            // Half a street is left on each side of a block, so neighbours lie a full street
            // apart: with the defaults a block starts 8 units in and is 84 wide.
            const int l = o.origin_x + i * o.block + o.street / 2, b = o.origin_y + j * o.block + o.street / 2;
            // Picks one block in 11 along a row as a park, shifted from row to row: row 0 has
            // columns 0, 11, 22 and 33, row 1 has 9, 20 and 31.
            if ((i * 7 + j * 3) % 11 == 0) {
                city.add(city.areas, rect_polygon(id++, 11, l, b, l + inner, b + inner));
                continue;
            }
            const int half = inner / 2, gap = 4;
            for (int k = 0; k < 4; ++k) {
                // The low bit of k picks the column and the next bit the row of a quarter. With an
                // inner width of 84, half is 42, so each building is 34 wide with a margin of 4
                // around it.
                const int bl = l + (k % 2) * half + gap, bb = b + (k / 2) * half + gap;
                city.add(city.areas, rect_polygon(id++, 12, bl, bb, bl + half - 2 * gap, bb + half - 2 * gap));
            }
        }

    // Streets between the blocks, a point at every crossing.
    for (int j = 0; j <= o.blocks_y; ++j) {
        const unsigned short type = o.motorway_every > 0 && j % o.motorway_every == 0 ? 1 : 2;
        auto road = std::make_unique<XrPolypointGeomRec>(false, id++, type);
        for (int i = 0; i <= o.blocks_x; ++i)
            road->add_point(XrPoint(o.origin_x + i * o.block, o.origin_y + j * o.block));
        city.add(city.roads, std::move(road));
    }
    // The upright streets use the same grid points as the level ones, so crossing streets share
    // exact coordinates.
    for (int i = 0; i <= o.blocks_x; ++i) {
        const unsigned short type = o.motorway_every > 0 && i % o.motorway_every == 0 ? 1 : 2;
        auto road = std::make_unique<XrPolypointGeomRec>(false, id++, type);
        for (int j = 0; j <= o.blocks_y; ++j)
            road->add_point(XrPoint(o.origin_x + i * o.block, o.origin_y + j * o.block));
        city.add(city.roads, std::move(road));
    }

    // Place names spread evenly, the classes mixed.
    for (int n = 0; n < o.texts; ++n) {
        // Stepping by a large prime scatters successive names over the grid: with 40 by 40 blocks,
        // n = 1 gives cell 1519, column 39 and row 37. The product is made in 64 bits so a large n
        // cannot overflow. Any texts at all need a grid of at least one block.
        const long long cell = static_cast<long long>(n) * 7919 % (static_cast<long long>(o.blocks_x) * o.blocks_y);
        const int i = static_cast<int>(cell % o.blocks_x), j = static_cast<int>(cell / o.blocks_x);
        const std::string name = std::string(kNames[n % 12]) + " " + std::to_string(n);
        city.add(city.texts, std::make_unique<XrTextGeomRec>(id++, o.origin_x + i * o.block + o.block / 2,
                                                             o.origin_y + j * o.block + o.block / 2,
                                                             static_cast<unsigned short>(n % 16), 0, name.c_str()));
    }
}

// Only the last part of the path is created, so its parents must exist; a folder already there is
// reused.
bool xr_write_city_map(const std::string& dir, const XrCityOptions& options, std::string& error)
{
    ::mkdir(dir.c_str(), 0755);
    XrCity city;
    xr_generate_city(options, city);
    XrGeomFileOptions file;
    // The first failure ends the chain with the writer's error, leaving files already written in
    // place.
    if (!write_xrqt(dir + "/areas.qt", city.areas, file, error) ||
        !write_xrqt(dir + "/roads.qt", city.roads, file, error) ||
        !write_xrqt(dir + "/texts.qt", city.texts, file, error))
        return false;
    std::vector<XrLayerDef> layers(3);
    layers[0].name = "wa";
    layers[0].number = 10;
    layers[0].resource = dir + "/areas.qt";
    layers[0].extra = {"double_bufferable=1"};
    layers[1].name = "a7";
    layers[1].number = 20;
    layers[1].resource = dir + "/roads.qt";
    layers[1].extra = {"double_bufferable=1", "lines_in_2phases=1"};
    layers[2].name = "txt";
    layers[2].number = 30;
    layers[2].type = "maptxt";
    layers[2].resource = dir + "/texts.qt";
    layers[2].extra = {"double_bufferable=1"};
    std::string text = xr_map_config_text(layers);
    // The 7 skips the header line with its line break, so the projection becomes the first entry
    // of that section. This relies on the header being in the text in just this form.
    if (!options.projection.empty())
        text.replace(text.find("[\\map]\n") + 7, 0, "projection=" + options.projection + "\n");
    if (!xr_write_text_file(dir + "/mapcfg.txt", text)) {
        error = "cannot write " + dir + "/mapcfg.txt";
        return false;
    }
    return true;
}

// The options change only on success. Block counts and pitch must be final before the call, as the
// origin is found by stepping back half the city's extent, 2000 units each way by default.
bool xr_centre_city(XrCityOptions& options, const std::string& projection, double lon, double lat)
{
    std::unique_ptr<XrProjection> p(create_projection(XrString(projection.c_str())));
    int x = 0, y = 0;
    if (!p || !p->to_map(lon, lat, x, y))
        return false;
    options.projection = projection;
    options.origin_x = x - options.blocks_x * options.block / 2;
    options.origin_y = y - options.blocks_y * options.block / 2;
    return true;
}
