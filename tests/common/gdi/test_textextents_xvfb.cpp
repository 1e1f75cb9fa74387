// Text sizes measured through XrGDI come from the process's cache of sizes
// once measured, and are the sizes Pango gives: the cache forgets them when
// fonts or the measuring context change.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "common/gdi/xr_gdi.h"
#include "common/gdi/xr_textextentcache.h"
#include "gdi_test_dc.h"

namespace {

// Pango's own size of the text in the DC's context with the font (null:
// the context's font), on a layout of its own.
XrSize pango_size(XrDCHandleRec* dc, XrFontHandleRec* font, const char* text)
{
    PangoLayout* layout = pango_layout_new(dc->context);
    if (font != nullptr)
        pango_layout_set_font_description(layout, font->desc);
    pango_layout_set_text(layout, text, -1);
    XrSize size;
    pango_layout_get_pixel_size(layout, &size.width, &size.height);
    g_object_unref(layout);
    return size;
}

XrSize dc_size(XrDCHandleRec* dc, const wchar_t* text)
{
    XrSize size;
    XrGDI::get_dc_text_size(dc, text, &size.width, &size.height);
    return size;
}

class TextExtentsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        XR_REQUIRE_DISPLAY();
        xr_text_extents::fonts_changed();
        font = XrGDI::create_font(L"Sans", 12, 0, false);
    }
    void TearDown() override
    {
        if (font != nullptr)
            XrGDI::delete_font(font);
    }

    XrTextExtentCache& cache = xr_text_extents::cache();
    XrFontHandleRec* font = nullptr;
};

TEST_F(TextExtentsTest, ALabelMeasuredAgainIsServedFromTheCache)
{
    XrTestDC t;
    XrGDI::select_font(t.dc, font);
    const long long hits = cache.get_hits();
    const XrSize first = dc_size(t.dc, L"Harbour Road");
    const XrSize again = dc_size(t.dc, L"Harbour Road");
    EXPECT_EQ(cache.get_hits(), hits + 1);
    const XrSize pango = pango_size(t.dc, font, "Harbour Road");
    EXPECT_EQ(first.width, pango.width);
    EXPECT_EQ(first.height, pango.height);
    EXPECT_EQ(again.width, pango.width);
    EXPECT_EQ(again.height, pango.height);

    // A part of the text (str_len) is a text of its own.
    XrSize part;
    XrGDI::get_dc_text_size(t.dc, L"Harbour Road", &part.width, &part.height, 7);
    EXPECT_EQ(part.width, pango_size(t.dc, font, "Harbour").width);

    // measure_text with the font gives Pango's size too, and the second
    // time from the cache.
    const XrSize measured = XrGDI::measure_text(font, L"Harbour Road");
    const long long before = cache.get_hits();
    const XrSize measured_again = XrGDI::measure_text(font, L"Harbour Road");
    EXPECT_EQ(cache.get_hits(), before + 1);
    EXPECT_EQ(measured.width, measured_again.width);
    EXPECT_EQ(measured.width, pango.width);
}

// After each change the size is the one Pango gives then, not a kept one.
TEST_F(TextExtentsTest, FontOrContextChangesEmptyTheCache)
{
    struct Case {
        const char* what;
        std::function<void(XrDCHandleRec*)> change;
    };
    const Case cases[] = {
        {"a font deleted", [](XrDCHandleRec*) { XrGDI::delete_font(XrGDI::create_font(L"Sans", 30, 0, false)); }},
        {"the context's font", [](XrDCHandleRec* dc) {
             PangoFontDescription* big = pango_font_description_from_string("Sans 30");
             pango_context_set_font_description(dc->context, big);
             pango_font_description_free(big);
         }},
        {"the context's direction", [](XrDCHandleRec* dc) { pango_context_set_base_dir(dc->context, PANGO_DIRECTION_RTL); }},
    };
    for (const Case& c : cases) {
        XrTestDC t; // its layout has no font: the context's is used
        dc_size(t.dc, L"Harbour Road");
        const long long clears = cache.get_clears();
        c.change(t.dc);
        const XrSize after = dc_size(t.dc, L"Harbour Road");
        EXPECT_EQ(cache.get_clears(), clears + 1) << c.what;
        const XrSize pango = pango_size(t.dc, nullptr, "Harbour Road");
        EXPECT_EQ(after.width, pango.width) << c.what;
        EXPECT_EQ(after.height, pango.height) << c.what;
    }
}

TEST_F(TextExtentsTest, TurnedTextKeepsTheCacheAndItsOwnSizes)
{
    XrTestDC t;
    XrGDI::select_font(t.dc, font);
    const XrSize flat = dc_size(t.dc, L"Harbour Road");
    const long long clears = cache.get_clears();

    // Drawing turned leaves the context turned: what is measured then is
    // measured in that turn (the second pass measured it so already).
    XrGDI::set_font_angle(font, 30);
    XrGDI::draw_text(t.dc, L"Harbour Road", XrPoint(40, 40));
    const long long misses = cache.get_misses();
    XrGDI::draw_text(t.dc, L"Harbour Road", XrPoint(41, 41));
    EXPECT_EQ(cache.get_misses(), misses + 1);
    ASSERT_NE(pango_context_get_matrix(t.dc->context), nullptr);
    const long long turned_hits = cache.get_hits();
    const XrSize turned = dc_size(t.dc, L"Harbour Road");
    EXPECT_EQ(cache.get_hits(), turned_hits + 1);
    const XrSize pango = pango_size(t.dc, font, "Harbour Road");
    EXPECT_EQ(turned.width, pango.width);
    EXPECT_EQ(turned.height, pango.height);

    // Flat again: the flat size is still kept.
    XrGDI::set_font_angle(font, 0);
    XrGDI::draw_text(t.dc, L"x", XrPoint(0, 0));
    ASSERT_EQ(pango_context_get_matrix(t.dc->context), nullptr);
    const long long hits = cache.get_hits();
    const XrSize flat_again = dc_size(t.dc, L"Harbour Road");
    EXPECT_EQ(cache.get_hits(), hits + 1);
    EXPECT_EQ(flat_again.width, flat.width);
    EXPECT_EQ(cache.get_clears(), clears);
}

} // namespace
