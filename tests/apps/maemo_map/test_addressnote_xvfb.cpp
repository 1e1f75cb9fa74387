// A question over the address dialog, as a person meets it: a house number
// the street lacks asks "Number 33 was not found". A tap on the dialog
// behind the note leaves the note on top, where its buttons still answer;
// its title bar shows the note's first line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "address_run.h"

namespace {

using namespace xr_addr_icons;

class AddressNoteTest : public XrAddressDialogFixture {
protected:
    // Where a window stands in the stack of the navigator's windows (0 at
    // the bottom); -1 when it is not shown.
    static int stack_place(const std::string& id)
    {
        const std::vector<XrXWindow> all = xr_program_windows();
        for (size_t i = 0; i < all.size(); ++i)
            if (all[i].id == id)
                return static_cast<int>(i);
        return -1;
    }

    static std::string window_list()
    {
        std::string all;
        for (const XrXWindow& w : xr_program_windows())
            all += w.id + " \"" + w.title + "\" " + std::to_string(w.x) + "," + std::to_string(w.y) + " " +
                   std::to_string(w.width) + "x" + std::to_string(w.height) + "\n";
        return all;
    }
};

TEST_F(AddressNoteTest, ATapOnTheDialogLeavesTheNoteOnTopAndTheNoteAnswers)
{
    open_dialog();
    ASSERT_TRUE(tap_image(ADDRESS_BUTTON));
    ASSERT_TRUE(wait_image(NUMBER)) << run.output();
    ASSERT_NO_FATAL_FAILURE(type_address("Atlan", "Orchard Str", "33"));
    ASSERT_TRUE(wait_output("address dialog: number 33 not found")) << run.output();
    // The title is the note's first line (the question follows it).
    const std::string note_id = xr_wait_window_id("Number 33 was not found");
    ASSERT_FALSE(note_id.empty()) << window_list() << run.output();
    // The note's place, the dialog's and the screen the tap is compared
    // with, read once the note is drawn and still (a screen read as the
    // note was being shown differed from the settled one where it stood).
    GdkPixbuf* before = nullptr;
    const XrXWindow note = xr_settled_window_id(note_id, &before);
    ASSERT_FALSE(note.id.empty()) << window_list() << run.output();
    XrXWindow dialog;
    for (const XrXWindow& w : xr_program_windows())
        if (w.id != note_id && w.id != xr_main_window().id && w.width > 300 && w.height > 200)
            dialog = w;
    ASSERT_FALSE(dialog.id.empty()) << window_list();
    ASSERT_GT(stack_place(note_id), stack_place(dialog.id)) << window_list();

    // A tap on the dialog beside the note.
    const int x = dialog.x + 20, y = dialog.y + dialog.height / 2;
    ASSERT_TRUE(x < note.x - 20 || x > note.x + note.width + 20) << window_list();
    tap(x, y);
    // The window manager has taken the tap once the screen has stood still.
    GdkPixbuf* settled = xr_settled_screen(run);
    ASSERT_NE(settled, nullptr);
    EXPECT_GT(stack_place(note_id), stack_place(dialog.id)) << window_list();
    // The note is still drawn where it was.
    int changed = 0;
    const XrPixels before_px(before);
    const XrPixels settled_px(settled);
    for (int j = note.y; j < note.y + note.height; j += 2)
        for (int i = note.x; i < note.x + note.width; i += 2) {
            const XrRgb a = before_px.at(i, j), b = settled_px.at(i, j);
            changed += a.r != b.r || a.g != b.g || a.b != b.b;
        }
    EXPECT_LT(changed, 50) << window_list();
    g_object_unref(before);
    g_object_unref(settled);

    // Its first button, Yes (left of No at the note's foot), answers: the
    // closest number is chosen.
    ASSERT_TRUE(xr_tap_in_window("Number 33 was not found", -143, -20)) << window_list();
    EXPECT_TRUE(wait_output("address dialog: chosen \"Orchard Street 34\"")) << run.output();
    EXPECT_TRUE(xr_wait_window_titled("Number 33 was not found", false)) << window_list();
}

} // namespace
