// The signpost file ("signs.bin"): the destinations of the roads that leave
// a motorway, shown on the motorway piece that leads to them.
#include "tools/mapgen/compile_stages.h"

#include <map>

#include "tools/mapgen/signs_writer.h"

namespace xr_mapcompile {

// Signposts from "destination" (and "destination:ref") of the slip roads
// and roads that leave a motorway: on the motorway piece that reaches
// the way's first node, the way's first piece follows.
bool Compiler::build_signposts(std::vector<BYTE>& bytes, std::string& error)
{
    XrSignsFile file;
    const BYTE blue[9] = {255, 255, 255, 0, 70, 160, 255, 255, 255};
    const BYTE green[9] = {255, 255, 255, 0, 120, 60, 255, 255, 255};
    const BYTE yellow[9] = {0, 0, 0, 250, 210, 40, 0, 0, 0};
    for (int i = 0; i < XrSignsFile::NUM_SCHEMES; ++i) {
        const BYTE* c = i == 0 ? blue : i == 1 ? yellow : green;
        std::copy(c, c + 9, file.schemes[i].colors);
        file.schemes[i].shape = 1;
    }
    // The motorway pieces are looked for at the first nodes of the ways
    // with destinations.
    std::vector<std::int32_t> starts;
    for (const Road& r : roads) {
        if (tag(r.way->tags, "destination") == nullptr && tag(r.way->tags, "destination:ref") == nullptr)
            continue;
        const int first = piece_of_way_at(r.way->id, data.nodes.index(r.way->refs.front()));
        if (first >= 0)
            starts.push_back(pieces[static_cast<size_t>(first)].first_node);
    }
    index_piece_ends(std::move(starts));
    std::map<XrGid, XrSignsEntry> entries;
    for (const Road& r : roads) {
        const char* dest = tag(r.way->tags, "destination");
        const char* dref = tag(r.way->tags, "destination:ref");
        if (dest == nullptr && dref == nullptr)
            continue;
        const int first = piece_of_way_at(r.way->id, data.nodes.index(r.way->refs.front()));
        if (first < 0)
            continue;
        const std::int32_t node = pieces[static_cast<size_t>(first)].first_node;
        for (const PieceAt& at : ending_at(node)) {
            const int key = at.piece;
            if (key == first ||
                !tag_is(roads[static_cast<size_t>(pieces[static_cast<size_t>(key)].road)].way->tags, "highway",
                        {"motorway"}))
                continue;
            // Only a motorway piece that leads into the node.
            const PieceEnds& kp = pieces[static_cast<size_t>(key)];
            const int ow = roads[static_cast<size_t>(kp.road)].oneway;
            if ((ow == 1 && kp.last_node != node) || (ow == 2 && kp.first_node != node))
                continue;
            XrSignsRecord rec;
            rec.following.push_back(graph_result.gids[static_cast<size_t>(first)]);
            if (dref != nullptr)
                rec.instructions.push_back(XrSignsInstruction{2, dref});
            if (dest != nullptr) {
                std::string d = dest;
                for (size_t s = 0; (s = d.find(';')) != std::string::npos;)
                    d.replace(s, 1, ", ");
                rec.instructions.push_back(XrSignsInstruction{1, d});
            }
            XrSignsEntry& e = entries[graph_result.gids[static_cast<size_t>(key)]];
            e.gid = graph_result.gids[static_cast<size_t>(key)];
            e.records.push_back(std::move(rec));
            ++stats.signposts;
        }
    }
    for (auto& [gid, e] : entries)
        file.entries.push_back(std::move(e));
    return build_signs(file, bytes, error);
}


} // namespace xr_mapcompile
