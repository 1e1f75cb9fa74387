// The map compiler on arbitrary OSM input. The first byte picks the form:
// 'P' the rest is a PBF file, anything else an XML file. Whatever the input,
// the compile either succeeds or fails with an error, leaving no folder. An
// XML file reads the same through the streaming reader and libosmium's:
// the same data or the same error.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "tools/mapgen/compile_osm.h"
#include "tools/mapgen/osm_xml_reader.h"

namespace {

const std::string& work_dir()
{
    static const std::string dir = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "fuzz-osm-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr)
            std::abort();
        return pattern;
    }();
    return dir;
}

bool same_tags(const XrOsmTags& a, const XrOsmTags& b)
{
    return a.block() == b.block();
}

bool same_at(const XrOsmLocation& a, const XrOsmLocation& b)
{
    return a.lon == b.lon && a.lat == b.lat;
}

bool same_data(const XrOsmData& a, const XrOsmData& b)
{
    if (a.nodes.ids != b.nodes.ids || a.nodes.at.size() != b.nodes.at.size() || a.ways.size() != b.ways.size() ||
        a.points.size() != b.points.size() || a.restrictions.size() != b.restrictions.size() ||
        a.areas.size() != b.areas.size())
        return false;
    for (size_t i = 0; i < a.nodes.at.size(); ++i)
        if (a.nodes.at[i].lon != b.nodes.at[i].lon || a.nodes.at[i].lat != b.nodes.at[i].lat)
            return false;
    for (size_t i = 0; i < a.ways.size(); ++i)
        if (a.ways[i].id != b.ways[i].id || a.ways[i].refs != b.ways[i].refs ||
            !same_tags(a.ways[i].tags, b.ways[i].tags))
            return false;
    for (size_t i = 0; i < a.points.size(); ++i)
        if (a.points[i].id != b.points[i].id || !same_at(a.points[i].at, b.points[i].at) ||
            !same_tags(a.points[i].tags, b.points[i].tags))
            return false;
    for (size_t i = 0; i < a.restrictions.size(); ++i) {
        const XrOsmRestriction& x = a.restrictions[i];
        const XrOsmRestriction& y = b.restrictions[i];
        if (x.id != y.id || x.from != y.from || x.via != y.via || x.to != y.to || x.only != y.only)
            return false;
    }
    auto same_ring = [](const std::vector<XrOsmLocation>& x, const std::vector<XrOsmLocation>& y) {
        if (x.size() != y.size())
            return false;
        for (size_t i = 0; i < x.size(); ++i)
            if (!same_at(x[i], y[i]))
                return false;
        return true;
    };
    for (size_t i = 0; i < a.areas.size(); ++i) {
        const XrOsmArea& x = a.areas[i];
        const XrOsmArea& y = b.areas[i];
        if (x.id != y.id || !same_tags(x.tags, y.tags) || x.outers.size() != y.outers.size())
            return false;
        for (size_t o = 0; o < x.outers.size(); ++o) {
            if (!same_ring(x.outers[o], y.outers[o]) || x.inners[o].size() != y.inners[o].size())
                return false;
            for (size_t h = 0; h < x.inners[o].size(); ++h)
                if (!same_ring(x.inners[o][h], y.inners[o][h]))
                    return false;
        }
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const bool pbf = data[0] == 'P';
    const std::string in = work_dir() + (pbf ? "/in.osm.pbf" : "/in.osm");
    const std::string out = work_dir() + "/map";
    std::FILE* f = std::fopen(in.c_str(), "wb");
    if (f == nullptr)
        return 0;
    std::fwrite(data + 1, 1, size - 1, f);
    std::fclose(f);
    if (!pbf) {
        XrOsmData streamed, osmium;
        std::string streamed_error, osmium_error;
        const bool streamed_ok = xr_read_osm_with(in, XrOsmXmlReader::streaming, streamed, streamed_error);
        const bool osmium_ok = xr_read_osm_with(in, XrOsmXmlReader::osmium, osmium, osmium_error);
        if (streamed_ok != osmium_ok || streamed_error != osmium_error || (streamed_ok && !same_data(streamed, osmium)))
            std::abort(); // the two readers differ
    }
    XrCompileStats stats;
    std::string error;
    const bool ok = xr_compile_osm_file(in, out, XrCompileOptions(), stats, error);
    std::error_code ec;
    if (!ok && std::filesystem::exists(out, ec))
        std::abort(); // a failed compile left a folder
    if (ok != error.empty() && !ok)
        std::abort(); // a failure without its reason
    std::filesystem::remove_all(out, ec);
    return 0;
}
