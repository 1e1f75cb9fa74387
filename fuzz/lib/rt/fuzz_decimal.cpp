// The runtime library's decimal conversions on arbitrary text and doubles:
// reading a text gives the C library's double and stops where it stops
// (decimal input only), the shortest digits of a double read back as it,
// and e, f and g formatting writes what the C library writes.
#include "lib/rt/kolib.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The text: the bytes up to the first NUL; no hexadecimal numbers, which
    // the toolkit does not read.
    std::string text(reinterpret_cast<const char*>(data), size);
    text.resize(std::strlen(text.c_str()));
    if (text.find_first_of("xX") == std::string::npos) {
        char* ours_end;
        char* libc_end;
        const double ours = ko_strtod(text.c_str(), &ours_end);
        const double libc = std::strtod(text.c_str(), &libc_end);
        if (ours_end != libc_end && !std::isnan(libc))
            std::abort();
        if (!std::isnan(libc) && std::memcmp(&ours, &libc, sizeof ours) != 0)
            std::abort();
    }
    if (size < 8)
        return 0;
    double d;
    std::memcpy(&d, data, sizeof d);
    if (!std::isfinite(d))
        return 0;
    char digits[KO_DTOA_ROOM], text_back[KO_DTOA_ROOM + 16];
    int decpt, sign;
    ko_dtoa(d, 0, 0, &decpt, &sign, digits);
    std::snprintf(text_back, sizeof text_back, "%s0.%se%d", sign ? "-" : "", digits, decpt);
    if (std::strtod(text_back, nullptr) != d)
        std::abort();
    const int prec = size > 8 ? data[8] % 40 : 6;
    for (char conv : {'e', 'f', 'g'}) {
        char format[16], ours[1024], libc[1024];
        std::snprintf(format, sizeof format, "%%.%d%c", prec, conv);
        ko_snprintf(ours, sizeof ours, format, d);
        std::snprintf(libc, sizeof libc, format, d);
        if (std::strcmp(ours, libc) != 0)
            std::abort();
    }
    return 0;
}
