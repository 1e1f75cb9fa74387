/*
 * Shows the stored favourites in a list where the user can rename, delete, reorder, number,
 * display or navigate to them. Favourites come from the provider's reader into m_favourites,
 * build_list turns them into rows, and from then on the rows hold the user's edits. A fingerprint
 * is kept of each favourite as it was read, and saving compares the rows with these to decide
 * whether to write nothing, remove single entries or store the whole list. Picking a row saves
 * first and then navigates or shows the map, depending on m_selection_action, which
 * update_commands sets from whether there is a position fix.
 */
#include "apps/corvanel/ui/dialogs/favouritesdlg/xr_favouritesdlg.h"

#include "apps/apps_common/xr_naviapp.h"
#include "apps/corvanel/ui/dialogs/xr_corvaneldialogfacade.h"
#include "common/base/xr_singleton.h"
#include "common/corvanel_core/impl/xr_providerutil.h"
#include "common/corvanel_core/interfaces/xr_favouritesprovider.h"
#include "common/corvanel_core/interfaces/xr_mapprovider.h"
#include "common/corvanel_core/interfaces/xr_mapviewprovider.h"
#include "common/corvanel_core/interfaces/xr_positionprovider.h"
#include "common/misc/xr_msgids.h"
#include "common/misc/xr_msgtable.h"
#include "common/ui/dialog/xr_commondialogs.h"
#include "common/ui/layout/xr_borderlayout.h"

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace {

XrString text_of(int id)
{
    XrString out;
    get_translated_text(out, id);
    return out;
}

XrFavouritesProvider* favourites_provider()
{
    // The cast is unchecked, so the object registered under this name must be an
    // XrFavouritesProvider. Callers test the result for null.
    return static_cast<XrFavouritesProvider*>(XrSingleton::get_instance(XrString(L"XrFavouritesProvider")));
}

XrProjection* map_projection()
{
    XrMapProvider* maps = XrMapProvider::get_instance();
    return maps != nullptr ? maps->get_projection() : nullptr;
}

bool has_fix()
{
    auto* position = static_cast<XrPositionProvider*>(XrSingleton::get_instance(XrString(L"XrPositionProvider")));
    return position != nullptr && position->get_position_info().has_fix();
}

GtkWindow* as_window(void* parent)
{
    return parent != nullptr ? GTK_WINDOW(parent) : nullptr;
}

} // namespace

XrFavouritesDlg::XrFavouritesDlg(XrNaviApp* app, const XrFavourite& highlight)
    : m_app(app), m_preselected(highlight), m_has_preselected(true)
{
}

XrFavouritesDlg::XrFavouritesDlg(XrNaviApp* app) : m_app(app), m_has_preselected(false) {}

XrFavouritesDlg::~XrFavouritesDlg()
{
    // The page owns the list, and m_list is a plain pointer to it. The dialog takes itself off as
    // a listener so that the list can't call it once it is gone, which needs the list to be still
    // alive here.
    if (m_list != nullptr)
        m_list->remove_listener(this);
}

int XrFavouritesDlg::icon_for(int speed_dial)
{
    // Each speed dial number in the range has its own icon, found by a fixed offset, so the icons
    // must lie in the strip in number order. Other values, such as 0 for no number, get the plain
    // icon.
    return speed_dial >= FIRST_SPEED_DIAL && speed_dial <= LAST_SPEED_DIAL ? speed_dial + SPEED_DIAL_ICON_OFFSET
                                                                           : ICON_FAVOURITE;
}

void XrFavouritesDlg::create_controls()
{
    add_standard_commands();
    set_title(text_of(R_STR_FAVDLG_TITLE));
    set_icon(DIALOG_ICON_ID);
    add_page(0, XrString(), -1);

    add_command_group(0, text_of(R_STR_FAVDLG_TITLE));
    struct Row {
        int id;
        int text;
        int secondary;
        int type;
        int parameter;
    };
    // A secondary text of -1 means that the command has no short form, and an empty string is
    // passed for it below.
    static const Row commands[] = {
        {CMD_FIND_ROUTE, R_FAV_DLG_MENU_FIND_ROUTE, R_FAV_DLG_MENU_FIND_ROUTE_SHORT, 5, 0},
        {CMD_SHOW_LOCATION, R_STR_DLG_FW_CMD_SHOW_LOCATION_LONG, R_STR_DLG_FW_CMD_SHOW_LOCATION_SHORT, 5, 0},
        {CMD_SEND_MESSAGE, R_FAV_DLG_MENU_SEND_LOCMSG, -1, 5, 0},
        {CMD_SHOW_DETAILS, R_STR_DLG_FW_CMD_SHOW_DETAILS_LONG, R_STR_DLG_FW_CMD_SHOW_DETAILS_SHORT, 5, 0},
        {CMD_RENAME, R_FAV_DLG_MENU_RENAME, -1, 5, 2},
        {CMD_DELETE, R_STR_DLG_FW_CMD_DELETE, -1, 6, 2},
        {CMD_DELETE_ALL, R_STR_DLG_FW_CMD_DELETE_ALL, -1, 5, 2},
        {CMD_MOVE, R_FAV_DLG_MENU_MOVE, -1, 5, 2},
        {CMD_DONE, R_STR_DLG_FW_CMD_DONE, -1, 5, 0},
        {CMD_SET_SPEED_DIAL, R_FAV_DLG_MENU_SET_SPEED_DIAL, -1, 5, 2},
    };
    for (const Row& c : commands)
        add_command(c.id, text_of(c.text), c.secondary >= 0 ? text_of(c.secondary) : XrString(), c.type, c.parameter);

    // The unique_ptr holds the list until add_control takes it over, so it isn't leaked if
    // something throws on the way. m_list stays as the pointer used by the other methods.
    auto list = std::make_unique<XrContextualListCtrl<XrFavourite>>(XrSimpleListCtrl::STYLE_TWO_LINES);
    m_list = list.get();
    m_list->construct();
    m_list->set_background(XrBitmap(DIALOG_BITMAP_ID, false));
    m_list->set_background_alpha(XrBitmap(DIALOG_BITMAP_ALPHA_ID, false));
    m_list->set_third_bitmap(XrBitmap(ICON_STRIP_ID, false));
    m_list->set_moving_enabled(true);
    m_list->add_listener(this);
    add_control(0, list.release(), true); // the page owns it

    // Both vectors are cleared together because they run in parallel: a fingerprint's position is
    // that of its favourite in the order read.
    m_favourites.clear();
    m_read_fingerprints.clear();
    if (XrFavouritesProvider* provider = favourites_provider()) {
        m_reader = provider->read_favourites();
        m_unreadable = provider->unreadable_file();
    }
    // The text depends on m_unreadable, so it is set after the provider has been asked.
    m_list->set_empty_text(empty_text());
    // Without slices, the loop reads everything before this method returns. With them, nothing is
    // read here and the reader stays open.
    if (!loads_in_slices())
        while (load_next()) {
        }
}

namespace {

// What tells a favourite from a changed one: id, name, speed dial, uid (the
// coordinate is not compared).
std::size_t fingerprint(const XrFavourite& f)
{
    // Multiplying before each mix makes the result depend on the order of the uid bytes as well as
    // on their values. Favourites with equal fingerprints are taken to be equal. std::hash
    // promises the same value only within one run of the program, so fingerprints must not be
    // stored in a file.
    std::size_t h = std::hash<std::wstring_view>()(std::wstring_view(f.get_name().c_str(), f.get_name().length()));
    BYTE uid[16];
    f.get_uid().get(uid);
    for (const BYTE b : uid)
        h = h * 1000003u ^ b;
    h = h * 1000003u ^ static_cast<std::size_t>(f.get_id());
    return h * 1000003u ^ static_cast<std::size_t>(f.get_speed_dial());
}

} // namespace

bool XrFavouritesDlg::load_next()
{
    XrFavourite favourite;
    // Dropping the reader at the end marks the reading as complete. check_name relies on this: as
    // long as there is a reader, it also asks the provider about names.
    if (m_reader == nullptr || !m_reader->next(favourite)) {
        m_reader.reset();
        return false;
    }
    m_favourites.push_back(favourite);
    // The fingerprint is taken before the user can change anything, and it goes in at the same
    // position as the favourite.
    m_read_fingerprints.push_back(fingerprint(favourite));
    return true;
}

XrString XrFavouritesDlg::empty_text() const
{
    return m_unreadable.is_empty() ? text_of(R_STR_LIST_NO_FAVOURITES)
                                   : xr_userfile::cannot_read_list_text(m_unreadable);
}

void XrFavouritesDlg::build_list(const XrFavourite* highlight)
{
    XR_ASSERT_MSG(m_list, "favourites_list");
    // The highlight is fetched before the rows are removed, so that a rebuild can return to the
    // same place. A favourite passed as highlight takes precedence if its id is found.
    int index = m_list->get_highlighted();
    m_list->remove_all_items();
    for (int i = 0; i < static_cast<int>(m_favourites.size()); ++i) {
        const XrFavourite& f = m_favourites[static_cast<std::size_t>(i)];
        m_list->add_item(f.get_name(), XrString(), f, icon_for(f.get_speed_dial()), ICON_STRIP_ID);
        if (highlight != nullptr && f.get_id() == highlight->get_id())
            index = i;
    }
    const int count = m_list->own_count();
    // Without a row remembered, the list's own highlight (its first row).
    if (index == -1)
        index = m_list->get_highlighted();
    // After a rebuild with fewer rows the last one is taken: index 7 with 5 rows becomes 4. With
    // no rows, index 0 becomes -1, which stands for no highlight.
    if (index >= count)
        index = count - 1;
    m_list->set_highlighted(index);
    if (count > 0 && index != -1)
        m_list->set_selection(index);
    // The number of rows decides which commands are enabled, so they are refreshed after each
    // rebuild.
    update_commands();
}

void XrFavouritesDlg::list_favourites(XrArray<XrFavourite>& out)
{
    XR_ASSERT_MSG(m_list, "favourites_list");
    out.remove_all();
    // The favourites are copied in row order, and this is how a moved row gets its new place in
    // the stored list.
    for (int i = 0; i < m_list->own_count(); ++i)
        out.append(m_list->get_ctx_item(i).get_context());
}

bool XrFavouritesDlg::differs_from_stored()
{
    // Against the favourites as read (not read again: 100,000 of them take
    // long), so a file changed meanwhile by another is not written over
    // unless the list was changed here. Favourites not read yet are as
    // they were.
    XR_ASSERT_MSG(m_list, "favourites_list");
    // A different number of rows settles the question without any hashing. Otherwise rows and
    // fingerprints are compared position by position, so a moved row counts as a change just as an
    // edited one does.
    const int rows = m_list->own_count();
    if (static_cast<std::size_t>(rows) != m_read_fingerprints.size())
        return true;
    for (int i = 0; i < rows; ++i)
        if (fingerprint(m_list->get_ctx_item(i).get_context()) != m_read_fingerprints[static_cast<std::size_t>(i)])
            return true;
    return false;
}

void XrFavouritesDlg::save_favourites(bool only_when_changed)
{
    // A caller that has already compared the list passes false, which avoids hashing all the rows
    // a second time.
    if (only_when_changed && !differs_from_stored())
        return;
    XrFavouritesProvider* provider = favourites_provider();
    // True means that nothing is left to write: the deletions are done, or the provider refused
    // and has its own note. False leads to storing the whole list.
    if (provider != nullptr && remove_deleted(*provider))
        return;
    // The list is stored whole: every favourite read first.
    complete_list();
    XrArray<XrFavourite> listed(8);
    list_favourites(listed);
    // A file that cannot be read, or would grow past what is read of it, is
    // named in the provider's note.
    if (provider == nullptr || (!provider->set_favourites(listed) && provider->refused_file().is_empty()))
        XrCommonDialogs::show_msg(text_of(R_STR_MEMORY_CARD_WRITE_ERROR));
}

bool XrFavouritesDlg::remove_deleted(XrFavouritesProvider& provider)
{
    // The rows, each as it was read and in the order read: the favourites
    // read that no row has were deleted.
    std::vector<int> deleted;
    // Rows and fingerprints are walked side by side, and each fingerprint skipped on the way to a
    // row's match is a deletion. Reading A B C D with rows A C left gives the positions 1 and 3.
    // With rows C A, the search for A starts after C and runs off the end, so the method gives up
    // and returns false.
    std::size_t read = 0;
    for (int i = 0; i < m_list->own_count(); ++i, ++read) {
        const std::size_t row = fingerprint(m_list->get_ctx_item(i).get_context());
        while (read < m_read_fingerprints.size() && m_read_fingerprints[read] != row)
            deleted.push_back(static_cast<int>(read++));
        if (read == m_read_fingerprints.size())
            return false; // a row changed, moved or added
    }
    // What was read after the last row's match has no row either. If all rows are gone, this loop
    // collects everything.
    for (; read < m_read_fingerprints.size(); ++read)
        deleted.push_back(static_cast<int>(read));
    // With no deletions there is nothing to remove singly, and with too many, one write of the
    // whole list takes the place of many single removals.
    if (deleted.empty() || deleted.size() > MAX_REMOVED_ONE_BY_ONE)
        return false;
    // From the last, so that the positions before stay; each checked to be
    // the favourite read there.
    for (auto it = deleted.rbegin(); it != deleted.rend(); ++it) {
        const std::size_t expected = m_read_fingerprints[static_cast<std::size_t>(*it)];
        // If the file no longer matches after some removals have succeeded, storing the whole list
        // still gives the intended result, because the favourites already removed have no row.
        if (provider.remove_favourite_matching(*it, [&](const XrFavourite& f) { return fingerprint(f) == expected; }))
            continue;
        // Refused (with a note), or the file changed meanwhile: the rows
        // are stored whole.
        return !provider.refused_file().is_empty();
    }
    return true;
}

int XrFavouritesDlg::highlighted() const
{
    XR_ASSERT_MSG(m_list, "favourites_list");
    return m_list->get_highlighted();
}

bool XrFavouritesDlg::check_name(XrString& name, void* parent)
{
    // The name is trimmed in place, so the caller goes on with the trimmed text. A name of nothing
    // but blanks becomes empty and is rejected.
    name.trim(L"\n \t\r");
    if (name.length() == 0) {
        XrCommonDialogs::show_msg(text_of(R_STR_FAVOURITE_INVALID_NAME), as_window(parent));
        return false;
    }
    // While rows are still coming, the favourites not shown yet are the
    // file's.
    XrFavouritesProvider* provider = m_reader != nullptr ? favourites_provider() : nullptr;
    // The loop runs one step past the last row, and that extra step asks the provider about
    // favourites not shown yet. With 3 rows, steps 0 to 2 compare rows and step 3 asks the
    // provider. Once reading is complete, provider is null and the extra step finds nothing.
    for (int i = 0; i <= m_list->own_count(); ++i) {
        if (i < m_list->own_count() ? m_list->get_ctx_item(i).get_context().get_name() == name
                                    : provider != nullptr && provider->has_favourite_named(name)) {
            XrString note;
            note.format_text(256, R_STR_FAVOURITE_NOT_UNIQUE, name.c_str());
            XrCommonDialogs::show_msg(note, as_window(parent));
            return false;
        }
    }
    return true;
}

void XrFavouritesDlg::rename_favourite(void* parent)
{
    XR_ASSERT_MSG(m_list, "favourites_list");
    if (m_list->own_count() == 0)
        return;
    const int active = highlighted();
    XR_ASSERT_MSG(active != -1, "active_item != -1");
    XrContextualListItem<XrFavourite>& item = m_list->get_ctx_item(active);
    XrString name = item.get_context().get_name();
    // A stored name can be longer than the input field allows, so it is cut to the limit before it
    // is offered for editing.
    if (name.length() > MAX_NAME)
        name = XrString(std::wstring(name.c_str()).substr(0, MAX_NAME).c_str());
    if (!XrCommonDialogs::show_input_dlg(text_of(R_STR_RENAME_FAVOURITE_TITLE), text_of(R_STR_FAVOURITE_NAME_DIALOG),
                                         name, MAX_NAME, false, as_window(parent)))
        return;
    if (!check_name(name, parent))
        return;
    // The context holds the name that gets saved and the item text is the one displayed, so both
    // must be set.
    item.get_context().set_name(name);
    item.set_text(name);
}

void XrFavouritesDlg::delete_favourite(bool from_working_copy)
{
    XR_ASSERT_MSG(m_list, "favourites_list");
    if (m_list->own_count() == 0)
        return;
    int active = highlighted();
    XR_ASSERT_MSG(active != -1, "active_item != -1");
    // With from_working_copy the favourite leaves m_favourites and its row stays until the list is
    // rebuilt. Otherwise only the row goes. Saving reads the rows, so nothing is written at this
    // point.
    if (from_working_copy)
        m_favourites.erase(m_favourites.begin() + active);
    else
        m_list->remove_item(active);
    const int rows = from_working_copy ? static_cast<int>(m_favourites.size()) : m_list->own_count();
    if (rows > 0) {
        // The row that moves up into the gap is highlighted next. If the last row was deleted, the
        // one before it is taken: deleting index 4 of 5 leaves 4 rows and index 3.
        if (active >= rows)
            active = rows - 1;
        m_list->set_highlighted(active);
        m_list->set_selection(active);
    }
    update_commands();
}

void XrFavouritesDlg::delete_all_favourites()
{
    XR_ASSERT_MSG(m_list, "favourites_list");
    if (!XrCommonDialogs::show_query_msg(text_of(R_STR_CONFIRM_DELETE), text_of(R_STR_FAV_DEL_ALL)))
        return;
    // Only the rows are removed. The file changes when the dialog saves, so the user can still
    // cancel.
    m_list->remove_all_items();
    m_list->set_highlighted(-1);
    update_commands();
}

void XrFavouritesDlg::set_speed_dial()
{
    XR_ASSERT_MSG(m_list, "favourites_list");
    const int active = highlighted();
    if (active < 0 || active >= m_list->own_count())
        return;
    XrContextualListItem<XrFavourite>& item = m_list->get_ctx_item(active);
    int number = item.get_context().get_speed_dial();
    // A favourite without a valid number starts the input at the first one.
    if (number < FIRST_SPEED_DIAL || number > LAST_SPEED_DIAL)
        number = FIRST_SPEED_DIAL;
    XrString message = text_of(R_LABEL_SPEED_DIAL_KEY);
    message += L" (";
    // The range in the prompt is literal text and doesn't follow FIRST_SPEED_DIAL and
    // LAST_SPEED_DIAL, so a change to those needs a change here too.
    message += L"4";
    message += L"-";
    message += L"9";
    message += L")";
    if (!XrCommonDialogs::show_number_dlg(text_of(R_STR_SPEED_DIAL_TITLE), message, number, FIRST_SPEED_DIAL,
                                          LAST_SPEED_DIAL))
        return;
    // One favourite a number: the one that had it gives it up.
    for (int i = 0; i < m_list->own_count(); ++i) {
        XrContextualListItem<XrFavourite>& other = m_list->get_ctx_item(i);
        if (other.get_context().get_speed_dial() == number) {
            other.get_context().set_speed_dial(0);
            other.set_icon_index(ICON_FAVOURITE);
        }
    }
    // The loop above also clears the chosen favourite if it already had this number, so the number
    // has to be set after it.
    item.get_context().set_speed_dial(number);
    item.set_icon_index(icon_for(number));
    m_list->queue_redraw();
}

void XrFavouritesDlg::navigate_to_favourite(const XrFavourite& favourite)
{
    if (m_app != nullptr) {
        const XrPoint destination = favourite.get_coordinate().to_point(map_projection());
        // The address passed is that of a local variable, so it is valid only during this call.
        m_app->app_navigate_to(nullptr, &destination, favourite.get_name());
    }
    hide();
}

void XrFavouritesDlg::show_favourite()
{
    const int active = highlighted();
    if (active >= 0 && active < m_list->own_count()) {
        const XrFavourite favourite = m_list->get_ctx_item(active).get_context();
        if (XrMapViewProvider* view = XrMapViewProvider::get_instance())
            view->show_mappoint(favourite);
    }
    // The dialog closes even if no row was highlighted or there is no map view.
    hide();
}

void XrFavouritesDlg::item_selected(XrListItem& item, int)
{
    // The action must have been set to NAVIGATE or SHOW before a row is picked, by update_commands
    // or by a command. Other values hit the assertion.
    switch (m_selection_action) {
    case NAVIGATE: {
        // Edits are saved first, because both actions end by hiding the dialog.
        save_favourites(true);
        // The cast relies on the list holding only rows that carry a favourite. The copy lets the
        // rest of the work go on without the row.
        const XrFavourite favourite = static_cast<XrContextualListItem<XrFavourite>&>(item).get_context();
        navigate_to_favourite(favourite);
        break;
    }
    case SHOW:
        save_favourites(true);
        show_favourite();
        break;
    default:
        XR_ASSERT_MSG(false, "false");
    }
}

void XrFavouritesDlg::select_highlighted()
{
    const int active = highlighted();
    if (active >= 0 && active < m_list->own_count())
        item_selected(m_list->get_ctx_item(active), active);
}

void XrFavouritesDlg::execute(XrEventloopBase*, void*)
{
    select_highlighted();
}

void XrFavouritesDlg::handle_layout_change(const XrRectangle& rect)
{
    XrBorderLayout layout;
    layout.add_control(m_list, XrBorderLayout::CENTER);
    layout.layout_controls(rect);
}

void XrFavouritesDlg::handle_command(int id)
{
    switch (id) {
    case CMD_FIND_ROUTE:
    case CMD_SHOW_LOCATION:
        save_favourites(true);
        if (id == CMD_FIND_ROUTE)
            m_list->set_select_on_activate(false);
        // The command id itself serves as the action, so CMD_FIND_ROUTE and CMD_SHOW_LOCATION must
        // have the values that item_selected expects for NAVIGATE and SHOW.
        m_selection_action = id;
        select_highlighted();
        return;
    // This leaves the dialog open and saves nothing. It passes on the coordinate of the
    // highlighted row, and does nothing if there is no such row.
    case CMD_SHOW_DETAILS: {
        const int active = highlighted();
        XrCorvanelDialogFacade* facade = XrCorvanelDialogFacade::get_instance();
        if (active >= 0 && active < m_list->own_count() && facade != nullptr)
            facade->show_location_details_dlg(m_list->get_ctx_item(active).get_context().get_coordinate());
        return;
    }
    case CMD_RENAME:
        rename_favourite(nullptr);
        return;
    case CMD_DELETE:
        delete_favourite(false);
        return;
    case CMD_DELETE_ALL:
        delete_all_favourites();
        return;
    case CMD_MOVE:
        m_list->start_moving();
        return;
    case CMD_DONE:
        m_list->stop_moving();
        return;
    case CMD_SET_SPEED_DIAL:
        set_speed_dial();
        return;
    case CMD_DATA_CLOSE:
        save_favourites(true);
        hide();
        return;
    case CMD_EXIT:
        // If the user declines to exit, the dialog stays open and nothing is written.
        if (ask_exit()) {
            save_favourites(true);
            hide();
        }
        return;
    case CMD_DATA_CANCEL:
        // The question appears only when something has changed. Declining drops the edits, as they
        // exist only in the rows. The comparison has just been made, so the save is told not to
        // repeat it.
        if (differs_from_stored() &&
            XrCommonDialogs::show_query_msg(text_of(R_STR_DLG_FW_DO_YOU_WANT_TO_SAVE_THE_CHANGES_TITLE),
                                            text_of(R_STR_DLG_FW_DO_YOU_WANT_TO_SAVE_THE_CHANGES)))
            save_favourites(false);
        hide();
        return;
    default:
        XrCorvanelDialog::handle_command(id);
    }
}

void XrFavouritesDlg::update_commands()
{
    // The state can't be set before the list and the dialog's implementation exist, so an early
    // call does nothing.
    if (m_list == nullptr || get_impl() == nullptr)
        return;
    static const int own[] = {CMD_FIND_ROUTE, CMD_SHOW_LOCATION, CMD_SHOW_DETAILS, CMD_RENAME,       CMD_DELETE,
                              CMD_DELETE_ALL, CMD_MOVE,          CMD_SET_SPEED_DIAL, CMD_SEND_MESSAGE};
    static const int standard[] = {CMD_EXIT, CMD_HELP, CMD_DATA_CLOSE, CMD_DATA_CANCEL};
    // While a row is being moved, Done is the one command offered from these sets. Close, cancel
    // and exit are withdrawn too, so the dialog can't be left through them halfway through a move.
    if (m_list->is_moving()) {
        for (int id : own)
            set_command_available(id, false);
        for (int id : standard)
            set_command_available(id, false);
        set_command_available(CMD_DONE, true);
        set_default_command(CMD_DONE);
        return;
    }
    const int rows = m_list->own_count();
    set_command_available(CMD_DONE, false);
    for (int id : own) {
        set_command_available(id, true);
        // An empty list leaves these commands visible but disabled. Deleting all needs at least
        // two rows, since for a single row the plain delete does the same.
        set_command_disabled(id, rows == 0 || (id == CMD_DELETE_ALL && rows == 1));
    }
    for (int id : standard)
        set_command_available(id, true);
    // The default command and the action for picking a row are set as a pair, so both do the same
    // thing: find a route with a fix, show the location without one. This also replaces an action
    // left over from an earlier command.
    if (has_fix()) {
        set_default_command(CMD_FIND_ROUTE);
        m_selection_action = NAVIGATE;
    } else {
        set_default_command(CMD_SHOW_LOCATION);
        m_selection_action = SHOW;
    }
}
