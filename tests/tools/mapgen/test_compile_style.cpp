// The colours of the compiled maps' style, read back from the style text
// the compiler writes: by day and by night every text colour stands out
// from its halo, from the bare map and from every area a name can lie on,
// and the halo itself shows on the bare map and on those areas.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <sstream>
#include <string>

#include "support/xr_contrast.h"
#include "tools/mapgen/compile_osm.h"

namespace {

struct Rgb {
    int r = -1, g = -1, b = -1;
    double luminance() const { return xr_luminance(r, g, b); }
};

Rgb parse_rgb(const std::string& value)
{
    Rgb c;
    if (std::sscanf(value.c_str(), "%d,%d,%d", &c.r, &c.g, &c.b) != 3)
        c = Rgb();
    return c;
}

// One theme's colours: the halo, the map's ground, the fonts and brushes
// by number.
struct Theme {
    Rgb halo, ground;
    std::map<int, Rgb> fonts, brushes;
};

// The themes of a style text, by number.
std::map<int, Theme> read_themes(const std::string& style, const std::string& key)
{
    std::map<int, Theme> themes;
    const std::string prefix = "[" + key + "\\themes\\";
    std::istringstream in(style);
    std::string line;
    int theme = -1;
    std::string section;
    while (std::getline(in, line)) {
        if (line.rfind(prefix, 0) == 0) {
            const std::string rest = line.substr(prefix.size(), line.size() - prefix.size() - 1);
            const size_t slash = rest.find('\\');
            theme = std::stoi(rest.substr(0, slash));
            section = slash == std::string::npos ? "" : rest.substr(slash + 1);
            continue;
        }
        if (!line.empty() && line[0] == '[') {
            theme = -1;
            continue;
        }
        const size_t eq = line.find('=');
        if (theme < 0 || eq == std::string::npos)
            continue;
        const std::string name = line.substr(0, eq), value = line.substr(eq + 1);
        Theme& t = themes[theme];
        if (section.empty() && name == "txt_halo")
            t.halo = parse_rgb(value);
        else if (section.empty() && name == "map_bg_color")
            t.ground = parse_rgb(value);
        else if (section == "fonts")
            t.fonts[std::stoi(name)] = parse_rgb(value);
        else if (section == "brushes")
            t.brushes[std::stoi(name)] = parse_rgb(value);
    }
    return themes;
}

TEST(CompileStyle, TextsStandOutByDayAndByNight)
{
    const std::map<int, Theme> themes = read_themes(xr_compiled_map_style("k"), "k");
    ASSERT_EQ(themes.size(), 2u) << "day and night";
    for (const auto& [number, theme] : themes) {
        SCOPED_TRACE(number == 0 ? "day" : "night");
        ASSERT_GE(theme.halo.r, 0);
        ASSERT_GE(theme.ground.r, 0);
        ASSERT_EQ(theme.fonts.size(), 3u);
        ASSERT_EQ(theme.brushes.size(), 4u);
        // The halo is seen round the letters on the bare map and on every
        // area a name can lie on.
        EXPECT_GE(xr_contrast(theme.halo.luminance(), theme.ground.luminance()), 1.5);
        for (const auto& [brush, area] : theme.brushes)
            EXPECT_GE(xr_contrast(theme.halo.luminance(), area.luminance()), 1.5) << "halo on area " << brush;
        for (const auto& [font, colour] : theme.fonts) {
            SCOPED_TRACE("font " + std::to_string(font));
            ASSERT_GE(colour.r, 0);
            EXPECT_GE(xr_contrast(colour.luminance(), theme.halo.luminance()), 7.0);
            EXPECT_GE(xr_contrast(colour.luminance(), theme.ground.luminance()), 4.5);
            for (const auto& [brush, area] : theme.brushes)
                EXPECT_GE(xr_contrast(colour.luminance(), area.luminance()), 4.5) << "on area " << brush;
        }
    }
}

} // namespace
