/*
 * Encodes items into BER bytes and decodes them again, either as standalone records or appended to
 * a byte array. The octet helpers size, write and parse tags and lengths; the records and the
 * array functions both build on them, so the two encoding paths give the same bytes. A record
 * keeps one encoded item plus a read position, and decodes its header afresh whenever a getter or
 * read_next needs it. Children come out as records borrowing the parent's bytes, so the parent's
 * bytes must outlive them unchanged. An item built in place in an array needs
 * ber_begin_constructed, then its children, then ber_end_constructed or ber_abandon_constructed
 * with the offset that begin returned.
 */
#include "common/ber/xr_berrecord.h"

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <new>
#include <utility>

#include "common/container/xr_bytearray.h"
#include "common/container/xr_string.h"
#include "common/misc/xr_utf8.h"
#include "common/types/xr_datetime.h"

namespace {

// Longest tag / length encodings: 1 + 4 groups of 7 bits; 1 + 4 octets.
constexpr int max_tag_octets = 5;
constexpr int max_length_octets = 5;
// Four 7-bit groups hold 28 bits, so a decoded number fits 32 bits without overflow.
constexpr std::uint32_t max_tag_number = (1u << 28) - 1;

// Days since 1970-01-01 of a proleptic Gregorian date.
long long days_from_civil(long long y, unsigned m, unsigned d)
{
    // The year is counted from March, which puts the leap day at its end; January and February
    // belong to the year before.
    y -= m <= 2;
    // Division truncates toward zero, so negative years are shifted first to round down; yoe then
    // stays within 0 to 399.
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    // With March as month 0, (153 * month + 2) / 5 gives the days before that month. For 1 January
    // the month is 10, so doy is 306.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 400 years have 146097 days, and 719468 moves day 0 from 1 March of year 0 to 1970-01-01. For
    // 1970-01-01 itself era is 4 and doe 135080, which gives 584388 + 135080 - 719468 = 0.
    return era * 146097 + static_cast<long long>(doe) - 719468;
}

// The value of n decimal digits; -1 when one is not a digit.
int digits(const BYTE* p, int n)
{
    int v = 0;
    for (int i = 0; i < n; ++i) {
        if (p[i] < '0' || p[i] > '9')
            return -1;
        v = v * 10 + (p[i] - '0');
    }
    return v;
}

bool leap_year(int y)
{
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

// The month must be 1 to 12, since it indexes the table; get_datetime tests it first.
int days_in_month(int y, int m)
{
    static const int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && leap_year(y) ? 29 : days[m - 1];
}

} // namespace

// ------------------------------------------------------------ octet helpers

int ber_tag_size(std::uint32_t number)
{
    // Numbers up to 30 share the lead octet, because 31 in its low five bits announces the long
    // form. 31 itself thus takes 2 octets, and 201 takes 3.
    if (number < 31)
        return 1;
    int n = 1;
    do {
        ++n;
        number >>= 7;
    } while (number != 0);
    return n;
}

// The number must be at most max_tag_number for the result to fit max_tag_octets. Context class,
// constructed, number 201 gives BF 81 49: the lead octet with 31 in its low bits, then 1 with the
// continuation bit, then 73.
int ber_encode_tag(int cls, bool constructed, std::uint32_t number, BYTE* out)
{
    const BYTE lead = static_cast<BYTE>(((cls & 3) << 6) | (constructed ? 0x20 : 0));
    if (number < 31) {
        out[0] = static_cast<BYTE>(lead | number);
        return 1;
    }
    const int size = ber_tag_size(number);
    out[0] = static_cast<BYTE>(lead | 31);
    // Filled from the back, as the lowest seven bits go last; the last octet alone lacks the 0x80
    // bit, which is how the decoder finds the end.
    for (int i = size - 1; i >= 1; --i) {
        out[i] = static_cast<BYTE>((number & 0x7F) | (i == size - 1 ? 0 : 0x80));
        number >>= 7;
    }
    return size;
}

// The outputs are written only once the whole tag has been decoded, so a failure leaves them as
// they were.
int ber_decode_tag(const BYTE* p, std::uint32_t avail, int* cls, bool* constructed, std::uint32_t* number)
{
    if (avail < 1)
        return -1;
    std::uint32_t n = p[0] & 31;
    std::uint32_t used = 1;
    if (n == 31) {
        n = 0;
        for (;;) {
            // Stops before reading past avail, and after four groups, so a run of octets with the
            // continuation bit set cannot go on without end.
            if (used >= avail || used >= max_tag_octets)
                return -1;
            const BYTE b = p[used++];
            if (n > (max_tag_number >> 7))
                return -1;
            n = (n << 7) | (b & 0x7F);
            if ((b & 0x80) == 0)
                break;
        }
    }
    *cls = p[0] >> 6;
    *constructed = (p[0] & 0x20) != 0;
    *number = n;
    return static_cast<int>(used);
}

// Lengths up to 127 are a single octet. Above that, one octet gives the count of the value octets
// that follow: 128 takes 2 octets, 300 takes 3.
int ber_length_size(std::uint32_t length)
{
    if (length < 128)
        return 1;
    int n = 1;
    while (length != 0) {
        ++n;
        length >>= 8;
    }
    return n;
}

// 300 becomes 82 01 2C: two value octets, most significant first.
int ber_encode_length(std::uint32_t length, BYTE* out)
{
    if (length < 128) {
        out[0] = static_cast<BYTE>(length);
        return 1;
    }
    const int size = ber_length_size(length);
    out[0] = static_cast<BYTE>(0x80 | (size - 1));
    for (int i = size - 1; i >= 1; --i) {
        out[i] = static_cast<BYTE>(length);
        length >>= 8;
    }
    return size;
}

// Longer forms than needed are accepted, so 81 05 reads as 5.
int ber_decode_length(const BYTE* p, std::uint32_t avail, std::uint32_t* length)
{
    if (avail < 1)
        return -1;
    if ((p[0] & 0x80) == 0) {
        *length = p[0];
        return 1;
    }
    const std::uint32_t n = p[0] & 0x7F;
    // The n value octets follow the first one, so n + 1 octets must be there; n equal to avail is
    // already one too few.
    if (n == 0 || n > 4 || n >= avail)
        return -1;
    std::uint32_t v = 0;
    for (std::uint32_t i = 1; i <= n; ++i)
        v = (v << 8) | p[i];
    *length = v;
    return static_cast<int>(n + 1);
}

bool ber_decode_header(const BYTE* p, std::uint32_t avail, XrBerHeader& out)
{
    // Decoding goes into a local header, so out is untouched on failure.
    XrBerHeader h;
    const int t = ber_decode_tag(p, avail, &h.cls, &h.constructed, &h.tag);
    if (t < 0)
        return false;
    // A tag that uses up avail leaves 0 bytes here, which ber_decode_length rejects.
    const int l = ber_decode_length(p + t, avail - static_cast<std::uint32_t>(t), &h.content_length);
    if (l < 0)
        return false;
    h.header_length = static_cast<std::uint32_t>(t + l);
    // Compared by subtraction: header_length is at most avail, whereas adding a content length
    // near 2^32 to it could wrap and pass.
    if (h.content_length > avail - h.header_length)
        return false;
    out = h;
    return true;
}

// n must be at least 1, because the first octet is read for the sign before the loop.
std::int32_t ber_decode_int_content(const BYTE* p, std::uint32_t n)
{
    // Starting from all ones carries the sign into the upper bits: FF 7F ends as FFFFFF7F, which
    // is -129. With four octets the starting value is shifted out entirely.
    std::uint32_t v = (p[0] & 0x80) ? 0xFFFFFFFFu : 0u;
    for (std::uint32_t i = 0; i < n; ++i)
        v = (v << 8) | p[i];
    return static_cast<std::int32_t>(v);
}

int ber_int_contents(std::int32_t value, BYTE out[4])
{
    BYTE b[4];
    const std::uint32_t u = static_cast<std::uint32_t>(value);
    for (int i = 0; i < 4; ++i)
        b[i] = static_cast<BYTE>(u >> (24 - 8 * i));
    int first = 0;
    // A leading octet goes only if the next one still shows the same sign. 127 is 7F, but 128
    // stays 00 80, since 80 alone would read as -128. Stopping at 3 keeps one octet for 0 and -1.
    while (first < 3 && ((b[first] == 0x00 && b[first + 1] < 0x80) || (b[first] == 0xFF && b[first + 1] >= 0x80)))
        ++first;
    std::memcpy(out, b + first, static_cast<std::size_t>(4 - first));
    return 4 - first;
}

int ber_datetime_text(const XrDatetime& value, char out[32])
{
    const std::time_t t = static_cast<std::time_t>(value.get_utc());
    std::tm tm{};
    gmtime_r(&t, &tm);
    // The returned count leaves out the terminator, so callers can use it as the content length.
    return std::snprintf(out, 32, "%04d%02d%02d%02d%02d%02dZ", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                         tm.tm_hour, tm.tm_min, tm.tm_sec);
}

// Runs to the first zero character and does not check the room in out, so the caller must size the
// buffer for the worst case.
std::uint32_t ber_utf8_contents(const XrString& text, BYTE* out)
{
    BYTE* p = out;
    const TCHAR* s = text.c_str();
    // The loop has no step of its own: next_char moves i and write_utf8 moves p.
    for (int i = 0; s[i] != 0;)
        XrUTF8::write_utf8(XrUTF8::next_char(s, -1, i), p);
    return static_cast<std::uint32_t>(p - out);
}

bool ber_reserve(XrByteArray& out, int n)
{
    const int have = out.get_num_items();
    // Item counts are int, so a sum beyond INT32_MAX is refused before it is formed.
    if (n < 0 || n > INT32_MAX - have)
        return false;
    if (have + n <= out.get_capacity())
        return true;
    // Computed in 64 bits, as doubling a large capacity would overflow int. With capacity 100 and
    // 90 items, 20 more bytes give capacity 200, while 500 more give 590.
    const long long doubled = 2LL * out.get_capacity();
    const long long want = doubled > have + n ? (doubled < INT32_MAX ? doubled : INT32_MAX) : have + n;
    return out.set_capacity(static_cast<int>(want));
}

BYTE* ber_append_space(XrByteArray& out, int n)
{
    return ber_reserve(out, n) ? out.append_space(n) : nullptr;
}

bool ber_append_item(XrByteArray& out, int cls, bool constructed, std::uint32_t tag, const BYTE* contents,
                     std::uint32_t length)
{
    XR_ASSERT(tag <= max_tag_number);
    const int head = ber_tag_size(tag) + ber_length_size(length);
    if (length > static_cast<std::uint32_t>(INT32_MAX - head - out.get_num_items()))
        return false;
    // The array may move when it grows, so contents must not point into out.
    BYTE* p = ber_append_space(out, head + static_cast<int>(length));
    if (p == nullptr)
        return false;
    const int t = ber_encode_tag(cls, constructed, tag, p);
    ber_encode_length(length, p + t);
    // contents may be null for an empty item, and memcpy must not be given a null pointer even for
    // 0 bytes.
    if (length > 0)
        std::memcpy(p + head, contents, length);
    return true;
}

int ber_begin_constructed(XrByteArray& out)
{
    // An offset rather than a pointer is handed out, because later appends may move the array.
    const int start = out.get_num_items();
    // One tag octet and the longest length form.
    if (ber_append_space(out, max_length_octets + 1) == nullptr)
        return -1;
    return start;
}

// The length is whatever lies between the reserved header and the end of the array, so nested
// items must be ended or abandoned before the outer one.
bool ber_end_constructed(XrByteArray& out, int start, int cls, std::uint32_t tag)
{
    // A larger tag number would need more than the single tag octet reserved by begin.
    XR_ASSERT(tag < 31);
    const int reserved = max_length_octets + 1;
    const std::uint32_t length = static_cast<std::uint32_t>(out.get_num_items() - start - reserved);
    BYTE head[max_length_octets + 1];
    const int t = ber_encode_tag(cls, true, tag, head);
    const int n = t + ber_encode_length(length, head + t);
    // With start 10 and 3 content bytes the array holds 19 items. The header needs 2 of the 6
    // reserved bytes, so 4 are removed at offset 12 and 15 items remain.
    if (n < reserved)
        out.remove_range(start + n, reserved - n);
    std::memcpy(out.get_items() + start, head, static_cast<std::size_t>(n));
    return true;
}

void ber_abandon_constructed(XrByteArray& out, int start)
{
    out.remove_range(start, out.get_num_items() - start);
}

// ------------------------------------------------------------ XrBerRecord

XrBerRecord::XrBerRecord(BYTE* data, std::uint32_t length) : m_length(length), m_data(data), m_position(0)
{
    rewind();
}

// m_data is read from m_owned, which works because the class declares m_owned before it; members
// are initialised in declaration order.
XrBerRecord::XrBerRecord(std::unique_ptr<BYTE[]> data, std::uint32_t length)
    : m_length(length), m_owned(std::move(data)), m_data(m_owned.get()), m_position(0)
{
    rewind();
}

// Frees the bytes owned so far, so callers copy what they need first, and records borrowed from
// those bytes become invalid. The read position is left alone; callers must set it to suit the new
// header.
void XrBerRecord::replace_data(std::unique_ptr<BYTE[]> data, std::uint32_t length)
{
    m_owned = std::move(data);
    m_data = m_owned.get();
    m_length = length;
}

bool XrBerRecord::get_header(XrBerHeader& out) const
{
    return m_data != nullptr && ber_decode_header(m_data, m_length, out);
}

bool XrBerRecord::is(int cls, bool constructed, std::uint32_t tag) const
{
    XrBerHeader h;
    return get_header(h) && h.cls == cls && h.constructed == constructed && h.tag == tag;
}

void XrBerRecord::rewind()
{
    XrBerHeader h;
    // Without a readable header the position goes to the end of the bytes, and read_next reports
    // the failure when it decodes the header itself.
    m_position = get_header(h) ? h.header_length : m_length;
}

// ------------------------------------------------------------ encoders

std::unique_ptr<XrBerRecord> XrBerRecord::create(int cls, bool constructed, std::uint32_t tag, const BYTE* contents,
                                 std::uint32_t length)
{
    XR_ASSERT(tag <= max_tag_number);
    const std::uint32_t head = static_cast<std::uint32_t>(ber_tag_size(tag) + ber_length_size(length));
    // head + length is computed in 32 bits; a wrapped sum would allocate too small a block.
    XR_ASSERT(length <= UINT32_MAX - head);
    auto data = std::make_unique_for_overwrite<BYTE[]>(head + length);
    int n = ber_encode_tag(cls, constructed, tag, data.get());
    ber_encode_length(length, data.get() + n);
    if (length > 0)
        std::memcpy(data.get() + head, contents, length);
    return std::make_unique<XrBerRecord>(std::move(data), head + length);
}

std::unique_ptr<XrBerRecord> XrBerRecord::create_bool(bool value)
{
    const BYTE b = value ? 0xFF : 0x00;
    return create(XR_BER_UNIVERSAL, false, XR_BER_BOOLEAN, &b, 1);
}

std::unique_ptr<XrBerRecord> XrBerRecord::create_int(std::int32_t value)
{
    BYTE b[4];
    const int n = ber_int_contents(value, b);
    return create(XR_BER_UNIVERSAL, false, XR_BER_INTEGER, b, static_cast<std::uint32_t>(n));
}

std::unique_ptr<XrBerRecord> XrBerRecord::create_octet_string(const BYTE* bytes, std::uint32_t length)
{
    return create(XR_BER_UNIVERSAL, false, XR_BER_OCTET_STRING, bytes, length);
}

std::unique_ptr<XrBerRecord> XrBerRecord::create_octet_string(const XrByteArray& bytes)
{
    return create_octet_string(bytes.get_items(), static_cast<std::uint32_t>(bytes.get_num_items()));
}

std::unique_ptr<XrBerRecord> XrBerRecord::create_octet_string(const XrString& text)
{
    const int n = text.length();
    // Needed only until create has copied the bytes into the new record.
    const auto narrow = std::make_unique<BYTE[]>(static_cast<std::size_t>(n > 0 ? n : 1));
    for (int i = 0; i < n; ++i)
        narrow[i] = static_cast<BYTE>(text.char_at(i));
    return create_octet_string(narrow.get(), static_cast<std::uint32_t>(n));
}

std::unique_ptr<XrBerRecord> XrBerRecord::create_utf8_string(const XrString& text)
{
    // Sized for the longest sequence per character, since ber_utf8_contents does not check for
    // room; the extra byte keeps the size above 0 for an empty text.
    const auto utf8 = std::make_unique<BYTE[]>(XrUTF8::max_sequence * static_cast<std::size_t>(text.length()) + 1);
    const std::uint32_t n = ber_utf8_contents(text, utf8.get());
    return create(XR_BER_UNIVERSAL, false, XR_BER_UTF8_STRING, utf8.get(), n);
}

std::unique_ptr<XrBerRecord> XrBerRecord::create_visible_string(const char* text)
{
    return create(XR_BER_UNIVERSAL, false, XR_BER_VISIBLE_STRING, reinterpret_cast<const BYTE*>(text),
                  static_cast<std::uint32_t>(std::strlen(text)));
}

std::unique_ptr<XrBerRecord> XrBerRecord::create_null()
{
    return create(XR_BER_UNIVERSAL, false, XR_BER_NULL, nullptr, 0);
}

std::unique_ptr<XrBerRecord> XrBerRecord::create_sequence()
{
    // Starts with no contents; append_child rewrites the length as children are added.
    return create(XR_BER_UNIVERSAL, true, XR_BER_SEQUENCE, nullptr, 0);
}

std::unique_ptr<XrBerRecord> XrBerRecord::create_datetime(const XrDatetime& value)
{
    char text[32];
    const int n = ber_datetime_text(value, text);
    return create(XR_BER_UNIVERSAL, false, XR_BER_GENERALIZED_TIME, reinterpret_cast<const BYTE*>(text),
                  static_cast<std::uint32_t>(n));
}

// Builds a new block from the parent's tag, the new length, the old contents and the child. Each
// call copies all earlier contents, and the child's bytes are copied too, so the child is freed on
// return. The parent owns its bytes afterwards even if it borrowed them before.
void XrBerRecord::append_child(XrBerRecord* parent, std::unique_ptr<XrBerRecord> child)
{
    XR_ASSERT(parent != nullptr && child != nullptr);
    XrBerHeader h;
    const bool parsed = parent->get_header(h);
    XR_ASSERT(parsed);
    XR_ASSERT(h.constructed);
    const std::uint32_t tag_octets = h.header_length - static_cast<std::uint32_t>(ber_length_size(h.content_length));
    // The 16 spare bytes cover the new header, so the 32-bit sums below cannot wrap.
    XR_ASSERT(child->m_length <= UINT32_MAX - 16 - h.header_length - h.content_length);
    const std::uint32_t contents = h.content_length + child->m_length;
    const std::uint32_t head = tag_octets + static_cast<std::uint32_t>(ber_length_size(contents));
    auto data = std::make_unique_for_overwrite<BYTE[]>(head + contents);
    std::memcpy(data.get(), parent->m_data, tag_octets);
    ber_encode_length(contents, data.get() + tag_octets);
    std::memcpy(data.get() + head, parent->m_data + h.header_length, h.content_length);
    std::memcpy(data.get() + head + h.content_length, child->m_data, child->m_length);
    // The position is kept relative to the contents, since the length octets may grow: with 126
    // content bytes and a 3-byte child the header goes from 2 to 3 bytes. A reader that had
    // reached the end finds the new child next.
    const std::uint32_t consumed = parent->m_position - h.header_length;
    parent->replace_data(std::move(data), head + contents);
    parent->m_position = head + consumed;
}

void XrBerRecord::set_tag(XrBerRecord* record, std::uint32_t number, int cls, bool constructed)
{
    XR_ASSERT(record != nullptr);
    XR_ASSERT(number <= max_tag_number);
    int old_cls;
    bool old_constructed;
    std::uint32_t old_number;
    const int old_size = ber_decode_tag(record->m_data, record->m_length, &old_cls, &old_constructed, &old_number);
    XR_ASSERT(old_size > 0);
    BYTE tag[max_tag_octets];
    const int size = ber_encode_tag(cls, constructed, number, tag);
    // A tag of equal size is overwritten in place, so for a borrowing record the change shows in
    // the bytes it borrows, such as those of its parent. Any other size gives the record its own
    // copy and leaves the borrowed bytes as they were.
    if (size == old_size) {
        std::memcpy(record->m_data, tag, static_cast<std::size_t>(size));
        return;
    }
    const std::uint32_t rest = record->m_length - static_cast<std::uint32_t>(old_size);
    auto data = std::make_unique_for_overwrite<BYTE[]>(static_cast<std::uint32_t>(size) + rest);
    std::memcpy(data.get(), tag, static_cast<std::size_t>(size));
    std::memcpy(data.get() + size, record->m_data + old_size, rest);
    const std::uint32_t position = record->m_position;
    record->replace_data(std::move(data), static_cast<std::uint32_t>(size) + rest);
    // Moves with the contents: when a 1-octet tag becomes 3 octets, position 2 becomes 4.
    record->m_position = position - static_cast<std::uint32_t>(old_size) + static_cast<std::uint32_t>(size);
}

// ------------------------------------------------------------ decoders

int XrBerRecord::get_bool(bool& out) const
{
    // Like the other getters, this does not compare the tag; callers that need a certain type test
    // it with is().
    if (m_data == nullptr || m_length == 0)
        return XR_BER_MISSING;
    XrBerHeader h;
    // Tag, length and one content octet make 3 bytes, the shortest BOOLEAN.
    if (m_length < 3 || !get_header(h) || h.content_length < 1)
        return XR_BER_DAMAGED;
    out = m_data[h.header_length] != 0;
    return XR_BER_OK;
}

int XrBerRecord::get_int(std::int32_t& out) const
{
    if (m_data == nullptr || m_length == 0)
        return XR_BER_MISSING;
    XrBerHeader h;
    if (m_length < 2 || !get_header(h))
        return XR_BER_DAMAGED;
    // Judged by octet count, not value: a small number padded to five octets is refused as well.
    if (h.content_length > 4)
        return XR_BER_UNSUPPORTED;
    // An INTEGER has at least one content octet.
    if (h.content_length == 0)
        return XR_BER_DAMAGED;
    out = ber_decode_int_content(m_data + h.header_length, h.content_length);
    return XR_BER_OK;
}

// The pointer leads into this record's bytes and holds only until they are replaced or freed.
int XrBerRecord::get_content(const BYTE** out, std::uint32_t* length) const
{
    if (m_data == nullptr || m_length == 0)
        return XR_BER_MISSING;
    XrBerHeader h;
    if (!get_header(h))
        return XR_BER_DAMAGED;
    *out = m_data + h.header_length;
    *length = h.content_length;
    return XR_BER_OK;
}

int XrBerRecord::get_content(XrByteArray& out) const
{
    const BYTE* p;
    std::uint32_t n;
    const int r = get_content(&p, &n);
    if (r != XR_BER_OK)
        return r;
    // The array counts in int; a failed append is reported the same way as contents that are too
    // long.
    if (n > static_cast<std::uint32_t>(INT32_MAX) || !out.append(p, static_cast<int>(n)))
        return XR_BER_UNSUPPORTED;
    return XR_BER_OK;
}

int XrBerRecord::get_utf8_string(XrString& out) const
{
    const BYTE* p;
    std::uint32_t n;
    const int r = get_content(&p, &n);
    if (r != XR_BER_OK)
        return r;
    if (n > static_cast<std::uint32_t>(INT32_MAX))
        return XR_BER_UNSUPPORTED;
    // A text ends at its first NUL: one inside would cut off what follows
    // unseen (a name "mapdata" and NULs is no name "mapdata").
    if (n > 0 && std::memchr(p, 0, n) != nullptr)
        return XR_BER_UNSUPPORTED;
    // Decoded into a local text, so a failure halfway leaves out untouched.
    XrString text;
    if (!XrUTF8::decode_utf8(p, static_cast<int>(n), text))
        return XR_BER_UNSUPPORTED;
    out = text;
    return XR_BER_OK;
}

int XrBerRecord::get_datetime(XrDatetime& out) const
{
    const BYTE* p;
    std::uint32_t n;
    const int r = get_content(&p, &n);
    if (r != XR_BER_OK)
        return r;
    int year;
    // The length alone picks the form: 15 octets with a four-digit year, 13 with two digits. p
    // then steps past the year, so the later offsets suit both.
    if (n == 15) {
        year = digits(p, 4);
        p += 4;
    } else if (n == 13) {
        year = digits(p, 2);
        // Without this test the -1 of a bad digit would turn into the valid year 1999. 45 becomes
        // 2045 and 46 becomes 1946.
        if (year >= 0)
            year += year <= 45 ? 2000 : 1900;
        p += 2;
    } else {
        return XR_BER_UNSUPPORTED;
    }
    const int month = digits(p, 2);
    const int day = digits(p + 2, 2);
    const int hour = digits(p + 4, 2);
    const int minute = digits(p + 6, 2);
    const int second = digits(p + 8, 2);
    // A bad digit gives -1 and fails its range here. The month is tested before days_in_month uses
    // it as an index. Second 60 is let through for leap seconds and counts as second 0 of the next
    // minute.
    if (year < 0 || month < 1 || month > 12 || day < 1 || day > days_in_month(year, month) || hour < 0 ||
        hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 60)
        return XR_BER_UNSUPPORTED;
    const long long seconds = days_from_civil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) * 86400 +
                              hour * 3600LL + minute * 60LL + second;
    // 32-bit seconds: before 1970 they are negative; from 2038 to 2106 they
    // are kept as the unsigned value (as the date-time's text shows it).
    if (seconds < INT32_MIN || seconds > static_cast<long long>(UINT32_MAX))
        return XR_BER_UNSUPPORTED;
    // Going through unsigned keeps the low 32 bits: 2147483648, in January 2038, is stored as
    // -2147483648.
    out.set_utc(static_cast<int>(static_cast<std::uint32_t>(seconds)));
    return XR_BER_OK;
}

// ------------------------------------------------------------ children

int XrBerRecord::read_next(std::unique_ptr<XrBerRecord>& out)
{
    XrBerHeader parent;
    if (!get_header(parent))
        return m_data == nullptr ? XR_BER_MISSING : XR_BER_DAMAGED;
    // Cannot wrap, because get_header has checked that header and contents fit m_length.
    const std::uint32_t end = parent.header_length + parent.content_length;
    if (m_position < parent.header_length || m_position > end)
        return XR_BER_DAMAGED;
    if (m_position == end)
        return XR_BER_MISSING;
    XrBerHeader child;
    // Bounded by the end of this item's contents rather than by m_length, so bytes after the item
    // are never taken for a child. On failure the position stays, and another call fails the same
    // way.
    if (!ber_decode_header(m_data + m_position, end - m_position, child))
        return XR_BER_DAMAGED;
    const std::uint32_t size = child.header_length + child.content_length;
    out = std::make_unique<XrBerRecord>(m_data + m_position, size);
    m_position += size;
    return XR_BER_OK;
}

// Searches forward only, and skipped children are not revisited; call rewind() to look for an
// earlier one. If nothing matches, the position is left at the end, or at the child that could not
// be decoded.
int XrBerRecord::find(std::uint32_t tag, std::unique_ptr<XrBerRecord>& out, int index, int cls, int constructed)
{
    for (;;) {
        std::unique_ptr<XrBerRecord> child;
        const int r = read_next(child);
        if (r != XR_BER_OK)
            return r;
        XrBerHeader h;
        // Cannot fail, as read_next has just decoded the same header.
        child->get_header(h);
        const bool match = h.tag == tag && (cls == XR_BER_ANY_CLASS || h.cls == cls) &&
                           (constructed == XR_BER_ANY_FORM || h.constructed == (constructed != 0));
        // index drops only on a match: with child tags 2, 4, 2, searching tag 2 with index 1
        // returns the third child.
        if (match && index-- == 0) {
            out = std::move(child);
            return XR_BER_OK;
        }
    }
}

// ------------------------------------------------------------ XrBerIntRecord

XrBerIntRecord::XrBerIntRecord(std::int32_t value) : XrBerRecord(std::unique_ptr<BYTE[]>(), 0)
{
    // The base starts out empty, so the encoded bytes are copied over from a temporary record,
    // which keeps its own block.
    const std::unique_ptr<XrBerRecord> r = create_int(value);
    auto data = std::make_unique_for_overwrite<BYTE[]>(r->get_length());
    std::memcpy(data.get(), r->get_data(), r->get_length());
    replace_data(std::move(data), r->get_length());
    // The base constructor left the position at 0, and replace_data does not move it.
    rewind();
}

std::int32_t XrBerIntRecord::get_value() const
{
    // get_int leaves v alone when it fails, which is where the 0 comes from; a real 0 looks the
    // same to the caller.
    std::int32_t v = 0;
    get_int(v);
    return v;
}
