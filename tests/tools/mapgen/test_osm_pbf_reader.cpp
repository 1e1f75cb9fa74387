// The PBF reader: a sound file reads as its XML does; a block that breaks
// the format's bounds or does not read is named, with why, and nothing
// after it is read.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <csignal>
#include <cstdint>
#include <fcntl.h>
#include <filesystem>
#include <pthread.h>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <protozero/pbf_writer.hpp>
#include <zlib.h>

#include "support/xr_temp_root.h"
#include "tools/mapgen/compile_osm.h"
#include "tools/mapgen/osm_pbf_reader.h"
#include "tools/mapgen/osm_xml_reader.h"
#include "tools/mapgen/pbf_writer.h"
#include "tools/mapgen/xr_bounded_run_test.h"
#include "tools/mapgen/xr_osm_text_test.h"

namespace fs = std::filesystem;

namespace {

std::string big_endian(std::uint32_t n)
{
    return {static_cast<char>(n >> 24), static_cast<char>(n >> 16), static_cast<char>(n >> 8), static_cast<char>(n)};
}

// A block: its length, its header (type, data size) and its data; the
// header may declare another size than the data's.
std::string block(const std::string& type, const std::string& data, std::int64_t declared = -1)
{
    std::string header;
    protozero::pbf_writer h{header};
    h.add_string(1, type);
    h.add_int32(3, static_cast<std::int32_t>(declared < 0 ? static_cast<std::int64_t>(data.size()) : declared));
    return big_endian(static_cast<std::uint32_t>(header.size())) + header + data;
}

// Block data compressed with zlib, declaring raw_size bytes inflated.
std::string zlib_data(const std::string& raw, std::int64_t raw_size)
{
    uLongf size = compressBound(static_cast<uLong>(raw.size()));
    std::string z(size, '\0');
    EXPECT_EQ(compress2(reinterpret_cast<Bytef*>(z.data()), &size, reinterpret_cast<const Bytef*>(raw.data()),
                  static_cast<uLong>(raw.size()), 9),
        Z_OK);
    z.resize(size);
    std::string data;
    protozero::pbf_writer d{data};
    d.add_int32(2, static_cast<std::int32_t>(raw_size));
    d.add_bytes(3, z);
    return data;
}

std::string raw_data(const std::string& raw)
{
    std::string data;
    protozero::pbf_writer d{data};
    d.add_bytes(1, raw);
    return data;
}

// The header block every file starts with.
std::string header_block()
{
    std::string header;
    protozero::pbf_writer h{header};
    h.add_string(4, "OsmSchema-V0.6");
    h.add_string(4, "DenseNodes");
    return block("OSMHeader", raw_data(header));
}

// A block of 32 MiB of zeros, inflated (a few kilobytes stored).
const std::string& zero_block()
{
    static const std::string b = block("OSMData",
        zlib_data(std::string(XR_PBF_MAX_BLOCK_BYTES, '\0'), static_cast<std::int64_t>(XR_PBF_MAX_BLOCK_BYTES)));
    return b;
}

// A data block of nodes 1 and 2, a kilometre apart, residential ways from
// 10 on (ways of them) each going back and forth between the two over refs
// references, and a relation 20 of members members, each way 10 (none when
// 0): delta-coded, each reference takes a byte or two.
std::string back_and_forth_block(size_t refs, size_t members, size_t ways = 1)
{
    std::string raw;
    protozero::pbf_writer data{raw};
    {
        protozero::pbf_writer strings{data, 1};
        for (const char* s : {"", "highway", "residential", "outer"})
            strings.add_bytes(1, s);
    }
    {
        protozero::pbf_writer group{data, 2};
        protozero::pbf_writer dense{group, 2};
        for (const auto& [field, values] : {std::pair{1, std::pair{1, 1}}, {8, {600000000, 100000}},
                                            {9, {250000000, 100000}}}) {
            protozero::packed_field_sint64 packed{dense, static_cast<protozero::pbf_tag_type>(field)};
            packed.add_element(values.first);
            packed.add_element(values.second);
        }
    }
    for (size_t w = 0; w < ways; ++w) {
        protozero::pbf_writer group{data, 2};
        protozero::pbf_writer way{group, 3};
        way.add_int64(1, static_cast<std::int64_t>(10 + w));
        for (const std::uint32_t field : {2, 3}) { // the tag: keys, values
            protozero::packed_field_uint32 tag{way, static_cast<protozero::pbf_tag_type>(field)};
            tag.add_element(field - 1);
        }
        protozero::packed_field_sint64 packed{way, 8};
        for (size_t i = 0; i < refs; ++i)
            packed.add_element(i == 0 ? 1 : (i % 2 != 0 ? 1 : -1));
    }
    if (members > 0) {
        protozero::pbf_writer group{data, 2};
        protozero::pbf_writer relation{group, 4};
        relation.add_int64(1, 20);
        {
            protozero::packed_field_int32 roles{relation, 8};
            for (size_t i = 0; i < members; ++i)
                roles.add_element(3);
        }
        {
            protozero::packed_field_sint64 ids{relation, 9};
            for (size_t i = 0; i < members; ++i)
                ids.add_element(i == 0 ? 10 : 0);
        }
        protozero::packed_field_int32 types{relation, 10};
        for (size_t i = 0; i < members; ++i)
            types.add_element(1);
    }
    return block("OSMData", zlib_data(raw, static_cast<std::int64_t>(raw.size())));
}

class OsmPbfReader : public ::testing::Test {
protected:
    XrTempRoot root;
};

// A sound file reads as its XML does: blocks of thousands of objects
// (more than one buffer of the decoder) and a block of ways.
TEST_F(OsmPbfReader, ASoundFileReadsAsItsXml)
{
    OsmText text;
    const std::map<std::string, std::string> cafe{{"amenity", "cafe"}};
    constexpr int SIDE = 120;
    for (int i = 0; i < SIDE * SIDE; ++i)
        text.node(i + 1, 25.0 + (i % SIDE) * 0.001, 60.0 + (i / SIDE) * 0.001,
            i % 50 == 0 ? cafe : std::map<std::string, std::string>{});
    for (int row = 0; row < SIDE; ++row) {
        std::vector<int> refs;
        for (int i = 0; i < SIDE; ++i)
            refs.push_back(row * SIDE + i + 1);
        text.way(100000 + row, refs, {{"highway", "residential"}, {"name", "Street " + std::to_string(row)}});
    }
    const std::string xml = root.write_file("/in/town.osm", text.text());
    const std::string pbf = root.dir() + "/in/town.osm.pbf";
    std::string error;
    ASSERT_TRUE(xr_write_osm_pbf(xml, pbf, error)) << error;
    XrOsmData from_xml, from_pbf;
    ASSERT_TRUE(xr_read_osm(xml, from_xml, error)) << error;
    ASSERT_TRUE(xr_read_osm(pbf, from_pbf, error)) << error;
    EXPECT_EQ(from_pbf.nodes.ids.size(), size_t(SIDE * SIDE));
    EXPECT_EQ(from_pbf.ways.size(), size_t(SIDE));
    EXPECT_TRUE(from_pbf == from_xml);
}

// Each refusal names the block (0 the header block) and the byte it
// starts at, and says why.
TEST_F(OsmPbfReader, ABadBlockIsNamedWithWhy)
{
    const std::string head = header_block();
    const std::string at1 = "block 1 at byte " + std::to_string(head.size()) + ": ";
    const std::string start("\x0a\x02\x0a\x00", 4); // a string table of one empty string
    struct Case {
        const char* name;
        std::string bytes;
        std::string error; // after "PBF error: "; a start of it when it ends in ": "
    };
    std::string many_zeros = head;
    for (int i = 0; i < 200; ++i)
        many_zeros += zero_block();
    const Case cases[] = {
        {"200 blocks of 32 MiB of zeros", many_zeros, at1 + "its data, inflated, does not start as a block"},
        {"declared inflated size past the bound", head + block("OSMData", zlib_data(start, 33554433)),
            at1 + "its data declares 33554433 bytes inflated, not between 1 and the 33554432 the format allows"},
        {"no inflated size", head + block("OSMData", zlib_data(start, 0)),
            at1 + "its data declares 0 bytes inflated, not between 1 and the 33554432 the format allows"},
        {"inflates to more", head + block("OSMData", zlib_data(start + std::string(1000, 'a'), 10)),
            at1 + "its data inflates to more than the 10 bytes it declares"},
        {"inflates to less", head + block("OSMData", zlib_data(start + std::string(1000 - start.size(), 'a'), 2000)),
            at1 + "its data inflates to 1000 bytes, not the 2000 it declares"},
        {"header past the bound", big_endian(65537) + std::string(65537, 'h'),
            "block 0 at byte 0: its header of 65537 bytes is over the 65536 the format allows"},
        {"data past the bound", head + block("OSMData", "", 33554433),
            at1 + "its data of 33554433 bytes is over the 33554432 the format allows"},
        {"file ends inside the data", head + block("OSMData", raw_data(start), 100),
            at1 + "the file ends inside its data"},
        {"file ends inside a length", head + std::string(2, '\0'), at1 + "the file ends inside its length"},
        {"data block first", block("OSMData", raw_data(start)),
            "block 0 at byte 0: it is of type \"OSMData\", not \"OSMHeader\""},
        {"empty file", "", "block 0 at byte 0: the file holds no block"},
        {"block the decoder refuses", head + block("OSMData", raw_data(start)) + block("OSMData", raw_data("\x12\x7f")),
            "block 2 at byte " + std::to_string(head.size() + block("OSMData", raw_data(start)).size()) + ": "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = root.write_file("/in/bad.osm.pbf", c.bytes);
        XrOsmData data;
        std::string error;
        EXPECT_FALSE(xr_read_osm(path, data, error));
        const std::string expected = path + " is not valid OSM data: PBF error: " + c.error;
        if (c.error.ends_with(": "))
            EXPECT_EQ(error.substr(0, expected.size()), expected) << error;
        else
            EXPECT_EQ(error, expected);
    }
}

// After a bad block nothing more is read: a writer of 200 blocks of zeros
// into a pipe is stopped after a few.
TEST_F(OsmPbfReader, NothingIsReadAfterABadBlock)
{
    const std::string fifo = root.dir() + "/in/zeros.osm.pbf";
    fs::create_directories(root.dir() + "/in");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    int blocks = 0;
    std::thread writer([&] {
        sigset_t pipe;
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
        const int fd = ::open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        auto write_all = [fd](const std::string& bytes) {
            for (size_t done = 0; done < bytes.size();) {
                const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
                if (n < 0 && errno == EINTR)
                    continue;
                if (n <= 0)
                    return false;
                done += static_cast<size_t>(n);
            }
            return true;
        };
        if (write_all(header_block()))
            while (blocks < 200 && write_all(zero_block()))
                ++blocks;
        ::close(fd);
    });
    std::string error;
    try {
        xr_read_osm_pbf(fifo, [](osmium::memory::Buffer&) {});
    } catch (const std::exception& e) {
        error = e.what();
    }
    writer.join();
    EXPECT_NE(error.find("block 1 at byte "), std::string::npos) << error;
    EXPECT_LT(blocks, 20);
}

// A way or relation that refers to more than the bound allows is refused,
// named with the bound, before its block is decoded; one at the bound
// reads.
TEST_F(OsmPbfReader, AnElementPastTheBoundOnReferencesIsRefusedByName)
{
    const std::string way = "way 10 has more than the 100000 nodes a way may have";
    const std::string relation = "relation 20 has more than the 100000 members a relation may have";
    struct Case {
        const char* name;
        size_t refs, members;
        const std::string* refusal; // null: the file reads
    };
    const Case cases[] = {
        {"a way of ten million references", 10000000, 0, &way},
        {"a way past the bound by one", 100001, 0, &way},
        {"a way at the bound", 100000, 0, nullptr},
        {"a relation past the bound by one", 2, 100001, &relation},
        {"a relation at the bound", 2, 100000, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string head = header_block();
        const std::string path =
            root.write_file("/in/hostile.osm.pbf", head + back_and_forth_block(c.refs, c.members));
        EXPECT_LT(fs::file_size(path), size_t(16) << 10) << "delta-coded, the file is tiny";
        XrOsmData data;
        std::string error;
        if (c.refusal != nullptr) {
            EXPECT_FALSE(xr_read_osm(path, data, error));
            EXPECT_EQ(error, path + " is not valid OSM data: PBF error: block 1 at byte " + std::to_string(head.size()) +
                                 ": " + *c.refusal);
            continue;
        }
        ASSERT_TRUE(xr_read_osm(path, data, error)) << error;
        ASSERT_EQ(data.ways.size(), 1u);
        EXPECT_EQ(data.ways[0].refs.size(), c.refs);
    }
}

// Tiny hostile files are refused at once in little memory: a way of ten
// million references in 10 KB is named (it took 35 s and 10 GB, then
// failed on what the way had made without naming it), and ways within the
// bound that pile their records at one place take memory in proportion to
// their references (the geometry tree kept a copy of them at each of its
// levels, a hundredfold).
TEST_F(OsmPbfReader, TinyHostileFilesAreRefusedQuicklyInLittleMemory)
{
    struct Case {
        const char* name;
        size_t refs, ways;
        const char* refusal;
        double peak_mb; // under the sanitizer, whose own takes some 35 MB
    };
    const Case cases[] = {
        {"one way of ten million references", 10000000, 1, "way 10 has more than the 100000 nodes a way may have", 128},
        {"a hundred ways of 2,000 references at one place", 2000, 100, "too many records at one place", 256},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path =
            root.write_file("/in/hostile.osm.pbf", header_block() + back_and_forth_block(c.refs, 0, c.ways));
        EXPECT_LT(fs::file_size(path), size_t(16) << 10);
        const XrBoundedRun r = xr_run_bounded({XR_MAPGEN_PROGRAM, "compile", path, root.dir() + "/out/map"}, 1024);
        EXPECT_EQ(r.status, 1) << r.out;
        EXPECT_NE(r.out.find(c.refusal), std::string::npos) << r.out;
        EXPECT_LT(r.peak_mb, c.peak_mb) << r.out;
        EXPECT_LT(r.cpu_s, 10) << r.out;
        EXPECT_FALSE(fs::exists(root.dir() + "/out/map"));
        std::printf("%s: refused in %.2f s of processor time, peak %.0f MB\n", c.name, r.cpu_s, r.peak_mb);
    }
}

} // namespace
