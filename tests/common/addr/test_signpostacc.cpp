/*
 * Checks XrSignpostAccessor against signpost files made in memory by the map generator's writer. A
 * test fills an XrSignsFile, build turns it into bytes and Opened hands these to the accessor. A
 * lookup then has a fixed order: get_first_path selects the first record of a gid, get_next_path
 * moves to the following one, and get_instructions reads whichever record is current, so the
 * accessor carries state between the calls. Other tests damage single bytes through the layout
 * constants to see what is refused, and the last one checks the limits of the writer itself.
 */
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/addr/xr_signpostacc.h"
#include "common/container/xr_bytearray.h"
#include "common/container/xr_bytes.h"
#include "common/container/xr_ownedptrarray.h"
#include "common/misc/xr_locale_dummy.h"
#include "common/misc/xr_text.h"
#include "common/misc/xr_utf8.h"
#include "common/storage/xr_storageaccessor.h"
#include "support/xr_memory_copy.h"
#include "support/xr_temp_root.h"
#include "tools/mapgen/signs_writer.h"

namespace {

namespace L = xr_signs_layout;

using Bytes = std::vector<BYTE>;
using Path = std::vector<XrGid>;

Bytes build(const XrSignsFile& signs)
{
    // A refused build is reported with the writer's message, but the caller still gets whatever
    // out holds.
    Bytes out;
    std::string error;
    EXPECT_TRUE(build_signs(signs, out, error)) << error;
    return out;
}

XrSignsRecord record(Path following, std::vector<XrSignsInstruction> instructions = {})
{
    // following leaves out the entry's own gid; the accessor puts that in front when it hands out
    // the path.
    XrSignsRecord r;
    r.following = std::move(following);
    r.instructions = std::move(instructions);
    return r;
}

XrSignsEntry entry(XrGid gid, std::vector<XrSignsRecord> records)
{
    XrSignsEntry e;
    e.gid = gid;
    e.records = std::move(records);
    return e;
}

Path to_vector(const XrArray<XrGid>& a)
{
    return Path(a.get_items(), a.get_items() + a.get_num_items());
}

struct Line {
    int kind;
    std::string text;
    bool operator==(const Line&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Line& l)
{
    return os << "{" << l.kind << " '" << l.text << "'}";
}

struct InstructionList {
    XrOwnedPtrArray<XrSignpostAccessor::XrInstruction> items;
    std::vector<Line> lines() const
    {
        // Kinds are taken as the accessor reports them, which differ from the kind bytes given to
        // the writer; texts become UTF-8 so that tests can compare narrow strings.
        std::vector<Line> out;
        for (int i = 0; i < items.get_num_items(); ++i)
            out.push_back({items.get_item(i)->kind, xr_utf8(items.get_item(i)->text)});
        return out;
    }
};

// An accessor opened over the bytes.
struct Opened {
    // acc has to stay declared before ok: members are initialised in this order, and the
    // initialiser of ok already calls acc.open. The storage is passed on with release(), so
    // nothing in this struct deletes it.
    XrSignpostAccessor acc;
    bool ok;
    explicit Opened(const Bytes& bytes) : ok(acc.open(xr_memory_copy(bytes).release())) {}
};

// Every path of a gid (first, then next until false).
std::vector<Path> all_paths(XrSignpostAccessor& acc, XrGid gid)
{
    std::vector<Path> out;
    XrArray<XrGid> path;
    // The call returns the number of path entries, so a gid that exists without records gives 0
    // and looks the same here as an absent one.
    if (!acc.get_first_path(gid, path))
        return out;
    do
        out.push_back(to_vector(path));
    while (acc.get_next_path(path));
    return out;
}

// Where the bucket of gid lies in the file.
size_t bucket_offset(const Bytes& file, XrGid gid)
{
    // The bucket is the hash modulo the bucket count, the rule that the accessor has to follow
    // too. With a single bucket this is the first index entry for any gid.
    int n = xr_bytes::get_i16_le(file.data() + L::BUCKET_COUNT_OFFSET);
    size_t at = L::INDEX_OFFSET + L::INDEX_ENTRY_SIZE * (xr_signs_hash(gid) % static_cast<unsigned>(n));
    return xr_bytes::get_u32_le(file.data() + at + L::INDEX_BUCKET_OFFSET);
}

void put16(Bytes& b, size_t at, unsigned v)
{
    // Keeps the low 16 bits and writes the low byte first. Tests also use it on one half of a
    // 32-bit field.
    xr_bytes::put_u16_le(b.data() + at, static_cast<std::uint16_t>(v));
}

XrSignsFile sample_signs()
{
    // All three gids fall into bucket 1 of 3, which leaves buckets 0 and 2 empty and makes the
    // lookup choose between keys: gid 7 hashes to 7 * 8923 = 62461, and 62461 % 3 is 1. A changed
    // gid or bucket count can undo this.
    XrSignsFile signs;
    signs.buckets = 3;
    signs.entries.push_back(entry(0x00020005, {record({0x00020006, 0x00030001}, {{1, "eng\tCentre\tdeu\tZentrum"},
                                                                                 {2, "A7"}}),
                                              record({}, {{3, "Exit 12"}, {4, "E45"}}),
                                              record({0x00090009})}));
    // An entry without records: the gid can be found but has no path.
    signs.entries.push_back(entry(0x00010000, {}));
    // RefusesWhatTheFormatCannotHold reaches this entry as entries[2] and repeats its gid 7, so it
    // has to stay third.
    signs.entries.push_back(entry(7, {record({8}, {{1, "Nord"}})}));
    return signs;
}

TEST(SignpostAccessor, HashOfGid)
{
    // The hash is the low 16 bits times 8923 plus the high 16 bits times 213522346. A gid with a 1
    // in just one half shows that half's factor alone.
    EXPECT_EQ(XrSignpostAccessor::hash_gid(0x00010000), 213522346u);
    EXPECT_EQ(XrSignpostAccessor::hash_gid(1), 8923u);
    // Wrapping unsigned 32-bit arithmetic.
    EXPECT_EQ(XrSignpostAccessor::hash_gid(0xFFFFFFFFu), static_cast<std::uint32_t>(65535ull * 8923u + 65535ull * 213522346u));
    std::mt19937 rng(5);
    for (int i = 0; i < 1000; ++i) {
        XrGid g = rng();
        // Writer and reader each have their own hash function. If they differed for a gid, the
        // accessor would search the wrong bucket and miss an entry that is in the file.
        EXPECT_EQ(XrSignpostAccessor::hash_gid(g), xr_signs_hash(g));
    }
}

TEST(SignpostAccessor, ColourSchemes)
{
    XrSignsFile signs = sample_signs();
    // Holds each accepted shape value at least once: 0 to 2 and 19 to 25. The rest of the 20
    // schemes repeat 1 and 2.
    const BYTE shapes[20] = {0, 1, 2, 19, 20, 21, 22, 23, 24, 25, 1, 2, 1, 2, 1, 2, 1, 2, 1, 2};
    for (int i = 0; i < 20; ++i) {
        for (int k = 0; k < 9; ++k)
            signs.schemes[i].colors[k] = static_cast<BYTE>(i * 10 + k);
        signs.schemes[i].shape = shapes[i];
    }
    Opened o(build(signs));
    ASSERT_TRUE(o.ok);
    EXPECT_EQ(o.acc.get_num_sp_colors(), 20);
    // Scheme numbers start at 1 while the writer's array starts at 0, hence i - 1 in the expected
    // values. 0 and 21 are the first numbers outside.
    for (int i = 1; i <= 20; ++i) {
        BYTE c[9] = {};
        XrSignpostAccessor::Shape shape = XrSignpostAccessor::Rectangle;
        ASSERT_TRUE(o.acc.get_sp_colors(i, c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7], c[8], shape)) << i;
        for (int k = 0; k < 9; ++k)
            EXPECT_EQ(c[k], (i - 1) * 10 + k);
        EXPECT_EQ(static_cast<int>(shape), shapes[i - 1]);
    }
    BYTE c[9] = {};
    XrSignpostAccessor::Shape shape = XrSignpostAccessor::Rectangle;
    for (int i : {0, 21, -1})
        EXPECT_FALSE(o.acc.get_sp_colors(i, c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7], c[8], shape)) << i;
}

TEST(SignpostAccessor, UnknownShapeIsRefused)
{
    // 3, 18 and 26 sit right next to the accepted ranges 0-2 and 19-25; 255 is the largest byte.
    for (int bad : {3, 18, 26, 255}) {
        XrSignsFile signs = sample_signs();
        signs.schemes[4].shape = static_cast<BYTE>(bad);
        Opened o(build(signs));
        // A bad shape does not stop the file from opening. It is found when that scheme is read,
        // so array index 4 spoils scheme 5 and leaves scheme 4 readable.
        ASSERT_TRUE(o.ok);
        BYTE c[9] = {};
        XrSignpostAccessor::Shape shape = XrSignpostAccessor::Rectangle;
        EXPECT_FALSE(o.acc.get_sp_colors(5, c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7], c[8], shape)) << bad;
        EXPECT_TRUE(o.acc.get_sp_colors(4, c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7], c[8], shape));
    }
}

TEST(SignpostAccessor, OpenRefusesBadHeaders)
{
    // Each case damages a fresh copy of this file, so the open check of the undamaged bytes below
    // proves that the damage alone causes the refusal. The version is a four-byte field, so a 1 in
    // its top byte counts as a wrong version. The bucket count is read as a signed 16-bit number,
    // which makes 0x8000 negative, and an index for 3 buckets that is one byte short is already
    // too short.
    const Bytes good = build(sample_signs());
    struct Case {
        const char* name;
        std::function<void(Bytes&)> damage;
    } cases[] = {
        {"empty", [](Bytes& b) { b.clear(); }},
        {"short header", [](Bytes& b) { b.resize(9); }},
        {"magic", [](Bytes& b) { b[3] = 'Q'; }},
        {"version 1", [](Bytes& b) { b[L::VERSION_OFFSET] = 1; }},
        {"version 3", [](Bytes& b) { b[L::VERSION_OFFSET] = 3; }},
        {"version high bytes", [](Bytes& b) { b[L::VERSION_OFFSET + 3] = 1; }},
        {"no buckets", [](Bytes& b) { put16(b, L::BUCKET_COUNT_OFFSET, 0); }},
        {"negative bucket count", [](Bytes& b) { put16(b, L::BUCKET_COUNT_OFFSET, 0x8000); }},
        {"index cut", [](Bytes& b) { b.resize(L::INDEX_OFFSET + L::INDEX_ENTRY_SIZE * 3 - 1); }},
        {"index beyond file", [](Bytes& b) { put16(b, L::BUCKET_COUNT_OFFSET, 30000); }},
    };
    {
        Opened o(good);
        EXPECT_TRUE(o.ok);
    }
    for (const Case& c : cases) {
        Bytes b = good;
        c.damage(b);
        Opened o(b);
        EXPECT_FALSE(o.ok) << c.name;
        // A refused open must leave the accessor in a state where a lookup simply finds nothing.
        XrArray<XrGid> path;
        EXPECT_FALSE(o.acc.get_first_path(7, path)) << c.name;
    }
    XrSignpostAccessor acc;
    EXPECT_FALSE(acc.open(nullptr));
    XrArray<XrGid> path;
    EXPECT_FALSE(acc.get_first_path(7, path));
}

TEST(SignpostAccessor, PathsOfAGid)
{
    Opened o(build(sample_signs()));
    ASSERT_TRUE(o.ok);
    // Paths come in the order in which the records were added, each led by the gid itself, so a
    // record without following gids still gives a path of one entry.
    EXPECT_EQ(all_paths(o.acc, 0x00020005),
              (std::vector<Path>{{0x00020005, 0x00020006, 0x00030001}, {0x00020005}, {0x00020005, 0x00090009}}));
    EXPECT_EQ(all_paths(o.acc, 7), (std::vector<Path>{{7, 8}}));
    // Absent gids, in an empty and in a used bucket.
    for (XrGid g : {0u, 6u, 0x00020004u, 0xFFFFFFFFu})
        EXPECT_TRUE(all_paths(o.acc, g).empty()) << g;
}

TEST(SignpostAccessor, GidWithoutRecordsGivesAnEmptyPath)
{
    Opened o(build(sample_signs()));
    ASSERT_TRUE(o.ok);
    XrArray<XrGid> path;
    // The entry 99 must be gone after the call, which shows that the path is cleared even when
    // there is nothing to put in.
    path.append(99);
    // Found, but no record: no path entries, which reads as no signpost.
    EXPECT_EQ(o.acc.get_first_path(0x00010000, path), 0);
    EXPECT_EQ(path.get_num_items(), 0);
    EXPECT_FALSE(o.acc.get_next_path(path));
    InstructionList list;
    EXPECT_FALSE(o.acc.get_instructions(list.items, 0));
}

TEST(SignpostAccessor, InstructionsInTheWantedLanguage)
{
    Opened o(build(sample_signs()));
    ASSERT_TRUE(o.ok);
    XrArray<XrGid> path;
    // The same list is used for every call, so each result also shows that the previous
    // instructions were replaced and not added to.
    InstructionList list;
    // Before any lookup there is no current record.
    EXPECT_FALSE(o.acc.get_instructions(list.items, 0));

    // Each lookup gives the number of path entries.
    ASSERT_EQ(o.acc.get_first_path(0x00020005, path), 3);
    ASSERT_EQ(path.get_num_items(), 3);
    const XrLC deu = pack_language_code("deu", true);
    const XrLC eng = pack_language_code("eng", true);
    // The stored text is a row of tab-separated pairs of language and text. \"A7\" has no tab and
    // comes out as it is, whatever the language.
    ASSERT_TRUE(o.acc.get_instructions(list.items, deu));
    // Kind bytes 1 and 2 are handed out as 1 and 0; the German alternative
    // is wrapped in direction marks.
    EXPECT_EQ(list.lines(), (std::vector<Line>{{1, "\u202aZentrum"}, {0, "A7"}}));
    ASSERT_TRUE(o.acc.get_instructions(list.items, eng));
    EXPECT_EQ(list.lines(), (std::vector<Line>{{1, "\u202aCentre"}, {0, "A7"}}));
    // An absent language takes the first alternative.
    ASSERT_TRUE(o.acc.get_instructions(list.items, pack_language_code("fin", true)));
    EXPECT_EQ(list.lines()[0], (Line{1, "\u202aCentre"}));

    ASSERT_EQ(o.acc.get_next_path(path), 1);
    ASSERT_TRUE(o.acc.get_instructions(list.items, 0));
    // Kind bytes 3 and 4 come out as 2 and 3. Plain texts need no language, so 0 will do.
    EXPECT_EQ(list.lines(), (std::vector<Line>{{2, "Exit 12"}, {3, "E45"}}));

    // A record without instructions.
    ASSERT_EQ(o.acc.get_next_path(path), 2);
    ASSERT_TRUE(o.acc.get_instructions(list.items, 0));
    EXPECT_EQ(list.items.get_num_items(), 0);

    // After the last record, and after a lookup that failed.
    EXPECT_FALSE(o.acc.get_next_path(path));
    // This lookup succeeds and makes a record current. The failed lookup of gid 6 after it has to
    // drop that record, or get_instructions would still answer with the text of gid 7.
    ASSERT_TRUE(o.acc.get_first_path(7, path));
    EXPECT_FALSE(o.acc.get_first_path(6, path));
    EXPECT_FALSE(o.acc.get_instructions(list.items, 0));
    EXPECT_EQ(list.items.get_num_items(), 0);
}

TEST(SignpostAccessor, TextsAreUtf8)
{
    XrSignsFile signs;
    signs.buckets = 1;
    // The literal is split before \"benhavn\" because a hex escape takes all hex digits that
    // follow: \\xb8 would swallow the b and the e. The lone byte 0xff can never occur in UTF-8 and
    // has to come out as the replacement character.
    signs.entries.push_back(entry(42, {record({}, {{1, "K\xc3\xb8""benhavn \xe2\x86\x92"}, {1, "\xff"}})}));
    Opened o(build(signs));
    ASSERT_TRUE(o.ok);
    XrArray<XrGid> path;
    ASSERT_TRUE(o.acc.get_first_path(42, path));
    InstructionList list;
    ASSERT_TRUE(o.acc.get_instructions(list.items, 0));
    ASSERT_EQ(list.items.get_num_items(), 2);
    EXPECT_STREQ(list.items.get_item(0)->text.c_str(), L"K\u00f8benhavn \u2192");
    EXPECT_EQ(list.items.get_item(1)->text.char_at(0), static_cast<TCHAR>(XrUTF8::replacement_char));
}

TEST(SignpostAccessor, ManyGidsInFewBuckets)
{
    // Binary search over many keys per bucket, against a plain map.
    std::mt19937 rng(11);
    XrSignsFile signs;
    signs.buckets = 5;
    std::map<XrGid, std::vector<Path>> expected;
    while (expected.size() < 400) {
        XrGid g = rng() % 200000;
        // A repeated gid is drawn again, since the writer refuses duplicates.
        if (expected.count(g) != 0)
            continue;
        XrSignsEntry e;
        e.gid = g;
        std::vector<Path> paths;
        // Counts down to 0 inclusive, so an entry gets 1 to 3 records; the inner loop gives each
        // record 0 to 3 following gids.
        for (int r = static_cast<int>(rng() % 3); r >= 0; --r) {
            Path following;
            for (int k = static_cast<int>(rng() % 4); k > 0; --k)
                following.push_back(rng());
            e.records.push_back(record(following, {{1, "x"}}));
            Path p{g};
            p.insert(p.end(), following.begin(), following.end());
            paths.push_back(p);
        }
        expected[g] = paths;
        // Entries are added in the order drawn, so the gids reach the writer unsorted.
        signs.entries.push_back(e);
    }
    Opened o(build(signs));
    ASSERT_TRUE(o.ok);
    for (const auto& [gid, paths] : expected)
        EXPECT_EQ(all_paths(o.acc, gid), paths) << gid;
    // Gids that were not drawn hash into the same filled buckets and must not be taken for a
    // neighbouring key.
    for (XrGid g = 0; g < 3000; ++g)
        if (expected.count(g) == 0) {
            EXPECT_TRUE(all_paths(o.acc, g).empty()) << g;
        }
}

TEST(SignpostAccessor, DamagedBucketsFailQuietly)
{
    XrSignsFile signs;
    signs.buckets = 1;
    signs.entries.push_back(entry(10, {record({11, 12}, {{1, "one"}}), record({13}, {{2, "two"}})}));
    const Bytes good = build(signs);
    // With one bucket holding one key, the offsets can be worked out by hand: the key table, then
    // the first record with its head, two gids and one instruction, then the second record. The
    // instruction takes 1 byte for the kind and 4 for \"one\" with its NUL, which is why second -
    // 1 is that NUL.
    const size_t bucket = bucket_offset(good, 10);
    const size_t index_entry = L::INDEX_OFFSET;
    const size_t length = index_entry + L::INDEX_BUCKET_LENGTH;
    const size_t key_record = bucket + L::KEYS_OFFSET + L::KEY_RECORD;
    const size_t first = bucket + L::KEYS_OFFSET + L::KEY_SIZE;          // the first record
    const size_t instructions = first + L::RECORD_HEAD + 2 * L::PATH_GID_SIZE; // its two gids behind
    const size_t second = instructions + 1 + 4;                          // kind, "one"
    // Checks the worked-out offsets against the size stored in the first record. If the layout
    // changes, the test stops here instead of damaging the wrong bytes.
    ASSERT_EQ(xr_bytes::get_u16_le(good.data() + first + L::RECORD_SIZE), second - first);

    // What each damage still lets through: the first path, the second path
    // and the first record's instructions.
    struct Case {
        const char* name;
        std::function<void(Bytes&)> damage;
        bool first_path;
        bool second_path;
        bool instructions;
    } cases[] = {
        {"intact", [](Bytes&) {}, true, true, true},
        {"bucket beyond the file", [&](Bytes& b) { put16(b, index_entry + L::INDEX_BUCKET_OFFSET + 2, 0x7FFF); }, false, false, false},
        {"bucket longer than the file", [&](Bytes& b) { put16(b, length, 0x7FFF); }, false, false, false},
        {"negative bucket length", [&](Bytes& b) { put16(b, length, 0xFFF0); }, false, false, false},
        {"empty bucket", [&](Bytes& b) { put16(b, length, 0); }, false, false, false},
        {"too many keys", [&](Bytes& b) { b[bucket] = 200; }, false, false, false},
        {"key offset beyond the bucket", [&](Bytes& b) { put16(b, key_record, 5000); }, false, false, false},
        {"key offset on the last byte", [&](Bytes& b) { put16(b, key_record, static_cast<unsigned>(b.size() - bucket - 1)); }, false, false, false},
        {"record size 0", [&](Bytes& b) { put16(b, first, 0); }, false, false, false},
        {"record size 2", [&](Bytes& b) { put16(b, first, 2); }, false, false, false},
        {"record beyond the bucket", [&](Bytes& b) { put16(b, first, 0xFFF0); }, false, false, false},
        {"path beyond the record", [&](Bytes& b) { b[first + L::RECORD_PATH_COUNT] = 200; }, false, false, false},
        {"second record size 0", [&](Bytes& b) { put16(b, second, 0); }, true, false, true},
        {"second record beyond the bucket", [&](Bytes& b) { put16(b, second, 400); }, true, false, true},
        {"instruction kind 0", [&](Bytes& b) { b[instructions] = 0; }, true, true, false},
        {"instruction kind 5", [&](Bytes& b) { b[instructions] = 5; }, true, true, false},
        {"text without its terminator", [&](Bytes& b) { b[second - 1] = 'x'; }, true, true, false},
        {"terminator missing", [&](Bytes& b) { b.resize(b.size() - 2); put16(b, length, static_cast<unsigned>(b.size() - bucket)); }, true, true, true},
    };
    // Damage to the bucket, the key or the first record leaves nothing to read. Damage to the
    // second record leaves the first one usable, and a bad instruction spoils get_instructions
    // while the paths still come out. In the case of the missing terminator the last two bytes are
    // cut and the bucket length is set to match; the end of the bucket then ends the records.
    for (const Case& c : cases) {
        Bytes b = good;
        c.damage(b);
        Opened o(b);
        ASSERT_TRUE(o.ok) << c.name;
        XrArray<XrGid> path;
        InstructionList list;
        bool first_ok = o.acc.get_first_path(10, path);
        EXPECT_EQ(first_ok, c.first_path) << c.name;
        if (first_ok) {
            EXPECT_EQ(to_vector(path), (Path{10, 11, 12})) << c.name;
        }
        // Called while the first record is current, before get_next_path moves on. A failure has
        // to leave the list empty, without the instructions read before the bad one.
        EXPECT_EQ(o.acc.get_instructions(list.items, 0), c.instructions) << c.name;
        if (!c.instructions) {
            EXPECT_EQ(list.items.get_num_items(), 0) << c.name;
        }
        bool second_ok = o.acc.get_next_path(path);
        EXPECT_EQ(second_ok, c.second_path) << c.name;
        if (second_ok) {
            EXPECT_EQ(to_vector(path), (Path{10, 13})) << c.name;
        }
        EXPECT_FALSE(o.acc.get_next_path(path)) << c.name;
    }
}

TEST(SignpostAccessor, ReadsAWrittenFile)
{
    XrTempRoot root;
    std::string path = root.make_dirs("/media/mmc1/map/mapdata") + "/signs.bin";
    std::string error;
    // Goes through a real file this time, so write_signs and the file storage are covered along
    // with the parsing.
    ASSERT_TRUE(write_signs(path, sample_signs(), error)) << error;
    auto file = std::make_unique<XrFileStorageAccessor>();
    ASSERT_TRUE(file->open(XrString(path.c_str()), true));
    XrSignpostAccessor acc;
    ASSERT_TRUE(acc.open(file.release()));
    EXPECT_EQ(all_paths(acc, 7), (std::vector<Path>{{7, 8}}));
}

TEST(SignsWriter, RefusesWhatTheFormatCannotHold)
{
    // Each change breaks one limit of the format. A path of 256 gids is one more than a byte can
    // count, and 300 extra gids in one bucket are too many for its key count. 40 texts of 1000
    // characters make over 40000 bytes, and 40000 buckets also exceed 32767, the most a signed
    // 16-bit field can hold. Texts end at a NUL, so one inside would cut the text short.
    struct Case {
        const char* name;
        std::function<void(XrSignsFile&)> change;
    } cases[] = {
        {"duplicate gid", [](XrSignsFile& s) { s.entries.push_back(entry(7, {})); }},
        {"NUL in a text", [](XrSignsFile& s) { s.entries[2].records[0].instructions[0].text = std::string("a\0b", 3); }},
        {"long path", [](XrSignsFile& s) { s.entries[2].records[0].following.assign(256, 1); }},
        {"long bucket", [](XrSignsFile& s) { s.entries[2].records[0].instructions.assign(40, {1, std::string(1000, 'x')}); }},
        {"too many buckets", [](XrSignsFile& s) { s.buckets = 40000; }},
        {"too many keys", [](XrSignsFile& s) {
             s.buckets = 1;
             for (XrGid g = 100; g < 400; ++g)
                 s.entries.push_back(entry(g, {}));
         }},
    };
    for (const Case& c : cases) {
        // The sample itself builds without error in other tests, so the refusal comes from the
        // change.
        XrSignsFile signs = sample_signs();
        c.change(signs);
        Bytes out;
        std::string error;
        EXPECT_FALSE(build_signs(signs, out, error)) << c.name;
        EXPECT_FALSE(error.empty()) << c.name;
    }
}

} // namespace
