// Writer of OpenStreetMap PBF files (through libosmium), from OSM XML: the
// map compiler's tests feed it the same data in both forms.
#pragma once

#include <string>

// The name under which libosmium reads or writes the file path: it takes a
// name that starts "http:", "https:", "ftp:" or "file:" for an address to
// download with curl, and "-" for the standard input or output, so a
// relative name is given from the current folder.
inline std::string xr_osm_local_name(const std::string& path)
{
    return !path.empty() && path.front() == '/' ? path : "./" + path;
}

// Converts the XML file xml_path into the PBF file pbf_path (replaced when
// it exists). False with error set on failure.
bool xr_write_osm_pbf(const std::string& xml_path, const std::string& pbf_path, std::string& error);
// Converts any OSM file (XML or PBF, by its name) into out, whose name ends
// in ".osm.pbf" (PBF) or ".osm" (XML); replaced when it exists.
bool xr_convert_osm(const std::string& in_path, const std::string& out_path, std::string& error);
