// The download list of an update: a BER property bag whose key 1 holds one
// bag per component (identifier, version, flags, destination folder, and
// one bag per file: name, digest, size, stored size, transform type and an
// optional difference). Server data: every name is checked before it can
// become a path.
#pragma once

#include "common/container/xr_string.h"

#include <cstdint>

class XrPropertyBag;

struct XrListComponent {
    XrString id;     // key 2: used in URLs, folders and the version file
    XrString second; // key 3
    std::int32_t version[4] = {0, 0, 0, 0}; // keys 4 to 7
    std::int32_t flags = 0;                 // key 10
    XrString folder; // key 9, form-decoded; empty: the card's base itself
    int files = 0;   // values of key 8
};

struct XrListFile {
    XrString name;                   // key 1 (may hold sub-folders)
    XrString md5;                    // key 2
    std::int32_t size = 0;           // key 3
    std::int32_t stored = 0;         // key 4, else the size
    int type = 1;                    // key 5, else 1
    XrString diff;                   // key 6: the difference's name on the server
    std::int32_t diff_size = 0;      // key 7, required with key 6
};

// Component bag index of the list: its values, and the bag itself (owned by
// the list) for its files. False when a required key is missing, a name is
// not safe or the folder does not decode.
bool xr_read_list_component(XrPropertyBag* list, int index, XrListComponent& out, XrPropertyBag*& bag);
// File bag index of a component bag; false when a required key is missing,
// the size is negative or a name is not safe.
bool xr_read_list_file(XrPropertyBag* component, int index, XrListFile& out);
// The destination folder of key 9: form-decoded, then UTF-8 when it is
// valid UTF-8, else 8-bit text; false for a broken escape.
bool xr_decode_list_folder(const XrString& raw, XrString& folder);
