// A map folder's record of its files ("contents.dat"), read at start-up and
// when a map is chosen: parsed within its bounds, written back byte for
// byte (a record of the version written now), and a folder checked against
// it, by its samples and whole (its names stay inside the folder).
#include "common/container/xr_bytes.h"
#include "common/update/xr_mapcontents.h"
#include "common/update/xr_mapcontentslayout.h"
#include "common/update/xr_mapwholecheck.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string folder = [] {
        const char* tmp = std::getenv("TMPDIR");
        std::string dir = std::string(tmp != nullptr ? tmp : "/tmp") + "/fuzz_map_contents." + std::to_string(getpid());
        mkdir(dir.c_str(), 0700);
        mkdir((dir + "/sub").c_str(), 0700);
        std::ofstream(dir + "/graph.bin", std::ios::binary) << std::string(300000, 'g');
        std::ofstream(dir + "/sub/roads.qt", std::ios::binary) << "roads";
        return dir;
    }();
    XrMapContents contents;
    if (xr_parse_map_contents(data, size, contents) &&
        xr_bytes::get_u16_le(data + xr_mapcontents::VERSION_OFFSET) == xr_mapcontents::VERSION) {
        const std::vector<BYTE> again = xr_encode_map_contents(contents);
        if (again.size() != size || !std::equal(again.begin(), again.end(), data))
            std::abort();
    }
    {
        std::ofstream record(folder + "/" + xr_mapcontents::FILE_NAME, std::ios::binary | std::ios::trunc);
        record.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
        if (!record)
            return 0;
    }
    const XrMapFolderCheck check = xr_check_map_folder(folder);
    (void)xr_map_damage_note(check, folder).length();
    // The whole check, every file read each time: its findings file is a
    // folder, which it neither reads nor writes over (the findings have a
    // target of their own).
    const std::string findings = folder + ".findings";
    mkdir(findings.c_str(), 0700);
    XrMapWholeCheck whole(folder, findings);
    for (int steps = 0; whole.step(); ++steps) {
        if (steps > 100000)
            std::abort(); // a bounded record makes a bounded check
    }
    (void)xr_map_damage_note(whole.result(), folder).length();
    return 0;
}
