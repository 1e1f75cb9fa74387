// The address dialog on the tablet: the window "address_dlg" with its
// pages in a notebook without tabs behind a start page of large buttons,
// rows captioned with their icons, the state filters, the POI area choice,
// and the OK, Cancel and Back buttons. The dialog core owns the searches,
// the lists' contents and the result; this class wires the widgets to it.
// Run modally by the dialog facade; the dialog deletes itself when the run
// ends.
#pragma once

#include "apps/corvanel/ui/dialogs/xr_addrdlg.h"

#include <gtk/gtk.h>

#include <vector>

struct osso_af_context_t;

class XrAddrDlgMaemo : public XrAddrDlg {
public:
    // Notebook pages of the window (the contacts page follows the design's).
    enum NotebookPage {
        NB_ADDRESS = 0,
        NB_CITY = 1,
        NB_HISTORY = 2,
        NB_FAVOURITES = 3,
        NB_POI = 4,
        NB_COORDINATES = 5,
        NB_START = 6,
        NB_CONTACTS = 7,
    };
    // The start page's id.
    static constexpr int PAGE_START = 8;

    XrAddrDlgMaemo(const XrString& title, XrCorvanelDialogFacade::AddressDlgType type, XrEventloopBase* loop,
                   XrProjection* projection, bool& chosen, XrPoint& point, XrString& name, const XrPoint* centre);
    ~XrAddrDlgMaemo() override;

    // The application's osso context, for the help topic.
    void set_osso_context(osso_af_context_t* osso) { m_osso = osso; }
    // Builds the window, transient for the map window, and runs it modally.
    // Returns when the dialog has ended (and deleted itself).
    void create_dialog(int mode);

    // XrDialogBase / XrAddrDlg
    void handle_command(int id) override { XrAddrDlg::handle_command(id); }
    bool handle_key_event(int) override { return false; }
    bool handle_pointer_event(const XrPointerEvent&) override { return false; }
    void handle_layout_change(const XrRectangle&) override {}
    int get_active_page() override { return get_active_page_id(); }
    // The core's page identifier of the notebook's current page.
    int get_active_page_id();
    void set_active_page(int) override {}
    void create_controls() override;
    int get_search_delay() override { return 2; }
    void update_commands() override { schedule_ok_update(); }
    void get_coordinate_texts(XrString& latitude, XrString& longitude) override;

    // The OK button's state is worked out once the main loop is idle.
    void schedule_ok_update();
    GtkWidget* get_window() const { return m_widget; }
    // The help topic of the dialog's type.
    static const char* help_topic(int type);

private:
    GtkWidget* widget(const char* name) const;
    void connect(gpointer instance, const char* signal, GCallback callback);
    // The steps of create_controls: OK, Cancel and Back; the widgets' texts;
    // the lists and edits bound to the core's (the city list when addresses
    // are searched); the POI page with its where-choice; the address and
    // coordinate entries; the rows captioned.
    void create_buttons();
    void set_texts();
    void bind_lists(bool addresses);
    void bind_poi_page();
    void bind_entries(bool addresses);
    void make_caption_rows();
    void create_state_filter(const char* placeholder, const char* box, const char* name);
    int state_filter_row() const;
    void sync_state_filters();
    void add_where_row(const XrString& text, int code);
    void refresh_poi_state_row();
    // The prefix of the map's states: "All states", "State", ... by map name.
    int state_text(int usa, int canada, int other) const;
    void bind_list(XrContextualListCtrlBase* list, const char* view);
    void setup_page_button(const char* name, int icon);
    void make_caption_row(const char* row, const char* page, const char* control, int text, int icon,
                          GtkSizeGroup* group);
    void add_contacts_page();
    // Shows the contact list the core shows and the edit's text.
    void show_contact_list();
    void set_title_text(int text);
    void show_page(int page);
    void accept();
    bool update_ok_button();

    static void ok_clicked_cb(GtkButton*, gpointer self);
    static void cancel_clicked_cb(GtkButton*, gpointer self);
    static gboolean close_idle_cb(gpointer self);
    static void back_clicked_cb(GtkButton*, gpointer self);
    static gboolean page_selected_cb(GtkButton* button, gpointer self);
    static void page_switched_cb(GtkNotebook*, gpointer page, guint number, gpointer self);
    static gboolean page_switched_idle_cb(gpointer self);
    static void response_cb(GtkDialog*, gint, gpointer self);
    static void list_row_activated_cb(GtkTreeView* view, GtkTreePath* path, GtkTreeViewColumn*, gpointer self);
    static void selection_changed_cb(GtkTreeSelection*, gpointer self);
    static void poi_where_changed_cb(GtkComboBox* combo, gpointer self);
    static void state_filter_changed_cb(GtkComboBox* combo, gpointer self);
    static gboolean update_ok_button_cb(gpointer self);
    static void number_caption_changed_cb(GObject* label, GParamSpec*, gpointer self);
    // The keyboard on the address page's entries: in a list, Up and Down
    // move the selection and Enter takes the row; elsewhere Enter is OK.
    static gboolean entry_key_cb(GtkWidget* entry, GdkEventKey* event, gpointer self);
    static void entry_focused_cb(GtkWidget* entry, GdkEventFocus*, gpointer self);
    static void activate_cb(GtkEntry*, gpointer self);

    XrCorvanelDialogFacade::AddressDlgType m_dialog_type;
    int m_ok_update_source = -1;
    XrArray<int> m_where_codes;
    GtkWidget* m_widget = nullptr;
    osso_af_context_t* m_osso = nullptr;
    guint m_switched_source = 0;
    guint m_close_source = 0;
    int m_quiet = 0; // > 0 while the dialog sets its own combo rows
    std::vector<std::pair<gpointer, gulong>> m_handlers;
};
