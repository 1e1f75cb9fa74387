// Download lists of an update: the bag decoded, then every component and
// every file read as the update manager reads them. Whatever is taken joins
// below the card's folder, and reading again gives the same values.
#include "common/ber/xr_propertybag.h"
#include "common/storage/xr_storageaccessor.h"
#include "common/update/xr_updatefiles.h"
#include "common/update/xr_updatelist.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

void check_below(const XrString& base, const XrString& path)
{
    if (path.length() < base.length())
        std::abort();
    for (int i = 0; i < base.length(); ++i)
        if (path.char_at(i) != base.char_at(i))
            std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > (1u << 20))
        return 0;
    std::vector<BYTE> bytes(data, data + size);
    XrMemoryStorageAccessor in(true, bytes.data(), static_cast<std::uint32_t>(bytes.size()), false);
    XrPropertyBag list;
    if (list.decode(&in) != XrPropertyBag::OK)
        return 0;
    const XrString base(L"/card/map/");
    const int components = list.get_value_count(1);
    for (int i = 0; i < components && i < 64; ++i) {
        XrListComponent c, again;
        XrPropertyBag* bag = nullptr;
        XrPropertyBag* bag_again = nullptr;
        const bool ok = xr_read_list_component(&list, i, c, bag);
        if (ok != xr_read_list_component(&list, i, again, bag_again))
            std::abort();
        if (!ok)
            continue;
        if (!(c.id == again.id) || !(c.folder == again.folder) || c.files < 0)
            std::abort();
        for (int k = 0; k < c.files && k < 256; ++k) {
            XrListFile f;
            if (!xr_read_list_file(bag, k, f))
                continue;
            if (f.size < 0)
                std::abort();
            XrString path;
            if (!xr_update_join(base, c.folder, f.name, path))
                std::abort(); // taken names always join
            check_below(base, path);
        }
    }
    return 0;
}
