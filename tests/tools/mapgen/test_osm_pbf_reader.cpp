// The PBF reader: a sound file reads as its XML does; a block that breaks
// the format's bounds or does not read is named, with why, and nothing
// after it is read.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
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
#include <map>
#include <vector>

#include <osmium/osm/way.hpp>
#include <protozero/pbf_writer.hpp>
#include <zlib.h>

#include "support/xr_command_run.h"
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
// reads (a way of as many nodes, each once: one back and forth is kept as
// the steps it takes).
TEST_F(OsmPbfReader, AnElementPastTheBoundOnReferencesIsRefusedByName)
{
    const std::string way = "way 10 has more than the 100000 nodes a way may have";
    const std::string relation = "relation 20 has more than the 100000 members a relation may have";
    struct Case {
        const char* name;
        size_t refs, members;
        const std::string* refusal; // null: the file reads
        bool distinct = false; // the way's nodes: each once, else back and forth between nodes 1 and 2
    };
    const Case cases[] = {
        {"a way of ten million references", 10000000, 0, &way},
        {"a way past the bound by one", 100001, 0, &way},
        {"a way at the bound", 100000, 0, nullptr, true},
        {"a relation past the bound by one", 2, 100001, &relation},
        {"a relation at the bound", 2, 100000, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string head = xr_pbf_header_block();
        const std::string path = root.write_file("/in/hostile.osm.pbf",
            head + (c.distinct ? xr_pbf_ways_block(10, 1,
                                     [&c](size_t) {
                                         return xr_pbf_packed_refs(
                                             c.refs, [](size_t i) { return static_cast<std::int64_t>(i + 1); });
                                     })
                               : xr_pbf_back_and_forth_block(c.refs, c.members)));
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
// levels, a hundredfold) and are named, with the place (the two places
// they go between lie at 60.00, 25.00 and 60.01, 25.01) and how much the
// place holds (they were "too many records at one place for the bucket
// size", with no word of which or where). Each of the piled ways has nodes
// of its own: ways that go over the same two nodes again and again hold
// one road (below).
TEST_F(OsmPbfReader, TinyHostileFilesAreRefusedQuicklyInLittleMemory)
{
    struct Case {
        const char* name;
        std::string file;
        const char* refusal;
        bool piled; // the refusal is followed by the place and the bytes it holds
        double peak_mb; // under the sanitizer, whose own takes some 35 MB
    };
    // Ways of two nodes of their own, from one place to the other.
    constexpr size_t PILED = 60000;
    std::vector<XrPbfNode> ends;
    for (size_t i = 0; i < 2 * PILED; ++i)
        ends.push_back(XrPbfNode{static_cast<std::int64_t>(i + 1), 600000000 + 100000 * static_cast<int>(i % 2),
            250000000 + 100000 * static_cast<int>(i % 2)});
    const std::string piled = xr_pbf_header_block() + xr_pbf_nodes_block(ends) +
                              xr_pbf_ways_block(10, PILED, [](size_t w) {
                                  return xr_pbf_packed_refs(
                                      2, [w](size_t i) { return static_cast<std::int64_t>(2 * w + i + 1); });
                              });
    const Case cases[] = {
        {"one way of ten million references", xr_pbf_header_block() + xr_pbf_back_and_forth_block(10000000, 0, 1),
            "way 10 has more than the 100000 nodes a way may have", false, 128},
        {"sixty thousand ways of two nodes of their own at one place", piled, "too many records at one place: way ",
            true, 256},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = root.write_file("/in/hostile.osm.pbf", c.file);
        EXPECT_LT(fs::file_size(path), size_t(256) << 10);
        const XrBoundedRun r = xr_run_bounded({XR_MAPGEN_PROGRAM, "compile", path, root.dir() + "/out/map"}, 1024);
        EXPECT_EQ(r.status, 1) << r.out;
        const size_t at = r.out.find(c.refusal);
        EXPECT_NE(at, std::string::npos) << r.out;
        if (c.piled && at != std::string::npos) {
            // Three ways named, then as many others as there are, at the place.
            const char* place = " others at latitude ";
            const size_t others = r.out.find(place, at);
            ASSERT_NE(others, std::string::npos) << r.out;
            EXPECT_EQ(std::count(r.out.begin() + static_cast<long>(at), r.out.begin() + static_cast<long>(others), ','),
                2)
                << r.out;
            double lat = 0, lon = 0;
            long long bytes = 0, most = 0;
            EXPECT_EQ(std::sscanf(r.out.c_str() + others + std::strlen(place),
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

// A file of ways that go over the same steps (from one node to the next)
// again and again takes what its steps hold, not what its references
// repeat: ways of 99,999 references back and forth between two nodes a
// kilometre apart, or round a ring of 20 nodes, in blocks of a hundred
// ways (10 MB of references inflated). A thousand of them, in
// 133 KB, took 91.9 s and 7.17 GB and ran out of memory; a hundred 8.9 s
// and 1.13 GB, before "too many records at one place". Now each way is
// the road of the steps it takes first: where more roads meet at one place
// than the road graph joins, the file is refused naming them, the place
// and the bound; else it compiles, its roads there to route on.
TEST_F(OsmPbfReader, WaysThatRepeatTheirStepsTakeWhatTheirStepsHold)
{
    constexpr size_t REFS = 99999, PER_BLOCK = 100;
    constexpr int RING = 20;
    struct Case {
        const char* name;
        size_t ways;
        int nodes; // 2: back and forth between them; else round them
        const char* refusal; // null: it compiles
    };
    const Case cases[] = {
        {"a thousand ways back and forth", 1000, 2,
            "too many roads meet at one place: way 10, way 11, way 12 and 997 others at latitude "},
        {"a hundred ways back and forth", 100, 2,
            "too many roads meet at one place: way 10, way 11, way 12 and 97 others at latitude "},
        {"a hundred ways round a ring", 100, RING,
            "too many roads meet at one place: way 10, way 11, way 12 and 97 others at latitude "},
        {"a way back and forth", 1, 2, nullptr},
        {"four ways round a ring", 4, RING, nullptr},
    };
    // The nodes: two a kilometre apart, or a ring about as wide.
    auto node_at = [](int nodes, int k) {
        const double a = nodes == 2 ? (k == 0 ? M_PI : 0) : 2 * M_PI * k / nodes;
        return XrPbfNode{k + 1, static_cast<std::int32_t>(600000000 + 45000 * std::sin(a)),
            static_cast<std::int32_t>(250000000 + 90000 * std::cos(a))};
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<XrPbfNode> nodes;
        for (int k = 0; k < c.nodes; ++k)
            nodes.push_back(node_at(c.nodes, k));
        std::string file = xr_pbf_header_block() + xr_pbf_nodes_block(nodes);
        const std::string refs = xr_pbf_packed_refs(
            REFS, [&c](size_t i) { return static_cast<std::int64_t>(i % static_cast<size_t>(c.nodes) + 1); });
        for (size_t first = 0; first < c.ways; first += PER_BLOCK)
            file += xr_pbf_ways_block(static_cast<std::int64_t>(10 + first), std::min(PER_BLOCK, c.ways - first),
                [&refs](size_t) { return refs; });
        const std::string path = root.write_file("/in/repeated.osm.pbf", file);
        EXPECT_LT(fs::file_size(path), size_t(192) << 10);
        const std::string map = root.dir() + "/out/map";
        fs::remove_all(map);
        const XrBoundedRun r = xr_run_bounded({XR_MAPGEN_PROGRAM, "compile", path, map}, 1024);
        if (c.refusal != nullptr) {
            EXPECT_EQ(r.status, 1) << r.out;
            const size_t at = r.out.find(c.refusal);
            ASSERT_NE(at, std::string::npos) << r.out;
            double lat = 0, lon = 0;
            int joins = 0;
            EXPECT_EQ(std::sscanf(r.out.c_str() + at + std::strlen(c.refusal),
                          "%lf, longitude %lf (a road piece there joins %d others at its two ends, where one joins 15 "
                          "at most)",
                          &lat, &lon, &joins),
                3)
                << r.out;
            // At one of the nodes.
            bool at_node = false;
            for (const XrPbfNode& n : nodes)
                at_node = at_node || (std::fabs(lat - n.lat / 1e7) < 1e-4 && std::fabs(lon - n.lon / 1e7) < 1e-4);
            EXPECT_TRUE(at_node) << r.out;
            EXPECT_GT(joins, 15);
            EXPECT_FALSE(fs::exists(map));
        } else {
            EXPECT_EQ(r.status, 0) << r.out;
            // The road between the first two nodes is there to route on.
            const XrCommandRun route = xr_run_command(std::string(XR_PROBE_PROGRAM) + " route " + map + " " +
                                                      std::to_string(nodes[0].lat / 1e7) + "," +
                                                      std::to_string(nodes[0].lon / 1e7) + " " +
                                                      std::to_string(nodes[1].lat / 1e7) + "," +
                                                      std::to_string(nodes[1].lon / 1e7));
            EXPECT_EQ(route.status, 0) << route.out;
            EXPECT_NE(route.out.find("length_m "), std::string::npos) << route.out;
        }
        // Before: gigabytes, and minutes in the optimised build (the
        // sanitizer keeps 256 MB of what is freed, and reads the thousand
        // ways' 100 million references in about a minute).
        EXPECT_LT(r.peak_mb, 768) << r.out;
        EXPECT_LT(r.cpu_s, 300) << r.out;
        std::printf("%s: status %d in %.2f s of processor time, peak %.0f MB\n", c.name, r.status, r.cpu_s,
            r.peak_mb);
    }
}

// A way's lines: where it takes a step (from a node to the next, in that
// direction) it has taken before, its line ends, and the next new step
// starts another, a way of the same id and tags; a way that repeats no step
// is as it was. The same in XML and PBF; a later copy of a way replaces
// all the lines of the one before.
TEST_F(OsmPbfReader, AWayThatRepeatsAStepIsTheLinesOfItsNewSteps)
{
    struct Case {
        const char* name;
        std::vector<int> refs;
        std::vector<std::vector<std::int64_t>> lines;
    };
    const Case cases[] = {
        {"back and forth", {1, 2, 1, 2, 1, 2, 1}, {{1, 2, 1}}},
        {"round a ring three times", {1, 2, 3, 4, 1, 2, 3, 4, 1, 2, 3, 4, 1}, {{1, 2, 3, 4, 1}}},
        {"round a ring and on", {1, 2, 3, 4, 1, 2, 5}, {{1, 2, 3, 4, 1}, {2, 5}}},
        {"back over a step, then again", {5, 1, 2, 1, 2, 3, 4, 3, 4, 5}, {{5, 1, 2, 1}, {2, 3, 4, 3}, {4, 5}}},
        {"out and back", {1, 2, 3, 2, 1}, {{1, 2, 3, 2, 1}}},
        {"a node twice in a row", {1, 2, 2, 3}, {{1, 2, 2, 3}}},
        {"a ring", {1, 2, 3, 4, 1}, {{1, 2, 3, 4, 1}}},
    };
    const std::map<std::string, std::string> road{{"highway", "residential"}, {"name", "Ringstrasse"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OsmText text;
        for (int n = 1; n <= 5; ++n)
            text.node(n, n * 100.0, (n % 2) * 100.0);
        // Out of id order, and way 10 twice: the later copy holds.
        text.way(10, {4, 5}, road);
        text.way(9, {1, 5}, road);
        text.way(10, c.refs, road);
        text.way(11, {2, 4}, road);
        const std::string xml = root.write_file("/in/lines.osm", text.text());
        const std::string pbf = root.dir() + "/in/lines.osm.pbf";
        std::string error;
        ASSERT_TRUE(xr_write_osm_pbf(xml, pbf, error)) << error;
        XrOsmData from_xml, from_pbf;
        ASSERT_TRUE(xr_read_osm(xml, from_xml, error)) << error;
        ASSERT_TRUE(xr_read_osm(pbf, from_pbf, error)) << error;
        EXPECT_TRUE(from_xml == from_pbf);
        std::vector<std::int64_t> ids;
        std::vector<std::vector<std::int64_t>> lines;
        for (const XrOsmWay& w : from_xml.ways) {
            ids.push_back(w.id);
            if (w.id == 10)
                lines.push_back(w.refs);
            EXPECT_STREQ(w.tags.get("name"), "Ringstrasse");
        }
        std::vector<std::int64_t> expected_ids{9};
        expected_ids.insert(expected_ids.end(), c.lines.size(), 10);
        expected_ids.push_back(11);
        EXPECT_EQ(ids, expected_ids);
        EXPECT_EQ(lines, c.lines);
    }
}

// A block whose objects would take a hundred megabytes decoded (100 ways
// of 99,999 references, 10 MB inflated, in 12 KB) is decoded in pieces of
// whole ways, one at a time as they are handed on, in order.
TEST_F(OsmPbfReader, ABlockOfManyReferencesIsHandedOnInPieces)
{
    constexpr size_t WAYS = 100, REFS = 99999;
    const std::string path = root.write_file("/in/many.osm.pbf",
        xr_pbf_header_block() + xr_pbf_back_and_forth_block(2, 0, 1) +
            xr_pbf_ways_block(100, WAYS, [refs = xr_pbf_packed_refs(REFS, [](size_t i) {
                return static_cast<std::int64_t>(i % 2 + 1);
            })](size_t) { return refs; }));
    std::vector<std::int64_t> ways;
    size_t refs = 0, buffers = 0, largest = 0;
    xr_read_osm_pbf(path, [&](osmium::memory::Buffer& buffer) {
        ++buffers;
        largest = std::max(largest, buffer.committed());
        for (const osmium::Way& w : buffer.select<osmium::Way>()) {
            ways.push_back(w.id());
            refs += w.nodes().size();
        }
    });
    ASSERT_EQ(ways.size(), WAYS + 1);
    EXPECT_TRUE(std::is_sorted(ways.begin(), ways.end()));
    EXPECT_EQ(refs, 2 + WAYS * REFS);
    // 16 bytes a reference: 160 MB in one buffer.
    EXPECT_GT(buffers, size_t(4));
    EXPECT_LT(largest, size_t(48) << 20);
}

// A way that is a member of a multipolygon many times (100,000) is
// assembled once: the area is there, and the compile takes what the way
// holds (each copy was assembled with all its 2,000 nodes, 3.2 GB).
TEST_F(OsmPbfReader, AWayThatIsAMemberManyTimesIsAssembledOnce)
{
    OsmText text;
    constexpr int RING = 2000;
    std::vector<int> ring;
    for (int k = 0; k < RING; ++k) {
        const double a = 2 * M_PI * k / RING;
        text.node(k + 1, 500 * std::cos(a), 500 * std::sin(a));
        ring.push_back(k + 1);
    }
    ring.push_back(1);
    text.node(5001, -1000, -1000);
    text.node(5002, 1000, -1000);
    text.way(10, ring, {});
    text.way(11, {5001, 5002}, {{"highway", "residential"}});
    text.multipolygon(20, std::vector<int>(100000, 10), {}, {{"landuse", "forest"}});
    const std::string xml = root.write_file("/in/members.osm", text.text());
    const std::string pbf = root.dir() + "/in/members.osm.pbf";
    std::string error;
    ASSERT_TRUE(xr_write_osm_pbf(xml, pbf, error)) << error;
    for (const std::string& path : {xml, pbf}) {
        SCOPED_TRACE(path);
        XrOsmData data;
        ASSERT_TRUE(xr_read_osm(path, data, error)) << error;
        ASSERT_EQ(data.areas.size(), 1u);
        ASSERT_EQ(data.areas[0].outers.size(), 1u);
        EXPECT_EQ(data.areas[0].outers[0].size(), size_t(RING));
        const std::string map = root.dir() + "/out/map";
        fs::remove_all(map);
        const XrBoundedRun r = xr_run_bounded({XR_MAPGEN_PROGRAM, "compile", path, map}, 1024);
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_LT(r.peak_mb, 512) << r.out;
    }
}

} // namespace
