// Pixels of a screenshot, and where a shipped image shows on it.
#pragma once

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstdlib>
#include <utility>
#include <vector>

struct XrRgb {
    int r, g, b;
};

inline XrRgb xr_pixel(GdkPixbuf* pb, int x, int y)
{
    const guchar* p = gdk_pixbuf_get_pixels(pb) + y * gdk_pixbuf_get_rowstride(pb) + x * gdk_pixbuf_get_n_channels(pb);
    return XrRgb{p[0], p[1], p[2]};
}

// A pixbuf's pixels, read without library calls a pixel (a look at the
// whole screen reads hundreds of thousands of them).
class XrPixels {
public:
    explicit XrPixels(GdkPixbuf* pb)
        : data(gdk_pixbuf_read_pixels(pb)), stride(gdk_pixbuf_get_rowstride(pb)),
          channels(gdk_pixbuf_get_n_channels(pb)), w(gdk_pixbuf_get_width(pb)), h(gdk_pixbuf_get_height(pb))
    {
    }
    XrRgb at(int x, int y) const
    {
        const guint8* p = data + static_cast<ptrdiff_t>(y) * stride + x * channels;
        return XrRgb{p[0], p[1], p[2]};
    }
    int width() const { return w; }
    int height() const { return h; }

private:
    const guint8* data;
    int stride, channels, w, h;
};

struct XrSpot {
    int x = 0;
    int y = 0;
};

// The top-left corners where image shows on screen (each of its opaque
// pixels within a small tolerance), top to bottom.
inline std::vector<XrSpot> xr_find_image(GdkPixbuf* screen, GdkPixbuf* image)
{
    std::vector<XrSpot> out;
    if (screen == nullptr || image == nullptr || !gdk_pixbuf_get_has_alpha(image))
        return out;
    const int sw = gdk_pixbuf_get_width(screen), sh = gdk_pixbuf_get_height(screen);
    const int iw = gdk_pixbuf_get_width(image), ih = gdk_pixbuf_get_height(image);
    struct Px {
        int x, y, r, g, b;
    };
    std::vector<Px> opaque;
    const guchar* ip = gdk_pixbuf_get_pixels(image);
    const int is = gdk_pixbuf_get_rowstride(image);
    for (int y = 0; y < ih; ++y)
        for (int x = 0; x < iw; ++x) {
            const guchar* p = ip + y * is + 4 * x;
            if (p[3] == 255)
                opaque.push_back({x, y, p[0], p[1], p[2]});
        }
    if (opaque.empty())
        return out;
    // The first test pixels spread over the image.
    if (opaque.size() > 1)
        std::swap(opaque[1], opaque[opaque.size() / 2]);
    const XrPixels px(screen);
    for (int y = 0; y + ih <= sh; ++y)
        for (int x = 0; x + iw <= sw; ++x) {
            bool match = true;
            for (const Px& p : opaque) {
                const XrRgb c = px.at(x + p.x, y + p.y);
                if (std::abs(c.r - p.r) > 8 || std::abs(c.g - p.g) > 8 || std::abs(c.b - p.b) > 8) {
                    match = false;
                    break;
                }
            }
            if (match) {
                out.push_back({x, y});
                x += iw - 1;
            }
        }
    return out;
}
