// The conversions between doubles and decimal text (ko_strtod, ko_dtoa),
// exact on big integers: the decimal value and the binary one are compared
// as whole numbers, so every result is correctly rounded.
#include "lib/rt/kolib.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

// A big integer of size class k: room for 2^k 32-bit words, of which 'wds'
// are in use (least significant first); sign is kept for the record's
// layout and is 0 for every number here.
struct KoBig {
    int k;
    int maxwds;
    int sign;
    int wds;
    std::uint32_t x[1];
};

KoBig* big_alloc(int k)
{
    const int words = 1 << k;
    auto* b = static_cast<KoBig*>(ko_malloc(sizeof(KoBig) + sizeof(std::uint32_t) * (words - 1)));
    if (!b)
        ko_fatal("decimal conversion: out of memory");
    b->k = k;
    b->maxwds = words;
    b->sign = 0;
    b->wds = 0;
    return b;
}

void big_free(KoBig* b) { ko_free(b); }

// A big integer with room for at least n words.
KoBig* big_room(int n)
{
    int k = 0;
    while ((1 << k) < n)
        ++k;
    return big_alloc(k);
}

KoBig* big_copy(const KoBig* a, int extra = 0)
{
    KoBig* b = big_room(a->wds + extra);
    b->wds = a->wds;
    std::memcpy(b->x, a->x, sizeof(std::uint32_t) * a->wds);
    return b;
}

KoBig* big_of(std::uint64_t v)
{
    KoBig* b = big_alloc(1);
    b->x[0] = static_cast<std::uint32_t>(v);
    b->x[1] = static_cast<std::uint32_t>(v >> 32);
    b->wds = b->x[1] ? 2 : v ? 1 : 0;
    return b;
}

// b * m + a, in place when it fits (b may be replaced).
KoBig* big_mul_add(KoBig* b, std::uint32_t m, std::uint32_t a)
{
    std::uint64_t carry = a;
    for (int i = 0; i < b->wds; ++i) {
        std::uint64_t y = std::uint64_t(b->x[i]) * m + carry;
        b->x[i] = static_cast<std::uint32_t>(y);
        carry = y >> 32;
    }
    if (carry) {
        if (b->wds == b->maxwds) {
            KoBig* c = big_copy(b, 1);
            big_free(b);
            b = c;
        }
        b->x[b->wds++] = static_cast<std::uint32_t>(carry);
    }
    return b;
}

KoBig* big_mul(const KoBig* a, const KoBig* b)
{
    KoBig* c = big_room(a->wds + b->wds);
    c->wds = a->wds + b->wds;
    std::memset(c->x, 0, sizeof(std::uint32_t) * c->wds);
    for (int i = 0; i < a->wds; ++i) {
        std::uint64_t carry = 0;
        for (int j = 0; j < b->wds; ++j) {
            std::uint64_t t = std::uint64_t(a->x[i]) * b->x[j] + c->x[i + j] + carry;
            c->x[i + j] = static_cast<std::uint32_t>(t);
            carry = t >> 32;
        }
        c->x[i + b->wds] = static_cast<std::uint32_t>(carry);
    }
    while (c->wds > 0 && !c->x[c->wds - 1])
        --c->wds;
    return c;
}

// b * 2^n as a new number.
KoBig* big_shl(const KoBig* b, int n)
{
    const int words = n / 32, bits = n % 32;
    KoBig* c = big_room(b->wds + words + 1);
    std::memset(c->x, 0, sizeof(std::uint32_t) * words);
    std::uint32_t carry = 0;
    for (int i = 0; i < b->wds; ++i) {
        c->x[i + words] = bits ? (b->x[i] << bits) | carry : b->x[i];
        carry = bits ? b->x[i] >> (32 - bits) : 0;
    }
    c->wds = b->wds + words;
    if (carry)
        c->x[c->wds++] = carry;
    if (!b->wds)
        c->wds = 0;
    return c;
}

int big_cmp(const KoBig* a, const KoBig* b)
{
    if (a->wds != b->wds)
        return a->wds < b->wds ? -1 : 1;
    for (int i = a->wds - 1; i >= 0; --i)
        if (a->x[i] != b->x[i])
            return a->x[i] < b->x[i] ? -1 : 1;
    return 0;
}

// a -= b, for a >= b.
void big_sub(KoBig* a, const KoBig* b)
{
    std::int64_t borrow = 0;
    for (int i = 0; i < a->wds; ++i) {
        std::int64_t t = std::int64_t(a->x[i]) - (i < b->wds ? b->x[i] : 0) - borrow;
        borrow = t < 0;
        a->x[i] = static_cast<std::uint32_t>(t + (borrow << 32));
    }
    while (a->wds > 0 && !a->x[a->wds - 1])
        --a->wds;
}

// a + b as a new number.
KoBig* big_add(const KoBig* a, const KoBig* b)
{
    const int n = a->wds > b->wds ? a->wds : b->wds;
    KoBig* c = big_room(n + 1);
    std::uint64_t carry = 0;
    for (int i = 0; i < n; ++i) {
        carry += std::uint64_t(i < a->wds ? a->x[i] : 0) + (i < b->wds ? b->x[i] : 0);
        c->x[i] = static_cast<std::uint32_t>(carry);
        carry >>= 32;
    }
    c->wds = n;
    if (carry)
        c->x[c->wds++] = static_cast<std::uint32_t>(carry);
    return c;
}

int big_bits(const KoBig* b)
{
    if (!b->wds)
        return 0;
    return 32 * (b->wds - 1) + 32 - __builtin_clz(b->x[b->wds - 1]);
}

// The cache of powers of five: 5^(2^i), made on first use and kept until
// the process's clean-ups run.
struct Pow5Cache {
    KoBig* p[16];
    bool registered;
} g_pow5;

void free_pow5()
{
    for (KoBig*& p : g_pow5.p) {
        if (p)
            big_free(p);
        p = nullptr;
    }
    g_pow5.registered = false;
}

const KoBig* pow5_power(int i)
{
    if (!g_pow5.registered) {
        g_pow5.registered = true;
        ko_add_cleanup(free_pow5);
    }
    if (!g_pow5.p[i])
        g_pow5.p[i] = i == 0 ? big_of(5) : big_mul(pow5_power(i - 1), pow5_power(i - 1));
    return g_pow5.p[i];
}

// 5^n from the cache's squares.
KoBig* big_pow5(int n)
{
    KoBig* r = big_of(1);
    for (int i = 0; n; ++i, n >>= 1)
        if (n & 1) {
            KoBig* c = big_mul(r, pow5_power(i));
            big_free(r);
            r = c;
        }
    return r;
}

// b * 10^n (b is consumed).
KoBig* big_mul_pow10(KoBig* b, int n)
{
    if (n <= 0 || !b->wds)
        return b;
    KoBig* p = big_pow5(n);
    KoBig* m = big_mul(b, p);
    big_free(p);
    big_free(b);
    KoBig* c = big_shl(m, n);
    big_free(m);
    return c;
}

// 10^n.
KoBig* big_pow10(int n)
{
    KoBig* p = big_pow5(n);
    KoBig* c = big_shl(p, n);
    big_free(p);
    return c;
}

// The decimal digit r * 10 / s (below 10), leaving r * 10 mod s in r.
int next_digit(KoBig*& r, const KoBig* s)
{
    r = big_mul_add(r, 10, 0);
    int d = 0;
    while (big_cmp(r, s) >= 0) {
        big_sub(r, s);
        ++d;
    }
    return d;
}

double ten_pow(int n)
{
    static const double kTens[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                   1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    return kTens[n];
}

bool starts_with_nocase(const char* p, const char* word)
{
    for (; *word; ++p, ++word)
        if ((*p | 0x20) != *word)
            return false;
    return true;
}

// num / den rounded to the nearest double (ties to even), den > 0.
double big_ratio(KoBig* num, KoBig* den)
{
    // Scale so that the quotient has 65 or 66 bits: its low bits and the
    // remainder decide the rounding.
    const int sh = big_bits(den) - big_bits(num) + 65;
    KoBig* n = num;
    KoBig* d = den;
    if (sh > 0)
        n = big_shl(num, sh);
    else if (sh < 0)
        d = big_shl(den, -sh);
    unsigned __int128 q = 0;
    for (int i = 67; i >= 0; --i) {
        KoBig* t = big_shl(d, i);
        if (big_cmp(n, t) >= 0) {
            big_sub(n, t);
            q |= static_cast<unsigned __int128>(1) << i;
        }
        big_free(t);
    }
    const bool sticky = n->wds != 0;
    if (n != num)
        big_free(n);
    if (d != den)
        big_free(d);
    // value = q * 2^-sh; keep 53 bits, or fewer below the normal range.
    int bits = 0;
    for (unsigned __int128 v = q; v; v >>= 1)
        ++bits;
    const int exponent = bits - 1 - sh; // of the leading bit
    int lsb = exponent - 52;
    if (lsb < -1074)
        lsb = -1074;
    const int drop = lsb + sh;
    if (drop >= bits + 1)
        return 0.0; // below half the least subnormal
    unsigned __int128 kept = drop > 0 ? q >> drop : q;
    if (drop > 0) {
        const bool half = (q >> (drop - 1)) & 1;
        const bool rest = sticky || (drop > 1 && (q & ((static_cast<unsigned __int128>(1) << (drop - 1)) - 1)));
        if (half && (rest || (kept & 1)))
            ++kept;
    }
    if (lsb > 1023 - 52)
        return std::numeric_limits<double>::infinity();
    return std::ldexp(static_cast<double>(static_cast<std::uint64_t>(kept)), lsb);
}

} // namespace

double ko_strtod(const char* s, char** end)
{
    const char* p = s;
    while (*p == ' ' || (*p >= '\t' && *p <= '\r'))
        ++p;
    bool neg = false;
    if (*p == '+' || *p == '-')
        neg = *p++ == '-';
    auto finish = [&](double v, const char* at) {
        if (end)
            *end = const_cast<char*>(at);
        return neg ? -v : v;
    };
    if (starts_with_nocase(p, "inf"))
        return finish(std::numeric_limits<double>::infinity(), p + (starts_with_nocase(p, "infinity") ? 8 : 3));
    if (starts_with_nocase(p, "nan")) {
        const char* q = p + 3;
        if (*q == '(') {
            const char* r = q + 1;
            while ((*r >= '0' && *r <= '9') || ((*r | 0x20) >= 'a' && (*r | 0x20) <= 'z') || *r == '_')
                ++r;
            if (*r == ')')
                q = r + 1;
        }
        return finish(std::numeric_limits<double>::quiet_NaN(), q);
    }
    // Up to 800 significant digits are kept; a non-zero digit beyond them
    // only has to make the value larger than the kept ones say.
    const int kMaxDigits = 800;
    char digits[kMaxDigits + 1];
    int n = 0, exp10 = 0;
    bool any = false, dropped = false, point = false;
    for (;; ++p) {
        if (*p == '.' && !point) {
            point = true;
            continue;
        }
        if (*p < '0' || *p > '9')
            break;
        any = true;
        if (*p == '0' && n == 0) { // leading zeros
            if (point)
                --exp10;
            continue;
        }
        if (n < kMaxDigits) {
            digits[n++] = *p;
            if (point)
                --exp10;
        } else {
            dropped |= *p != '0';
            if (!point)
                ++exp10;
        }
    }
    if (!any) {
        neg = false;
        return finish(0.0, s);
    }
    if ((*p | 0x20) == 'e') {
        const char* q = p + 1;
        bool eneg = false;
        if (*q == '+' || *q == '-')
            eneg = *q++ == '-';
        if (*q >= '0' && *q <= '9') {
            long e = 0;
            for (; *q >= '0' && *q <= '9'; ++q)
                if (e < 100000)
                    e = e * 10 + (*q - '0');
            exp10 += static_cast<int>(eneg ? -e : e);
            p = q;
        }
    }
    if (dropped) {
        digits[n++] = '1';
        --exp10;
    }
    while (n > 0 && digits[n - 1] == '0') { // trailing zeros
        --n;
        ++exp10;
    }
    if (n == 0)
        return finish(0.0, p);
    if (n + exp10 > 310) {
        errno = ERANGE;
        return finish(std::numeric_limits<double>::infinity(), p);
    }
    if (n + exp10 < -330) {
        errno = ERANGE;
        return finish(0.0, p);
    }
    // Few digits and a small power of ten are exact doubles: one rounding.
    if (n <= 15 && exp10 >= -22 && exp10 <= 22) {
        double v = 0;
        for (int i = 0; i < n; ++i)
            v = v * 10 + (digits[i] - '0');
        return finish(exp10 < 0 ? v / ten_pow(-exp10) : v * ten_pow(exp10), p);
    }
    KoBig* num = big_of(0);
    for (int i = 0; i < n; ++i)
        num = big_mul_add(num, 10, static_cast<std::uint32_t>(digits[i] - '0'));
    num = big_mul_pow10(num, exp10 > 0 ? exp10 : 0);
    KoBig* den = exp10 < 0 ? big_pow10(-exp10) : big_of(1);
    const double v = big_ratio(num, den);
    big_free(num);
    big_free(den);
    if (v == 0.0 || std::isinf(v))
        errno = ERANGE;
    return finish(v, p);
}

int ko_dtoa(double x, int mode, int ndigits, int* decpt, int* sign, char* buf)
{
    *sign = std::signbit(x) ? 1 : 0;
    x = std::fabs(x);
    if (std::isnan(x) || std::isinf(x)) {
        std::strcpy(buf, std::isnan(x) ? "NaN" : "Infinity");
        *decpt = 9999;
        return static_cast<int>(std::strlen(buf));
    }
    if (x == 0) {
        std::strcpy(buf, "0");
        *decpt = 1;
        return 1;
    }
    // x = f * 2^e with a 53-bit f (fewer bits for subnormals).
    int e2 = 0;
    const double m = std::frexp(x, &e2);
    std::uint64_t f = static_cast<std::uint64_t>(std::ldexp(m, 53));
    e2 -= 53;
    if (e2 < -1074) {
        f >>= -1074 - e2;
        e2 = -1074;
    }
    const bool even = (f & 1) == 0;
    // x = r / s; the neighbours are half an ulp away: mminus / s below and
    // mplus / s above (twice as far above at a power of two).
    const bool boundary = f == (std::uint64_t(1) << 52) && e2 > -1074;
    KoBig* r = big_of(f);
    KoBig* s = big_of(1);
    KoBig* mplus = big_of(1);
    KoBig* mminus = big_of(1);
    auto shl_into = [](KoBig*& b, int n) {
        if (n > 0) {
            KoBig* c = big_shl(b, n);
            big_free(b);
            b = c;
        }
    };
    // All four scaled by 2 (by 4 at a boundary) so the half ulps are whole.
    const int scale = boundary ? 2 : 1;
    shl_into(r, 1 + scale);
    shl_into(s, 1 + scale);
    shl_into(mplus, boundary ? 1 : 0);
    shl_into(mplus, 1);
    shl_into(mminus, 1);
    if (e2 > 0) {
        shl_into(r, e2);
        shl_into(mplus, e2);
        shl_into(mminus, e2);
    } else {
        shl_into(s, -e2);
    }
    // mplus and mminus are in units of s's scale: r/s = x, (r +- m)/s the
    // neighbours' midpoints. Scale by the decimal exponent k so that
    // x / 10^k lies in [0.1, 1).
    int k = static_cast<int>(std::ceil((e2 + 63 - __builtin_clzll(f)) * 0.30102999566398114 - 1e-10));
    if (k >= 0) {
        KoBig* p = big_pow10(k);
        KoBig* c = big_mul(s, p);
        big_free(p);
        big_free(s);
        s = c;
    } else {
        r = big_mul_pow10(r, -k);
        mplus = big_mul_pow10(mplus, -k);
        mminus = big_mul_pow10(mminus, -k);
    }
    // The estimate is the exponent or one below it: x / 10^k must be below
    // 1 (the upper midpoint included when the shortest mode may round up
    // to it).
    {
        KoBig* hi = mode == 0 ? big_add(r, mplus) : big_copy(r);
        if (big_cmp(hi, s) >= (mode != 0 || even ? 0 : 1)) {
            s = big_mul_add(s, 10, 0);
            ++k;
        }
        big_free(hi);
    }
    int n = 0;
    if (mode == 0) {
        for (;;) {
            int d = next_digit(r, s);
            mplus = big_mul_add(mplus, 10, 0);
            mminus = big_mul_add(mminus, 10, 0);
            const int low = big_cmp(r, mminus);
            KoBig* hi = big_add(r, mplus);
            const int high = big_cmp(hi, s);
            big_free(hi);
            const bool tc1 = even ? low <= 0 : low < 0;
            const bool tc2 = even ? high >= 0 : high > 0;
            if (!tc1 && !tc2) {
                buf[n++] = static_cast<char>('0' + d);
                continue;
            }
            if (tc1 && tc2) {
                KoBig* twice = big_shl(r, 1);
                const int c = big_cmp(twice, s);
                big_free(twice);
                if (c > 0 || (c == 0 && (d & 1)))
                    ++d;
            } else if (tc2) {
                ++d;
            }
            buf[n++] = static_cast<char>('0' + d);
            break;
        }
    } else {
        // ndigits significant digits (mode 2) or ndigits after the point
        // (mode 3), rounded half to even on the exact value.
        // A double's exact value has at most 767 significant digits: the
        // digits beyond them are zeros and round nothing.
        int want = mode == 3 ? k + ndigits : ndigits < 1 ? 1 : ndigits;
        if (want > KO_DTOA_ROOM - 2)
            want = KO_DTOA_ROOM - 2;
        for (int i = 0; i < want; ++i)
            buf[n++] = static_cast<char>('0' + next_digit(r, s));
        KoBig* twice = big_shl(r, 1);
        const int c = big_cmp(twice, s);
        big_free(twice);
        // Below the last place asked for (want < 0) nothing rounds up.
        const bool up = want >= 0 && (c > 0 || (c == 0 && n > 0 && ((buf[n - 1] - '0') & 1)));
        if (up) {
            int i = n - 1;
            while (i >= 0 && buf[i] == '9')
                buf[i--] = '0';
            if (i >= 0) {
                ++buf[i];
            } else {
                // All nines (or no digit): the carry makes a new leading 1.
                if (n > 0)
                    std::memmove(buf + 1, buf, static_cast<std::size_t>(n));
                buf[0] = '1';
                ++k;
                if (mode == 2 || n == 0)
                    ++n;
            }
        }
    }
    big_free(r);
    big_free(s);
    big_free(mplus);
    big_free(mminus);
    if (n == 0) { // rounded away below the last place
        std::strcpy(buf, "0");
        *decpt = 1;
        return 1;
    }
    while (n > 1 && buf[n - 1] == '0')
        --n;
    buf[n] = 0;
    *decpt = k;
    return n;
}

namespace {
// Writes e-style "d.ddde+XX" of the digits (exp10 the exponent of the first
// digit) with frac digits after the point.
int e_style(char* out, const char* digits, int n, int exp10, int frac, bool point, bool upper)
{
    int k = 0;
    out[k++] = digits[0];
    if (frac > 0 || point)
        out[k++] = '.';
    for (int i = 1; i <= frac; ++i)
        out[k++] = i < n ? digits[i] : '0';
    out[k++] = upper ? 'E' : 'e';
    out[k++] = exp10 < 0 ? '-' : '+';
    int e = exp10 < 0 ? -exp10 : exp10;
    char rev[8];
    int r = 0;
    do {
        rev[r++] = static_cast<char>('0' + e % 10);
        e /= 10;
    } while (e);
    if (r < 2)
        rev[r++] = '0';
    while (r)
        out[k++] = rev[--r];
    return k;
}

// Writes f-style "ddd.ddd" of the digits (the point after decpt digits)
// with frac digits after the point.
int f_style(char* out, const char* digits, int n, int decpt, int frac, bool point)
{
    int k = 0;
    if (decpt <= 0)
        out[k++] = '0';
    for (int i = 0; i < decpt; ++i)
        out[k++] = i < n ? digits[i] : '0';
    if (frac > 0 || point)
        out[k++] = '.';
    for (int i = 0; i < frac; ++i) {
        const int at = decpt + i;
        out[k++] = at >= 0 && at < n ? digits[at] : '0';
    }
    return k;
}
} // namespace

std::size_t ko_format_double_room(int prec) { return 420 + static_cast<std::size_t>(prec < 0 ? 0 : prec); }

int ko_format_double(char* out, double v, char conv, int prec, bool alt)
{
    char digits[KO_DTOA_ROOM];
    int decpt = 0, sign = 0;
    const bool upper = conv == 'E' || conv == 'G';
    const char c = static_cast<char>(conv | 0x20);
    if (c == 'f') {
        const int frac = prec < 0 ? 6 : prec;
        const int n = ko_dtoa(v, 3, frac, &decpt, &sign, digits);
        if (digits[0] == '0')
            decpt = 1;
        return f_style(out, digits, n, decpt, frac, alt);
    }
    if (c == 'e') {
        const int frac = prec < 0 ? 6 : prec;
        const int n = ko_dtoa(v, 2, frac + 1, &decpt, &sign, digits);
        return e_style(out, digits, n, digits[0] == '0' ? 0 : decpt - 1, frac, alt, upper);
    }
    // g: P significant digits, f-style when the exponent X lies in [-4, P).
    const int p = prec < 0 ? 6 : prec == 0 ? 1 : prec;
    int n = ko_dtoa(v, 2, p, &decpt, &sign, digits);
    const int x = digits[0] == '0' ? 0 : decpt - 1;
    if (x < p && x >= -4) {
        int frac = p - 1 - x;
        if (!alt)
            frac = n - decpt > 0 ? (n - decpt < frac ? n - decpt : frac) : 0;
        return f_style(out, digits, n, digits[0] == '0' ? 1 : decpt, frac, alt);
    }
    int frac = p - 1;
    if (!alt)
        frac = n - 1 < frac ? n - 1 : frac;
    return e_style(out, digits, n, x, frac, alt, upper);
}
