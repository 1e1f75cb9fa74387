// The address entry on the tablet: the address control's row model over
// the address page's own widgets. Expanding a row hides the other rows and
// the dialog's buttons and shows the row's match list with a Back button;
// collapsing restores the form. Taps on an entry focus its row and open
// its list (the number row has none); the entries own the keyboard focus.
#pragma once

#include "apps/corvanel/ui/dialogs/xr_addrcityctrl.h"

#include <gtk/gtk.h>

#include <vector>

class XrAddrDlg;
class XrAddrDlgMaemo;

class XrAddrCityCtrlMaemo : public XrAddrCityCtrl {
public:
    static XrAddrCityCtrlMaemo* create(XrDialogBase* owner, XrEditCtrlBase* street_edit, XrEditCtrlBase* city_edit,
                                       XrEditCtrlBase* number_edit, XrListCtrlBase* street_list,
                                       XrListCtrlBase* city_list, XrTextCtrl* street_caption,
                                       XrTextCtrl* city_caption, XrTextCtrl* number_caption);
    // Disconnects from the widgets and drops a pending expansion.
    ~XrAddrCityCtrlMaemo() override;

    XrEditCtrlBase* get_focused_edit() override;
    XrListCtrlBase* get_focused_list() override;
    int get_focused_item() override;
    // Records the row only: no range check, no focus change in the owner.
    void set_focus(int item) override;
    void expand() override;
    void collapse() override;
    void move_focus_to(int target) override;
    // Binds the edits, lists, list buttons and row boxes of the dialog's
    // window (an XrAddrDlgMaemo); once.
    void attach_widgets(XrDialogBase* dialog) override;

    bool is_activating() const { return m_activating; }

    using XrAddrCityCtrl::XrAddrCityCtrl;

private:
    XrAddrDlg* core() const;

    GtkWidget* widget(const char* name) const;
    // A widget the window may lack (the state filter): null then.
    GtkWidget* optional_widget(const char* name) const;
    void connect(GtkWidget* widget, const char* signal, GCallback callback);
    void show(const char* name, bool shown) const;
    XrListCtrlBase* row_list(int row) const { return get_list(row); }

    static gboolean entry_released_cb(GtkWidget* entry, GdkEventButton* event, gpointer self);
    static gboolean expand_idle_cb(gpointer self);
    static gboolean row_box_pressed_cb(GtkWidget* box, GdkEventButton* event, gpointer self);
    static void list_row_activated_cb(GtkTreeView* view, GtkTreePath* path, GtkTreeViewColumn* column,
                                      gpointer self);
    static void list_button_clicked_cb(GtkButton* button, gpointer self);

    XrAddrDlgMaemo* m_dialog = nullptr;
    bool m_activating = false;
    guint m_expand_source = 0;
    std::vector<std::pair<GtkWidget*, gulong>> m_handlers;
};
