// Version files of installed components ("GUID", "Version", in the map
// folder and in "versions") and a map folder's "mapdata.ver", read by the
// component inventory, by the pass that fails on damage and by the one that
// skips it.
#include "common/update/xr_componentinventory.h"

#include <fstream>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const XrInventoryTables::MapRegion regions[] = {{L"Fuzz", "MAP-FUZZ"}};

bool write_file(const std::string& path, const uint8_t* data, size_t size)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    out.close();
    return static_cast<bool>(out);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string card = [] {
        const char* tmp = std::getenv("TMPDIR");
        std::string dir = std::string(tmp != nullptr ? tmp : "/tmp") + "/fuzz_component_version_file." +
                          std::to_string(getpid()) + "/";
        mkdir(dir.c_str(), 0700);
        mkdir((dir + "mapdata").c_str(), 0700);
        mkdir((dir + "versions").c_str(), 0700);
        std::ofstream(dir + "mapdata/mapdata.ini", std::ios::binary | std::ios::trunc)
            << "REGEDIT4\n\n[\\general]\nname=\"Fuzz\"\n";
        return dir;
    }();
    if (!write_file(card + "mapdata/mapdata.ver", data, size) || !write_file(card + "mapdata/version.txt", data, size) ||
        !write_file(card + "versions/fuzz", data, size))
        return 0;
    XrInventoryTables tables;
    tables.map_regions = regions;
    tables.num_map_regions = 1;
    XrComponentInventory inventory(tables);
    XrByteArray out;
    for (const auto damaged : {XrComponentInventory::Damaged::fail, XrComponentInventory::Damaged::skip}) {
        inventory.build_inventory(XrString(card.c_str()), damaged);
        inventory.format_components(out);
    }
    return 0;
}
