// The packets of an Ogg file, taken out of their pages and framed into pages
// again, so that a mutator can change packets (and their order and granule
// positions) and still hand the decoder well-formed pages with correct
// checksums.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

#include "apps/oggvorbis/xr_ogg_pages.h"

namespace ogg_packets {

constexpr std::uint8_t FLAG_CONTINUED = 1;
constexpr std::uint8_t FLAG_BOS = 2;
constexpr std::uint8_t FLAG_EOS = 4;
constexpr std::size_t GRANULE_AT = 6;
constexpr std::size_t SERIAL_AT = 14;
constexpr std::size_t SEQUENCE_AT = 18;

struct Packet {
    std::uint32_t serial = 0;
    std::vector<std::uint8_t> bytes;
    // The granule position of the page this packet ended, when it was the
    // last packet ended there (the page closes after it); -1 otherwise.
    std::int64_t granule = -1;
    bool closes_page = false;
    bool bos = false;  // first packet of a first page
    bool eos = false;  // the packet closing a last page
};

inline std::uint32_t get_u32(const std::uint8_t* p)
{
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

inline void put_u32(std::uint8_t* p, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// The whole packets of the pages in data, in the order they end. A packet
// still open at a page that does not continue it, or at the end, is lost.
inline std::vector<Packet> split(const std::uint8_t* data, std::size_t size)
{
    std::vector<Packet> out;
    std::map<std::uint32_t, Packet> open;
    for (const xr_ogg_pages::Page& p : xr_ogg_pages::find(data, size)) {
        const std::uint8_t* h = data + p.at;
        const std::uint8_t flags = h[5];
        const std::uint32_t serial = get_u32(h + SERIAL_AT);
        std::int64_t granule = 0;
        for (int i = 7; i >= 0; --i)
            granule = static_cast<std::int64_t>(static_cast<std::uint64_t>(granule) << 8 | h[GRANULE_AT + i]);
        Packet& part = open[serial];
        if ((flags & FLAG_CONTINUED) == 0)
            part = Packet();
        part.serial = serial;
        std::size_t at = p.body_at;
        std::size_t last = out.size();
        bool first = true;
        for (std::size_t i = 0; i < p.segments; ++i) {
            const std::uint8_t n = h[xr_ogg_pages::HEADER_SIZE + i];
            if (part.bytes.empty() && first && (flags & FLAG_BOS) != 0)
                part.bos = true;
            part.bytes.insert(part.bytes.end(), data + at, data + at + n);
            at += n;
            if (n < 255) {
                last = out.size();
                out.push_back(std::move(part));
                part = Packet();
                part.serial = serial;
                first = false;
            }
        }
        if (last < out.size()) {
            out[last].granule = granule;
            out[last].closes_page = true;
            out[last].eos = (flags & FLAG_EOS) != 0;
        }
    }
    return out;
}

// Pages holding the packets in order: a page ends after a packet that closes
// one, before a packet of another stream or a first packet, and where its
// lacing table is full (the packet then continues on the next page).
inline std::vector<std::uint8_t> frame(const std::vector<Packet>& packets)
{
    std::vector<std::uint8_t> out;
    std::map<std::uint32_t, std::uint32_t> sequence;
    std::vector<std::uint8_t> lacing;
    std::vector<std::uint8_t> body;
    std::uint32_t serial = 0;
    std::uint8_t flags = 0;
    bool open = false;

    auto flush = [&](std::int64_t granule, bool eos) {
        if (!open)
            return;
        const std::size_t at = out.size();
        out.resize(at + xr_ogg_pages::HEADER_SIZE);
        std::uint8_t* h = out.data() + at;
        h[0] = 'O';
        h[1] = 'g';
        h[2] = 'g';
        h[3] = 'S';
        h[4] = 0;
        h[5] = static_cast<std::uint8_t>(flags | (eos ? FLAG_EOS : 0));
        for (int i = 0; i < 8; ++i)
            h[GRANULE_AT + i] = static_cast<std::uint8_t>(static_cast<std::uint64_t>(granule) >> (8 * i));
        put_u32(h + SERIAL_AT, serial);
        put_u32(h + SEQUENCE_AT, sequence[serial]++);
        put_u32(h + xr_ogg_pages::CRC_AT, 0);
        h[xr_ogg_pages::SEGMENTS_AT] = static_cast<std::uint8_t>(lacing.size());
        out.insert(out.end(), lacing.begin(), lacing.end());
        out.insert(out.end(), body.begin(), body.end());
        const xr_ogg_pages::Page page{at, lacing.size(), at + xr_ogg_pages::HEADER_SIZE + lacing.size(), body.size()};
        put_u32(out.data() + at + xr_ogg_pages::CRC_AT, xr_ogg_pages::page_crc(out.data(), page));
        lacing.clear();
        body.clear();
        open = false;
    };
    auto start = [&](std::uint32_t s, std::uint8_t f) {
        serial = s;
        flags = f;
        open = true;
    };

    for (const Packet& p : packets) {
        if (open && (p.serial != serial || p.bos))
            flush(-1, false);
        if (!open)
            start(p.serial, p.bos ? FLAG_BOS : 0);
        std::size_t left = p.bytes.size();
        std::size_t from = 0;
        for (;;) {
            if (lacing.size() == 255) {
                flush(-1, false);
                start(p.serial, FLAG_CONTINUED);
            }
            const std::size_t n = left < 255 ? left : 255;
            lacing.push_back(static_cast<std::uint8_t>(n));
            body.insert(body.end(), p.bytes.begin() + static_cast<std::ptrdiff_t>(from),
                        p.bytes.begin() + static_cast<std::ptrdiff_t>(from + n));
            from += n;
            left -= n;
            if (n < 255)
                break;
        }
        if (p.closes_page)
            flush(p.granule, p.eos);
    }
    flush(-1, false);
    return out;
}

}  // namespace ogg_packets
