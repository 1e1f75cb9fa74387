// The favourites dialog's platform-neutral half over a recording favourites
// provider: row icons by speed dial, name checks (a long name offered cut),
// the highlight after a deletion, "delete all" after its question, speed
// dials that pass from one favourite to another, and when the list reaches
// the provider.
#include "apps/corvanel/ui/dialogs/favouritesdlg/xr_favouritesdlg.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/base/xr_singleton.h"
#include "common/corvanel_core/interfaces/xr_favouritesprovider.h"
#include "common/misc/xr_text.h"
#include "common/ui/dialog/xr_builders.h"
#include "support/xr_english_texts.h"

namespace {

// Keeps the favourites in memory in place of real storage. Reading appends copies of the stored
// entries to the caller's array without clearing it first, and writing replaces the whole list.
// The tests tell a change to the dialog's own list from a saved one by comparing the rows with
// stored and writes.
class RecordingProvider : public XrFavouritesProvider {
public:
    void get_favourites(XrArray<XrFavourite>& out) override
    {
        for (const XrFavourite& f : stored)
            out.append(f);
    }
    bool set_favourites(XrArray<XrFavourite>& list) override
    {
        // Counted before the refusal check, so a refused write still shows up in writes. The save
        // test relies on this: it expects 2 although the second write is turned down.
        ++writes;
        if (refuse)
            return false;
        // Reached only when the write is accepted, so a refusal leaves the earlier list whole.
        stored.clear();
        for (int i = 0; i < list.get_num_items(); ++i)
            stored.push_back(list.get_items()[i]);
        return true;
    }
    // Adding and removing single favourites is refused, which leaves a whole-list write as the
    // dialog's way to change stored through this interface.
    bool add_favourite(const XrFavourite&) override { return false; }
    bool remove_favourite(int) override { return false; }

    std::vector<XrFavourite> stored;
    int writes = 0;
    bool refuse = false;
};

// Answers the next dialog that opens (a note, the input or the number
// dialog) from inside its nested loop.
using Answer = std::function<void(GtkDialog*)>;

// Must be called before the call that opens the dialog, because that call does not return until
// the dialog is answered. The timer keeps polling until a dialog turns up, so the dialog has to
// open while the locals that the answer captures by reference are still alive.
void answer_next_dialog(Answer answer)
{
    // GTK takes a plain function pointer here, so the lambda cannot capture. The answer travels
    // through the data pointer on the heap, because the timer fires after this function has
    // returned.
    g_timeout_add(
        20,
        [](gpointer data) -> gboolean {
            // The caller owns this list but not the windows in it, so only the list is freed. The
            // loop does not stop at a match: with several visible modal dialogs the last one
            // listed is answered.
            GList* all = gtk_window_list_toplevels();
            GtkWidget* found = nullptr;
            for (GList* l = all; l != nullptr; l = l->next)
                if (GTK_IS_DIALOG(l->data) && GTK_WIDGET_VISIBLE(GTK_WIDGET(l->data)) &&
                    gtk_window_get_modal(GTK_WINDOW(l->data)))
                    found = GTK_WIDGET(l->data);
            g_list_free(all);
            // No dialog is open yet: TRUE keeps the timer, which looks again 20 ms later.
            if (found == nullptr)
                return TRUE;
            // The answer is this timeout's last use of it.
            const std::unique_ptr<Answer> owned(static_cast<Answer*>(data));
            (*owned)(GTK_DIALOG(found));
            // FALSE removes the timer, so an answer runs once and its data is not used after owned
            // has freed it.
            return FALSE;
        },
        std::make_unique<Answer>(std::move(answer)).release());
}

// The first widget of a type inside root.
GtkWidget* find_widget(GtkWidget* root, GType type)
{
    // Depth first, with root itself tested before its children. The result is null when nothing
    // matches, and the note readers check for that before they take the label's text.
    if (G_TYPE_CHECK_INSTANCE_TYPE(root, type))
        return root;
    if (!GTK_IS_CONTAINER(root))
        return nullptr;
    GtkWidget* found = nullptr;
    // GTK hands over a new list of the non-internal children. The widgets still belong to the
    // container, so the list alone is freed, also after an early match.
    GList* children = gtk_container_get_children(GTK_CONTAINER(root));
    for (GList* l = children; l != nullptr && found == nullptr; l = l->next)
        found = find_widget(GTK_WIDGET(l->data), type);
    g_list_free(children);
    return found;
}

// The dialog on the tablet's favourites window, not shown.
class Dialog : public XrFavouritesDlg {
public:
    // Builds the dialog's window, controls and list without running it, so a test can call its
    // methods directly. The tests fill the provider first, since the rows present after this
    // constructor come from there.
    Dialog() : XrFavouritesDlg(nullptr)
    {
        construct(create_favourites_dlg());
        create_controls();
        build_list(nullptr);
    }
    using XrFavouritesDlg::highlighted;
    // Reads the visible list and not the provider, so unsaved changes are included.
    std::vector<std::string> rows()
    {
        std::vector<std::string> out;
        for (int i = 0; i < get_list()->own_count(); ++i)
            out.push_back(xr_utf8(get_list()->get_ctx_item(i).get_text()));
        return out;
    }
    std::vector<int> icons()
    {
        std::vector<int> out;
        for (int i = 0; i < get_list()->own_count(); ++i)
            out.push_back(get_list()->get_ctx_item(i).get_icon_index());
        return out;
    }
};

class FavouritesDlgTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Static, so GTK is initialised once per process and each later test reuses the answer.
        // Without a display the skip leaves SetUp before the provider is registered.
        static const bool ready = gtk_init_check(nullptr, nullptr);
        if (!ready)
            GTEST_SKIP() << "no X display";
        // The dialog finds its provider under this name. The pointer refers to a fixture member,
        // so TearDown clears the name before that member is destroyed.
        XrSingleton::set_instance(XrString(L"XrFavouritesProvider"), &provider);
    }
    void TearDown() override { XrSingleton::set_instance(XrString(L"XrFavouritesProvider"), nullptr); }

    // Appends favourites with ids counted from 1 in the order given. It does not clear what is
    // there, so tests that call it in a loop empty stored first; otherwise the ids would repeat.
    void store(const std::vector<std::pair<const wchar_t*, int>>& favourites)
    {
        int id = 1;
        for (const auto& f : favourites)
            provider.stored.emplace_back(XrCoordinate(-24.0, 31.0), id++, XrString(f.first), f.second);
    }

    EnglishTexts texts;
    RecordingProvider provider;
};

} // namespace

TEST_F(FavouritesDlgTest, RowsShowTheNamesAndTheSpeedDialIcons)
{
    // Dials 4 to 9 have icons of their own, five above the digit: 4 gives 9 and 9 gives 14. The
    // values just outside that range, 3 and 10, fall back to icon 3, as does 0 for no speed dial.
    EXPECT_EQ(XrFavouritesDlg::icon_for(0), 3);
    EXPECT_EQ(XrFavouritesDlg::icon_for(3), 3);
    EXPECT_EQ(XrFavouritesDlg::icon_for(4), 9);
    EXPECT_EQ(XrFavouritesDlg::icon_for(9), 14);
    EXPECT_EQ(XrFavouritesDlg::icon_for(10), 3);
    store({{L"Home", 0}, {L"Work", 4}, {L"Shop", 9}});
    Dialog dialog;
    EXPECT_EQ(dialog.rows(), (std::vector<std::string>{"Home", "Work", "Shop"}));
    EXPECT_EQ(dialog.icons(), (std::vector<int>{3, 9, 14}));
    // A favourite to highlight is found by its id.
    XrFavourite shop(3);
    dialog.build_list(&shop);
    // Ids start at 1 and rows at 0, so id 3 is row 2.
    EXPECT_EQ(dialog.highlighted(), 2);
}

TEST_F(FavouritesDlgTest, RenameTrimsAndRefusesEmptyOrTakenNames)
{
    // Trimming comes before the checks: " Work " collides with the other row only once its spaces
    // are gone, and a name of blanks counts as empty. A null note means the name is accepted and
    // no second dialog is expected.
    struct Case {
        const char* typed;
        const char* note; // the note shown, or null
        std::vector<std::string> rows;
    } cases[] = {
        {"  Harbour\t", nullptr, {"Harbour", "Work"}},
        {" \t ", "Enter a name", {"Home", "Work"}},
        {"Home", "already", {"Home", "Work"}}, // its own name is taken too
        {" Work ", "already", {"Home", "Work"}},
        {"home", nullptr, {"home", "Work"}}, // exact comparison
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        provider.stored.clear();
        store({{L"Home", 0}, {L"Work", 0}});
        Dialog dialog;
        dialog.get_list()->set_highlighted(0);
        std::string note;
        answer_next_dialog([&](GtkDialog* input) {
            gtk_entry_set_text(GTK_ENTRY(find_widget(GTK_WIDGET(input), GTK_TYPE_ENTRY)), c.typed);
            // The note opens before rename_favourite returns, so its answer has to be scheduled
            // from inside the first one. Were both timers started up front, the second could
            // answer the input dialog instead of the note.
            if (c.note != nullptr)
                answer_next_dialog([&](GtkDialog* shown) {
                    GtkWidget* label = find_widget(GTK_WIDGET(shown), GTK_TYPE_LABEL);
                    note = label != nullptr ? gtk_label_get_text(GTK_LABEL(label)) : "";
                    gtk_dialog_response(shown, GTK_RESPONSE_OK);
                });
            gtk_dialog_response(input, GTK_RESPONSE_OK);
        });
        dialog.rename_favourite(nullptr);
        EXPECT_EQ(dialog.rows(), c.rows);
        if (c.note != nullptr) {
            EXPECT_NE(note.find(c.note), std::string::npos) << note;
        }
        EXPECT_EQ(provider.writes, 0) << "only the list changes";
    }
}

TEST_F(FavouritesDlgTest, DeletingKeepsTheHighlightOnARow)
{
    // The highlight keeps its index if a row is still there and otherwise moves to the new last
    // row. Deleting row 1 of a, b, c leaves 1, now on c; deleting row 2 leaves 1, now on b.
    struct Case {
        int rows;
        int active;
        bool from_copy;
        int expected_active;
        std::vector<std::string> left; // the rows, or the working copy's names
    } cases[] = {
        {3, 1, false, 1, {"a", "c"}},
        {3, 2, false, 1, {"a", "b"}}, // the last row: the new last one
        {2, 1, true, 0, {"a"}},
        {1, 0, false, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rows * 10 + c.active);
        provider.stored.clear();
        const std::vector<std::pair<const wchar_t*, int>> all = {{L"a", 0}, {L"b", 0}, {L"c", 0}};
        store(std::vector<std::pair<const wchar_t*, int>>(all.begin(), all.begin() + c.rows));
        Dialog dialog;
        dialog.get_list()->set_highlighted(c.active);
        dialog.delete_favourite(c.from_copy);
        // With no rows left there is nothing to highlight, so the one-row case checks just the
        // empty list.
        if (!c.left.empty()) {
            EXPECT_EQ(dialog.highlighted(), c.expected_active);
        }
        std::vector<std::string> left;
        if (c.from_copy) {
            for (const XrFavourite& f : dialog.get_favourites())
                left.push_back(xr_utf8(f.get_name()));
        } else {
            left = dialog.rows();
        }
        EXPECT_EQ(left, c.left);
    }
    provider.stored.clear();
    Dialog empty;
    empty.delete_favourite(false); // an empty list: nothing happens
    EXPECT_TRUE(empty.rows().empty());
}

TEST_F(FavouritesDlgTest, ASpeedDialPassesFromTheFavouriteThatHadIt)
{
    // Work takes dial 5 from Home, which drops to 0 and gets icon 3, while Work's icon becomes 10.
    // Shop keeps dial 2, which also shows icon 3.
    store({{L"Home", 5}, {L"Work", 0}, {L"Shop", 2}});
    Dialog dialog;
    dialog.get_list()->set_highlighted(1);
    int offered = 0;
    answer_next_dialog([&](GtkDialog* number) {
        GtkSpinButton* spin = GTK_SPIN_BUTTON(find_widget(GTK_WIDGET(number), GTK_TYPE_SPIN_BUTTON));
        // Read before the new value is set, to catch what the dialog proposed.
        offered = gtk_spin_button_get_value_as_int(spin);
        gtk_spin_button_set_value(spin, 5);
        gtk_dialog_response(number, GTK_RESPONSE_OK);
    });
    dialog.set_speed_dial();
    EXPECT_EQ(offered, 4) << "a favourite without one starts at 4";
    EXPECT_EQ(dialog.icons(), (std::vector<int>{3, 10, 3}));
    EXPECT_EQ(dialog.get_list()->get_ctx_item(0).get_context().get_speed_dial(), 0);
    EXPECT_EQ(dialog.get_list()->get_ctx_item(1).get_context().get_speed_dial(), 5);
    EXPECT_EQ(provider.writes, 0) << "the next save takes it";
    dialog.save_favourites(true);
    ASSERT_EQ(provider.writes, 1);
    EXPECT_EQ(provider.stored[1].get_speed_dial(), 5);
}

TEST_F(FavouritesDlgTest, SavingWritesOnlyAChangedListAndReportsARefusal)
{
    store({{L"Home", 0}, {L"Work", 0}});
    Dialog dialog;
    // With true the list is written only if it differs from the saved one; with false it is
    // written regardless. The write count therefore goes 0, 0, 1 and, after the name change, 2.
    dialog.save_favourites(true);
    EXPECT_EQ(provider.writes, 0) << "unchanged";
    // The coordinate does not count as a change.
    dialog.get_list()->get_ctx_item(0).get_context().set_coordinate(XrCoordinate(1.0, 2.0));
    dialog.save_favourites(true);
    EXPECT_EQ(provider.writes, 0);
    dialog.save_favourites(false);
    EXPECT_EQ(provider.writes, 1) << "asked to write anyway";
    dialog.get_list()->get_ctx_item(1).get_context().set_name(XrString(L"Office"));
    provider.refuse = true;
    std::string note;
    answer_next_dialog([&](GtkDialog* shown) {
        GtkWidget* label = find_widget(GTK_WIDGET(shown), GTK_TYPE_LABEL);
        note = label != nullptr ? gtk_label_get_text(GTK_LABEL(label)) : "";
        gtk_dialog_response(shown, GTK_RESPONSE_OK);
    });
    dialog.save_favourites(true);
    EXPECT_EQ(provider.writes, 2);
    EXPECT_FALSE(note.empty()) << "the write error is shown";
    EXPECT_EQ(xr_utf8(provider.stored[1].get_name()), "Work");
}

namespace {

// "Delete all" asks first: Yes empties the list, No keeps it; the stored
// favourites change only with a save.
TEST_F(FavouritesDlgTest, DeleteAllAsksAndEmptiesTheListOnlyOnYes)
{
    // Each round refills the provider and makes a new dialog, so the Yes round does not depend on
    // what No left behind.
    for (const bool yes : {false, true}) {
        SCOPED_TRACE(yes ? "yes" : "no");
        provider.stored.clear();
        store({{L"Home", 0}, {L"Work", 4}});
        Dialog dialog;
        std::string asked;
        answer_next_dialog([&](GtkDialog* query) {
            GtkWidget* label = find_widget(GTK_WIDGET(query), GTK_TYPE_LABEL);
            asked = label != nullptr ? gtk_label_get_text(GTK_LABEL(label)) : "";
            gtk_dialog_response(query, yes ? GTK_RESPONSE_YES : GTK_RESPONSE_NO);
        });
        dialog.handle_command(XrFavouritesDlg::CMD_DELETE_ALL);
        EXPECT_FALSE(asked.empty());
        EXPECT_EQ(asked.find("r_str_"), std::string::npos) << asked;
        EXPECT_EQ(dialog.rows(), yes ? std::vector<std::string>{} : (std::vector<std::string>{"Home", "Work"}));
        EXPECT_EQ(provider.writes, 0);
        EXPECT_EQ(provider.stored.size(), 2u);
        // After No the list is unchanged and nothing is written. After Yes the empty list counts
        // as a change, and writing it empties the provider.
        dialog.save_favourites(true);
        EXPECT_EQ(provider.stored.size(), yes ? 0u : 2u);
    }
}

// A name longer than a name may be is offered for renaming cut to its first
// 128 characters.
TEST_F(FavouritesDlgTest, ALongNameIsOfferedCutForRenaming)
{
    const std::wstring long_name(200, L'x');
    store({{long_name.c_str(), 0}});
    Dialog dialog;
    dialog.get_list()->set_highlighted(0);
    // The dash can't be mistaken for an empty entry, so it would show that the answer never ran.
    std::string offered = "-";
    answer_next_dialog([&](GtkDialog* input) {
        offered = gtk_entry_get_text(GTK_ENTRY(find_widget(GTK_WIDGET(input), GTK_TYPE_ENTRY)));
        // Cancelling shows that the cut applies to the offered text alone: the row keeps all 200
        // characters.
        gtk_dialog_response(input, GTK_RESPONSE_CANCEL);
    });
    dialog.rename_favourite(nullptr);
    EXPECT_EQ(offered, std::string(128, 'x'));
    EXPECT_EQ(dialog.rows(), std::vector<std::string>{std::string(200, 'x')}) << "cancelled: the name stays";
}

} // namespace
