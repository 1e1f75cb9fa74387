// Contrast and brightness of theme colours, worked in an integer HSV model.
#include "common/visualization/xr_visualsetting.h"

#include <cmath>
#include <numbers>

namespace {

// Integer HSV model: hue in whole degrees (-1 for grey), saturation and
// value 0..255; conversions round to nearest.
void rgb_to_hsv(int r, int g, int b, int& h, int& s, int& v)
{
    int max = r;
    int which = 0;
    if (g > max) {
        max = g;
        which = 1;
    }
    if (b > max) {
        max = b;
        which = 2;
    }
    int min = r < g ? r : g;
    if (b < min)
        min = b;
    const int delta = max - min;
    v = max;
    s = max != 0 ? (max + delta * 510) / (2 * max) : 0;
    if (s == 0) {
        h = -1;
        return;
    }
    const int diff = which == 0 ? g - b : (which == 1 ? b - r : r - g);
    long long num = 60LL * diff + 120LL * which * delta; // hue x delta
    if (num < 0)
        num += 360LL * delta;
    h = static_cast<int>((2 * num + delta) / (2LL * delta));
}

// False (channels untouched) for a saturation or value outside 0..255 or a
// hue below -1.
bool hsv_to_rgb(int h, int s, int v, int& r, int& g, int& b)
{
    if (h < -1 || s < 0 || s > 255 || v < 0 || v > 255)
        return false;
    if (h == -1 || s == 0) {
        r = g = b = v;
        return true;
    }
    h %= 360;
    const int sector = h / 60;
    const int f = h % 60;
    // 15300 = 60 x 255: the ramps are v x (1 - s x f / 15300), rounded.
    const int p = ((255 - s) * v * 2 + 255) / 510;
    const int falling = (2 * v * (15300 - s * f) + 15300) / 30600;
    const int rising = (2 * v * (15300 - s * (60 - f)) + 15300) / 30600;
    switch (sector) {
    case 0: r = v; g = rising; b = p; break;
    case 1: r = falling; g = v; b = p; break;
    case 2: r = p; g = v; b = rising; break;
    case 3: r = p; g = falling; b = v; break;
    case 4: r = rising; g = p; b = v; break;
    default: r = v; g = p; b = falling; break;
    }
    return true;
}

} // namespace

void XrVisualSetting::adjust_color(int contrast, int brightness, int& r, int& g, int& b)
{
    if (contrast == 0)
        return;
    if (r < 0 || r > 255 || g < 0 || g > 255 || b < 0 || b > 255)
        return;
    const double sign = contrast < 0 ? -1.0 : 1.0;
    const long long magnitude = contrast < 0 ? -static_cast<long long>(contrast) : contrast;
    const double k = static_cast<double>(magnitude < 100 ? magnitude : 100) / 100.0;

    int h = 0, s = 0, value = 0;
    rgb_to_hsv(r, g, b, h, s, value);

    double v = value / 255.0;
    const double t = (std::sin((v - 0.5) * std::numbers::pi) + 1) * k - v;
    v += sign * t * k;
    if (v < 0)
        v = 0;
    if (v > 1)
        v = 1;
    const long long scaled = static_cast<long long>(static_cast<int>(v * 255)) * brightness / 100;
    if (scaled < 0 || scaled > 255)
        return; // out of range: the colour stays
    int nr = r, ng = g, nb = b;
    if (hsv_to_rgb(h, s, static_cast<int>(scaled), nr, ng, nb)) {
        r = nr;
        g = ng;
        b = nb;
    }
}
