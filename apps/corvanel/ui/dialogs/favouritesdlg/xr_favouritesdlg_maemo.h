// The favourites dialog on the tablet: the window "favourites_dlg" with its
// buttons (rename, delete, navigate, add the current position or an
// address, move up and down, OK and Cancel) drives the platform-neutral
// dialog; its commands are not offered here. Not modal: the object deletes
// itself when the window closes, and OK shows the favourites list again.
#pragma once

#include "apps/corvanel/ui/dialogs/favouritesdlg/xr_favouritesdlg.h"

#include <gtk/gtk.h>

#include <memory>

#include "common/os/xr_slicedwork.h"

class XrFavouritesDlgMaemo : public XrFavouritesDlg {
public:
    XrFavouritesDlgMaemo(XrNaviApp* app, const XrFavourite& highlight);
    explicit XrFavouritesDlgMaemo(XrNaviApp* app);
    ~XrFavouritesDlgMaemo() override;

    // Builds the window, shows it and counts the dialog open
    // ("Favourites"); with modal, returns when it has closed.
    void open(const int& mode, bool modal) override;
    void create_controls() override;
    void update_commands() override;
    // The window's buttons act instead.
    void handle_command(int) override {}
    void handle_layout_change(const XrRectangle&) override {}
    bool handle_pointer_event(const XrPointerEvent&) override { return false; }
    bool handle_event_1() override { return false; }

    GtkWidget* get_widget() const { return m_dialog; }

    // Open dialogs are counted under this name.
    static constexpr const TCHAR* open_count_name = L"Favourites";

protected:
    // The rows come a few at a time while the window shows: 100,000
    // favourites never hold the loop.
    bool loads_in_slices() const override { return true; }
    void complete_list() override;

private:
    // Reads and shows the next rows; false once all are in.
    bool add_rows();
    // The row of the working copy's favourite at index, added last.
    void add_row(int index);
    // The window and this object go (once the handler that asks has
    // returned); the open count drops unless it dropped already.
    void finish(bool count_dropped);
    static gboolean finish_later(gpointer dialog);

    static void on_response(GtkDialog* dialog, gint response, gpointer data);
    static void on_row_activated(GtkTreeView* view, GtkTreePath* path, GtkTreeViewColumn* column, gpointer data);
    static void on_selection_changed(GtkTreeSelection* selection, gpointer data);
    static void on_rename(GtkButton* button, gpointer data);
    static void on_delete(GtkButton* button, gpointer data);
    static void on_navigate(GtkButton* button, gpointer data);
    static void on_add_current(GtkButton* button, gpointer data);
    static void on_add_address(GtkButton* button, gpointer data);
    static void on_move_up(GtkButton* button, gpointer data);
    static void on_move_down(GtkButton* button, gpointer data);
    void move(int step);
    // A new favourite first in the working copy, shown and selected.
    void add_first(const XrFavourite& favourite);

    GtkWidget* m_dialog = nullptr;
    guint m_finish_source = 0;
    bool m_finishing = false;
    std::unique_ptr<XrSlicedWork> m_loading; // while the rows come
};
