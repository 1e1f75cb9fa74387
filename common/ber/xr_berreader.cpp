/*
 * Reads bytes, little-endian numbers and whole BER records in sequence from a storage accessor.
 * Every read goes through read_bytes, which checks the remaining size and moves the position only
 * on success. read_record gathers the tag and length octets in a small buffer, then copies them
 * and the contents into one block that the new record takes over.
 */
#include "common/ber/xr_berreader.h"

#include <cstring>
#include <memory>
#include <new>

#include "common/ber/xr_berrecord.h"
#include "common/container/xr_bytes.h"
#include "common/storage/xr_storageaccessor.h"

std::uint32_t XrStorageReader::get_remaining() const
{
    // The position may lie past the size; the plain difference would then wrap to a huge count.
    const std::uint32_t size = m_accessor->get_size();
    return m_position < size ? size - m_position : 0;
}

int XrStorageReader::read_bytes(BYTE* out, std::uint32_t n)
{
    if (n > get_remaining())
        return END;
    if (n == 0)
        return OK;
    const BYTE* p = nullptr;
    if (m_accessor->get_ptr(m_position, n, &p) != XrStorageAccessor::OK) {
        m_accessor->release_ptr(p);
        return FAILED;
    }
    std::memcpy(out, p, n);
    m_accessor->release_ptr(p);
    m_position += n;
    return OK;
}

int XrStorageReader::read_byte(BYTE& out)
{
    return read_bytes(&out, 1);
}

int XrStorageReader::read_u32(std::uint32_t& out)
{
    BYTE b[4];
    const int r = read_bytes(b, 4);
    if (r == OK)
        out = xr_bytes::get_u32_le(b);
    return r;
}

int XrBerReader::read_record(std::unique_ptr<XrBerRecord>& out)
{
    const std::uint32_t start = m_position;
    // Tag and length octets: at most 5 each.
    BYTE head[10];
    std::uint32_t n = 0;
    int r = read_byte(head[n++]);
    if (r != OK)
        return r;
    // Five set low bits mean the tag number follows in further octets, 7 bits each, with the high
    // bit set on all but the last.
    if ((head[0] & 31) == 31) {
        do {
            // Five octets hold 28 bits of the number; more would not fit 32.
            if (n == 5)
                return FAILED;
            r = read_byte(head[n++]);
            if (r != OK)
                return r;
        } while (head[n - 1] & 0x80);
    }
    const std::uint32_t tag_octets = n;
    r = read_byte(head[n++]);
    if (r != OK)
        return r;
    std::uint32_t length = head[tag_octets];
    if (length & 0x80) {
        const std::uint32_t count = length & 0x7F;
        // The indefinite form (0) is refused: read as length 0, its contents
        // would be taken for the items that follow.
        if (count == 0 || count > 4)
            return FAILED;
        // Fits head exactly at worst: 5 tag octets, 1 length octet and 4 more.
        r = read_bytes(head + n, count); // END when they run past the storage
        if (r != OK)
            return r;
        n += count;
        length = 0;
        // Most significant octet first: 0x82 0x01 0x2C gives 300.
        for (std::uint32_t i = tag_octets + 1; i < n; ++i)
            length = (length << 8) | head[i];
        // Checked before the allocation, so that a corrupt length cannot request gigabytes or
        // overflow n + length.
        if (length > get_remaining())
            return FAILED;
    } else if (length > get_remaining()) {
        return END;
    }
    int cls;
    bool constructed;
    std::uint32_t number;
    if (ber_decode_tag(head, n, &cls, &constructed, &number) < 0)
        return FAILED;
    std::unique_ptr<BYTE[]> data(new (std::nothrow) BYTE[n + length]);
    if (data == nullptr)
        return FAILED;
    std::memcpy(data.get(), head, n);
    r = read_bytes(data.get() + n, length);
    if (r != OK) {
        // Goes back to the record's first octet, as its contents could not be read.
        m_position = start;
        return r;
    }
    out = std::make_unique<XrBerRecord>(std::move(data), n + length);
    return OK;
}
