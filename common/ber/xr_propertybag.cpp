/*
 * Keeps lists of typed values under integer keys and converts the whole to and from BER. The add
 * methods wrap a plain value in an object and meet in add_owned, which makes the key table and the
 * key's list on first use; the typed reads meet in take, which checks key, index and type.
 * Encoding walks the table and has each value append itself, so nested bags recurse through the
 * same virtual call. Decoding goes from decode_record to decode_children and decode_value, which
 * call each other for nested bags and store through add_owned.
 */
#include "common/ber/xr_propertybag.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <utility>

#include "common/ber/xr_berreader.h"
#include "common/ber/xr_berrecord.h"
#include "common/misc/xr_utf8.h"

namespace {

// How a value item was taken.
enum DecodeResult {
    DECODED = 0,
    LEFT_OUT = 1,  // a nested bag that could not be decoded: skipped
    UNDECODABLE = 2,
    TOO_DEEP = 3,  // nesting beyond max_decode_depth: the whole decode fails
};

// Class, form and tag are compared together, since the same tag number means another type in
// another class.
bool is_universal(const XrBerHeader& h, bool constructed, std::uint32_t tag)
{
    return h.cls == XR_BER_UNIVERSAL && h.constructed == constructed && h.tag == tag;
}

// A new T, or null when memory runs out.
template <class T, class... A>
std::unique_ptr<T> make_nothrow(A&&... args)
{
    // When the allocation fails the constructor does not run, so a unique_ptr passed in by move
    // still holds its object and its owner frees it.
    return std::unique_ptr<T>(new (std::nothrow) T(std::forward<A>(args)...));
}

} // namespace

// ------------------------------------------------------------ values

std::unique_ptr<XrBerRecord> XrPropertyBagValue::to_ber() const
{
    // The size is an estimate and only sets the starting capacity: an int starts at 4 + 16 = 20
    // bytes, a blob of 5000 bytes at the cap of 1024.
    XrByteArray bytes(static_cast<int>(get_encoded_size() < 1024 ? get_encoded_size() + 16 : 1024), 0);
    if (!append_ber(bytes))
        return nullptr;
    const std::uint32_t n = static_cast<std::uint32_t>(bytes.get_num_items());
    // The record gets a buffer of its own with exactly n bytes, as the array ends with this
    // method.
    auto data = std::make_unique<BYTE[]>(n);
    std::memcpy(data.get(), bytes.get_items(), n);
    return std::make_unique<XrBerRecord>(std::move(data), n);
}

bool XrPropertyBagValueBool::append_ber(XrByteArray& out) const
{
    // BER reads any non-zero byte as true; 0xFF is the one that DER allows.
    const BYTE b = m_value ? 0xFF : 0x00;
    return ber_append_item(out, XR_BER_UNIVERSAL, false, XR_BER_BOOLEAN, &b, 1);
}

bool XrPropertyBagValueInt::append_ber(XrByteArray& out) const
{
    // Four bytes hold the longest contents of a 32-bit INTEGER; n tells how many are in use.
    BYTE b[4];
    const int n = ber_int_contents(m_value, b);
    return ber_append_item(out, XR_BER_UNIVERSAL, false, XR_BER_INTEGER, b, static_cast<std::uint32_t>(n));
}

// Fixed notation is kept only when it has at most 20 characters and reads back to the same value.
// 0.5 gives "0.500000" and stays. 0.1234567 gives "0.123457", which reads back differently, so the
// second conversion writes "0.1234567". 1e15 would take 23 characters and becomes "1e+15".
int XrPropertyBagValueDouble::format(double value, char text[32])
{
    // "%f" without the locale's decimal separator; when six decimals lose
    // part of the value (or the text would be long), the shortest text that
    // reads back exactly.
    std::to_chars_result r = std::to_chars(text, text + 31, value, std::chars_format::fixed, 6);
    if (r.ec == std::errc() && r.ptr - text <= 20) {
        double back;
        const std::from_chars_result b = std::from_chars(text, r.ptr, back);
        // NaN is not equal to itself, so it needs a test of its own to pass.
        if (b.ec == std::errc() && (back == value || std::isnan(value))) {
            *r.ptr = 0;
            return static_cast<int>(r.ptr - text);
        }
    }
    r = std::to_chars(text, text + 31, value);
    // The shortest text of a double has at most 24 characters, as in -2.2250738585072014e-308, so
    // 31 are enough and one place is left for the terminator.
    XR_ASSERT(r.ec == std::errc());
    *r.ptr = 0;
    return static_cast<int>(r.ptr - text);
}

// The number must take up the whole text: "12abc" and an empty text fail, and out then keeps its
// value.
bool XrPropertyBagValueDouble::parse(const BYTE* text, std::size_t length, double& out)
{
    const char* begin = reinterpret_cast<const char*>(text);
    const char* end = begin + length;
    // A terminator written along with the text ends it.
    const char* nul = static_cast<const char*>(std::memchr(begin, 0, length));
    if (nul != nullptr)
        end = nul;
    // from_chars does not accept a leading plus sign.
    if (begin != end && *begin == '+')
        ++begin;
    double v;
    const std::from_chars_result r = std::from_chars(begin, end, v);
    if (r.ec != std::errc() || r.ptr != end)
        return false;
    out = v;
    return true;
}

bool XrPropertyBagValueDouble::append_ber(XrByteArray& out) const
{
    char text[32];
    const int n = format(m_value, text);
    return ber_append_item(out, XR_BER_UNIVERSAL, false, XR_BER_VISIBLE_STRING, reinterpret_cast<const BYTE*>(text),
                           static_cast<std::uint32_t>(n));
}

bool XrPropertyBagValueString::append_ber(XrByteArray& out) const
{
    // The size of the length field depends on the UTF-8 length n, known only after the conversion.
    // The text is therefore written behind room for the widest header and then closed up. For n =
    // 3 the header takes 2 bytes: the text moves from p + 6 to p + 2, and what lies beyond start +
    // 5 is cut off.
    const int start = out.get_num_items();
    const int room = XrUTF8::max_sequence * m_value.length();
    // Header (1 + 5) and the contents written in place, then moved down.
    BYTE* p = ber_append_space(out, 6 + room);
    if (p == nullptr)
        return false;
    const std::uint32_t n = ber_utf8_contents(m_value, p + 6);
    const int t = ber_encode_tag(XR_BER_UNIVERSAL, false, XR_BER_UTF8_STRING, p);
    const int head = t + ber_encode_length(n, p + t);
    // Source and target can overlap, which memcpy does not allow.
    std::memmove(p + head, p + 6, n);
    out.remove_range(start + head + static_cast<int>(n), out.get_num_items() - start - head - static_cast<int>(n));
    return true;
}

bool XrPropertyBagValueDatetime::append_ber(XrByteArray& out) const
{
    char text[32];
    const int n = ber_datetime_text(m_value, text);
    return ber_append_item(out, XR_BER_UNIVERSAL, false, XR_BER_GENERALIZED_TIME,
                           reinterpret_cast<const BYTE*>(text), static_cast<std::uint32_t>(n));
}

bool XrPropertyBagValueBlob::append_ber(XrByteArray& out) const
{
    // A value without an array is written as an empty OCTET STRING, so its key still has a value
    // after it.
    if (m_value == nullptr)
        return ber_append_item(out, XR_BER_UNIVERSAL, false, XR_BER_OCTET_STRING, nullptr, 0);
    return ber_append_item(out, XR_BER_UNIVERSAL, false, XR_BER_OCTET_STRING, m_value->get_items(),
                           static_cast<std::uint32_t>(m_value->get_num_items()));
}

// ------------------------------------------------------------ XrPropertyBag

XrPropertyBag::XrPropertyBag() : XrPropertyBagValue(TYPE_BAG) {}

XrPropertyBag::~XrPropertyBag()
{
    free_values();
}

void XrPropertyBag::free_values()
{
    if (m_table == nullptr)
        return;
    // The table holds plain pointers, so dropping it alone would leak the lists. Pointers obtained
    // from get_value or get_bag without removal are invalid after this.
    XrHash<int, ValueList*>::XrHashIterator it(*m_table);
    while (XrHash<int, ValueList*>::XrHashSlot* slot = it.get_next()) {
        const std::unique_ptr<ValueList> list(slot->value); // deleted with its values
        slot->value = nullptr;
    }
    m_table.reset();
}

// Null means that the key has no list. A list can also exist and be empty, once its values have
// been taken out.
XrPropertyBag::ValueList* XrPropertyBag::values_of(int key) const
{
    if (m_table == nullptr)
        return nullptr;
    ValueList* list = nullptr;
    return m_table->find(key, list) ? list : nullptr;
}

int XrPropertyBag::add_value(int key, XrPropertyBagValue* value)
{
    return add_owned(key, std::unique_ptr<XrPropertyBagValue>(value));
}

// A further value under a key is appended and replaces nothing: adding 7 and then 8 puts them at
// index 0 and 1. The unique_ptr holds the value up to the append, so an earlier return deletes it.
int XrPropertyBag::add_owned(int key, std::unique_ptr<XrPropertyBagValue> value)
{
    if (value == nullptr)
        return NULL_VALUE;
    if (m_table == nullptr)
        m_table = make_nothrow<XrHash<int, ValueList*>>(10, true, 80);
    ValueList* list = values_of(key);
    if (list == nullptr && m_table != nullptr) {
        // Released only after insert has succeeded; until then fresh deletes the list on failure.
        auto fresh = make_nothrow<ValueList>(10, 0);
        if (fresh != nullptr && m_table->insert(key, fresh.get()))
            list = fresh.release();
    }
    if (list == nullptr || !list->append(std::move(value)))
        return NOT_STORED;
    return OK;
}

int XrPropertyBag::add_bool(int key, bool value)
{
    return add_owned(key, make_nothrow<XrPropertyBagValueBool>(value));
}

int XrPropertyBag::add_int(int key, std::int32_t value)
{
    return add_owned(key, make_nothrow<XrPropertyBagValueInt>(value));
}

int XrPropertyBag::add_double(int key, double value)
{
    return add_owned(key, make_nothrow<XrPropertyBagValueDouble>(value));
}

int XrPropertyBag::add_string(int key, const XrString& value)
{
    return add_owned(key, make_nothrow<XrPropertyBagValueString>(value));
}

int XrPropertyBag::add_datetime(int key, const XrDatetime& value)
{
    return add_owned(key, make_nothrow<XrPropertyBagValueDatetime>(value));
}

int XrPropertyBag::add_blob(int key, std::unique_ptr<XrByteArray> value)
{
    // Tested here because add_owned sees only the wrapper, which is not null even around a null
    // array.
    if (value == nullptr)
        return NULL_VALUE;
    auto blob = make_nothrow<XrPropertyBagValueBlob>(std::move(value));
    if (blob == nullptr)
        return NOT_STORED;
    return add_owned(key, std::move(blob));
}

int XrPropertyBag::add_blob(int key, XrByteArray* value)
{
    return add_blob(key, std::unique_ptr<XrByteArray>(value));
}

int XrPropertyBag::add_bag(int key, std::unique_ptr<XrPropertyBag> value)
{
    // A bag stored in itself would recurse without end in get_encoded_size and append_ber.
    if (value.get() == this) {
        (void)value.release(); // the bag is its own owner's, never this one's
        return NOT_STORED;
    }
    return add_owned(key, std::move(value));
}

int XrPropertyBag::add_bag(int key, XrPropertyBag* value)
{
    return add_bag(key, std::unique_ptr<XrPropertyBag>(value));
}

int XrPropertyBag::get_value_count(int key) const
{
    ValueList* list = values_of(key);
    return list != nullptr ? list->get_num_items() : 0;
}

// Removal unlinks the value without deleting it, so the caller must then take ownership of out;
// without remove the bag still owns it. On an error both out and the bag stay as they were.
int XrPropertyBag::take(int key, int index, int type, bool remove, XrPropertyBagValue*& out)
{
    ValueList* list = values_of(key);
    if (list == nullptr || index < 0 || index >= list->get_num_items())
        return NOT_FOUND;
    XrPropertyBagValue* v = list->get_item(index);
    if (v->get_type() != type)
        return WRONG_TYPE;
    if (remove)
        list->remove_item(index);
    out = v;
    return OK;
}

// The type is not checked, so call get_type before casting the result. The pointer holds until the
// value is removed or the bag is emptied.
int XrPropertyBag::get_value(int key, int index, XrPropertyBagValue*& out)
{
    ValueList* list = values_of(key);
    if (list == nullptr || index < 0 || index >= list->get_num_items())
        return NOT_FOUND;
    out = list->get_item(index);
    return OK;
}

// The typed reads share one shape: take the value, copy it out, delete it
// when it was removed.
#define XR_BAG_GET(method, out_type, value_class, type)                                 \
    int XrPropertyBag::method(int key, int index, out_type& out, bool remove)          \
    {                                                                                  \
        XrPropertyBagValue* v = nullptr;                                               \
        const int r = take(key, index, type, remove, v);                               \
        if (r != OK)                                                                   \
            return r;                                                                  \
        const std::unique_ptr<XrPropertyBagValue> removed(remove ? v : nullptr);        \
        out = static_cast<value_class*>(v)->get();                                     \
        return OK;                                                                     \
    }

// With remove set the value is deleted only after the copy, which matters for strings and
// datetimes, as their get returns a reference into the value. On an error out keeps what it had.
XR_BAG_GET(get_bool, bool, XrPropertyBagValueBool, TYPE_BOOL)
XR_BAG_GET(get_int, std::int32_t, XrPropertyBagValueInt, TYPE_INT)
XR_BAG_GET(get_double, double, XrPropertyBagValueDouble, TYPE_DOUBLE)
XR_BAG_GET(get_string, XrString, XrPropertyBagValueString, TYPE_STRING)
XR_BAG_GET(get_datetime, XrDatetime, XrPropertyBagValueDatetime, TYPE_DATETIME)

#undef XR_BAG_GET

int XrPropertyBag::take_blob(int key, int index, std::unique_ptr<XrByteArray>& out)
{
    XrPropertyBagValue* v = nullptr;
    const int r = take(key, index, TYPE_BLOB, true, v);
    if (r != OK)
        return r;
    const std::unique_ptr<XrPropertyBagValue> removed(v);
    // The array is moved out first, so deleting the wrapper on return does not delete it too.
    out = static_cast<XrPropertyBagValueBlob*>(v)->detach();
    // A blob that held no array is handed over as an empty one, so OK comes with a non-null out.
    if (out == nullptr)
        out = std::make_unique<XrByteArray>();
    return OK;
}

int XrPropertyBag::take_bag(int key, int index, std::unique_ptr<XrPropertyBag>& out)
{
    XrPropertyBagValue* v = nullptr;
    const int r = take(key, index, TYPE_BAG, true, v);
    // The bag is itself the value object, so unlike in take_blob there is no wrapper to delete.
    if (r == OK)
        out.reset(static_cast<XrPropertyBag*>(v));
    return r;
}

int XrPropertyBag::get_blob(int key, int index, XrByteArray*& out, bool remove)
{
    if (remove && out == nullptr) {
        std::unique_ptr<XrByteArray> taken;
        const int r = take_blob(key, index, taken);
        out = taken.release();
        return r;
    }
    XrPropertyBagValue* v = nullptr;
    // Read without removing at first: the value leaves the bag only after the copy has succeeded,
    // so a failed copy loses nothing.
    int r = take(key, index, TYPE_BLOB, false, v);
    if (r != OK)
        return r;
    // Owns a newly made array until the copy has succeeded. It stays null when the caller supplied
    // the array, and the release below then does nothing.
    std::unique_ptr<XrByteArray> fresh;
    XrByteArray* target = out;
    if (target == nullptr) {
        fresh = make_nothrow<XrByteArray>();
        target = fresh.get();
    }
    const XrByteArray* stored = static_cast<XrPropertyBagValueBlob*>(v)->get();
    if (target == nullptr ||
        !target->set(stored != nullptr ? stored->get_items() : nullptr, stored != nullptr ? stored->get_num_items() : 0))
        return NOT_STORED;
    out = target;
    fresh.release(); // the caller's now
    if (remove) {
        take(key, index, TYPE_BLOB, true, v);
        const std::unique_ptr<XrPropertyBagValue> removed(v);
    }
    return OK;
}

int XrPropertyBag::get_bag(int key, int index, XrPropertyBag*& out, bool remove)
{
    if (remove) {
        std::unique_ptr<XrPropertyBag> taken;
        const int r = take_bag(key, index, taken);
        out = r == OK ? taken.release() : out;
        return r;
    }
    XrPropertyBagValue* v = nullptr;
    const int r = take(key, index, TYPE_BAG, false, v);
    if (r == OK)
        out = static_cast<XrPropertyBag*>(v);
    return r;
}

// ------------------------------------------------------------ encoding

std::size_t XrPropertyBag::get_encoded_size() const
{
    std::size_t size = 0;
    if (m_table == nullptr)
        return size;
    XrHash<int, ValueList*>::XrHashIterator it(*m_table);
    while (XrHash<int, ValueList*>::XrHashSlot* slot = it.get_next()) {
        // The 9 allows for the key and the headers. An int counts 4 + 9 = 13 bytes, while a small
        // key with a small number takes 3 + 3 = 6. A double can need more than its 10, so the sum
        // is no upper bound.
        for (int i = 0; i < slot->value->get_num_items(); ++i)
            size += slot->value->get_item(i)->get_encoded_size() + 9;
    }
    return size;
}

bool XrPropertyBag::append_ber(XrByteArray& out) const
{
    // Each key is an INTEGER followed by one item. Key 5 with the value 7 gives INTEGER 5, INTEGER
    // 7; with 7 and 8 it gives INTEGER 5 and a SEQUENCE of both. A nested bag is a SET, which is
    // how decode_value tells it from a list of values.
    const int start = ber_begin_constructed(out);
    if (start < 0)
        return false;
    if (m_table != nullptr) {
        XrHash<int, ValueList*>::XrHashIterator it(*m_table);
        while (XrHash<int, ValueList*>::XrHashSlot* slot = it.get_next()) {
            ValueList* list = slot->value;
            const int n = list->get_num_items();
            // Taking out the last value leaves its list in the table. Its key must not be written,
            // or the next key would be read as its value.
            if (n == 0)
                continue;
            BYTE key[4];
            const int key_len = ber_int_contents(slot->key, key);
            if (!ber_append_item(out, XR_BER_UNIVERSAL, false, XR_BER_INTEGER, key, static_cast<std::uint32_t>(key_len))) {
                ber_abandon_constructed(out, start);
                return false;
            }
            if (n == 1) {
                // The key is already in the output, so a single value that cannot be made fails
                // the whole bag and everything from start is undone.
                if (!list->get_item(0)->append_ber(out)) {
                    ber_abandon_constructed(out, start);
                    return false;
                }
                continue;
            }
            const int seq = ber_begin_constructed(out);
            if (seq < 0) {
                ber_abandon_constructed(out, start);
                return false;
            }
            for (int i = 0; i < n; ++i)
                list->get_item(i)->append_ber(out); // a value that cannot be made is left out
            ber_end_constructed(out, seq, XR_BER_UNIVERSAL, XR_BER_SEQUENCE);
        }
    }
    return ber_end_constructed(out, start, XR_BER_UNIVERSAL, XR_BER_SET);
}

int XrPropertyBag::encode(XrByteArray& out) const
{
    // Reserving is only a hint: the result is ignored, and a very large estimate skips it.
    const std::size_t estimate = get_encoded_size();
    if (estimate < static_cast<std::size_t>(INT32_MAX / 2))
        ber_reserve(out, static_cast<int>(estimate));
    return append_ber(out) ? OK : NOT_STORED;
}

// ------------------------------------------------------------ decoding

int XrPropertyBag::decode(XrStorageAccessor* input)
{
    if (input == nullptr)
        return NULL_INPUT;
    // Emptied before the read, so input that cannot be read leaves an empty bag, while a null
    // input leaves the bag as it was.
    free_values();
    XrBerReader reader(input);
    std::unique_ptr<XrBerRecord> record;
    if (reader.read_record(record) != XrBerReader::OK)
        return NOT_DECODABLE;
    return decode_record(record.get());
}

int XrPropertyBag::decode_record(XrBerRecord* record)
{
    if (record == nullptr)
        return NULL_INPUT;
    free_values();
    m_left_out = 0;
    if (m_table == nullptr)
        m_table = make_nothrow<XrHash<int, ValueList*>>(10, true, 80);
    XrBerHeader h;
    // append_ber writes a SET; a SEQUENCE is accepted at the top as well and read the same way.
    if (!record->get_header(h) || !(is_universal(h, true, XR_BER_SET) || is_universal(h, true, XR_BER_SEQUENCE)))
        return NOT_DECODABLE;
    record->rewind();
    // After a failure the pairs read before the bad one are still in the bag.
    return decode_children(record, 0) == DECODED ? OK : NOT_DECODABLE;
}

// Reads the key / value pairs of a SET or SEQUENCE into this bag.
int XrPropertyBag::decode_children(XrBerRecord* record, int depth)
{
    // Kept across pairs: an item in key position that is not an INTEGER is passed over, and the
    // value after it goes under the previous key, or under 0 in the first pair.
    int key = 0;
    for (;;) {
        std::unique_ptr<XrBerRecord> first;
        int r = record->read_next(first);
        // Running out of items is a regular end only here, between two pairs.
        if (r == XR_BER_MISSING)
            return DECODED;
        if (r != XR_BER_OK)
            return UNDECODABLE;
        XrBerHeader h;
        first->get_header(h);
        if (is_universal(h, false, XR_BER_INTEGER)) {
            std::int32_t k;
            if (first->get_int(k) != XR_BER_OK)
                return UNDECODABLE;
            key = k;
        }
        std::unique_ptr<XrBerRecord> value;
        r = record->read_next(value);
        if (r != XR_BER_OK)
            return UNDECODABLE; // a key without a value
        r = decode_value(key, value.get(), depth);
        // LEFT_OUT passes this test, so the loop goes on with the next pair.
        if (r == UNDECODABLE || r == TOO_DEEP)
            return r;
    }
}

// Stores one item under the key, or several when the item is a SEQUENCE. UNDECODABLE fails the SET
// being read but only ends a SEQUENCE; TOO_DEEP is passed up through both.
int XrPropertyBag::decode_value(int key, XrBerRecord* item, int depth)
{
    XrBerHeader h;
    if (!item->get_header(h) || h.cls != XR_BER_UNIVERSAL)
        return UNDECODABLE;
    if (h.constructed) {
        if (h.tag != XR_BER_SET && h.tag != XR_BER_SEQUENCE)
            return UNDECODABLE;
        // Lists count as levels too. The top bag's values have depth 0, so 32 bags nested as
        // single values are accepted and the 33rd fails; when each bag sits in a list, 16 are.
        if (depth >= max_decode_depth)
            return TOO_DEEP;
        if (h.tag == XR_BER_SET) {
            auto nested = make_nothrow<XrPropertyBag>();
            if (nested == nullptr)
                return UNDECODABLE;
            nested->m_table = make_nothrow<XrHash<int, ValueList*>>(10, true, 80);
            const int r = nested->decode_children(item, depth + 1);
            if (r == TOO_DEEP)
                return TOO_DEEP;
            // A bag that fails counts once, whatever it had left out itself: with 2 left out
            // inside before the failure, the count here still rises by 1. A bag that is kept adds
            // its own count instead.
            if (r != DECODED) {
                ++m_left_out;
                return LEFT_OUT;
            }
            m_left_out += nested->m_left_out;
            return add_owned(key, std::move(nested)) == OK ? DECODED : UNDECODABLE;
        }
        // Several values under one key; an undecodable one ends the list.
        for (;;) {
            std::unique_ptr<XrBerRecord> child;
            if (item->read_next(child) != XR_BER_OK)
                return DECODED;
            // A SEQUENCE inside a SEQUENCE is flattened, as its values go under the same key. A
            // bag that is left out does not end the list.
            const int r = decode_value(key, child.get(), depth + 1);
            if (r == TOO_DEEP)
                return TOO_DEEP;
            if (r == UNDECODABLE)
                return DECODED;
        }
    }
    std::unique_ptr<XrPropertyBagValue> v;
    switch (h.tag) {
    case XR_BER_BOOLEAN: {
        bool b;
        if (item->get_bool(b) == XR_BER_OK)
            v = make_nothrow<XrPropertyBagValueBool>(b);
        break;
    }
    case XR_BER_INTEGER: {
        std::int32_t i;
        if (item->get_int(i) == XR_BER_OK)
            v = make_nothrow<XrPropertyBagValueInt>(i);
        break;
    }
    case XR_BER_OCTET_STRING: {
        // Empty contents still ask for a capacity of 1.
        auto bytes = make_nothrow<XrByteArray>(h.content_length > 0 ? static_cast<int>(h.content_length) : 1, 0);
        if (bytes != nullptr && item->get_content(*bytes) == XR_BER_OK) {
            v = make_nothrow<XrPropertyBagValueBlob>(std::move(bytes));
        }
        break;
    }
    case XR_BER_GENERALIZED_TIME:
    // Both time types become a datetime value, which append_ber writes as GeneralizedTime, so a
    // UTCTime changes its type when encoded again.
    case XR_BER_UTC_TIME: {
        XrDatetime t(0);
        if (item->get_datetime(t) == XR_BER_OK)
            v = make_nothrow<XrPropertyBagValueDatetime>(t);
        break;
    }
    case XR_BER_UTF8_STRING: {
        XrString s;
        if (item->get_utf8_string(s) == XR_BER_OK)
            v = make_nothrow<XrPropertyBagValueString>(s);
        break;
    }
    // Read as the text of a double, since strings are written as UTF8String; text that parse
    // rejects makes the item undecodable.
    case XR_BER_VISIBLE_STRING: {
        const BYTE* p;
        std::uint32_t n;
        double d;
        if (item->get_content(&p, &n) == XR_BER_OK && XrPropertyBagValueDouble::parse(p, n, d))
            v = make_nothrow<XrPropertyBagValueDouble>(d);
        break;
    }
    default:
        break;
    }
    // Reached by a failed read, a tag not listed above and a failed allocation alike.
    if (v == nullptr)
        return UNDECODABLE;
    return add_owned(key, std::move(v)) == OK ? DECODED : UNDECODABLE;
}
