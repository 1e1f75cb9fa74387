// What the service fuzz targets share: a ServCom reply body decoded and
// evaluated as the channel does, leaving the payload a service receives.
#pragma once

#include "apps/services/xr_servcomreply.h"
#include "common/ber/xr_propertybag.h"

#include <cstddef>
#include <cstdint>
#include <memory>

// The reply's payload; null when the body holds none.
inline std::unique_ptr<XrPropertyBag> xr_fuzz_reply_payload(const std::uint8_t* data, std::size_t size)
{
    const std::unique_ptr<XrPropertyBag> bag(servcom_decode_reply(data, static_cast<int>(size)));
    return std::unique_ptr<XrPropertyBag>(servcom_evaluate_reply(bag.get()).payload);
}
