// Byte helpers shared by the BER and property-bag tests.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <vector>

#include "common/ber/xr_berrecord.h"
#include "common/container/xr_bytearray.h"

using Bytes = std::vector<BYTE>;

// "31 06 02" -> {0x31, 0x06, 0x02}
inline Bytes hex(const std::string& text)
{
    Bytes out;
    std::size_t i = 0;
    while (i < text.size()) {
        if (text[i] == ' ') {
            ++i;
            continue;
        }
        // Two digits are taken at a time, so a byte below 0x10 needs its leading zero when bytes
        // are written without spaces. Text that is not hexadecimal becomes 0 without an error.
        out.push_back(static_cast<BYTE>(std::strtoul(text.substr(i, 2).c_str(), nullptr, 16)));
        i += 2;
    }
    return out;
}

// Covers the whole encoding, tag and length octets included, not just the contents.
inline Bytes bytes_of(const XrBerRecord* r)
{
    return Bytes(r->get_data(), r->get_data() + r->get_length());
}

inline Bytes bytes_of(const XrByteArray& a)
{
    return Bytes(a.get_items(), a.get_items() + a.get_num_items());
}

inline Bytes text_bytes(const std::string& s)
{
    return Bytes(s.begin(), s.end());
}

inline Bytes concat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// A non-owning record over a test's bytes.
inline XrBerRecord record_over(Bytes& b)
{
    // The record refers to b's memory, so b must outlive it and must not be resized meanwhile.
    return XrBerRecord(b.data(), static_cast<std::uint32_t>(b.size()));
}
