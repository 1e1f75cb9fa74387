// The busy indication: banners, the cancellable message box and the one
// current widget shared by every busy object.
#include "common/ui/dialog/xr_busydlg_maemo.h"

#include "platform/hildon/hildon.h"
#include "../ui_test_support.h"

#include <memory>

namespace {

// Drives the busy indication on a live GTK display: the tests show busy objects, fetch the one
// shared widget through get_current() and operate it as a user would. A null observer yields a
// banner, a non-null one a message box with a cancel button, and both compete for the same slot.
// The tests therefore follow who owns that slot after a replacement, a cancel, a close or a
// deletion, with observers counting the cancels reported. As the slot is static, the fixture
// empties it after each test.
class CountingObserver : public XrBusyDlgObserver {
public:
    void cancelled() override { ++calls; }
    int calls = 0;
};

// Deletes the busy object it watches when cancelled, as owners do.
class DeletingObserver : public XrBusyDlgObserver {
public:
    void cancelled() override
    {
        ++calls;
        // Destroys the object whose response handling is still on the call stack, so that code
        // must not use its members once cancelled() has returned.
        busy.reset();
    }
    std::unique_ptr<XrBusyDlgMaemo> busy;
    int calls = 0;
};

// Reads the label inside the dialog. GTK returns the text without markup, so a message wrongly
// parsed as markup would come back changed. The result is a copy, as the label owns its buffer.
std::string message_text(GtkWidget* box)
{
    return gtk_label_get_text(GTK_LABEL(GTK_MESSAGE_DIALOG(box)->label));
}

// Counts warnings and criticals of GTK while it lives.
class GtkWarnings {
public:
    GtkWarnings()
    {
        // The handler keeps the address of count, so the object must stay where it was built until
        // the destructor removes the handler.
        id = g_log_set_handler("Gtk", static_cast<GLogLevelFlags>(G_LOG_LEVEL_WARNING | G_LOG_LEVEL_CRITICAL),
                               [](const gchar*, GLogLevelFlags, const gchar*, gpointer n) { ++*static_cast<int*>(n); },
                               &count);
    }
    ~GtkWarnings() { g_log_remove_handler("Gtk", id); }
    int count = 0;
    guint id;
};

class BusyDlgTest : public ::testing::Test {
protected:
    void SetUp() override { XR_UI_REQUIRE_DISPLAY(); }
    // Runs even after a failed ASSERT, and also when the test has already closed everything, so
    // close_current() has to accept an empty slot.
    void TearDown() override { XrBusyDlgMaemo::close_current(); }
};

TEST_F(BusyDlgTest, BannerShowsTheTextUntilTheObjectGoes)
{
    auto busy = std::make_unique<XrBusyDlgMaemo>();
    busy->show(XrString(L"Calculating route"), nullptr);
    GtkWidget* banner = XrBusyDlgMaemo::get_current();
    ASSERT_NE(banner, nullptr);
    EXPECT_EQ(hildon_find_toplevel(HILDON_BANNER_NAME), banner);
    EXPECT_TRUE(GTK_WIDGET_MAPPED(banner)) << "drawn before show returns";
    EXPECT_STREQ(hildon_banner_get_text(banner), "Calculating route");
    busy->set_text(XrString(L"Almost done \u2026"));
    EXPECT_STREQ(hildon_banner_get_text(banner), "Almost done \xe2\x80\xa6");
    // Runs the main loop 200 ms past the ordinary banner time, so that a timeout would have fired
    // by now.
    xr_ui_run_for(HILDON_BANNER_MS + 200);
    EXPECT_EQ(hildon_find_toplevel(HILDON_BANNER_NAME), banner) << "a busy banner does not time out";
    busy.reset();
    EXPECT_EQ(XrBusyDlgMaemo::get_current(), nullptr);
    EXPECT_EQ(hildon_find_toplevel(HILDON_BANNER_NAME), nullptr);
}

TEST_F(BusyDlgTest, SecondIndicationReplacesTheFirstWhoseEndLeavesItAlone)
{
    auto first = std::make_unique<XrBusyDlgMaemo>();
    auto second = std::make_unique<XrBusyDlgMaemo>();
    first->show(XrString(L"One"), nullptr);
    second->show(XrString(L"Two"), nullptr);
    GtkWidget* banner = hildon_find_toplevel(HILDON_BANNER_NAME);
    ASSERT_NE(banner, nullptr);
    EXPECT_EQ(banner, XrBusyDlgMaemo::get_current());
    EXPECT_STREQ(hildon_banner_get_text(banner), "Two");
    EXPECT_FALSE(first->is_current());
    first.reset();
    EXPECT_EQ(XrBusyDlgMaemo::get_current(), banner) << "ending the older operation keeps the newer one's banner";
    EXPECT_EQ(hildon_find_toplevel(HILDON_BANNER_NAME), banner);
    second.reset();
    EXPECT_EQ(XrBusyDlgMaemo::get_current(), nullptr);
    // A leftover banner of the first object would turn up here, even if the lookups above had
    // found the newer one.
    EXPECT_EQ(hildon_find_toplevel(HILDON_BANNER_NAME), nullptr);
}

// An older operation that ends while a newer cancellable one runs must not
// take the newer box away: its observer still hears the user's cancel.
TEST_F(BusyDlgTest, NewerCancellableBoxOutlivesTheOlderObjectAndReportsItsCancel)
{
    // Separate observers reveal a cancel that is delivered to the wrong one; declared first, they
    // are also destroyed after the busy objects that point to them.
    CountingObserver older_observer, newer_observer;
    auto older = std::make_unique<XrBusyDlgMaemo>();
    auto newer = std::make_unique<XrBusyDlgMaemo>();
    older->show(XrString(L"Searching"), &older_observer);
    newer->show(XrString(L"Downloading"), &newer_observer);
    GtkWidget* box = XrBusyDlgMaemo::get_current();
    older.reset();
    // Must stop the test on failure, because the click below uses box, which would otherwise be a
    // dangling pointer.
    ASSERT_EQ(XrBusyDlgMaemo::get_current(), box);
    EXPECT_TRUE(newer->is_current());
    gtk_button_clicked(GTK_BUTTON(xr_ui_response_button(box, GTK_RESPONSE_CANCEL)));
    EXPECT_EQ(newer_observer.calls, 1);
    EXPECT_EQ(older_observer.calls, 0);
    EXPECT_EQ(XrBusyDlgMaemo::get_current(), nullptr);
    newer.reset(); // its box is gone already: nothing else is closed
    EXPECT_EQ(XrBusyDlgMaemo::get_current(), nullptr);
}

TEST_F(BusyDlgTest, CancelCallsTheObserverOnceAndRemovesTheBox)
{
    CountingObserver observer;
    std::unique_ptr<XrBusyDlg> busy(XrBusyDlgMaemo::create(XrString(L"Title"), XrString(L"Downloading"), &observer));
    GtkWidget* box = XrBusyDlgMaemo::get_current();
    ASSERT_TRUE(box != nullptr && GTK_IS_MESSAGE_DIALOG(box));
    EXPECT_TRUE(gtk_window_get_modal(GTK_WINDOW(box)));
    EXPECT_EQ(message_text(box), "Downloading");
    ASSERT_NE(xr_ui_response_button(box, GTK_RESPONSE_CANCEL), nullptr);
    // The click is handled before it returns: the observer has been called and the box removed, so
    // box must not be used afterwards.
    gtk_button_clicked(GTK_BUTTON(xr_ui_response_button(box, GTK_RESPONSE_CANCEL)));
    EXPECT_EQ(observer.calls, 1);
    EXPECT_EQ(XrBusyDlgMaemo::get_current(), nullptr);
    busy->set_text(XrString(L"after cancel")); // nothing on screen: nothing happens
    EXPECT_EQ(observer.calls, 1);
}

TEST_F(BusyDlgTest, ClosingTheBoxOtherwiseDoesNotCancel)
{
    CountingObserver observer;
    XrBusyDlgMaemo busy;
    busy.show(XrString(L"Downloading"), &observer);
    // GTK sends this response when the user closes a dialog's window; only the cancel response may
    // reach the observer.
    gtk_dialog_response(GTK_DIALOG(XrBusyDlgMaemo::get_current()), GTK_RESPONSE_DELETE_EVENT);
    EXPECT_EQ(observer.calls, 0);
    EXPECT_EQ(XrBusyDlgMaemo::get_current(), nullptr);

    // The same object can show again after its box was closed, this time ended from the program's
    // side.
    busy.show(XrString(L"Again"), &observer);
    XrBusyDlgMaemo::close_current();
    EXPECT_EQ(observer.calls, 0);
}

TEST_F(BusyDlgTest, ObserverMayDeleteTheBusyObjectWhenCancelled)
{
    DeletingObserver observer;
    // The observer owns the busy object, which in turn points back to the observer for its report.
    observer.busy = std::make_unique<XrBusyDlgMaemo>();
    observer.busy->show(XrString(L"Searching"), &observer);
    gtk_dialog_response(GTK_DIALOG(XrBusyDlgMaemo::get_current()), GTK_RESPONSE_CANCEL);
    EXPECT_EQ(observer.calls, 1);
    EXPECT_EQ(observer.busy, nullptr);
    EXPECT_EQ(XrBusyDlgMaemo::get_current(), nullptr);
}

TEST_F(BusyDlgTest, TextWithMarkupCharactersIsShownAsWritten)
{
    // Installed before the first show, since bad markup such as <A&B> makes GTK warn at the moment
    // the text is set.
    GtkWarnings warnings;
    CountingObserver observer;
    XrBusyDlgMaemo busy;
    busy.show(XrString(L"Maps <A&B>"), &observer);
    EXPECT_EQ(message_text(XrBusyDlgMaemo::get_current()), "Maps <A&B>");
    busy.set_text(XrString(L"Roads & <tracks>"));
    EXPECT_EQ(message_text(XrBusyDlgMaemo::get_current()), "Roads & <tracks>");
    EXPECT_EQ(warnings.count, 0);
}

TEST_F(BusyDlgTest, TextFollowsTheWidgetOnScreenNotTheObject)
{
    GtkWarnings warnings;
    CountingObserver observer;
    XrBusyDlgMaemo cancellable, plain;
    cancellable.show(XrString(L"Downloading"), &observer);
    plain.show(XrString(L"Installing"), nullptr);
    // The cancellable object now speaks to the banner that replaced its box.
    cancellable.set_text(XrString(L"Installing maps"));
    EXPECT_STREQ(hildon_banner_get_text(XrBusyDlgMaemo::get_current()), "Installing maps");
    // Using a message dialog call on the banner would log a GTK critical, so zero shows that
    // set_text chose by widget type.
    EXPECT_EQ(warnings.count, 0);

    // The reverse case: an object shown without an observer writes to the message box that
    // replaced its banner.
    plain.show(XrString(L"Step 1"), nullptr);
    cancellable.show(XrString(L"Step 2"), &observer);
    plain.set_text(XrString(L"Step 3"));
    EXPECT_EQ(message_text(XrBusyDlgMaemo::get_current()), "Step 3");
    EXPECT_EQ(warnings.count, 0);
}

TEST_F(BusyDlgTest, MissingProgressIconOnlyLosesTheImage)
{
    int warned = 0;
    // A null domain catches messages logged without one. Only the exact icon text is counted, so
    // other warnings do not disturb the result.
    const guint id = g_log_set_handler(
        nullptr, G_LOG_LEVEL_WARNING,
        [](const gchar*, GLogLevelFlags, const gchar* message, gpointer n) {
            if (g_strcmp0(message, "icon theme lookup for icon failed!") == 0)
                ++*static_cast<int*>(n);
        },
        &warned);
    CountingObserver observer;
    XrBusyDlgMaemo busy;
    busy.show(XrString(L"Downloading"), &observer);
    // Removed before the checks, as the handler holds the address of a local variable.
    g_log_remove_handler(nullptr, id);
    EXPECT_EQ(warned, 1);
    EXPECT_TRUE(GTK_WIDGET_VISIBLE(XrBusyDlgMaemo::get_current()));
}

} // namespace
