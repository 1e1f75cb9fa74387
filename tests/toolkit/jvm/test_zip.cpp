// The archive reader and the class-path search.
#include "toolkit/jvm/kojvm_zip.h"
#include "tools/mapgen/zip_writer.h"

#include "tests/support/xr_temp_root.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

// Serves an archive held in a vector to the reader, with ctx pointing to that vector. A read is
// all or nothing: one that does not fit fails and leaves buf untouched.
bool mem_read(void* ctx, std::uint64_t off, void* buf, std::size_t n)
{
    auto* v = static_cast<std::vector<std::uint8_t>*>(ctx);
    // The subtraction form avoids off + n, which could wrap for a huge n, and the first test keeps
    // the subtraction from going below zero. With 10 bytes held, off 8 and n 4 fail because 4 > 2,
    // while off 10 and n 0 pass.
    if (off > v->size() || n > v->size() - off)
        return false;
    std::memcpy(buf, v->data() + off, n);
    return true;
}

std::vector<std::uint8_t> bytes_of(const std::string& s) { return std::vector<std::uint8_t>(s.begin(), s.end()); }

// Opens the archive, looks up one member and extracts it, returning -1 when the archive does not
// open and otherwise the code of the last step that ran. out is assigned only on success, so after
// a failure it still holds its earlier content. The handle reads through zip, which has to stay
// alive until the close.
int extract(std::vector<std::uint8_t>& zip, const char* name, std::string* out)
{
    KoZip* z = ko_zip_open(mem_read, &zip, zip.size());
    if (!z)
        return -1;
    KoZipEntry e;
    int r = ko_zip_find(z, name, &e);
    if (r == KO_ZIP_OK) {
        // The extra byte gives a member of size 0 a real buffer as well, since an empty vector may
        // hand out a null pointer.
        std::vector<char> buf(e.size + 1);
        // No name or entry is passed: the member extracted is the one the lookup before it
        // selected in the handle.
        r = ko_zip_extract(z, buf.data(), e.size);
        if (r == KO_ZIP_OK && out)
            out->assign(buf.data(), e.size);
    }
    ko_zip_close(z);
    return r;
}

TEST(Zip, StoredAndDeflatedMembers)
{
    // Long runs of 'x' with a changing letter at every seventh place (a, h, o, v, c, ...) deflate
    // well but are not uniform, so misplaced output would show in the comparison.
    std::string text(5000, 'x');
    for (std::size_t i = 0; i < text.size(); i += 7)
        text[i] = char('a' + i % 26);
    std::vector<std::uint8_t> zip = write_zip({{"a/Stored.class", bytes_of("plain"), 0}, {"b/D.class", bytes_of(text), 8}});
    std::string got;
    EXPECT_EQ(extract(zip, "a/Stored.class", &got), KO_ZIP_OK);
    EXPECT_EQ(got, "plain");
    EXPECT_EQ(extract(zip, "b/D.class", &got), KO_ZIP_OK);
    EXPECT_EQ(got, text);
    // The lookup's own code comes back here, because extract skips the extraction when the name is
    // not found.
    EXPECT_EQ(extract(zip, "missing", nullptr), KO_ZIP_END);
}

TEST(Zip, CommentAndTrailingGarbage)
{
    // The end record lies before a comment of 100 bytes, so the reader has to search backwards for
    // it. One more byte after the comment makes the recorded comment length fall short of the end
    // of the data, and the archive no longer opens.
    std::vector<std::uint8_t> zip = write_zip({{"x", bytes_of("1"), 0}}, std::string(100, 'c'));
    EXPECT_EQ(extract(zip, "x", nullptr), KO_ZIP_OK);
    zip.push_back(0);
    EXPECT_EQ(extract(zip, "x", nullptr), -1);
}

TEST(Zip, UnsupportedMethodCrcAndSizeCap)
{
    // Method 12 is neither stored (0) nor deflated (8), the two methods the other members here
    // use.
    std::vector<std::uint8_t> m12 = write_zip({{"x", bytes_of("abc"), 12}});
    EXPECT_EQ(extract(m12, "x", nullptr), KO_ZIP_UNSUPPORTED);
    std::vector<std::uint8_t> crc = write_zip({{"x", bytes_of("abc"), 8, true}});
    EXPECT_EQ(extract(crc, "x", nullptr), KO_ZIP_DATA_ERROR);
    // The stored member is tried too, since its bytes pass through no inflater and only the CRC
    // can reveal the damage.
    std::vector<std::uint8_t> crc0 = write_zip({{"x", bytes_of("abc"), 0, true}});
    EXPECT_EQ(extract(crc0, "x", nullptr), KO_ZIP_DATA_ERROR);
    // A member that claims a huge size is refused before anything is allocated for it.
    ZipMember big{"x", bytes_of("abc"), 0};
    big.claimed_size = 0xFFFFFFF0u;
    std::vector<std::uint8_t> huge = write_zip({big});
    // The calls are made directly because extract would first allocate a buffer of the claimed
    // size, almost 4 GB. The lookup still succeeds with that size; only the extraction refuses it.
    KoZip* z = ko_zip_open(mem_read, &huge, huge.size());
    ASSERT_TRUE(z);
    KoZipEntry e;
    ASSERT_EQ(ko_zip_find(z, "x", &e), KO_ZIP_OK);
    char buf[8];
    EXPECT_EQ(ko_zip_extract(z, buf, sizeof buf), KO_ZIP_DATA_ERROR);
    ko_zip_close(z);
}

// A member is extracted, or checked without room for it, only when its
// data comes to exactly its declared size and matches its CRC: a flipped
// byte, a member that inflates past its size or short of it, is refused,
// the same by both, over several of the checker's windows too.
TEST(Zip, ExtractAndCheckRefuseAMemberThatDoesNotReadWhole)
{
    std::string text(20000, 'x');
    for (std::size_t i = 0; i < text.size(); i += 7)
        text[i] = char('a' + i % 26);
    const std::vector<std::uint8_t> data = bytes_of(text);
    // The archive of one member, with a byte of its data flipped (at
    // offset from the data's start; -1: none).
    auto archive = [&](ZipMember m, long flip = -1) {
        std::vector<std::uint8_t> zip = write_zip({m});
        // A local header takes 30 bytes and is followed by the name, so flip 40 of member "x"
        // changes byte 71 of the archive. The offset has to stay within the member's data as
        // stored, which is shorter than the text when deflated.
        if (flip >= 0)
            zip[30 + m.name.size() + static_cast<std::size_t>(flip)] ^= 0x10;
        return zip;
    };
    ZipMember stored{"x", data, 0}, deflated{"x", data, 8};
    ZipMember past = deflated, short_of = deflated, crc = deflated;
    // The text is 20000 bytes, so these two sizes lie on either side of what the data inflates to.
    past.claimed_size = 10000;
    short_of.claimed_size = 30000;
    crc.corrupt_crc = true;
    struct Case {
        const char* name;
        std::vector<std::uint8_t> zip;
        bool whole;
    };
    const Case cases[] = {
        {"stored", archive(stored), true},
        {"deflated", archive(deflated), true},
        {"a byte of stored data flipped", archive(stored, 12345), false},
        {"a byte of deflated data flipped", archive(deflated, 40), false},
        {"a CRC that does not match", archive(crc), false},
        {"inflates past its declared size", archive(past), false},
        {"inflates short of its declared size", archive(short_of), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The reader takes its context as a pointer to non-const, so the const case is copied.
        std::vector<std::uint8_t> zip = c.zip;
        KoZip* z = ko_zip_open(mem_read, &zip, zip.size());
        ASSERT_TRUE(z);
        KoZipEntry e;
        ASSERT_EQ(ko_zip_first(z, &e), KO_ZIP_OK);
        // The check comes first and must leave the member selected, since the extraction below
        // relies on the same selection.
        const int checked = ko_zip_check(z);
        EXPECT_EQ(checked == KO_ZIP_OK, c.whole) << checked;
        // The extraction gives the same, and writes nothing past the
        // declared size.
        std::vector<char> buf(e.size + 64, '#');
        // Only e.size bytes are offered as room, although 64 guard bytes of '#' follow. The member
        // declared as 10000 bytes has 20000 to deliver, so an overrun would show in the guard.
        const int extracted = ko_zip_extract(z, buf.data(), e.size);
        ko_zip_close(z);
        EXPECT_EQ(extracted, checked);
        EXPECT_EQ(std::string(buf.data() + e.size, 64), std::string(64, '#'));
        if (extracted == KO_ZIP_OK) {
            EXPECT_EQ(std::string(buf.data(), e.size), text);
        }
    }
}

TEST(Zip, TooSmallOrNoEndRecord)
{
    // Ten bytes cannot hold an end record, which takes at least 22.
    std::vector<std::uint8_t> small(10, 0);
    EXPECT_EQ(ko_zip_open(mem_read, &small, small.size()), nullptr);
    // 0x50 is 'P', the first byte of the zip signatures, so every position looks like a start but
    // none goes on with 'K'.
    std::vector<std::uint8_t> junk(5000, 0x50);
    EXPECT_EQ(ko_zip_open(mem_read, &junk, junk.size()), nullptr);
}

// called tells a callback that ran without finding anything from one that never ran; bytes is
// empty in both cases.
struct Loaded {
    std::string bytes;
    bool called = false;
};
// Receives the result of a class-path search, with b null when nothing was found. The buffer
// belongs to the callback and is released with free, even if the assignment throws. The tests read
// the result right after the load call, so they count on the callback having run by then.
void loaded(unsigned char* b, std::size_t n, int, void* d)
{
    Loaded* l = static_cast<Loaded*>(d);
    l->called = true;
    if (b) {
        const std::unique_ptr<unsigned char, void (*)(void*)> owned(b, std::free);
        l->bytes.assign(reinterpret_cast<char*>(b), n);
    }
}

TEST(ClassPath, ArchiveFirstThenFolder)
{
    XrTempRoot root;
    std::string dir = root.dir();
    std::vector<std::uint8_t> zip = write_zip({{"x/Y.class", bytes_of("from-jar"), 8}});
    std::ofstream(dir + "/a.jar", std::ios::binary).write(reinterpret_cast<char*>(zip.data()), std::streamsize(zip.size()));
    std::ofstream(dir + "/LIB.JAR", std::ios::binary).write(reinterpret_cast<char*>(zip.data()), std::streamsize(zip.size()));
    std::string classes = dir + "/classes";
    std::string sub = classes + "/x";
    ASSERT_EQ(system(("mkdir -p " + sub + " " + dir + "/lib.Jar/x").c_str()), 0);
    std::ofstream(sub + "/Y.class") << "from-dir";
    std::ofstream(sub + "/Z.class") << "only-dir";
    std::ofstream(dir + "/lib.Jar/x/Y.class") << "jar-named-dir";
    // x/Y.class is in both elements and has to come from the first; x/Z.class is only in the
    // folder, so the search must go on after the archive misses.
    std::string cp = dir + "/a.jar:" + classes;
    Loaded l;
    // 9 is the length of the name without its terminator. The class path travels as the loader's
    // untyped context, hence the cast.
    ko_jvm_class_path_load("x/Y.class", 9, loaded, &l, const_cast<char*>(cp.c_str()));
    EXPECT_EQ(l.bytes, "from-jar");
    Loaded z;
    ko_jvm_class_path_load("x/Z.class", 9, loaded, &z, const_cast<char*>(cp.c_str()));
    EXPECT_EQ(z.bytes, "only-dir");
    std::string cp2 = dir + "/LIB.JAR";
    Loaded u;
    ko_jvm_class_path_load("x/Y.class", 9, loaded, &u, const_cast<char*>(cp2.c_str()));
    EXPECT_EQ(u.bytes, "from-jar");
    // This element is a folder despite its archive-like ending, so the name alone must not decide
    // how it is read.
    std::string cp3 = dir + "/lib.Jar";
    Loaded d;
    ko_jvm_class_path_load("x/Y.class", 9, loaded, &d, const_cast<char*>(cp3.c_str()));
    EXPECT_EQ(d.bytes, "jar-named-dir");
    Loaded none;
    ko_jvm_class_path_load("x/Y.class", 9, loaded, &none, const_cast<char*>(""));
    EXPECT_TRUE(none.called);
    EXPECT_TRUE(none.bytes.empty());
}

// The stream is a temporary, so the file is flushed and closed when the statement ends and can be
// read at once. A failed write is not reported.
void write_file(const std::string& path, const std::vector<std::uint8_t>& bytes)
{
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Archives are read under any name the file system has (UTF-8), as folders are.
TEST(ClassPath, ArchivesUnderNamesBeyondLatin1)
{
    XrTempRoot root;
    const std::string dir = root.dir();
    ASSERT_EQ(system(("mkdir -p '" + dir + "/K\xC3\xA4se' '" + dir + "/\xD0\x96\xD1\x83\xD0\xBA/classes/x'").c_str()), 0);
    write_file(dir + "/K\xC3\xA4se/a.jar", write_zip({{"x/A.class", bytes_of("in-kaese"), 8}}));
    write_file(dir + "/\xD0\x96\xD1\x83\xD0\xBA/b.jar", write_zip({{"x/B.class", bytes_of("in-zhuk"), 0}}));
    write_file(dir + "/K\xC3\xA4se.jar", write_zip({{"x/C.class", bytes_of("named-kaese"), 8}}));
    std::ofstream(dir + "/\xD0\x96\xD1\x83\xD0\xBA/classes/x/D.class") << "folder-zhuk";
    // Each class is in just one element, so x/D.class is reached only after three archives have
    // missed.
    const std::string cp = dir + "/K\xC3\xA4se/a.jar:" + dir + "/\xD0\x96\xD1\x83\xD0\xBA/b.jar:" + dir +
                           "/K\xC3\xA4se.jar:" + dir + "/\xD0\x96\xD1\x83\xD0\xBA/classes";
    const std::pair<const char*, const char*> cases[] = {
        {"x/A.class", "in-kaese"}, {"x/B.class", "in-zhuk"}, {"x/C.class", "named-kaese"}, {"x/D.class", "folder-zhuk"}};
    for (const auto& [path, bytes] : cases) {
        Loaded l;
        ko_jvm_class_path_load(path, std::strlen(path), loaded, &l, const_cast<char*>(cp.c_str()));
        EXPECT_TRUE(l.called);
        EXPECT_EQ(l.bytes, bytes) << path;
    }
}

// The verbose search ends each element's line with what it found there, a
// damaged or oversized member included: no bytes of a member that does
// not read whole are used, and the search goes on.
TEST(ClassPath, VerboseSearchEndsEveryLine)
{
    XrTempRoot root;
    const std::string dir = root.dir();
    write_file(dir + "/damaged.jar", write_zip({{"x/Y.class", bytes_of("abc"), 8, true}}));
    ZipMember past{"x/Y.class", bytes_of("abcdefghij"), 8};
    past.claimed_size = 4;
    write_file(dir + "/past.jar", write_zip({past}));
    ZipMember big{"x/Y.class", bytes_of("abc"), 0};
    big.claimed_size = 0xFFFFFFF0u;
    write_file(dir + "/huge.jar", write_zip({big}));
    ASSERT_EQ(system(("mkdir -p " + dir + "/classes/x").c_str()), 0);
    std::ofstream(dir + "/classes/x/Y.class") << "from-dir";
    // The good folder comes last, so all four failing elements are tried before the class is
    // found.
    const std::string cp =
        dir + "/damaged.jar:" + dir + "/past.jar:" + dir + "/huge.jar:" + dir + "/missing.jar:" + dir + "/classes";
    Loaded l;
    testing::internal::CaptureStdout();
    ko_jvm_class_path_load_verbose("x/Y.class", 9, loaded, &l, const_cast<char*>(cp.c_str()));
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(l.bytes, "from-dir");
    // The four failures read alike: the output does not tell a damaged member from an absent
    // archive.
    EXPECT_EQ(out, "Loading class `x/Y.class'...\n  " + dir + "/damaged.jar => not found\n  " + dir +
                       "/past.jar => not found\n  " + dir + "/huge.jar => not found\n  " + dir +
                       "/missing.jar => not found\n  " + dir + "/classes => success\n");
}

} // namespace
