// The quick reader of OSM files' XML on arbitrary input: what it reads,
// whole or cut in two pieces anywhere, expat reads too, with the same
// events. The first byte sets the longest markup read and where the cut
// falls.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "tests/tools/mapgen/xr_xml_events_test.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
    const size_t longest = data[0] < 128 ? size_t(1) << 20 : data[0];
    const size_t cut = text.empty() ? 0 : data[0] % text.size();
    std::string expat, whole, pieces;
    const bool expat_read = xr_expat_events(text, expat);
    if (xr_quick_events(text, whole, longest) && (!expat_read || whole != expat))
        std::abort(); // read, but not as expat reads it
    if (xr_quick_events(text, pieces, longest, cut) && (!expat_read || pieces != expat))
        std::abort();
    return 0;
}
