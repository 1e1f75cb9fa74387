// Every subcommand of mapgen that writes files puts them in place whole or
// not at all: stopped by a bound on its memory or on the size of the files
// it writes, each ends with status 1 and a message, and leaves the files it
// would have replaced byte for byte as they were, with nothing beside them.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <zlib.h>

#include "common/base/xr_sanitizer.h"
#include "support/xr_temp_root.h"
#include "tools/mapgen/xr_bounded_run_test.h"
#include "tools/mapgen/xr_osm_text_test.h"
#include "tools/mapgen/xr_pbf_blocks_test.h"

namespace fs = std::filesystem;

namespace {

// What a folder holds, below it: each file's path and bytes, each
// folder's path.
std::map<std::string, std::string> tree_bytes(const std::string& dir)
{
    std::map<std::string, std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
        const std::string name = fs::relative(e.path(), dir).string();
        files[name] = e.is_directory() ? "(folder)" : XrTempRoot::read_file(e.path().string());
    }
    return files;
}

// count lines of line(i), i from 1.
std::string lines(int count, const std::function<std::string(int)>& line)
{
    std::string text;
    for (int i = 1; i <= count; ++i)
        text += line(i) + "\n";
    return text;
}

// A PNG of one-bit grey pixels, all black: a few kilobytes for any size,
// which a reader of RGBA makes 4 bytes a pixel.
std::string black_png(std::uint32_t width, std::uint32_t height)
{
    auto chunk = [](const char* type, const std::string& data) {
        const std::string typed = type + data;
        const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(typed.data()), static_cast<uInt>(typed.size()));
        return xr_pbf_big_endian(static_cast<std::uint32_t>(data.size())) + typed +
               xr_pbf_big_endian(static_cast<std::uint32_t>(crc));
    };
    // Each row: the filter byte and the bits, all 0.
    const std::string rows(static_cast<size_t>(height) * (1 + (width + 7) / 8), '\0');
    uLongf size = compressBound(static_cast<uLong>(rows.size()));
    std::string packed(size, '\0');
    EXPECT_EQ(compress2(reinterpret_cast<Bytef*>(packed.data()), &size, reinterpret_cast<const Bytef*>(rows.data()),
                  static_cast<uLong>(rows.size()), 9),
        Z_OK);
    packed.resize(size);
    const std::string header =
        xr_pbf_big_endian(width) + xr_pbf_big_endian(height) + std::string("\x01\x00\x00\x00\x00", 5);
    return "\x89PNG\r\n\x1a\n" + chunk("IHDR", header) + chunk("IDAT", packed) + chunk("IEND", "");
}

// A subcommand that writes files, with its arguments after the program
// ("OUT" starts those below the folder it writes into), the file it reads
// on its standard input (when it reads one) and the files it writes, below
// that folder.
struct Subcommand {
    std::string name;
    std::vector<std::string> args;
    std::string input;
    std::vector<std::string> outputs;
};

class MapgenOutputs : public ::testing::Test {
protected:
    XrTempRoot root;

    // Every subcommand that writes files (those that read an input: with
    // inputs that need far more memory than MEMORY_MB when hungry, or
    // small ones), each writing into a folder of its own in which an old
    // file lies at the place of each of its outputs.
    std::vector<Subcommand> subcommands(bool hungry) const
    {
        const std::string in = hungry ? "/in-hungry" : "/in";
        auto input = [&](const std::string& name, const std::string& text) {
            return root.write_file(in + "/" + name, text);
        };
        // The counts of the hungry inputs need some 2.5 times MEMORY_MB
        // under the sanitizer.
        auto count = [&](int many) { return hungry ? many : 300; };
        const std::string points = input("points.txt", "kind points\n" + lines(count(120000), [](int i) {
            return "point " + std::to_string(i) + " 1 0 " + std::to_string(i % 1000) + " " + std::to_string(i / 1000);
        }));
        const std::string heap_points = input("heap_points.txt", "kind points\n" + lines(count(80000), [](int i) {
            return "point " + std::to_string(i) + " 1 0 " + std::to_string(i % 1000) + " " + std::to_string(i / 1000);
        }));
        const std::string addresses =
            input("addr.txt", "country Land\ncounty A 0 Town\n" + lines(count(60000), [](int i) {
                return "street A 0 S" + std::to_string(i) + " | " + std::to_string(i) + " 1 9 2 10";
            }));
        const std::string signs =
            input("signs.txt", lines(count(160000), [](int i) { return "sign " + std::to_string(i) + " | 1 Exit"; }));
        // Paths of twenty points each (a table holds at most 65535).
        const std::string tmc = input("tmc.txt", lines(hungry ? 12000 : 300, [](int i) {
            std::string path = "path " + std::to_string(i) + " |";
            for (int k = 0; k < 20; ++k)
                path += (k == 0 ? " " : ", ") + std::to_string(k) + " 1 1";
            return path;
        }));
        const std::string texts =
            input("texts.tsv", lines(count(1250000), [](int i) { return std::to_string(i) + "\tx"; }));
        // One way going back and forth over ten million references in the
        // hungry file, which the converter reads whole.
        const std::string osm =
            input("in.osm.pbf", xr_pbf_header_block() + xr_pbf_back_and_forth_block(hungry ? 10000000 : 1000, 0));
        const std::string ids = input("ids.txt", "1 big.png\n");
        const std::uint32_t side = hungry ? 6000 : 400;
        input("png/big.png", black_png(side, side));
        std::vector<Subcommand> all = {
            {"xrqt", {"xrqt", "OUT/pb.qt"}, points, {"pb.qt"}},
            {"heapgeom", {"heapgeom", "OUT/heap.geom"}, heap_points, {"heap.geom"}},
            {"addr", {"addr", "OUT/addr.dat"}, addresses, {"addr.dat"}},
            {"signs", {"signs", "OUT/signs.bin"}, signs, {"signs.bin"}},
            {"tmc", {"tmc", "OUT"}, tmc, {"tmc_paths.bin", "tmc_locations.bin"}},
            {"trafficstrings", {"trafficstrings", texts, "OUT/strings.bin"}, "", {"strings.bin"}},
            {"convert", {"convert", osm, "OUT/out.osm"}, "", {"out.osm"}},
            {"bitmaps", {"bitmaps", ids, root.dir() + in + "/png", "OUT/out.def", "OUT/out.mbm"}, "",
                {"out.def", "out.mbm"}},
        };
        if (hungry)
            return all;
        // Those without an input, and the compile of a small town.
        OsmText town;
        for (int r = 0; r < 10; ++r)
            for (int c = 0; c < 10; ++c)
                town.node(1 + r * 10 + c, c * 100.0, r * 100.0);
        for (int line = 0; line < 10; ++line) {
            std::vector<int> row;
            for (int i = 0; i < 10; ++i)
                row.push_back(1 + line * 10 + i);
            town.way(100 + line, row, {{"highway", "residential"}, {"name", "Row " + std::to_string(line)}});
        }
        const std::string town_osm = input("town.osm", town.text());
        const std::vector<Subcommand> more = {
            {"unicode", {"unicode", "OUT/unicode.binmap"}, "", {"unicode.binmap"}},
            {"qtindex", {"qtindex", "OUT/points.qt"}, "", {"points.qt", "points.qt.data"}},
            {"wav", {"wav", "OUT/prompt.wav"}, "", {"prompt.wav"}},
            {"ogg", {"ogg", "OUT/prompt.ogg"}, "", {"prompt.ogg"}},
            {"compile", {"compile", town_osm, "OUT/map", "--force"}, "", {"map/old"}},
        };
        all.insert(all.end(), more.begin(), more.end());
        return all;
    }

    // Runs s within bounds in a folder of its own whose old files it would
    // replace: it ends with status 1 and a message holding each of texts,
    // and the folder holds what it held.
    void expect_the_old_files_kept(
        const Subcommand& s, const XrRunBounds& bounds, const std::vector<std::string>& texts)
    {
        SCOPED_TRACE(s.name);
        const std::string dir = root.make_dirs("/out/" + s.name + (bounds.memory_mb > 0 ? "-memory" : "-files"));
        for (const std::string& o : s.outputs)
            root.write_file(dir.substr(root.dir().size()) + "/" + o, "the old " + o + " of " + s.name + "\n");
        std::vector<std::string> argv = {XR_MAPGEN_PROGRAM};
        for (const std::string& a : s.args)
            argv.push_back(a.rfind("OUT", 0) == 0 ? dir + a.substr(3) : a);
        const auto before = tree_bytes(dir);
        XrRunBounds b = bounds;
        b.input = s.input;
        const XrBoundedRun r = xr_run_bounded(argv, b);
        EXPECT_EQ(r.status, 1) << r.out;
        for (const std::string& t : texts)
            EXPECT_NE(r.out.find(t), std::string::npos) << t << "\n" << r.out;
        EXPECT_EQ(tree_bytes(dir), before) << r.out;
        std::printf(
            "%s: status %d in %.2f s of processor time, peak %.0f MB\n", s.name.c_str(), r.status, r.cpu_s, r.peak_mb);
    }

    static constexpr long MEMORY_MB = 64;
};

// Out of memory while it reads or writes: the message names the
// subcommand and says the old files are left (under the sanitizer after
// its own report, as a stop; there was only the report). The converter
// wrote over its output as it went, and left an empty file in place of
// the old one.
TEST_F(MapgenOutputs, ASubcommandOutOfMemoryLeavesTheOldFilesAndNothingElse)
{
    for (const Subcommand& s : subcommands(true)) {
        const std::string head = "mapgen " + s.name + ": " + (XR_ADDRESS_SANITIZER ? "stopped" : "out of memory");
        const std::string left = s.outputs.size() == 1 ? " is left as it was)" : " are left as they were)";
        std::vector<std::string> texts = {head, left};
        if (XR_ADDRESS_SANITIZER)
            texts.push_back("rss limit exhausted");
        expect_the_old_files_kept(s, XrRunBounds{MEMORY_MB, -1, ""}, texts);
    }
}

// A write that fails (the file-size bound, as a full disk): the message
// says so. The sound writer wrote over its output and left the first
// kilobyte of the new file in place of the old one, as did the converter,
// and the Ogg writer left its encoder's input beside its output.
TEST_F(MapgenOutputs, AWriteThatFailsLeavesTheOldFilesAndNothingElse)
{
    for (const Subcommand& s : subcommands(false))
        expect_the_old_files_kept(s, XrRunBounds{0, 1024, ""}, {"cannot write"});
}

} // namespace
