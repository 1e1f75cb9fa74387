// The address reader on arbitrary bytes. The first byte picks the input:
// bit 0 set, a database made here around the rest taken as its one block
// (the block is compressed here, so that the street records are what
// varies), with the version 6.0 to 6.3 from bits 1-2; bits 0-1 0 and 2, a
// database made here around a name tree and county-id lists from the rest
// (the compressed lists compressed here, so that the id decoder sees what
// varies), with the version from bits 2-3; bits 0-1 both 0, the rest is the
// file itself.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "common/addr/xr_addraccessor.h"
#include "common/addr/xr_addrlayout.h"
#include "common/container/xr_bytes.h"
#include "common/storage/xr_storageaccessor.h"
#include "tools/mapgen/zlib_stream.h"

namespace {

namespace L = xr_addr_layout;

using Bytes = std::vector<BYTE>;

const Bytes COUNTIES = {'A', 0, 7, 0, 'B', '#', 'C', 0, 250, 0, 0, 0};

// Each county-id list of a built tree takes a slot of this size, list k at
// k * LIST_SLOT in the list area, so that the tree can name it; its ids take
// at most MAX_LIST_BYTES.
constexpr unsigned int LIST_SLOT = 128;
constexpr unsigned int MAX_LIST_BYTES = 96;
constexpr unsigned int MAX_LISTS = 32;

// The offset of the name tree in a database of the version made here.
unsigned int tree_offset(unsigned int minor)
{
    const unsigned int version = 6 << 16 | minor;
    const unsigned int languages = version >= L::VERSION_6_2 ? 2 : 0;
    return L::header_size(version) + L::LANGUAGE_CODE_SIZE * languages + static_cast<unsigned int>(COUNTIES.size()) +
           2 * L::COUNTRY_NAME_SIZE + L::INDEX_ENTRY_SIZE;
}

// A file of one block holding the records, a county area, two countries,
// two languages, a suffix table, the tree (at tree_offset) and the county-id
// lists right behind it.
Bytes database(const BYTE* records, size_t size, unsigned int minor, const Bytes& tree, const Bytes& lists)
{
    if (size > 65535)
        size = 65535;
    const Bytes block = xr_zlib_stream(Bytes(records, records + size));
    if (block.empty() || block.size() > 0xFFFF)
        return {};
    const unsigned int version = 6 << 16 | minor;
    const unsigned int header = L::header_size(version);
    const unsigned int languages = version >= L::VERSION_6_2 ? 2 : 0;
    const unsigned int blocks = tree_offset(minor) + static_cast<unsigned int>(tree.size() + lists.size());
    const unsigned int suffixes = blocks + static_cast<unsigned int>(block.size());

    XrByteWriter f;
    f.u32_le(L::MAGIC);
    f.u16_le(6);
    f.u16_le(static_cast<std::uint16_t>(minor));
    f.u32_le(1);
    f.u32_le(2);
    f.u32_le(1);
    f.u32_le(static_cast<std::uint32_t>(COUNTIES.size()));
    f.u32_le(static_cast<std::uint32_t>(tree.size()));
    f.u32_le(suffixes);
    f.zeros(L::RESERVED_SIZE);
    f.u16_le(4);
    f.u16_le(static_cast<std::uint16_t>(languages));
    f.zeros(header - f.size());
    if (languages > 0) {
        f.u32_le('f' | 'i' << 8 | 'n' << 16);
        f.u32_le(0x617261);
    }
    f.bytes(COUNTIES);
    for (const char* c : {"Suomi", "Sverige"}) {
        f.bytes(c, std::strlen(c));
        f.zeros(L::COUNTRY_NAME_SIZE - std::strlen(c));
    }
    f.u16_le(static_cast<std::uint16_t>(size));
    f.u16_le(static_cast<std::uint16_t>(block.size()));
    f.u32_le(blocks | L::INDEX_LAST_BLOCK);
    f.bytes(tree);
    f.bytes(lists);
    f.bytes(block);
    // Two suffix entries, each its two strings, and fourteen unused ones.
    const std::u16string suffix_texts[] = {u" Street", u"St", u" Road", u"Rd"};
    for (int i = 0; i < L::SUFFIX_ENTRIES; ++i) {
        const size_t entry = f.size();
        for (int k = 0; i < 2 && k < 2; ++k) {
            for (char16_t c : suffix_texts[2 * i + k])
                f.u16_le(c);
            f.u16_le(0);
        }
        f.zeros(entry + L::SUFFIX_ENTRY_SIZE - f.size());
    }
    return f.take();
}

// The database around the records: a tree of one node, "A" -> the root
// itself, "B" -> the block's first record, and one county-id list: 0 and 1.
Bytes wrap(const BYTE* records, size_t size, unsigned int minor)
{
    const unsigned int tree = tree_offset(minor);
    XrByteWriter t;
    t.u16_le(2);
    t.u16_le('A');
    t.u16_le(L::CHILD_MARK);
    t.u32_le(tree);
    t.u32_le(0);
    t.u24_le(3);
    t.u16_le('B');
    t.u32_le(0);
    t.u16_le(0);
    t.u32_le(L::NO_LIST);
    t.u24_le(1);
    XrByteWriter lists;
    lists.u24_le(L::PLAIN_LIST | 2);
    lists.u24_le(2);
    lists.u8(0 << L::ID_TAG_BITS | L::ID_BYTE);
    lists.u8(1 << L::ID_TAG_BITS | L::ID_BYTE);
    return database(records, size, minor, t.bytes(), lists.bytes());
}

// The database around a tree: in, a u16 length and the tree (its child
// offsets are file offsets, from tree_offset on), a u16 length and the
// records of the block, then lists, each a head byte, a count byte, a length
// byte and the ids. Head bit 0 set, a plain list; clear, a compressed one
// whose inflated size is the length + bits 1-3 of the head.
Bytes around_tree(XrByteCursor in, unsigned int minor)
{
    const size_t tree_want = in.u16_le();
    const size_t tree_size = std::min(tree_want, in.remaining());
    const BYTE* t = in.take(tree_size);
    const Bytes tree(t, t + tree_size);
    const size_t records_want = in.u16_le();
    const size_t records_size = std::min(records_want, in.remaining());
    const BYTE* records = in.take(records_size);
    XrByteWriter lists;
    for (unsigned int k = 0; k < MAX_LISTS && in.remaining() >= 3; ++k) {
        const BYTE head = in.u8();
        const BYTE count = in.u8();
        const size_t n = std::min<size_t>({in.u8(), in.remaining(), MAX_LIST_BYTES});
        const BYTE* ids = in.take(n);
        if ((head & 1) != 0) {
            lists.u24_le(L::PLAIN_LIST | static_cast<std::uint32_t>(n));
            lists.u24_le(count);
            lists.bytes(ids, n);
        } else {
            const Bytes stream = xr_zlib_stream(ids, n);
            lists.u24_le(static_cast<std::uint32_t>(stream.size()));
            lists.u24_le(static_cast<std::uint32_t>(n + (head >> 1 & 7)));
            lists.u24_le(count);
            lists.bytes(stream);
        }
        lists.zeros(LIST_SLOT * (k + 1) - lists.size());
    }
    return database(records, records != nullptr ? records_size : 0, minor, tree, lists.bytes());
}

void segments(XrAddrAccessor& a)
{
    for (int i = 0; i < 64; ++i) {
        XrGid gid = 0;
        short lf, lt, rf, rt;
        XrAddrAccessor::NumType ltype, rtype;
        if (a.get_next_segment(gid, lf, lt, ltype, rf, rt, rtype) != XrAddrAccessor::OK)
            break;
    }
}

void walk(XrAddrAccessor& a, const TCHAR* prefix, int limit)
{
    if (a.find_first_street(prefix, false) != XrAddrAccessor::OK)
        return;
    for (int i = 0; i < limit; ++i) {
        XrString name;
        unsigned int county = 0;
        int type = 0;
        XrGid gid = 0;
        XrLC lang = 0;
        if (a.get_next_street(&name, &county, &type, &gid, &lang) != XrAddrAccessor::OK)
            break;
        const unsigned int pos = a.get_current_position();
        segments(a);
        if (i % 3 == 0) {
            XrString again;
            a.get_street_by_gid(pos, again, nullptr, nullptr, i % 2 ? 0x617261 : 0, nullptr);
            segments(a);
            a.get_street_by_gid(gid, again, nullptr, nullptr, 0, nullptr);
            if (!a.set_current_position(pos))
                break;
            a.get_next_street(nullptr, nullptr, nullptr, nullptr, nullptr);
        }
        XrString county_name;
        a.get_county(county, county_name, nullptr, nullptr);
    }
}

void letters(XrAddrAccessor& a, const TCHAR* prefix)
{
    if (a.find_first_street(prefix, true) != XrAddrAccessor::PREFIX_AT_NODE)
        return;
    const unsigned int ids[] = {0, 1, 5, 70, 20000};
    for (int n : {0, 1, 5}) {
        XrArray<XrString> list(8);
        bool exact = false;
        unsigned int block = 0, offset = 0;
        a.get_next_letters(list, n > 0 ? ids : nullptr, n, exact, block, offset);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    Bytes file;
    if ((data[0] & 1) != 0)
        file = wrap(data + 1, size - 1, (data[0] >> 1) & 3);
    else if ((data[0] & 2) != 0)
        file = around_tree(XrByteCursor(data + 1, size - 1), (data[0] >> 2) & 3);
    else
        file.assign(data + 1, data + size);
    auto copy = std::make_unique<BYTE[]>(file.size() + 1);
    if (!file.empty())
        std::memcpy(copy.get(), file.data(), file.size());
    XrAddrAccessor a;
    auto storage =
        std::make_unique<XrMemoryStorageAccessor>(true, copy.release(), static_cast<std::uint32_t>(file.size()), true);
    a.set_storage(storage.release());
    if (a.open() != XrAddrAccessor::OK)
        return 0;

    walk(a, L"", 3000);
    walk(a, L"A", 50);
    walk(a, L"B\u06F1", 50);
    letters(a, L"");
    letters(a, L"A");

    for (bool window : {false, true}) {
        a.set_name_caching(window);
        unsigned int id = 0;
        for (int i = 0; i < 300; ++i) {
            XrString name;
            BYTE attribute = 0;
            if (a.get_county(id, name, &attribute, &id) != XrAddrAccessor::OK)
                break;
        }
    }
    for (unsigned int i = 0; i < a.get_country_count() && i < 64; ++i) {
        XrString name;
        a.get_country_name(i, name);
    }
    const TCHAR* const* strings = nullptr;
    const int* splits = nullptr;
    int count = 0;
    a.get_suffix_table(strings, splits, count);

    XrArray<XrAddrAccessor::XrStreetsByGidsRequest> requests(4);
    for (unsigned int gid : {0u, 3u, 0x10000u, 0u}) {
        XrAddrAccessor::XrStreetsByGidsRequest r;
        r.gid = gid;
        requests.append(r);
    }
    a.get_streets_by_gids(requests);
    a.free_memory();
    walk(a, L"B", 20);
    return 0;
}
