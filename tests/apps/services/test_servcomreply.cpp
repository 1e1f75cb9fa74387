// Decoding of ServCom reply bodies and the evaluation of reply bags.
#include "apps/services/servcom_test_bags.h"
#include "apps/services/xr_servcomreply.h"
#include "common/misc/xr_msgids.h"
#include "support/xr_english_texts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace {

// Evaluation takes its fallback wording from string resources, so each test needs the English
// texts bound first. GoogleTest builds a new fixture for every test, and a failed ASSERT in SetUp
// skips the test body, so a missing binding shows up here and not as a row of wrong strings.
class ServComReplyTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(texts.bound); }
    EnglishTexts texts;
};

} // namespace

TEST_F(ServComReplyTest, EvaluatesReplyBags)
{
    const std::string internal = xr_utf8(XrString(static_cast<int>(R_STR_INTERNAL_COMMUNICATION_ERROR)));
    // Pins the resource before it becomes an expected value. Were it empty, both sides of the
    // comparisons below could match on nothing.
    ASSERT_EQ(internal, "Internal communication error");
    struct Case {
        const char* name;
        ReplyFields fields;
        int status;
        std::string title;
        std::string details;
    };
    // The number behind the fallback text tells the causes apart: 0 for a missing payload, 1 for a
    // missing success flag, 2 for a failure that has a message but no title, 3 for one without
    // texts. A message with a title is shown as the details and keeps status 4; status 5 needs
    // details of its own.
    const Case cases[] = {
        {"success with payload", {}, 0, "", ""},
        {"success without payload", {true, true, false}, 4, internal, internal + ": 0"},
        {"no success flag", {false, true, true}, 4, internal, internal + ": 1"},
        {"failure without texts", {true, false, false}, 4, internal, internal + ": 3"},
        {"failure with message only", {true, false, false, "boom"}, 4, internal, internal + ": 2:boom"},
        {"failure without details", {true, false, false, "boom", "Title"}, 4, "Title", "boom"},
        {"failure with all texts", {true, false, false, "boom", "Title", "Details"}, 5, "Title", "Details"},
    };
    for (const Case& c : cases) {
        std::unique_ptr<XrPropertyBag> bag(make_reply_bag(c.fields));
        XrServComReply r = servcom_evaluate_reply(bag.get());
        // The payload comes back as a raw pointer that the caller must delete, so it is wrapped
        // before any check runs.
        std::unique_ptr<XrPropertyBag> payload(r.payload);
        EXPECT_EQ(r.status, c.status) << c.name;
        EXPECT_EQ(xr_utf8(r.title), c.title) << c.name;
        EXPECT_EQ(xr_utf8(r.details), c.details) << c.name;
        // These echoed values are expected in every row, failures included, so an early return for
        // a failed reply must not skip them.
        EXPECT_EQ(r.service_id, 7) << c.name;
        EXPECT_EQ(r.value_a, 8) << c.name;
        EXPECT_EQ(r.value_b, 9) << c.name;
        EXPECT_EQ(payload != nullptr, c.status == 0) << c.name;
        if (payload) {
            std::int32_t v = 0;
            EXPECT_EQ(payload->get_int(1, 0, v), 0);
            EXPECT_EQ(v, 42);
            // If the entry stayed in the bag, the bag and the payload pointer would both delete
            // the same object.
            EXPECT_EQ(bag->get_value_count(4), 0) << "the payload is taken out of the reply";
        }
    }
}

TEST_F(ServComReplyTest, MissingBagAndWrongKinds)
{
    const std::string internal = xr_utf8(XrString(static_cast<int>(R_STR_INTERNAL_COMMUNICATION_ERROR)));
    // A null bag is a legal argument and reports the same code as a reply without payload.
    XrServComReply none = servcom_evaluate_reply(nullptr);
    EXPECT_EQ(none.status, 4);
    EXPECT_EQ(xr_utf8(none.details), internal + ": 0");

    XrPropertyBag bag; // success as an integer, no echoed values
    // Key 5 is the success flag, which is read as a boolean. An integer under that key counts as
    // no flag at all, hence code 1, and the echoed values that are absent come out as 0.
    bag.add_int(5, 1);
    XrServComReply r = servcom_evaluate_reply(&bag);
    EXPECT_EQ(r.status, 4);
    EXPECT_EQ(xr_utf8(r.details), internal + ": 1");
    EXPECT_EQ(r.service_id, 0);
    EXPECT_EQ(r.value_a, 0);
    EXPECT_EQ(r.value_b, 0);
}

TEST_F(ServComReplyTest, DecodesBodies)
{
    std::vector<std::uint8_t> good = reply_body({});
    std::unique_ptr<XrPropertyBag> bag(servcom_decode_reply(good.data(), static_cast<int>(good.size())));
    ASSERT_NE(bag, nullptr);
    // Starts as false, so only a real read of key 5 can turn it true; get_bool itself answers 0 on
    // success.
    bool success = false;
    EXPECT_EQ(bag->get_bool(5, 0, success), 0);
    EXPECT_TRUE(success);

    // The uncompressed bag is kept apart from the body so that the cases below can announce a
    // wrong length for a sound stream. With n - 20 the stream gives 20 bytes more than announced,
    // which is refused just like a length that is too large.
    std::vector<std::uint8_t> encoding = bag_encoding(*make_reply_bag({}));
    const int n = static_cast<int>(encoding.size());
    struct Case {
        const char* name;
        std::vector<std::uint8_t> body;
    };
    std::vector<std::uint8_t> cut = good;
    cut.resize(cut.size() - 5);
    std::vector<std::uint8_t> flipped = good;
    // XOR with a nonzero value is certain to change the byte, whatever it was.
    flipped[flipped.size() / 2] ^= 0x5A;
    const Case bad[] = {
        {"empty", {}},
        {"one byte", {0x02}},
        {"length item only", {0x02, 0x01, 0x10}},
        {"cut stream", cut},
        {"damaged stream", flipped},
        {"zero length", servcom_reply_body(encoding, 0)},
        {"negative length", servcom_reply_body(encoding, -5)},
        {"length far beyond the stream", servcom_reply_body(encoding, 0x7FFFFFFF)},
        {"length too small", servcom_reply_body(encoding, n - 20)},
        {"not a bag", servcom_reply_body({0x04, 0x02, 'h', 'i'})},
        {"constructed length item", {0x30, 0x03, 0x02, 0x01, 0x05}},
    };
    for (const Case& c : bad) {
        // For the empty case data() may be null with a size of 0, and the decoder has to take
        // that.
        std::unique_ptr<XrPropertyBag> b(servcom_decode_reply(c.body.data(), static_cast<int>(c.body.size())));
        EXPECT_EQ(b, nullptr) << c.name;
    }
}

TEST_F(ServComReplyTest, DecodesBodiesThatArriveInPieces)
{
    // A reply with 300 KB of noise, fed in pieces of every kind of size; the
    // decoder holds the uncompressed reply only, never the compressed body.
    const std::unique_ptr<XrPropertyBag> reply = make_reply_bag({});
    auto noise = std::make_unique<XrByteArray>(300000, 0);
    // A fixed seed gives the same noise on each run. The multiplication wraps modulo 2^32 by
    // design, and the byte is taken from bits 23 to 30 because the low bits of such a generator
    // repeat after short periods.
    std::uint32_t x = 777;
    for (int i = 0; i < 300000; ++i) {
        x = x * 1103515245u + 12345u;
        noise->append_byte(static_cast<BYTE>(x >> 23));
    }
    reply->add_blob(10, std::move(noise));
    const std::vector<std::uint8_t> encoding = bag_encoding(*reply);
    std::vector<std::uint8_t> body = servcom_reply_body(encoding);
    // What follows the stream is counted, not kept.
    body.resize(body.size() + 2000000, 0xEE);
    for (size_t piece : {size_t(1), size_t(3), size_t(4096), size_t(65537), body.size()}) {
        XrServComReplyDecoder decoder;
        std::int64_t most_held = 0;
        // Starting with piece 1, about 70000 single-byte writes cover the beginning, then steps of
        // 65536 take the rest; the sizes 65537 and the whole body are already larger and stay as
        // they are.
        size_t step = piece;
        for (size_t at = 0; at < body.size();) {
            const size_t n = std::min(step, body.size() - at);
            decoder.write(body.data() + at, static_cast<int>(n));
            most_held = std::max(most_held, decoder.get_held_bytes());
            at += n;
            if (at > 70000)
                step = std::max(step, size_t(65536)); // the first blocks piece by piece, the rest faster
        }
        EXPECT_EQ(decoder.get_body_length(), static_cast<std::int64_t>(body.size())) << piece;
        // The two million bytes behind the stream are far more than this bound allows, so a
        // decoder that buffered its input would fail here. The 16 bytes are slack for small
        // leftovers.
        EXPECT_LE(most_held, static_cast<std::int64_t>(encoding.size()) + 16) << piece;
        std::unique_ptr<XrPropertyBag> bag(decoder.finish());
        ASSERT_NE(bag, nullptr) << piece;
        XrByteArray* blob = nullptr;
        ASSERT_EQ(bag->get_blob(10, 0, blob), 0) << piece;
        // get_blob hands over a blob that the caller must delete.
        std::unique_ptr<XrByteArray> owned(blob);
        EXPECT_EQ(blob->get_num_items(), 300000) << piece;
    }
}

TEST_F(ServComReplyTest, DecoderHoldsNoMoreThanTheStreamGives)
{
    // A small stream that announces the largest length allowed: memory
    // follows what the stream produces, not what it announces.
    const std::vector<std::uint8_t> zeros(1000000, 0);
    std::vector<std::uint8_t> body = servcom_reply_body(zeros, servcom_max_reply_length);
    XrServComReplyDecoder decoder;
    decoder.write(body.data(), static_cast<int>(body.size()));
    // The factor of two leaves room for a buffer that grows by doubling, yet the bound follows the
    // million bytes produced.
    EXPECT_LE(decoder.get_held_bytes(), 2 * 1000000 + 16);
    std::unique_ptr<XrPropertyBag> bag(decoder.finish());
    EXPECT_EQ(bag, nullptr); // zeros are no bag

    // Nothing is taken after finish.
    decoder.write(body.data(), static_cast<int>(body.size()));
    // The second write carries a complete body, so a null result shows that finish closed the
    // decoder for good.
    EXPECT_EQ(decoder.finish(), nullptr);
}

TEST_F(ServComReplyTest, ErrorTexts)
{
    EXPECT_EQ(xr_utf8(servcom_error_text(1)), "No Internet access point is defined.");
    EXPECT_EQ(xr_utf8(servcom_error_text(18)), "Network error.");
    EXPECT_EQ(xr_utf8(servcom_error_text(20)), "The device is in offline mode.");
    // Codes without a text, here one on either side of those above, give an empty string.
    EXPECT_TRUE(servcom_error_text(0).is_empty());
    EXPECT_TRUE(servcom_error_text(21).is_empty());
}
