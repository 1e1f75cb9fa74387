/*
 * Copies OSM data from a libosmium reader to a writer, buffer by buffer, into a temporary file
 * that takes the output's name only after both are closed. Both public functions choose the
 * formats and leave the work to convert.
 */
#include "tools/mapgen/pbf_writer.h"

#include <osmium/io/any_input.hpp>
#include <osmium/io/pbf_output.hpp>
#include <osmium/io/xml_output.hpp>
#include <osmium/io/writer.hpp>

#include <exception>

#include "tools/mapgen/output_files.h"

namespace {

bool convert(const osmium::io::File& in, const std::string& out_path, const char* format, std::string& error)
{
    XrOutputFiles files;
    const std::string tmp = files.add(out_path, error);
    if (tmp.empty())
        return false;
    try {
        osmium::io::Reader reader(in);
        osmium::io::Header header = reader.header();
        // The format is passed explicitly because the temporary name ends in .part-PID, and
        // overwriting is allowed because files.add has already made the file.
        osmium::io::Writer writer(
            osmium::io::File(xr_osm_local_name(tmp), format), header, osmium::io::overwrite::allow);
        while (osmium::memory::Buffer buffer = reader.read())
            writer(std::move(buffer));
        // Closed before the commit, so that what is still buffered reaches the file and a late
        // write error throws here.
        writer.close();
        reader.close();
    } catch (const std::exception& e) {
        error = "cannot write " + out_path + ": " + e.what();
        return false;
    }
    return files.commit(error);
}

} // namespace

bool xr_write_osm_pbf(const std::string& xml_path, const std::string& pbf_path, std::string& error)
{
    return convert(osmium::io::File(xr_osm_local_name(xml_path), "osm"), pbf_path, "pbf", error);
}

bool xr_convert_osm(const std::string& in_path, const std::string& out_path, std::string& error)
{
    // The name must be longer than its ending: "a.osm.pbf" has 9 characters and passes, a bare
    // ".osm.pbf" does not.
    const bool pbf = out_path.size() > 8 && out_path.compare(out_path.size() - 8, 8, ".osm.pbf") == 0;
    const bool xml = out_path.size() > 4 && out_path.compare(out_path.size() - 4, 4, ".osm") == 0;
    if (!pbf && !xml) {
        error = out_path + ": the name ends in neither .osm.pbf nor .osm";
        return false;
    }
    return convert(osmium::io::File(xr_osm_local_name(in_path)), out_path, pbf ? "pbf" : "xml", error);
}
