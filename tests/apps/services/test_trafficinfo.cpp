// Traffic data files: the index and penalty sections, record decoding, the
// decode cache, the unfinished-load marker and updates by GDIFF difference
// with their digest, against files made by the mapgen writer.
#include "apps/services/xr_trafficinfo.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "apps/services/xr_service.h"
#include "apps/services/xr_trafficpenalty.h"
#include "common/container/xr_bytes.h"
#include "support/xr_temp_root.h"
#include "common/misc/xr_text.h"
#include "tools/mapgen/gdiff_writer.h"
#include "tools/mapgen/trafficdata_writer.h"

namespace {

namespace L = xr_trafficdata_layout;

// The buffer holds 32 hex digits and the terminating NUL, which the conversion to std::string
// relies on.
std::string md5(const std::vector<BYTE>& bytes)
{
    char hex[33];
    XrServiceHelper::compute_md5_hex(bytes.data(), bytes.size(), hex);
    return hex;
}

// The standard record of these tests. WrittenFileReadsBack compares its fields one by one, so a
// value changed here must be changed there too.
XrTrafficRecordDef jam(std::uint32_t id, const std::string& name = "A1 jam")
{
    XrTrafficRecordDef r;
    r.event_id = id;
    r.revision = 3;
    r.flags = L::FLAG_TMC;
    r.start = 1000;
    r.end = 5000;
    r.name = name;
    // The second number of an item is its event code and the third its flags: they come back as
    // event_codes {101, 202} and item_flags {1, 0}. Only the second item has a unit and a
    // quantity.
    r.items = {{1, 101, 1, "", 0.0}, {2, 202, 0, "Q05", 12.75}};
    r.tmc_table = 0x0A05; // "A05"
    r.tmc_codes = {7, 8, 9};
    // The single TMC point is decoded into the same coordinate lists as the points of a coordinate
    // record, so xs then has one entry.
    r.tmc_point = std::make_pair(traffic_coordinate(-24.0), traffic_coordinate(31.0));
    return r;
}

XrTrafficFileDef sample_file()
{
    XrTrafficFileDef f;
    f.header_value = 42;
    f.country = "ATL";
    XrTrafficPenaltyDef p;
    p.fade_threshold = 40;
    p.reference_speed = 90;
    p.max_speed = 130;
    p.rows = {{1, 50, 3}, {2, 0, 0}};
    // The mask 0x1F sets bits 0 to 4. Bit 0 is Monday, as the weekday arithmetic in the penalty
    // tests shows, so this row means 150 percent from Monday to Friday between 7 and 9.
    p.multipliers = {{0x1F, 7, 9, 150}};
    f.penalty = p;
    f.records = {jam(30), jam(10), jam(20)}; // the writer sorts them
    return f;
}

// Every test works on one file name in its own temporary directory. The file objects are given a
// pointer to the penalty member, which outlives them because they are locals of the test body.
class TrafficFile : public ::testing::Test {
protected:
    std::string path() const { return root.dir() + "/trafficdata_ATL.bin"; }
    void write(const std::vector<BYTE>& bytes)
    {
        std::ofstream out(path(), std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    // A file that is missing reads as an empty vector, so comparing the result with expected bytes
    // also notices a deletion.
    std::vector<BYTE> read()
    {
        std::ifstream in(path(), std::ios::binary);
        return std::vector<BYTE>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    bool exists() const { return std::filesystem::exists(path()); }

    XrTempRoot root;
    XrTrafficPenalty penalty;
};

TEST_F(TrafficFile, WrittenFileReadsBack)
{
    ASSERT_TRUE(write_traffic_file(path(), sample_file()));
    XrTrafficInfoFile file(xr_from_utf8(path()), &penalty);
    ASSERT_TRUE(file.parse());
    EXPECT_EQ(file.get_header_value(), 42u);
    EXPECT_EQ(file.get_data()->get_country(), XrString(L"ATL"));
    ASSERT_EQ(file.get_event_count(), 3);
    std::uint32_t id = 0;
    std::uint8_t revision = 0;
    std::vector<std::uint32_t> ids;
    // get_event returns false for the first index past the end, which is what stops the loop.
    for (int i = 0; file.get_event(i, id, revision); ++i) {
        ids.push_back(id);
        EXPECT_EQ(revision, 3);
    }
    // The definition lists 30, 10, 20, so this order shows that the index is sorted by id.
    EXPECT_EQ(ids, (std::vector<std::uint32_t>{10, 20, 30}));

    // The penalty section reached the penalty.
    EXPECT_EQ(penalty.get_fade_threshold(), 40);
    EXPECT_EQ(penalty.get_reference_speed(), 90);
    EXPECT_EQ(penalty.get_max_speed(), 130);
    ASSERT_EQ(penalty.get_class_rows().size(), 2u);
    EXPECT_EQ(penalty.get_class_rows()[0].share, 50);
    ASSERT_EQ(penalty.get_multipliers().size(), 1u);
    EXPECT_EQ(penalty.get_multipliers()[0].percent, 150);

    // The pointer stays with the file object and its cache and must not be deleted here. The
    // second argument asks for the name as well.
    XrTrafficInfoParams* r = file.get_record(20, true);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->event_id, 20u);
    EXPECT_EQ(r->name, XrString(L"A1 jam"));
    EXPECT_EQ(r->start_time, 1000u);
    EXPECT_EQ(r->end_time, 5000u);
    EXPECT_EQ(r->event_codes, (std::vector<std::uint16_t>{101, 202}));
    EXPECT_EQ(r->item_flags, (std::vector<std::uint8_t>{1, 0}));
    EXPECT_FLOAT_EQ(r->quantities[1], 12.75f);
    EXPECT_EQ(r->units[1], XrString(L"Q05"));
    EXPECT_TRUE(r->units[0].is_empty());
    EXPECT_EQ(r->tmc_table, XrString(L"A05"));
    EXPECT_EQ(r->tmc_codes, (std::vector<std::uint16_t>{7, 8, 9}));
    ASSERT_EQ(r->xs.size(), 1u);
    EXPECT_EQ(r->xs[0], traffic_coordinate(-24.0));
    EXPECT_EQ(file.get_record(99, true), nullptr);
}

TEST_F(TrafficFile, LengthFaultsFailTheFileAndDiscardIt)
{
    // Each case damages a copy of these bytes; the offsets computed from them below hold for every
    // copy.
    const std::vector<BYTE> good = build_traffic_file(sample_file());
    // The index section is the last: its head is at index_at.
    std::size_t index_at = 4;
    // Sections start behind the four-byte header value. Each has a type byte, a 32-bit
    // little-endian length and that many bytes of body, so head size plus length leads to the next
    // one. The loop has no other end than the index section, which the writer must therefore have
    // produced.
    while (good[index_at] != L::SECTION_INDEX)
        index_at += L::SECTION_HEAD_SIZE + xr_bytes::get_u32_le(&good[index_at + 1]);
    // Points at the 16-bit length that opens the first index entry; the entry cases overwrite just
    // this field.
    const std::size_t first_entry = index_at + L::SECTION_HEAD_SIZE + L::INDEX_HEAD_SIZE;
    struct Case {
        const char* what;
        std::function<void(std::vector<BYTE>&)> damage;
    } cases[] = {
        {"entry length 0", [&](std::vector<BYTE>& b) { xr_bytes::put_u16_le(&b[first_entry], 0); }},
        {"entry length 1 (shorter than id and revision)",
         [&](std::vector<BYTE>& b) { xr_bytes::put_u16_le(&b[first_entry], 1); }},
        {"entry length 6", [&](std::vector<BYTE>& b) { xr_bytes::put_u16_le(&b[first_entry], 6); }},
        {"entry past the section", [&](std::vector<BYTE>& b) { xr_bytes::put_u16_le(&b[first_entry], 0xFFFF); }},
        {"section longer than the file",
         [&](std::vector<BYTE>& b) { xr_bytes::put_u32_le(&b[index_at + 1], 0x7FFFFFFF); }},
        {"a cut section head", [&](std::vector<BYTE>& b) { b.insert(b.end(), {7, 1, 0}); }},
        {"index section of 5 bytes",
         [&](std::vector<BYTE>& b) {
             // The section is cut to five bytes and its length field is set to match, so the only
             // fault left is an index too short to use, not a section that runs past the file.
             b.resize(index_at + L::SECTION_HEAD_SIZE + 5);
             xr_bytes::put_u32_le(&b[index_at + 1], 5);
         }},
        {"penalty rows past the section", [&](std::vector<BYTE>& b) { b[4 + L::SECTION_HEAD_SIZE + 3] = 200; }},
    };
    for (const Case& c : cases) {
        // A fresh copy keeps the damage of one case out of the next.
        std::vector<BYTE> bytes = good;
        c.damage(bytes);
        // The file must be written again each time, since a failed parse deletes it.
        write(bytes);
        XrTrafficInfoFile file(xr_from_utf8(path()), &penalty);
        EXPECT_FALSE(file.parse()) << c.what;
        EXPECT_FALSE(exists()) << c.what;
        // The header bytes were intact in these cases, yet the value drops to 0: a failed parse
        // leaves nothing behind from the file it refused.
        EXPECT_EQ(file.get_header_value(), 0u) << c.what;
    }
}

// Missing content is not a fault, unlike a wrong length. The last case has type 7, length 2 and
// the body AA BB; the parser steps over those bytes and ends exactly at the end of the file.
TEST_F(TrafficFile, ShortFilesAndUnknownSections)
{
    struct Case {
        const char* what;
        std::vector<BYTE> bytes;
        int events;
    } cases[] = {
        {"header only", {9, 0, 0, 0}, 0},
        {"shorter than the header", {9, 0}, 0},
        {"an unknown section is skipped", {9, 0, 0, 0, 7, 2, 0, 0, 0, 0xAA, 0xBB}, 0},
    };
    for (const Case& c : cases) {
        write(c.bytes);
        XrTrafficInfoFile file(xr_from_utf8(path()), &penalty);
        EXPECT_TRUE(file.parse()) << c.what;
        EXPECT_EQ(file.get_event_count(), c.events) << c.what;
        EXPECT_EQ(file.get_header_value(), c.bytes.size() >= 4 ? 9u : 0u) << c.what;
    }
}

TEST(TrafficRecord, DecodingCases)
{
    // Starts from the standard record, applies one change and encodes the result, so a case
    // differs from a good record in one respect.
    auto with = [](auto change) {
        XrTrafficRecordDef r = jam(5);
        change(r);
        return build_traffic_record(r);
    };
    // For a case with valid false the last three columns are not compared. The pair with 31 and 32
    // items marks the limit: 31 is the largest count that decodes.
    struct Case {
        const char* what;
        std::vector<BYTE> bytes;
        bool valid;
        const wchar_t* name;
        std::size_t codes;
        std::size_t points;
    } cases[] = {
        {"complete", with([](XrTrafficRecordDef&) {}), true, L"A1 jam", 3, 1},
        {"31 items", with([](XrTrafficRecordDef& r) { r.items.assign(31, XrTrafficItemDef{}); }), true, L"A1 jam", 3,
         1},
        {"32 items", with([](XrTrafficRecordDef& r) { r.items.assign(32, XrTrafficItemDef{}); }), false, L"", 0, 0},
        {"TMC without codes or point",
         with([](XrTrafficRecordDef& r) {
             r.tmc_codes.clear();
             r.tmc_point.reset();
         }),
         true, L"A1 jam", 0, 0},
        {"bad UTF-8 name", with([](XrTrafficRecordDef& r) { r.name = "\xC3"; }), true, L"NA", 3, 1},
        {"coordinates", with([](XrTrafficRecordDef& r) {
             // This replaces the flags rather than adding to them. Without FLAG_TMC the codes and
             // the point of the standard record no longer show up, and the two points come from
             // the coordinate list.
             r.flags = L::FLAG_COORDINATES;
             r.points = {{1, 2}, {3, 4}};
         }),
         true, L"A1 jam", 0, 2},
    };
    for (const Case& c : cases) {
        auto p = XrTrafficInfoParams::decode(c.bytes.data(), c.bytes.size(), true);
        ASSERT_EQ(p != nullptr, c.valid) << c.what;
        if (!p)
            continue;
        // A name that is not valid UTF-8 turns into "NA" and does not cost the record.
        EXPECT_EQ(p->name, XrString(c.name)) << c.what;
        EXPECT_EQ(p->tmc_codes.size(), c.codes) << c.what;
        EXPECT_EQ(p->xs.size(), c.points) << c.what;
    }

    // A name of one NUL byte is empty; a name without its NUL is invalid.
    std::vector<BYTE> one_nul = with([](XrTrafficRecordDef& r) { r.name.clear(); });
    // The length and the inserted byte belong together. With only the length raised, the first
    // byte of the next part would be taken as the name and everything behind it would be read one
    // byte off.
    one_nul[L::REC_NAME_LENGTH] = 1;
    one_nul.insert(one_nul.begin() + L::REC_NAME, 0);
    auto p = XrTrafficInfoParams::decode(one_nul.data(), one_nul.size(), true);
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(p->name.is_empty());
    std::vector<BYTE> unterminated = with([](XrTrafficRecordDef&) {});
    // "A1 jam" fills offsets 0 to 5 of the name, so its terminator is at offset 6.
    unterminated[L::REC_NAME + 6] = 'x'; // the NUL of "A1 jam"
    EXPECT_EQ(XrTrafficInfoParams::decode(unterminated.data(), unterminated.size(), true), nullptr);
    // Every cut of a record is refused, never read past.
    const std::vector<BYTE> whole = with([](XrTrafficRecordDef& r) {
        // The point is optional, as the case without codes or point shows. With it present, a cut
        // exactly before the point could pass as a complete record, and the loop expects every cut
        // to fail.
        r.tmc_point.reset();
    });
    // Runs from no bytes to one byte short of the record. The length argument alone tells the
    // decoder where to stop.
    for (std::size_t n = 0; n < whole.size(); ++n)
        EXPECT_EQ(XrTrafficInfoParams::decode(whole.data(), n, true), nullptr) << n;
}

TEST_F(TrafficFile, CacheKeepsTenAndDecodesNamesAgain)
{
    XrTrafficFileDef def;
    def.country = "ATL";
    // Eleven records are one more than the cache keeps.
    for (std::uint32_t id = 1; id <= 11; ++id)
        def.records.push_back(jam(id));
    ASSERT_TRUE(write_traffic_file(path(), def));
    XrTrafficInfoFile file(xr_from_utf8(path()), &penalty);
    // Without the name flag the record is cached with an empty name. The next request wants the
    // name, so a cache hit alone does not answer it and the record is decoded anew; the pointer
    // held here is not used after that.
    XrTrafficInfoParams* first = file.get_record(1, false);
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->name.is_empty());
    EXPECT_EQ(file.get_record(1, true)->name, XrString(L"A1 jam")); // decoded again with its name
    // With record 1 already held, ids 2 to 10 bring the cache to exactly ten, so nothing has been
    // evicted yet.
    for (std::uint32_t id = 2; id <= 10; ++id)
        ASSERT_NE(file.get_record(id, false), nullptr);
    EXPECT_NE(file.get_data()->cached(1), nullptr);
    ASSERT_NE(file.get_record(11, false), nullptr); // the eleventh evicts the first
    // cached only looks. It returns null for an evicted record and does not decode it from the
    // file again.
    EXPECT_EQ(file.get_data()->cached(1), nullptr);
    EXPECT_EQ(file.get_data()->cache_size(), 10u);

    file.set_load_all(true); // every record at once, no limit
    EXPECT_EQ(file.get_data()->cache_size(), 11u);
    // Turning the mode off empties the cache completely; it does not trim it back to ten.
    file.set_load_all(false);
    EXPECT_EQ(file.get_data()->cache_size(), 0u);
}

TEST_F(TrafficFile, AMarkerLeftByAnUnfinishedLoadCostsTheFile)
{
    ASSERT_TRUE(write_traffic_file(path(), sample_file()));
    // The temporary stream closes at the end of this statement, so the marker is on disk before
    // parse looks for it. The traffic file itself is sound: the marker alone makes parse refuse
    // it, and both are removed, so the next load does not meet the same marker again.
    std::ofstream(path() + ".wd").put('x');
    XrTrafficInfoFile file(xr_from_utf8(path()), &penalty);
    EXPECT_FALSE(file.parse());
    EXPECT_FALSE(exists());
    EXPECT_FALSE(std::filesystem::exists(path() + ".wd"));
}

TEST_F(TrafficFile, UpdatesReplaceTheFileOnlyWhenVerified)
{
    const XrTrafficFileDef old_def = sample_file();
    // The new version differs in its header value and in a fourth record, so the checks below can
    // tell from the value 42 or 43 and the count 3 or 4 which file is in use.
    XrTrafficFileDef new_def = old_def;
    new_def.header_value = 43;
    new_def.records.push_back(jam(40, "New jam"));
    const std::vector<BYTE> old_bytes = build_traffic_file(old_def);
    const std::vector<BYTE> new_bytes = build_traffic_file(new_def);
    const std::vector<BYTE> diff = make_gdiff(old_bytes, new_bytes);
    std::vector<BYTE> bad_diff = diff;
    bad_diff.resize(bad_diff.size() - 1); // no end command
    const XrString right = xr_from_utf8(md5(new_bytes));
    const XrString short_digest = xr_from_utf8(md5(new_bytes).substr(0, 31));
    // A well-formed digest of the wrong content, as opposed to the one that is a character short.
    const XrString wrong = xr_from_utf8(md5(old_bytes));
    // A null digest means that none was supplied, and the update is accepted without that check. A
    // digest that is supplied but has the wrong length is a failure, not a missing one.
    struct Case {
        const char* what;
        const std::vector<BYTE>* difference;
        const XrString* digest;
        bool ok;
    } cases[] = {
        {"verified", &diff, &right, true},
        {"without digest", &diff, nullptr, true},
        {"digest of 31 characters", &diff, &short_digest, false},
        {"digest of other bytes", &diff, &wrong, false},
        {"a difference without its end", &bad_diff, &right, false},
    };
    for (const Case& c : cases) {
        // Puts the old version back, because a successful case has replaced it.
        write(old_bytes);
        XrTrafficInfoFile file(xr_from_utf8(path()), &penalty);
        ASSERT_TRUE(file.parse()) << c.what;
        EXPECT_EQ(file.update(c.difference->data(), c.difference->size(), c.digest), c.ok) << c.what;
        // The old file stays whole unless the new one was verified.
        EXPECT_EQ(read(), c.ok ? new_bytes : old_bytes) << c.what;
        // After a failure the two values part: the header value still describes the old file in
        // use, while the held version becomes 0.
        EXPECT_EQ(file.get_header_value(), c.ok ? 43u : 42u) << c.what;
        // After a failure the next request asks for the whole file.
        EXPECT_EQ(file.get_held_version(), c.ok ? 43u : 0u) << c.what;
        EXPECT_EQ(file.get_event_count(), c.ok ? 4 : 3) << c.what;
        // Record 10 exists in both versions, so the object must still serve records after either
        // outcome.
        ASSERT_NE(file.get_record(10, true), nullptr) << c.what;
    }

    // A first update has no old file: the difference holds everything.
    std::filesystem::remove(path());
    // No parse comes first here: update has to work on an object that has never loaded a file,
    // taking the old content as empty.
    XrTrafficInfoFile fresh(xr_from_utf8(path()), &penalty);
    const std::vector<BYTE> whole = make_gdiff({}, new_bytes);
    EXPECT_TRUE(fresh.update(whole.data(), whole.size(), &right));
    EXPECT_EQ(read(), new_bytes);
    ASSERT_NE(fresh.get_record(40, true), nullptr);
    EXPECT_EQ(fresh.get_record(40, true)->name, XrString(L"New jam"));
}

} // namespace
