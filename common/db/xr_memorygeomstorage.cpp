/*
 * Keeps records as separately allocated copies in a vector, where the index of a record is also
 * its geometry id. A cursor holds the storage and a position one past the record last handed out,
 * and reads straight from the vector, so it sees later edits and must not outlive the storage. The
 * data pointers it gives out end with the replacement or removal of their record, but survive
 * additions and shifts, which move only the owning pointers. Each successful edit bumps the
 * revision.
 */
#include "common/db/xr_memorygeomstorage.h"

#include "common/container/xr_bytes.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <memory>
#include <utility>

namespace {

std::unique_ptr<BYTE[]> copy_bytes(const BYTE* data, size_t size)
{
    // An empty record still gets a block of one byte. The copy is skipped for it because data may
    // be null then, which memcpy does not allow even for zero bytes.
    auto copy = std::make_unique_for_overwrite<BYTE[]>(size > 0 ? size : 1);
    if (size > 0)
        std::memcpy(copy.get(), data, size);
    return copy;
}

} // namespace

// --------------------------------------------------- XrMemoryGeomStorage

XrMemoryGeomStorage::~XrMemoryGeomStorage()
{
    clear();
}

XrGeomCursor* XrMemoryGeomStorage::get_cursor(const XrRectangle* rect, int scale)
{
    (void)scale;
    return new XrMemoryGeomStorageCursor(rect, this);
}

bool XrMemoryGeomStorage::accepts(int type) const
{
    // A storage of kind 2 takes kind 2 and refuses kind 3, but a type that is no record kind
    // passes everywhere.
    return storage_type == StorageMixed || !is_record_kind(type) || type == storage_type;
}

XrGeomStorage::Status XrMemoryGeomStorage::add_record(XrRecordType type, const BYTE* data, size_t size)
{
    if (!accepts(type))
        return KIND_REFUSED;
    // Sizes are kept as int, so larger ones are refused before the cast; null data is fine only
    // for an empty record.
    if (size > INT_MAX || (data == nullptr && size > 0))
        return FAILED;
    XrRecInfo info;
    info.type = type;
    info.data = copy_bytes(data, size);
    info.size = static_cast<int>(size);
    records.push_back(std::move(info));
    bump_revision();
    return OK;
}

XrGeomStorage::Status XrMemoryGeomStorage::clear()
{
    records.clear();
    bump_revision();
    return OK;
}

const XrMemoryGeomStorage::XrRecInfo* XrMemoryGeomStorage::get_record_info(int index) const
{
    // Cursors rely on this null for positions that lie outside the records, including -1.
    if (index < 0 || index >= get_record_count())
        return nullptr;
    return &records[static_cast<size_t>(index)];
}

bool XrMemoryGeomStorage::replace_record(int index, XrRecordType type, const BYTE* data, size_t size)
{
    // The kind is not checked here; replace_current_record() asks accepts() beforehand.
    if (index < 0 || index >= get_record_count() || size > INT_MAX || (data == nullptr && size > 0))
        return false;
    // Copied first: data may point into the record it replaces.
    std::unique_ptr<BYTE[]> copy = copy_bytes(data, size);
    XrRecInfo& info = records[static_cast<size_t>(index)];
    info.data = std::move(copy);
    info.type = type;
    info.size = static_cast<int>(size);
    bump_revision();
    return true;
}

bool XrMemoryGeomStorage::remove_record(int index)
{
    if (index < 0 || index >= get_record_count())
        return false;
    // Later records move down one index, so their geometry ids change too. Cursors are not told:
    // delete_current_record() corrects its own position only.
    records.erase(records.begin() + index);
    bump_revision();
    return true;
}

bool XrMemoryGeomStorage::insert_record(int index, XrRecordType type, const BYTE* data, size_t size)
{
    // An index equal to the count is allowed and appends.
    if (index < 0 || index > get_record_count() || !accepts(type) || size > INT_MAX ||
        (data == nullptr && size > 0))
        return false;
    XrRecInfo info;
    info.type = type;
    info.data = copy_bytes(data, size);
    info.size = static_cast<int>(size);
    records.insert(records.begin() + index, std::move(info));
    bump_revision();
    return true;
}

void XrMemoryGeomStorage::add_to_ids(int index, int delta)
{
    // A negative index is raised to 0 before the cast, which would otherwise turn it into a huge
    // number and skip every record.
    for (std::size_t i = static_cast<std::size_t>(std::max(index, 0)); i < records.size(); ++i) {
        XrRecInfo& info = records[i];
        // Records under 4 bytes have no id and stay as they are. The sum is unsigned, so a delta
        // of -1 is added as 0xFFFFFFFF and wraps id 5 to 4.
        if (info.size >= 4)
            xr_bytes::put_u32_le(info.data.get(), xr_bytes::get_u32_le(info.data.get()) + static_cast<std::uint32_t>(delta));
    }
    bump_revision();
}

// --------------------------------------------- XrMemoryGeomStorageCursor

XrGeomCursor::Status XrMemoryGeomStorageCursor::take(int index, XrGeomStorage::XrRecordType& type,
                                                     const BYTE*& data)
{
    // At END neither the outputs nor the position change. Lookups by item or id come through here
    // as well, so they move the cursor: after taking index 4, get_next_record() goes on with index
    // 5.
    const XrMemoryGeomStorage::XrRecInfo* info = storage->get_record_info(index);
    if (info == nullptr)
        return END;
    data = info->data.get();
    type = static_cast<XrGeomStorage::XrRecordType>(info->type);
    position = index + 1;
    return OK;
}

XrGeomCursor::Status XrMemoryGeomStorageCursor::get_next_record(const BYTE*& data, XrGeomStorage::XrRecordType& type)
{
    const int count = storage->get_record_count();
    if (position >= count)
        return END;
    // Each record lies in a block of its own: the one a few places on is
    // fetched while this one is read.
    constexpr int AHEAD = 8;
    // The bound keeps the lookup from returning null: of 20 records, position 11 fetches index 19
    // ahead and position 12 fetches nothing.
    if (position + AHEAD < count)
        __builtin_prefetch(storage->get_record_info(position + AHEAD)->data.get());
    return take(position, type, data);
}

XrMapItem* XrMemoryGeomStorageCursor::get_current_map_item()
{
    // Before the first record the index is -1; get_record() answers such an item with END, and it
    // has no id string.
    return new XrMemoryGeomStorageMapItem(position - 1, storage);
}

bool XrMemoryGeomStorageCursor::get_current_record_geom_id(XrGid& id)
{
    // Position 0 means no record was handed out yet; a position past the count can arise when
    // records were removed behind the cursor's back.
    if (position <= 0 || position > storage->get_record_count())
        return false;
    id = static_cast<XrGid>(position - 1);
    return true;
}

XrGeomCursor::Status XrMemoryGeomStorageCursor::get_record(const XrMapItem* item, XrGeomStorage::XrRecordType& type,
                                                           const BYTE*& data)
{
    // An index means something only in its own storage, so a null item, one of another class or
    // one of another storage fails.
    const XrMemoryGeomStorageMapItem* mi = dynamic_cast<const XrMemoryGeomStorageMapItem*>(item);
    if (mi == nullptr || mi->storage != storage)
        return FAILED;
    if (mi->index < 0 || mi->index >= storage->get_record_count())
        return END;
    return take(mi->index, type, data);
}

XrGeomCursor::Status XrMemoryGeomStorageCursor::get_record_by_rec_id(int id, XrGeomStorage::XrRecordType& type,
                                                                     const BYTE*& data)
{
    // A linear search, in which the first of several records with the same id wins.
    for (int i = 0; i < storage->get_record_count(); ++i) {
        const XrMemoryGeomStorage::XrRecInfo* info = storage->get_record_info(i);
        if (info->size >= 4 && xr_bytes::get_i32_le(info->data.get()) == id)
            return take(i, type, data);
    }
    return NOT_FOUND;
}

XrGeomCursor::Status XrMemoryGeomStorageCursor::get_record_by_geom_id(XrGid id, XrGeomStorage::XrRecordType& type,
                                                                      const BYTE*& data)
{
    // Compared unsigned, before the cast, so an id above the int range can't turn into a negative
    // index.
    if (id >= static_cast<XrGid>(storage->get_record_count()))
        return NOT_FOUND;
    return take(static_cast<int>(id), type, data);
}

XrGeomCursor::Status XrMemoryGeomStorageCursor::delete_current_record()
{
    if (position <= 0 || position > storage->get_record_count())
        return FAILED;
    // With position 3 the record at index 2 goes; position 2 then points at the record that had
    // index 3, so none is skipped.
    storage->remove_record(position - 1);
    // The records behind moved down one place.
    --position;
    return OK;
}

XrGeomCursor::Status XrMemoryGeomStorageCursor::replace_current_record(XrGeomStorage::XrRecordType type,
                                                                       const BYTE* data, size_t size)
{
    // Tested before the kind, so past the last record the answer is FAILED whatever the type. The
    // position stays, and get_next_record() returns the new bytes.
    if (position >= storage->get_record_count())
        return FAILED;
    if (!storage->accepts(type))
        return KIND_REFUSED;
    return storage->replace_record(position, type, data, size) ? OK : FAILED;
}

const BYTE* XrMemoryGeomStorageCursor::get_record_end(const BYTE* record)
{
    // Usually the record last handed out.
    const XrMemoryGeomStorage::XrRecInfo* info = storage->get_record_info(position - 1);
    // The null test covers position 0, where the index is -1.
    if (info != nullptr && info->data.get() == record)
        return info->data.get() + info->size;
    for (int i = 0; i < storage->get_record_count(); ++i) {
        info = storage->get_record_info(i);
        // Only the start of a record matches; a pointer into its middle ends in null.
        if (info->data.get() == record)
            return info->data.get() + info->size;
    }
    return nullptr;
}

// -------------------------------------------- XrMemoryGeomStorageMapItem

bool XrMemoryGeomStorageMapItem::get_id_string(XrString& out) const
{
    // The item remembers an index, not a record: after a removal it names whichever record has
    // moved there, or none.
    const XrMemoryGeomStorage::XrRecInfo* info = storage != nullptr ? storage->get_record_info(index) : nullptr;
    if (info == nullptr || info->size < 4)
        return false;
    // The id is printed as signed, so 0xFFFFFFFF gives "-1".
    out.format(16, L"%d", xr_bytes::get_i32_le(info->data.get()));
    return true;
}
