// The traffic penalty map (the card's "penaltymap_XX.txt"): REGEDIT4 text
// of any kind. Loading never fails hard, and the effects it gives stay in
// their ranges.
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "apps/services/xr_trafficpenalty.h"
#include "common/config/xr_storageconfiguration.h"
#include "common/container/xr_bytearray.h"
#include "common/storage/xr_storageaccessor.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > 65536)
        return 0;
    auto accessor = std::make_unique<XrByteArrayAccessor>();
    accessor->get_array()->append(data, static_cast<int>(size));
    XrStorageConfiguration config(accessor.release(), L"");
    if (config.open(false) != XrConfiguration::OK)
        return 0;
    XrTrafficPenalty penalty;
    penalty.load_penalty_map(config);
    for (std::uint32_t code = 0; code < 2048; code += 7) {
        const int cls = penalty.class_of(static_cast<std::uint16_t>(code));
        if (cls < 0)
            std::abort();
        penalty.item_effect(static_cast<std::uint16_t>(code), XrString(L"km"), 2.5f);
    }
    for (double d : {0.0, 100.0, 1e6}) {
        const int w = penalty.weight(true, d, 1000000000, 1000003600, 1000001800);
        if (w < 0 || w > 255)
            std::abort();
    }
    return 0;
}
