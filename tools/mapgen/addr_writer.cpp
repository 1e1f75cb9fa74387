/*
 * Builds an address database file in memory from counties, streets and roads. XrAddrWriter
 * collects the input; a Builder made for one build then checks it, derives sorted name keys, lays
 * the street records out in blocks, adds the road records, builds the name tree, compresses the
 * blocks and writes the parts in file order. The steps depend on each other: road records and tree
 * entries need the street positions, and file offsets need the final tree and list sizes. A
 * position is a block number in the upper 16 bits and a byte offset in the lower 16.
 */
#include "tools/mapgen/addr_writer.h"

#include <algorithm>
#include <map>
#include <numeric>
#include <span>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "common/addr/xr_addrlayout.h"
#include "common/container/xr_bytes.h"
#include "common/container/xr_string.h"
#include "common/misc/xr_unicodeutil.h"
#include "common/misc/xr_utf8.h"
#include "tools/mapgen/output_files.h"
#include "tools/mapgen/parallel.h"
#include "tools/mapgen/zlib_stream.h"

namespace {

namespace L = xr_addr_layout;

using Bytes = std::vector<BYTE>;

// A language index past every code: the record has no language.
constexpr BYTE NO_LANGUAGE = 0xFF;

bool fail(std::string& error, const std::string& text)
{
    error = text;
    return false;
}

// An empty result counts as failure.
bool zcompress(const Bytes& in, Bytes& out, int level)
{
    out = xr_zlib_stream(in, level);
    return !out.empty();
}

// A street as laid out: where its record and its link go.
struct Laid {
    int link_at = -1; // byte of the link inside the record, -1 = none
    // The index into blocks, road blocks included; the offset counts bytes of the block before
    // compression.
    unsigned int block = 0;
    unsigned int offset = 0;
};

struct Block {
    XrByteWriter data;
    // Marks a block that ends a sequence; its index entry then carries INDEX_LAST_BLOCK. Road
    // blocks have it set too.
    bool last = false;
};

// One entry of a tree node as built.
struct Entry {
    // 0 stands for names that end at this depth.
    unsigned int key = 0;
    int child = -1; // node index, or -1 for a street position
    // The place of the first street of the entry's range, in file order.
    std::uint32_t position = 0;
    std::uint32_t list = L::NO_LIST;
    // How many streets share the key at this depth, whether or not there is a child.
    int count = 0;
};

struct Node {
    std::vector<Entry> entries;
    std::uint32_t offset = 0; // file offset
};

// Works on references to the writer's data, so the writer must outlive it and stay unchanged
// during run. Members such as road_blocks and the name tables grow from step to step, so one
// instance serves one run.
class Builder {
public:
    Builder(const XrAddrFileOptions& o, const std::vector<XrAddrStreetDef>& streets, const Bytes& counties,
            const std::vector<std::pair<std::uint32_t, int>>& roads)
        : o(o), streets(streets), counties(counties), roads(roads), version(o.major << 16 | o.minor)
    {
    }

    bool run(Bytes& out, std::vector<std::uint32_t>& positions, unsigned int& block_count, std::string& error);

    // The writer's own streets and roads, whose segments and records are
    // let go of as they are laid out (the roads sorted in place).
    void release(std::vector<XrAddrStreetDef>& own_streets, std::vector<std::pair<std::uint32_t, int>>& own_roads)
    {
        release_streets = &own_streets;
        release_roads = &own_roads;
    }

private:
    // Before 6.1 the size of the extra field is fixed and the option has no effect on the records.
    int extra_size() const { return version >= L::VERSION_6_1 ? o.extra_size : L::EXTRA_SIZE_6_0; }
    bool check(std::string& error);
    void make_keys();
    std::span<const unsigned int> key_of(size_t street) const
    {
        // Needs the closing element that make_keys adds to key_first, so it is valid once that
        // loop is through.
        return {key_units.data() + key_first[street], key_units.data() + key_first[street + 1]};
    }
    bool encode(int index, Laid& laid, std::string& error);
    bool lay_out(std::string& error);
    bool lay_out_roads(std::string& error);
    void number_names();
    // Where a record's name (or its offset) begins.
    unsigned int name_field() const
    {
        return L::RECORD_HEAD_SIZE + (version >= L::VERSION_6_2 ? L::LANGUAGE_INDEX_SIZE : 0);
    }
    // The largest road record: with a name offset.
    size_t road_record_size(int e) const { return name_field() + 2 + 1 + 4 + static_cast<size_t>(e); }
    size_t put_road_record(BYTE* p, std::uint32_t gid, int street, int e) const;
    int build_node(size_t lo, size_t hi, size_t depth);
    bool pack_blocks(std::vector<Bytes>& packed, std::vector<std::uint16_t>& plain_size, std::string& error);
    void write_header(XrByteWriter& out, std::uint64_t tree_size) const;
    void write_tree(XrByteWriter& out) const;
    void write_suffixes(XrByteWriter& out) const;
    std::uint32_t county_list(size_t lo, size_t hi);
    bool encode_list(const std::vector<std::uint32_t>& ids, XrByteWriter& out);

    const XrAddrFileOptions& o;
    const std::vector<XrAddrStreetDef>& streets;
    const Bytes& counties;
    const std::vector<std::pair<std::uint32_t, int>>& roads;
    std::vector<XrAddrStreetDef>* release_streets = nullptr;
    std::vector<std::pair<std::uint32_t, int>>* release_roads = nullptr;
    std::vector<char> segmentless; // per street: it has no segments of its own
    unsigned int version;
    unsigned int road_blocks = 0; // the blocks of the road records, before the streets

    // The tree keys of street i: key_units[key_first[i] .. key_first[i + 1]).
    std::vector<unsigned int> key_units;
    std::vector<std::uint32_t> key_first;
    std::vector<int> order; // streets in file order
    std::vector<Laid> laid; // per street
    // Per street: the number of its name (name and suffix), shared by the
    // streets of the same name.
    std::vector<std::uint32_t> name_of;
    // Per name number: (block + 1, offset) of the name in the block it was
    // last written to in place.
    std::vector<std::pair<unsigned int, unsigned int>> name_at;
    XrByteWriter record; // the record being laid out
    std::vector<Block> blocks;
    std::vector<Node> nodes;
    XrByteWriter lists;
    std::map<std::string, std::uint32_t, std::less<>> list_offsets; // list bytes -> offset
    // The county list being made: its ids, its bytes, and per county id
    // the last list that took it (county_mark).
    std::vector<std::uint32_t> list_ids;
    XrByteWriter list_bytes, list_packed;
    std::vector<std::uint32_t> county_seen;
    std::uint32_t county_mark = 0;
};

bool Builder::check(std::string& error)
{
    // Both halves must fit 16 bits, because version packs them as major << 16 | minor: 6.2 becomes
    // 0x60002 and versions compare as plain numbers.
    if (o.major > 0xFFFF || o.minor > 0xFFFF)
        return fail(error, "bad version");
    if (o.block_size == 0 || o.block_size > L::MAX_BLOCK_BYTES)
        return fail(error, "block size must be 1 to 65535");
    if (o.extra_size < 0 || o.extra_size > 0x7FFF)
        return fail(error, "bad extra field size");
    if (o.suffixes.size() > static_cast<size_t>(L::SUFFIX_ENTRIES))
        return fail(error, "at most 16 suffix entries");
    if (o.languages.size() > 0xFFFF)
        return fail(error, "too many language codes");
    for (const auto& s : o.suffixes) {
        // The two extra units are the zeros that end the two texts of an entry.
        if (s.first.size() + s.second.size() + 2 > static_cast<size_t>(L::SUFFIX_UNITS))
            return fail(error, "suffix entry too long");
    }
    for (size_t i = 0; i < streets.size(); ++i) {
        const XrAddrStreetDef& s = streets[i];
        for (unsigned char c : s.name) {
            // A name in a record has no length. The suffix byte, 0 to 15, follows it and marks its
            // end, so the name itself may hold no byte that low: the name A with suffix 3 is
            // stored as 0x41 0x03.
            if (c < L::FIRST_TEXT_BYTE)
                return fail(error, "street name holds a byte below 16");
        }
        if (s.suffix < 0 || s.suffix > 15 || s.type < 0 || s.type > 7 || s.county > L::HEAD_COUNTY_MASK)
            return fail(error, "bad suffix, type or county of street " + s.name);
        if (s.segments.size() > L::MAX_SEGMENTS)
            return fail(error, "street " + s.name + " has " + std::to_string(s.segments.size()) +
                                   " segments, more than the " + std::to_string(L::MAX_SEGMENTS) + " a record holds");
        if (s.link >= static_cast<int>(streets.size()) || s.link < -1)
            return fail(error, "bad link of street " + s.name);
    }
    // Noted before the layout starts, because a releasing build empties the segments of a street
    // long before the road records ask about them.
    segmentless.resize(streets.size());
    for (size_t i = 0; i < streets.size(); ++i)
        segmentless[i] = streets[i].segments.empty();
    for (const auto& [gid, street] : roads) {
        // A road's gid fixes where its record goes: the upper half is the block and the lower half
        // the byte offset in it.
        if ((gid & 0xFFFF) >= 0xFFFF || (gid >> 16) >= L::MAX_BLOCKS)
            return fail(error, "road gid out of range");
        if (street < -1 || street >= static_cast<int>(streets.size()))
            return fail(error, "bad street of a road");
        // The highest block named by a gid sets the count: a largest gid of 0x00020010 gives 3
        // road blocks.
        road_blocks = std::max(road_blocks, (gid >> 16) + 1);
    }
    return true;
}

unsigned int fold_key(wchar_t c)
{
    return XrAddrWriter::tree_key(XrUnicodeUtil::get_instance()->fold_char(c));
}

// Puts the folded units of name and suffix text into one shared array and sorts the streets by
// them. Units that fold to 0 are dropped, as 0 means the end of a name in the tree.
void Builder::make_keys()
{
    // One more than the streets, so that the last key has an end as well.
    key_first.resize(streets.size() + 1);
    size_t name_bytes = 0;
    for (const XrAddrStreetDef& s : streets)
        name_bytes += s.name.size();
    key_units.reserve(name_bytes);
    XrString name; // its text reused from street to street
    for (size_t i = 0; i < streets.size(); ++i) {
        const XrAddrStreetDef& s = streets[i];
        key_first[i] = static_cast<std::uint32_t>(key_units.size());
        name.truncate(0);
        XrUTF8::decode_utf8(reinterpret_cast<const BYTE*>(s.name.data()), static_cast<int>(s.name.size()), name);
        // The length once: it is counted anew at each ask.
        const int length = name.length();
        const TCHAR* text = name.c_str();
        for (int j = 0; j < length; ++j) {
            unsigned int c = fold_key(text[j]);
            if (c != 0)
                key_units.push_back(c);
        }
        // Suffix numbers start at 1, with 0 for none. A number past the table adds nothing to the
        // key, but is still stored in the record.
        if (s.suffix > 0 && s.suffix <= static_cast<int>(o.suffixes.size())) {
            for (char16_t c : o.suffixes[s.suffix - 1].first) {
                unsigned int f = fold_key(c);
                if (f != 0)
                    key_units.push_back(f);
            }
        }
    }
    key_first[streets.size()] = static_cast<std::uint32_t>(key_units.size());
    order.resize(streets.size());
    std::iota(order.begin(), order.end(), 0);
    // Stable, so streets with equal keys stay in the order they were added. A name sorts before
    // longer names that begin with it, which puts the entry with key 0 first in a tree node.
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        const std::span<const unsigned int> ka = key_of(static_cast<size_t>(a)), kb = key_of(static_cast<size_t>(b));
        return std::lexicographical_compare(ka.begin(), ka.end(), kb.begin(), kb.end());
    });
}

// The record of street index, in record, for the current block: a name
// written in place in the block before is referred to.
bool Builder::encode(int index, Laid& l, std::string& error)
{
    const XrAddrStreetDef& s = streets[index];
    XrByteWriter& r = record;
    r.bytes().clear();
    // Reset on each call, since lay_out may encode the same street twice.
    l.link_at = -1;
    const auto& [name_block, name_offset] = name_at[name_of[static_cast<size_t>(index)]];
    // The current block is not in blocks yet, so its number is blocks.size(). Tags are one higher
    // to keep 0 for a name not written so far: with 4 blocks closed, the current one has tag 5.
    const bool shared = o.share_names && name_block == blocks.size() + 1;
    std::uint32_t head = s.county | static_cast<std::uint32_t>(s.type) << L::HEAD_TYPE_SHIFT;
    if (shared)
        head |= L::HEAD_SHARED_NAME;
    r.u24_le(head);
    if (version >= L::VERSION_6_2)
        r.u8(static_cast<BYTE>(s.language));
    if (shared) {
        r.u16_le(static_cast<std::uint16_t>(name_offset));
    } else {
        r.bytes(s.name.data(), s.name.size());
        r.u8(static_cast<BYTE>(s.suffix));
    }
    const int e = extra_size();
    // The link takes the first four bytes of the extra field and is filled in by lay_out once all
    // positions are known. A field too small for it is just zeros, and link_at stays -1.
    auto extra = [&]() {
        if (e >= static_cast<int>(L::LINK_SIZE)) {
            l.link_at = static_cast<int>(r.size());
            r.u32_le(L::NO_LINK);
            r.zeros(static_cast<size_t>(e) - L::LINK_SIZE);
        } else {
            r.zeros(static_cast<size_t>(e));
        }
    };
    if (s.segments.empty()) {
        r.u8(L::NO_SEGMENTS);
        r.u32_le(s.gid);
        extra();
        return true;
    }
    r.u8(1);
    // From 6.3 on, a record with segments has the extra field too. In older versions such a record
    // has no link to patch.
    if (version >= L::VERSION_6_3)
        extra();

    const size_t n = s.segments.size();
    bool same_upper = true;
    bool fit_bytes = true;
    for (const XrAddrSegmentDef& g : s.segments) {
        // True while the gids seen so far share their upper 16 bits, which allows writing that
        // half once for the street.
        same_upper = same_upper && (g.gid >> 16) == (s.segments[0].gid >> 16);
        if (!g.numbers)
            continue;
        // The first number of a side shares its byte or word with the mixed flag, so it must stay
        // below that bit, while the second may use the full width. The no-numbers mark takes the
        // place of the left first number, so that side must not produce the same value.
        auto side_fits = [](int from, int to, bool mixed, int top, int limit, int none) {
            int stored = from | (mixed ? top : 0);
            return from >= 0 && from < top && to >= 0 && to < limit && stored != none;
        };
        fit_bytes = fit_bytes &&
                    side_fits(g.left_from, g.left_to, g.left_mixed, L::MIXED_BYTE, 0x100, L::NO_NUMBERS_BYTE) &&
                    side_fits(g.right_from, g.right_to, g.right_mixed, L::MIXED_BYTE, 0x100, 0x100);
        // Words are the widest form, so numbers that do not fit them are an error whatever form
        // was asked for.
        bool fit_words =
            side_fits(g.left_from, g.left_to, g.left_mixed, L::MIXED_WORD, 0x10000, L::NO_NUMBERS_WORD) &&
            side_fits(g.right_from, g.right_to, g.right_mixed, L::MIXED_WORD, 0x10000, 0x10000);
        if (!fit_words)
            return fail(error, "house numbers out of range in street " + s.name);
    }
    // AUTO takes the compact form when all segments fit it. ON demands it and fails below when
    // they do not.
    bool bytes = s.byte_numbers == XrAddrStreetDef::AUTO ? fit_bytes : s.byte_numbers == XrAddrStreetDef::ON;
    bool upper = s.common_upper == XrAddrStreetDef::AUTO ? same_upper : s.common_upper == XrAddrStreetDef::ON;
    if ((bytes && !fit_bytes) || (upper && !same_upper))
        return fail(error, "forced segment form does not fit street " + s.name);

    BYTE flags = static_cast<BYTE>((upper ? L::SEG_COMMON_UPPER : 0) | (bytes ? L::SEG_BYTE_NUMBERS : 0));
    // A small count shares one byte with the flags. Otherwise the count's high bits go beside the
    // flags and its low byte follows: 300 segments give 1 and 44.
    if (n < L::SEG_SHORT_LIMIT && !s.long_count) {
        r.u8(static_cast<BYTE>(flags | L::SEG_SHORT_COUNT | n));
    } else {
        r.u8(static_cast<BYTE>(flags | (n >> 8)));
        r.u8(static_cast<BYTE>(n));
    }
    // With the shared half written here, a segment's gid takes two bytes instead of four.
    if (upper)
        r.u16_le(static_cast<std::uint16_t>(s.segments[0].gid >> 16));
    const int w = bytes ? 1 : 2;
    const unsigned int top = bytes ? L::MIXED_BYTE : L::MIXED_WORD;
    for (const XrAddrSegmentDef& g : s.segments) {
        r.le(g.gid, upper ? 2 : 4);
        if (!g.numbers) {
            // A lone mark replaces all four numbers, which makes the segment shorter.
            r.le(bytes ? L::NO_NUMBERS_BYTE : L::NO_NUMBERS_WORD, w);
            continue;
        }
        r.le(static_cast<unsigned int>(g.left_from) | (g.left_mixed ? top : 0), w);
        r.le(static_cast<unsigned int>(g.left_to), w);
        r.le(static_cast<unsigned int>(g.right_from) | (g.right_mixed ? top : 0), w);
        r.le(static_cast<unsigned int>(g.right_to), w);
    }
    return true;
}

// Fills blocks with the street records in key order and notes where each one lands. Links and road
// records come afterwards, because they may point at streets anywhere in the file.
bool Builder::lay_out(std::string& error)
{
    laid.resize(streets.size());
    // Road gids name their blocks by number, so those come first. With 3 road blocks the first
    // street block is number 3.
    blocks.resize(road_blocks); // filled by lay_out_roads
    number_names();
    Block cur;
    cur.data.bytes().reserve(o.block_size);
    // A new block: the names of the one before are in it no more.
    auto close = [&](bool last) {
        cur.last = last;
        blocks.push_back(std::move(cur));
        cur = Block();
        cur.data.bytes().reserve(o.block_size);
    };
    for (size_t i = 0; i < order.size(); ++i) {
        const int index = order[i];
        Laid& l = laid[index];
        if (!encode(index, l, error))
            return false;
        // An empty block takes a record of any permitted size; otherwise the record must fit. With
        // a block size of 1000 and 990 bytes used, a record of 20 starts a new block.
        if (cur.data.size() != 0 && cur.data.size() + record.size() > o.block_size) {
            close(false);
            // Encoded again because the first version may refer to a name in the block just
            // closed, and an offset holds within one block.
            if (!encode(index, l, error))
                return false;
        }
        // A record larger than a block has one of its own (the block
        // before is closed above), of its size: the next record closes it.
        if (record.size() > std::max<size_t>(o.block_size, XrAddrWriter::LARGEST_RECORD))
            return fail(error, "street " + streets[index].name + ": its record of " + std::to_string(record.size()) +
                                   " bytes is larger than a block holds (" +
                                   std::to_string(std::max<size_t>(o.block_size, XrAddrWriter::LARGEST_RECORD)) +
                                   " bytes)");
        const XrAddrStreetDef& s = streets[index];
        l.block = static_cast<unsigned int>(blocks.size());
        l.offset = static_cast<unsigned int>(cur.data.size());
        auto& [name_block, name_offset] = name_at[name_of[static_cast<size_t>(index)]];
        // The offset is noted for the first record of a name in this block, the one that holds the
        // text; later records there refer back to it.
        if (name_block != l.block + 1) {
            name_block = l.block + 1;
            name_offset = l.offset + name_field();
        }
        cur.data.bytes(record.bytes());
        // The record has been copied into the block, so the segments are no longer needed. The
        // name and the link are kept for the steps below.
        if (release_streets != nullptr)
            std::vector<XrAddrSegmentDef>().swap((*release_streets)[static_cast<size_t>(index)].segments);
        // The last street is left to the close after the loop, which would otherwise add an empty
        // block.
        if (s.ends_sequence && i + 1 < order.size())
            close(true);
    }
    if (!order.empty())
        close(true);
    // The block number has to fit the upper half of a position.
    if (blocks.size() >= L::MAX_BLOCKS)
        return fail(error, "too many blocks");
    // Links, now that every record has its place.
    for (size_t i = 0; i < streets.size(); ++i) {
        const Laid& l = laid[i];
        if (l.link_at < 0)
            continue;
        int target = streets[i].link;
        // From 6.3 on, a street without a link points at its own record; before that it keeps
        // NO_LINK.
        if (target < 0 && version >= L::VERSION_6_3)
            target = static_cast<int>(i);
        // Block 2 and offset 0x30 give the position 0x00020030.
        std::uint32_t link = target < 0 ? L::NO_LINK : laid[target].block << 16 | laid[target].offset;
        blocks[l.block].data.patch_le(l.offset + static_cast<size_t>(l.link_at), link, 4);
    }
    return lay_out_roads(error);
}

// The road records by gid, in three passes of 11 bits (stable: records of
// one gid, which overlap, keep their order).
void sort_by_gid(std::vector<std::pair<std::uint32_t, int>>& roads)
{
    constexpr std::uint32_t DIGITS = 1 << 11;
    std::vector<std::pair<std::uint32_t, int>> other(roads.size());
    // Going from the lowest digit to the highest works because each pass keeps the order of equal
    // digits. Three times 11 bits cover the 32 of a gid.
    for (const int shift : {0, 11, 22}) {
        std::uint32_t first[DIGITS] = {};
        for (const auto& r : roads)
            ++first[r.first >> shift & (DIGITS - 1)];
        std::uint32_t at = 0;
        // Turns the counts into start indices: 2, 0, 3 becomes 0, 2, 2.
        for (std::uint32_t& f : first)
            at += std::exchange(f, at);
        for (const auto& r : roads)
            other[first[r.first >> shift & (DIGITS - 1)]++] = r;
        roads.swap(other);
    }
}

// The streets numbered by their name (name and suffix), which records
// share: streets of the same name in other counties share the number.
void Builder::number_names()
{
    struct NameHash {
        size_t operator()(const std::pair<std::string_view, int>& n) const
        {
            return std::hash<std::string_view>()(n.first) * 31 + static_cast<size_t>(n.second);
        }
    };
    name_of.resize(streets.size());
    // The keys are views of the street names, so nothing is copied; the map is gone before
    // anything could change them.
    std::unordered_map<std::pair<std::string_view, int>, std::uint32_t, NameHash> named;
    named.reserve(streets.size());
    for (size_t i = 0; i < streets.size(); ++i) {
        // The next free number is used when the name is new; otherwise the earlier one comes back.
        // The names A, B, A get 0, 1, 0.
        const auto next = static_cast<std::uint32_t>(named.size());
        name_of[i] = named.try_emplace(std::pair<std::string_view, int>(streets[i].name, streets[i].suffix), next)
                         .first->second;
    }
    // A tag of 0 means the name is in no block yet.
    name_at.assign(named.size(), {0, 0});
}

// Writes the road records at the offsets their gids demand, then appends the names they share to
// the same block. It runs after the street layout, since the records link to street positions.
bool Builder::lay_out_roads(std::string& error)
{
    constexpr size_t RECORD_RESERVE = 256; // bytes of a block after its last record's place
    std::vector<std::pair<std::uint32_t, int>> copy;
    // Sorting would reorder the writer's own roads, so a build that does not release works on a
    // copy.
    if (release_roads == nullptr)
        copy = roads;
    std::vector<std::pair<std::uint32_t, int>>& sorted = release_roads != nullptr ? *release_roads : copy;
    sort_by_gid(sorted);
    const int e = extra_size();
    // Where each name lies in the block it was last written to: (block + 1,
    // offset).
    std::vector<std::pair<unsigned int, size_t>> pooled(name_at.size());
    std::vector<std::pair<size_t, int>> shared; // where a name offset goes, the street
    size_t i = 0;
    for (unsigned int b = 0; b < road_blocks; ++b) {
        XrByteWriter data;
        shared.clear();
        // The records reach past the last one's place by a record's size,
        // and names follow. The block is zeros at first: the gaps between
        // the records stay so.
        size_t last = i;
        // The roads are sorted by gid, so those of one block lie side by side.
        while (last < sorted.size() && (sorted[last].first >> 16) == b)
            ++last;
        if (last > i) {
            data.bytes().reserve((sorted[last - 1].first & 0xFFFF) + RECORD_RESERVE);
            // Room for the largest record behind the last offset, so the loop below writes into
            // existing bytes and the buffer does not move.
            data.zeros((sorted[last - 1].first & 0xFFFF) + road_record_size(e));
        }
        size_t end = 0; // of the records so far
        for (; i < last; ++i) {
            const auto [gid, street] = sorted[i];
            const size_t at = gid & 0xFFFF;
            // With the offsets ascending it is enough to compare with the end of the record
            // before. Two roads with the same gid are caught here as well.
            if (at < end)
                return fail(error, "road records overlap in the address database");
            // The name's place in the block is not known until the records are done, so its field
            // is noted for patching.
            if (street >= 0)
                shared.emplace_back(at + name_field(), street);
            end = at + put_road_record(data.bytes().data() + at, gid, street, e);
        }
        // Cuts off the reserve, so the names start right behind the last record.
        data.bytes().resize(end);
        // The names behind the records, each once.
        for (const auto& [at, street] : shared) {
            auto& [in_block, offset] = pooled[name_of[static_cast<size_t>(street)]];
            // The tag of block + 1 shows whether the name is already in this block: two roads of
            // one street store its text once.
            if (in_block != b + 1) {
                const XrAddrStreetDef& s = streets[static_cast<size_t>(street)];
                in_block = b + 1;
                offset = data.size();
                data.bytes(s.name.data(), s.name.size());
                data.u8(static_cast<BYTE>(s.suffix));
            }
            data.patch_le(at, static_cast<std::uint32_t>(offset), 2);
        }
        // A block number that no gid uses still has to exist, because the gids fix the numbering;
        // it holds a single zero byte.
        if (data.size() == 0)
            data.u8(0);
        // This also covers the two-byte name offsets patched above, as they lie within the data.
        if (data.size() > 0xFFFF)
            return fail(error, "road records outgrow an address block");
        blocks[b].data = std::move(data);
        blocks[b].last = true;
    }
    return true;
}

// The road record of gid at p, of a street or of none (-1), its name's
// offset left zero; returns its size.
size_t Builder::put_road_record(BYTE* p, std::uint32_t gid, int street, int e) const
{
    BYTE* const start = p;
    const XrAddrStreetDef* s = street >= 0 ? &streets[static_cast<size_t>(street)] : nullptr;
    // Without a street the head is 0 and lacks the shared-name flag, so a name is expected in
    // place and the zero byte below serves as an empty one. That makes the record one byte shorter
    // than one with a name offset.
    xr_bytes::put_le(p, s == nullptr ? 0 : s->county | static_cast<std::uint32_t>(s->type) << L::HEAD_TYPE_SHIFT |
                                                L::HEAD_SHARED_NAME,
                     3);
    p += L::RECORD_HEAD_SIZE;
    if (version >= L::VERSION_6_2)
        *p++ = static_cast<BYTE>(s == nullptr ? NO_LANGUAGE : s->language);
    if (s == nullptr)
        *p++ = 0; // an empty name
    else
        p += 2; // the name's offset
    *p++ = L::NO_SEGMENTS;
    xr_bytes::put_le(p, gid, 4);
    p += 4;
    // Before 6.3 the link names the record that holds the segments.
    int holder = street;
    // Asks segmentless rather than the street itself, whose segments may be released by now. A
    // street with segments, or without a link, is its own holder.
    if (s != nullptr && version < L::VERSION_6_3 && segmentless[static_cast<size_t>(street)] && s->link >= 0)
        holder = s->link;
    const std::uint32_t link =
        s == nullptr ? L::NO_LINK
                     : laid[static_cast<size_t>(holder)].block << 16 | laid[static_cast<size_t>(holder)].offset;
    // The rest of the extra field needs no writing, since the block was zeroed beforehand. The
    // returned size counts the field in full.
    if (e >= static_cast<int>(L::LINK_SIZE))
        xr_bytes::put_le(p, link, 4);
    return static_cast<size_t>(p - start) + static_cast<size_t>(e);
}

// Packs ascending ids as differences, with a tag in the low bits that tells the width. It returns
// false when a size does not fit the 24-bit head beside the flag for plain lists; county_list then
// gives NO_LIST.
bool Builder::encode_list(const std::vector<std::uint32_t>& ids, XrByteWriter& out)
{
    XrByteWriter& packed = list_packed;
    packed.bytes().clear();
    std::uint32_t prev = 0;
    for (std::uint32_t id : ids) {
        // The first id counts from 0: 5, 9, 12 is stored as 5, 4, 3. A difference too large for
        // two bytes is replaced by the id itself in three.
        std::uint32_t d = id - prev;
        if (d < L::ID_BYTE_LIMIT)
            packed.u8(static_cast<BYTE>(d << L::ID_TAG_BITS | L::ID_BYTE));
        else if (d < L::ID_WORD_LIMIT)
            packed.u16_le(static_cast<std::uint16_t>(d << L::ID_TAG_BITS | L::ID_WORD));
        else
            packed.u24_le(id << L::ID_TAG_BITS | L::ID_ABSOLUTE);
        prev = id;
    }
    out.bytes().clear();
    // A threshold of 0 turns compression off.
    if (o.compress_lists_from != 0 && packed.size() >= o.compress_lists_from) {
        Bytes z;
        // The first 24-bit value carries PLAIN_LIST for an uncompressed list, so a compressed size
        // has to stay below that bit to be told apart.
        if (!zcompress(packed.bytes(), z, o.zlib_level) || z.size() >= L::PLAIN_LIST)
            return false;
        out.u24_le(static_cast<std::uint32_t>(z.size()));
        out.u24_le(static_cast<std::uint32_t>(packed.size()));
        out.u24_le(static_cast<std::uint32_t>(ids.size()));
        out.bytes(z);
        return true;
    }
    if (packed.size() >= L::PLAIN_LIST)
        return false;
    out.u24_le(L::PLAIN_LIST | static_cast<std::uint32_t>(packed.size()));
    out.u24_le(static_cast<std::uint32_t>(ids.size()));
    out.bytes(packed.bytes());
    return true;
}

// Returns the offset, within the list area, of the counties found among the streets order[lo] to
// order[hi - 1]. Ranges with the same counties share one list.
std::uint32_t Builder::county_list(size_t lo, size_t hi)
{
    if (!o.county_lists)
        return L::NO_LIST;
    // The range's counties, each once, in order.
    if (county_seen.empty()) {
        // Sized by the largest county id in use and allocated once, at the first list.
        std::uint32_t most = 0;
        for (const XrAddrStreetDef& s : streets)
            most = std::max(most, s.county);
        county_seen.assign(static_cast<size_t>(most) + 1, 0);
    }
    // A new mark for each list makes all earlier entries stale, so the array needs no clearing.
    ++county_mark;
    list_ids.clear();
    for (size_t i = lo; i < hi; ++i) {
        const std::uint32_t county = streets[static_cast<size_t>(order[i])].county;
        if (std::exchange(county_seen[county], county_mark) != county_mark)
            list_ids.push_back(county);
    }
    // Sorted because encode_list stores differences: counties 7, 3, 7 are collected as 7, 3 and
    // become 3, 7.
    std::sort(list_ids.begin(), list_ids.end());
    if (!encode_list(list_ids, list_bytes))
        return L::NO_LIST;
    const Bytes& b = list_bytes.bytes();
    const std::string_view key(reinterpret_cast<const char*>(b.data()), b.size());
    auto it = list_offsets.find(key);
    // An equal list was stored before, so its offset is reused.
    if (it != list_offsets.end())
        return it->second;
    std::uint32_t at = static_cast<std::uint32_t>(lists.size());
    lists.bytes(b);
    list_offsets.emplace(key, at);
    return at;
}

// Builds the node for the streets order[lo] to order[hi - 1], which agree in their first depth key
// units, with one entry per distinct unit at that depth. For AB, AC and B, the root has an entry A
// with 2 streets and an entry B with 1; if leaf_streets is 1, A gets a child with the entries B
// and C.
int Builder::build_node(size_t lo, size_t hi, size_t depth)
{
    const int index = static_cast<int>(nodes.size());
    // The place is taken before the children are built, so a node comes before its children and
    // the root is node 0.
    nodes.emplace_back();
    auto key_at = [&](size_t i) {
        const std::span<const unsigned int> k = key_of(static_cast<size_t>(order[i]));
        // A key that has run out reads as 0, which make_keys keeps out of the keys themselves.
        return depth < k.size() ? k[depth] : 0u;
    };
    std::vector<Entry> entries;
    for (size_t i = lo; i < hi;) {
        const unsigned int key = key_at(i);
        size_t j = i;
        // The sort order puts equal units next to each other, so one scan finds the group.
        while (j < hi && key_at(j) == key)
            ++j;
        Entry e;
        e.key = key;
        e.count = static_cast<int>(j - i);
        e.list = county_list(i, j);
        const Laid& first = laid[order[i]];
        e.position = first.block << 16 | first.offset;
        // Names that end here cannot be split any further, so key 0 stays a leaf however many
        // streets it has. This also ends the recursion for streets with equal names.
        if (key != 0 && e.count > o.leaf_streets)
            e.child = build_node(i, j, depth + 1);
        entries.push_back(e);
        i = j;
    }
    // Collected in a local vector and stored by index, because building a child may grow nodes and
    // move this node.
    nodes[index].entries = std::move(entries);
    return index;
}

bool Builder::run(Bytes& bytes, std::vector<std::uint32_t>& positions, unsigned int& block_count, std::string& error)
{
    if (!check(error))
        return false;
    make_keys();
    if (!lay_out(error))
        return false;
    // Needs the positions from lay_out, and fills lists as it goes, so the size of the list area
    // is known after this.
    build_node(0, streets.size(), 0);

    const unsigned int header_size = L::header_size(version);
    const size_t langs = version >= L::VERSION_6_2 ? o.languages.size() : 0;
    // The areas follow each other without gaps in the order they are written below; a change to
    // either must be made to both.
    const std::uint64_t county_area = header_size + L::LANGUAGE_CODE_SIZE * langs;
    const std::uint64_t country_area = county_area + counties.size();
    const std::uint64_t index_area = country_area + L::COUNTRY_NAME_SIZE * o.countries.size();
    const std::uint64_t tree_area = index_area + L::INDEX_ENTRY_SIZE * blocks.size();
    std::uint64_t tree_size = 0;
    for (Node& n : nodes) {
        // All offsets are set before write_tree runs, because a parent is written ahead of the
        // children it points to.
        n.offset = static_cast<std::uint32_t>(tree_area + tree_size);
        tree_size += L::NODE_HEAD_SIZE + L::ENTRY_SIZE * n.entries.size();
    }
    const std::uint64_t list_area = tree_area + tree_size;
    std::uint64_t block_area = list_area + lists.size();

    std::vector<Bytes> packed(blocks.size());
    std::vector<std::uint16_t> plain_size(blocks.size(), 0);
    if (!pack_blocks(packed, plain_size, error))
        return false;

    // The file at its size.
    size_t packed_size = 0;
    for (const Bytes& p : packed)
        packed_size += p.size();
    XrByteWriter out;
    out.bytes().reserve(static_cast<size_t>(block_area) + packed_size +
                        (o.suffixes.empty() ? 0 : static_cast<size_t>(L::SUFFIX_ENTRIES) * L::SUFFIX_ENTRY_SIZE));
    write_header(out, tree_size);
    std::uint64_t at = block_area;
    for (size_t i = 0; i < blocks.size(); ++i) {
        out.u16_le(plain_size[i]);
        out.u16_le(static_cast<std::uint16_t>(packed[i].size()));
        // The top flag shares the field with the file offset.
        out.u32_le(static_cast<std::uint32_t>(at | (blocks[i].last ? L::INDEX_LAST_BLOCK : 0)));
        at += packed[i].size();
    }
    // The offset grows through the loop, so checking the end covers each block's start as well.
    if (at >= L::INDEX_LAST_BLOCK)
        return fail(error, "file too large");
    write_tree(out);
    out.bytes(lists.bytes());
    for (Bytes& p : packed) {
        out.bytes(p);
        // Frees a compressed block as soon as it is copied, so the file and all its blocks are not
        // held in full together.
        Bytes().swap(p);
    }
    write_suffixes(out);
    bytes = out.take();
    positions.resize(streets.size());
    // Indexed as the streets were added, not in file order.
    for (size_t i = 0; i < streets.size(); ++i)
        positions[i] = laid[i].block << 16 | laid[i].offset;
    block_count = static_cast<unsigned int>(blocks.size());
    return true;
}

// The blocks compressed on all cores, each block's text freed once
// compressed.
bool Builder::pack_blocks(std::vector<Bytes>& packed, std::vector<std::uint16_t>& plain_size, std::string& error)
{
    // Chars rather than bool, since the packed bits of a vector of bool could not be set by
    // several threads at once. Each task touches the elements of its own block and nothing else.
    std::vector<char> fits(blocks.size(), 0);
    size_t total = 0;
    for (const auto& b : blocks)
        total += b.data.size();
    xr_parallel_for(blocks.size(), total, [&](size_t i) {
        plain_size[i] = static_cast<std::uint16_t>(blocks[i].data.size());
        // The index stores the compressed size in 16 bits.
        fits[i] = zcompress(blocks[i].data.bytes(), packed[i], o.zlib_level) && packed[i].size() <= 0xFFFF;
        blocks[i].data = XrByteWriter();
    });
    if (std::find(fits.begin(), fits.end(), 0) != fits.end())
        return fail(error, "block does not compress into 65535 bytes");
    return true;
}

// The header, the language codes, the counties and the countries.
void Builder::write_header(XrByteWriter& out, std::uint64_t tree_size) const
{
    const unsigned int header_size = L::header_size(version);
    const size_t langs = version >= L::VERSION_6_2 ? o.languages.size() : 0;
    out.u32_le(L::MAGIC);
    out.u16_le(static_cast<std::uint16_t>(o.major));
    out.u16_le(static_cast<std::uint16_t>(o.minor));
    // A header_count of 0 or more replaces the real number of streets.
    out.u32_le(static_cast<std::uint32_t>(o.header_count >= 0 ? static_cast<std::uint64_t>(o.header_count)
                                                               : streets.size()));
    out.u32_le(static_cast<std::uint32_t>(o.countries.size()));
    out.u32_le(static_cast<std::uint32_t>(blocks.size()));
    out.u32_le(static_cast<std::uint32_t>(counties.size()));
    out.u32_le(static_cast<std::uint32_t>(tree_size));
    out.u32_le(0); // the suffix table's offset, set below
    out.zeros(L::RESERVED_SIZE);
    out.u16_le(version >= L::VERSION_6_1 ? static_cast<std::uint16_t>(o.extra_size) : 0);
    out.u16_le(static_cast<std::uint16_t>(langs));
    // Fills up to the size for this version. The size of out is taken as the position in the
    // header, so out must be empty on entry.
    out.zeros(header_size - out.size());
    for (size_t i = 0; i < langs; ++i)
        out.u32_le(o.languages[i]);
    out.bytes(counties);
    for (const std::string& c : o.countries) {
        // A country name longer than its field is cut at the byte limit; a shorter one is filled
        // with zeros.
        const size_t n = std::min<size_t>(c.size(), L::COUNTRY_NAME_SIZE);
        out.bytes(c.data(), n);
        out.zeros(L::COUNTRY_NAME_SIZE - n);
    }
}

// The name tree's nodes.
void Builder::write_tree(XrByteWriter& out) const
{
    for (const Node& n : nodes) {
        out.u16_le(static_cast<std::uint16_t>(n.entries.size()));
        for (const Entry& e : n.entries) {
            out.u16_le(static_cast<std::uint16_t>(e.key));
            // Both forms take six bytes: a two-byte mark and a four-byte file offset, or a
            // four-byte block number and a two-byte offset. With the key, list and count an entry
            // is 15 bytes, and run relies on that size when it places the nodes.
            if (e.child >= 0) {
                out.u16_le(L::CHILD_MARK);
                out.u32_le(nodes[e.child].offset);
            } else {
                out.u32_le(e.position >> 16);
                out.u16_le(static_cast<std::uint16_t>(e.position));
            }
            out.u32_le(e.list);
            out.u24_le(static_cast<std::uint32_t>(e.count));
        }
    }
}

// The suffix table at the end, when there is one, and its offset in the
// header.
void Builder::write_suffixes(XrByteWriter& out) const
{
    if (o.suffixes.empty())
        return;
    // Taken before the first entry is written, so it is the start of the table.
    out.patch_le(L::SUFFIX_OFFSET, out.size(), 4);
    // The table has a fixed number of entries of one size, so unused ones are written as zeros.
    for (int i = 0; i < L::SUFFIX_ENTRIES; ++i) {
        const size_t entry = out.size();
        if (i < static_cast<int>(o.suffixes.size())) {
            for (char16_t c : o.suffixes[i].first)
                out.u16_le(c);
            out.u16_le(0);
            for (char16_t c : o.suffixes[i].second)
                out.u16_le(c);
        }
        // The fill also supplies the zero that ends the second text.
        out.zeros(entry + L::SUFFIX_ENTRY_SIZE - out.size());
    }
}

} // namespace

// A record may outgrow the chosen block size up to this limit, and its block must still fit the
// 16-bit offsets and sizes.
static_assert(XrAddrWriter::LARGEST_RECORD < L::MAX_BLOCK_BYTES);

XrAddrWriter::XrAddrWriter(const XrAddrFileOptions& options) : m_options(options) {}

// An upper bound for the record of a street with that name, for callers that split streets
// beforehand. It counts the language byte and the long segment header even where a record lacks
// them. Two segments with numbers and one without add 2 * 12 + 6 = 30 bytes.
size_t XrAddrWriter::record_bound(const std::string& name, size_t numbered, size_t plain) const
{
    const unsigned int version = m_options.major << 16 | m_options.minor;
    // The options are not checked until a build, so a negative size is taken as 0 here.
    const size_t extra = version >= L::VERSION_6_1 ? static_cast<size_t>(std::max(m_options.extra_size, 0))
                                                   : static_cast<size_t>(L::EXTRA_SIZE_6_0);
    // Head, language, the name and its ending byte, the marker, the extra
    // field, the segment header of two bytes and the upper gid half, and
    // each segment with a four-byte gid and its numbers as words (or the
    // lone no-numbers word).
    return L::RECORD_HEAD_SIZE + L::LANGUAGE_INDEX_SIZE + name.size() + 1 + 1 + extra + 2 + 2 +
           numbered * (4 + 4 * 2) + plain * (4 + 2);
}

// The id is the entry's offset in the county area divided by the alignment, which is exact because
// the area is padded after each entry. The same name added twice gets two ids.
std::uint32_t XrAddrWriter::add_county(const std::string& name, BYTE attribute)
{
    const std::uint32_t id = static_cast<std::uint32_t>(m_counties.size() / L::COUNTY_ALIGN);
    XrByteWriter w;
    // The bytes are moved into a writer and back, so the area is not copied for each county.
    w.bytes() = std::move(m_counties);
    w.bytes(name.data(), name.size());
    w.u8(0);
    w.u8(attribute);
    w.align(L::COUNTY_ALIGN);
    m_counties = w.take();
    return id;
}

// The returned index is what a street's link and add_road refer to.
int XrAddrWriter::add_street(const XrAddrStreetDef& street)
{
    m_streets.push_back(street);
    return static_cast<int>(m_streets.size()) - 1;
}

int XrAddrWriter::add_street(XrAddrStreetDef&& street)
{
    m_streets.push_back(std::move(street));
    return static_cast<int>(m_streets.size()) - 1;
}

void XrAddrWriter::reserve(size_t streets, size_t roads)
{
    m_streets.reserve(streets);
    m_roads.reserve(roads);
}

// street is an index from add_street, or -1 for a road without one. Both are checked when the file
// is built.
void XrAddrWriter::add_road(std::uint32_t gid, int street)
{
    m_roads.emplace_back(gid, street);
}

// road counts the add_road calls from 0; at throws when it is out of range.
void XrAddrWriter::set_road_street(size_t road, int street)
{
    m_roads.at(road).second = street;
}

// The digits U+06F0 to U+06F9 and 0 to 9 share their keys, so U+06F3 and 3 both give DIGIT_KEY + 3
// and sort together. Other characters are cut to the 16 bits that a tree entry stores.
unsigned int XrAddrWriter::tree_key(wchar_t folded)
{
    if (folded >= 0x06F0 && folded <= 0x06F9)
        return L::DIGIT_KEY + (folded - 0x06F0);
    if (folded >= L'0' && folded <= L'9')
        return L::DIGIT_KEY + (folded - L'0');
    return static_cast<unsigned int>(folded) & 0xFFFF;
}

// Leaves the collected data as it is, so it can be called again.
bool XrAddrWriter::build(std::vector<BYTE>& out, std::string& error)
{
    Builder b(m_options, m_streets, m_counties, m_roads);
    return b.run(out, m_positions, m_block_count, error);
}

// Needs less memory than build but uses up the input: segments are freed as they are laid out, and
// the roads are gone afterwards even on failure. A later build would not give the same file.
bool XrAddrWriter::build_releasing(std::vector<BYTE>& out, std::string& error)
{
    Builder b(m_options, m_streets, m_counties, m_roads);
    b.release(m_streets, m_roads);
    const bool ok = b.run(out, m_positions, m_block_count, error);
    std::vector<std::pair<std::uint32_t, int>>().swap(m_roads);
    return ok;
}

bool XrAddrWriter::write(const std::string& path, std::string& error)
{
    std::vector<BYTE> bytes;
    // The file is touched only once the build has succeeded.
    return build(bytes, error) && xr_write_file_atomic(path, bytes, error);
}
