// Reading plain OSM XML on the calling thread: expat fed in small pieces,
// each node, way and relation built into a small reused osmium buffer.
#pragma once

#include <functional>
#include <string>

#include <osmium/memory/buffer.hpp>

#include "tools/mapgen/compile_osm.h"

// Reads the uncompressed OSM XML file at path, handing its nodes, ways and
// relations to sink in file order, a few at a time (the buffer is cleared
// and reused once sink returns). Accepts and rejects what libosmium's XML
// reader does (for nodes, ways and relations) and throws what it throws,
// with its texts.
void xr_read_osm_xml(const std::string& path, const std::function<void(osmium::memory::Buffer&)>& sink);

// The reader of plain .osm files: the streaming one above, or libosmium's
// own (a read thread and a parser thread).
enum class XrOsmXmlReader { streaming, osmium };

// xr_read_osm (which takes the streaming reader) with the XML reader given.
bool xr_read_osm_with(const std::string& path, XrOsmXmlReader xml, XrOsmData& data, std::string& error);
