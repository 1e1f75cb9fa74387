/*
 * Property bags are checked here against hand-written BER bytes in both directions. A bag is
 * written as a SET in which INTEGER keys alternate with values, and several values under one key
 * share a SEQUENCE. Two helpers, encoded() and decode(), carry bags to and from byte vectors, so
 * tests can compare exact bytes or feed in damaged input. Failures differ by place: an undecodable
 * value directly in the top SET fails the decode but keeps the pairs before it, while a broken
 * nested bag is dropped and counted. Further tests cover ownership of blobs and bags handed out,
 * the nesting limit and the size estimate.
 */
#include "common/ber/xr_propertybag.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

#include "common/ber/xr_berrecord.h"
#include "common/storage/xr_storageaccessor.h"
#include "tests/common/ber/ber_test_util.h"

namespace {

Bytes encoded(const XrPropertyBag& bag)
{
    XrByteArray out;
    // ASSERT_EQ cannot be used in a function that returns a value, so a failed encode is recorded
    // and whatever is in out is still returned.
    EXPECT_EQ(bag.encode(out), XrPropertyBag::OK);
    return bytes_of(out);
}

// The by-value copy b lives until the function returns, so the pointer given to the accessor stays
// valid for the whole decode. The result goes back unchecked because many callers expect a
// failure.
int decode(XrPropertyBag& bag, Bytes b)
{
    XrMemoryStorageAccessor a(true, b.data(), static_cast<std::uint32_t>(b.size()), false);
    return bag.decode(&a);
}

// A SET of n nested SETs, the innermost holding key 1 = INTEGER 1.
Bytes nested_sets(int n)
{
    // A round puts the bytes so far under key 2 of a new SET: n = 1 gives 31 0B 02 01 02 followed
    // by these eight bytes (3 + 8 = 11 = 0B), and n = 0 returns them alone.
    Bytes inner = hex("31 06 02 01 01 02 01 01");
    for (int i = 0; i < n; ++i) {
        XrByteArray contents;
        contents.append_byte(0x02);
        contents.append_byte(0x01);
        contents.append_byte(0x02);
        contents.append(inner.data(), static_cast<int>(inner.size()));
        XrByteArray out;
        ber_append_item(out, XR_BER_UNIVERSAL, true, XR_BER_SET, contents.get_items(),
                        static_cast<std::uint32_t>(contents.get_num_items()));
        inner = bytes_of(out);
    }
    return inner;
}

} // namespace

TEST(XrPropertyBag, EncodingExamples)
{
    XrPropertyBag one;
    one.add_int(5, 7);
    EXPECT_EQ(encoded(one), hex("31 06 02 01 05 02 01 07"));

    XrPropertyBag two;
    two.add_int(5, 7);
    two.add_int(5, 8);
    // The key takes 3 bytes and the SEQUENCE 2 + 6, hence the SET length 0B = 11.
    EXPECT_EQ(encoded(two), hex("31 0B 02 01 05 30 06 02 01 07 02 01 08"));

    XrPropertyBag empty;
    EXPECT_EQ(encoded(empty), hex("31 00"));
    XrPropertyBag back;
    // A value put in beforehand shows that decoding an empty SET clears the bag and does not just
    // add nothing.
    back.add_int(1, 1);
    EXPECT_EQ(decode(back, hex("31 00")), XrPropertyBag::OK);
    EXPECT_EQ(back.get_value_count(1), 0);

    // to_ber gives the same bytes as encode.
    std::unique_ptr<XrBerRecord> r(two.to_ber());
    EXPECT_EQ(bytes_of(r.get()), hex("31 0B 02 01 05 30 06 02 01 07 02 01 08"));
}

TEST(XrPropertyBag, ValueEncodings)
{
    XrDatetime t(1234567890);
    auto blob = std::make_unique<XrByteArray>();
    blob->append("AB");
    // Items are encoded alone here, without a key. True is written as FF. -129 needs two octets,
    // since one reaches down to -128 only: FF7F is 65407, and 65407 - 65536 = -129. A double
    // travels as text in a VisibleString (1A), so 3.5 takes eight characters. The time 1234567890
    // is 2009-02-13 23:31:30 UTC, 15 characters of GeneralizedTime (0F).
    struct Case {
        std::unique_ptr<XrPropertyBagValue> value;
        Bytes item;
    } cases[] = {
        {std::make_unique<XrPropertyBagValueBool>(true), hex("01 01 FF")},
        {std::make_unique<XrPropertyBagValueInt>(-129), hex("02 02 FF 7F")},
        {std::make_unique<XrPropertyBagValueDouble>(3.5), concat({hex("1A 08"), text_bytes("3.500000")})},
        {std::make_unique<XrPropertyBagValueDouble>(-0.25), concat({hex("1A 09"), text_bytes("-0.250000")})},
        {std::make_unique<XrPropertyBagValueString>(XrString(L"\u00E4")), hex("0C 02 C3 A4")},
        {std::make_unique<XrPropertyBagValueDatetime>(t), concat({hex("18 0F"), text_bytes("20090213233130Z")})},
        {std::make_unique<XrPropertyBagValueBlob>(std::move(blob)), hex("04 02 41 42")},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.value->get_type());
        std::unique_ptr<XrBerRecord> r(c.value->to_ber());
        EXPECT_EQ(bytes_of(r.get()), c.item);
    }
}

TEST(XrPropertyBag, DoublesThatSixDecimalsWouldCut)
{
    // "%f" where it is exact, else the shortest text that reads back exactly.
    struct Case {
        // 0.1 keeps its "%f" text because 0.100000 reads back as the same double. 0.1234567 would
        // be cut to 0.123457, another number, so it takes the shortest form. 1e300 in "%f" would
        // need 301 digits, far more than the 32-byte buffer below holds.
        double value;
        const char* text;
    } cases[] = {
        {3.5, "3.500000"},
        {0.0, "0.000000"},
        {123456.125, "123456.125000"},
        {0.1, "0.100000"},
        {0.1234567, "0.1234567"},
        {1.0 / 3, "0.3333333333333333"},
        {1e300, "1e+300"},
        {-2.5e-10, "-2.5e-10"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        char text[32];
        XrPropertyBagValueDouble::format(c.value, text);
        EXPECT_STREQ(text, c.text);
        // No case has the value -1, so a parse that reports success without setting back fails the
        // comparison.
        double back = -1;
        EXPECT_TRUE(XrPropertyBagValueDouble::parse(reinterpret_cast<const BYTE*>(text), std::strlen(text), back));
        EXPECT_EQ(back, c.value);
    }
}

TEST(XrPropertyBag, RoundTripOfEveryType)
{
    XrPropertyBag bag;
    bag.add_bool(1, true);
    bag.add_bool(1, false);
    bag.add_int(2, INT32_MIN);
    bag.add_int(2, INT32_MAX);
    // Keys are signed as well: -7 has to come back as the same key, with a value of 0 that is not
    // taken for a missing one.
    bag.add_int(-7, 0);
    bag.add_double(3, 3.5);
    bag.add_double(3, 0.1);
    bag.add_double(3, -1e300);
    bag.add_double(3, std::numeric_limits<double>::infinity());
    bag.add_string(4, XrString(L"Kestrova \u00E4\u20AC"));
    // An empty string is a value of its own and must still count as the second one under key 4.
    // The empty blob under key 6 checks the same.
    bag.add_string(4, XrString());
    XrDatetime t(1234567890);
    bag.add_datetime(5, t);
    auto blob = std::make_unique<XrByteArray>();
    // 300 bytes do not fit the one-octet length form, which ends at 127, so this also exercises
    // long lengths.
    for (int i = 0; i < 300; ++i)
        blob->append_byte(static_cast<BYTE>(i * 7));
    // The bytes are copied before the move, as blob is null once the bag has taken it.
    const Bytes blob_bytes = bytes_of(*blob);
    bag.add_blob(6, std::move(blob));
    bag.add_blob(6, std::make_unique<XrByteArray>());
    auto nested = std::make_unique<XrPropertyBag>();
    nested->add_string(1, XrString(L"inner"));
    nested->add_double(2, 2.75);
    bag.add_bag(7, std::move(nested));

    XrPropertyBag back;
    ASSERT_EQ(decode(back, encoded(bag)), XrPropertyBag::OK);

    bool b;
    ASSERT_EQ(back.get_value_count(1), 2);
    EXPECT_EQ(back.get_bool(1, 0, b), 0);
    EXPECT_TRUE(b);
    EXPECT_EQ(back.get_bool(1, 1, b), 0);
    EXPECT_FALSE(b);
    std::int32_t i;
    EXPECT_EQ(back.get_int(2, 0, i), 0);
    EXPECT_EQ(i, INT32_MIN);
    EXPECT_EQ(back.get_int(2, 1, i), 0);
    EXPECT_EQ(i, INT32_MAX);
    EXPECT_EQ(back.get_int(-7, 0, i), 0);
    EXPECT_EQ(i, 0);
    // Exact comparison is intended, since the text form must read back to the same double.
    // Infinity equals itself, so it can stand in this list; a NaN could not.
    const double doubles[] = {3.5, 0.1, -1e300, std::numeric_limits<double>::infinity()};
    ASSERT_EQ(back.get_value_count(3), 4);
    for (int k = 0; k < 4; ++k) {
        double d;
        EXPECT_EQ(back.get_double(3, k, d), 0);
        EXPECT_EQ(d, doubles[k]);
    }
    XrString s;
    EXPECT_EQ(back.get_string(4, 0, s), 0);
    EXPECT_TRUE(s == L"Kestrova \u00E4\u20AC");
    EXPECT_EQ(back.get_string(4, 1, s), 0);
    EXPECT_TRUE(s.is_empty());
    XrDatetime dt(0);
    EXPECT_EQ(back.get_datetime(5, 0, dt), 0);
    EXPECT_EQ(dt.get_utc(), 1234567890);
    XrByteArray* got = nullptr;
    EXPECT_EQ(back.get_blob(6, 0, got), 0);
    std::unique_ptr<XrByteArray> copy(got); // a new array: the caller's
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(bytes_of(*copy), blob_bytes);
    // With got still set, get_blob would fill the array that copy already owns, and
    // copy.reset(got) would then delete that array and keep a dangling pointer to it.
    got = nullptr;
    EXPECT_EQ(back.get_blob(6, 1, got), 0);
    copy.reset(got);
    EXPECT_EQ(copy->get_num_items(), 0);
    // Unlike a blob, the nested bag is lent and not copied: inner points into back, which stays
    // its owner, so it must not be deleted here.
    XrPropertyBag* inner = nullptr;
    ASSERT_EQ(back.get_bag(7, 0, inner), 0);
    EXPECT_EQ(inner->get_string(1, 0, s), 0);
    EXPECT_TRUE(s == L"inner");
    double d;
    EXPECT_EQ(inner->get_double(2, 0, d), 0);
    EXPECT_EQ(d, 2.75);

    // Encoding the decoded bag again gives a bag of the same size.
    EXPECT_EQ(encoded(back).size(), encoded(bag).size());
}

TEST(XrPropertyBag, ReadResults)
{
    XrPropertyBag bag;
    bag.add_int(1, 42);
    std::int32_t i = 0;
    XrString s;
    // A missing key and an index past either end give the same NOT_FOUND. WRONG_TYPE means that
    // the value exists but has another type.
    EXPECT_EQ(bag.get_int(1, 1, i), XrPropertyBag::NOT_FOUND);
    EXPECT_EQ(bag.get_int(2, 0, i), XrPropertyBag::NOT_FOUND);
    EXPECT_EQ(bag.get_int(1, -1, i), XrPropertyBag::NOT_FOUND);
    EXPECT_EQ(bag.get_string(1, 0, s), XrPropertyBag::WRONG_TYPE);
    EXPECT_EQ(bag.add_value(1, nullptr), XrPropertyBag::NULL_VALUE);
    EXPECT_EQ(bag.add_blob(1, std::unique_ptr<XrByteArray>()), XrPropertyBag::NULL_VALUE);
    // A null input is refused before the bag is emptied, unlike undecodable bytes: the value 42 is
    // still read further down.
    EXPECT_EQ(bag.decode(nullptr), XrPropertyBag::NULL_INPUT);
    EXPECT_EQ(bag.get_value_count(1), 1);
    EXPECT_EQ(bag.get_value_count(99), 0);

    // remove takes the value out.
    EXPECT_EQ(bag.get_int(1, 0, i, true), 0);
    EXPECT_EQ(i, 42);
    EXPECT_EQ(bag.get_value_count(1), 0);
    // Taking the last value of a key takes the key along, so none is written without a value.
    EXPECT_EQ(encoded(bag), hex("31 00"));
}

TEST(XrPropertyBag, BlobsAndBagsHandedOut)
{
    XrPropertyBag bag;
    auto stored_blob = std::make_unique<XrByteArray>();
    // The raw pointer is kept for comparing identity later; after the move the bag owns the array.
    const XrByteArray* stored = stored_blob.get();
    stored_blob->append("xyz");
    bag.add_blob(1, std::move(stored_blob));
    auto nested_bag = std::make_unique<XrPropertyBag>();
    const XrPropertyBag* nested = nested_bag.get();
    nested_bag->add_int(1, 1);
    bag.add_bag(2, std::move(nested_bag));

    // A copy into the caller's array.
    XrByteArray mine;
    // Old contents in the caller's array must be replaced, not added to.
    mine.append("old");
    XrByteArray* out = &mine;
    EXPECT_EQ(bag.get_blob(1, 0, out), 0);
    EXPECT_EQ(bytes_of(mine), text_bytes("xyz"));
    EXPECT_EQ(bag.get_value_count(1), 1);

    // With remove and no array of its own, the caller gets the stored one.
    std::unique_ptr<XrByteArray> handed;
    EXPECT_EQ(bag.take_blob(1, 0, handed), 0);
    // The same address proves that the stored array itself changed owner and no copy was made.
    EXPECT_EQ(handed.get(), stored);
    EXPECT_EQ(bag.get_value_count(1), 0);

    XrPropertyBag* b = nullptr;
    EXPECT_EQ(bag.get_bag(2, 0, b), 0);
    // get_bag lends the stored bag, which is why take_bag can still hand out the same pointer
    // afterwards.
    EXPECT_EQ(b, nested);
    std::unique_ptr<XrPropertyBag> taken;
    EXPECT_EQ(bag.take_bag(2, 0, taken), 0);
    EXPECT_EQ(taken.get(), nested);
    EXPECT_EQ(bag.get_value_count(2), 0);
    // The bag refuses to hold itself; encoding such a bag would have no end.
    EXPECT_EQ(bag.add_bag(3, &bag), XrPropertyBag::NOT_STORED);
}

TEST(XrPropertyBag, Decoding)
{
    // The cases fix where decoding stops. NULL (05 00) is undecodable: directly in the top SET it
    // gives -9 and keeps 5 = 7, in a nested bag it costs that bag, and in a SEQUENCE it ends the
    // list, so 1, NULL, 2 under key 5 leaves 1 and decoding goes on with 6 = 3. Where a key should
    // stand but 04 00 does, the previous key 5 stays in force and the next integer, 2, becomes
    // another value of it.
    struct Case {
        const char* what;
        Bytes input;
        int result;
        std::vector<std::pair<int, std::int32_t>> ints; // key, value in order
        int nested_bags_at_9;
    } cases[] = {
        {"SEQUENCE at the top", hex("30 06 02 01 05 02 01 07"), 0, {{5, 7}}, 0},
        {"not a SET", hex("04 02 02 01"), -9, {}, 0},
        {"nothing", hex(""), -9, {}, 0},
        {"cut item", hex("31 06 02 01 05 02"), -9, {}, 0},
        {"key without value", hex("31 09 02 01 05 02 01 07 02 01 06"), -9, {{5, 7}}, 0},
        {"undecodable value at the top keeps what came before",
         hex("31 0E 02 01 05 02 01 07 02 01 06 05 00 02 01 01"), -9, {{5, 7}}, 0},
        {"VisibleString that is no number", hex("31 06 02 01 05 1A 01 78"), -9, {}, 0},
        {"undecodable values leave their nested bags out",
         hex("31 12 02 01 09 31 05 02 01 01 05 00 02 01 09 31 03 02 01 05"), 0, {}, 0},
        {"nested bag left out, decoding goes on",
         hex("31 16 02 01 09 31 06 02 01 01 1A 01 78 02 01 05 02 01 07 02 01 09 31 00"), 0, {{5, 7}}, 1},
        {"undecodable value ends its SEQUENCE",
         hex("31 13 02 01 05 30 08 02 01 01 05 00 02 01 02 02 01 06 02 01 03"), 0, {{5, 1}, {6, 3}}, 0},
        {"first child that is no INTEGER keeps the key",
         hex("31 0B 02 01 05 02 01 01 04 00 02 01 02"), 0, {{5, 1}, {5, 2}}, 0},
        {"damaged child length", hex("31 05 02 01 05 02 05"), -9, {}, 0},
        {"context class value", hex("31 06 02 01 05 82 01 07"), -9, {}, 0},
        {"INTEGER key of five octets", hex("31 0A 02 05 01 02 03 04 05 02 01 07"), -9, {}, 0},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        XrPropertyBag bag;
        bag.add_int(77, 1); // emptied by decode
        EXPECT_EQ(decode(bag, c.input), c.result);
        EXPECT_EQ(bag.get_value_count(77), 0);
        std::vector<std::pair<int, std::int32_t>> got;
        for (int key : {5, 6}) {
            for (int k = 0; k < bag.get_value_count(key); ++k) {
                std::int32_t v;
                // Values of other types are skipped, and v is read only after a successful get_int
                // has set it.
                if (bag.get_int(key, k, v) == 0)
                    got.emplace_back(key, v);
            }
        }
        EXPECT_EQ(got, c.ints);
        EXPECT_EQ(bag.get_value_count(9), c.nested_bags_at_9);
    }
}

// The nested bags a decode left out are counted at any depth, so that a
// reader that needs each one (an update list's components) can refuse the
// bag instead of going on without them.
TEST(XrPropertyBag, LeftOutBagsAreCounted)
{
    // In the last case the SET at key 9 holds key 1 with a SET whose key 5 has no value. The
    // innermost is dropped, the one at key 9 stays, and the top bag reports 1.
    const struct {
        const char* what;
        Bytes input;
        int left_out;
    } cases[] = {
        {"none", hex("31 06 02 01 05 02 01 07"), 0},
        {"one", hex("31 16 02 01 09 31 06 02 01 01 1A 01 78 02 01 05 02 01 07 02 01 09 31 00"), 1},
        {"two", hex("31 12 02 01 09 31 05 02 01 01 05 00 02 01 09 31 03 02 01 05"), 2},
        {"one inside a nested bag that stays", hex("31 0D 02 01 09 31 08 02 01 01 31 03 02 01 05"), 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        XrPropertyBag bag;
        EXPECT_EQ(decode(bag, c.input), 0);
        EXPECT_EQ(bag.get_left_out(), c.left_out);
    }
    XrPropertyBag bag;
    // One bag is decoded twice, first with two bags left out, then with none. The indexes rely on
    // the order of the table.
    ASSERT_EQ(decode(bag, cases[2].input), 0);
    ASSERT_EQ(decode(bag, cases[0].input), 0);
    EXPECT_EQ(bag.get_left_out(), 0); // counted anew by each decode
}

TEST(XrPropertyBag, DecodingOtherItems)
{
    // UTCTime, long lengths, a nested bag in a SEQUENCE, a double written by
    // another party without trailing zeros.
    Bytes blob(200, 0x5A);
    // The length F4 = 244 is the sum of four pairs: 18 for the time, 206 for the blob, 12 for the
    // SEQUENCE and 8 for the double. Octet 81 announces one length octet after it, needed above
    // 127.
    Bytes input = concat({hex("31 81 F4"), hex("02 01 01 17 0D"), text_bytes("991231235959Z"), hex("02 01 02 04 81 C8"),
                          blob, hex("02 01 03 30 07 31 00 31 03 02 01 04"), hex("02 01 04 1A 03"), text_bytes("1.5")});
    ASSERT_EQ(input.size(), 3u + 0xF4);
    XrPropertyBag bag;
    ASSERT_EQ(decode(bag, input), 0);
    XrDatetime t(0);
    EXPECT_EQ(bag.get_datetime(1, 0, t), 0);
    // One second before 2000-01-01 00:00:00 UTC, so the two-digit year 99 is read as 1999.
    EXPECT_EQ(t.get_utc(), 946684799);
    XrByteArray* b = nullptr;
    EXPECT_EQ(bag.get_blob(2, 0, b), 0);
    const std::unique_ptr<XrByteArray> copy(b); // a new array: the caller's
    EXPECT_EQ(bytes_of(*copy), blob);
    // The nested bag that holds an incomplete pair is left out; the empty one stays.
    EXPECT_EQ(bag.get_value_count(3), 1);
    double d;
    EXPECT_EQ(bag.get_double(4, 0, d), 0);
    EXPECT_EQ(d, 1.5);
}

TEST(XrPropertyBag, NestingDepthIsLimited)
{
    XrPropertyBag bag;
    EXPECT_EQ(decode(bag, nested_sets(XrPropertyBag::max_decode_depth)), 0);
    // The pointer serves as both the bag asked and the result, so each step goes one SET down
    // until the innermost, with key 1, is reached.
    XrPropertyBag* inner = &bag;
    for (int i = 0; i < XrPropertyBag::max_decode_depth; ++i)
        ASSERT_EQ(inner->get_bag(2, 0, inner), 0);
    std::int32_t v;
    EXPECT_EQ(inner->get_int(1, 0, v), 0);

    // One level too many fails the whole decode; it is not treated as a nested bag that can be
    // left out.
    EXPECT_EQ(decode(bag, nested_sets(XrPropertyBag::max_decode_depth + 1)), XrPropertyBag::NOT_DECODABLE);
    // Deep enough to overflow the stack if the decoder simply recursed.
    EXPECT_EQ(decode(bag, nested_sets(3000)), XrPropertyBag::NOT_DECODABLE);

    // SEQUENCEs nest too.
    Bytes seqs = hex("02 01 07");
    // The count of 100 is not derived from max_decode_depth as the SETs above are, so raising the
    // limit needs a look here too.
    for (int i = 0; i < 100; ++i) {
        XrByteArray out;
        ber_append_item(out, XR_BER_UNIVERSAL, true, XR_BER_SEQUENCE, seqs.data(), static_cast<std::uint32_t>(seqs.size()));
        seqs = bytes_of(out);
    }
    XrByteArray top;
    Bytes contents = concat({hex("02 01 01"), seqs});
    ber_append_item(top, XR_BER_UNIVERSAL, true, XR_BER_SET, contents.data(), static_cast<std::uint32_t>(contents.size()));
    EXPECT_EQ(decode(bag, bytes_of(top)), XrPropertyBag::NOT_DECODABLE);
}

TEST(XrPropertyBag, EncodedSizeEstimate)
{
    XrPropertyBag bag;
    bag.add_bool(1, true);                  // 1
    bag.add_int(2, 5);                      // 4
    bag.add_double(3, 1.0);                 // 10
    bag.add_string(4, XrString(L"abc"));    // 12
    bag.add_datetime(5, XrDatetime(0));     // 15
    auto blob = std::make_unique<XrByteArray>();
    blob->append("12345");
    bag.add_blob(6, std::move(blob));       // 5
    auto nested = std::make_unique<XrPropertyBag>();
    nested->add_int(1, 1);                  // 4 + 9
    bag.add_bag(7, std::move(nested));      // 13
    // A value counts its own estimate plus 9, and a nested bag counts its whole estimate: 60 + 7 *
    // 9 = 123. This is no exact length: the integer under key 2 counts 13 but encodes to 6 bytes.
    EXPECT_EQ(bag.get_encoded_size(), 1 + 4 + 10 + 12 + 15 + 5 + 13 + 7 * 9u);
}
