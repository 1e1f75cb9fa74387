// Test helper: copies of a jar (a ZIP archive) whose first member is
// damaged as a card may damage it, the archive's directories whole: a byte
// of the member's data flipped (it no longer matches its CRC, or no longer
// inflates), or its size declared a byte short in both of its headers (it
// inflates past its size).
#pragma once

#include <string>

#include "common/container/xr_bytes.h"
#include "toolkit/jvm/kojvm_zip.h"

enum class XrJarDamage { flipped_byte, size_short };

// The damaged copy; empty when jar does not start with a member or has no
// end record without a comment.
inline std::string xr_damaged_jar(std::string jar, XrJarDamage how)
{
    using namespace kojvm_zip;
    auto* bytes = reinterpret_cast<BYTE*>(jar.data());
    if (jar.size() < kLocalSize + kEndSize || xr_bytes::get_u32_le(bytes) != kLocalSignature)
        return {};
    if (how == XrJarDamage::flipped_byte) {
        const std::size_t data =
            kLocalSize + xr_bytes::get_u16_le(bytes + kLocNameLength) + xr_bytes::get_u16_le(bytes + kLocExtraLength);
        const std::size_t at = data + xr_bytes::get_u32_le(bytes + kLocCompressed) / 2;
        if (at >= jar.size())
            return {};
        bytes[at] ^= 0x10;
        return jar;
    }
    const std::size_t end = jar.size() - kEndSize;
    const std::size_t central = xr_bytes::get_u32_le(bytes + end + kEndDirOffset);
    if (xr_bytes::get_u32_le(bytes + end) != kEndSignature || central + kCentralSize > end ||
        xr_bytes::get_u32_le(bytes + central) != kCentralSignature)
        return {};
    const std::uint32_t size = xr_bytes::get_u32_le(bytes + kLocSize) - 1;
    xr_bytes::put_u32_le(bytes + kLocSize, size);
    xr_bytes::put_u32_le(bytes + central + kCenSize, size);
    return jar;
}
