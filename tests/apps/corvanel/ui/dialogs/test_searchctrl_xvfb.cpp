// The address dialog's entry controls without a window: the rows of the
// address control and the coordinate control laid out, expanded and
// collapsed, focused by presses and keys, animated and drawn.
#include "apps/corvanel/ui/dialogs/xr_addrcityctrl.h"
#include "apps/corvanel/ui/dialogs/xr_coordsearchctrl.h"
#include "apps/corvanel/ui/dialogs/xr_searchctrlbase.h"
#include "common/base/xr_singleton.h"
#include "common/gdi/xr_gdi.h"
#include "common/ui/controls/xr_simplelistctrl.h"
#include "common/ui/controls/xr_editctrl.h"
#include "common/ui/controls/xr_textctrl.h"
#include "common/ui/fonts/xr_fontrepository_maemo.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <memory>
#include <vector>

namespace {

// An edit of a fixed minimum height, not bound to a widget.
class FixedEdit : public XrEditCtrlBase {
public:
    FixedEdit() : XrEditCtrlBase(nullptr, 0, 2) {}
    // This 30 is the edit height that the expanded layout checks subtract from the foot of the
    // row.
    XrSize get_minimum_size() const override { return XrSize(100, 30); }
};

// The address control with its animation frames recorded.
class RecordingAddrCtrl : public XrAddrCityCtrl {
public:
    using XrAddrCityCtrl::XrAddrCityCtrl;
    // Returns at once instead of waiting, so animations run through without delay. It stores the
    // rectangle of row 1 whichever row is moving, so the frames show growth only when row 1 has
    // the focus.
    void animation_delay(int ms) override
    {
        delays.push_back(ms);
        frames.push_back(get_row_rect(1));
    }
    std::vector<int> delays;
    std::vector<XrRectangle> frames;
};

// Builds the address control over three edits, two lists and three captions that the fixture owns.
// The control gets plain pointers to them, so it is declared after them and is therefore destroyed
// first.
class SearchCtrlTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
        fonts.initialize();
        // Registered as a pointer to the base type, under the base's name. TearDown clears the
        // entry before the fonts member is destroyed.
        XrSingleton::set_instance(XrString(L"XrFontRepository"), static_cast<XrFontRepository*>(&fonts));
        for (auto& list : lists) {
            list = std::make_unique<XrSimpleListCtrl>(XrSimpleListCtrl::STYLE_TWO_LINES);
            list->construct();
        }
        for (auto& caption : captions)
            caption.reset(XrTextCtrl::create(XrString(L"Caption")));
        ctrl = std::make_unique<RecordingAddrCtrl>(nullptr, &edits[0], &edits[1], &edits[2], lists[0].get(),
                                                   lists[1].get(), captions[0].get(), captions[1].get(),
                                                   captions[2].get());
        // Text size and margin are measured from the font in use, so the expected positions below
        // are formulas in fs and m and not fixed pixels.
        fs = XrGDI::get_font_size(fonts.get_font(XrSearchCtrlBase::FONT));
        m = XrSearchCtrlBase::margin_of(fs);
    }
    void TearDown() override { XrSingleton::set_instance(XrString(L"XrFontRepository"), nullptr); }

    XrFontRepositoryMaemo fonts;
    FixedEdit edits[3];
    std::unique_ptr<XrSimpleListCtrl> lists[2];
    std::unique_ptr<XrTextCtrl> captions[3];
    std::unique_ptr<RecordingAddrCtrl> ctrl;
    int fs = 0, m = 0;
    const XrRectangle area{0, 0, 400, 330};
};

int height(const XrRectangle& r) { return r.bottom - r.top; }

TEST_F(SearchCtrlTest, ThreeEqualRowsAndTheirParts)
{
    ASSERT_GT(fs, 0);
    // The second argument is how far the focused row is expanded, from 0 for collapsed to 100 for
    // fully open.
    ctrl->handle_layout_change(area, 0);
    // Four margins come off the height and the rest is split in three, rounded to the nearest
    // pixel. With m = 2 this is 322 / 3, so h = 107: row 0 spans 2 to 107, row 1 spans 109 to 216
    // and row 2 starts at 218. Row 0 ends at h and is thus m shorter than row 1.
    const int h = static_cast<int>((330 - 4 * m) / 3.0 + 0.5);
    EXPECT_EQ(ctrl->get_row_rect(0), XrRectangle(m, m, 400 - m, h));
    EXPECT_EQ(ctrl->get_row_rect(1).top, h + m);
    EXPECT_EQ(height(ctrl->get_row_rect(1)), h);
    EXPECT_EQ(ctrl->get_row_rect(2).top, ctrl->get_row_rect(1).bottom + m);
    for (int row = 0; row < 3; ++row) {
        SCOPED_TRACE(row);
        const XrRectangle r = ctrl->get_row_rect(row);
        const XrRectangle edit = edits[row].get_rectangle();
        const XrRectangle caption = captions[row]->get_rectangle();
        // The edit below the row's middle, the caption at its top, both
        // right of the icon.
        EXPECT_EQ(edit.top, r.top + m / 2 + (height(r) >> 1));
        EXPECT_LE(edit.bottom, r.bottom - m);
        EXPECT_EQ(caption.top, r.top + m);
        EXPECT_EQ(caption.bottom, r.top + m + fs);
        EXPECT_EQ(caption.left, edit.left);
        EXPECT_EQ(edit.right, r.right - m);
        EXPECT_GE(edit.left, ctrl->get_icon_rect(row).right + m);
    }
    // No list is open.
    for (auto& list : lists)
        EXPECT_EQ(list->get_rectangle(), XrRectangle());
}

TEST_F(SearchCtrlTest, TheFocusedRowGrowsAroundItsList)
{
    ctrl->handle_layout_change(area, 0);
    const XrRectangle before = ctrl->get_row_rect(0);
    ctrl->handle_layout_change(area, 100);
    const XrRectangle grown = ctrl->get_row_rect(0);
    EXPECT_EQ(grown.top, before.top);
    // The row grows until it ends m above the foot of the control. With m = 2 its height of 105
    // gains 221, which moves the bottom from 107 to 328 in an area of 330.
    EXPECT_EQ(grown.bottom, before.bottom + (330 - 2 * m - height(before)));
    // The edit at the row's foot, the list between caption and edit.
    EXPECT_EQ(edits[0].get_rectangle().bottom, grown.bottom - m);
    EXPECT_EQ(edits[0].get_rectangle().top, grown.bottom - 30 - m);
    // The list starts below the caption, which takes a margin, fs and another margin, and stops
    // one margin above the edit.
    EXPECT_EQ(lists[0]->get_rectangle(), XrRectangle(edits[0].get_rectangle().left, grown.top + fs + 2 * m,
                                                     edits[0].get_rectangle().right, grown.bottom - 30 - 2 * m));
    EXPECT_EQ(lists[1]->get_rectangle(), XrRectangle());
    // The rows below are pushed down past the grown row, not covered by it.
    EXPECT_GT(ctrl->get_row_rect(1).top, grown.bottom);

    // The city row grows both ways, and never above the top margin: all
    // rows move down so that it starts m below the control's top.
    ctrl->set_focus(1);
    ctrl->handle_layout_change(area, 100);
    EXPECT_EQ(ctrl->get_row_rect(1).top, m);
    EXPECT_LT(ctrl->get_row_rect(0).bottom, ctrl->get_row_rect(1).top);
    EXPECT_NE(lists[1]->get_rectangle(), XrRectangle());
}

TEST_F(SearchCtrlTest, PressesFocusRowsOnlyWhileCollapsed)
{
    ctrl->handle_layout_change(area, 0);
    const XrRectangle number = ctrl->get_row_rect(2);
    XrPointerEvent press;
    press.x = number.left; // the edge counts
    press.y = number.top;
    EXPECT_TRUE(ctrl->handle_pointer_event(press));
    EXPECT_EQ(ctrl->get_focused_item(), 2);
    press.x = area.right + 5;
    EXPECT_FALSE(ctrl->handle_pointer_event(press));

    ctrl->set_focus(0);
    // The focus is first moved off row 2, so that a press there while expanded would show up as a
    // change of focus.
    ctrl->expand();
    EXPECT_TRUE(ctrl->is_expanded());
    press.x = number.left + 1;
    EXPECT_FALSE(ctrl->handle_pointer_event(press));
    EXPECT_EQ(ctrl->get_focused_item(), 0);
    XrPointerEvent release = press;
    release.kind = 1;
    // Collapsed again before the release is sent, so that its refusal comes from the kind of event
    // and not from the expanded state.
    ctrl->collapse();
    EXPECT_FALSE(ctrl->handle_pointer_event(release));
}

TEST_F(SearchCtrlTest, KeysMoveTheFocusWithinTheRows)
{
    // Row 0 has the focus at the start, and the focus stops at either end instead of wrapping
    // round.
    ctrl->focus_previous();
    EXPECT_EQ(ctrl->get_focused_item(), 0);
    ctrl->focus_next();
    ctrl->focus_next();
    EXPECT_EQ(ctrl->get_focused_item(), 2);
    ctrl->focus_next();
    EXPECT_EQ(ctrl->get_focused_item(), 2);
    // An index outside 0 to 2 ends the program. The death test runs the call in a child process,
    // so this control is left as it was.
    EXPECT_DEATH(ctrl->set_focus(3), "Invalid item");
}

TEST_F(SearchCtrlTest, AnimationFrames)
{
    ctrl->handle_layout_change(area, 0);
    // Row 1 must be the focused one here, since that is the row whose rectangle is recorded for
    // each frame.
    ctrl->set_focus(1);
    ctrl->expand();
    EXPECT_EQ(ctrl->delays, (std::vector<int>{12, 12, 12, 12}));
    // Each frame grows the city row further.
    for (size_t i = 1; i < ctrl->frames.size(); ++i)
        EXPECT_GE(height(ctrl->frames[i]), height(ctrl->frames[i - 1]));
    ctrl->delays.clear();
    ctrl->collapse();
    EXPECT_FALSE(ctrl->is_expanded());
    EXPECT_EQ(ctrl->delays.size(), 4u);
    ctrl->delays.clear();
    ctrl->move_focus_to(2);
    EXPECT_EQ(ctrl->get_focused_item(), 2);
    // Going from row 1 to row 2 takes two waits, and from row 2 back to row 0 three: one for each
    // row on the way, with the first and the last included.
    EXPECT_EQ(ctrl->delays, (std::vector<int>{100, 100}));
    ctrl->delays.clear();
    ctrl->move_focus_to(0);
    EXPECT_EQ(ctrl->delays, (std::vector<int>{100, 100, 100}));
}

TEST_F(SearchCtrlTest, RightToLeftPutsTheIconAtTheRightEdge)
{
    const XrRectangle row(10, 20, 410, 120);
    // The last argument picks the direction, 0 for left to right and 1 for right to left; the 20,
    // 48 and 30 are the text size, the icon size and the edit height.
    const auto ltr = XrSearchCtrlBase::layout_row(row, 20, 48, 30, 0);
    const auto rtl = XrSearchCtrlBase::layout_row(row, 20, 48, 30, 1);
    // The icon is centred in the row's height of 100: (100 - 48) / 2 = 26, so it spans 46 to 94.
    // The margin is 2, which puts its left edge at 12; mirrored, it ends at 408 and starts at 360.
    EXPECT_EQ(ltr.icon, XrRectangle(12, 46, 60, 94));
    EXPECT_EQ(rtl.icon, XrRectangle(360, 46, 408, 94));
    EXPECT_EQ(rtl.edit.left, 12);
    EXPECT_EQ(rtl.edit.right, 358);
    // The edit begins 2 right of the icon, and its top is 20 + 1 + 50 = 71, half a margin below
    // the middle of the row.
    EXPECT_EQ(ltr.edit, XrRectangle(62, 71, 408, 101));
    EXPECT_EQ(ltr.caption, XrRectangle(62, 22, 408, 42));
}

TEST_F(SearchCtrlTest, CoordinateControl)
{
    // The tablet has its own coordinates page.
    EXPECT_EQ(XrCoordSearchCtrl::create(nullptr, &edits[0], &edits[1], captions[0].get(), captions[1].get()),
              nullptr);
    XrCoordSearchCtrl coords(nullptr, &edits[0], &edits[1], captions[0].get(), captions[1].get());
    coords.handle_layout_change(area);
    // The height is still a third of the space although this control has two rows. The first one
    // again runs from m to h, hence h - m.
    const int h = static_cast<int>((330 - 4 * m) / 3.0 + 0.5);
    EXPECT_EQ(height(coords.get_row_rect(0)), h - m);
    EXPECT_EQ(coords.get_row_rect(1).top, coords.get_row_rect(0).bottom + m);
    coords.set_focus(1);
    // An index out of range is ignored here, whereas the address control ends the program on one.
    coords.set_focus(5); // keeps the row
    EXPECT_EQ(coords.get_focused_item(), 1);
    XrPointerEvent press;
    // The press falls just inside row 0 while row 1 has the focus, so the focus has to move for
    // the check to pass.
    press.x = 50;
    press.y = coords.get_row_rect(0).top + 1;
    EXPECT_TRUE(coords.handle_pointer_event(press));
    EXPECT_EQ(coords.get_focused_item(), 0);
}

} // namespace
