// Text and edit controls: labels, entries and their observers, the
// captioned entry's box, the cursor timer.
#include "common/ui/controls/xr_editctrl.h"
#include "common/ui/controls/xr_textctrl.h"
#include "common/ui/fonts/xr_fontrepository_maemo.h"
#include "common/misc/xr_text.h"
#include "support/xr_recording_loop.h"
#include "support/xr_temp_root.h"
#include "../ui_test_support.h"

#include <functional>
#include <memory>
#include <string>

namespace {

// Reads the text back inside the callback, so last holds what the control reported at the most
// recent notification.
class CountingObserver : public XrEditCtrlObserver {
public:
    void edit_finished(XrEditCtrlBase*) override {}
    void text_changed(XrEditCtrlBase* control) override
    {
        ++calls;
        last = control->get_text();
    }
    int calls = 0;
    XrString last;
};

class EditCtrlTest : public ::testing::Test {
protected:
    void SetUp() override { XR_UI_REQUIRE_DISPLAY(); }
};

TEST_F(EditCtrlTest, TextControlShowsItsTextOnTheLabelOnly)
{
    // The text given to create is not kept by the control: without a label get_text has nothing to
    // return.
    std::unique_ptr<XrTextCtrl> text(XrTextCtrl::create(XrString(L"ignored")));
    EXPECT_TRUE(text->get_text().is_empty()) << "no label bound";
    GtkWidget* label = gtk_label_new("");
    // A new widget has only a floating reference. Sinking it makes the test an owner, so the label
    // outlives the control and is released by the unref at the end.
    g_object_ref_sink(label);
    text->set_native_control(label);
    text->set_text(XrString(L"Stra\u00dfe 5"));
    // The literal is split because a hex escape takes every hex digit that follows, and the e
    // would become part of it.
    EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(label)), "Stra\xc3\x9f" "e 5");
    EXPECT_TRUE(text->get_text() == XrString(L"Stra\u00dfe 5"));
    text.reset();
    g_object_unref(label);
}

// The minimum size: one line in the control's font, or at a wrap width
// that width and the height of the wrapped text.
TEST_F(EditCtrlTest, TextControlMeasuresItsText)
{
    XrFontRepositoryMaemo fonts;
    fonts.initialize();
    // The repository is a local object registered by address, so it has to be taken out again
    // before it goes out of scope.
    XrSingleton::set_instance(XrString(L"XrFontRepository"), &fonts);
    XrTextCtrl text;
    text.set_font(22);
    text.set_text(XrString(L"Turn left onto the harbour road"));
    const XrSize line = text.get_minimum_size();
    EXPECT_GT(line.width, 0);
    EXPECT_GT(line.height, 0);
    // At a third of the one-line width the text needs several lines, so the height must reach at
    // least two of them.
    text.set_wrap_width(line.width / 3);
    const XrSize wrapped = text.get_minimum_size();
    EXPECT_EQ(wrapped.width, line.width / 3);
    EXPECT_GE(wrapped.height, 2 * line.height);
    XrSingleton::set_instance(XrString(L"XrFontRepository"), nullptr);
    // With the repository gone, measuring has to stop the process and not return a made-up size.
    EXPECT_DEATH(text.get_minimum_size(), "font");
}

// Each emission of an edit signal tells every observer once, in the order
// they came: one edit that emits several signals notifies several times.
TEST_F(EditCtrlTest, EveryEditSignalTellsEachObserver)
{
    XrRecordingLoop loop;
    XrEditCtrl edit(&loop, 0, 0);
    CountingObserver first, second;
    edit.add_listener(&first);
    edit.add_listener(&second);
    GtkEntry* entry = GTK_ENTRY(edit.get_entry());
    int emitted = 0;
    // The plus turns the lambda into a plain function pointer, which G_CALLBACK can cast. The
    // delete-text signal passes two positions before the user data, so it needs its own signature;
    // with the shorter one a position would be taken for the counter's address.
    auto count = +[](GtkWidget*, gpointer n) { ++*static_cast<int*>(n); };
    auto count_delete = +[](GtkEditable*, gint, gint, gpointer n) { ++*static_cast<int*>(n); };
    for (const char* signal : {"changed", "backspace", "activate"})
        g_signal_connect(entry, signal, G_CALLBACK(count), &emitted);
    g_signal_connect(entry, "delete-text", G_CALLBACK(count_delete), &emitted);

    // The steps run in order on the same entry, each starting from the text the one before left:
    // Oslo, then Os after deleting positions 2 to 4, then O. Position -1 puts the cursor at the
    // end, so backspace removes the s.
    struct Step {
        const char* name;
        std::function<void()> edit;
        const wchar_t* text;
    } steps[] = {
        {"set", [&] { gtk_entry_set_text(entry, "Oslo"); }, L"Oslo"},
        {"activate", [&] { g_signal_emit_by_name(entry, "activate"); }, L"Oslo"},
        {"delete", [&] { gtk_editable_delete_text(GTK_EDITABLE(entry), 2, 4); }, L"Os"},
        {"backspace", [&] { gtk_editable_set_position(GTK_EDITABLE(entry), -1); g_signal_emit_by_name(entry, "backspace"); }, L"O"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        const int before = emitted, calls = first.calls;
        step.edit();
        EXPECT_GT(emitted, before);
        // Compares with the signals counted in this step and not a fixed number, because one edit
        // may emit several.
        EXPECT_EQ(first.calls - calls, emitted - before);
        EXPECT_EQ(second.calls, first.calls);
        EXPECT_TRUE(first.last == XrString(step.text));
    }
    edit.set_text(XrString(L"Bergen"));
    EXPECT_TRUE(edit.get_text() == XrString(L"Bergen"));
    // The observers are declared after the control and so are destroyed before it; removing them
    // leaves it no dangling pointers.
    edit.remove_listener(&second);
    edit.remove_listener(&first);
}

TEST_F(EditCtrlTest, CursorBlinksOnlyWhileFocused)
{
    XrRecordingLoop loop;
    XrEditCtrl edit(&loop, 0, 0);
    // Focusing a control that already has the focus must not start a second timer, which would
    // make the cursor blink out of step.
    edit.set_focus(true);
    edit.set_focus(true);
    ASSERT_EQ(loop.timeouts.size(), 1u) << "armed once";
    EXPECT_EQ(loop.timeouts[0].ms, XrEditCtrlBase::BLINK_MS);
    EXPECT_TRUE(edit.get_cursor_phase());
    loop.timeouts.clear();
    // Calls the timer's callback by hand. While focused it flips the phase and asks for the next
    // timeout.
    edit.execute(&loop, nullptr);
    EXPECT_FALSE(edit.get_cursor_phase());
    EXPECT_EQ(loop.timeouts.size(), 1u) << "armed again";
    edit.set_focus(false);
    loop.timeouts.clear();
    // Plays a timeout that was still pending when the focus went away: it must neither show the
    // cursor nor arm another.
    edit.execute(&loop, nullptr);
    EXPECT_FALSE(edit.get_cursor_phase());
    EXPECT_TRUE(loop.timeouts.empty());
}

TEST_F(EditCtrlTest, CaptionedEntryBoxHoldsWhatIsGiven)
{
    XrRecordingLoop loop;
    struct Case {
        const wchar_t* caption;
        const wchar_t* icon;
        unsigned children;
    } cases[] = {{L"", L"", 1}, {L"City", L"", 2}, {L"City", L"/nonexistent.png", 3}};
    for (const Case& c : cases) {
        XrCaptionedEditCtrl edit(&loop, XrString(c.caption), XrString(c.icon));
        GList* children = gtk_container_get_children(GTK_CONTAINER(edit.get_box()));
        EXPECT_EQ(g_list_length(children), c.children);
        // The entry comes last whatever else is in the box, and an icon file that does not exist
        // still takes up a child.
        EXPECT_EQ(g_list_last(children)->data, edit.get_entry());
        // Frees only the list; the widgets still belong to the box.
        g_list_free(children);
        EXPECT_EQ(edit.get_control(), edit.get_box());
        if (edit.get_caption() != nullptr) {
            EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(edit.get_caption())), "City");
        }
    }
}

// The entry's icon is the picture of its file, also in a folder whose name
// has letters beyond ASCII.
TEST_F(EditCtrlTest, CaptionedEntryIconFromAFolderOfAnyName)
{
    XrRecordingLoop loop;
    XrTempRoot root;
    // The second name is Käse in UTF-8, which fails to load if the path is not converted back
    // properly on its way to the file.
    for (const char* folder : {"/plain", "/K\xC3\xA4se"}) {
        SCOPED_TRACE(folder);
        const std::string dir = root.make_dirs(folder);
        // The picture is 16 pixels wide, the width looked for in the loaded icon below.
        GdkPixbuf* picture = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, 16, 16);
        gdk_pixbuf_fill(picture, 0x11aa55ff);
        ASSERT_TRUE(gdk_pixbuf_save(picture, (dir + "/icon.png").c_str(), "png", nullptr, nullptr));
        g_object_unref(picture);
        XrCaptionedEditCtrl edit(&loop, XrString(L"City"), xr_from_utf8(dir + "/icon.png"));
        GList* children = gtk_container_get_children(GTK_CONTAINER(edit.get_box()));
        ASSERT_EQ(g_list_length(children), 3u);
        GtkImage* icon = GTK_IMAGE(children->data);
        g_list_free(children);
        // A file that cannot be read shows the toolkit's broken-image icon.
        ASSERT_EQ(gtk_image_get_storage_type(icon), GTK_IMAGE_PIXBUF);
        EXPECT_EQ(gdk_pixbuf_get_width(gtk_image_get_pixbuf(icon)), 16);
    }
}

} // namespace
