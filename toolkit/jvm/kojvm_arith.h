// Java's arithmetic where C++ differs: float-to-integer conversions saturate
// (NaN gives 0), and comparisons involving NaN give the instruction's own
// answer instead of an unordered result.
#pragma once

#include <cstdint>

inline std::int32_t ko_jvm_f2i(double x)
{
    if (x != x)
        return 0;
    if (x >= 2147483647.0)
        return INT32_MAX;
    if (x <= -2147483648.0)
        return INT32_MIN;
    return static_cast<std::int32_t>(x);
}

inline std::int64_t ko_jvm_f2l(double x)
{
    if (x != x)
        return 0;
    if (x >= 9223372036854775807.0)
        return INT64_MAX;
    if (x <= -9223372036854775808.0)
        return INT64_MIN;
    return static_cast<std::int64_t>(x);
}

// -1, 0 or 1; nan when either operand is NaN (-1 for fcmpl/dcmpl, 1 for
// fcmpg/dcmpg).
inline std::int32_t ko_jvm_fcmp(double a, double b, int nan)
{
    if (a != a || b != b)
        return nan;
    return a < b ? -1 : a > b ? 1 : 0;
}
