// The traffic penalty map (the card's "penaltymap_XX.txt"): REGEDIT4 text
// of any kind. Loading never fails hard; classes may be any integer (the
// format allows a leading '-'), but the event class of a record is never
// above 6 and weights stay in their range.
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "apps/services/xr_trafficinfo.h"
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
    XrTrafficInfoParams record;
    for (std::uint32_t code = 0; code < 2048; code += 7) {
        const auto c = static_cast<std::uint16_t>(code);
        penalty.item_effect(c, XrString(L"km"), 2.5f);
        record.event_codes.push_back(c);
        if (penalty.event_class(record) > XrTrafficPenalty::NO_CLASS)
            std::abort();
    }
    for (double d : {0.0, 100.0, 1e6}) {
        const int w = penalty.weight(true, d, 1000000000, 1000003600, 1000001800);
        if (w < 0 || w > 255)
            std::abort();
    }
    return 0;
}
