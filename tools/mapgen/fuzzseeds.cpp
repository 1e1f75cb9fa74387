// fuzzseeds: writes structured seeds for the fuzz targets of readers whose
// inputs come from the writers here (zlib streams, packed file arrays, MBM
// files and records, TMC tables, address name trees, point indexes) and for
// the line splitter. The targets that compress parts of their input
// themselves get those parts inflated.
//   fuzzseeds <seeds folder>      (writes <folder>/fuzz_<target>/<name>)
#include <algorithm>
#include <cstdio>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "common/addr/xr_addrlayout.h"
#include "common/ber/xr_propertybag.h"
#include "common/container/xr_bytearray.h"
#include "common/container/xr_bytes.h"
#include "tools/mapgen/addr_writer.h"
#include "tools/mapgen/gdiff_writer.h"
#include "tools/mapgen/mbm_writer.h"
#include "tools/mapgen/servcom_writer.h"
#include "tools/mapgen/tmc_writer.h"
#include "tools/mapgen/trafficdata_writer.h"
#include "tools/mapgen/trafficstrings_writer.h"
#include "tools/mapgen/zlib_stream.h"

namespace {

namespace M = xr_mbm_layout;

bool write_seed(const std::string& folder, const std::string& target, const std::string& name,
                const std::vector<BYTE>& bytes)
{
    const std::filesystem::path dir = std::filesystem::path(folder) / target;
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    std::ofstream out(dir / name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

std::vector<BYTE> text(const std::string& s)
{
    return std::vector<BYTE>(s.begin(), s.end());
}

std::vector<BYTE> noise(size_t n, std::uint32_t seed)
{
    std::vector<BYTE> out(n);
    for (BYTE& b : out) {
        seed = seed * 1103515245u + 12345u;
        b = static_cast<BYTE>(seed >> 23);
    }
    return out;
}

std::vector<BYTE> joined(std::vector<BYTE> a, const std::vector<BYTE>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The zlib target takes two bytes of output size before the stream.
std::vector<BYTE> sized(std::uint16_t out_size, const std::vector<BYTE>& stream)
{
    std::vector<BYTE> head(2);
    xr_bytes::put_u16_le(head.data(), out_size);
    return joined(head, stream);
}

std::vector<std::uint32_t> gradient(std::uint32_t w, std::uint32_t h)
{
    std::vector<std::uint32_t> rgb(w * h);
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x)
            rgb[y * w + x] = (x * 37 & 0xFF) << 16 | (y * 53 & 0xFF) << 8 | ((x + y) & 1 ? 0xFF : 0);
    return rgb;
}

std::vector<bool> checkers(std::uint32_t w, std::uint32_t h)
{
    std::vector<bool> set(w * h);
    for (std::uint32_t i = 0; i < w * h; ++i)
        set[i] = (i / w + i % w) % 3 == 0;
    return set;
}

// A bitmap of depth 4, 8 or 16 with raw rows of the given bytes per row.
XrMbmBitmap raw_bitmap(std::uint32_t w, std::uint32_t h, std::uint32_t bpp, std::uint32_t compression,
                       std::vector<BYTE> data)
{
    XrMbmBitmap b;
    b.width = w;
    b.height = h;
    b.bits_per_pixel = bpp;
    b.compression = compression;
    b.data = std::move(data);
    return b;
}

bool zlib_seeds(const std::string& folder)
{
    const std::string t = "fuzz_zlib";
    const std::vector<BYTE> words = text("the quick brown fox jumps over the lazy dog; the lazy dog sleeps\n");
    std::vector<BYTE> repeated;
    for (int i = 0; i < 40; ++i)
        repeated = joined(repeated, words);
    const std::vector<BYTE> random = noise(3000, 7);
    bool ok = true;
    ok = ok && write_seed(folder, t, "text_default", sized(4096, xr_zlib_stream(repeated)));
    ok = ok && write_seed(folder, t, "text_stored", sized(4096, xr_zlib_stream(repeated, 0)));
    ok = ok && write_seed(folder, t, "text_fast", sized(4096, xr_zlib_stream(repeated, 1)));
    ok = ok && write_seed(folder, t, "text_too_small", sized(100, xr_zlib_stream(repeated, 9)));
    ok = ok && write_seed(folder, t, "text_head_only", sized(8, xr_zlib_stream(repeated, 9)));
    ok = ok && write_seed(folder, t, "noise_exact", sized(3000, xr_zlib_stream(random)));
    ok = ok && write_seed(folder, t, "empty_stream", sized(16, xr_zlib_stream({})));
    ok = ok && write_seed(folder, t, "trailing_bytes", sized(4096, joined(xr_zlib_stream(words), text("tail"))));
    return ok;
}

// The packed file array target's built input: items, each a control byte
// (0: lengths kept) and a u16 length before it.
std::vector<BYTE> packed_items(const std::vector<std::pair<BYTE, std::vector<BYTE>>>& items)
{
    XrByteWriter out;
    out.u8(1);
    for (const auto& [control, item] : items) {
        out.u8(control);
        out.u16_le(static_cast<std::uint16_t>(item.size()));
        out.bytes(item);
    }
    return out.take();
}

bool packed_seeds(const std::string& folder)
{
    // The target reads the directory at 0 and at the offset held in the
    // first word: a four-byte head pointing behind itself. A first byte 0
    // takes the rest as the file.
    const std::string t = "fuzz_packed_file_array";
    std::vector<BYTE> head(4);
    xr_bytes::put_u32_le(head.data(), 4);
    const std::vector<BYTE> raw = {0};
    bool ok = true;
    ok = ok && write_seed(folder, t, "three_items",
                          joined(raw, packed_file_array(head, {text("first item"), noise(600, 3),
                                                               std::vector<BYTE>(900, 'z')})));
    ok = ok && write_seed(folder, t, "one_empty_item", joined(raw, packed_file_array(head, {{}})));
    ok = ok && write_seed(folder, t, "directory_at_0", joined(raw, packed_file_array({}, {text("alpha"), text("beta")})));
    ok = ok && write_seed(folder, t, "mbm_packed",
                          joined(raw, mbm_packed_file({mbm_make_rgb(5, 3, gradient(5, 3)),
                                                       mbm_make_mono(9, 4, checkers(9, 4))})));
    // Items the target compresses itself: kept, and with each kind of
    // changed length.
    ok = ok && write_seed(folder, t, "built_items",
                          packed_items({{0, text("first item")}, {0, {}}, {0, std::vector<BYTE>(900, 'z')},
                                        {0, mbm_record(mbm_make_mono(9, 4, checkers(9, 4)))}}));
    ok = ok && write_seed(folder, t, "built_changed_lengths",
                          packed_items({{0, text("kept")}, {1, text("longer")}, {2 | 4 << 2, text("shorter")},
                                        {3 | 30 << 2, noise(200, 11)}, {3 | 40 << 2, text("past its end")}}));
    return ok;
}

bool mbm_seeds(const std::string& folder)
{
    // Whole files, plain and packed, of every depth and compression the
    // decoder knows.
    const std::string t = "fuzz_gdi_bitmap";
    std::vector<std::uint16_t> px12;
    for (int i = 0; i < 6 * 4; ++i)
        px12.push_back(static_cast<std::uint16_t>((i / 5) * 0x123 & 0x0FFF));
    XrMbmBitmap rle12;
    rle12.width = 6;
    rle12.height = 4;
    rle12.bits_per_pixel = 12;
    rle12.compression = M::COMPRESSION_RLE_12BIT;
    rle12.data = mbm_encode_rle_12bit(px12);
    const std::vector<XrMbmBitmap> all = {
        mbm_make_rgb(7, 5, gradient(7, 5)),
        mbm_make_rgb(6, 4, gradient(6, 4), 32, M::COMPRESSION_RLE_BYTE),
        mbm_make_rgb(3, 3, gradient(3, 3), 24, M::COMPRESSION_RLE_BYTE),
        mbm_make_mono(33, 5, checkers(33, 5)),
        mbm_make_mono(17, 3, checkers(17, 3), M::COMPRESSION_RLE_BYTE),
        rle12,
        raw_bitmap(8, 2, 4, M::COMPRESSION_NONE, noise(8, 5)),
        raw_bitmap(4, 2, 8, M::COMPRESSION_RLE_BYTE, mbm_encode_rle_byte(std::vector<BYTE>(8, 0x42))),
        raw_bitmap(2, 2, 16, M::COMPRESSION_NONE, noise(8, 9)),
    };
    bool ok = write_seed(folder, t, "plain_all", mbm_file(all));
    ok = ok && write_seed(folder, t, "packed_all", mbm_packed_file(all));
    ok = ok && write_seed(folder, t, "plain_mono", mbm_file({all[3]}));
    ok = ok && write_seed(folder, t, "record_rle12", mbm_record(rle12));
    ok = ok && write_seed(folder, t, "record_rgb32_rle", mbm_record(all[1]));
    return ok;
}

bool line_seeds(const std::string& folder)
{
    // The first byte is dropped by the filter, the second picks the piece
    // size, the third the line after which the watch is removed (0: never).
    const std::string t = "fuzz_linewatch";
    const std::string nmea = "$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*47\r\n"
                             "$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W*6A\r\n";
    bool ok = write_seed(folder, t, "nmea_crlf", joined(text("~\x07"), joined({0}, text(nmea))));
    ok = ok && write_seed(folder, t, "breaks_mixed", text("#\x01\x02one\rtwo\nthree\r\nfour\n\rfive\r\r\n\nsix"));
    ok = ok && write_seed(folder, t, "long_line", joined(text("\x01\x3f\x00"), std::vector<BYTE>(5000, 'L')));
    ok = ok && write_seed(folder, t, "nul_and_latin1", text(std::string("\x01\x05" "\x00" "a\0b\xe9\xff\ncc\n", 12)));
    return ok;
}

// The TMC tables target's built input: the key, the paths file up to its
// first group, the locations file and every group inflated (with sized, a
// u16 length before each); empty when the paths file cannot be read so.
std::vector<BYTE> tmc_built(std::uint16_t table, std::uint16_t code, const std::vector<BYTE>& paths,
                            const std::vector<BYTE>& locations, bool sized)
{
    namespace T = xr_tmc_layout;
    XrByteCursor c(paths);
    const std::uint32_t buckets = c.u32_le_at(T::BUCKET_COUNT_OFFSET);
    const std::uint32_t count = c.u32_le_at(T::path_count_offset(buckets));
    const std::uint32_t info = T::path_table_offset(buckets);
    auto path_offset = [&](std::uint32_t id) { return c.u32_le_at(info + T::PATH_INFO_SIZE * id + T::PATH_OFFSET); };
    const std::uint32_t head = path_offset(0);
    XrByteWriter groups;
    for (std::uint32_t first = 0; first < count; first += T::PATHS_PER_GROUP) {
        const std::uint32_t last = std::min(first + T::PATHS_PER_GROUP, count);
        std::uint32_t size = 0;
        for (std::uint32_t id = first; id < last; ++id) {
            const std::uint32_t counts = c.u32_le_at(info + T::PATH_INFO_SIZE * id + T::PATH_COUNTS);
            size += T::EDGE_SIZE * (counts >> 16) + T::POINT_SIZE * (counts & 0xFFFF);
        }
        const std::uint32_t from = path_offset(first);
        const std::uint32_t to = last < count ? path_offset(last) : static_cast<std::uint32_t>(paths.size());
        std::vector<BYTE> plain(size);
        int produced = static_cast<int>(size);
        if (!c.ok() || size == 0 || from >= to || to > paths.size() ||
            !zlib_uncompress_whole(paths.data() + from, static_cast<int>(to - from), plain.data(), produced) ||
            produced != static_cast<int>(size))
            return {};
        if (sized)
            groups.u16_le(static_cast<std::uint16_t>(size));
        groups.bytes(plain);
    }
    if (!c.ok() || head > paths.size() || head > 0xFFFF || locations.size() > 0xFFFF)
        return {};
    XrByteWriter out;
    out.u8(sized ? 3 : 1);
    out.u16_le(table);
    out.u16_le(code);
    out.u16_le(static_cast<std::uint16_t>(head));
    out.u16_le(static_cast<std::uint16_t>(locations.size()));
    out.bytes(paths.data(), head);
    out.bytes(locations);
    out.bytes(groups.bytes());
    return out.take();
}

// The TMC tables: seven paths (two groups) and six locations of table 0xA05
// in three buckets, as the target's built input (exact and with sizes) and
// as two whole files.
bool tmc_seeds(const std::string& folder)
{
    const std::string t = "fuzz_tmc_tables";
    const std::uint16_t table = 0x0A05;
    std::vector<TmcPathDef> paths(7);
    for (std::uint32_t p = 0; p < paths.size(); ++p) {
        for (std::uint32_t e = 0; e < 3 + p % 3; ++e)
            paths[p].edges.push_back(1000 * (p + 1) + e);
        for (std::uint32_t k = 0; k < 2 + p % 2; ++k)
            paths[p].points.push_back({static_cast<std::uint16_t>(k * 40), static_cast<std::int32_t>(p * 100 + k),
                                       -static_cast<std::int32_t>(p * 50 + k)});
    }
    std::vector<TmcPathLocationDef> records;
    std::vector<TmcLocationDef> locations;
    for (std::uint16_t code = 1; code <= 6; ++code) {
        const std::uint32_t key = static_cast<std::uint32_t>(table) << 16 | code;
        TmcPathLocationDef r;
        r.key = key;
        r.entries = {{static_cast<std::uint16_t>(code % 7), static_cast<std::uint16_t>(code - 1), 40},
                     {static_cast<std::uint16_t>((code + 3) % 7), 1, 0}};
        records.push_back(r);
        locations.push_back({key, {code * 11u, 7u}, code * 1000, -code * 500});
    }
    const std::vector<BYTE> paths_file = tmc_paths_file(3, records, paths);
    const std::vector<BYTE> locations_file = tmc_locations_file(3, locations);
    const std::vector<BYTE> exact = tmc_built(table, 3, paths_file, locations_file, false);
    const std::vector<BYTE> sized = tmc_built(table, 4, paths_file, locations_file, true);
    XrByteWriter raw;
    raw.u8(0);
    raw.u16_le(table);
    raw.u16_le(2);
    raw.u16_le(static_cast<std::uint16_t>(paths_file.size()));
    raw.bytes(paths_file);
    raw.bytes(locations_file);
    return !exact.empty() && !sized.empty() && write_seed(folder, t, "built_two_groups", exact) &&
           write_seed(folder, t, "built_sized_groups", sized) && write_seed(folder, t, "files_two_groups", raw.take());
}

// The address target's built-tree input taken from a writer's database of
// one block: its name tree (child offsets moved to where the target puts the
// tree), its block's records and its county-id lists (list k in slot k,
// inflated). Empty when the database is not of that shape.
std::vector<BYTE> addr_tree_input(const std::vector<BYTE>& file, unsigned int minor)
{
    namespace A = xr_addr_layout;
    constexpr std::uint32_t slot = 128; // the target's list slot
    XrByteCursor c(file);
    const unsigned int version = 6u << 16 | minor;
    const std::uint32_t header = A::header_size(version);
    const std::uint32_t languages = version >= A::VERSION_6_2 ? c.u16_le_at(A::LANGUAGE_COUNT_OFFSET) : 0;
    const std::uint64_t counties = header + A::LANGUAGE_CODE_SIZE * languages;
    const std::uint64_t index = counties + c.u32_le_at(A::COUNTY_SIZE_OFFSET) +
                                std::uint64_t{A::COUNTRY_NAME_SIZE} * c.u32_le_at(A::COUNTRY_COUNT_OFFSET);
    const std::uint64_t tree = index + A::INDEX_ENTRY_SIZE * std::uint64_t{c.u32_le_at(A::BLOCK_COUNT_OFFSET)};
    const std::uint32_t tree_size = c.u32_le_at(A::TREE_SIZE_OFFSET);
    const std::uint64_t lists = tree + tree_size;
    if (!c.ok() || c.u32_le_at(A::BLOCK_COUNT_OFFSET) != 1 || lists > file.size() || tree_size > 0xFFFF)
        return {};
    // Where the target puts the tree: its header, two languages from 6.2 on,
    // 12 bytes of counties, two countries and one index entry.
    const std::uint64_t target_tree = header + (version >= A::VERSION_6_2 ? 2 * A::LANGUAGE_CODE_SIZE : 0) + 12 +
                                      2 * A::COUNTRY_NAME_SIZE + A::INDEX_ENTRY_SIZE;
    std::vector<BYTE> nodes(file.begin() + static_cast<long>(tree), file.begin() + static_cast<long>(lists));
    std::map<std::uint32_t, std::uint32_t> slots;
    for (std::size_t at = 0; at + A::NODE_HEAD_SIZE <= nodes.size();) {
        const std::uint32_t n = xr_bytes::get_u16_le(nodes.data() + at);
        at += A::NODE_HEAD_SIZE;
        for (std::uint32_t i = 0; i < n && at + A::ENTRY_SIZE <= nodes.size(); ++i, at += A::ENTRY_SIZE) {
            BYTE* e = nodes.data() + at;
            if (xr_bytes::get_u16_le(e + A::ENTRY_CHILD_MARK) == A::CHILD_MARK)
                xr_bytes::put_u32_le(e + A::ENTRY_CHILD,
                                     static_cast<std::uint32_t>(xr_bytes::get_u32_le(e + A::ENTRY_CHILD) - tree +
                                                                target_tree));
            const std::uint32_t list = xr_bytes::get_u32_le(e + A::ENTRY_LIST);
            if (list == A::NO_LIST)
                continue;
            const auto known = slots.emplace(list, static_cast<std::uint32_t>(slots.size())).first;
            xr_bytes::put_u32_le(e + A::ENTRY_LIST, known->second * slot);
        }
    }
    // The lists in slot order: a head byte (1: plain), the count, the length
    // and the ids.
    std::vector<std::uint32_t> order(slots.size());
    for (const auto& [offset, k] : slots)
        order[k] = offset;
    XrByteWriter list_bytes;
    for (std::uint32_t offset : order) {
        const BYTE* h = c.at(lists + offset, A::LIST_HEAD_SIZE);
        if (h == nullptr)
            return {};
        const std::uint32_t first = xr_bytes::get_u24_le(h);
        const std::uint32_t second = xr_bytes::get_u24_le(h + 3);
        const bool plain = (first & A::PLAIN_LIST) != 0;
        std::vector<BYTE> ids;
        std::uint32_t count = second;
        if (plain) {
            const BYTE* p = c.at(lists + offset + A::LIST_HEAD_SIZE, first & A::LIST_SIZE_MASK);
            if (p == nullptr)
                return {};
            ids.assign(p, p + (first & A::LIST_SIZE_MASK));
        } else {
            const BYTE* p = c.at(lists + offset, A::PACKED_LIST_HEAD_SIZE + first);
            if (p == nullptr)
                return {};
            count = xr_bytes::get_u24_le(p + A::LIST_HEAD_SIZE);
            ids.resize(second);
            int produced = static_cast<int>(second);
            if (!zlib_uncompress_whole(p + A::PACKED_LIST_HEAD_SIZE, static_cast<int>(first), ids.data(), produced) ||
                produced != static_cast<int>(second))
                return {};
        }
        if (count > 255 || ids.size() > 96)
            return {};
        list_bytes.u8(plain ? 1 : 0);
        list_bytes.u8(static_cast<BYTE>(count));
        list_bytes.u8(static_cast<BYTE>(ids.size()));
        list_bytes.bytes(ids);
    }
    // The block's records.
    const BYTE* entry = c.at(index, A::INDEX_ENTRY_SIZE);
    if (entry == nullptr)
        return {};
    const std::uint32_t inflated = xr_bytes::get_u16_le(entry + A::INDEX_INFLATED);
    const std::uint32_t stored = xr_bytes::get_u16_le(entry + A::INDEX_STORED);
    const BYTE* block = c.at(xr_bytes::get_u32_le(entry + A::INDEX_WHERE) & A::INDEX_OFFSET_MASK, stored);
    std::vector<BYTE> records(inflated);
    int produced = static_cast<int>(inflated);
    if (block == nullptr || !zlib_uncompress_whole(block, static_cast<int>(stored), records.data(), produced) ||
        produced != static_cast<int>(inflated))
        return {};
    XrByteWriter out;
    out.u8(static_cast<BYTE>(2 | minor << 2));
    out.u16_le(static_cast<std::uint16_t>(nodes.size()));
    out.bytes(nodes);
    out.u16_le(static_cast<std::uint16_t>(records.size()));
    out.bytes(records);
    out.bytes(list_bytes.bytes());
    return out.take();
}

// Address databases of a few streets in three counties, taken apart for the
// built-tree input: lists compressed (version 6.3) and plain (6.0).
bool addr_seeds(const std::string& folder)
{
    bool ok = true;
    for (unsigned int minor : {0u, 3u}) {
        XrAddrFileOptions options;
        options.minor = minor;
        if (minor >= 2)
            options.languages = {'f' | 'i' << 8 | 'n' << 16};
        options.countries = {"Suomi"};
        options.suffixes = {{u"katu", u"k"}};
        options.compress_lists_from = minor == 3 ? 1 : 0;
        options.block_size = 65535;
        XrAddrWriter writer(options);
        const std::uint32_t counties[] = {writer.add_county("Espoo#Uusimaa#Suomi"), writer.add_county("Helsinki"),
                                          writer.add_county("Vantaa", 2)};
        const char* names[] = {"Aalto", "Aallon", "Albert", "Bulevardi", "Bergin", "Caloniuksen", "1. linja",
                               "Abrahamin"};
        int i = 0;
        for (const char* name : names) {
            XrAddrStreetDef s;
            s.name = name;
            s.county = counties[i % 3];
            s.suffix = i % 2;
            s.type = i % 4;
            s.language = minor >= 2 ? 0 : 0xFF;
            s.segments = {{static_cast<std::uint32_t>(0x10000 + i), true, 1, 9, 2, 10}};
            writer.add_street(s);
            ++i;
        }
        std::vector<BYTE> file;
        std::string error;
        const std::vector<BYTE> input = writer.build(file, error) ? addr_tree_input(file, minor) : std::vector<BYTE>();
        ok = ok && !input.empty() &&
             write_seed(folder, "fuzz_addraccessor", "tree_6_" + std::to_string(minor), input);
    }
    return ok;
}

// Input of the point index target's built mode: the area, the block size in
// units of 128 bytes (less one), then a tree in pre-order, each node a flags
// byte (child flags; 0x10: blocks stored raw), a u16 count word and for a
// leaf a u16 length and its points (a point: dx, dy, payload length,
// payload; xr_geodatalayout.h).
class QtTreeInput {
public:
    // counted: the target writes the count words itself.
    QtTreeInput(bool counted, std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1, BYTE block_units)
    {
        m_out.u8(counted ? 3 : 1);
        for (std::int32_t v : {x0, y0, x1, y1})
            m_out.u32_le(static_cast<std::uint32_t>(v));
        m_out.u8(block_units);
    }
    void inner(BYTE flags, std::uint16_t count)
    {
        m_out.u8(flags);
        m_out.u16_le(count);
    }
    // A leaf of n points from (x, y) in steps, each with a payload of its
    // own text.
    void leaf(std::uint32_t x, std::uint32_t y, int n, std::size_t payload, BYTE flags = 0)
    {
        XrByteWriter points;
        for (int i = 0; i < n; ++i) {
            points.u32_le(i == 0 ? x : 3);
            points.u32_le(i == 0 ? y : 2);
            std::string text = "point " + std::to_string(i) + " ";
            while (text.size() < payload)
                text += "abcdefgh";
            text.resize(payload);
            points.u16_le(static_cast<std::uint16_t>(text.size()));
            points.bytes(text.data(), text.size());
        }
        m_out.u8(flags);
        m_out.u16_le(static_cast<std::uint16_t>(n));
        m_out.u16_le(static_cast<std::uint16_t>(points.size()));
        m_out.bytes(points.bytes());
    }
    std::vector<BYTE> take() { return m_out.take(); }

private:
    XrByteWriter m_out;
};

bool qt_seeds(const std::string& folder)
{
    const std::string t = "fuzz_qtindex";
    // A root of four leaves, its counts written by the target.
    QtTreeInput four(true, 0, 0, 1023, 1023, 255);
    four.inner(0x0F, 0);
    four.leaf(10, 10, 3, 12);
    four.leaf(600, 20, 2, 30);
    four.leaf(30, 700, 4, 5);
    four.leaf(800, 900, 1, 64);
    // The same with the counts in the input.
    QtTreeInput given(false, -512, -512, 511, 511, 255);
    given.inner(0x0A, 7);
    given.leaf(10, 10, 3, 12);
    given.leaf(600, 600, 4, 30);
    // One leaf in blocks of 128 bytes.
    QtTreeInput blocks(true, 0, 0, 65535, 65535, 0);
    blocks.leaf(100, 100, 40, 20);
    // A chain of quarters down to two leaves, one stored raw.
    QtTreeInput deep(true, 0, 0, (1 << 20) - 1, (1 << 20) - 1, 3);
    for (int level = 0; level < 6; ++level)
        deep.inner(0x08, 0);
    deep.inner(0x09, 0);
    deep.leaf(1, 1, 2, 8);
    deep.leaf(40000, 40000, 3, 200, 0x10);
    return write_seed(folder, t, "built_four_leaves", four.take()) &&
           write_seed(folder, t, "built_given_counts", given.take()) &&
           write_seed(folder, t, "built_small_blocks", blocks.take()) &&
           write_seed(folder, t, "built_deep", deep.take());
}

} // namespace

// Traffic data files, an update between two of them, and speed-camera
// service replies.
bool traffic_seeds(const std::string& folder)
{
    XrTrafficRecordDef jam;
    jam.event_id = 7;
    jam.flags = xr_trafficdata_layout::FLAG_TMC;
    jam.start = 1000;
    jam.end = 9000;
    jam.name = "Jam";
    jam.items = {{1, 101, 1, "", 0.0}, {2, 202, 0, "Q05", 12.5}};
    jam.tmc_table = 0x0A05;
    jam.tmc_codes = {1, 2, 3};
    jam.tmc_point = std::make_pair(100u, 200u);
    XrTrafficRecordDef works = jam;
    works.event_id = 9;
    works.flags = xr_trafficdata_layout::FLAG_COORDINATES;
    works.points = {{1, 2}, {3, 4}};
    XrTrafficFileDef file;
    file.header_value = 3;
    file.country = "ATL";
    file.penalty = XrTrafficPenaltyDef{50, 80, 150, {{1, 50, 3}}, {{0x1F, 7, 9, 150}}};
    file.records = {jam};
    const std::vector<BYTE> old_file = build_traffic_file(file);
    file.records.push_back(works);
    const std::vector<BYTE> new_file = build_traffic_file(file);
    std::vector<BYTE> update(2);
    xr_bytes::put_u16_le(update.data(), static_cast<std::uint16_t>(old_file.size()));
    update = joined(joined(update, old_file), make_gdiff(old_file, new_file));

    // A successful reply of the speed-camera service carrying data.
    auto reply = [](std::unique_ptr<XrPropertyBag> data) {
        auto payload = std::make_unique<XrPropertyBag>();
        payload->add_bag(0, std::move(data));
        XrPropertyBag bag;
        bag.add_int(xr_servcom_layout::KEY_SERVICE_ID, 4);
        bag.add_int(xr_servcom_layout::KEY_VALUE_A, 1);
        bag.add_int(xr_servcom_layout::KEY_VALUE_B, 1);
        bag.add_bool(xr_servcom_layout::KEY_SUCCESS, true);
        bag.add_bag(xr_servcom_layout::KEY_PAYLOAD, std::move(payload));
        XrByteArray encoding;
        bag.encode(encoding);
        const BYTE* bytes = encoding.get_items();
        return servcom_reply_body(std::vector<BYTE>(bytes, bytes + encoding.get_num_items()));
    };
    auto check = std::make_unique<XrPropertyBag>();
    check->add_string(1, XrString(L"0123456789abcdef0123456789abcdef"));
    auto download = std::make_unique<XrPropertyBag>();
    auto blob = std::make_unique<XrByteArray>();
    blob->set(new_file.data(), static_cast<int>(new_file.size()));
    download->add_blob(2, std::move(blob));
    return write_seed(folder, "fuzz_traffic_data", "two_records", new_file) &&
           write_seed(folder, "fuzz_traffic_data", "one_record", old_file) &&
           write_seed(folder, "fuzz_traffic_update", "add_record", update) &&
           write_seed(folder, "fuzz_service_reply", "check", reply(std::move(check))) &&
           write_seed(folder, "fuzz_service_reply", "download", reply(std::move(download))) &&
           write_seed(folder, "fuzz_traffic_strings", "three_texts",
                      traffic_strings_file({{1, "Queue"}, {101, "Stationary traffic"}, {2047, "Stra\xc3\x9f" "e"}}));
}

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: fuzzseeds <seeds folder>\n");
        return 2;
    }
    const std::string folder = argv[1];
    if (!zlib_seeds(folder) || !packed_seeds(folder) || !mbm_seeds(folder) || !line_seeds(folder) ||
        !traffic_seeds(folder) || !tmc_seeds(folder) || !addr_seeds(folder) || !qt_seeds(folder)) {
        std::fprintf(stderr, "fuzzseeds: cannot write into %s\n", argv[1]);
        return 1;
    }
    return 0;
}
