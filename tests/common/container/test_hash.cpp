/*
 * Tests the open-addressing hash table XrHash: sizing, growth, probing past deleted slots, several
 * entries per key, iteration and release of values. The constructor takes a requested size, a flag
 * that allows multiple entries per key, and a fill limit in percent. Removal leaves a deleted slot
 * behind, which searches have to step over and insertions may reuse, so many cases build chains of
 * keys with one home slot. Small subclasses reach the protected slots and the free_item hook, and
 * a last test compares the table with std::map over random steps.
 */
#include "common/container/xr_hash.h"
#include "common/container/xr_string.h"
#include "common/base/xr_sanitizer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <random>
#include <vector>

#if XR_ADDRESS_SANITIZER
#include <sanitizer/lsan_interface.h>
// Tells LeakSanitizer not to report this block, for a test that leaves a slot array allocated.
#define XR_LEAK_ON_PURPOSE(p) __lsan_ignore_object(p)
#else
// The cast still uses the argument, so callers compile the same way without the sanitizer.
#define XR_LEAK_ON_PURPOSE(p) static_cast<void>(p)
#endif

namespace {

// Keys whose home slot in a table of `size` slots equals that of `key`.
std::vector<int> same_home(int key, unsigned int size, int n)
{
    std::vector<int> out;
    // Starts after key, so key itself is not in the result and the keys found are distinct and
    // ascending.
    for (int k = key + 1; static_cast<int>(out.size()) < n; ++k) {
        if (xr_hash_key(k) % size == xr_hash_key(key) % size)
            out.push_back(k);
    }
    return out;
}

// Counts the values released through free_item.
class CountingHash : public XrHash<int, int> {
public:
    CountingHash(std::vector<int>& freed) : XrHash<int, int>(10, false, 80), freed(freed) {}
    ~CountingHash() override
    {
        // A base class destructor would dispatch to the base's own free_item, so the release has
        // to happen here. With keep_table set the values are left alone.
        if (keep_table == 0)
            clear(); // while this class's free_item is still in place
    }
    // Gives a test the address of the protected slot array, for XR_LEAK_ON_PURPOSE.
    const void* slot_storage() const { return slots; }

protected:
    void free_item(int* key, int* value) override
    {
        // Tests that use this class must insert key * 10 as the value; this shows that key and
        // value arrive as a matching pair.
        EXPECT_EQ(*value, *key * 10);
        freed.push_back(*key);
    }

private:
    // Held by reference, so the test can still read it after the table is gone; the vector must
    // outlive the table.
    std::vector<int>& freed;
};

} // namespace

TEST(XrHash, PrimeSizes)
{
    struct Case {
        size_t request, size;
    } cases[] = {
        {0, 17}, {10, 17}, {16, 17}, {17, 59}, {879, 977}, {1644167232, 1644167233},
    };
    // The size found is strictly greater than the request: 16 gives 17, but 17 gives 59. The extra
    // parentheses keep the comma of the template arguments from splitting the macro's arguments.
    for (const Case& c : cases)
        EXPECT_EQ((XrHash<int, int>::find_prime_size(c.request)), c.size) << c.request;
    EXPECT_EQ((XrHash<int, int>(10, false, 80).get_size()), 17u);
    EXPECT_EQ((XrHash<int, int>(879, true, 80).get_size()), 977u);
}

TEST(XrHashDeathTest, SizeBeyondThePrimeList)
{
    using IntHash = XrHash<int, int>;
    // The request equals the last size in the list, and since the result must be greater, nothing
    // is left to return.
    EXPECT_DEATH(IntHash::find_prime_size(1644167233), "find_prime_size.*Assertion `false' failed");
}

TEST(XrHashDeathTest, ProbeWithoutAFreeSlot)
{
    // Every slot used: the probe for a free one finds none.
    class FullHash : public XrHash<int, int> {
    public:
        FullHash() : XrHash<int, int>(10, true, 80)
        {
            // Fills the slots by hand, because insert would grow the table before it became full.
            // State and count are set together so that the table looks consistently full.
            for (unsigned int i = 0; i < size; ++i) {
                slots[i].key = static_cast<int>(i);
                slots[i].state = SLOT_USED;
            }
            count = size;
        }
        std::size_t free_pos(int key) const { return find_free_pos(key); }
    };
    EXPECT_DEATH(FullHash().free_pos(1000), "find_free_pos.*Assertion `false' failed");
}

TEST(XrHash, HashFunctions)
{
    EXPECT_EQ(xr_hash_key(1), 726853216u);
    EXPECT_EQ(xr_hash_key(0u), 14124234u);
    // The short is sign-extended to 32 bits before hashing, so -1 becomes 0xFFFFFFFF.
    EXPECT_EQ(xr_hash_key(static_cast<short>(-1)), xr_hash_key(0xFFFFFFFFu));
    EXPECT_EQ(xr_hash_key(XrString(L"ab")), 160u);
    // The null handle and the empty text compare equal as strings, so they must hash alike or a
    // lookup with one would miss the other.
    EXPECT_EQ(xr_hash_key(XrString()), 0u);
    EXPECT_EQ(xr_hash_key(XrString(L"")), 0u);
}

TEST(XrHash, GrowsWhenTheFillPassesTheLimit)
{
    XrHash<int, int> h(10, false, 80);
    for (int i = 0; i < 14; ++i)
        ASSERT_TRUE(h.insert(i, i * 2));
    // The 14th insert found 13 entries (76 percent): no growth.
    EXPECT_EQ(h.get_size(), 17u);
    // This one finds 14 (82 percent) and grows first.
    ASSERT_TRUE(h.insert(14, 28));
    EXPECT_EQ(h.get_size(), 59u);
    EXPECT_EQ(h.get_count(), 15u);
    for (int i = 0; i < 15; ++i) {
        // No stored value is -1, so a find that reports success without writing v is noticed.
        int v = -1;
        EXPECT_TRUE(h.find(i, v));
        EXPECT_EQ(v, i * 2);
    }
}

TEST(XrHash, DeletionsLowerTheFill)
{
    XrHash<int, int> h(10, false, 80);
    for (int i = 0; i < 14; ++i)
        ASSERT_TRUE(h.insert(i, i));
    // Deleted slots do not count towards the fill: 14 entries less one leave 13, and 13 of 17 is
    // below 80 percent.
    ASSERT_TRUE(h.remove(3));
    EXPECT_EQ(h.get_count(), 13u);
    ASSERT_TRUE(h.insert(100, 1)); // 13 present: no growth
    EXPECT_EQ(h.get_size(), 17u);
    ASSERT_TRUE(h.insert(101, 1)); // 14 present: grows
    EXPECT_EQ(h.get_size(), 59u);
    EXPECT_FALSE(h.find_ptr(3));
    EXPECT_EQ(h.num_items_for_key(3), 0);

    // Endless turnover of distinct keys keeps the table small and correct.
    XrHash<int, int> t(10, false, 80);
    // At most 9 entries are present at a time, yet 5000 keys pass through 17 slots. This works
    // only if deleted slots are used again rather than filling up the table.
    for (int i = 0; i < 5000; ++i) {
        ASSERT_TRUE(t.insert(i, i));
        if (i >= 8) {
            ASSERT_TRUE(t.remove(i - 8));
        }
    }
    EXPECT_EQ(t.get_size(), 17u);
    EXPECT_EQ(t.get_count(), 8u);
    // The last step inserts 4999 and removes 4991, which leaves 4992 to 4999.
    for (int i = 4992; i < 5000; ++i)
        EXPECT_NE(t.find_ptr(i), nullptr) << i;
    EXPECT_EQ(t.find_ptr(4991), nullptr);
}

TEST(XrHash, MultipleEntries)
{
    XrHash<int, int> h(10, true, 80);
    ASSERT_TRUE(h.insert(5, 50));
    ASSERT_TRUE(h.insert(5, 51));
    ASSERT_TRUE(h.insert(6, 60));
    EXPECT_EQ(h.num_items_for_key(5), 2);
    int v = 0;
    // The third argument counts among the entries of this one key, from 0.
    ASSERT_TRUE(h.find(5, v, 1));
    EXPECT_EQ(v, 51);
    EXPECT_FALSE(h.find(5, v, 2));
    // Removing entry 0 moves the remaining one from index 1 to index 0, so 51 is now found by
    // default and index 1 no longer exists.
    ASSERT_TRUE(h.remove(5, 0));
    EXPECT_EQ(h.num_items_for_key(5), 1);
    ASSERT_TRUE(h.find(5, v));
    EXPECT_EQ(v, 51);
    EXPECT_FALSE(h.remove(5, 1));
    EXPECT_EQ(h.get_count(), 2u);
}

TEST(XrHash, DuplicateKeyIsRefusedPastADeletedSlot)
{
    XrHash<int, int> h(10, false, 80);
    // Two further keys with the home slot of key 1, so the three entries form one probe chain.
    std::vector<int> chain = same_home(1, h.get_size(), 2);
    ASSERT_TRUE(h.insert(1, 10));
    ASSERT_TRUE(h.insert(chain[0], 20));
    ASSERT_TRUE(h.insert(chain[1], 30));
    EXPECT_FALSE(h.insert(chain[0], 21));
    // The key's chain now starts with a deleted slot.
    ASSERT_TRUE(h.remove(1));
    EXPECT_EQ(*h.find_ptr(chain[1]), 30); // found past the deleted slot
    // An insertion may not stop at the first deleted slot: it has to search the rest of the chain
    // for the key first, or the key would be stored twice.
    EXPECT_FALSE(h.insert(chain[1], 31));
    EXPECT_FALSE(h.insert(chain[0], 22));
    EXPECT_EQ(h.num_items_for_key(chain[0]), 1);
    EXPECT_EQ(h.num_items_for_key(chain[1]), 1);
    EXPECT_EQ(*h.find_ptr(chain[0]), 20);
    EXPECT_EQ(h.get_count(), 2u);
    // A new key takes the deleted slot.
    ASSERT_TRUE(h.insert(1, 11));
    EXPECT_EQ(*h.find_ptr(1), 11);
    EXPECT_EQ(h.get_count(), 3u);
}

TEST(XrHash, KeysFarAlongOneProbeChain)
{
    // 300 keys of one home in a table of 509 slots that does not grow before
    // it is full: the later ones lie hundreds of places along the chain.
    XrHash<int, int> h(450, false, 100);
    ASSERT_EQ(h.get_size(), 509u);
    std::vector<int> chain = same_home(0, h.get_size(), 301);
    // The last of the 301 keys is held back as a key that has the same home but is not stored.
    const int absent = chain.back();
    chain.pop_back();
    for (int k : chain)
        ASSERT_TRUE(h.insert(k, k * 2));
    ASSERT_EQ(h.get_size(), 509u);
    for (int k : chain)
        ASSERT_EQ(*h.find_ptr(k), k * 2) << k;
    EXPECT_FALSE(h.insert(chain.back(), 0));
    // The search has to pass the 300 stored keys of this chain before it can report a miss.
    EXPECT_EQ(h.find_ptr(absent), nullptr);
    EXPECT_EQ(h.num_items_for_key(absent), 0);
    // Turns the 100 keys inserted first into deleted slots; the keys behind them must stay
    // reachable, and duplicates of those must still be refused.
    for (int i = 0; i < 100; ++i)
        ASSERT_TRUE(h.remove(chain[i]));
    EXPECT_EQ(h.find_ptr(chain[0]), nullptr);
    EXPECT_EQ(*h.find_ptr(chain.back()), chain.back() * 2);
    EXPECT_FALSE(h.insert(chain.back(), 0));
    EXPECT_TRUE(h.insert(absent, 1));
    EXPECT_EQ(*h.find_ptr(absent), 1);
}

TEST(XrHash, StringKeysAndValues)
{
    XrHash<XrString, XrString> h(10, false, 80);
    XrString value(L"value");
    ASSERT_TRUE(h.insert(XrString(L"key"), value));
    ASSERT_TRUE(h.insert(XrString(), XrString(L"for the empty key")));
    // Refused because the key equals the null-handle key stored just before.
    EXPECT_FALSE(h.insert(XrString(L""), XrString(L"again")));
    XrString out;
    ASSERT_TRUE(h.find(XrString(L"key"), out));
    EXPECT_EQ(out.c_str(), value.c_str()); // shared, not copied
    ASSERT_TRUE(h.find(XrString(L""), out));
    EXPECT_TRUE(out == L"for the empty key");
    EXPECT_FALSE(h.find(XrString(L"KEY"), out));

    for (int i = 0; i < 300; ++i) {
        XrString k;
        k.format(32, L"name %d", i);
        ASSERT_TRUE(h.insert(k, k));
    }
    for (int i = 0; i < 300; ++i) {
        XrString k;
        k.format(32, L"name %d", i);
        XrString* v = h.find_ptr(k);
        ASSERT_NE(v, nullptr);
        EXPECT_TRUE(*v == k);
    }
    EXPECT_TRUE(h.remove(XrString(L"name 7")));
    EXPECT_EQ(h.find_ptr(XrString(L"name 7")), nullptr);
    // 2 entries from above plus 300 names, less the one removed.
    EXPECT_EQ(h.get_count(), 301u);
}

TEST(XrHash, StringKeysOfOneHashAreToldApartByTheirText)
{
    // Keys of one hash.
    const std::vector<XrString> same = {XrString(L"adz"), XrString(L"ntj"), XrString(L"ckxj"), XrString(L"cydb"),
                                        XrString(L"jeqp"), XrString(L"jexb")};
    for (const XrString& k : same)
        ASSERT_EQ(xr_hash_key(k), xr_hash_key(same[0]));
    const int n = static_cast<int>(same.size());

    // Inserted through two growths, one removed, one absent key of the hash.
    XrHash<XrString, int> h(10, false, 80);
    // The five keys go in among the first fillers, so the growths that follow have to move them
    // while their hashes collide. The last key of the list is left out as the absent one.
    for (int round = 0; round < 2; ++round)
        for (int i = 0; i < 40; ++i) {
            XrString filler;
            filler.format(32, L"filler %d", round * 40 + i);
            ASSERT_TRUE(h.insert(filler, -1));
            if (round == 0 && i < n - 1) {
                ASSERT_TRUE(h.insert(same[i], i));
            }
        }
    // Equal hashes alone must not count as a match: each key refuses a duplicate of itself and
    // still returns its own value.
    for (int i = 0; i < n - 1; ++i) {
        EXPECT_FALSE(h.insert(same[i], 100)) << i;
        ASSERT_NE(h.find_ptr(same[i]), nullptr) << i;
        EXPECT_EQ(*h.find_ptr(same[i]), i);
    }
    EXPECT_EQ(h.find_ptr(same[n - 1]), nullptr);
    EXPECT_EQ(h.num_items_for_key(same[n - 1]), 0);
    ASSERT_TRUE(h.remove(same[0]));
    EXPECT_EQ(h.find_ptr(same[0]), nullptr);
    EXPECT_EQ(*h.find_ptr(same[1]), 1);

    // With multiple entries per key: each key's own entries only.
    XrHash<XrString, int> m(10, true, 80);
    // Key i gets i + 1 entries, e.g. key 2 gets 20, 21 and 22. That makes 21 in total, more than
    // the 17 slots at the start.
    for (int i = 0; i < n; ++i)
        for (int j = 0; j <= i; ++j)
            ASSERT_TRUE(m.insert(same[i], i * 10 + j));
    for (int i = 0; i < n; ++i) {
        EXPECT_EQ(m.num_items_for_key(same[i]), i + 1) << i;
        std::vector<int> values; // in probe order
        // Ends when find returns false for the first index past the key's entries. The values are
        // sorted afterwards because probe order need not be insertion order.
        for (int j = 0, v = 0; m.find(same[i], v, j); ++j)
            values.push_back(v);
        std::sort(values.begin(), values.end());
        std::vector<int> expected;
        for (int j = 0; j <= i; ++j)
            expected.push_back(i * 10 + j);
        EXPECT_EQ(values, expected) << i;
    }
}

TEST(XrHash, IteratorVisitsTheUsedSlotsOnce)
{
    XrHash<unsigned int, int> h(10, true, 80);
    // Keys 0 to 9 are inserted twice and 10 to 29 once. Each remove below takes a single entry, so
    // 38 entries remain and all 30 keys are still seen.
    for (unsigned int i = 0; i < 40; ++i)
        h.insert(i % 30, static_cast<int>(i));
    h.remove(3);
    h.remove(4);
    std::map<unsigned int, int> seen;
    XrHash<unsigned int, int>::XrHashIterator it(h);
    int visits = 0;
    while (auto* slot = it.get_next()) {
        ++visits;
        ++seen[slot->key];
    }
    // An exhausted iterator keeps returning null.
    EXPECT_EQ(it.get_next(), nullptr);
    EXPECT_EQ(visits, 38);
    EXPECT_EQ(seen.size(), 30u);
    EXPECT_EQ(seen[3], 1);
    EXPECT_EQ(seen[5], 2);
    EXPECT_EQ(seen[15], 1);
}

TEST(XrHash, FreeItemOnClearAndDestructionOnly)
{
    std::vector<int> freed;
    {
        CountingHash h(freed);
        for (int i = 1; i <= 5; ++i)
            h.insert(i, i * 10);
        // remove does not call free_item, so clear releases the other four entries and not this
        // one.
        h.remove(2);
        EXPECT_TRUE(freed.empty());
        h.clear();
        EXPECT_EQ(freed.size(), 4u);
        EXPECT_EQ(h.get_count(), 0u);
        EXPECT_EQ(h.find_ptr(1), nullptr);
        // Emptied so that the check after the scope sees just what the destructor releases.
        freed.clear();
        h.insert(7, 70);
    }
    EXPECT_EQ(freed, std::vector<int>{7});
}

TEST(XrHash, KeepTableSkipsTheRelease)
{
    std::vector<int> freed;
    auto h = std::make_unique<CountingHash>(freed);
    h->insert(1, 10);
    h->set_keep_table(true);
    // With the table kept, destruction leaves the slot array allocated. The address must be taken
    // now, while the object still exists.
    XR_LEAK_ON_PURPOSE(h->slot_storage());
    std::unique_ptr<XrHash<int, int>> base = std::move(h);
    base.reset(); // through the base's destructor
    EXPECT_TRUE(freed.empty());
}

TEST(XrHash, FullTableWithoutFillLimitStillGrows)
{
    // With a limit of 100 percent, 17 of 17 entries do not pass it, so growth has to come from the
    // table being full.
    XrHash<int, int> h(10, false, 100);
    for (int i = 0; i < 40; ++i)
        ASSERT_TRUE(h.insert(i, i));
    EXPECT_GT(h.get_size(), 17u);
    for (int i = 0; i < 40; ++i)
        EXPECT_EQ(*h.find_ptr(i), i);
}

TEST(XrHash, AgreesWithAReferenceMap)
{
    // The fixed seed repeats the same steps on each run, so a step number in a failure message can
    // be reproduced.
    std::mt19937 rng(7);
    XrHash<int, int> h(5, false, 80);
    std::map<int, int> ref;
    for (int step = 0; step < 20000; ++step) {
        // Keys run from -350 to 349, so duplicates and repeated removals are frequent and negative
        // keys are covered.
        int key = static_cast<int>(rng() % 700) - 350;
        switch (rng() % 3) {
        case 0:
        case 1: {
            // emplace leaves an existing entry unchanged, as insert does without multiple entries,
            // so both the result and the stored value can be compared.
            bool fresh = ref.emplace(key, step).second;
            ASSERT_EQ(h.insert(key, step), fresh) << step;
            break;
        }
        default:
            ASSERT_EQ(h.remove(key), ref.erase(key) == 1) << step;
        }
    }
    EXPECT_EQ(h.get_count(), ref.size());
    for (int key = -350; key < 350; ++key) {
        int* v = h.find_ptr(key);
        auto it = ref.find(key);
        ASSERT_EQ(v != nullptr, it != ref.end()) << key;
        if (v) {
            EXPECT_EQ(*v, it->second);
        }
        EXPECT_EQ(h.num_items_for_key(key), v ? 1 : 0);
    }
}
