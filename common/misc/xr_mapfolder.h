// The folders of the card's map root that hold maps.
#pragma once

#include "common/container/xr_string.h"

// True when a folder name of the card's map root names a map folder: it
// begins with "mapdata", A-Z lowered as a FAT card compares names (the
// active map's "mapdata", the installed maps' "mapdata_" and a name).
inline bool is_map_folder_name(const XrString& name)
{
    static const TCHAR prefix[] = L"mapdata";
    const TCHAR* text = name.c_str();
    for (int i = 0; prefix[i] != 0; ++i) {
        TCHAR c = text[i];
        if (c >= L'A' && c <= L'Z')
            c = static_cast<TCHAR>(c - L'A' + L'a');
        if (c != prefix[i])
            return false;
    }
    return true;
}
