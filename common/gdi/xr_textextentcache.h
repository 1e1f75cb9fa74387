// XrTextExtentCache: the pixel sizes of measured texts, by everything that
// decides a size (the measuring context, its transformation, the font and
// the text), so that a label drawn frame after frame is measured once.
// Bounded: when full, the entry used longest ago goes. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <pango/pango.h>

#include "common/container/xr_defs.h"
#include "common/geometry/xr_point.h"

class XrTextExtentCache {
public:
    static constexpr std::size_t DEFAULT_CAPACITY = 4096;

    // What a size depends on besides the text: the context (an opaque
    // identity), the font (a number given by the caller) and the context's
    // matrix (all zero = none).
    struct Setting {
        std::uintptr_t context = 0;
        int font = 0;
        double matrix[6] = {0, 0, 0, 0, 0, 0};
        bool operator==(const Setting& o) const;
    };

    explicit XrTextExtentCache(std::size_t capacity = DEFAULT_CAPACITY);

    // The size kept for the text in this setting (it becomes the most
    // recently used); false when there is none.
    bool find(const Setting& setting, std::wstring_view text, XrSize& size);
    // Keeps a size, making room by dropping the least recently used entry.
    void insert(const Setting& setting, std::wstring_view text, const XrSize& size);
    void clear();

    std::size_t size() const { return entries.size(); }
    std::size_t get_capacity() const { return capacity; }
    long long get_hits() const { return hits; }
    long long get_misses() const { return misses; }
    long long get_clears() const { return clears; }

private:
    struct Entry {
        Setting setting;
        std::wstring text;
        XrSize size;
    };
    // A key that looks at an entry's or a caller's text without copying it.
    struct KeyView {
        const Setting* setting;
        std::wstring_view text;
    };
    struct Hash {
        using is_transparent = void;
        std::size_t operator()(const KeyView& k) const;
    };
    struct Equal {
        using is_transparent = void;
        bool operator()(const KeyView& a, const KeyView& b) const
        {
            return a.text == b.text && *a.setting == *b.setting;
        }
    };
    using Order = std::list<Entry>; // most recently used first

    std::size_t capacity;
    Order order;
    std::unordered_map<KeyView, Order::iterator, Hash, Equal> entries;
    long long hits = 0;
    long long misses = 0;
    long long clears = 0;
};

// The process's cache of text sizes measured through Pango.
namespace xr_text_extents {

XrTextExtentCache& cache();

// What a text's size is looked up by: str (len characters, -1: up to its
// end) laid out in the context with the font description (null: the
// context's own). A change of the context that XrGDI did not make itself
// (fonts, resolution, font map) empties the cache first.
struct Probe {
    XrTextExtentCache::Setting setting;
    std::wstring_view text;
};
Probe probe(PangoContext* context, const PangoFontDescription* font, const TCHAR* str, int len);
bool find(const Probe& probe, XrSize& size);
void insert(const Probe& probe, const XrSize& size);

// XrGDI is about to set the context's matrix: returns whether the cache is
// current with the context, to be handed to matrix_set afterwards (so that
// the change of the matrix, which is part of each key, does not empty it).
bool before_matrix_change(PangoContext* context);
void matrix_set(PangoContext* context, bool was_current);

// Fonts were made, deleted or reconfigured: forget every size.
void fonts_changed();

} // namespace xr_text_extents
