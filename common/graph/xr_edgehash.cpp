/*
 * Keeps the settled edges of a search in open-addressing hash tables from which no entry is
 * removed. add puts an edge and its predecessor into the current page when both lie in one tile,
 * otherwise into the cross table; the lookups walk the pages in memory from the oldest on, then
 * the cross table. When a page passes its fill limit, next_page starts another and may write the
 * page two back to a file and reuse its buffers, so reload has to run before the lookups see
 * spilled edges again. An all-zero slot ends a probe, so a table must start out zeroed.
 */
#include "common/graph/xr_edgehash.h"

#include <cstring>
#include <sys/mman.h>

#include "common/container/xr_bytes.h"
#include "common/os/xr_file.h"

namespace {

constexpr std::uint32_t DIRECTION = 0x0800;
constexpr std::uint32_t MAIN = 0x4000;

// The tile part stays in bits 16-30 and the main flag in bit 14, while bit 11 is rewritten from
// direction, whatever the handle held there: handle 0x00030805 with direction 0 gives 0x00030005.
std::uint32_t key_of(int handle, int direction)
{
    return (static_cast<std::uint32_t>(handle) & ~DIRECTION) | (direction ? DIRECTION : 0);
}

std::uint32_t tile_of(std::uint32_t key)
{
    return (key >> 16) & 0x7FFF;
}

// Bytes 0-1 of a slot: the tile-list index, bit 7 of byte 1 the main level.
void put_tile(BYTE* s, std::uint32_t tile, bool main)
{
    s[0] = static_cast<BYTE>(tile & 0xFF);
    s[1] = static_cast<BYTE>(((tile >> 8) & 0x7F) | (main ? 0x80 : 0));
}

std::uint32_t get_tile(const BYTE* s)
{
    return s[0] | static_cast<std::uint32_t>(s[1] & 0x7F) << 8;
}

bool get_main(const BYTE* s)
{
    return (s[1] & 0x80) != 0;
}

// Key bits 0-11 (edge and direction) and predecessor bits 0-11 in three
// bytes: key 4-11, then key 0-3 over predecessor 8-11, then predecessor 0-7.
void put_low(BYTE* s, std::uint32_t key, std::uint32_t pred)
{
    // Key bits 0xABC and predecessor bits 0x123 become the bytes AB, C1, 23.
    s[0] = static_cast<BYTE>((key >> 4) & 0xFF);
    s[1] = static_cast<BYTE>(((key & 0x0F) << 4) | ((pred >> 8) & 0x0F));
    s[2] = static_cast<BYTE>(pred & 0xFF);
}

std::uint32_t get_pred_low(const BYTE* s)
{
    return static_cast<std::uint32_t>(s[1] & 0x0F) << 8 | s[2];
}

// This is the test for a free slot, so an entry must leave at least one byte nonzero; a nonzero
// tile part ensures that.
bool empty_slot(const BYTE* s, int size)
{
    for (int i = 0; i < size; ++i)
        if (s[i] != 0)
            return false;
    return true;
}

} // namespace

void XrEdgeHash::Unmap::operator()(BYTE* p) const
{
    munmap(p, size);
}

XrEdgeHash::Bytes XrEdgeHash::zeroed(std::size_t n) const
{
    n = n > 0 ? n : 1;
    if (keeper != nullptr) {
        auto& kept = keeper->tables;
        for (auto it = kept.begin(); it != kept.end(); ++it) {
            if (it->get_deleter().size == n) {
                Bytes b = std::move(*it);
                kept.erase(it);
                // A kept table still holds the entries of the hash that gave it back; a new
                // anonymous mapping is zero already.
                std::memset(b.get(), 0, n);
                return b;
            }
        }
    }
    // A search reads and then writes slots all over a table: one that is
    // not too large is faulted in whole at once, which costs far less than
    // two faults for each of its pages.
    const int populate = n <= XrEdgeHash::POPULATE_MAX ? MAP_POPULATE : 0;
    void* p = mmap(nullptr, n, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | populate, -1, 0);
    return p == MAP_FAILED ? Bytes() : Bytes(static_cast<BYTE*>(p), Unmap{n});
}

XrEdgeHash::XrEdgeHash(std::uint32_t capacity, std::uint32_t cross_capacity, const XrString& spill_folder,
                       Keeper* keeper)
    : capacity(capacity < 1 ? 1 : capacity), cross_capacity(cross_capacity < 1 ? 1 : cross_capacity),
      spill_folder(spill_folder), keeper(keeper)
{
    // The members are used here, not the parameters of the same name: they are raised to at least
    // 1, which slot_of needs as a divisor.
    cross = zeroed(static_cast<std::size_t>(this->cross_capacity) * CROSS_SLOT);
    // Two pages are made at the start, so the move from page 0 to page 1 needs neither memory nor
    // a file.
    valid = cross != nullptr && make_page(pages[0]) && make_page(pages[1]);
}

XrEdgeHash::~XrEdgeHash()
{
    // spill_files also counts a file whose writing failed, so that one is removed as well.
    for (int i = 1; i <= spill_files; ++i)
        delete_file(spill_name(i));
    if (keeper == nullptr)
        return;
    // Tables larger than POPULATE_MAX are left to be unmapped: clearing one
    // whole would cost more than the few pages a search touches.
    auto keep = [this](Bytes& b) {
        if (!b || b.get_deleter().size > POPULATE_MAX)
            return;
        auto& kept = keeper->tables;
        if (kept.size() == Keeper::MAX_KEPT)
            kept.erase(kept.begin());
        kept.push_back(std::move(b));
    };
    keep(cross);
    for (Page& p : pages) {
        keep(p.slots);
        keep(p.bits);
    }
}

bool XrEdgeHash::make_page(Page& p) const
{
    p.slots = zeroed(static_cast<std::size_t>(capacity) * MAIN_SLOT);
    p.bits = zeroed(bit_bytes());
    p.entries = 0;
    return p.slots != nullptr && p.bits != nullptr;
}

XrString XrEdgeHash::spill_name(int index) const
{
    XrString name = spill_folder;
    name += L"/h";
    name += static_cast<TCHAR>(L'0' + index);
    return name;
}

int XrEdgeHash::find_main(const Page& p, std::uint32_t key, bool any) const
{
    if (!p.slots)
        return -1;
    // Bytes 0-3 of the slot that holds the key: its tile and main flag, then
    // its low bits (the direction, bit 23 here, left out for any).
    const std::uint32_t want = tile_of(key) | ((key & MAIN) ? 0x8000u : 0) | ((key >> 4) & 0xFF) << 16 |
                               (key & 0x0F) << 28;
    const std::uint32_t mask = any ? 0xF07FFFFFu : 0xF0FFFFFFu;
    // Linear probing from the key's home slot, wrapping at the end; n stops the search in a table
    // with no free slot.
    std::uint32_t i = slot_of(key, capacity);
    for (std::uint32_t n = 0; n < capacity; ++n) {
        const BYTE* s = p.slots.get() + static_cast<std::size_t>(i) * MAIN_SLOT;
        const std::uint32_t head = xr_bytes::get_u32_le(s);
        if (head == 0 && s[4] == 0)
            return -1; // empty
        if ((head & mask) == want) {
            // The slot has no room for the predecessor's main flag: for slot 13 it is bit 5 of
            // byte 1 in bits. The tile is the key's own, as add puts only pairs of one tile here.
            const bool pred_main = (p.bits[i >> 3] >> (i & 7)) & 1;
            return static_cast<int>((tile_of(key) << 16) | (pred_main ? MAIN : 0) | get_pred_low(s + 2));
        }
        if (++i == capacity)
            i = 0;
    }
    return -1;
}

int XrEdgeHash::find_cross(std::uint32_t key, bool any) const
{
    // The key's tile and main flag in bytes 0-1, its low bits in bytes 4-5.
    const std::uint32_t want_tile = tile_of(key) | ((key & MAIN) ? 0x8000u : 0);
    // Key bits 0xABC give 0xC0AB here; the four bits left out by the mask belong to the
    // predecessor.
    const std::uint32_t want_low = ((key >> 4) & 0xFF) | (key & 0x0F) << 12;
    const std::uint32_t mask_low = any ? 0xF07Fu : 0xF0FFu;
    std::uint32_t i = slot_of(key, cross_capacity);
    for (std::uint32_t n = 0; n < cross_capacity; ++n) {
        const BYTE* s = cross.get() + static_cast<std::size_t>(i) * CROSS_SLOT;
        const std::uint32_t tile = xr_bytes::get_u16_le(s);
        const std::uint32_t low = xr_bytes::get_u16_le(s + 4);
        if (tile == 0 && low == 0 && empty_slot(s, CROSS_SLOT))
            return -1;
        if (tile == want_tile && (low & mask_low) == want_low) {
            const std::uint32_t pred_tile = get_tile(s + 2);
            // add leaves these bytes zero for an edge with no predecessor. The value returned then
            // cannot be a real one, which has bits 12, 13 and 15 clear, and as it is positive
            // find_any still counts the edge as settled.
            if (pred_tile == 0)
                return static_cast<int>(0x7FFFFFFF); // settled without a predecessor
            return static_cast<int>((pred_tile << 16) | (get_main(s + 2) ? MAIN : 0) | get_pred_low(s + 4));
        }
        if (++i == cross_capacity)
            i = 0;
    }
    return -1;
}

int XrEdgeHash::find(int handle, int direction) const
{
    if (!valid)
        return NOT_SETTLED;
    const std::uint32_t key = key_of(handle, direction);
    // The oldest page first: an edge settled again after its page was
    // spilled keeps its first predecessor.
    for (int i = 0; i <= page; ++i) {
        const int pred = find_main(pages[i], key, false);
        if (pred >= 0)
            return pred;
    }
    const int pred = find_cross(key, false);
    if (pred == 0x7FFFFFFF)
        return -1;
    return pred >= 0 ? pred : NOT_SETTLED;
}

bool XrEdgeHash::find_any(int handle) const
{
    if (!valid)
        return false;
    // slot_of masks out the direction bit, so both directions of an edge start probing at the same
    // slot and a single walk can meet either.
    const std::uint32_t key = key_of(handle, 0);
    for (int i = 0; i <= page; ++i)
        if (find_main(pages[i], key, true) >= 0)
            return true;
    return find_cross(key, true) >= 0;
}

// Does not look for an earlier entry of the same key: a second one lands further along the probe
// path, so a lookup in that table meets the first.
bool XrEdgeHash::add(int handle, int direction, int pred)
{
    if (!valid)
        return false;
    const std::uint32_t key = key_of(handle, direction);
    const std::uint32_t p = static_cast<std::uint32_t>(pred);
    if (pred >= 0 && tile_of(p) == tile_of(key)) {
        Page& pg = pages[page];
        if (!pg.slots)
            return false;
        if (page == MAX_PAGES - 1 &&
            static_cast<std::int64_t>(pg.entries) + 1 > static_cast<std::int64_t>(capacity) - PAGE_MARGIN)
            return false; // it would move past the last page
        std::uint32_t i = slot_of(key, capacity);
        for (std::uint32_t n = 0;; ++n) {
            if (n == capacity)
                return false;
            BYTE* s = pg.slots.get() + static_cast<std::size_t>(i) * MAIN_SLOT;
            if (empty_slot(s, MAIN_SLOT)) {
                put_tile(s, tile_of(key), (key & MAIN) != 0);
                put_low(s + 2, key, p);
                if (p & MAIN)
                    pg.bits[i >> 3] = static_cast<BYTE>(pg.bits[i >> 3] | (1u << (i & 7)));
                break;
            }
            if (++i == capacity)
                i = 0;
        }
        ++count;
        if (static_cast<std::int64_t>(++pg.entries) > static_cast<std::int64_t>(capacity) - PAGE_MARGIN)
            return next_page();
        return true;
    }
    std::uint32_t i = slot_of(key, cross_capacity);
    for (std::uint32_t n = 0; n < cross_capacity; ++n) {
        BYTE* s = cross.get() + static_cast<std::size_t>(i) * CROSS_SLOT;
        if (empty_slot(s, CROSS_SLOT)) {
            put_tile(s, tile_of(key), (key & MAIN) != 0);
            if (pred >= 0)
                put_tile(s + 2, tile_of(p), (p & MAIN) != 0);
            // The bits of -1 are not stored: they would fill the predecessor part with ones, so
            // zero goes there instead.
            put_low(s + 4, key, pred >= 0 ? p : 0);
            ++count;
            ++cross_count;
            return true;
        }
        if (++i == cross_capacity)
            i = 0;
    }
    return false; // a full round
}

bool XrEdgeHash::next_page()
{
    const int next = page + 1;
    if (next >= MAX_PAGES)
        return false;
    // From page 1 to 2, page 0 goes to h1; from 3 to 4, page 2 goes to h3. The previous page keeps
    // its buffers, so recent edges can still be found without a file.
    if (next >= 2) {
        // The page before the previous one goes to its spill file and its
        // buffers, cleared, become the new page.
        Page& old = pages[next - 2];
        Page& fresh = pages[next];
        fresh.slots = std::move(old.slots);
        fresh.bits = std::move(old.bits);
        fresh.entries = 0;
        page = next;
        if (spill_folder.is_empty() && folder_maker)
            spill_folder = folder_maker(folder_maker_data);
        if (spill_folder.is_empty() || !fresh.slots)
            return false;
        XrFile f;
        const std::uint32_t slot_bytes = capacity * MAIN_SLOT;
        const std::uint32_t size = slot_bytes + bit_bytes();
        // Counted before the file is created, so that the destructor also removes one left half
        // written.
        ++spill_files;
        if (f.create(spill_name(next - 1), true) != XrFile::OK || f.resize(size) != XrFile::OK ||
            f.write(0, slot_bytes, fresh.slots.get()) != XrFile::OK ||
            f.write(slot_bytes, bit_bytes(), fresh.bits.get()) != XrFile::OK) {
            // Without buffers the page reads as empty, and add refuses further same-tile pairs.
            fresh.slots.reset();
            fresh.bits.reset();
            return false;
        }
        old.spilled = true;
        // Old slots would be taken for entries of the new page, and add only sets flag bits, it
        // does not clear them.
        std::memset(fresh.slots.get(), 0, slot_bytes);
        std::memset(fresh.bits.get(), 0, bit_bytes());
        return true;
    }
    page = next;
    return true;
}

bool XrEdgeHash::reload()
{
    // Only spilled pages without buffers get new ones. Page i was written to file i + 1, so page 0
    // comes from h1; the current page and the one before it are still in memory.
    for (int i = 0; i < page; ++i) {
        Page& p = pages[i];
        if (!p.spilled || p.slots)
            continue;
        if (!make_page(p)) {
            p.slots.reset();
            p.bits.reset();
            return false;
        }
        XrFile f;
        const std::uint32_t slot_bytes = capacity * MAIN_SLOT;
        if (f.open_existing(spill_name(i + 1), true) != XrFile::OK || f.read(0, slot_bytes, p.slots.get()) != XrFile::OK ||
            f.read(slot_bytes, bit_bytes(), p.bits.get()) != XrFile::OK) {
            p.slots.reset();
            p.bits.reset();
            return false;
        }
    }
    reloaded = true;
    return true;
}

std::size_t XrEdgeHash::memory_bytes() const
{
    std::size_t n = static_cast<std::size_t>(cross_capacity) * CROSS_SLOT;
    for (const Page& p : pages)
        if (p.slots)
            n += static_cast<std::size_t>(capacity) * MAIN_SLOT + bit_bytes();
    return n;
}
