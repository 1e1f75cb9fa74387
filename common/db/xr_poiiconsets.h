// The POI icon sets of a map: which POI types of which storage a set covers
// and the class offset ("type_shift") of its types, with the set's icon
// strips (loaded and drawn by the POI layer). Holds no drawing code, so that
// the POI searches find a POI's class without the layer.
#pragma once

#include <cstddef>
#include <vector>

class XrGeomStorage;
struct XrBitmapHandleRec;

// One icon set: the POI types it covers and its three icon strips (each a
// row of square icons, icon n at x = n x height).
struct XrPoiLayerIconSet {
    static constexpr unsigned int PRIVATE_ID = 0xFFFFFFFF;

    int kind = 0; // 1 and 2 the built-in sets
    int reserved = 0;
    XrGeomStorage* storage = nullptr; // null: any storage
    bool storage_owned = false;
    XrBitmapHandleRec* large = nullptr;
    XrBitmapHandleRec* large_mask = nullptr;
    XrBitmapHandleRec* medium = nullptr;
    XrBitmapHandleRec* medium_mask = nullptr;
    XrBitmapHandleRec* small = nullptr;
    XrBitmapHandleRec* small_mask = nullptr;
    int large_height = -1;
    int medium_height = -1;
    int small_height = -1;
    int first_type = 0;
    int count = 0;
    int type_shift = 0; // 1000 or more: the medium strip is drawn
    int mode = 0;       // 0 by position, 1 icon 62 with borrowed handles, 2 handles never released
    unsigned int small_id = PRIVATE_ID;
    unsigned int medium_id = PRIVATE_ID;
    unsigned int large_id = PRIVATE_ID;

    // The seven identity fields.
    bool same_set(const XrPoiLayerIconSet& o) const
    {
        return kind == o.kind && reserved == o.reserved && storage == o.storage && first_type == o.first_type &&
               count == o.count && type_shift == o.type_shift && mode == o.mode;
    }
};

// The sets in the order added, one of them possibly the current one.
class XrPoiIconSets {
public:
    XrPoiIconSets() { sets.reserve(8); }

    void add(const XrPoiLayerIconSet& set, bool make_current);
    // Removes the first set with the same identity; nothing when none.
    void remove(const XrPoiLayerIconSet& set);
    // The set of a POI type in a storage: one of that storage covering the
    // type, else one of any storage (or searched with none) covering it,
    // else the current set when it covers it; null when none does. Shifted:
    // the type is a class (the set's type_shift added).
    XrPoiLayerIconSet* find(const XrGeomStorage* storage, int type, bool shifted);
    // The class offset of a POI type in a storage: the type_shift of its
    // set, 0 without one.
    int class_offset(const XrGeomStorage* storage, int type);
    int count() const { return static_cast<int>(sets.size()); }
    const XrPoiLayerIconSet* current() const
    {
        return current_index >= 0 && current_index < count() ? &sets[static_cast<std::size_t>(current_index)] : nullptr;
    }
    std::vector<XrPoiLayerIconSet>& all() { return sets; }

private:
    std::vector<XrPoiLayerIconSet> sets;
    int current_index = -1;
};
