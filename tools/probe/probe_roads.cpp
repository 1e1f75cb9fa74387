/*
 * Opens a map folder's projection, road graph and road geometry for route searches, with each
 * failure reported on stderr under the command's name. open() has to succeed before to_map() or a
 * search uses the data, as it fills the members step by step and stops at the first failure. The
 * spill folder reaches a search as a callback plus a pointer to its owner, so a directory exists
 * on disk only once a search has asked for one, and the destructor deletes it with its contents.
 */
#include "tools/probe/probe_roads.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "tools/probe/probe.h"

XrString XrProbeSpillFolder::make(void* self)
{
    auto* f = static_cast<XrProbeSpillFolder*>(self);
    // tried is set before the attempt, so a failure is not repeated: later calls return the same
    // path, or an empty string.
    if (!f->tried) {
        f->tried = true;
        std::error_code ec;
        std::string dir_template = (std::filesystem::temp_directory_path(ec) / "kestrova-probe-XXXXXX").string();
        // mkdtemp() replaces the X's in place, so path is taken from the buffer only after it
        // succeeds.
        if (!ec && mkdtemp(dir_template.data()) != nullptr)
            f->path = dir_template;
    }
    return XrString(f->path.c_str());
}

void XrProbeSpillFolder::serve(XrDijkstraPath2& search)
{
    // The search keeps a plain pointer to this object, which must outlive any spilling.
    search.make_spill_folder = &XrProbeSpillFolder::make;
    search.spill_folder_data = this;
}

XrProbeSpillFolder::~XrProbeSpillFolder()
{
    if (!path.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
}

bool XrProbeRoadData::open(const std::string& folder, const char* command)
{
    if (folder.empty()) {
        std::fprintf(stderr, "kestrova-probe %s: no map folder given\n", command);
        return false;
    }
    std::string dir = folder;
    if (probe_file_exists(dir + "/mapdata/graph.bin"))
        dir += "/mapdata";
    graph_path = dir + "/graph.bin";
    const std::string roads_path = dir + "/roads.qt";
    const std::string proj_text = probe_read_projection(dir + "/mapdata.ini");
    projection.reset(proj_text.empty() ? new XrNullProjection() : create_projection(XrString(proj_text.c_str())));
    if (!projection) {
        std::fprintf(stderr, "kestrova-probe %s: unknown projection '%s'\n", command, proj_text.c_str());
        return false;
    }
    if (!graph_file.open(XrString(graph_path.c_str()), true)) {
        std::fprintf(stderr, "kestrova-probe %s: cannot open %s\n", command, graph_path.c_str());
        return false;
    }
    // The command's searches share the reader: its tiles stay until its
    // own heap is full.
    graph = XrGraphAccessor2::with_own_heap(&graph_file, 0x80000);
    // Zero means success here, while the file accessor's open() returns true.
    if (graph->open(nullptr) != 0) {
        std::fprintf(stderr, "kestrova-probe %s: %s is not a road graph\n", command, graph_path.c_str());
        return false;
    }
    auto roads_file = std::make_unique<XrFileStorageAccessor>();
    if (!roads_file->open(XrString(roads_path.c_str()), true)) {
        std::fprintf(stderr, "kestrova-probe %s: cannot open %s\n", command, roads_path.c_str());
        return false;
    }
    roads = std::make_unique<XrSimpleGeomStorage>(std::move(roads_file), true, false, nullptr);
    if (roads->open() != 0) {
        std::fprintf(stderr, "kestrova-probe %s: %s is not a road geometry file\n", command, roads_path.c_str());
        return false;
    }
    return true;
}

bool XrProbeRoadData::to_map(double lat, double lon, int& x, int& y, const char* command) const
{
    // The projection takes longitude first, the reverse of this method's order.
    if (projection->to_map(lon, lat, x, y))
        return true;
    std::fprintf(stderr, "kestrova-probe %s: points outside the projection\n", command);
    return false;
}
