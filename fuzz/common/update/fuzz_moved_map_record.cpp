// The record of the map in use an installation moved to its named folder
// (".mapdata.moved"), read by the start and by the next update to put that
// map back.
#include "common/update/xr_updatefiles.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string card = [] {
        const char* tmp = std::getenv("TMPDIR");
        std::string dir = std::string(tmp != nullptr ? tmp : "/tmp") + "/fuzz_moved_map_record." +
                          std::to_string(getpid()) + "/";
        mkdir(dir.c_str(), 0700);
        mkdir((dir + "mapdata_Fuzz").c_str(), 0700);
        return dir;
    }();
    // The map aside again, whatever the last input did with it.
    std::rename((card + "mapdata").c_str(), (card + "mapdata_Fuzz").c_str());
    {
        std::ofstream record(card + ".mapdata.moved", std::ios::binary | std::ios::trunc);
        record.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
        if (!record)
            return 0;
    }
    xr_update_put_back_moved_map(XrString(card.c_str()));
    return 0;
}
