// The contrast ratio of two sRGB colours, as readability guidelines
// measure it: 1 for equal colours up to 21 for black on white.
#pragma once

#include <algorithm>
#include <cmath>

// Relative luminance of an sRGB colour.
inline double xr_luminance(int r, int g, int b)
{
    auto lin = [](int c) {
        const double v = c / 255.0;
        return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * lin(r) + 0.7152 * lin(g) + 0.0722 * lin(b);
}

// The contrast ratio of two luminances.
inline double xr_contrast(double l1, double l2) { return (std::max(l1, l2) + 0.05) / (std::min(l1, l2) + 0.05); }
