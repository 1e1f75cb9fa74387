// Helpers of the address database tests: databases written with the
// address writer and opened over memory that counts its reads.
#pragma once

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/addr/xr_addraccessor.h"
#include "common/addr/xr_addrlayout.h"
#include "common/container/xr_bytes.h"
#include "common/storage/xr_storageaccessor.h"
#include "support/xr_memory_copy.h"
#include "tools/mapgen/addr_writer.h"

// Memory storage over a copy of the bytes that counts get_ptr calls.
class CountingAccessor : public XrMemoryStorageAccessor {
public:
    // The copy is released into the base class, so a temporary such as the result of build_db may
    // be destroyed while the accessor is in use.
    explicit CountingAccessor(const std::vector<BYTE>& bytes)
        : XrMemoryStorageAccessor(true, xr_block_copy(bytes).release(), static_cast<std::uint32_t>(bytes.size()), true)
    {
    }
    Status get_ptr(std::uint32_t offset, std::uint32_t length, const BYTE** out) override
    {
        // Counted before forwarding, so a read that fails counts too.
        ++reads;
        return XrMemoryStorageAccessor::get_ptr(offset, length, out);
    }
    int reads = 0;
};

// Numbers go in as left from, left to, right from, right to: seg(1, 1, 3, 2, 4) has 1 to 3 on the
// left and 2 to 4 on the right.
inline XrAddrSegmentDef seg(std::uint32_t gid, int lf, int lt, int rf, int rt)
{
    XrAddrSegmentDef s;
    s.gid = gid;
    s.left_from = lf;
    s.left_to = lt;
    s.right_from = rf;
    s.right_to = rt;
    return s;
}

// Clearing the flag is not the same as storing zeros: 0 to 0 in word form reads back as an even
// range, type 0, while this reads back as type 3.
inline XrAddrSegmentDef seg_without_numbers(std::uint32_t gid)
{
    XrAddrSegmentDef s;
    s.gid = gid;
    s.numbers = false;
    return s;
}

inline XrAddrStreetDef street(const std::string& name, std::uint32_t county = 0,
                               std::vector<XrAddrSegmentDef> segments = {}, int type = 0)
{
    XrAddrStreetDef s;
    s.name = name;
    s.county = county;
    s.type = type;
    s.segments = std::move(segments);
    return s;
}

// Streets get their positions when the file is laid out, so tests ask get_street_position after
// this call.
inline std::vector<BYTE> build_db(XrAddrWriter& w)
{
    std::vector<BYTE> out;
    std::string error;
    EXPECT_TRUE(w.build(out, error)) << error;
    return out;
}

// A reader opened over the bytes; counter (when given) receives its storage.
inline std::unique_ptr<XrAddrAccessor> open_db(const std::vector<BYTE>& bytes, CountingAccessor** counter = nullptr,
                                               XrAddrAccessor::Status expect = XrAddrAccessor::OK)
{
    auto a = std::make_unique<XrAddrAccessor>();
    auto storage = std::make_unique<CountingAccessor>(bytes);
    // The accessor owns the storage, so this pointer is good for as long as the accessor lives.
    if (counter != nullptr)
        *counter = storage.get();
    a->set_storage(storage.release());
    EXPECT_EQ(a->open(), expect);
    return a;
}

inline std::wstring wstr(const XrString& s)
{
    return std::wstring(s.c_str());
}

// The names of the streets from the cursor on, up to the first status
// other than OK (returned in last).
inline std::vector<std::wstring> walk_names(XrAddrAccessor& a, XrAddrAccessor::Status* last = nullptr,
                                            int max = 100000)
{
    std::vector<std::wstring> names;
    XrAddrAccessor::Status st = XrAddrAccessor::OK;
    // Reaching max leaves the last status at OK and the cursor behind the last name read, so a
    // test can take one name and go on later.
    for (int i = 0; i < max; ++i) {
        XrString name;
        st = a.get_next_street(&name, nullptr, nullptr, nullptr, nullptr);
        if (st != XrAddrAccessor::OK)
            break;
        names.push_back(wstr(name));
    }
    if (last != nullptr)
        *last = st;
    return names;
}

// Types are kept as plain numbers: 0 even, 1 odd, 2 mixed, 3 no numbers. A side from 2 to 10 reads
// as 0, one from 1 to 9 as 1.
struct SegmentRead {
    XrGid gid = 0;
    int lf = 0, lt = 0, rf = 0, rt = 0;
    int ltype = 0, rtype = 0;
    bool operator==(const SegmentRead&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const SegmentRead& s)
{
    return os << "{gid " << s.gid << " L " << s.lf << "-" << s.lt << "/" << s.ltype << " R " << s.rf << "-" << s.rt
              << "/" << s.rtype << "}";
}

inline std::vector<SegmentRead> read_segments(XrAddrAccessor& a, XrAddrAccessor::Status* last = nullptr)
{
    std::vector<SegmentRead> out;
    XrAddrAccessor::Status st = XrAddrAccessor::OK;
    // The bound ends the loop even if the accessor never reports an end. The street must have been
    // chosen before, by a walk, a position or a lookup.
    for (int i = 0; i < 10000; ++i) {
        SegmentRead s;
        short lf, lt, rf, rt;
        XrAddrAccessor::NumType ltype, rtype;
        st = a.get_next_segment(s.gid, lf, lt, ltype, rf, rt, rtype);
        if (st != XrAddrAccessor::OK)
            break;
        s.lf = lf;
        s.lt = lt;
        s.rf = rf;
        s.rt = rt;
        s.ltype = ltype;
        s.rtype = rtype;
        out.push_back(s);
    }
    if (last != nullptr)
        *last = st;
    return out;
}

// The area offsets of a database's bytes.
struct AddrLayout {
    unsigned int version = 0, header = 0, languages = 0, counties = 0, countries = 0, blocks = 0, tree_size = 0;
    unsigned int index = 0, tree = 0, lists = 0;

    explicit AddrLayout(const std::vector<BYTE>& bytes)
    {
        using namespace xr_addr_layout;
        // Fields are read without bounds checks, so the bytes must hold a whole header.
        const BYTE* b = bytes.data();
        version = static_cast<unsigned int>(xr_bytes::get_u16_le(b + MAJOR_OFFSET)) << 16 |
                  xr_bytes::get_u16_le(b + MINOR_OFFSET);
        header = header_size(version);
        // Before 6.2 the count is taken as zero, which keeps the code table out of the sums below.
        languages = version >= VERSION_6_2 ? xr_bytes::get_u16_le(b + LANGUAGE_COUNT_OFFSET) : 0;
        countries = xr_bytes::get_u32_le(b + COUNTRY_COUNT_OFFSET);
        blocks = xr_bytes::get_u32_le(b + BLOCK_COUNT_OFFSET);
        counties = xr_bytes::get_u32_le(b + COUNTY_SIZE_OFFSET);
        tree_size = xr_bytes::get_u32_le(b + TREE_SIZE_OFFSET);
        // The areas follow one another: header, language codes, counties, country names, block
        // index, tree, county lists. One wrong size shifts whatever comes after it.
        index = header + LANGUAGE_CODE_SIZE * languages + counties + COUNTRY_NAME_SIZE * countries;
        tree = index + INDEX_ENTRY_SIZE * blocks;
        lists = tree + tree_size;
    }
};
