/*
 * Looks up character properties in sorted static tables, converts between code points and UTF-8,
 * and turns floating-point values into bytes and back. Two binary searches serve the property
 * lookups, one for single code points and one for ranges. Checking, comparing, appending and the
 * 8-bit conversion build on ko_utf8_decode and ko_utf8_encode. The decoder reports malformed input
 * only through the sequence length, so code that needs well-formed text runs ko_utf8_check first.
 */
#include "lib/unicode/kounicode.h"

#include "lib/rt/kolib.h"
#include "lib/unicode/kounicode_tables.h"

#include <cstring>

namespace {

// Binary search of a table sorted by key(row); null when c is not there.
template <class Row, class Key>
const Row* find_exact(const Row* rows, int count, std::int32_t c, Key key)
{
    int lo = 0, hi = count;
    while (lo < hi) {
        int mid = (lo + hi) / 2;
        if (key(rows[mid]) == c)
            return &rows[mid];
        if (key(rows[mid]) < c)
            lo = mid + 1;
        else
            hi = mid;
    }
    return nullptr;
}

// Binary search of sorted, disjoint [first, last] rows; null when no row holds c.
template <class Row>
const Row* find_range(const Row* rows, int count, std::int32_t c)
{
    int lo = 0, hi = count;
    while (lo < hi) {
        int mid = (lo + hi) / 2;
        // Rows are sorted and disjoint, so a row wholly above c rules out those after it, and one
        // wholly below rules out those before it.
        if (rows[mid].first > c)
            hi = mid;
        else if (rows[mid].last < c)
            lo = mid + 1;
        else
            return &rows[mid];
    }
    return nullptr;
}

constexpr auto single_from = [](const auto& s) { return s.from; };

} // namespace

// Singles are tried before ranges, so a single row wins over a range that also covers c. A code
// point in neither comes back unchanged.
std::int32_t ko_unicode_to_case(std::int32_t c, int mapping)
{
    const KoCaseTables& t = mapping ? ko_unicode_upper_tables : ko_unicode_lower_tables;
    if (c < 0x10000) {
        if (const KoCaseSingle16* s = find_exact(t.bmp_singles, t.bmp_single_count, c, single_from))
            return s->to;
        // The 16-bit cast wraps the sum, which lets an unsigned delta shift downwards: 0x61 +
        // 0xFFE0 is 0x10041, cut to 0x41.
        if (const KoCaseRange16* r = find_range(t.bmp_ranges, t.bmp_range_count, c))
            return static_cast<std::uint16_t>(c + r->delta);
        return c;
    }
    if (const KoCaseSingle32* s = find_exact(t.sup_singles, t.sup_single_count, c, single_from))
        return s->to;
    if (const KoCaseRange32* r = find_range(t.sup_ranges, t.sup_range_count, c))
        return c + r->delta;
    return c;
}

// A category outside 0 to 29 ends the process. Category 0 gives false without a lookup, as do code
// points above 0xFFFF, because the rows hold 16-bit values.
bool ko_unicode_in_category(std::int32_t c, int category)
{
    if (category >= 30 || category < 0)
        ko_fatal("%s:%d: Unreachable code reached", "lib/unicode/kounicode_ucd_general", 1006);
    if (category == 0 || c < 0 || c > 0xFFFF)
        return false;
    const KoCategoryTable& t = ko_unicode_categories[category];
    return find_exact(t.singles, t.single_count, c, [](std::uint16_t v) { return v; })
        || find_range(t.ranges, t.range_count, c);
}

// Tries categories in ascending order, so the lowest match wins; 0 means none matched.
int ko_unicode_category(std::int32_t c)
{
    for (int k = 1; k < 30; ++k)
        if (ko_unicode_in_category(c, k))
            return k;
    return 0;
}

int ko_unicode_numeric_value(std::int32_t c)
{
    const KoNumericRow* r = find_range(ko_unicode_numeric, ko_unicode_numeric_count, c);
    if (!r)
        return -1;
    // This marker must be tested before the other negatives, which stand for one number shared by
    // the whole row: -50 gives 50 for each code point in it.
    if (r->value == -2)
        return -2;
    if (r->value < 0)
        return -r->value;
    // A non-negative value belongs to the row's first code point and rises by one per step: with
    // first 0x30 and value 0, 0x37 gives 7.
    return r->value + (c - r->first);
}

// Does not validate. A sequence cut off by length yields the bits read so far, while seq_len still
// gets the full size the lead byte asks for. A stray continuation byte, 0xFE or 0xFF gives size 0.
std::int32_t ko_utf8_decode(const unsigned char* b, std::size_t length, int* seq_len)
{
    if (length == 0) {
        if (seq_len)
            *seq_len = 0;
        return 0;
    }
    unsigned lead = b[0];
    int n = lead < 0x80 ? 1 : lead < 0xC0 ? 0 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : lead < 0xF8 ? 4 : lead < 0xFC ? 5 : lead < 0xFE ? 6 : 0;
    // The mask keeps the lead byte's payload. For C3 A9, n is 2, the mask 0xFF >> 3 is 0x1F, the
    // lead gives 3, and 3 << 6 | 0x29 makes 0xE9.
    std::int32_t c = n <= 1 ? (n == 1 ? lead : lead & 0x3F) : static_cast<std::int32_t>(lead & (0xFFu >> (n + 1)));
    for (int i = 1; i < n && std::size_t(i) < length; ++i)
        c = (c << 6) | (b[i] & 0x3F);
    if (seq_len)
        *seq_len = n;
    return c;
}

bool ko_utf8_check(const unsigned char* b, std::size_t length, std::int32_t max_cp, std::size_t* count)
{
    std::size_t i = 0, n = 0;
    while (i < length) {
        unsigned lead = b[i];
        if (lead == 0xFE || lead == 0xFF || (lead & 0xC0) == 0x80)
            return false;
        int len = 0;
        std::int32_t c = ko_utf8_decode(b + i, length - i, &len);
        // Must come before the loop below, which would read past the end on a truncated sequence.
        if (len == 0 || std::size_t(len) > length - i)
            return false;
        for (int k = 1; k < len; ++k)
            if ((b[i + k] & 0xC0) != 0x80)
                return false;
        // A max_cp of 0 means no upper limit.
        if (max_cp && c > max_cp)
            return false;
        i += len;
        ++n;
    }
    if (count)
        *count = n;
    return true;
}

int ko_utf8_encode(std::int32_t c, unsigned char* buf, std::size_t capacity)
{
    if (c < 0)
        return 0;
    int n = c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : c < 0x200000 ? 4 : c < 0x4000000 ? 5 : 6;
    if (std::size_t(n) > capacity)
        return 0;
    if (n == 1) {
        buf[0] = static_cast<unsigned char>(c);
        return 1;
    }
    static const unsigned char marks[7] = {0, 0, 0xC0, 0xE0, 0xF0, 0xF8, 0xFC};
    // Fills from the last byte back, six bits at a time. 0x20AC gives AC, then 82, and the
    // remaining 2 joins the mark 0xE0 as E2.
    for (int i = n - 1; i > 0; --i) {
        buf[i] = static_cast<unsigned char>(0x80 | (c & 0x3F));
        c >>= 6;
    }
    buf[0] = static_cast<unsigned char>(marks[n] | c);
    return n;
}

bool ko_utf8_append(KoBuffer* buffer, std::int32_t c)
{
    unsigned char tmp[6];
    int n = ko_utf8_encode(c, tmp, sizeof tmp);
    // The n > 0 test matters: ko_buffer_append takes a size of 0 as a request to measure
    // NUL-terminated text, which tmp does not hold.
    return n > 0 && ko_buffer_append(buffer, tmp, n);
}

int ko_utf8_casecmp(const char* a, long alen, const char* b, long blen)
{
    std::size_t na = alen < 0 ? std::strlen(a) : std::size_t(alen);
    std::size_t nb = blen < 0 ? std::strlen(b) : std::size_t(blen);
    std::size_t ia = 0, ib = 0;
    while (ia < na && ib < nb) {
        int la = 0, lb = 0;
        std::int32_t ca = ko_utf8_decode(reinterpret_cast<const unsigned char*>(a) + ia, na - ia, &la);
        std::int32_t cb = ko_utf8_decode(reinterpret_cast<const unsigned char*>(b) + ib, nb - ib, &lb);
        ca = ko_unicode_to_case(ca, 0);
        cb = ko_unicode_to_case(cb, 0);
        if (ca != cb)
            return ca < cb ? -1 : 1;
        // A size of 0 marks a byte that starts no sequence; stepping by one keeps the loop moving.
        ia += la > 0 ? la : 1;
        ib += lb > 0 ? lb : 1;
    }
    if (ia < na)
        return 1;
    if (ib < nb)
        return -1;
    return 0;
}

char* ko_utf8_to_8bit(const unsigned char* b, std::size_t length, char substitute, std::size_t* count)
{
    std::size_t n = 0;
    // This pass validates and counts; each code point becomes one byte, so n + 1 bytes hold the
    // text and its terminator.
    if (!ko_utf8_check(b, length, 0, &n))
        return nullptr;
    char* out = static_cast<char*>(ko_malloc(n + 1));
    if (!out)
        return nullptr;
    std::size_t i = 0, k = 0;
    while (i < length) {
        int len = 0;
        std::int32_t c = ko_utf8_decode(b + i, length - i, &len);
        out[k++] = c < 256 ? static_cast<char>(c) : substitute;
        i += len;
    }
    out[k] = 0;
    if (count)
        *count = n;
    return out;
}

double ko_double_from_int(std::int64_t i) { return static_cast<double>(i); }
float ko_float_from_int(std::int32_t i) { return static_cast<float>(i); }
namespace {
// volatile keeps the divisions below from being folded at compile time; at run time they yield
// infinity or NaN.
volatile double g_zero = 0.0;
volatile float g_fzero = 0.0f;
}
double ko_double_positive_infinity() { return 1.0 / g_zero; }
double ko_double_negative_infinity() { return -1.0 / g_zero; }
double ko_double_nan() { return g_zero / g_zero; }
float ko_float_positive_infinity() { return 1.0f / g_fzero; }
float ko_float_negative_infinity() { return -1.0f / g_fzero; }
float ko_float_nan() { return g_fzero / g_fzero; }
bool ko_double_is_nan(double x) { return x != x; }
bool ko_double_is_infinite(double x) { return x == ko_double_positive_infinity() || x == ko_double_negative_infinity(); }
bool ko_float_is_nan(float x) { return x != x; }
bool ko_float_is_infinite(float x) { return x == ko_float_positive_infinity() || x == ko_float_negative_infinity(); }

namespace {
// IEEE encoding by arithmetic alone: bias, exponent limits, fraction bits.
std::uint64_t encode(long double x, int bias, int emax, int emin, int fbits)
{
    int ebits = bias == 1023 ? 11 : 8;
    std::uint64_t sign = 0;
    if (x < 0)
        sign = 1, x = -x;
    std::uint64_t e = 0, frac = 0;
    if (x == 0) {
        // zero
    } else if (x >= 1) {
        int k = 0;
        // Scales x into [1, 2) while counting the exponent: 5.0 becomes 1.25 with k = 2. An
        // infinity is still at least 2 after emax halvings and gets the all-ones exponent.
        while (x >= 2 && k < emax)
            x /= 2, ++k;
        if (x >= 2) {
            e = (1u << ebits) - 1;
        } else {
            e = k + bias;
            x -= 1;
            for (int i = 0; i < fbits; ++i) {
                x *= 2;
                frac <<= 1;
                if (x >= 1)
                    frac |= 1, x -= 1;
            }
        }
    } else {
        int k = 0;
        // Stopping at emin leaves a subnormal below 1; it gets exponent 0 and has no leading 1 to
        // take off.
        while (x < 1 && k > emin)
            x *= 2, --k;
        bool subnormal = x < 1;
        if (subnormal) {
            e = 0;
        } else {
            e = k + bias;
            x -= 1;
        }
        for (int i = 0; i < fbits; ++i) {
            x *= 2;
            frac <<= 1;
            if (x >= 1)
                frac |= 1, x -= 1;
        }
    }
    return (sign << (ebits + fbits)) | (e << fbits) | frac;
}

long double decode(std::uint64_t bits, int bias, int ebits, int fbits)
{
    bool neg = (bits >> (ebits + fbits)) & 1;
    int e = static_cast<int>((bits >> fbits) & ((1u << ebits) - 1));
    std::uint64_t frac = bits & ((1ull << fbits) - 1);
    long double v;
    if (e == (1 << ebits) - 1) {
        if (frac)
            return ko_double_nan();
        v = ko_double_positive_infinity();
        return neg ? -v : v;
    }
    v = 0;
    // Halving after each bit, lowest first, leaves the top fraction bit worth 1/2.
    for (int i = 0; i < fbits; ++i) {
        if (frac & (1ull << i))
            v += 1;
        v /= 2;
    }
    // Exponent field 0 uses the same scale as field 1 but lacks the implicit leading 1.
    int exp = e ? e - bias : 1 - bias;
    if (e)
        v += 1;
    while (exp > 0)
        v *= 2, --exp;
    while (exp < 0)
        v /= 2, ++exp;
    return neg ? -v : v;
}
}

void ko_double_to_bytes(double x, unsigned char out[8])
{
    // NaN must not reach encode: its comparisons would all be false and the result would be the
    // bits of 1.0.
    if (ko_double_is_nan(x)) {
        std::memset(out, 0xFF, 8);
        return;
    }
    std::uint64_t b = encode(x, 1023, 1023, -1022, 52);
    // Most significant byte first: 5.0 becomes 40 14 and six zero bytes.
    for (int i = 0; i < 8; ++i)
        out[i] = static_cast<unsigned char>(b >> (56 - 8 * i));
}
double ko_double_from_bytes(const unsigned char in[8])
{
    std::uint64_t b = 0;
    for (int i = 0; i < 8; ++i)
        b = (b << 8) | in[i];
    return static_cast<double>(decode(b, 1023, 11, 52));
}
void ko_float_to_bytes(float x, unsigned char out[4])
{
    if (ko_float_is_nan(x)) {
        std::memset(out, 0xFF, 4);
        return;
    }
    std::uint64_t b = encode(x, 127, 127, -126, 23);
    for (int i = 0; i < 4; ++i)
        out[i] = static_cast<unsigned char>(b >> (24 - 8 * i));
}
float ko_float_from_bytes(const unsigned char in[4])
{
    std::uint64_t b = 0;
    for (int i = 0; i < 4; ++i)
        b = (b << 8) | in[i];
    return static_cast<float>(decode(b, 127, 8, 23));
}
