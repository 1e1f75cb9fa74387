// The runtime library's formatter on fuzzer-chosen conversions: every
// conversion of the input's text is formatted alone, with an argument of its
// type taken from the rest of the input, into a buffer of a chosen size. For
// the conversions the C library knows, both write the same bytes and give the
// same length; a text given with a precision is passed without its end.
#include "lib/rt/kolib.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Bytes of the input after the text, taken in turn (zeros once used up).
struct Args {
    const std::uint8_t* p;
    std::size_t n;
    std::uint64_t take(std::size_t bytes)
    {
        std::uint64_t v = 0;
        for (std::size_t i = 0; i < bytes; ++i) {
            v <<= 8;
            if (n)
                v |= *p++, --n;
        }
        return v;
    }
};

std::size_t g_size; // the output buffer's size

template <typename... T>
void both(const std::string& format, bool compare, T... args)
{
    std::vector<char> ours(g_size), libc(g_size);
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wformat-nonliteral"
#pragma clang diagnostic ignored "-Wformat-security"
    const int a = ko_snprintf(ours.data(), g_size, format.c_str(), args...);
    if (!compare)
        return;
    const int b = std::snprintf(libc.data(), g_size, format.c_str(), args...);
#pragma clang diagnostic pop
    if (a != b)
        std::abort();
    const std::size_t written = std::min<std::size_t>(a < 0 ? 0 : std::size_t(a), g_size - 1) + 1;
    if (std::memcmp(ours.data(), libc.data(), written) != 0)
        std::abort();
}

// One conversion with its '*' arguments first.
template <typename T>
void convert(const std::string& format, bool compare, const std::vector<int>& stars, T value)
{
    if (stars.empty())
        both(format, compare, value);
    else if (stars.size() == 1)
        both(format, compare, stars[0], value);
    else
        both(format, compare, stars[0], stars[1], value);
}

} // namespace

// The sanitizer's own check of the C library's arguments reads "%.s" as a
// text without a precision, past the end of a text that has none.
extern "C" const char* __asan_default_options() { return "check_printf=0"; }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    g_size = std::size_t(data[0]) * 8 + 1;
    const std::uint8_t* end = static_cast<const std::uint8_t*>(std::memchr(data + 1, 0, size - 1));
    const std::string text(reinterpret_cast<const char*>(data + 1), end ? std::size_t(end - data - 1) : size - 1);
    Args args{end ? end + 1 : data + size, end ? size - std::size_t(end + 1 - data) : 0};
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t start = i;
        const std::size_t percent = text.find('%', i);
        if (percent == std::string::npos)
            break;
        i = percent + 1;
        i = text.find_first_not_of("-+ #0", i);
        if (i == std::string::npos)
            break;
        std::vector<int> stars;
        long long width = 0, prec = -1;
        auto number = [&](long long& v) {
            if (i < text.size() && text[i] == '*') {
                ++i;
                stars.push_back(static_cast<std::int16_t>(args.take(2)));
                v = stars.back();
                return;
            }
            for (v = 0; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
                v = std::min(v * 10 + (text[i] - '0'), 1LL << 40);
        };
        number(width);
        if (i < text.size() && text[i] == '.') {
            ++i;
            number(prec);
        }
        const std::size_t length_at = i;
        i = text.find_first_not_of("hljtzqL", i);
        if (i == std::string::npos)
            break;
        const std::string length = text.substr(length_at, i - length_at);
        const char conv = text[i++];
        const std::string format = text.substr(start, i - start);
        // The C library pads wide fields byte by byte, and has no D, O, U.
        bool compare = std::llabs(width) <= 100000 && prec <= 100000;
        auto is = [&](std::initializer_list<const char*> set) {
            for (const char* s : set)
                if (length == s)
                    return true;
            return false;
        };
        switch (conv) {
        case 'd':
        case 'i':
        case 'o':
        case 'u':
        case 'x':
        case 'X': {
            compare = compare && is({"", "hh", "h", "l", "ll", "q", "L", "j", "z", "t"});
            const std::uint64_t v = args.take(8);
            if (length == "" || length == "h" || length == "hh")
                convert(format, compare, stars, static_cast<int>(v));
            else if (length == "l")
                convert(format, compare, stars, static_cast<long>(v));
            else if (length == "j")
                convert(format, compare, stars, static_cast<std::intmax_t>(v));
            else if (length == "z")
                convert(format, compare, stars, static_cast<std::size_t>(v));
            else if (length == "t")
                convert(format, compare, stars, static_cast<std::ptrdiff_t>(v));
            else
                convert(format, compare, stars, static_cast<long long>(v));
            break;
        }
        case 'D':
        case 'O':
        case 'U':
            convert(format, false, stars, static_cast<long>(args.take(8)));
            break;
        case 'c':
            convert(format, compare && length.empty(), stars, static_cast<int>(args.take(1)));
            break;
        case 'p':
            convert(format, compare && length.empty(), stars, reinterpret_cast<void*>(std::uintptr_t(args.take(8))));
            break;
        case 's': {
            // The text: up to 64 bytes of the input; with a precision no
            // longer than that, exactly that many bytes and no end.
            const std::size_t n = std::min<std::size_t>(args.take(1) % 65, args.n);
            const bool bounded = prec >= 0 && std::size_t(prec) <= n;
            std::vector<char> s(args.p, args.p + n);
            args.take(n);
            for (char& c : s)
                if (!c)
                    c = ' ';
            if (bounded)
                s.resize(std::size_t(prec));
            else
                s.push_back(0);
            convert(format, compare && length.empty(), stars, static_cast<const char*>(s.data()));
            break;
        }
        case 'e':
        case 'E':
        case 'f':
        case 'F':
        case 'g':
        case 'G': {
            // The digits of large precisions are fuzz_decimal's.
            if (prec > 1000)
                break;
            double d;
            const std::uint64_t bits = args.take(8);
            std::memcpy(&d, &bits, sizeof d);
            if (std::isnan(d))
                d = std::fabs(d); // the C library writes a sign on NaN, the toolkit not
            // The formatter reads a long double when the last modifier is "L".
            if (!length.empty() && length.back() == 'L')
                convert(format, compare && length == "L", stars, static_cast<long double>(d));
            else
                convert(format, compare && is({"", "l"}), stars, d);
            break;
        }
        case 'n':
            break; // writes, never prints: not given a variable here
        default:
            // Prints the character itself; the C library has its own meanings.
            convert(format, false, stars, 0);
            break;
        }
    }
    return 0;
}
