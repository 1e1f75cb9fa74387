// Every picture the program names is shipped: each picture file whose name
// the program's code holds ("NAME.png", a printf pattern matching at least
// one file), each picture the bitmap index files (.ids) gather by icon id,
// and each icon id the code names, all against the staged program data.
#include <cairo.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/xr_temp_root.h"

namespace fs = std::filesystem;

namespace {

std::string images_dir() { return XrTempRoot::stage_dir() + "/usr/share/kestrova/images"; }

std::string read(const fs::path& path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The program's sources (not its tests or tools).
std::vector<fs::path> program_sources()
{
    std::vector<fs::path> files;
    for (const char* top : {"apps", "common", "platform", "toolkit"}) {
        const fs::path dir = fs::path(XR_TEST_SOURCE_DIR) / top;
        if (!fs::exists(dir))
            continue;
        for (const auto& e : fs::recursive_directory_iterator(dir)) {
            const std::string ext = e.path().extension().string();
            if (e.is_regular_file() && (ext == ".cpp" || ext == ".h" || ext == ".c"))
                files.push_back(e.path());
        }
    }
    return files;
}

// name → the first place that names it ("file:line").
using Names = std::map<std::string, std::string>;

Names grep(const std::vector<fs::path>& files, const std::regex& re, int group)
{
    Names found;
    for (const fs::path& f : files) {
        std::istringstream lines(read(f));
        std::string line;
        for (int n = 1; std::getline(lines, line); ++n)
            for (std::sregex_iterator it(line.begin(), line.end(), re), end; it != end; ++it)
                found.emplace(
                    (*it)[group].str(), fs::relative(f, XR_TEST_SOURCE_DIR).string() + ":" + std::to_string(n));
    }
    return found;
}

// A printf pattern of a file name as a regular expression.
std::regex pattern_of(const std::string& name)
{
    std::string re;
    for (size_t i = 0; i < name.size(); ++i) {
        const char c = name[i];
        if (c == '%') {
            size_t j = i + 1;
            std::string width;
            while (j < name.size() && std::isdigit(static_cast<unsigned char>(name[j])))
                width += name[j++];
            if (j < name.size() && name[j] == 'd')
                re += width.empty() ? "[0-9]+" : "[0-9]{" + std::to_string(std::atoi(width.c_str())) + "}";
            else
                re += ".*"; // %s and the rest
            i = j;
        } else if (std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-') {
            re += c;
        } else {
            re += std::string("\\") + c;
        }
    }
    return std::regex(re);
}

// A PNG that cairo reads, with a size.
bool is_picture(const fs::path& path)
{
    cairo_surface_t* s = cairo_image_surface_create_from_png(path.c_str());
    const bool ok = cairo_surface_status(s) == CAIRO_STATUS_SUCCESS && cairo_image_surface_get_width(s) > 0 &&
                    cairo_image_surface_get_height(s) > 0;
    cairo_surface_destroy(s);
    return ok;
}

// The icon ids of the shipped bitmap index (lines "ID,INDEX[,masked]").
std::set<unsigned long> shipped_ids()
{
    std::set<unsigned long> ids;
    std::istringstream lines(read(fs::path(images_dir()) / "map_bitmaps.def"));
    std::string line;
    while (std::getline(lines, line))
        if (!line.empty() && std::isdigit(static_cast<unsigned char>(line[0])))
            ids.insert(std::strtoul(line.c_str(), nullptr, 10));
    return ids;
}

TEST(ShippedPictures, EveryPictureFileTheCodeNamesIsShipped)
{
    ASSERT_TRUE(fs::is_directory(images_dir())) << images_dir();
    const Names names = grep(program_sources(), std::regex("\"(?:[^\"]*/)?([A-Za-z0-9_%-]+\\.png)\""), 1);
    ASSERT_GT(names.size(), 20u); // the scan found the program's pictures
    std::vector<std::string> shipped;
    for (const auto& e : fs::directory_iterator(images_dir()))
        shipped.push_back(e.path().filename().string());
    for (const auto& [name, where] : names) {
        if (name.find('%') == std::string::npos) {
            EXPECT_TRUE(is_picture(fs::path(images_dir()) / name)) << name << " (" << where << ") is not shipped";
            continue;
        }
        const std::regex re = pattern_of(name);
        int matching = 0;
        for (const std::string& file : shipped)
            if (std::regex_match(file, re)) {
                ++matching;
                EXPECT_TRUE(is_picture(fs::path(images_dir()) / file)) << file;
            }
        EXPECT_GT(matching, 0) << "no picture of the pattern " << name << " (" << where << ") is shipped";
    }
}

// Each line of a bitmap index file ("0xID NAME.png [mask]") is in the
// shipped index, and each icon id the code names with the program's prefix.
TEST(ShippedPictures, EveryIconIdIsShipped)
{
    const std::set<unsigned long> ids = shipped_ids();
    ASSERT_FALSE(ids.empty()) << "no shipped bitmap index";
    const fs::path data = fs::path(XR_TEST_SOURCE_DIR) / "data" / "images";
    int lines = 0;
    for (const auto& e : fs::directory_iterator(data)) {
        if (e.path().extension() != ".ids")
            continue;
        std::istringstream text(read(e.path()));
        std::string line;
        for (int n = 1; std::getline(text, line); ++n) {
            if (line.empty() || line[0] == '#')
                continue;
            ++lines;
            std::istringstream fields(line);
            std::string id, name;
            fields >> id >> name;
            EXPECT_TRUE(ids.count(std::strtoul(id.c_str(), nullptr, 16)))
                << e.path().filename().string() << ":" << n << ": " << id << " " << name << " is not shipped";
        }
    }
    EXPECT_GT(lines, 0);

    // The platform's dialogs show neither a window icon nor page pictures,
    // and the address rows show numbered picture files (checked above).
    const std::set<unsigned long> not_drawn = {
        0x49A70022, 0x49A70023, 0x49A7001E, 0x49A7001F, // dialog window icons
        0x49A7004C, 0x49A7003C, 0x49A70040, 0x49A70052, 0x49A7004B, // address dialog pages
        0x49A70043, 0x49A7005D, //
        0x49A70015, // the numbered row pictures
    };
    const Names named = grep(program_sources(), std::regex("0x(49[Aa]7[0-9A-Fa-f]{4})"), 1);
    ASSERT_GT(named.size(), 10u);
    for (const auto& [id, where] : named) {
        const unsigned long value = std::strtoul(id.c_str(), nullptr, 16);
        if (!not_drawn.count(value)) {
            EXPECT_TRUE(ids.count(value)) << "0x" << id << " (" << where << ") is not shipped";
        }
    }
}

} // namespace
