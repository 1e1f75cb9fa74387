// The POI icon sets: which set, and so which class offset, a POI type of a
// storage has.
#include <gtest/gtest.h>

#include "common/db/xr_memorygeomstorage.h"
#include "common/db/xr_poiiconsets.h"

namespace {

XrPoiLayerIconSet make_set(int kind, XrGeomStorage* storage, int first, int count, int shift)
{
    XrPoiLayerIconSet s;
    s.kind = kind;
    s.storage = storage;
    s.first_type = first;
    s.count = count;
    s.type_shift = shift;
    return s;
}

TEST(PoiIconSets, ASetOfTheStorageComesBeforeOneOfAnyStorage)
{
    XrMemoryGeomStorage own, other;
    XrPoiIconSets sets;
    sets.add(make_set(1, nullptr, 0, 100, 0), true);
    sets.add(make_set(2, &own, 0, 1, 1000), false);
    sets.add(make_set(2, &other, 0, 1, 1001), false);
    const struct {
        const XrGeomStorage* storage;
        int type;
        bool shifted;
        int kind;  // 0: none found
        int shift; // the class offset
    } cases[] = {
        {&own, 0, false, 2, 1000},     // the storage's own set
        {&other, 0, false, 2, 1001},   // the other storage's set
        {&own, 5, false, 1, 0},        // outside the own set: the set of any storage
        {nullptr, 0, false, 1, 0},     // no storage: the first set that covers the type
        {&own, 1000, true, 2, 1000},   // a class: the type with the offset taken off
        {&own, 100, false, 0, 0},      // covered by none
        {&own, -1, false, 0, 0},
    };
    for (const auto& c : cases) {
        XrPoiLayerIconSet* found = sets.find(c.storage, c.type, c.shifted);
        EXPECT_EQ(found != nullptr ? found->kind : 0, c.kind) << c.type;
        if (!c.shifted) {
            EXPECT_EQ(sets.class_offset(c.storage, c.type), c.shift) << c.type;
        }
    }
}

TEST(PoiIconSets, RemovingKeepsTheCurrentSet)
{
    XrMemoryGeomStorage own;
    XrPoiIconSets sets;
    const XrPoiLayerIconSet first = make_set(1, nullptr, 0, 10, 0);
    const XrPoiLayerIconSet second = make_set(2, &own, 0, 1, 1000);
    sets.add(first, false);
    sets.add(second, true);
    ASSERT_NE(sets.current(), nullptr);
    sets.remove(first);
    ASSERT_NE(sets.current(), nullptr);
    EXPECT_EQ(sets.current()->kind, 2);
    EXPECT_EQ(sets.count(), 1);
    sets.remove(first); // no longer there: nothing
    EXPECT_EQ(sets.count(), 1);
    sets.remove(second);
    EXPECT_EQ(sets.current(), nullptr);
    EXPECT_EQ(sets.class_offset(&own, 0), 0);
}

} // namespace
