// The pixels of one MBM bitmap record in the form a bitmap handle keeps:
// RGB rows of exactly the width, or 1-bit rows of whole bytes.
#pragma once

#include <memory>

#include "common/gdi/xr_gdi.h"

struct XrDecodedMbm {
    enum Kind { Failed = 0, Rgb = 1, Mono = 2, Unsupported = 3 };

    XrBitmapHeader header = {};
    // Rgb: 3 bytes a pixel, red, green, blue. Mono: rows of (width + 7) / 8
    // bytes, first pixel in the lowest bit, a set bit drawn.
    std::unique_ptr<BYTE[]> rgb;
    std::unique_ptr<BYTE[]> bits;
};

// Whether decode_mbm_record decodes pictures of this depth (1, 24 and 32
// bits; the others are Unsupported).
bool mbm_depth_decodable(std::uint32_t bits_per_pixel);

// Decodes a record that XrMbm::check_record accepts: 24- and 32-bit
// pictures give Rgb, 1-bit ones Mono, other depths Unsupported; data that
// cannot be decoded gives Failed.
XrDecodedMbm::Kind decode_mbm_record(const BYTE* record, XrDecodedMbm& out);
