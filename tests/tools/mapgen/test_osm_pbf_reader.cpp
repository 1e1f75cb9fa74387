// The PBF reader: a sound file reads as its XML does; a block that breaks
// the format's bounds or does not read is named, with why, and nothing
// after it is read.
#include <gtest/gtest.h>

#include <cerrno>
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

} // namespace
