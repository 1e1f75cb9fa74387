/*
 * Turns a description of traffic events into the bytes of a traffic data file and can write them
 * to disk. After a header word come an optional penalty section and the index section, each built
 * in a writer of its own because its length is stored ahead of its body. The index holds the
 * records made by build_traffic_record, each behind its length, in event id order.
 */
#include "tools/mapgen/trafficdata_writer.h"

#include <algorithm>
#include <cmath>

#include "common/container/xr_bytes.h"
#include "tools/mapgen/output_files.h"

namespace L = xr_trafficdata_layout;

std::uint32_t traffic_coordinate(double degrees)
{
    // The signed step keeps negative degrees as two's complement: at a scale of 100000, -1.5
    // becomes -150000, stored as 0xFFFDB610.
    return static_cast<std::uint32_t>(static_cast<std::int32_t>(std::lround(degrees * L::COORDINATE_SCALE)));
}

std::vector<BYTE> build_traffic_record(const XrTrafficRecordDef& r)
{
    XrByteWriter w;
    w.u32_le(r.event_id);
    w.u8(r.revision);
    w.u8(r.flags);
    w.u32_le(r.start);
    w.u32_le(r.end);
    if (r.name.empty()) {
        w.u8(0);
    } else {
        // The length counts the closing NUL, so "A1" is stored as 3, 'A', '1', 0, while an empty
        // name is a single zero without a NUL. One byte leaves room for 254 characters.
        w.u8(static_cast<BYTE>(r.name.size() + 1));
        w.bytes(r.name.data(), r.name.size());
        w.u8(0);
    }
    w.u8(static_cast<BYTE>(r.items.size()));
    for (const XrTrafficItemDef& item : r.items) {
        w.u8(item.kind);
        w.u16_le(item.event_code);
        w.u8(item.flags);
        if (item.unit.empty()) {
            // This zero stands where a unit's first character would be, and no quantity follows
            // it.
            w.u8(0);
        } else {
            BYTE unit[L::UNIT_TEXT_SIZE] = {};
            std::copy_n(item.unit.begin(), std::min<std::size_t>(item.unit.size(), 3), unit);
            w.bytes(unit, sizeof unit);
            w.u32_le(static_cast<std::uint32_t>(std::lround(item.quantity * L::QUANTITY_SCALE)));
        }
    }
    // The flags, not the filled fields, choose the location form: TMC wins when both bits are set,
    // and points given without their flag are not written.
    if ((r.flags & L::FLAG_TMC) != 0) {
        w.u16_le(static_cast<std::uint16_t>(r.tmc_codes.size()));
        if (!r.tmc_codes.empty()) {
            w.u16_le(r.tmc_table);
            for (std::uint16_t code : r.tmc_codes)
                w.u16_le(code);
        }
        // No count or marker is written ahead of the point; its presence shows in the record's
        // length.
        if (r.tmc_point) {
            w.u32_le(r.tmc_point->first);
            w.u32_le(r.tmc_point->second);
        }
    } else if ((r.flags & L::FLAG_COORDINATES) != 0) {
        w.u16_le(static_cast<std::uint16_t>(r.points.size()));
        for (const auto& p : r.points) {
            w.u32_le(p.first);
            w.u32_le(p.second);
        }
    } else {
        // A record with neither form still carries a zero count.
        w.u16_le(0);
    }
    return w.take();
}

std::vector<BYTE> build_traffic_file(const XrTrafficFileDef& file)
{
    XrByteWriter w;
    w.u32_le(file.header_value);
    if (file.penalty) {
        const XrTrafficPenaltyDef& p = *file.penalty;
        XrByteWriter s;
        s.u8(p.fade_threshold);
        s.u8(p.reference_speed);
        s.u8(p.max_speed);
        s.u8(static_cast<BYTE>(p.rows.size()));
        for (const auto& row : p.rows) {
            s.u8(row.cls);
            s.u8(row.share);
            s.u8(row.delay);
        }
        s.u8(static_cast<BYTE>(p.multipliers.size()));
        for (const auto& m : p.multipliers) {
            s.u8(m.weekdays);
            s.u8(m.from_hour);
            s.u8(m.to_hour);
            s.u8(m.percent);
        }
        w.u8(L::SECTION_PENALTY);
        w.u32_le(static_cast<std::uint32_t>(s.size()));
        w.bytes(s.bytes());
    }
    std::vector<const XrTrafficRecordDef*> sorted;
    for (const XrTrafficRecordDef& r : file.records)
        sorted.push_back(&r);
    // Sorting pointers leaves the caller's records in place, and the stable sort keeps records
    // with equal ids in their given order.
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const XrTrafficRecordDef* a, const XrTrafficRecordDef* b) { return a->event_id < b->event_id; });
    XrByteWriter s;
    BYTE country[L::COUNTRY_TEXT_SIZE] = {};
    std::copy_n(file.country.begin(), std::min<std::size_t>(file.country.size(), 3), country);
    s.bytes(country, sizeof country);
    s.u16_le(static_cast<std::uint16_t>(sorted.size()));
    for (const XrTrafficRecordDef* r : sorted) {
        const std::vector<BYTE> record = build_traffic_record(*r);
        // The stored length includes the length field itself, so adding it to an entry's start
        // gives the next entry.
        s.u16_le(static_cast<std::uint16_t>(record.size() + L::ENTRY_LENGTH_SIZE));
        s.bytes(record);
    }
    w.u8(L::SECTION_INDEX);
    w.u32_le(static_cast<std::uint32_t>(s.size()));
    w.bytes(s.bytes());
    return w.take();
}

bool write_traffic_file(const std::string& path, const XrTrafficFileDef& file)
{
    std::string error;
    return xr_write_file_atomic(path, build_traffic_file(file), error);
}
