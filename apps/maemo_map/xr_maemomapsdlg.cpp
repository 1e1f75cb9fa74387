/*
 * Shows which maps or voice sets are on the memory card and which can be downloaded, and removes,
 * fetches and activates them. The installed page is read from the card's catalogues, the available
 * page from a list file fetched earlier and filtered against them. An operation goes through one
 * process-wide update manager: the dialog sets state, starts the manager, and gets the outcome
 * back through listener calls, which are deferred to idle handlers before operation_done or
 * finish_update acts on them. A component takes two steps, first its own file list and then the
 * update itself. Closing in map mode opens the map under the cursor.
 */
#include "apps/maemo_map/xr_maemomapsdlg.h"

#include "apps/apps_common/xr_naviapp.h"
#include "apps/maemo_map/xr_maemomapapp.h"
#include "common/base/xr_singleton.h"
#include "common/bgxfer/xr_updatemanager.h"
#include "common/corvanel_core/impl/xr_providerutil.h"
#include "common/corvanel_core/interfaces/xr_addrsearchprovider.h"
#include "common/corvanel_core/interfaces/xr_applicationprovider.h"
#include "common/corvanel_core/interfaces/xr_appsettingsprovider.h"
#include "common/corvanel_core/interfaces/xr_mapprovider.h"
#include "common/map/xr_routelayer.h"
#include "common/misc/xr_msgids.h"
#include "common/misc/xr_msgtable.h"
#include "common/misc/xr_path_resolver.h"
#include "common/misc/xr_text.h"
#include "common/os/xr_file.h"
#include "common/ui/dialog/xr_busydlg_maemo.h"
#include "common/ui/dialog/xr_commondialogs.h"
#include "common/ui/dialog/xr_maemocommon.h"
#include "common/update/xr_mapcatalogue.h"
#include "common/update/xr_soundsetcatalogue.h"

#include <cstdio>

namespace {

// Shared by the whole process and made on first use by ensure_update_manager. It stays after a
// list download so that the next operation can reuse it; end_manager deletes it and sets it back
// to null.
XrUpdateManager* g_manager = nullptr;
// Handed to the manager when it is created, so it is replaced only while no manager exists.
XrMaemoUpdateParams* g_params = nullptr;

XrString text_of(int id)
{
    XrString out;
    get_translated_text(out, id);
    return out;
}

// Gives the card's map folder with a slash at the end, or an empty string without a card. Callers
// append file names directly and rely on that slash.
XrString card_root()
{
    const TCHAR* root = find_map_card_root();
    XrString out = root != nullptr ? XrString(root) : XrString();
    if (!out.is_empty() && out.char_at(out.length() - 1) != L'/')
        out += L"/";
    return out;
}

// Deletes the ".dl" files that download_selected has the manager fetch, one per component. The
// names are collected first and deleted afterwards, so the folder does not change while it is
// being enumerated.
void delete_download_lists()
{
    const XrString root = card_root();
    if (root.is_empty())
        return;
    std::vector<XrString> names;
    for_each_folder_entry(root, XrFileFinder::FILES, [&](const XrString& name) {
        if (name.length() > 3 && XrString(name.c_str_at(name.length() - 3)) == XrString(L".dl"))
            names.push_back(name);
        return true;
    });
    for (const XrString& name : names)
        delete_file(root + name);
}

XrAppSettingsProvider* settings()
{
    return xr_registered<XrAppSettingsProvider>(L"XrAppSettingsProvider");
}

// The voice folder the settings name (the one the prompts play from).
XrString current_voice_folder()
{
    // With a settings provider its answer is taken even when it is empty; the folder search is
    // only for the case without one.
    if (XrAppSettingsProvider* s = settings())
        return s->get_soundset();
    XrString name;
    get_content_folder(name, false);
    return name;
}

GtkTreeView* tree(GtkWidget* dialog, const char* name)
{
    return GTK_TREE_VIEW(XrMaemoCommon::lookup_widget(dialog, name));
}

void add_text_column(GtkTreeView* view, int column, float xalign, int xpad, bool visible = true)
{
    GtkCellRenderer* cell = gtk_cell_renderer_text_new();
    g_object_set(cell, "xalign", xalign, "xpad", xpad, nullptr);
    GtkTreeViewColumn* col = gtk_tree_view_column_new_with_attributes("", cell, "text", column, nullptr);
    gtk_tree_view_column_set_alignment(col, 0.5f);
    gtk_tree_view_column_set_visible(col, visible);
    gtk_tree_view_append_column(view, col);
}

} // namespace

// The pointer is borrowed: it is null before the first operation and after end_manager, so look it
// up at each use instead of keeping it.
XrUpdateManager* xr_maps_update_manager()
{
    return g_manager;
}

// Divides without rounding up: 1048576 bytes give "1024 kB", 1048577 give "1 MB", and anything
// below 1024 gives "0 kB". show_error rounds its amount up before calling this.
XrString xr_format_content_size(std::uint64_t bytes)
{
    XrString out;
    if (bytes <= 1048576)
        out.format(40, L"%llu kB", static_cast<unsigned long long>(bytes / 1024));
    else
        out.format(40, L"%llu MB", static_cast<unsigned long long>(bytes / 1048576));
    return out;
}

std::uint64_t xr_content_folder_size(const XrString& folder)
{
    std::uint64_t total = 0;
    for_each_folder_entry(folder, XrFileFinder::FILES, [&](const XrString& name) {
        // A size of zero or below adds nothing; a negative one cast to unsigned would turn the
        // total into a huge number.
        const auto size = get_file_size(folder + L"/" + name);
        if (size > 0)
            total += std::uint64_t(size);
        return true;
    });
    return total;
}

XrMaemoMapsDlg::XrMaemoMapsDlg(XrNaviApp* a, bool voices)
    : XrMaemoUpdateDlg(text_of(voices ? R_STR_GS_SOUNDSET_ITEM : R_STR_MAPS_DLG_TITLE),
                       text_of(voices ? R_STR_COMPONENTS_INSTALLED : R_STR_MAPS_IN_DEVICE),
                       text_of(voices ? R_STR_COMPONENTS_DOWNLOADABLE : R_STR_AVAILABLE_MAPS)),
      app(a), mode(voices ? VOICES : MAPS)
{
    if (mode == MAPS)
        XrMaemoCommon::enable_help(dialog, "Applications_maps_regionsettings");
}

// Both idle sources carry this object as their data and would run on a dead dialog if left queued.
// The manager can outlive the dialog, so it must also forget its listener. The stores still hold
// the reference from their creation, separate from the one each view took.
XrMaemoMapsDlg::~XrMaemoMapsDlg()
{
    if (finish_source != 0)
        g_source_remove(finish_source);
    if (download_source != 0)
        g_source_remove(download_source);
    if (g_manager != nullptr)
        g_manager->set_listener(nullptr);
    if (installed_store != nullptr)
        g_object_unref(installed_store);
    if (available_store != nullptr)
        g_object_unref(available_store);
}

// The same name is used to download the list and to read it back in fill_available, so the two
// cannot drift apart.
XrString XrMaemoMapsDlg::list_file_name() const
{
    return XrString(mode == MAPS ? L"map.lst" : L"speaker.lst");
}

// ---- pages and lists ----

void XrMaemoMapsDlg::init_pages()
{
    GtkTreeView* installed = tree(dialog, "installed_list");
    GtkTreeView* available = tree(dialog, "available_list");
    g_signal_connect(available, "cursor-changed", G_CALLBACK(on_cursor_changed), this);
    XrMaemoCommon::set_widget_sensitive(dialog, "download", false);
    XrMaemoCommon::set_widget_sensitive(dialog, "remove", false);

    // Columns: name, then version for a map or language for a voice set, then size. cursor_texts
    // reads the first two back to find the entry again.
    installed_store = gtk_list_store_new(4, G_TYPE_STRING, G_TYPE_STRING, G_TYPE_STRING, G_TYPE_INT);
    gtk_tree_view_set_model(installed, GTK_TREE_MODEL(installed_store));
    gtk_tree_view_set_headers_visible(installed, FALSE);
    gtk_tree_selection_set_mode(gtk_tree_view_get_selection(installed), GTK_SELECTION_SINGLE);
    add_text_column(installed, 0, 0.0f, 0);
    add_text_column(installed, 1, 1.0f, 0);
    add_text_column(installed, 2, 1.0f, 0);

    // Columns: 0 name, 1 version (maps) or size (voice sets), 2 the picture for another version, 3
    // size (maps only), 4 guid, 5 bytes needed. download_selected reads 4 and 5 by number, so a
    // change of order has to be made there too.
    available_store = gtk_list_store_new(6, G_TYPE_STRING, G_TYPE_STRING, GDK_TYPE_PIXBUF, G_TYPE_STRING,
                                         G_TYPE_STRING, G_TYPE_INT64);
    gtk_tree_view_set_model(available, GTK_TREE_MODEL(available_store));
    gtk_tree_view_set_headers_visible(available, FALSE);
    add_text_column(available, 0, 0.0f, 0);
    add_text_column(available, 1, 1.0f, 20);
    GtkCellRenderer* image = gtk_cell_renderer_pixbuf_new();
    g_object_set(image, "xalign", 0.0f, "xpad", 20, nullptr);
    gtk_tree_view_append_column(available,
                                gtk_tree_view_column_new_with_attributes("", image, "pixbuf", 2, nullptr));
    add_text_column(available, 3, 0.5f, 0);
    // The guid column is not visible; the model still holds the value for download_selected.
    add_text_column(available, 4, 0.0f, 0, false);

    fill_installed();
    fill_available();
}

void XrMaemoMapsDlg::fill_installed()
{
    if (installed_store == nullptr)
        return;
    GtkTreeView* view = tree(dialog, "installed_list");
    gtk_list_store_clear(installed_store);
    // The cursor counts rows shown, not catalogue positions, because a skipped entry takes no row.
    // With "Atlantis" at position 0 and the active map at position 1, the cursor goes to row 0.
    int cursor = -1, row = 0;
    auto add = [&](const XrString& a, const XrString& b, std::uint64_t size) {
        GtkTreeIter it;
        gtk_list_store_append(installed_store, &it);
        gtk_list_store_set(installed_store, &it, 0, xr_utf8(a).c_str(), 1, xr_utf8(b).c_str(), 2,
                           xr_utf8(xr_format_content_size(size)).c_str(), -1);
        ++row;
    };
    if (mode == MAPS) {
        XrMapCatalogue maps(card_root(), XrString(L"mapdata"));
        for (int i = 0; i < maps.get_count(); ++i) {
            XrMapEntry* e = maps.get_item(i);
            if (e->get_name() == XrString(L"Atlantis"))
                continue;
            if (e->is_active())
                cursor = row;
            add(e->get_name(), e->get_version(), xr_content_folder_size(e->get_path()));
        }
    } else {
        XrSoundsetCatalogue voices(XrSoundsetCatalogue::get_voice_root());
        const XrString current = current_voice_folder();
        const XrString root = XrSoundsetCatalogue::get_voice_root() + XrString(L"/");
        for (int i = 0; i < voices.get_count(); ++i) {
            XrSoundsetEntry* e = voices.get_item(i);
            XrString language;
            if (!e->get_language().is_empty())
                language = XrString(L"(") + e->get_language() + XrString(L") ");
            // The setting may hold a title, a full path or a folder name below the voice root, so
            // all three forms are compared. An empty setting selects nothing.
            if (!current.is_empty() && (e->get_title() == current || e->get_path() == current ||
                                        e->get_path() == root + current))
                cursor = row;
            add(e->get_title(), language, xr_content_folder_size(e->get_path()));
        }
    }
    if (cursor >= 0) {
        GtkTreePath* path = gtk_tree_path_new_from_indices(cursor, -1);
        gtk_tree_view_set_cursor(view, path, nullptr, FALSE);
        gtk_tree_path_free(path);
    }
}

// Rebuilds the page from the list file on the card, without any network access. Components already
// installed are left out, so it has to run again after each removal or update.
void XrMaemoMapsDlg::fill_available()
{
    if (available_store == nullptr)
        return;
    gtk_list_store_clear(available_store);
    // A file that cannot be read, or is longer than a list can be, shows nothing.
    std::string bytes;
    if (xr_read_content_list_file(card_root() + list_file_name(), bytes)) {
        const auto records = xr_parse_content_list(bytes, mode == MAPS);
        XrMapCatalogue maps(card_root(), XrString(L"mapdata"));
        XrSoundsetCatalogue voices(XrSoundsetCatalogue::get_voice_root());
        GdkPixbuf* new_image = nullptr;
        for (const auto& r : records) {
            bool listed = true, newer = false;
            if (mode == MAPS) {
                for (int i = 0; i < maps.get_count(); ++i) {
                    const XrMapEntry* e = maps.get_item(i);
                    // Maps are matched by guid, then by version. An equal version hides the
                    // record; a different one keeps it and marks it with the picture. Versions are
                    // only tested for equality, so their order plays no part.
                    if (e->get_guid() != r.guid)
                        continue;
                    if (e->get_version() == r.version)
                        listed = false;
                    else
                        newer = true;
                }
            } else {
                for (int i = 0; i < voices.get_count(); ++i)
                    if (voices.get_item(i)->get_guid() == r.guid)
                        listed = false;
            }
            if (!listed)
                continue;
            // The picture is loaded when the first row needs it and then shared. The store takes
            // its own reference for each row, which is why the local one can be dropped after the
            // loop. If loading fails, the row simply has no picture.
            if (newer && new_image == nullptr)
                new_image = gdk_pixbuf_new_from_file(
                    xr_utf8(XrPathResolver::resolve(XrString(L"?:/kestrova/images/new_map.png"))).c_str(), nullptr);
            const std::string size = xr_utf8(xr_format_content_size(std::uint64_t(r.size)));
            GtkTreeIter it;
            gtk_list_store_append(available_store, &it);
            gtk_list_store_set(available_store, &it, 0, xr_utf8(r.name).c_str(), 4, xr_utf8(r.guid).c_str(), 5,
                               gint64(r.need), -1);
            if (mode == MAPS) {
                gtk_list_store_set(available_store, &it, 1, xr_utf8(r.version).c_str(), 3, size.c_str(), -1);
                if (newer && new_image != nullptr)
                    gtk_list_store_set(available_store, &it, 2, new_image, -1);
            } else {
                gtk_list_store_set(available_store, &it, 1, size.c_str(), -1);
            }
        }
        if (new_image != nullptr)
            g_object_unref(new_image);
    }
    // Clearing the store took the cursor's row away, so the button is worked out again.
    update_download_button();
}

// Reads the card at each call, so the count is right after a removal. It includes the "Atlantis"
// entry that fill_installed does not show.
int XrMaemoMapsDlg::installed_map_count() const
{
    return XrMapCatalogue(card_root(), XrString(L"mapdata")).get_count();
}

void XrMaemoMapsDlg::update_download_button()
{
    if (dialog == nullptr)
        return;
    // The tree view hands over a copy of the path, or null without a cursor; the copy has to be
    // freed here.
    GtkTreePath* path = nullptr;
    gtk_tree_view_get_cursor(tree(dialog, "available_list"), &path, nullptr);
    XrMaemoCommon::set_widget_sensitive(dialog, "download", page == 1 && path != nullptr && !busy);
    if (path != nullptr)
        gtk_tree_path_free(path);
}

void XrMaemoMapsDlg::on_cursor_changed(GtkTreeView*, gpointer self)
{
    static_cast<XrMaemoMapsDlg*>(self)->update_download_button();
}

// The base class sets the buttons first and this only narrows the result, so the order matters.
// remove_selected depends on the rule for the last map: to remove the active map it first switches
// to position 0 or 1, so a second one must exist.
void XrMaemoMapsDlg::update_buttons()
{
    XrMaemoUpdateDlg::update_buttons();
    if (dialog == nullptr)
        return;
    // The last map stays; voice sets have no such rule.
    if (mode == MAPS && page == 0 && installed_map_count() == 1)
        XrMaemoCommon::set_widget_sensitive(dialog, "remove", false);
    update_download_button();
}

// ---- removal and closing ----

namespace {

// Reads the first two columns of the row under the cursor. Returns false, with both strings
// untouched, when there is no cursor or its row is gone. gtk_tree_model_get returns copies, which
// are freed here.
bool cursor_texts(GtkWidget* dialog, const char* list, XrString& first, XrString& second)
{
    GtkTreeView* view = tree(dialog, list);
    GtkTreePath* path = nullptr;
    gtk_tree_view_get_cursor(view, &path, nullptr);
    if (path == nullptr)
        return false;
    GtkTreeIter it;
    GtkTreeModel* model = gtk_tree_view_get_model(view);
    const bool ok = gtk_tree_model_get_iter(model, &it, path);
    gtk_tree_path_free(path);
    if (!ok)
        return false;
    gchar* a = nullptr;
    gchar* b = nullptr;
    gtk_tree_model_get(model, &it, 0, &a, 1, &b, -1);
    first = XrMaemoCommon::from_utf8(a != nullptr ? a : "");
    second = XrMaemoCommon::from_utf8(b != nullptr ? b : "");
    g_free(a);
    g_free(b);
    return true;
}

// Name and version together identify a map, since the card may hold two versions under one name.
// Returns the catalogue position, or -1 when the map is not on the card.
int find_map(const XrMapCatalogue& maps, const XrString& name, const XrString& version)
{
    for (int i = 0; i < maps.get_count(); ++i)
        if (maps.get_item(i)->get_name() == name && maps.get_item(i)->get_version() == version)
            return i;
    return -1;
}

} // namespace

void XrMaemoMapsDlg::remove_selected()
{
    XrString name, second;
    if (!cursor_texts(dialog, "installed_list", name, second))
        return;
    // Voice sets are looked up by title alone, because the second column holds the decorated
    // language text and not a version. The first entry with that title is taken.
    if (mode == VOICES) {
        XrSoundsetCatalogue voices(XrSoundsetCatalogue::get_voice_root());
        const XrSoundsetEntry* entry = nullptr;
        for (int i = 0; i < voices.get_count() && entry == nullptr; ++i)
            if (voices.get_item(i)->get_title() == name)
                entry = voices.get_item(i);
        if (entry == nullptr ||
            !XrCommonDialogs::show_query_msg(text_of(R_STR_SPEAKER_REMOVE_CONFIRMATION_TITLE),
                                             text_of(R_STR_SPEAKER_REMOVE_CONFIRMATION), GTK_WINDOW(dialog)))
            return;
        // Whether the set is in use has to be settled before its folder and the setting change, in
        // the same three forms that fill_installed accepts.
        const XrString current = current_voice_folder();
        const XrString path = entry->get_path();
        const bool was_current =
            !current.is_empty() && (current == path || current == name ||
                                    XrSoundsetCatalogue::get_voice_root() + XrString(L"/") + current == path);
        remove_directory_tree(path);
        // The setting must not name a folder that is gone, nor the prompts
        // play from it: they go to the voice set the search finds.
        if (was_current) {
            if (XrAppSettingsProvider* s = settings()) {
                s->set_soundset(XrString());
                s->save(true);
            }
            XrString left;
            XrRouteLayer* layer = app != nullptr ? app->get_route_layer() : nullptr;
            if (layer != nullptr && get_content_folder(left, true))
                layer->set_voice_folder(left);
        }
    } else {
        XrMapCatalogue maps(card_root(), XrString(L"mapdata"));
        // The catalogue is read afresh, so a row whose map has since left the card gives -1 and
        // nothing is asked or removed.
        const int index = find_map(maps, name, second);
        if (index < 0 ||
            !XrCommonDialogs::show_query_msg(text_of(R_STR_MAP_REMOVE_CONFIRMATION_TITLE),
                                             text_of(R_STR_MAP_REMOVE_CONFIRMATION), GTK_WINDOW(dialog)))
            return;
        // looked up at each use: the dialogs keep no provider
        XrMapProvider* provider = maps.get_item(index)->is_active() ? XrMapProvider::get_instance() : nullptr;
        // A map that is not open can lose its folder at once; this branch also serves when no map
        // provider is registered.
        if (provider == nullptr) {
            remove_directory_tree(maps.get_item(index)->get_path());
        } else {
            // The open map saves its own data as it closes: the first other
            // map by name is opened first, and the removed map's folder goes
            // once it is no longer the open one.
            provider->select_map(index == 0 ? 1 : 0);
            // Switching maps changes the active flag and may change positions, so the map is
            // searched for again. If the switch did not take place, the map is still active and
            // its folder stays.
            XrMapCatalogue after(card_root(), XrString(L"mapdata"));
            const int left = find_map(after, name, second);
            if (left >= 0 && !after.get_item(left)->is_active())
                remove_directory_tree(after.get_item(left)->get_path());
        }
    }
    // Both pages change: a removed component leaves the first and can appear again on the second.
    fill_installed();
    fill_available();
    set_page(0);
}

void XrMaemoMapsDlg::show_busy(int text_id)
{
    busy_note = std::make_unique<XrBusyDlgMaemo>();
    busy_note->show(text_of(text_id), nullptr);
}

void XrMaemoMapsDlg::drop_busy()
{
    busy_note.reset();
}

// Reads the chosen row before the base class closes the window, because the lists are not to be
// relied on afterwards. The map itself is switched only after that, with the busy note still up.
void XrMaemoMapsDlg::close()
{
    show_busy(R_STR_OPENING_MAP);
    set_busy(true);
    if (mode == MAPS) {
        XrMapCatalogue maps(card_root(), XrString(L"mapdata"));
        XrString name, version;
        int index = -1;
        if (cursor_texts(dialog, "installed_list", name, version))
            index = find_map(maps, name, version);
        // Without a usable row but with two maps on the card, the one that is not "Atlantis" is
        // taken: position 1, or position 0 when "Atlantis" is at 1. With any other count the index
        // stays -1 and the active map is kept.
        if (index < 0 && maps.get_count() == 2) {
            index = 1;
            if (maps.get_item(1)->get_name() == XrString(L"Atlantis"))
                index = 0;
        }
        XrMaemoUpdateDlg::close();
        // What the address search remembers belongs to the map open before.
        if (auto* search = xr_registered<XrAddrSearchProvider>(L"XrAddrSearchProvider"))
            search->reset();
        // Without a choice the active map stays.
        if (index >= 0 && index != maps.find_active_index())
            // looked up at each use: the dialogs keep no provider
            if (XrMapProvider* provider = XrMapProvider::get_instance())
                provider->select_map(index);
    } else {
        XrMaemoUpdateDlg::close();
    }
    drop_busy();
}

void XrMaemoMapsDlg::end_manager()
{
    // The listener goes first, so nothing the manager reports while it is being deleted reaches
    // the dialog. Setting the pointer to null makes ensure_update_manager build a new one next
    // time.
    if (g_manager != nullptr) {
        g_manager->set_listener(nullptr);
        delete g_manager;
        g_manager = nullptr;
    }
    // The progress window is closed but not destroyed; new_progress moves it aside when another is
    // needed.
    if (progress != nullptr)
        progress->close(GTK_RESPONSE_ACCEPT);
}

void XrMaemoMapsDlg::run_ended()
{
    // Closing the window ends what still runs: the manager goes with it.
    end_manager();
    drop_busy();
}

// ---- operations through the update manager ----

bool XrMaemoMapsDlg::ensure_update_manager()
{
    // An existing manager is reused with its parameters and server. Old parameters are deleted
    // only here, when the manager that used them is gone. If creation fails the result is false,
    // and callers report it as a FAILURE.
    if (g_manager == nullptr) {
        delete g_params;
        g_params = new XrMaemoUpdateParams;
        auto* application = xr_registered<XrApplicationProvider>(L"XrApplicationProvider");
        XrEventloopBase* loop = application != nullptr ? application->get_event_loop() : nullptr;
        g_manager = XrUpdateManager::create(loop, g_params);
        if (g_manager == nullptr)
            return false;
        XrAppSettingsProvider* s = settings();
        g_manager->set_server(s != nullptr ? s->get_update_address() : XrString(L"update.kestrova.example"),
                              s != nullptr ? s->get_update_port() : 80);
    }
    // Set on every call, since the destructor of an earlier dialog clears the listener of a
    // manager that lives on.
    g_manager->set_listener(this);
    return true;
}

void XrMaemoMapsDlg::new_progress(int title_text_id)
{
    // Assigning the new window directly would destroy the old one on the spot; moving it to
    // closed_progress keeps it alive.
    if (progress != nullptr)
        closed_progress.push_back(std::move(progress));
    progress = std::make_unique<XrUpdateProgress>(this, title_text_id);
}

void XrMaemoMapsDlg::refresh_list()
{
    // Offline: the check's note; the buttons are free again.
    if (!is_device_online(app, true)) {
        set_busy(false);
        return;
    }
    if (state != IDLE)
        return; // the running operation clears the busy flag when it ends
    if (!ensure_update_manager()) {
        operation_done(FAILURE, 0);
        return;
    }
    new_progress(mode == VOICES ? R_STR_GS_SOUNDSET_ITEM : R_STR_MAPS_DLG_TITLE);
    progress->set_status(text_of(R_STR_UPDATING));
    // The state must be set before the request, because operation_done uses it to tell a list
    // result from a component result.
    state = LIST;
    errors = 0;
    g_manager->download_list(mode, list_file_name());
}

// Starts the first of a component's two steps: it checks the connection, the selection and the
// free space, then fetches the component's file list. The update itself starts in operation_done
// once that list has arrived.
void XrMaemoMapsDlg::download_selected()
{
    if (!is_device_online(app, true)) {
        set_busy(false);
        return;
    }
    if (state != IDLE)
        return;
    GtkTreeView* view = tree(dialog, "available_list");
    GtkTreePath* path = nullptr;
    gtk_tree_view_get_cursor(view, &path, nullptr);
    GtkTreeIter it;
    GtkTreeModel* model = gtk_tree_view_get_model(view);
    // The iterator is filled only when this is true, so nothing may be read from the row before
    // the check below.
    const bool have = path != nullptr && gtk_tree_model_get_iter(model, &it, path);
    if (path != nullptr)
        gtk_tree_path_free(path);
    if (!have) {
        set_busy(false);
        return;
    }
    gchar* guid_text = nullptr;
    gint64 need = 0;
    gtk_tree_model_get(model, &it, 4, &guid_text, 5, &need, -1);
    const XrString guid = XrMaemoCommon::from_utf8(guid_text != nullptr ? guid_text : "");
    g_free(guid_text);
    // Free space that cannot be read is no shortage: the installation
    // checks every write.
    const std::int64_t free = free_space(card_root());
    // With 50 MB needed and 30 MB free, the note reports 20 MB missing. The state is still IDLE
    // here, which makes show_error choose the space text and not the list text.
    if (free >= 0 && free < need) {
        operation_done(NO_SPACE, std::uint64_t(need - free));
        return;
    }
    // Kept so that show_component_failure can compare it with the free space after a failed
    // update.
    component_need = need;
    if (!ensure_update_manager()) {
        operation_done(FAILURE, 0);
        return;
    }
    errors = 0;
    state = COMPONENT;
    // The ".dl" ending is what delete_download_lists looks for when the update has finished.
    const XrString name = guid + XrString(L".dl");
    g_manager->use_download_list(card_root() + name);
    g_manager->download_component_files(guid, name);
}

// Moves the operation on by result and state. A fetched list refills the page and ends it. A
// fetched component list only starts the update, so the state stays COMPONENT until finish_update.
// Everything else shows a note and returns to IDLE.
void XrMaemoMapsDlg::operation_done(int kind, std::uint64_t missing)
{
    drop_busy();
    set_busy(false);
    if (progress != nullptr)
        progress->close(GTK_RESPONSE_ACCEPT);
    if (kind == SUCCESS && state == LIST) {
        fill_available();
        state = IDLE;
    } else if (kind == SUCCESS && state == COMPONENT) {
        new_progress(R_STR_MAP_DL_TITLE);
        progress->set_status(XrString(L"prepare"));
        progress->set_fraction(0);
        // If the update does not start, no on_finished is waited for: the progress window is
        // closed and the operation ends here.
        if (g_manager == nullptr || !g_manager->start()) {
            progress->close(GTK_RESPONSE_ACCEPT);
            show_component_failure();
            state = IDLE;
        }
    } else if (kind == FAILURE && state == COMPONENT) {
        show_component_failure();
        state = IDLE;
    } else {
        // The note comes before the state is reset, because show_error picks its text by state.
        show_error(kind, missing);
        state = IDLE;
    }
}

// Measures the free space again after the failure, since a partly written component may have used
// it up. With less free than the component needs, the note names the shortage; otherwise it is the
// general download error.
void XrMaemoMapsDlg::show_component_failure()
{
    // Free space that cannot be read is no shortage.
    const std::int64_t free = free_space(card_root());
    if (free >= 0 && free < component_need)
        show_error(NO_SPACE, std::uint64_t(component_need - free));
    else
        show_error(FAILURE, 0);
}

void XrMaemoMapsDlg::show_error(int kind, std::uint64_t missing)
{
    // A failed list gets its own text whatever the kind; only then does the kind decide between
    // the download text and the space text.
    XrString message;
    if (state == LIST)
        message = text_of(mode == MAPS ? R_STR_MAP_DL_ERROR_UPDATE : R_STR_SPEAKER_DL_ERROR_UPDATE);
    else if (kind != NO_SPACE)
        message = text_of(mode == MAPS ? R_STR_MAP_DL_ERROR_DOWNLOAD : R_STR_SPEAKER_DL_ERROR_DOWNLOAD);
    else {
        XrString root = card_root(), card;
        XrString uri = root;
        // Cuts the path before "map/" to get the card's own folder: "/media/card/map/" becomes
        // "/media/card/". If the system has no display name for that, the full path is shown.
        const int cut = uri.find(L"map/");
        if (cut >= 0)
            uri = XrString(uri.c_str(), cut);
        if (!get_display_name(XrString(L"file://") + uri, card))
            card = root;
        // Rounded up to the unit shown: freeing what the note asks for is enough.
        const std::uint64_t unit = missing <= 1048576 ? 1024 : 1048576;
        // A shortage of 1500000 bytes is rounded up to 2097152 and shown as "2 MB"; plain division
        // would say "1 MB". The translated text has to take two strings, the card first and the
        // size second.
        message.format(600, text_of(R_STR_DL_OUT_OF_SPACE).c_str(), card.c_str(),
                       xr_format_content_size((missing + unit - 1) / unit * unit).c_str());
    }
    XrByteArray utf8(64, 64);
    XrMaemoCommon::to_utf8(message, utf8);
    // Printed with an explicit length, so the byte array needs no terminating zero.
    std::fprintf(stderr, "kestrova-navigator: update note: %.*s\n", utf8.get_num_items(),
                 reinterpret_cast<const char*>(utf8.get_items()));
    XrCommonDialogs::show_error_msg(text_of(R_STR_MAP_DL_TITLE), message, GTK_WINDOW(dialog));
}

void XrMaemoMapsDlg::on_download_result(bool ok)
{
    // Reported from inside the HTTP client's step: the list is read, the
    // update started or the note shown once that step has returned.
    download_ok = ok;
    // One idle call is queued at a time; if a second result arrives before it runs, the later
    // value of download_ok counts.
    if (download_source == 0)
        download_source = g_idle_add(on_download_later, this);
}

gboolean XrMaemoMapsDlg::on_download_later(gpointer self)
{
    auto* dlg = static_cast<XrMaemoMapsDlg*>(self);
    // Cleared before the work starts: returning FALSE removes the source, and the destructor must
    // not try to remove it a second time.
    dlg->download_source = 0;
    dlg->operation_done(dlg->download_ok ? SUCCESS : FAILURE, 0);
    return FALSE;
}

void XrMaemoMapsDlg::on_progress(const XrString& stage, unsigned done, unsigned total)
{
    if (progress == nullptr)
        return;
    progress->set_status(stage);
    // From this stage on the update can no longer be cancelled; nothing here enables the button
    // again for this window.
    if (stage == XrString(L"construct"))
        progress->set_cancel_sensitive(false);
    // A total of zero shows an empty bar and avoids a division by zero; 3 of 4 gives 0.75.
    progress->set_fraction(total == 0 ? 0.0 : double(done) / double(total));
}

// Errors are only counted here. finish_update shows a single note for them, however many there
// were.
void XrMaemoMapsDlg::on_error(const XrString&)
{
    ++errors;
}

void XrMaemoMapsDlg::on_finished()
{
    // Reported from inside the manager's scheduler: the manager goes, and
    // the notes run, once that call has returned.
    if (finish_source == 0)
        finish_source = g_idle_add(on_finish_later, this);
}

gboolean XrMaemoMapsDlg::on_finish_later(gpointer self)
{
    auto* dlg = static_cast<XrMaemoMapsDlg*>(self);
    dlg->finish_source = 0;
    dlg->finish_update();
    return FALSE;
}

// Ends an update, successful or not. The manager goes first because it was given one of the lists
// deleted next, and ending it also closes the progress window.
void XrMaemoMapsDlg::finish_update()
{
    end_manager();
    delete_download_lists();
    drop_busy();
    set_busy(false);
    // The lists show the card as it now is before any note appears.
    fill_installed();
    fill_available();
    if (errors != 0)
        show_component_failure();
    // Reset last, so that while the failure note is up refresh_list and download_selected still
    // see a running operation and return.
    state = IDLE;
}

// Only asks the manager to stop. The busy note stays until operation_done, finish_update or
// run_ended takes it down.
void XrMaemoMapsDlg::cancel_operation()
{
    if (g_manager == nullptr)
        return;
    show_busy(R_STR_CANCELING);
    set_busy(true);
    // A component's update is under way from its start on; before that
    // (and for a list) the fetch is what runs.
    if (state == COMPONENT)
        g_manager->cancel();
    else
        g_manager->cancel_list_download();
}
