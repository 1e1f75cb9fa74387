/*
 * Checks the array containers at their edges: when storage is allocated and how it grows, which
 * indices are refused, and who owns the items. Growth matters most, because it replaces the
 * storage: pointers to items go stale, and an argument may lie inside the old block. Bad indices
 * are met in two ways, by a false or null result or by a failed assertion, and the containers
 * differ in which they use. The death tests match assertion text, so they need a build with
 * assertions switched on.
 */
#include "common/container/xr_array.h"
#include "common/container/xr_ownedptrarray.h"
#include "common/container/xr_ptrarray.h"
#include "common/container/xr_simplearray.h"
#include "common/container/xr_staticarray.h"
#include "common/container/xr_string.h"

#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <vector>

namespace {

// Copies the items out so that a test can compare the whole array at once. It takes the static
// array type, and the XrArray objects below are passed to it as they are.
std::vector<int> contents(const XrStaticArray<int>& a)
{
    std::vector<int> v;
    for (int i = 0; i < a.get_num_items(); ++i)
        v.push_back(*a.get_item_ptr(i));
    return v;
}

} // namespace

// The constructor only remembers the capacity asked for. The first append then allocates the full
// 5 slots, not just one.
TEST(XrArray, StorageComesWithTheFirstAppend)
{
    XrArray<int> a(5, 0);
    EXPECT_EQ(a.get_items(), nullptr);
    EXPECT_EQ(a.get_num_items(), 0);
    ASSERT_TRUE(a.append(7));
    EXPECT_NE(a.get_items(), nullptr);
    EXPECT_EQ(a.get_capacity(), 5);
}

// A step of 0 means doubling, any other step is added. With {2, 3, 6, 8} the third append grows 2
// to 5 and the sixth grows 5 to 8; with {0, 0, 3, 4} the capacity goes 1, 2, 4. Zero doubled would
// stay zero, so an empty start needs its own rule.
TEST(XrArray, GrowthByStepOrDoubling)
{
    struct Case {
        int initial, step, appends, capacity;
    } cases[] = {
        {2, 0, 3, 4}, // doubling
        {2, 3, 3, 5}, // linear step
        {2, 0, 5, 8},
        {2, 3, 6, 8},
        {0, 0, 1, 1}, // no initial capacity still grows
        {0, 0, 3, 4},
        {1, 0, 2, 2},
    };
    for (const Case& c : cases) {
        XrArray<int> a(c.initial, c.step);
        for (int i = 0; i < c.appends; ++i)
            ASSERT_TRUE(a.append(i * 10));
        EXPECT_EQ(a.get_capacity(), c.capacity) << c.initial << "/" << c.step << "/" << c.appends;
        for (int i = 0; i < c.appends; ++i)
            EXPECT_EQ(*a.get_item_ptr(i), i * 10);
    }
}

TEST(XrArray, InsertAndRemoveMoveTheLaterItems)
{
    XrArray<int> a(2, 0);
    ASSERT_TRUE(a.insert_item(2, 0));
    ASSERT_TRUE(a.insert_item(4, 1)); // at num_items: append
    // The two slots are full, so this insert has to grow the storage and shift both items up in
    // the same call.
    ASSERT_TRUE(a.insert_item(1, 0));
    ASSERT_TRUE(a.insert_item(3, 2));
    EXPECT_EQ(contents(a), (std::vector<int>{1, 2, 3, 4}));
    // With four items, index 4 would still append; 5 would leave a gap and is refused. A negative
    // index is refused here as well, whereas remove_item asserts on it.
    EXPECT_FALSE(a.insert_item(9, 5));
    EXPECT_FALSE(a.insert_item(9, -1));

    ASSERT_TRUE(a.remove_item(1));
    EXPECT_EQ(contents(a), (std::vector<int>{1, 3, 4}));
    EXPECT_FALSE(a.remove_item(3));
    ASSERT_TRUE(a.remove_item(2));
    EXPECT_EQ(contents(a), (std::vector<int>{1, 3}));

    int out = 0;
    EXPECT_TRUE(a.get_item(1, out));
    EXPECT_EQ(out, 3);
    // A failed read leaves the output variable alone, so it still holds the 3 read before.
    EXPECT_FALSE(a.get_item(2, out));
    EXPECT_EQ(out, 3);

    a.remove_all();
    EXPECT_EQ(a.get_num_items(), 0);
    EXPECT_TRUE(a.append(5));
    EXPECT_EQ(contents(a), (std::vector<int>{5}));
}

TEST(XrArray, AppendNewGivesADefaultItem)
{
    struct Rec {
        int a = 0;
        XrString name;
    };
    XrArray<Rec> a(1, 0);
    Rec* r = a.append_new();
    ASSERT_NE(r, nullptr);
    r->a = 3;
    r->name = L"x";
    // The array had room for one item, so this call replaces the storage and r must not be used
    // after it. The first record is therefore read again through get_item_ptr.
    Rec* r2 = a.append_new();
    ASSERT_NE(r2, nullptr);
    EXPECT_EQ(r2->a, 0);
    EXPECT_EQ(a.get_item_ptr(0)->a, 3);
    EXPECT_TRUE(a.get_item_ptr(0)->name == L"x");
}

TEST(XrArray, AppendOfItsOwnItemWhileGrowing)
{
    XrArray<XrString> a(1, 0);
    ASSERT_TRUE(a.append(XrString(L"first")));
    // The argument lives in the storage that the append replaces.
    ASSERT_TRUE(a.append(*a.get_item_ptr(0)));
    // Two items fill the capacity of 2, so this insert grows too, and its argument is an item that
    // the shift moves. The value has to be secured before either happens.
    ASSERT_TRUE(a.insert_item(*a.get_item_ptr(1), 0));
    ASSERT_EQ(a.get_num_items(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(*a.get_item_ptr(i) == L"first");
}

TEST(XrArray, StringsStaySharedWhenTheArrayGrows)
{
    XrArray<XrString> a(1, 0);
    XrString s(L"shared text");
    ASSERT_TRUE(a.append(s));
    // Compares addresses, not characters: copies of an XrString share one text. The 21 items take
    // the capacity from 1 to 32 in five steps, and none of them may duplicate the text.
    const TCHAR* text = a.get_item_ptr(0)->c_str();
    EXPECT_EQ(text, s.c_str());
    for (int i = 0; i < 20; ++i)
        ASSERT_TRUE(a.append(s));
    EXPECT_EQ(a.get_item_ptr(0)->c_str(), text);
    EXPECT_EQ(a.get_item_ptr(20)->c_str(), text);
}

TEST(XrArray, SetCapacityKeepsItemsAndRefusesTooSmall)
{
    XrArray<int> a(2, 0);
    for (int i = 0; i < 3; ++i)
        a.append(i);
    // Three items sit in a capacity of 4 here. A capacity of 2 would lose one, so the call is
    // refused and changes nothing.
    EXPECT_FALSE(a.set_capacity(2));
    EXPECT_EQ(a.get_capacity(), 4);
    EXPECT_TRUE(a.set_capacity(10));
    EXPECT_EQ(a.get_capacity(), 10);
    EXPECT_EQ(contents(a), (std::vector<int>{0, 1, 2}));
}

TEST(XrStaticArray, ViewOverFixedStorage)
{
    int data[3] = {4, 5, 6};
    XrStaticArray<int> a(data, 3);
    int out = 0;
    EXPECT_TRUE(a.get_item(2, out));
    EXPECT_EQ(out, 6);
    EXPECT_FALSE(a.get_item(3, out));
    // The pointer leads into data itself, so the array is a view and data has to outlive it.
    EXPECT_EQ(a.get_item_ptr(1), data + 1);
}

// The first two patterns include line numbers of xr_staticarray.h, so moving those assertions
// breaks this test. The upper bound is checked first; -1 passes it and is stopped by the second
// check.
TEST(XrStaticArrayDeathTest, IndexAssertions)
{
    XrArray<int> a(4, 0);
    a.append(1);
    a.append(2);
    // The function as GCC ("T* XrStaticArray<T>::... [with T = int]") or
    // clang ("T *XrStaticArray<int>::... [T = int]") names it.
    EXPECT_DEATH(a.get_item_ptr(-1), "xr_staticarray.h:17: T ?\\* ?XrStaticArray<(T|int)>::get_item_ptr\\(int\\) const "
                                     "\\[(with )?T = int\\]: Assertion `index >= 0' failed");
    // Index 2 lies within the capacity of 4 but not among the two items: the limit is the item
    // count.
    EXPECT_DEATH(a.get_item_ptr(2), "xr_staticarray.h:16: .*Assertion `index < num_items' failed");
    int out;
    // get_item treats its two ends differently: past the end it returns false, below zero it
    // asserts.
    EXPECT_DEATH(a.get_item(-1, out), "Assertion `index >= 0' failed");
    EXPECT_DEATH(a.remove_item(-1), "Assertion `index >= 0' failed");
    XrArray<int> empty(4, 0);
    EXPECT_DEATH(empty.get_item_ptr(0), "Assertion `index < num_items' failed");
}

TEST(XrPtrArray, HoldsPointersWithoutOwningThem)
{
    int x = 1, y = 2, z = 3;
    XrPtrArray<int*> a(2, 0);
    EXPECT_FALSE(a.append(nullptr));
    EXPECT_EQ(a.get_num_items(), 0);
    ASSERT_TRUE(a.append(&x));
    // For insert, -1 means at the end. The array goes from x to x, z and then, with y put at 0, to
    // y, x, z.
    ASSERT_TRUE(a.insert(&z, -1));
    ASSERT_TRUE(a.insert(&y, 0));
    EXPECT_FALSE(a.insert(&y, 4));
    ASSERT_EQ(a.get_num_items(), 3);
    EXPECT_EQ(a.get_item(0), &y);
    EXPECT_EQ(a.get_item(1), &x);
    EXPECT_EQ(a.get_item(2), &z);
    // An index outside the array gives null without an assertion. Since append refuses null, the
    // result is not mistaken for an item here.
    EXPECT_EQ(a.get_item(3), nullptr);
    EXPECT_EQ(a.get_item(-1), nullptr);

    ASSERT_TRUE(a.append(&x)); // duplicates are kept; remove takes the first
    // The array is y, x, z, x before this call and y, z, x after it.
    EXPECT_TRUE(a.remove(&x));
    EXPECT_EQ(a.get_item(1), &z);
    EXPECT_EQ(a.get_item(2), &x);
    EXPECT_TRUE(a.remove(&x));
    EXPECT_FALSE(a.remove(&x));
    EXPECT_EQ(a.get_num_items(), 2);
}

TEST(XrPtrArray, ConstPointees)
{
    const wchar_t* texts[] = {L"a", L"b"};
    XrPtrArray<const wchar_t*> a;
    a.append(texts[0]);
    a.append(texts[1]);
    EXPECT_EQ(a.get_item(1), texts[1]);
    EXPECT_TRUE(a.remove(texts[0]));
    EXPECT_EQ(a.get_item(0), texts[1]);
}

TEST(XrSimpleArray, DoublesAndRemoves)
{
    struct Entry {
        XrString name, value;
    };
    XrSimpleArray<Entry> a(1);
    for (int i = 0; i < 9; ++i) {
        XrString n;
        n.format(16, L"k%d", i);
        ASSERT_TRUE(a.append(Entry{n, XrString(L"v")}));
    }
    EXPECT_EQ(a.get_count(), 9);
    Entry e;
    ASSERT_TRUE(a.get_item(8, e));
    EXPECT_TRUE(e.name == L"k8");
    // Both ends are refused with false here, unlike in XrArray, where a negative index asserts.
    EXPECT_FALSE(a.get_item(9, e));
    EXPECT_FALSE(a.get_item(-1, e));

    a.remove_item(0);
    EXPECT_EQ(a.get_count(), 8);
    EXPECT_TRUE(a.get_item_ptr(0)->name == L"k1");
    EXPECT_TRUE(a.get_item_ptr(7)->name == L"k8");
    a.remove_all();
    EXPECT_EQ(a.get_count(), 0);
    ASSERT_TRUE(a.append(Entry{XrString(L"again"), XrString()}));
    EXPECT_TRUE(a.get_item_ptr(0)->name == L"again");
}

// One assertion covers both bounds. Index 1 is within the capacity of 2 but past the single item.
TEST(XrSimpleArrayDeathTest, IndexAssertions)
{
    XrSimpleArray<int> a(2);
    a.append(1);
    EXPECT_DEATH(a.get_item_ptr(1), "Assertion `index >= 0 && index < count' failed");
    EXPECT_DEATH(a.remove_item(-1), "Assertion `index >= 0 && index < count' failed");
}

TEST(XrOwnedPtrArray, DeletesWhatItHolds)
{
    // Counts its living objects in a variable of the test, held by reference, so that variable
    // must be declared before the array and outlive it.
    struct Counted {
        explicit Counted(int& live_) : live(live_) { ++live; }
        ~Counted() { --live; }
        int& live;
    };
    int live = 0;
    {
        // Room for two but three appended, so the later count of 3 also shows that growing neither
        // deletes nor duplicates an object.
        XrOwnedPtrArray<Counted> a(2);
        for (int i = 0; i < 3; ++i)
            ASSERT_TRUE(a.append(std::make_unique<Counted>(live)));
        EXPECT_FALSE(a.append(std::unique_ptr<Counted>()));
        EXPECT_EQ(a.get_num_items(), 3);
        EXPECT_EQ(live, 3);
        a.delete_all();
        EXPECT_EQ(a.get_num_items(), 0);
        EXPECT_EQ(live, 0);
        ASSERT_TRUE(a.append(std::make_unique<Counted>(live)));
        ASSERT_TRUE(a.append(std::make_unique<Counted>(live)));
    }
    EXPECT_EQ(live, 0); // the destructor deleted the last two
}

TEST(XrOwnedPtrArray, ResetAndTakeHandOwnershipOnce)
{
    struct Counted {
        Counted(int& live_, int id_) : live(live_), id(id_) { ++live; }
        ~Counted() { --live; }
        int& live;
        int id;
    };
    int live = 0;
    {
        XrOwnedPtrArray<Counted> a(2);
        for (int i = 0; i < 3; ++i)
            ASSERT_TRUE(a.append(std::make_unique<Counted>(live, i)));

        // reset: the old object goes, the new one takes its place.
        EXPECT_TRUE(a.reset(1, std::make_unique<Counted>(live, 10)));
        // One object was created and one deleted, so the count is the same as before.
        EXPECT_EQ(live, 3);
        EXPECT_EQ(a.get_item(1)->id, 10);
        // Out of range: nothing changes, the object offered is deleted.
        EXPECT_FALSE(a.reset(3, std::make_unique<Counted>(live, 11)));
        EXPECT_FALSE(a.reset(-1, std::make_unique<Counted>(live, 12)));
        EXPECT_EQ(live, 3);
        // Without an object the slot stays, empty.
        EXPECT_TRUE(a.reset(2));
        // The emptied slot still counts as an item, so get_item can return null for a valid index
        // although append refuses null.
        EXPECT_EQ(live, 2);
        EXPECT_EQ(a.get_num_items(), 3);
        EXPECT_EQ(a.get_item(2), nullptr);

        // take: out of the array, owned by the caller.
        std::unique_ptr<Counted> first = a.take(0);
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(first->id, 0);
        // Unlike reset, take closes the gap: the object with id 10 moves from index 1 to 0,
        // followed by the empty slot.
        EXPECT_EQ(a.get_num_items(), 2);
        EXPECT_EQ(a.get_item(0)->id, 10);
        EXPECT_EQ(a.take(5), nullptr);
        // The two left are id 10 in the array and the one held by first.
        EXPECT_EQ(live, 2);
        first.reset();
        EXPECT_EQ(live, 1);
    }
    EXPECT_EQ(live, 0);
}
