// The shipped faces cut down to the Latin letters ("fonts-latin") draw
// their texts with exactly the pixels of the whole faces, and the font
// configuration takes them first and the whole faces for what they lack.
#include <gtest/gtest.h>

#include <cairo.h>
#include <fontconfig/fontconfig.h>
#include <pango/pangocairo.h>
#include <pango/pangofc-fontmap.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Without XR_STAGE_DIR the path is the absolute installed one. It carries no trailing slash,
// because callers append either "/" or "-latin/" to reach the two folders.
std::string fonts_dir()
{
    const char* stage = std::getenv("XR_STAGE_DIR");
    return std::string(stage != nullptr ? stage : "") + "/usr/share/kestrova/fonts";
}

// The pixels of text drawn in a face of one font file alone (no other font
// to fall back on), slightly hinted as the shipped configuration draws.
std::vector<unsigned char> draw_with(const std::string& file, const char* text, bool bold)
{
    // A configuration made this way starts without fonts and loads no configuration files, so
    // "Sans" below can only resolve to the file added next.
    FcConfig* config = FcConfigCreate();
    EXPECT_TRUE(FcConfigAppFontAddFile(config, reinterpret_cast<const FcChar8*>(file.c_str()))) << file;
    PangoFontMap* map = pango_cairo_font_map_new_for_font_type(CAIRO_FONT_TYPE_FT);
    pango_fc_font_map_set_config(PANGO_FC_FONT_MAP(map), config);
    // The font map holds its own reference to the configuration, so this one can be dropped at
    // once.
    FcConfigDestroy(config);
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 400, 40);
    cairo_t* cr = cairo_create(surface);
    // Black text on a white ground: ink() relies on untouched pixels having every byte at 0xFF.
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    cairo_set_source_rgb(cr, 0, 0, 0);
    PangoContext* context = pango_font_map_create_context(map);
    cairo_font_options_t* options = cairo_font_options_create();
    // Gray smoothing gives a pixel the same coverage in red, green and blue, so a single colour
    // byte is enough to tell whether it was drawn on.
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_SLIGHT);
    pango_cairo_context_set_font_options(context, options);
    cairo_font_options_destroy(options);
    PangoLayout* layout = pango_layout_new(context);
    PangoFontDescription* font = pango_font_description_from_string(bold ? "Sans Bold 15px" : "Sans 15px");
    pango_layout_set_font_description(layout, font);
    pango_font_description_free(font);
    pango_layout_set_text(layout, text, -1);
    cairo_move_to(cr, 2, 2);
    pango_cairo_show_layout(cr, layout);
    // Cairo must finish pending drawing before the pixel memory is read directly.
    cairo_surface_flush(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    // Copies all 40 rows, whose length is the stride, while the surface still exists; the data
    // pointer dies with it.
    std::vector<unsigned char> pixels(data, data + cairo_image_surface_get_stride(surface) * 40);
    g_object_unref(layout);
    g_object_unref(context);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    g_object_unref(map);
    return pixels;
}

// Counts the pixels that are not pure white, looking at the first of the four bytes of each.
int ink(const std::vector<unsigned char>& pixels)
{
    int n = 0;
    for (std::size_t i = 0; i < pixels.size(); i += 4)
        n += pixels[i] != 0xFF;
    return n;
}

TEST(ShippedFacesTest, LatinFacesDrawThePixelsOfTheWholeFaces)
{
    const char* const texts[] = {
        "Hamburger Straße 12, 3.4 km",
        "Łódź – Ærøskøbing – Čačak – Şişli",
        "«Été» 5 € → 14:05 ‘ok’ 100%",
        "WAVE", "Type AV", "fi fl ffi",
    };
    for (const bool bold : {false, true}) {
        const std::string name = bold ? "DejaVuSans-Bold.ttf" : "DejaVuSans.ttf";
        for (const char* text : texts) {
            const std::vector<unsigned char> whole = draw_with(fonts_dir() + "/" + name, text, bold);
            const std::vector<unsigned char> latin = draw_with(fonts_dir() + "-latin/" + name, text, bold);
            // Two blank pictures would also be equal, so the whole face must first be seen to have
            // drawn something.
            EXPECT_GT(ink(whole), 100) << name << ": " << text;
            EXPECT_TRUE(whole == latin) << name << ": " << text;
        }
    }
}

// The first font of the shipped configuration's list for a plain family that
// has a character.
std::string face_for(FcChar32 c, bool bold)
{
    // A null configuration below means the current one, which the test loads with FcInit. Both
    // substitutions have to run before sorting, as fontconfig expects a completed pattern.
    FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>(bold ? "Sans:bold" : "Sans"));
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    // FcFalse leaves the list untrimmed. Trimming would remove faces that add no new characters,
    // and with them possibly the one of the wanted weight.
    FcFontSet* set = FcFontSort(nullptr, pattern, FcFalse, nullptr, &result);
    FcPatternDestroy(pattern);
    std::string file;
    for (int i = 0; set != nullptr && i < set->nfont && file.empty(); ++i) {
        FcCharSet* chars = nullptr;
        FcChar8* path = nullptr;
        int weight = 0;
        // Takes a face only if it has the character and falls on the wanted side of
        // FC_WEIGHT_BOLD; the list can hold both weights of a family. The first match fills file
        // and so ends the loop, and no match leaves it empty.
        if (FcPatternGetCharSet(set->fonts[i], FC_CHARSET, 0, &chars) == FcResultMatch &&
            FcCharSetHasChar(chars, c) && FcPatternGetString(set->fonts[i], FC_FILE, 0, &path) == FcResultMatch &&
            FcPatternGetInteger(set->fonts[i], FC_WEIGHT, 0, &weight) == FcResultMatch &&
            (weight >= FC_WEIGHT_BOLD) == bold)
            file = reinterpret_cast<const char*>(path);
    }
    // The path belongs to the set, which can go now that file holds a copy.
    if (set != nullptr)
        FcFontSetDestroy(set);
    return file;
}

TEST(ShippedFacesTest, LatinFacesComeFirstAndTheWholeFacesDrawTheRest)
{
    ASSERT_TRUE(FcInit());
    // A, ß, Ł and € are expected from the cut-down faces; the Cyrillic U+0416 and the Greek U+03A9
    // are expected from the whole ones.
    const struct {
        FcChar32 c;
        const char* folder; // after the fonts folder's name
    } cases[] = {
        {'A', "-latin/"}, {0x00DF, "-latin/"}, {0x0141, "-latin/"}, {0x20AC, "-latin/"},
        {0x0416, "/"},     {0x03A9, "/"},
    };
    for (const bool bold : {false, true}) {
        for (const auto& c : cases) {
            const std::string expected =
                fonts_dir() + c.folder + (bold ? "DejaVuSans-Bold.ttf" : "DejaVuSans.ttf");
            EXPECT_EQ(face_for(c.c, bold), expected) << std::hex << c.c << " bold " << bold;
        }
    }
}

} // namespace
