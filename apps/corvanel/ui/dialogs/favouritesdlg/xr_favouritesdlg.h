// The favourites dialog's platform-neutral half: a working copy of the
// stored favourites shown in a list control (one row per favourite, its
// icon telling its speed dial), rename, delete, delete all, speed dial,
// reordering, and the roads back to the map (navigate to a favourite, show
// it). The copy reaches the favourites provider as a whole, only when it
// differs from what is stored.
#pragma once

#include <cstddef>
#include <deque>
#include <memory>
#include <vector>

#include "common/container/xr_array.h"
#include "common/corvanel_core/interfaces/xr_favouritesprovider.h"
#include "common/corvanel_core/interfaces/xr_mappoint.h"
#include "common/os/xr_eventhandler.h"
#include "common/ui/controls/xr_contextuallistctrl.h"
#include "common/ui/dialog/xr_corvaneldialog.h"

class XrNaviApp;

class XrFavouritesDlg : public XrCorvanelDataDialog, public XrListCtrlListener, public XrEventHandler {
public:
    // The dialog's commands (ids of the command table).
    enum Command {
        CMD_FIND_ROUTE = 0,
        CMD_SHOW_LOCATION = 1,
        CMD_SHOW_DETAILS = 2,
        CMD_RENAME = 3,
        CMD_DELETE = 4,
        CMD_DELETE_ALL = 5,
        CMD_MOVE = 6,
        CMD_DONE = 7,
        CMD_SET_SPEED_DIAL = 8,
        CMD_SEND_MESSAGE = 9,
    };
    // What choosing a row does.
    enum SelectionAction { NAVIGATE = 0, SHOW = 1 };
    // Row icons of the strip: a favourite, and one a speed dial (4 to 9) on.
    static constexpr int ICON_FAVOURITE = 3;
    static constexpr int SPEED_DIAL_ICON_OFFSET = 5;
    static constexpr int FIRST_SPEED_DIAL = 4;
    static constexpr int LAST_SPEED_DIAL = 9;
    static constexpr int DIALOG_ICON_ID = 0x49A7001F;
    static constexpr int ICON_STRIP_ID = 0x49A7002F;
    static constexpr int MAX_NAME = 128;

    XrFavouritesDlg(XrNaviApp* app, const XrFavourite& highlight);
    explicit XrFavouritesDlg(XrNaviApp* app);
    ~XrFavouritesDlg() override;

    // The row's icon number for a speed dial.
    static int icon_for(int speed_dial);

    // Title, icon, page, commands, the list control (to page 0) and the
    // working copy from the favourites provider.
    void create_controls() override;
    void handle_command(int id) override;
    void handle_layout_change(const XrRectangle& rect) override;
    virtual void update_commands();

    // The rows anew from the working copy; highlight (or the row highlighted
    // before, kept on the list) is selected.
    void build_list(const XrFavourite* highlight);
    // The list's favourites to the provider (only_when_changed: unless they
    // equal the stored ones); a refused write shows note 137.
    void save_favourites(bool only_when_changed);
    // Asks for a new name of the highlighted row (parent: the window the
    // input dialog stands over, or null).
    void rename_favourite(void* parent);
    // Removes the highlighted favourite from the working copy
    // (from_working_copy) or its row from the list.
    void delete_favourite(bool from_working_copy);
    void delete_all_favourites();
    void set_speed_dial();
    void navigate_to_favourite(const XrFavourite& favourite);
    void show_favourite();

    // XrListCtrlListener
    void item_added(XrListItem*, int) override {}
    void item_removed(XrListItem*, int) override {}
    void item_changed(XrListItem*, int) override { update_commands(); }
    void item_selected(XrListItem& item, int index) override;
    void moving_started(XrListItem&, int) override { update_commands(); }
    void moving_stopped(XrListItem&, int) override { update_commands(); }
    // XrEventHandler: the list chooses its highlighted row.
    void execute(XrEventloopBase* loop, void* data) override;

    XrContextualListCtrl<XrFavourite>* get_list() const { return m_list; }
    // The working copy: in a deque, which grows a block at a time (an array
    // of 100,000 that doubled held the loop 120 ms for the copy).
    std::deque<XrFavourite>& get_favourites() { return m_favourites; }
    int get_selection_action() const { return m_selection_action; }
    // The list's rows' favourites, in list order.
    void list_favourites(XrArray<XrFavourite>& out);
    // Whether the list differs from the favourites as they were read
    // (count, or any favourite by id, name, speed dial and uid).
    bool differs_from_stored();
    // What the list shows without rows: no favourites, or the file that
    // could not be read named.
    XrString empty_text() const;

protected:
    // Whether the rows are made a few at a time (load_next) instead of all
    // at once when the controls are made.
    virtual bool loads_in_slices() const { return false; }
    // Reads the next stored favourite into the working copy (and its
    // fingerprint); false once all are read.
    bool load_next();
    // Every favourite read into the working copy (what is left of a load
    // made a few at a time, read now).
    virtual void complete_list() {}
    // When the list only lost favourites (a few), removes each from the
    // provider instead of storing the whole list; false when it did not
    // (the list is to be stored whole then).
    bool remove_deleted(XrFavouritesProvider& provider);
    static constexpr std::size_t MAX_REMOVED_ONE_BY_ONE = 8;
    // The highlighted row, -1 for none.
    int highlighted() const;
    // A trimmed name that is neither empty nor a row's name; false after
    // the note that says why.
    bool check_name(XrString& name, void* parent);
    // The list chooses its highlighted row (as the list's own select would).
    void select_highlighted();
    XrNaviApp* get_app() const { return m_app; }
    // The favourite to highlight when the dialog opens, if one was given.
    const XrFavourite* get_preselected() const { return m_has_preselected ? &m_preselected : nullptr; }

private:
    XrContextualListCtrl<XrFavourite>* m_list = nullptr; // owned by the page
    std::deque<XrFavourite> m_favourites;
    XrNaviApp* m_app;
    int m_selection_action = SHOW;
    XrFavourite m_preselected;
    bool m_has_preselected;
    XrString m_unreadable; // the file the favourites could not be read from
    std::unique_ptr<XrFavouritesReader> m_reader; // while the favourites are read
    // Of each favourite as read: what tells whether it changed.
    std::vector<std::size_t> m_read_fingerprints;
};
