// The map text layer: at most 80 labels chosen by class, upper case, cut at
// tab and "/", none overlapping on the 4-pixel grid.
#include <gtest/gtest.h>

#include <set>

#include "common/map/xr_maptxtlayer.h"
#include "map_test_support.h"

using namespace xr_map_test;

namespace {

// One label as it was drawn, with its box in screen pixels.
struct Label {
    std::string text;
    XrRectangle rect;
};

// The labels drawn: the third of each text's three draws (the text itself).
std::vector<Label> labels()
{
    std::vector<Label> out;
    const auto calls = XrGdiRecording::instance().find("draw_bidi_text");
    // Each label is drawn three times in a row, so the texts themselves are calls 2, 5, 8 and so
    // on. This holds only if the recorder was emptied before the draw.
    for (size_t i = 2; i < calls.size(); i += 3) {
        Label l;
        for (wchar_t c : calls[i]->text)
            l.text += static_cast<char>(c);
        l.rect = XrRectangle(static_cast<int>(calls[i]->args[0]), static_cast<int>(calls[i]->args[1]),
                             static_cast<int>(calls[i]->args[2]), static_cast<int>(calls[i]->args[3]));
        out.push_back(l);
    }
    return out;
}

// Whether two labels share a cell of the 4-pixel grid.
bool share_cell(const XrRectangle& a, const XrRectangle& b)
{
    // Right and bottom edges count as covered. Boxes can share a cell without touching: a right
    // edge at 9 and a left edge at 11 both fall in cell 2.
    return a.left / 4 <= b.right / 4 && b.left / 4 <= a.right / 4 && a.top / 4 <= b.bottom / 4 &&
           b.top / 4 <= a.bottom / 4;
}

// A text layer over a storage in memory. The map owns the layer and the layer owns the storage;
// the plain pointers kept here let the tests add texts and draw after both have been handed over.
struct TextFixture : ::testing::Test {
    TextFixture() : view(&map)
    {
        vs = city_style(map.get_palette());
        auto layer_owned = std::make_unique<XrMapTxtLayer>(&map, vs.get(), false);
        layer = layer_owned.get();
        auto storage_owned = std::make_unique<XrMemoryGeomStorage>();
        storage = storage_owned.get();
        layer->get_storage()->add_storage(std::move(storage_owned), 0);
        map.add_layer(std::move(layer_owned), XrString(L"txt"));
        set_up_view(view);
        dc = xr_recording_dc(800, 480);
    }
    ~TextFixture() override { XrGDI::delete_dc(dc); }

    // Texts on a 10 x 10 grid 80 x 48 pixels apart, in cursor order.
    void grid(int count, int (*cls)(int))
    {
        for (int n = 0; n < count; ++n) {
            const std::string name = "t" + std::to_string(n);
            // Offsets from the view's centre in world units, at 1.6 pixels each. Column 0 is at x
            // 400 - 360 = 40 and row 0 at y 240 - 216 = 24, so all 100 points lie on the screen.
            add_text(*storage, cls(n), at(-225 + (n % 10) * 50, 135 - (n / 10 % 10) * 30), name.c_str());
        }
    }
    std::vector<Label> draw()
    {
        // Leaves just this draw in the recorder, which keeps the groups of three aligned.
        XrGdiRecording::instance().clear();
        EXPECT_TRUE(layer->draw(dc, &view));
        return labels();
    }

    XrMap map;
    XrMapView view;
    std::unique_ptr<XrVisualSetting> vs;
    XrMapTxtLayer* layer;
    XrMemoryGeomStorage* storage;
    XrDCHandleRec* dc;
};

TEST_F(TextFixture, AtMost80OfTheFirstClass)
{
    // The grid is wide enough that no label is lost to overlap, so the 20 that are missing can
    // only be due to the limit.
    grid(100, [](int) { return 0; });
    const std::vector<Label> drawn = draw();
    ASSERT_EQ(drawn.size(), 80u);
    std::set<std::string> names;
    for (const Label& l : drawn)
        names.insert(l.text);
    // The labels kept are the first 80 in cursor order, t0 to t79, and each is drawn once.
    for (int n = 0; n < 80; ++n)
        EXPECT_EQ(names.count("T" + std::to_string(n)), 1u) << n;
}

TEST_F(TextFixture, BudgetSpillsIntoTheNextClass)
{
    // Even indices class 0, odd class 1 (50 each); class 2 never shows.
    grid(100, [](int n) { return n % 2; });
    // Classes 0 and 1 hold 100 texts, more than the 80 places, so none is left for class 2.
    add_text(*storage, 2, at(0, 0), "never");
    const std::vector<Label> drawn = draw();
    ASSERT_EQ(drawn.size(), 80u);
    int odd = 0;
    std::set<int> odd_taken;
    for (const Label& l : drawn) {
        // Skips the leading T and reads the index back from the label.
        const int n = std::stoi(l.text.substr(1));
        if (n % 2 == 1) {
            ++odd;
            odd_taken.insert(n);
        }
    }
    // Class 0 takes all of its 50, which leaves 80 - 50 = 30 for class 1.
    EXPECT_EQ(odd, 30);
    EXPECT_EQ(*odd_taken.rbegin(), 59); // the first 30 of class 1 in cursor order
}

TEST_F(TextFixture, AllClassesThatFit)
{
    // One text for each of the classes 0 to 15, 96 pixels apart so that all of them fit.
    for (int c = 0; c < 16; ++c)
        add_text(*storage, c, at(-225 + (c % 8) * 60, 100 - (c / 8) * 60), ("c" + std::to_string(c)).c_str());
    // 16 and -1 lie just outside the range on either side; such texts are passed over, not put
    // into a neighbouring class.
    add_text(*storage, 16, at(0, 0), "outside the classes");
    add_text(*storage, -1, at(10, 0), "negative");
    EXPECT_EQ(draw().size(), 16u);
}

TEST_F(TextFixture, SortedByClassThenRowThenColumn)
{
    add_text(*storage, 1, at(0, 0), "second");
    // Added second and placed at the lower right, yet drawn first: class counts before position.
    // Among the class 1 texts the one furthest north comes first, and those in the same row go
    // from left to right.
    add_text(*storage, 0, at(100, -100), "first");
    add_text(*storage, 1, at(-100, 0), "left");
    add_text(*storage, 1, at(100, 50), "top");
    std::vector<std::string> order;
    for (const Label& l : draw())
        order.push_back(l.text);
    EXPECT_EQ(order, (std::vector<std::string>{"FIRST", "TOP", "LEFT", "SECOND"}));
}

TEST_F(TextFixture, OverlappingLabelsDropTheLaterOne)
{
    add_text(*storage, 3, at(0, 0), "lower");
    // Added later and only about 3 pixels from the first text, but its lower class number gives it
    // the place.
    add_text(*storage, 2, at(2, 1), "higher");
    add_text(*storage, 3, at(30, 3), "below");
    // Same class as the text before it and one unit further north, so it is sorted ahead and the
    // earlier text is the one dropped.
    add_text(*storage, 3, at(30, 4), "above");
    const std::vector<Label> drawn = draw();
    std::vector<std::string> names;
    for (const Label& l : drawn)
        names.push_back(l.text);
    // Class 2 wins the first spot; at the second the upper one is drawn.
    EXPECT_EQ(names, (std::vector<std::string>{"HIGHER", "ABOVE"}));
    // Checks the rule itself, pair by pair, whichever labels were chosen.
    for (size_t i = 0; i < drawn.size(); ++i)
        for (size_t j = i + 1; j < drawn.size(); ++j)
            EXPECT_FALSE(share_cell(drawn[i].rect, drawn[j].rect));
}

TEST_F(TextFixture, KeptOutBoxesTakeTheirCellsFirst)
{
    // "Harbour" centred on the screen's middle; "Quay" well right of it.
    add_text(*storage, 0, at(0, 0), "Harbour");
    add_text(*storage, 1, at(100, 0), "Quay");
    // Draws anew on each call, so a change to the keep-out boxes shows in the next list.
    auto names = [&]() {
        std::vector<std::string> out;
        for (const Label& l : draw())
            out.push_back(l.text);
        return out;
    };
    // Both labels fit without boxes, so a label missing later is missing because of a box.
    ASSERT_EQ(names(), (std::vector<std::string>{"HARBOUR", "QUAY"}));
    // A box touching the first label's middle drops it, not the other.
    view.set_label_keep_out({XrRectangle(398, 238, 402, 242)});
    EXPECT_EQ(names(), (std::vector<std::string>{"QUAY"}));
    // Boxes off the screen or beside both take nothing that is drawn.
    view.set_label_keep_out({XrRectangle(-50, -50, -10, -10), XrRectangle(0, 400, 40, 480)});
    // The new boxes replace the old one, which is why the first label is back.
    EXPECT_EQ(names(), (std::vector<std::string>{"HARBOUR", "QUAY"}));
}

TEST_F(TextFixture, HaloThenColourCentredOnThePoint)
{
    add_text(*storage, 5, at(0, 0), "Harbour");
    draw();
    const auto calls = XrGdiRecording::instance().find("draw_bidi_text");
    ASSERT_EQ(calls.size(), 3u);
    const XrSize size = xr_recording_text_size(calls[2]->font, L"HARBOUR", -1);
    // The box is centred by the measured size of the upper-case text, not of the name as it was
    // stored.
    EXPECT_EQ(calls[2]->args[0], 400 - size.width / 2);
    EXPECT_EQ(calls[2]->args[1], 240 - size.height / 2);
    // The halo is two copies, one a pixel to the left and one a pixel down. The text in its own
    // colour must come last to lie on top of them.
    EXPECT_EQ(calls[0]->args[0], calls[2]->args[0] - 1);
    EXPECT_EQ(calls[1]->args[1], calls[2]->args[1] + 1);
    EXPECT_EQ(calls[2]->args[4], XrGDI::BidiHCentre | XrGDI::BidiVCentre);
    EXPECT_EQ(calls[0]->text_color, static_cast<XrColorHandle>(xr_city_style::HALO));
    EXPECT_EQ(calls[2]->text_color, static_cast<XrColorHandle>(xr_city_style::TEXT));
}

TEST_F(TextFixture, ClassWithoutFontDrawsNothing)
{
    add_text(*storage, 15, at(0, 0), "small");
    // At this scale the class has no font. The draw still reports success, which the helper
    // checks; it just yields no label.
    view.set_center_and_scale(&kCentre, 200000, true);
    EXPECT_TRUE(draw().empty());
    // The same text appears at the larger scale, so nothing but the scale kept it away.
    view.set_center_and_scale(&kCentre, 10000, true);
    EXPECT_EQ(draw().size(), 1u);
}

TEST(MapTextLabel, CutAndUpperCase)
{
    struct {
        const wchar_t* in;
        const wchar_t* out;
    } cases[] = {
        {L"Old Town/Altstadt\tx", L"OLD TOWN"}, {L"Old Town\tAlt/stadt", L"OLD TOWN"},
        {L"Old Town/Altstadt", L"OLD TOWN/ALTSTADT"}, {L"", L""},
        {L"abcdefghijklmnopqrstuvwxyzabcdefghij", L"ABCDEFGHIJKLMNOPQRSTUVWXYZABCDE"},
    };
    for (const auto& c : cases) {
        // One more than the limit, for the closing zero.
        wchar_t out[XrMapTxtLayer::MAX_CHARS + 1];
        // A slash cuts only when a tab follows somewhere after it; without a tab, "Old
        // Town/Altstadt" stays whole. The last case has 36 letters and is cut to 31.
        const int n = XrMapTxtLayer::label_text(c.in, out);
        EXPECT_STREQ(out, c.out);
        // The returned length leaves out the closing zero.
        EXPECT_EQ(n, static_cast<int>(wcslen(c.out)));
    }
}

} // namespace
