// The map compiler on arbitrary OSM input. The first byte picks the form:
// 'P' the rest is a PBF file, anything else an XML file. Whatever the input,
// the compile either succeeds or fails with an error, leaving no folder. An
// XML file reads the same through the streaming reader and libosmium's:
// the same data or the same error, but where the streaming reader mends
// libosmium (a coordinate past the 32-bit range, which libosmium may wrap
// round, is refused as off the globe; an id at an end of the 64-bit range,
// which libosmium refuses, is read); and so does it read in small parts on
// several cores; and so does it compressed with gzip.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <system_error>
#include <vector>

#include <zlib.h>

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

// Where the streaming reader and libosmium's may differ.
bool mended(const std::string& streamed_error, const std::string& osmium_error)
{
    auto has = [](const std::string& s, const char* what) { return s.find(what) != std::string::npos; };
    if (has(streamed_error, " is not between "))
        return true;
    const size_t id = osmium_error.find("illegal id: '");
    if (id == std::string::npos)
        return false;
    const long long value = std::strtoll(osmium_error.c_str() + id + 13, nullptr, 10);
    return value == std::numeric_limits<long long>::max() || value == std::numeric_limits<long long>::min();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const bool pbf = data[0] == 'P';
    const std::string in = work_dir() + (pbf ? "/in.osm.pbf" : "/in.osm");
    const std::string out = work_dir() + "/map";
    {
        std::ofstream f(in, std::ios::binary | std::ios::trunc);
        if (!f)
            return 0;
        f.write(reinterpret_cast<const char*>(data + 1), static_cast<std::streamsize>(size - 1));
    }
    if (!pbf) {
        XrOsmData streamed, osmium;
        std::string streamed_error, osmium_error;
        const bool streamed_ok = xr_read_osm_with(in, XrOsmXmlReader::streaming, streamed, streamed_error);
        const bool osmium_ok = xr_read_osm_with(in, XrOsmXmlReader::osmium, osmium, osmium_error);
        if ((streamed_ok != osmium_ok || streamed_error != osmium_error || (streamed_ok && streamed != osmium)) &&
            !mended(streamed_error, osmium_error))
            std::abort(); // the two readers differ
        XrOsmData parts;
        std::string parts_error;
        const bool parts_ok = xr_read_osm_with(in, XrOsmXmlReader::streaming, parts, parts_error, 64);
        if (parts_ok != streamed_ok || parts_error != streamed_error || (parts_ok && parts != streamed))
            std::abort(); // read in parts, the file reads otherwise
        const std::string gz = work_dir() + "/in.osm.gz";
        gzFile out = gzopen(gz.c_str(), "wb");
        if (out == nullptr)
            return 0;
        const bool written = size == 1 || gzwrite(out, data + 1, static_cast<unsigned>(size - 1)) > 0;
        if (gzclose(out) != Z_OK || !written)
            return 0;
        XrOsmData inflated;
        std::string inflated_error;
        const bool inflated_ok = xr_read_osm(gz, inflated, inflated_error);
        if (inflated_ok != streamed_ok || (inflated_ok && inflated != streamed) ||
            (!inflated_ok && inflated_error.substr(gz.size()) != streamed_error.substr(in.size())))
            std::abort(); // compressed, the file reads otherwise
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
