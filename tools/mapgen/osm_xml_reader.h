// Reading OSM XML, plain or compressed: expat fed in small pieces, each node, way and
// relation built into a small reused osmium buffer; a large file is read
// in parts on all cores, handed on in file order on the calling thread.
#pragma once

#include <functional>
#include <string>

#include <osmium/memory/buffer.hpp>

#include "tools/mapgen/compile_osm.h"

// The size of the parts a large file is read in.
constexpr size_t XR_OSM_XML_PART_BYTES = size_t(256) << 10;

// Reads the OSM XML file at path, handing its nodes, ways and
// relations to sink in file order, a few at a time (the buffer is cleared
// and reused once sink returns), always on the calling thread. Accepts and
// rejects what libosmium's XML reader does (for nodes, ways and relations)
// and throws what it throws, with its texts, but: markup (a tag, a comment)
// longer than 1 MiB is refused as it comes in; a coordinate past the 32-bit
// range, which libosmium's parser wraps round, is refused naming its
// object; ids at the ends of the 64-bit range are read. A file of an <osm>
// root in UTF-8 larger than part_bytes is cut before top-level objects into
// parts of about that size, parsed on all cores a few parts ahead of sink
// (by a reader of what OSM files hold, or by expat), each as the document
// of the file's root holding that part; should a part not read so (the cut
// fell inside other markup, or the file is bad), the file is read again on
// the calling thread, on from the objects handed on (so that before an
// error sink may have had more of the objects before it than a read on one
// thread hands on).
// A compressed file (gzip, bzip2: by its name, as libosmium tells it) is
// read whole on the calling thread, as it inflates, with the same bound.
// part_bytes 0 reads every file whole on the calling thread.
void xr_read_osm_xml(const std::string& path, const std::function<void(osmium::memory::Buffer&)>& sink,
                     size_t part_bytes = XR_OSM_XML_PART_BYTES);

// The reader of XML files: the streaming one above, or libosmium's
// own (a read thread and a parser thread).
enum class XrOsmXmlReader { streaming, osmium };

// xr_read_osm (which takes the streaming reader) with the XML reader given
// (the streaming one reading a large file in parts of part_bytes).
bool xr_read_osm_with(const std::string& path, XrOsmXmlReader xml, XrOsmData& data, std::string& error,
                      size_t part_bytes = XR_OSM_XML_PART_BYTES);
