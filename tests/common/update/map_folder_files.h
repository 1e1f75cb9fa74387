// Map folders of the record tests: files written whole, their bytes in a
// pattern, and the folder "Town" with its record as the map compiler
// writes it.
#pragma once

#include "common/update/xr_mapcontents.h"
#include "common/update/xr_mapcontentslayout.h"
#include "tools/mapgen/contents_writer.h"

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

using XrMapFolderFiles = std::vector<std::pair<std::string, std::string>>;

// Writes the bytes to the path anew, making its folders.
inline void xr_write_test_file(const std::string& path, const std::string& bytes)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// size bytes, other for each seed.
inline std::string xr_pattern_bytes(std::size_t size, unsigned seed)
{
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>(((i + seed) * 2654435761u) >> 13);
    return bytes;
}

// A file's entry of a record: with its whole digest, or as a first version
// record has it (without).
inline XrContentsEntry xr_contents_entry_of(const std::string& name, const std::string& bytes, bool whole = true)
{
    const BYTE* data = reinterpret_cast<const BYTE*>(bytes.data());
    return {name, bytes.size(), contents_digest(data, bytes.size()), whole,
            whole ? contents_whole_digest(data, bytes.size()) : 0};
}

// The files of the map "Town"; roads.qt spans three pieces of the whole
// digest.
inline XrMapFolderFiles xr_town_files()
{
    return {{"mapdata.ini", "REGEDIT4\n\n[\\general]\ncontents=contents.dat\nname=Town\n"},
            {"graph.bin", xr_pattern_bytes(5000, 1)},
            {"roads.qt", xr_pattern_bytes(xr_mapcontents::WHOLE_BYTES * 3, 2)},
            {"sub/pois.qt", xr_pattern_bytes(300, 3)}};
}

// Writes the files into the folder and the map's record of them.
inline void xr_write_map_folder(const std::string& folder, const std::string& map_name, const XrMapFolderFiles& files,
                                bool whole = true)
{
    std::vector<XrContentsEntry> entries;
    for (const auto& [name, bytes] : files) {
        xr_write_test_file(folder + "/" + name, bytes);
        entries.push_back(xr_contents_entry_of(name, bytes, whole));
    }
    const std::vector<BYTE> bytes = write_map_contents(map_name, entries);
    xr_write_test_file(folder + "/contents.dat", std::string(bytes.begin(), bytes.end()));
}
