// A map folder's record of its files ("contents.dat") written anew after a
// test changed the folder on purpose (a copy of the demo map renamed, a
// file left out), or written for a test's own map: the folder is then
// whole, as the map compiler would have written it.
#pragma once

#include <filesystem>
#include <string>

#include "common/misc/xr_path_resolver.h"
#include "common/misc/xr_text.h"
#include "common/update/xr_mapcatalogue.h"
#include "common/update/xr_mapcontents.h"
#include "common/update/xr_mapcontentslayout.h"

// The files the record lists, as they are now (those gone are left out);
// without a record, every file directly in the folder (but hidden ones).
// The map's name is its "mapdata.ini"'s, else the record's, else the name
// given. False when the record cannot be written.
inline bool xr_record_map_folder(const std::string& folder, const std::string& name_of_new = std::string())
{
    XrMapContents contents;
    if (!xr_read_map_contents(folder, contents)) {
        contents.map_name = name_of_new;
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator(folder, ec)) {
            const std::string name = e.path().filename().string();
            if (e.is_regular_file() && name[0] != '.' && name != xr_mapcontents::FILE_NAME)
                contents.files.push_back({name, 0, 0});
        }
    }
    XrMapContents now;
    now.map_name = contents.map_name;
    XrString name;
    if (XrMapCatalogue::read_map_name(from_platform_path(folder.c_str()), name) == XrMapCatalogue::NAME_OK)
        now.map_name = xr_utf8(name);
    for (const XrMapContentsFile& file : contents.files) {
        XrMapContentsFile entry;
        if (!xr_map_file_entry(folder + "/" + file.name, entry, true))
            continue;
        entry.name = file.name;
        now.files.push_back(entry);
    }
    return xr_write_map_contents(folder, now);
}
