// Bags and reply bodies of the ServCom tests.
#pragma once

#include "common/ber/xr_propertybag.h"
#include "common/misc/xr_text.h"
#include "tools/mapgen/servcom_writer.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// Builds ServCom replies in memory: ReplyFields selects the contents, make_reply_bag turns them
// into a property bag, bag_encoding serialises it, and reply_body passes those bytes through
// servcom_reply_body. A test that needs extra keys can take the bag, add to it and run the last
// two steps itself.
inline std::vector<std::uint8_t> bag_encoding(const XrPropertyBag& bag)
{
    XrByteArray out;
    bag.encode(out);
    return std::vector<std::uint8_t>(out.get_items(), out.get_items() + out.get_num_items());
}

inline std::string as_text(const std::vector<std::uint8_t>& bytes)
{
    // The range constructor keeps zero bytes, which a C string conversion would cut at.
    return std::string(bytes.begin(), bytes.end());
}

// A reply bag: the echoed values, the success flag and the error texts
// (null: absent); a successful one carries a payload with key 1 = payload_value.
struct ReplyFields {
    // Member order matters: tests initialise by position, so {true, false, false, "m", "T", "D"}
    // means success = false, no payload, then message, title and details.
    bool with_success = true;
    bool success = true;
    bool with_payload = true;
    const char* message = nullptr;
    const char* title = nullptr;
    const char* details = nullptr;
    int service_id = 7;
    int value_a = 8;
    int value_b = 9;
    int payload_value = 42;
};

inline std::unique_ptr<XrPropertyBag> make_reply_bag(const ReplyFields& s)
{
    namespace L = xr_servcom_layout;
    auto bag = std::make_unique<XrPropertyBag>();
    bag->add_int(L::KEY_SERVICE_ID, s.service_id);
    bag->add_int(L::KEY_VALUE_A, s.value_a);
    bag->add_int(L::KEY_VALUE_B, s.value_b);
    if (s.with_success)
        bag->add_bool(L::KEY_SUCCESS, s.success);
    // Depends on with_payload alone, not on success, so {true, true, false} yields a success
    // without payload.
    if (s.with_payload) {
        auto payload = std::make_unique<XrPropertyBag>();
        payload->add_int(1, s.payload_value);
        bag->add_bag(L::KEY_PAYLOAD, std::move(payload));
    }
    if (s.message != nullptr)
        bag->add_string(L::KEY_MESSAGE, XrString(s.message));
    if (s.title != nullptr)
        bag->add_string(L::KEY_TITLE, XrString(s.title));
    if (s.details != nullptr)
        bag->add_string(L::KEY_DETAILS, XrString(s.details));
    return bag;
}

inline std::vector<std::uint8_t> reply_body(const ReplyFields& s)
{
    return servcom_reply_body(bag_encoding(*make_reply_bag(s)));
}
