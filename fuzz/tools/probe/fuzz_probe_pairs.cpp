// kestrova-probe's --pairs file: every pair read is two places on Earth.
#include <array>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "tools/probe/probe.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    std::vector<std::array<double, 4>> pairs;
    std::string error;
    if (!probe_read_pairs(in, "pairs", pairs, error))
        return 0;
    // Each pair holds latitude, longitude, latitude, longitude, in degrees. The ranges are tested
    // inside a negation so that a NaN, which fails every comparison, aborts too; testing for
    // values outside them would let it pass.
    for (const auto& p : pairs) {
        if (!(p[0] >= -90 && p[0] <= 90 && p[2] >= -90 && p[2] <= 90 && p[1] >= -180 && p[1] <= 180 &&
              p[3] >= -180 && p[3] <= 180))
            std::abort();
    }
    return 0;
}
