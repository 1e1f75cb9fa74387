/*
 * Keeps an ordered list of POI icon sets with an optional current index, and finds the set
 * covering a POI type by trying looser and looser matches in list order.
 */
#include "common/db/xr_poiiconsets.h"

void XrPoiIconSets::add(const XrPoiLayerIconSet& set, bool make_current)
{
    sets.push_back(set);
    if (make_current)
        current_index = count() - 1;
}

void XrPoiIconSets::remove(const XrPoiLayerIconSet& set)
{
    for (std::size_t i = 0; i < sets.size(); ++i) {
        if (!sets[i].same_set(set))
            continue;
        const int index = static_cast<int>(i);
        // The index follows its set: with current 3, removing set 1 makes it 2, while removing set
        // 3 leaves no current set.
        if (current_index == index)
            current_index = -1;
        else if (current_index > index)
            --current_index;
        sets.erase(sets.begin() + static_cast<long>(i));
        return;
    }
}

XrPoiLayerIconSet* XrPoiIconSets::find(const XrGeomStorage* storage, int type, bool shifted)
{
    auto covers = [&](const XrPoiLayerIconSet& s) {
        // 64-bit arithmetic keeps the shift and the range end from overflowing; class 1005 with
        // shift 1000 is tested as type 5.
        const long long t = shifted ? static_cast<long long>(type) - s.type_shift : type;
        return t >= 0 && t >= s.first_type && t < static_cast<long long>(s.first_type) + s.count;
    };
    for (XrPoiLayerIconSet& s : sets)
        if (s.storage == storage && covers(s))
            return &s;
    for (XrPoiLayerIconSet& s : sets)
        if (covers(s) && (storage == nullptr || s.storage == nullptr || s.storage == storage))
            return &s;
    if (current_index >= 0 && current_index < count() && covers(sets[static_cast<std::size_t>(current_index)]))
        return &sets[static_cast<std::size_t>(current_index)];
    return nullptr;
}

int XrPoiIconSets::class_offset(const XrGeomStorage* storage, int type)
{
    const XrPoiLayerIconSet* set = find(storage, type, false);
    return set != nullptr ? set->type_shift : 0;
}
