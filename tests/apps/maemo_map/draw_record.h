// Reading the navigator's draw record (KESTROVA_DRAW_RECORD): the texts and
// opaque areas of its last frame, and the checks of the screen's
// legibility made on them: texts of different layers that lie on each
// other, and the contrast of a text against the pixels around it.
#pragma once

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "support/xr_contrast.h"

namespace draw_record {

struct Pt {
    double x = 0, y = 0;
};

struct Item {
    bool text = false;
    std::string owner;
    unsigned rgb = 0;          // texts: the colour, 0xRRGGBB
    std::vector<Pt> corners;   // texts: the letters' box; fills: the rectangle
    std::string words;         // texts
};

struct Frame {
    long number = -1;
    long scale = 0;
    int rotation = 0;
    bool is_3d = false;
    std::vector<Item> items;
};

// The record's last frame; number -1 when the file cannot be read whole.
inline Frame read(const std::string& path)
{
    Frame f;
    std::ifstream in(path);
    std::string line;
    if (!std::getline(in, line))
        return f;
    std::istringstream head(line);
    std::string word;
    int flag = 0;
    if (!(head >> word >> f.number >> f.scale >> f.rotation >> flag) || word != "frame") {
        f.number = -1;
        return f;
    }
    f.is_3d = flag != 0;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        Item item;
        std::string kind;
        fields >> kind >> item.owner;
        if (kind == "text") {
            std::string colour;
            fields >> colour;
            item.rgb = static_cast<unsigned>(std::stoul(colour, nullptr, 16));
            for (int k = 0; k < 4; ++k) {
                Pt p;
                fields >> p.x >> p.y;
                item.corners.push_back(p);
            }
            fields.get();
            std::getline(fields, item.words);
            item.text = true;
        } else if (kind == "fill") {
            double l = 0, t = 0, r = 0, b = 0;
            fields >> l >> t >> r >> b;
            item.corners = {{l, t}, {r, t}, {r, b}, {l, b}};
        } else {
            continue;
        }
        if (!fields.fail())
            f.items.push_back(item);
    }
    return f;
}

inline double cross(const Pt& o, const Pt& a, const Pt& b) { return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x); }

// The polygon in counter-clockwise screen order (y down: the order whose
// signed area is positive).
inline std::vector<Pt> oriented(std::vector<Pt> poly)
{
    double area = 0;
    for (size_t i = 0; i < poly.size(); ++i)
        area += cross(Pt{}, poly[i], poly[(i + 1) % poly.size()]);
    if (area < 0)
        std::reverse(poly.begin(), poly.end());
    return poly;
}

// The convex polygon shrunk towards its middle by d pixels (boxes that
// only touch do not overlap).
inline std::vector<Pt> shrunk(const std::vector<Pt>& poly, double d)
{
    Pt c;
    for (const Pt& p : poly) {
        c.x += p.x / static_cast<double>(poly.size());
        c.y += p.y / static_cast<double>(poly.size());
    }
    std::vector<Pt> out;
    for (const Pt& p : poly) {
        const double dx = p.x - c.x, dy = p.y - c.y, len = std::hypot(dx, dy);
        const double k = len > d ? (len - d) / len : 0;
        out.push_back(Pt{c.x + dx * k, c.y + dy * k});
    }
    return out;
}

// The part of the convex polygon subject inside the convex polygon clip
// (both oriented alike); empty when they do not meet.
inline std::vector<Pt> intersection(std::vector<Pt> subject, const std::vector<Pt>& clip)
{
    for (size_t i = 0; i < clip.size() && !subject.empty(); ++i) {
        const Pt a = clip[i], b = clip[(i + 1) % clip.size()];
        std::vector<Pt> in;
        for (size_t j = 0; j < subject.size(); ++j) {
            const Pt p = subject[j], q = subject[(j + 1) % subject.size()];
            const double sp = cross(a, b, p), sq = cross(a, b, q);
            if (sp >= 0)
                in.push_back(p);
            if ((sp >= 0) != (sq >= 0)) {
                const double t = sp / (sp - sq);
                in.push_back(Pt{p.x + (q.x - p.x) * t, p.y + (q.y - p.y) * t});
            }
        }
        subject = in;
    }
    double area = 0;
    for (size_t i = 0; i < subject.size(); ++i)
        area += cross(Pt{}, subject[i], subject[(i + 1) % subject.size()]);
    return std::abs(area) < 0.5 ? std::vector<Pt>() : subject;
}

inline bool covers(const Item& fill, const std::vector<Pt>& area)
{
    for (const Pt& p : area)
        if (p.x < fill.corners[0].x - 0.5 || p.x > fill.corners[2].x + 0.5 || p.y < fill.corners[0].y - 0.5 ||
            p.y > fill.corners[2].y + 0.5)
            return false;
    return true;
}

// Texts of two different owners that lie on each other where nothing
// opaque drawn between them covers the meeting, within the screen; one
// line each ("owner 'text' over owner 'text'"). allowed(earlier, later)
// excuses a pair.
inline std::vector<std::string> overlaps(const Frame& f, int width, int height,
                                         const std::function<bool(const Item&, const Item&)>& allowed)
{
    const std::vector<Pt> screen = oriented({{0, 0}, {double(width), 0}, {double(width), double(height)}, {0, double(height)}});
    std::vector<std::string> out;
    for (size_t i = 0; i < f.items.size(); ++i) {
        const Item& a = f.items[i];
        if (!a.text)
            continue;
        const std::vector<Pt> pa = oriented(shrunk(a.corners, 1.0));
        for (size_t j = i + 1; j < f.items.size(); ++j) {
            const Item& b = f.items[j];
            if (!b.text || b.owner == a.owner || allowed(a, b))
                continue;
            std::vector<Pt> meet = intersection(pa, oriented(shrunk(b.corners, 1.0)));
            if (!meet.empty())
                meet = intersection(oriented(meet), screen);
            if (meet.empty())
                continue;
            bool hidden = false;
            for (size_t k = i + 1; k < j && !hidden; ++k)
                hidden = !f.items[k].text && covers(f.items[k], meet);
            if (!hidden)
                out.push_back(a.owner + " '" + a.words + "' under " + b.owner + " '" + b.words + "'");
        }
    }
    return out;
}

inline void bounds(const Item& item, double& l, double& t, double& r, double& b)
{
    l = t = 1e9;
    r = b = -1e9;
    for (const Pt& p : item.corners) {
        l = std::min(l, p.x);
        t = std::min(t, p.y);
        r = std::max(r, p.x);
        b = std::max(b, p.y);
    }
}

// The contrast of the text against what lies behind it on the screen, read
// in the letters' box: its pixels close to the text's colour are the
// letters and their blended edges; the others (away from the letters'
// edges) are what lies behind. Letters cover at most `most_ink` of their
// box; more means that the ground itself is close to the text's colour
// (contrast 1). Otherwise the lowest contrast of the ground once the
// `spare` share of it nearest the text's colour is left out.
inline double contrast_behind(GdkPixbuf* pb, const Item& text, double most_ink = 0.6, double spare = 0.02)
{
    const int w = gdk_pixbuf_get_width(pb), h = gdk_pixbuf_get_height(pb);
    const int stride = gdk_pixbuf_get_rowstride(pb), n = gdk_pixbuf_get_n_channels(pb);
    const guchar* px = gdk_pixbuf_get_pixels(pb);
    double l = 0, t = 0, r = 0, b = 0;
    bounds(text, l, t, r, b);
    const double own = xr_luminance((text.rgb >> 16) & 255, (text.rgb >> 8) & 255, text.rgb & 255);
    auto lum = [&](int x, int y) {
        const guchar* q = px + y * stride + x * n;
        return xr_luminance(q[0], q[1], q[2]);
    };
    auto inked = [&](int x, int y) { return xr_contrast(lum(x, y), own) < 3.0; };
    std::vector<double> ratios;
    int pixels = 0, ink = 0;
    for (int y = std::max(1, static_cast<int>(t)); y <= std::min(h - 2, static_cast<int>(b)); ++y) {
        for (int x = std::max(1, static_cast<int>(l)); x <= std::min(w - 2, static_cast<int>(r)); ++x) {
            ++pixels;
            if (inked(x, y)) {
                ++ink;
                continue;
            }
            bool near_ink = false;
            for (int dy = -1; dy <= 1 && !near_ink; ++dy)
                for (int dx = -1; dx <= 1 && !near_ink; ++dx)
                    near_ink = inked(x + dx, y + dy);
            if (!near_ink)
                ratios.push_back(xr_contrast(lum(x, y), own));
        }
    }
    if (pixels == 0)
        return 21;
    if (ink > most_ink * pixels || ratios.empty())
        return 1;
    std::sort(ratios.begin(), ratios.end());
    return ratios[static_cast<size_t>(spare * static_cast<double>(ratios.size()))];
}

} // namespace draw_record
