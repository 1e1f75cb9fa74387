// The PBF reader: a sound file reads as its XML does; a block that breaks
// the format's bounds or does not read is named, with why, and nothing
// after it is read.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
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
#include "tools/mapgen/xr_pbf_blocks_test.h"

namespace fs = std::filesystem;

namespace {

// A block of 32 MiB of zeros, inflated (a few kilobytes stored).
const std::string& zero_block()
{
    static const std::string b = xr_pbf_block("OSMData",
        xr_pbf_zlib_data(std::string(XR_PBF_MAX_BLOCK_BYTES, '\0'), static_cast<std::int64_t>(XR_PBF_MAX_BLOCK_BYTES)));
    return b;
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
    const std::string head = xr_pbf_header_block();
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
        {"declared inflated size past the bound", head + xr_pbf_block("OSMData", xr_pbf_zlib_data(start, 33554433)),
            at1 + "its data declares 33554433 bytes inflated, not between 1 and the 33554432 the format allows"},
        {"no inflated size", head + xr_pbf_block("OSMData", xr_pbf_zlib_data(start, 0)),
            at1 + "its data declares 0 bytes inflated, not between 1 and the 33554432 the format allows"},
        {"inflates to more", head + xr_pbf_block("OSMData", xr_pbf_zlib_data(start + std::string(1000, 'a'), 10)),
            at1 + "its data inflates to more than the 10 bytes it declares"},
        {"inflates to less",
            head + xr_pbf_block("OSMData", xr_pbf_zlib_data(start + std::string(1000 - start.size(), 'a'), 2000)),
            at1 + "its data inflates to 1000 bytes, not the 2000 it declares"},
        {"header past the bound", xr_pbf_big_endian(65537) + std::string(65537, 'h'),
            "block 0 at byte 0: its header of 65537 bytes is over the 65536 the format allows"},
        {"data past the bound", head + xr_pbf_block("OSMData", "", 33554433),
            at1 + "its data of 33554433 bytes is over the 33554432 the format allows"},
        {"file ends inside the data", head + xr_pbf_block("OSMData", xr_pbf_raw_data(start), 100),
            at1 + "the file ends inside its data"},
        {"file ends inside a length", head + std::string(2, '\0'), at1 + "the file ends inside its length"},
        {"data block first", xr_pbf_block("OSMData", xr_pbf_raw_data(start)),
            "block 0 at byte 0: it is of type \"OSMData\", not \"OSMHeader\""},
        {"empty file", "", "block 0 at byte 0: the file holds no block"},
        {"block the decoder refuses",
            head + xr_pbf_block("OSMData", xr_pbf_raw_data(start)) +
                xr_pbf_block("OSMData", xr_pbf_raw_data("\x12\x7f")),
            "block 2 at byte " + std::to_string(head.size() + xr_pbf_block("OSMData", xr_pbf_raw_data(start)).size()) +
                ": "},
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
        if (write_all(xr_pbf_header_block()))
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
        const std::string head = xr_pbf_header_block();
        const std::string path =
            root.write_file("/in/hostile.osm.pbf", head + xr_pbf_back_and_forth_block(c.refs, c.members));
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
// levels, a hundredfold) and are named, with the place (the two nodes they
// go between lie at 60.00, 25.00 and 60.01, 25.01) and how much the place
// holds (they were "too many records at one place for the bucket size",
// with no word of which or where).
TEST_F(OsmPbfReader, TinyHostileFilesAreRefusedQuicklyInLittleMemory)
{
    struct Case {
        const char* name;
        size_t refs, ways;
        const char* refusal;
        bool piled; // the refusal is followed by the place and the bytes it holds
        double peak_mb; // under the sanitizer, whose own takes some 35 MB
    };
    const Case cases[] = {
        {"one way of ten million references", 10000000, 1, "way 10 has more than the 100000 nodes a way may have",
            false, 128},
        {"a way at the bound on references at one place", 100000, 1,
            "too many records at one place: way 10 at latitude ", true, 256},
        {"a hundred ways of 2,000 references at one place", 2000, 100,
            "too many records at one place: way 10, way 11, way 12 and 97 others at latitude ", true, 256},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = root.write_file(
            "/in/hostile.osm.pbf", xr_pbf_header_block() + xr_pbf_back_and_forth_block(c.refs, 0, c.ways));
        EXPECT_LT(fs::file_size(path), size_t(16) << 10);
        const XrBoundedRun r = xr_run_bounded({XR_MAPGEN_PROGRAM, "compile", path, root.dir() + "/out/map"}, 1024);
        EXPECT_EQ(r.status, 1) << r.out;
        const size_t at = r.out.find(c.refusal);
        EXPECT_NE(at, std::string::npos) << r.out;
        if (c.piled && at != std::string::npos) {
            double lat = 0, lon = 0;
            long long bytes = 0, most = 0;
            EXPECT_EQ(std::sscanf(r.out.c_str() + at + std::strlen(c.refusal),
                          "%lf, longitude %lf (%lld bytes of records, where one place holds %lld at most)", &lat, &lon,
                          &bytes, &most),
                4)
                << r.out;
            EXPECT_NEAR(lat, 60.005, 0.005) << r.out;
            EXPECT_NEAR(lon, 25.005, 0.005) << r.out;
            EXPECT_GT(bytes, most) << r.out;
        }
        EXPECT_LT(r.peak_mb, c.peak_mb) << r.out;
        EXPECT_LT(r.cpu_s, 10) << r.out;
        EXPECT_FALSE(fs::exists(root.dir() + "/out/map"));
        std::printf("%s: refused in %.2f s of processor time, peak %.0f MB\n", c.name, r.cpu_s, r.peak_mb);
    }
}

} // namespace
