// The TMC tables of a map folder as the loopback service server reads them
// to place a jam on a road, shared by the server and the tests that choose
// where their jam lies.
#pragma once

#include <cmath>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "apps/apps_common/xr_tmclayout.h"
#include "common/container/xr_bytes.h"
#include "common/geometry/xr_projection.h"
#include "common/misc/xr_text.h"

namespace servicesim_tmc {

// Every byte left in a stream.
inline std::vector<BYTE> read_bytes(std::istream& in)
{
    return std::vector<BYTE>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The map's TMC locations (key, position) and their path entries (path,
// position along it), read from its two tables.
struct TmcMap {
    struct Location {
        std::uint32_t key;
        std::int32_t x, y;
    };
    std::vector<Location> locations;
    std::map<std::uint32_t, std::vector<std::pair<std::uint16_t, std::uint16_t>>> entries;
    std::unique_ptr<XrProjection> projection;
};

inline std::uint32_t u32_at(const std::vector<BYTE>& b, std::size_t at)
{
    return at + 4 <= b.size() ? xr_bytes::get_u32_le(b.data() + at) : 0;
}

// The projection named in the map folder's "mapdata.ini"; null without one.
inline std::unique_ptr<XrProjection> read_projection(const std::string& folder)
{
    std::unique_ptr<XrProjection> projection;
    std::ifstream ini_in(folder + "/mapdata.ini");
    std::string line;
    while (std::getline(ini_in, line))
        if (line.rfind("projection=", 0) == 0) {
            while (!line.empty() && (line.back() == '\r' || line.back() == '\n'))
                line.pop_back();
            projection.reset(create_projection(xr_from_utf8(line.substr(11))));
        }
    return projection;
}

inline TmcMap read_tmc_map(const std::string& folder)
{
    namespace T = xr_tmc_layout;
    TmcMap m;
    m.projection = read_projection(folder);
    std::ifstream loc_in(folder + "/tmc_locations.bin", std::ios::binary);
    const std::vector<BYTE> loc = read_bytes(loc_in);
    const std::uint32_t n = u32_at(loc, 0);
    if (n > 0 && 4 + 4 * static_cast<std::size_t>(n) <= loc.size()) {
        std::size_t at = u32_at(loc, 4);
        while (at + 5 <= loc.size()) {
            const std::uint32_t key = u32_at(loc, at);
            const std::size_t count = loc[at + 4];
            const std::size_t xy = at + 5 + 4 * count;
            if (xy + 8 > loc.size())
                break;
            m.locations.push_back({key, T::coordinate(u32_at(loc, xy)), T::coordinate(u32_at(loc, xy + 4))});
            at = xy + 8;
        }
    }
    std::ifstream paths_in(folder + "/tmc_paths.bin", std::ios::binary);
    const std::vector<BYTE> paths = read_bytes(paths_in);
    const std::uint32_t buckets = u32_at(paths, 0);
    if (buckets > 0 && 8 + 4 * static_cast<std::size_t>(buckets) <= paths.size()) {
        const std::size_t first = u32_at(paths, T::BUCKET_OFFSETS);
        const std::size_t end = u32_at(paths, T::BUCKET_OFFSETS + T::OFFSET_SIZE * buckets);
        for (std::size_t at = first; at + T::BUCKET_ENTRY_SIZE <= end && end <= paths.size();
             at += T::BUCKET_ENTRY_SIZE) {
            const std::uint32_t key = u32_at(paths, at);
            const std::size_t record = u32_at(paths, at + T::BUCKET_RECORD);
            if (record >= paths.size())
                continue;
            const std::size_t count = paths[record];
            for (std::size_t i = 0; i < count; ++i) {
                const std::size_t e = record + T::RECORD_HEAD + T::RECORD_ENTRY_SIZE * i;
                const std::uint32_t v = u32_at(paths, e);
                m.entries[key].emplace_back(static_cast<std::uint16_t>(v >> 16), static_cast<std::uint16_t>(v & 0xFFFF));
            }
        }
    }
    return m;
}

// The event's stretches of road: (from key, to key) for the nearest
// location and the next one along each path through it.
inline std::vector<std::pair<std::uint32_t, std::uint32_t>> road_at(const TmcMap& m, double lat, double lon)
{
    std::vector<std::pair<std::uint32_t, std::uint32_t>> out;
    int px = 0, py = 0;
    if (!m.projection || m.locations.empty() || !m.projection->to_map(lon, lat, px, py))
        return out;
    const TmcMap::Location* nearest = nullptr;
    double best = 0;
    for (const auto& l : m.locations) {
        const double d = std::hypot(static_cast<double>(l.x) - px, static_cast<double>(l.y) - py);
        if (nearest == nullptr || d < best) {
            nearest = &l;
            best = d;
        }
    }
    auto it = m.entries.find(nearest->key);
    if (it == m.entries.end())
        return out;
    for (const auto& [path, position] : it->second)
        for (const auto& [key, list] : m.entries)
            for (const auto& [p2, pos2] : list)
                if (p2 == path && pos2 == position + 1)
                    out.emplace_back(nearest->key, key);
    return out;
}

} // namespace servicesim_tmc
