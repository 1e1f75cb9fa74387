// updatesim-content CONTENT MAPDIR VOICEDIR
//
// Fills the update server's content folder with two components it offers:
// the compiled map in MAPDIR as the map "Second" (GUID "map_second",
// installed into "mapdata_Second") and the voice set in VOICEDIR as the
// voice set "Second voice" (GUID "voice_second", installed into
// "kestrova/sounds/sound_second", described by its "version.txt"); with
// their component file lists ("components/<guid>.ber") and the lists
// "map.lst" and "speaker.lst". Each file is written under a temporary name
// and renamed into place.
#include "common/ber/xr_propertybag.h"
#include "common/misc/xr_md5.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Lower-case hex of the MD5 digest, high half of each byte first, so a byte 0x3f becomes "3f" and
// the result has 32 characters.
std::string md5_hex(const std::string& bytes)
{
    XrMD5Context ctx;
    md5_init(ctx);
    md5_update(ctx, reinterpret_cast<const BYTE*>(bytes.data()), static_cast<std::uint32_t>(bytes.size()));
    BYTE digest[16];
    md5_final(ctx, digest);
    static const char hex[] = "0123456789abcdef";
    std::string out;
    for (BYTE b : digest)
        out += std::string{hex[b >> 4], hex[b & 15]};
    return out;
}

// Replaces whatever the output string held with the whole file, read in binary so that sizes and
// digests match the bytes on disk. An empty file counts as success.
bool read_file(const fs::path& path, std::string& out)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

// Writes beside the target and then renames, so a reader of the final name does not see a
// half-written file. Missing parent folders are created first; an error there is not tested
// directly but shows up when the temporary file cannot be opened.
bool write_file(const fs::path& path, const std::string& bytes)
{
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    const fs::path tmp = path.string() + ".tmp";
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        // A failed open or write leaves the stream in a failed state, so this one test covers
        // both. The surrounding block closes the file before the rename, which some platforms
        // require.
        if (!out.flush())
            return false;
    }
    fs::rename(tmp, path, ec);
    return !ec;
}

// A component held in memory with its full file contents, so that main can rewrite files before
// their sizes and digests are taken. The guid also names the component's folder and its ".ber"
// list.
struct Component {
    std::string guid, title, folder;
    // File names and bytes.
    std::vector<std::pair<std::string, std::string>> files;
};

// The component's files below components/<guid>/1.0.0.0/ and its file list.
bool write_component(const fs::path& content, const Component& c, std::int64_t& total)
{
    // The outer bag holds the component's bag under tag 1, which in turn holds one bag under tag 8
    // for each file.
    XrPropertyBag list;
    auto bag = std::make_unique<XrPropertyBag>();
    bag->add_string(2, XrString(c.guid.c_str()));
    bag->add_string(3, XrString(c.title.c_str()));
    const int version[4] = {1, 0, 0, 0};
    for (int k = 0; k < 4; ++k)
        bag->add_int(4 + k, version[k]);
    bag->add_int(10, 0);
    bag->add_string(9, XrString(c.folder.c_str()));
    // Counts the bytes written so far, so it is the component's full size only when the function
    // returns true.
    total = 0;
    for (const auto& [name, bytes] : c.files) {
        if (!write_file(content / "components" / c.guid / "1.0.0.0" / name, bytes))
            return false;
        auto file = std::make_unique<XrPropertyBag>();
        file->add_string(1, XrString(name.c_str()));
        file->add_string(2, XrString(md5_hex(bytes).c_str()));
        file->add_int(3, static_cast<std::int32_t>(bytes.size()));
        file->add_int(5, 1);
        bag->add_bag(8, std::move(file));
        total += static_cast<std::int64_t>(bytes.size());
    }
    // Ownership moves into the list here, so every property has to be added to the component's bag
    // before this point.
    list.add_bag(1, std::move(bag));
    XrByteArray out;
    if (list.encode(out) != XrPropertyBag::OK)
        return false;
    // Written after the files, so a failed file write returns before the list naming it is
    // replaced.
    return write_file(content / "components" / (c.guid + ".ber"),
                      std::string(reinterpret_cast<const char*>(out.get_items()), out.get_num_items()));
}

// The regular files directly in a folder, by name.
bool folder_files(const fs::path& folder, std::vector<std::pair<std::string, std::string>>& files)
{
    // A folder that cannot be opened sets the error code and gives an empty loop, and the final
    // test then returns false, as it does for a folder without regular files. The order of the
    // entries is unspecified.
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        if (!entry.is_regular_file())
            continue;
        std::string bytes;
        if (!read_file(entry.path(), bytes))
            return false;
        files.emplace_back(entry.path().filename().string(), std::move(bytes));
    }
    return !ec && !files.empty();
}

int fail(const std::string& what)
{
    std::fprintf(stderr, "updatesim-content: %s\n", what.c_str());
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 4)
        return fail("usage: updatesim-content CONTENT MAPDIR VOICEDIR");
    const fs::path content = argv[1];

    Component map{"map_second", "Second", "mapdata_Second", {}};
    if (!folder_files(argv[2], map.files))
        return fail(std::string(argv[2]) + ": no map files");
    bool named = false;
    for (auto& [name, bytes] : map.files) {
        if (name == "mapdata.ini") {
            // The map's name: the first "name=" line.
            const auto at = bytes.rfind("name=", 0) == 0 ? 0 : bytes.find("\nname=");
            // For "x=1\nname=Old\n" the match is at 3, the value starts at 3 + 6 = 9 and the three
            // characters up to the line end are replaced. Without a closing newline the
            // replacement runs to the end of the file.
            if (at != std::string::npos) {
                const auto from = at == 0 ? 5 : at + 6;
                bytes.replace(from, bytes.find('\n', from) - from, "Second");
                named = true;
            }
        } else if (name == "version.txt") {
            bytes = "GUID: map_second\nVersion: 1.0\nMap version: 8\n";
        }
    }
    // Also reached when the folder has no mapdata.ini. Nothing has been written yet at this point.
    if (!named)
        return fail(std::string(argv[2]) + ": no \"name=\" in mapdata.ini");

    Component voice{"voice_second", "Second voice", "kestrova/sounds/sound_second", {}};
    if (!folder_files(argv[3], voice.files))
        return fail(std::string(argv[3]) + ": no voice files");
    // Drops the source's own description first, so that the component lists "version.txt" once,
    // with the new GUID.
    voice.files.erase(std::remove_if(voice.files.begin(), voice.files.end(),
                                     [](const auto& f) { return f.first == "version.txt"; }),
                      voice.files.end());
    voice.files.emplace_back("version.txt", "Title: Soundset Second voice\nLanguage: English\nGUID: voice_second\n");

    // The totals count the rewritten contents. The two lists are written after both components
    // succeed, and a map of 1000 bytes gives "Second;map_second;1000;2000;8", its last field
    // matching the "Map version" put in version.txt.
    std::int64_t map_total = 0, voice_total = 0;
    if (!write_component(content, map, map_total) || !write_component(content, voice, voice_total))
        return fail(content.string() + ": cannot write the components");
    // Records: name;GUID;size;bytes needed[;version].
    if (!write_file(content / "map.lst", "Second;map_second;" + std::to_string(map_total) + ";" +
                                             std::to_string(map_total * 2) + ";8\n") ||
        !write_file(content / "speaker.lst", "Second voice;voice_second;" + std::to_string(voice_total) + ";" +
                                                 std::to_string(voice_total * 2) + "\n"))
        return fail(content.string() + ": cannot write the lists");
    std::printf("update content in %s: map \"Second\" (%lld bytes), voice set \"Second voice\" (%lld bytes)\n",
                content.string().c_str(), static_cast<long long>(map_total), static_cast<long long>(voice_total));
    return 0;
}
