// What the whole checks of map files found, kept in the user's folder
// ("~/.cache/kestrova/mapcheck.txt") and read at each start: the findings taken
// from any text are written back in a form that reads back the same, and
// looked up by what a line names.
#include "common/update/xr_mapwholecheck.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > XrMapCheckFindings::MAX_BYTES)
        return 0;
    XrMapCheckFindings findings;
    findings.parse(std::string(reinterpret_cast<const char*>(data), size));
    if (findings.size() > XrMapCheckFindings::MAX_ENTRIES)
        std::abort();
    const std::string text = findings.text();
    XrMapCheckFindings again;
    again.parse(text);
    if (again.text() != text || again.size() != findings.size())
        std::abort();
    XrMapFileStamp stamp;
    stamp.size = 17;
    (void)findings.find(0x12345678u, "graph.bin", stamp);
    findings.set(0x12345678u, "graph.bin", stamp, XrMapCheckFindings::GOOD);
    if (findings.find(0x12345678u, "graph.bin", stamp) != XrMapCheckFindings::GOOD)
        std::abort();
    return 0;
}
