/*
 * Turns the property bags of a download list into plain structs, one component or one file at a
 * time. A caller reads a component first, which also yields its bag, then passes that bag to the
 * file reader with indexes 0 to files - 1. Both readers reset their output at the start and stop
 * at the first bad key, so the output is only partly filled after false.
 */
#include "common/update/xr_updatelist.h"

#include "common/ber/xr_propertybag.h"
#include "common/container/xr_bytearray.h"
#include "common/misc/xr_utf8.h"
#include "common/update/xr_updatefiles.h"

bool xr_decode_list_folder(const XrString& raw, XrString& folder)
{
    return xr_update_decode_folder(raw, folder);
}

bool xr_read_list_component(XrPropertyBag* list, int index, XrListComponent& out, XrPropertyBag*& bag)
{
    out = XrListComponent();
    if (list == nullptr || list->get_bag(1, index, bag) != XrPropertyBag::OK)
        return false;
    if (bag->get_string(2, 0, out.id) != XrPropertyBag::OK || !xr_update_name_is_safe(out.id))
        return false;
    // The result is ignored: a component without key 3 is still accepted.
    bag->get_string(3, 0, out.second);
    for (int k = 0; k < 4; ++k)
        if (bag->get_int(4 + k, 0, out.version[k]) != XrPropertyBag::OK)
            return false;
    if (bag->get_int(10, 0, out.flags) != XrPropertyBag::OK)
        return false;
    XrString raw;
    // Key 9 may be absent, but a folder that is present and fails one of these checks refuses the
    // whole component.
    if (bag->get_string(9, 0, raw) == XrPropertyBag::OK &&
        (!xr_decode_list_folder(raw, out.folder) || !xr_update_name_is_safe(out.folder, true) ||
         xr_update_in_active_map(out.folder, XrString())))
        return false;
    out.files = bag->get_value_count(8);
    return true;
}

bool xr_read_list_file(XrPropertyBag* component, int index, XrListFile& out)
{
    out = XrListFile();
    XrPropertyBag* bag = nullptr;
    if (component == nullptr || component->get_bag(8, index, bag) != XrPropertyBag::OK)
        return false;
    if (bag->get_string(1, 0, out.name) != XrPropertyBag::OK || !xr_update_name_is_safe(out.name) ||
        bag->get_string(2, 0, out.md5) != XrPropertyBag::OK || bag->get_int(3, 0, out.size) != XrPropertyBag::OK ||
        out.size < 0)
        return false;
    // For example, size 500 without key 4 gives stored 500.
    if (bag->get_int(4, 0, out.stored) != XrPropertyBag::OK)
        out.stored = out.size;
    std::int32_t type = 1;
    if (bag->get_int(5, 0, type) == XrPropertyBag::OK)
        out.type = type;
    // A difference without its size refuses the file; without key 6, key 7 is not looked at.
    if (bag->get_string(6, 0, out.diff) == XrPropertyBag::OK &&
        (!xr_update_name_is_safe(out.diff) || bag->get_int(7, 0, out.diff_size) != XrPropertyBag::OK))
        return false;
    return true;
}
