/*
 * Brings geometry buckets into the one working buffer that the stored storages share, and keeps
 * inflated copies in a block cache. Loading ends in use_cached, use_empty or load_bucket, each of
 * which makes the buffer hold a bucket under this storage and a handle; answer_wb then turns the
 * outcome into the caller's outputs. load_bucket inflates a stream, lays out its side table and
 * offers a copy to the cache, so that use_cached can later skip both steps. Since a held bucket
 * may point into a cached block, the buffer has to let go before the blocks are dropped.
 */
#include "common/db/xr_storedgeomstorage.h"

#include "common/base/xr_loopwork.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

#include "common/container/xr_bytearray.h"
#include "common/container/xr_bytes.h"
#include "common/db/xr_geomfilelayout.h"
#include "common/db/xr_geomworkingbuffer.h"
#include "common/db/xr_storedgeomstoragecursor.h"

// load_bucket bounds its writes into the shared buffer by MAX_BUCKET_BYTES, so the two sizes must
// stay equal.
static_assert(XrStoredGeomStorage::MAX_BUCKET_BYTES == XrGeomWorkingBuffer::SHARED_BYTES);

XrStoredGeomStorage::XrBlockCache& XrStoredGeomStorage::default_cache()
{
    // The working buffer first: the cache releases blocks in it, so it must
    // outlive the cache at exit.
    XrGeomWorkingBuffer::get();
    static XrBlockCache cache(DEFAULT_CACHE_BYTES, true);
    return cache;
}

XrStoredGeomStorage::XrStoredGeomStorage(bool polyline_only, bool flag2, XrBlockCache* cache)
    : block_cache(cache != nullptr ? cache : &default_cache()), polyline_only(polyline_only ? 1 : 0),
      flag2(flag2 ? 1 : 0)
{
}

XrStoredGeomStorage::~XrStoredGeomStorage()
{
    // Cached blocks are keyed by this object's address; left behind, they could match a later
    // storage created at the same address.
    forget_buckets();
}

void XrStoredGeomStorage::release_wb() const
{
    XrGeomWorkingBuffer::get().release(this);
}

void XrStoredGeomStorage::forget_buckets()
{
    // The buffer goes first because its bucket may point into a block that drop_storage frees.
    release_wb();
    block_cache->drop_storage(this);
}

void XrStoredGeomStorage::free_memory()
{
    forget_buckets();
}

void XrStoredGeomStorage::set_type(StorageType type)
{
    storage_type = type;
    // -1 stands for records that name their own kinds; other types shift down by one, so type 1
    // becomes kind 0.
    coding.set_kind(type == StorageMixed ? -1 : type - 1);
}

XrGeomCursor* XrStoredGeomStorage::get_cursor(const XrRectangle* rect, int scale)
{
    (void)scale;
    // The cursor keeps a plain pointer to this storage and uses it in its destructor, so it has to
    // be deleted before the storage.
    return new XrStoredGeomStorageCursor(rect, this);
}

XrGeomStorage::Status XrStoredGeomStorage::get_description(XrString& out)
{
    // An empty text that was set counts as a description; without one, out stays untouched.
    if (!has_description)
        return FAILED;
    out = description;
    return OK;
}

void XrStoredGeomStorage::set_description(const XrString& text)
{
    description = text;
    has_description = 1;
}

long long XrStoredGeomStorage::get_cache_misses() const
{
    // The counters belong to the cache, so storages sharing it see each other's misses here.
    return block_cache->get_lookups() - block_cache->get_hits();
}

void XrStoredGeomStorage::age_cache(bool hit)
{
    block_cache->age(hit);
}

bool XrStoredGeomStorage::answer_wb(bool loaded, int& size, XrPoint& origin, int& compact_end, int& side_start) const
{
    if (!loaded) {
        release_wb();
        return false;
    }
    const XrGeomBucket& b = XrGeomWorkingBuffer::get().bucket();
    size = b.size;
    origin = b.origin;
    compact_end = b.compact_end;
    side_start = b.side_start;
    return true;
}

bool XrStoredGeomStorage::use_empty(size_t handle, const XrPoint& origin)
{
    // Only the origin is filled in here; the empty size and side table have to come from hold.
    XrGeomWorkingBuffer::get().hold(this, handle, nullptr).origin = origin;
    return true;
}

bool XrStoredGeomStorage::use_cached(size_t handle, std::uint32_t offset, std::uint32_t length,
                                     const XrPoint& origin)
{
    XrBlockCache::XrDataBlock* b = block_cache->find_block(this, offset, length);
    if (b == nullptr)
        return false;
    const BYTE* block = b->data.get();
    XrGeomBucket& bucket = XrGeomWorkingBuffer::get().hold(this, handle, block);
    // The records start after the two-byte compact-end word: a block of 100 bytes gives 98 bytes
    // of records.
    bucket.data = block + xrqt::COMPACT_END_WORD;
    bucket.size = b->data_size - static_cast<int>(xrqt::COMPACT_END_WORD);
    bucket.compact_end = xr_bytes::get_u16_le(block);
    bucket.side = b->index.get();
    // index_size counts bytes, not entries.
    bucket.side_count = b->index_size / static_cast<int>(sizeof(XrGeomSideEntry));
    bucket.side_start = xr_first_side_entry(bucket.side, bucket.side_count, bucket.compact_end);
    bucket.origin = origin;
    return true;
}

bool XrStoredGeomStorage::load_bucket(size_t handle, std::uint32_t offset, std::uint32_t length, const BYTE* stream,
                                      int stream_len, int raw_size, bool has_compact_end, const XrPoint& origin)
{
    XrGeomWorkingBuffer& wb = XrGeomWorkingBuffer::get();
    // Whatever the buffer held is gone from here on.
    wb.clear();
    const int word = static_cast<int>(xrqt::COMPACT_END_WORD);
    // A stream without its own compact-end word is inflated two bytes further in, leaving room for
    // a zero word, so both forms end up with the same layout.
    const int prefix = has_compact_end ? 0 : word;
    const int capacity = raw_size >= 0 ? raw_size + prefix : MAX_BUCKET_BYTES;
    // A known size of 65535 plus an added word gives 65537, just within the limit; a size of 1
    // that should include the word is refused.
    if (raw_size > 0xFFFF || capacity > MAX_BUCKET_BYTES || capacity < word || stream_len <= 0)
        return false;
    // Inflated in the shared buffer; with a known size one byte more than
    // it takes tells a longer stream apart.
    BYTE* dst = wb.shared();
    if (dst == nullptr)
        return false;
    // For a known size of 100 the room is 101. The minimum keeps the write inside the buffer:
    // 65535 after an added word gets 65535, not 65536.
    const int room = raw_size >= 0 ? std::min(raw_size + 1, MAX_BUCKET_BYTES - prefix) : capacity - prefix;
    // Goes in as the room and comes back as the inflated length.
    int produced = room;
    XrLoopWork work("inflate", "geometry");
    if (!zlib_uncompress(stream, stream_len, dst + prefix, produced) || (raw_size >= 0 && produced != raw_size))
        return false;
    const int total = prefix + produced;
    if (!has_compact_end && total >= word)
        dst[0] = dst[1] = 0;
    // Laid out before anything is cached, so a bucket whose records do not decode is not kept.
    XrGeomBucket laid;
    if (!lay_out_bucket(dst, total, origin, wb.scratch(), laid))
        return false;
    const int count = laid.side_count;
    const int index_size = count * static_cast<int>(sizeof(XrGeomSideEntry));
    const XrGeomSideEntry* side = laid.side;
    // A copy of the exact size goes to the cache when it fits; otherwise (or
    // when the cache keeps what it has) the bucket stays in the shared buffer.
    if (static_cast<long long>(total) + index_size < block_cache->get_budget()) {
        // A failed allocation just means no cached copy; the bucket is still served from the
        // shared buffer.
        std::unique_ptr<BYTE[]> own(new (std::nothrow) BYTE[total]);
        std::unique_ptr<XrGeomSideEntry[]> index(new (std::nothrow) XrGeomSideEntry[count > 0 ? count : 1]);
        if (own != nullptr && index != nullptr) {
            std::memcpy(own.get(), dst, static_cast<std::size_t>(total));
            std::copy(side, side + count, index.get());
            // Taken before the move empties the owners; the arrays themselves stay put, but these
            // pointers may be used only if the cache accepts the block.
            BYTE* kept = own.get();
            const XrGeomSideEntry* kept_side = index.get();
            if (block_cache->insert_block(this, offset, length, std::move(own), total, std::move(index), index_size)) {
                dst = kept;
                side = kept_side;
            }
        }
    }
    XrGeomBucket& bucket = wb.hold(this, handle, dst);
    // Copies sizes, compact end and origin; the two pointers are then replaced, since the cached
    // copy may have taken the place of the shared buffer and the scratch table.
    bucket = laid;
    bucket.data = dst + word;
    bucket.side = side;
    return true;
}

bool XrStoredGeomStorage::lay_out_bucket(const BYTE* raw, int total, const XrPoint& origin,
                                         XrGeomSideScratch& scratch, XrGeomBucket& bucket) const
{
    const int word = static_cast<int>(xrqt::COMPACT_END_WORD);
    if (total < word)
        return false;
    const int compact_end = xr_bytes::get_u16_le(raw);
    if (!coding.build_len_and_bbox(raw + word, total - word, compact_end, origin, scratch))
        return false;
    bucket.data = raw + word;
    bucket.size = total - word;
    bucket.compact_end = compact_end;
    // Borrowed from scratch, so the bucket's side table lasts only until scratch is filled again.
    bucket.side = scratch.side.get_items();
    bucket.side_count = scratch.side.get_num_items();
    bucket.side_start = xr_first_side_entry(bucket.side, bucket.side_count, compact_end);
    bucket.origin = origin;
    return true;
}
