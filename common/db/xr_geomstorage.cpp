/*
 * Supplies the fallback behaviour of storages and cursors and the decoders for the in-memory
 * record layout. A concrete cursor delivers records through get_next_record, and the decoders turn
 * their bytes into ids, coordinates, text and points. They ask the virtual get_record_end how far
 * a record reaches, so a cursor that knows the end gets bounded reads and a full point count.
 * Polylines are decoded in two steps: get_pp gives the first point and the state, then
 * get_pp_next_pt moves that state on by one point per call. XrPolygon::read_from_cursor runs this
 * sequence to fill a polygon.
 */
#include "common/db/xr_geomstorage.h"

#include <cstring>

#include "common/db/xr_geomfilelayout.h"
#include "common/geometry/xr_polygon.h"
#include "common/misc/xr_utf8.h"

// ------------------------------------------------------------ XrMapItem

bool XrMapItem::get_id_string(XrString& out) const
{
    (void)out;
    return false;
}

// --------------------------------------------------------- XrGeomStorage

XrGeomStorage::Status XrGeomStorage::add_record(XrRecordType type, const BYTE* data, size_t size)
{
    (void)type;
    (void)data;
    (void)size;
    return NOT_SUPPORTED;
}

XrGeomStorage::Status XrGeomStorage::clear()
{
    // Nothing changes here, so the revision stays as it is. An override that does change records
    // has to call bump_revision, or readers go on using what they decoded earlier.
    return NOT_SUPPORTED;
}

XrGeomStorage::Status XrGeomStorage::get_description(XrString& out)
{
    (void)out;
    return NOT_SUPPORTED;
}

// ---------------------------------------------------------- XrGeomCursor

XrGeomCursor::XrGeomCursor(const XrRectangle* rect)
    : query_rect(rect != nullptr ? *rect : XrRectangle()), has_query_rect(rect != nullptr),
      text_buffer(std::make_unique<TCHAR[]>(TEXT_BUFFER_CHARS))
{
    // Makes the buffer a valid empty string before the first text is decoded.
    text_buffer[0] = 0;
}

XrGeomCursor::~XrGeomCursor() = default;

XrGeomCursor::Status XrGeomCursor::get_record_by_rec_id(int id, XrGeomStorage::XrRecordType& type,
                                                        const BYTE*& data)
{
    (void)id;
    (void)type;
    (void)data;
    return NOT_SUPPORTED;
}

XrGeomCursor::Status XrGeomCursor::get_record_by_geom_id(XrGid id, XrGeomStorage::XrRecordType& type,
                                                         const BYTE*& data)
{
    (void)id;
    (void)type;
    (void)data;
    return NOT_SUPPORTED;
}

XrGeomCursor::Status XrGeomCursor::get_approximated_point_for_geom_id(int id, XrPoint& point)
{
    (void)id;
    (void)point;
    return NOT_SUPPORTED;
}

// Searches forward only: records before the current position are not seen, and after a match the
// cursor has already moved past it. type and data are written only on OK.
XrGeomCursor::Status XrGeomCursor::find_record_by_id(int id, XrGeomStorage::XrRecordType& type, const BYTE*& data)
{
    for (;;) {
        const BYTE* rec = nullptr;
        XrGeomStorage::XrRecordType kind = XrGeomStorage::RecPoint;
        Status s = get_next_record(rec, kind);
        if (s == END)
            return NOT_FOUND;
        // Other failures go to the caller unchanged, so a read error is not mistaken for a missing
        // id.
        if (s != OK)
            return s;
        int rec_id = 0, x = 0, y = 0;
        short t = 0, aux = 0;
        const BYTE* attributes = nullptr;
        bool decoded = false;
        switch (kind) {
        case XrGeomStorage::RecPoint:
            decoded = get_pt(rec, rec_id, x, y, t, aux, attributes);
            break;
        case XrGeomStorage::RecText: {
            const TCHAR* text = nullptr;
            // Decoding a text overwrites text_buffer, so a text obtained from this cursor earlier
            // is lost during the search.
            decoded = get_txt(rec, rec_id, x, y, t, aux, text, attributes, 0, nullptr);
            break;
        }
        case XrGeomStorage::RecPolyline:
        case XrGeomStorage::RecPolygon: {
            const BYTE* points = nullptr;
            BYTE coding = 0;
            decoded = get_pp(rec, rec_id, x, y, t, aux, points, coding, attributes) > 0;
            break;
        }
        }
        // rec_id starts at 0, so without the decoded test a search for id 0 would match a record
        // that failed to decode.
        if (decoded && rec_id == id) {
            type = kind;
            data = rec;
            return OK;
        }
    }
}

XrGeomCursor::Status XrGeomCursor::delete_current_record()
{
    return NOT_SUPPORTED;
}

XrGeomCursor::Status XrGeomCursor::replace_current_record(XrGeomStorage::XrRecordType type, const BYTE* data,
                                                          size_t size)
{
    (void)type;
    (void)data;
    (void)size;
    return NOT_SUPPORTED;
}

const BYTE* XrGeomCursor::get_record_end(const BYTE* record)
{
    (void)record;
    return nullptr;
}

bool XrGeomCursor::long_enough(const BYTE* record, int n)
{
    if (record == nullptr)
        return false;
    const BYTE* end = get_record_end(record);
    // An unknown end counts as long enough; the caller then relies on the record being complete.
    return end == nullptr || end - record >= n;
}

const TCHAR* XrGeomCursor::set_text(const BYTE* text, int len, bool utf8, bool select, int language,
                                    int* found_language)
{
    // A terminated copy: the decoder never reads past a 0 byte.
    BYTE copy[4 * TEXT_BUFFER_CHARS];
    // 2047 bytes are kept. The 511 characters that fit in text_buffer take at most 4 * 511 = 2044
    // bytes of UTF-8, so this cut does not shorten the result further.
    if (len > static_cast<int>(sizeof copy) - 1)
        len = static_cast<int>(sizeof copy) - 1;
    std::memcpy(copy, text, len);
    copy[len] = 0;
    int n = 0;
    const BYTE* p = copy;
    const BYTE* end = copy + len;
    if (utf8) {
        while (p < end && n < TEXT_BUFFER_CHARS - 1)
            text_buffer[n++] = static_cast<TCHAR>(XrUTF8::read_utf8(p));
    } else {
        while (p < end && n < TEXT_BUFFER_CHARS - 1)
            text_buffer[n++] = *p++;
    }
    text_buffer[n] = 0;
    TCHAR* out = text_buffer.get();
    // Set before the selection, so the caller gets a defined value even when select is false.
    if (found_language != nullptr)
        *found_language = 0;
    if (select)
        select_language_variant(out, L'#', language, found_language);
    return out;
}

bool XrGeomCursor::get_pt(const BYTE* record, int& id, int& x, int& y, short& type, short& aux,
                          const BYTE*& attributes)
{
    (void)attributes;
    namespace m = xr_memory_record;
    if (!long_enough(record, m::POINT_SIZE))
        return false;
    id = xr_bytes::get_i32_le(record + m::ID);
    type = xr_bytes::get_i16_le(record + m::TYPE);
    aux = xr_bytes::get_i16_le(record + m::AUX);
    x = xr_bytes::get_i32_le(record + m::X);
    y = xr_bytes::get_i32_le(record + m::POINT_Y);
    return true;
}

bool XrGeomCursor::get_txt(const BYTE* record, int& id, int& x, int& y, short& type, short& aux,
                           const TCHAR*& text, const BYTE*& attributes, int language, int* found_language)
{
    if (!get_pt(record, id, x, y, type, aux, attributes))
        return false;
    const BYTE* start = record + xr_memory_record::POINT_SIZE;
    const BYTE* end = get_record_end(record);
    int len = 0;
    if (end != nullptr) {
        // Stops at the terminator or at the record's end, whichever comes first, so a text without
        // a terminator is still bounded.
        while (start + len < end && start[len] != 0)
            ++len;
    } else {
        len = static_cast<int>(std::strlen(reinterpret_cast<const char*>(start)));
    }
    text = set_text(start, len, true, true, language, found_language);
    return true;
}

int XrGeomCursor::get_pp(const BYTE* record, int& id, int& x, int& y, short& type, short& aux,
                         const BYTE*& points, BYTE& coding, const BYTE*& attributes)
{
    (void)attributes;
    namespace m = xr_memory_record;
    if (!long_enough(record, m::POLY_SIZE))
        return 0;
    id = xr_bytes::get_i32_le(record + m::ID);
    type = xr_bytes::get_i16_le(record + m::TYPE);
    unsigned int a = xr_bytes::get_u16_le(record + m::AUX);
    // Bit 15 is the coding flag and not part of the value: 0x8005 gives aux 5 with coding 16,
    // 0x0005 gives aux 5 with coding 32.
    aux = static_cast<short>(a & ~m::AUX_CODING_16);
    coding = (a & m::AUX_CODING_16) != 0 ? 16 : 32;
    x = xrqt::get_s24(record + m::X);
    y = xrqt::get_s24(record + m::POLY_Y);
    points = record + m::POLY_SIZE;
    // The record carries no count: the differences run to its end.
    const BYTE* end = get_record_end(record);
    // Without an end the differences cannot be counted, so only the first point is reported.
    if (end == nullptr)
        return 1;
    int count = 1;
    const BYTE* p = points;
    // Counts whole pairs only. With the difference bytes 41 42 43 (hex), the first two make a pair
    // and the third has no partner, so count ends at 2.
    for (;;) {
        int nx = xr_varint::length_within(p, end);
        if (nx == 0)
            break;
        int ny = xr_varint::length_within(p + nx, end);
        if (ny == 0)
            break;
        p += nx + ny;
        ++count;
    }
    return count;
}

// Adds one difference to x and y, which must still hold the previous point. There is no end check
// here: the count from get_pp limits the calls. Codings 16 and 32 are read alike.
void XrGeomCursor::get_pp_next_pt(BYTE coding, int& x, int& y, const BYTE*& p)
{
    if (coding == 8) {
        x += static_cast<signed char>(p[0]);
        y += static_cast<signed char>(p[1]);
        p += 2;
        return;
    }
    // x must be read first, since each read advances p. The bytes C1 05 (hex) give 1 * 128 + 5 =
    // 133, positive because bit 6 of the first byte is set; a single 05 gives -5.
    x += xr_varint::read(p);
    y += xr_varint::read(p);
}

// ------------------------------------------------------------ polygons

bool XrPolygon::read_from_cursor(int type, const BYTE* record, XrGeomCursor* cursor, bool keep_open)
{
    // With keep_open the open flag stays as it was and type is not checked. Otherwise a kind that
    // is neither polyline nor polygon is refused before clear, leaving the polygon untouched.
    if (!keep_open) {
        if (type == XrGeomStorage::RecPolyline)
            open = true;
        else if (type == XrGeomStorage::RecPolygon)
            open = false;
        else
            return false;
    }
    clear();
    int id = 0, x = 0, y = 0;
    short t = 0, aux = 0;
    const BYTE* points = nullptr;
    const BYTE* attributes = nullptr;
    BYTE coding = 0;
    int count = cursor->get_pp(record, id, x, y, t, aux, points, coding, attributes);
    if (count <= 0)
        return false;
    // The parameter type, a record kind, hides the member, which takes the type stored in the
    // record.
    this->type = t;
    add_point(XrPoint(x, y));
    // Starts at 1 because get_pp has already delivered the first point; x and y carry the running
    // sum from one point to the next.
    for (int i = 1; i < count; ++i) {
        cursor->get_pp_next_pt(coding, x, y, points);
        add_point(XrPoint(x, y));
    }
    return true;
}
