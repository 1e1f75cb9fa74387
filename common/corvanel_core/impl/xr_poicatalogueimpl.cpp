/*
 * Builds the list of POI classes for the open map and keeps the user's visibility and alert
 * distances for them. Opening a map stores the provider's POI storage and icon sets, then
 * initialize reads the saved settings, the static classes and the POI sets found in the subfolders
 * of root, sorts the classes by name and passes them on through virtual hooks. The setters change
 * classes in memory only; save_poi_settings writes them and updates the layer. Dynamic sets can be
 * unloaded and reloaded on their own, while the static classes stay in place.
 */
#include "common/corvanel_core/impl/xr_poicatalogueimpl.h"

#include <memory>

#include <algorithm>
#include <cwchar>
#include <string>
#include <unordered_map>
#include <vector>

#include "common/config/xr_storageconfiguration.h"
#include "common/corvanel_core/impl/xr_providerutil.h"
#include "common/corvanel_core/impl/xr_settingsfile.h"
#include "common/db/xr_aggregategeomstorage.h"
#include "common/db/xr_poiiconsets.h"
#include "common/db/xr_simplegeomstorage.h"
#include "common/extension/xr_extension.h"
#include "common/misc/xr_msgids.h"
#include "common/misc/xr_path_resolver.h"
#include "common/misc/xr_textutil.h"
#include "common/misc/xr_unicodeutil.h"
#include "common/os/xr_file.h"
#include "common/storage/xr_storageaccessor.h"

namespace {

// Longest language text used as a catalogue key; language_key cuts off the rest.
constexpr int LANGUAGE_KEY_CHARS = 9;
constexpr int NOTE_CHARS = 100;
constexpr const TCHAR* VISIBILITY_KEY = L"\\poi\\visibility";
constexpr const TCHAR* DYN_VISIBILITY_KEY = L"\\poi\\dyn_visibility";

struct Saved {
    bool visible = true;
    XrDistance alert;
};

// Calls store(name, saved) for every "visible,alert" value of the key (an
// unreadable value: hidden, no alert); false when there is no such key.
template <class Store>
bool read_saved(XrConfiguration* config, const TCHAR* key, Store store)
{
    // False means the key is missing, not that it is empty. An existing key without values gives
    // true, and initialize then hides the static classes instead of showing them.
    if (config == nullptr || config->open_key(key) != XrConfiguration::OK)
        return false;
    std::unique_ptr<XrConfigurationIterator> it(config->create_value_iterator());
    XrString name;
    while (it && it->get_next(name)) {
        XrString value;
        config->get_string(name.c_str(), value);
        Saved s;
        // The result can be ignored, because parse_visibility resets both outputs before it reads
        // anything.
        XrPoiCatalogueImpl::parse_visibility(value, s.visible, s.alert);
        store(name, s);
    }
    return true;
}

// Names of a folder's entries of one mode, sorted so that loading is repeatable.
std::vector<XrString> sorted_entries(const XrString& folder, XrFileFinder::Mode mode)
{
    std::vector<XrString> names;
    for_each_folder_entry(folder, mode, [&](const XrString& name) {
        names.push_back(name);
        return true;
    });
    // Serials and class numbers are handed out in loading order, so a fixed order gives the same
    // folder contents the same numbers each time.
    std::sort(names.begin(), names.end(),
              [](const XrString& a, const XrString& b) { return std::wcscmp(a.c_str(), b.c_str()) < 0; });
    return names;
}

bool has_poi_extension(const XrString& name)
{
    const int n = name.length();
    // A name that is nothing but the extension is refused. For "a.poi" the length is 5 and the
    // comparison starts at index 1.
    if (n <= 4)
        return false;
    return XrUnicodeUtil::get_instance()->compare(name.c_str() + n - 4, L".poi") == 0;
}

// A file name of a POI set that stays inside the set's folder.
bool is_plain_relative(const XrString& path)
{
    if (path.is_empty() || path.char_at(0) == L'/' || path.char_at(0) == L'\\' || path.find(L":") >= 0)
        return false;
    // Walks the path part by part and refuses a part that is exactly "..": "icons/../x" fails at
    // its second part, while "..x" passes. After the last part start becomes size + 1, which ends
    // the loop; a trailing slash gives one empty part, which is harmless.
    const std::wstring p = path.c_str();
    size_t start = 0;
    while (start <= p.size()) {
        size_t end = p.find_first_of(L"/\\", start);
        if (end == std::wstring::npos)
            end = p.size();
        if (p.compare(start, end - start, L"..") == 0)
            return false;
        start = end + 1;
    }
    return true;
}

// An empty folder gives the bare name, without a leading slash.
XrString join(const XrString& folder, const XrString& name)
{
    XrString out = folder;
    if (!out.is_empty() && out.char_at(out.length() - 1) != L'/')
        out += L"/";
    out += name;
    return out;
}

// The text is cut to nine characters and lowered, so a language text "Portuguese" would look up
// "portugues".
XrString language_key()
{
    XrString lang;
    lang.load_text(R_STR_LANGUAGE);
    if (lang.length() > LANGUAGE_KEY_CHARS)
        lang.truncate(LANGUAGE_KEY_CHARS);
    lang.to_lower();
    return lang;
}

// Writes what parse_visibility reads back: a visible class with an alert at 500 m becomes
// "1,50000". A class without a distance gets 0, which reads back as no alert.
XrString format_value(const XrPoiSettings& s)
{
    double cm = 0;
    if (!s.get_distance().get_value(cm, XrDistance::Centimetres))
        cm = 0;
    XrString v;
    v.format(32, L"%d,%d", s.is_visible() ? 1 : 0, static_cast<int>(cm));
    return v;
}

// A set's name: "0" of the deepest of "\\data\\name\\<language>",
// "\\data\\name" and "\\data" that exists, else the file's name and 0.
XrString set_name(XrStorageConfiguration& set, const XrString& file)
{
    XrString name;
    const XrString deepest = XrString(L"\\data\\name\\") + XrString(R_STR_LANGUAGE);
    // The deeper keys are tried first and the && stops at the first that opens, so the value below
    // is read from that key. This moves the configuration's open key away from where the caller
    // had it.
    if (set.open_key(deepest.c_str()) != XrConfiguration::OK && set.open_key(L"\\data\\name") != XrConfiguration::OK)
        set.open_key(L"\\data");
    // An empty name counts as missing: "parks.poi" then shows as "parks.poi 0".
    if (set.get_string(L"0", name) != XrConfiguration::OK || name.is_empty())
        name.format(128, L"%s %d", file.c_str(), 0);
    return name;
}

// The icons of a set's class from its icon file: small and normal by the
// set's ids (small, small mask, large, large mask), large 4 and 5.
void set_file_icons(XrPoiSettings& cls, const XrString& icon_path, const int (&ids)[4])
{
    // All sizes come from the same icon file; only the bitmap and mask ids differ.
    auto record = [&](int bitmap, int mask) {
        XrPoiSettings::XrBitmapData d;
        d.file = icon_path;
        d.bitmap = bitmap;
        d.mask = mask;
        return d;
    };
    cls.set_small_bm_data(record(ids[0], ids[1]));
    cls.set_normal_bm_data(record(ids[2], ids[3]));
    cls.set_large_bm_data(record(4, 5));
}

// The standard icon in every size (a set of internal type 1 without icons).
void set_standard_icon(XrPoiSettings& cls)
{
    XrPoiSettings::XrBitmapData d;
    d.icon_index = XrPoiCatalogueImpl::STANDARD_ICON;
    cls.set_small_bm_data(d);
    cls.set_normal_bm_data(d);
    cls.set_large_bm_data(d);
}

} // namespace


// The saved settings while classes are being built. Static classes are found by number, dynamic
// ones by file name, because a dynamic number depends on which sets were loaded before it.
struct XrPoiCatalogueImpl::SavedVisibility {
    std::unordered_map<int, Saved> by_class;
    std::unordered_map<std::wstring, Saved> by_set;
};

XrPoiCatalogueImpl::XrPoiCatalogueImpl(const XrString& root, XrExtensionHandler* handler)
    : root(root), extension_handler(handler)
{
    // The classes are read only when the map provider reports an open map, not here.
    if (XrMapProvider* maps = xr_map_provider())
        maps->add_listener(this);
}

XrPoiCatalogueImpl::~XrPoiCatalogueImpl()
{
    if (XrMapProvider* maps = xr_map_provider())
        maps->remove_listener(this);
    // In a destructor the virtual release_dynamic_bitmaps called by clear reaches this class's
    // empty version, so a subclass that holds icons has to release them in its own destructor.
    clear();
}

// Both outputs are reset first, so an unreadable value means hidden and no alert. "1,50000" gives
// visible with an alert at 50000 cm; "0" alone is valid and hidden; "1,x" is visible without an
// alert and still returns true.
bool XrPoiCatalogueImpl::parse_visibility(const XrString& value, bool& visible, XrDistance& alert)
{
    visible = false;
    alert = XrDistance();
    const std::wstring text = value.c_str();
    const size_t comma = text.find(L',');
    int first = 0, second = 0;
    if (!xr_userfile::parse_int(XrString(text.substr(0, comma).c_str()), first))
        return false;
    visible = first != 0;
    if (comma != std::wstring::npos && xr_userfile::parse_int(XrString(text.substr(comma + 1).c_str()), second) &&
        second > 0)
        alert = XrDistance(second, XrDistance::Centimetres);
    return true;
}

int XrPoiCatalogueImpl::layer_value(const XrPoiSettings& s)
{
    // This is also the record type the parking provider gives the parked car. It is tested before
    // visibility, so hiding the class has no effect on the layer.
    if (s.get_class_id() == ALWAYS_SHOWN_CLASS)
        return 1;
    if (!s.is_visible())
        return -1;
    double cm = 0;
    if (!s.get_distance().get_value(cm, XrDistance::Centimetres) || cm <= 0)
        return 1;
    // 1 means "no alert": alerts below 2 m enter as 2 m.
    return std::max(2, static_cast<int>(cm / 100));
}

// Deletes the classes, which this object owns, but only forgets the icon sets. Nothing is taken
// out of the map provider's storages; that is the work of unload_dynamic_pois.
void XrPoiCatalogueImpl::clear()
{
    release_dynamic_bitmaps();
    for (int i = 0; i < classes.get_num_items(); ++i)
        delete *classes.get_item_ptr(i);
    classes.remove_all();
    icon_sets.remove_all();
    dynamic_serial = 0;
}

XrPoiSettings* XrPoiCatalogueImpl::find_class(int class_id)
{
    for (int i = 0; i < classes.get_num_items(); ++i)
        if ((*classes.get_item_ptr(i))->get_class_id() == class_id)
            return *classes.get_item_ptr(i);
    return nullptr;
}

std::unique_ptr<XrStorageConfiguration> XrPoiCatalogueImpl::open_settings()
{
    return open_settings_file(XrPathResolver::resolve(XrString(SETTINGS_PATH)), false);
}

void XrPoiCatalogueImpl::initialize()
{
    failed = std::make_unique<XrArray<XrDynPoiFailedResult>>(1);
    // Must come before clear, which empties icon_sets: without that list the old sets could no
    // longer be found and would stay in the provider beside the reloaded ones. After map_closing
    // the list is already empty.
    if (has_poi_layer() && icon_sets.get_num_items() > 0)
        unload_dynamic_pois();
    clear();

    SavedVisibility saved;
    std::unique_ptr<XrStorageConfiguration> config = open_settings();
    // Runs before the POI folders are read, so that any set the handler places there is loaded in
    // the same pass.
    if (config && extension_handler != nullptr)
        scan_extensions(extension_handler, config.get(), XrPathResolver::resolve(XrString(EXTENSIONS_PATH)),
                        L".nce");
    // Without a saved key every static class starts visible. Once the key exists, a static class
    // it doesn't list is hidden.
    default_visible = !read_saved(config.get(), VISIBILITY_KEY, [&](const XrString& name, const Saved& s) {
        int id = 0;
        // Value names that are not numbers cannot belong to a static class and are skipped.
        if (xr_userfile::parse_int(name, id))
            saved.by_class[id] = s;
    });
    read_saved(config.get(), DYN_VISIBILITY_KEY,
               [&](const XrString& name, const Saved& s) { saved.by_set[name.c_str()] = s; });

    // The catalogue is read only: never made when it is missing.
    // Without the installed one, the active map's own copy (the map compiler
    // writes the same classes into every map folder).
    XrString catalogue_path = XrPathResolver::resolve(XrString(CATALOGUE_PATH));
    std::unique_ptr<XrStorageAccessor> exists(open_storage_accessor(catalogue_path, true));
    if (!exists) {
        catalogue_path = XrPathResolver::resolve(XrString(L"?:\\mapdata\\")) + XrString(L"poi.reg");
        exists.reset(open_storage_accessor(catalogue_path, true));
    }
    std::unique_ptr<XrStorageConfiguration> catalogue =
        exists ? open_settings_file(catalogue_path, true) : nullptr;
    // The accessor served only to test whether the file can be opened.
    exists.reset();
    if (catalogue) {
        const XrString lang = XrString(L"\\poi\\") + language_key();
        // The iterator lists the values of the key left open here: the language's own, or the
        // default when there is none.
        if (catalogue->open_key(lang.c_str()) == XrConfiguration::OK ||
            catalogue->open_key(L"\\poi\\default") == XrConfiguration::OK) {
            std::unique_ptr<XrConfigurationIterator> it(catalogue->create_value_iterator());
            XrString name;
            while (it && it->get_next(name)) {
                int id = 0;
                if (!xr_userfile::parse_int(name, id))
                    continue;
                XrString display;
                catalogue->get_string(name.c_str(), display);
                auto* s = new XrStaticPoiSettings();
                s->set_name(display);
                s->set_class_id(id);
                s->set_visible(1);
                auto found = saved.by_class.find(id);
                // With a saved key holding only class 12, class 12 follows its value and class 13
                // is hidden. The alert distance is set apart from this, so a hidden class keeps
                // its alert.
                if (!default_visible)
                    s->set_visible(found != saved.by_class.end() && found->second.visible ? 1 : 0);
                if (found != saved.by_class.end())
                    s->set_distance(found->second.alert);
                // The list owns the class from here on; clear deletes it.
                classes.append(s);
            }
        }
    }

    next_dynamic_class = FIRST_DYNAMIC_CLASS;
    load_dynamic_sets(saved);
    // Sorting waits until static and dynamic classes are both in the list, so they are mixed by
    // name. Class numbers do not change.
    sort_classes();
    set_poi_layer_visibilities();

    // Failed sets do not stop the loading; the user gets one note per failed file once the classes
    // are ready.
    for (int i = 0; i < failed->get_num_items(); ++i) {
        const XrDynPoiFailedResult& f = *failed->get_item_ptr(i);
        XrString text;
        text.format_text(NOTE_CHARS,
                         f.reason == XrDynPoiFailedResult::VersionTooNew ? R_STR_MSG_DYN_POI_VERSION_ERROR
                                                                          : R_STR_MSG_DYN_POI_LOAD_FAILED,
                         f.file.c_str(), f.detail.c_str());
        xr_show_note_text(text, XrString(R_STR_MSG_EXTENSION_INSTALL_TITLE));
    }
}

void XrPoiCatalogueImpl::load_dynamic_sets(const SavedVisibility& saved)
{
    // Looks exactly one level down: sets lying directly in root or in deeper folders are not
    // found.
    for (const XrString& folder : sorted_entries(root, XrFileFinder::DIRECTORIES)) {
        const XrString dir = join(root, folder);
        for (const XrString& file : sorted_entries(dir, XrFileFinder::FILES))
            if (has_poi_extension(file))
                load_set(dir, file, saved);
    }
}

// Every check that can fail comes before the storage is added, so a set joins with its storage,
// class and icon set together or leaves nothing behind but an entry in failed.
void XrPoiCatalogueImpl::load_set(const XrString& folder, const XrString& file, const SavedVisibility& saved)
{
    const XrString path = join(folder, file);
    std::unique_ptr<XrStorageConfiguration> set = open_settings_file(path, true);
    if (!set) {
        // A file that opens but is not a configuration is damaged; one that
        // cannot be opened is skipped.
        std::unique_ptr<XrStorageAccessor> probe(open_storage_accessor(path, true));
        if (!probe)
            return;
    }
    auto fail = [&](int reason) {
        XrDynPoiFailedResult f;
        f.file = file;
        f.reason = reason;
        failed->append(f);
    };
    if (!set || set->open_key(L"\\data") != XrConfiguration::OK) {
        fail(XrDynPoiFailedResult::Unreadable);
        return;
    }
    XrString version;
    // A set without a version is accepted. Only the major number counts: "1.7" loads, "2.0" is
    // refused as too new.
    if (set->get_string(L"version", version) == XrConfiguration::OK && !version.is_empty()) {
        int major = 1, minor = 0;
        if (!parse_version_string(version.c_str(), &major, &minor, nullptr, nullptr)) {
            fail(XrDynPoiFailedResult::Unreadable);
            return;
        }
        if (major > 1) {
            fail(XrDynPoiFailedResult::VersionTooNew);
            return;
        }
    }
    XrString data, icons;
    int internal_type = 0;
    if (set->get_string(L"data", data) != XrConfiguration::OK || !is_plain_relative(data)) {
        fail(XrDynPoiFailedResult::Unreadable);
        return;
    }
    const bool has_icons = set->get_string(L"icons", icons) == XrConfiguration::OK && !icons.is_empty();
    // A set needs either an icon file inside its folder or a readable internal type. The type is
    // read only when there are no icons, and otherwise stays 0.
    if (has_icons ? !is_plain_relative(icons) : set->get_int(L"internal_type", &internal_type) != XrConfiguration::OK) {
        fail(XrDynPoiFailedResult::Unreadable);
        return;
    }
    int ids[4] = {1, 3, 0, 2}; // small, small mask, large, large mask
    const TCHAR* id_names[4] = {L"small_id", L"small_mask_id", L"large_id", L"large_mask_id"};
    for (int i = 0; i < 4; ++i) {
        // The default is copied first because the same array element also receives the result.
        const int def = ids[i];
        set->get_int(id_names[i], &ids[i], &def);
    }
    // Comes after the reads from "\\data", since set_name may open another key.
    const XrString name = set_name(*set, file);
    // Without a POI layer the set is left out silently and not counted as a failure.
    if (!has_poi_layer())
        return;
    XrMapProvider* maps = xr_map_provider();
    XrStorageAccessor* accessor = open_storage_accessor(join(folder, data), true);
    std::unique_ptr<XrSimpleGeomStorage> storage;
    if (accessor != nullptr)
        storage = std::make_unique<XrSimpleGeomStorage>(accessor, false, false,
                                                        maps != nullptr ? maps->get_block_cache() : nullptr);
    if (!storage || storage->open() != XrStoredGeomStorage::OPENED) {
        fail(XrDynPoiFailedResult::Unreadable);
        return;
    }
    // The move below empties the unique_ptr. This borrowed pointer lets the icon set name its
    // storage, and unload_dynamic_pois needs it to take the storage out again.
    XrSimpleGeomStorage* member = storage.get();
    poi_storage->add_storage(std::move(storage));

    XrPoiLayerIconSet icon_set;
    icon_set.storage = member;
    icon_set.reserved = dynamic_serial; // the set's number
    icon_set.first_type = 0;
    icon_set.count = 1;
    // The same number becomes the class id below, which ties the icon set to its class; the first
    // set loaded gets 1000.
    icon_set.type_shift = next_dynamic_class;
    icon_set.kind = !has_icons && internal_type == 1 ? 1 : 2;

    // The serial is raised only here, after the icon set has stored it, so both carry the same
    // number.
    auto* cls = new XrDynamicPoiSettings(dynamic_serial++);
    cls->set_source(file);
    cls->set_name(name);
    cls->set_class_id(next_dynamic_class);
    auto found = saved.by_set.find(file.c_str());
    // Unlike a static class, a set with no saved value is shown, so a newly added set appears at
    // once.
    cls->set_visible(found == saved.by_set.end() || found->second.visible ? 1 : 0);
    if (found != saved.by_set.end())
        cls->set_distance(found->second.alert);
    if (has_icons)
        set_file_icons(*cls, join(folder, icons), ids);
    else if (internal_type == 1)
        set_standard_icon(*cls);
    // The class joins the list before add_icon_set runs, so an override can already find it there.
    classes.append(cls);
    ++next_dynamic_class;
    add_icon_set(icon_set);
    icon_sets.append(icon_set);
}

void XrPoiCatalogueImpl::sort_classes()
{
    XrPoiSettings** items = classes.get_items();
    // A stable sort leaves classes with equal names in loading order.
    std::stable_sort(items, items + classes.get_num_items(), [](const XrPoiSettings* a, const XrPoiSettings* b) {
        return XrUnicodeUtil::get_instance()->compare(a->get_name().c_str(), b->get_name().c_str()) < 0;
    });
}

// A false result leaves the classes in memory as they are, but the layer and the listeners hear of
// changes only after the file has been saved. The silent flag holds back the notification, not the
// layer's update.
bool XrPoiCatalogueImpl::save_poi_settings(bool silent)
{
    std::unique_ptr<XrStorageConfiguration> config = open_settings();
    if (!config)
        return false;
    auto write = [&](const TCHAR* key, bool dynamic) {
        if (config->create_key_path(key) != XrConfiguration::OK)
            return false;
        for (int i = 0; i < classes.get_num_items(); ++i) {
            const XrPoiSettings* s = *classes.get_item_ptr(i);
            // One pass per kind: static classes go under their number, dynamic ones under their
            // file name, as the loading code looks them up.
            if ((s->get_kind() == XrPoiSettings::KindDynamic) != dynamic)
                continue;
            XrString name;
            if (dynamic)
                name = static_cast<const XrDynamicPoiSettings*>(s)->get_source();
            else
                name.format(16, L"%d", s->get_class_id());
            if (config->set_string(name.c_str(), format_value(*s).c_str()) != XrConfiguration::OK)
                return false;
        }
        return true;
    };
    if (!write(VISIBILITY_KEY, false) || !write(DYN_VISIBILITY_KEY, true) || config->save() != XrConfiguration::OK)
        return false;
    set_poi_layer_visibilities();
    if (!silent)
        notify_listeners(&XrPoiListener::poi_settings_changed);
    return true;
}

// Takes the dynamic sets out of the provider while icon_sets still names them, then drops their
// bitmaps and classes. Static classes stay with their current settings.
void XrPoiCatalogueImpl::unload_dynamic_pois()
{
    for (int i = 0; i < icon_sets.get_num_items(); ++i) {
        XrPoiLayerIconSet set = *icon_sets.get_item_ptr(i);
        if (has_poi_layer()) {
            poi_icon_sets->remove(set);
            poi_storage->remove_storage(set.storage);
        }
    }
    icon_sets.remove_all();
    release_dynamic_bitmaps();
    // Goes backwards, so that removing an item does not shift those still to be visited.
    for (int i = classes.get_num_items() - 1; i >= 0; --i) {
        XrPoiSettings* s = *classes.get_item_ptr(i);
        if (s->get_kind() == XrPoiSettings::KindDynamic) {
            delete s;
            classes.remove_item(i);
        }
    }
}

// Rebuilds only the dynamic part. Its visibility and alerts come from the settings file again, so
// changes to dynamic classes that were not saved are lost, while those of static classes remain.
XrArray<XrPoiProvider::XrDynPoiFailedResult>* XrPoiCatalogueImpl::reload_extensions()
{
    unload_dynamic_pois();
    SavedVisibility saved;
    std::unique_ptr<XrStorageConfiguration> config = open_settings();
    read_saved(config.get(), DYN_VISIBILITY_KEY,
               [&](const XrString& name, const Saved& s) { saved.by_set[name.c_str()] = s; });
    failed = std::make_unique<XrArray<XrDynPoiFailedResult>>(1);
    // Safe to start over, since no dynamic class is left in the list at this point.
    dynamic_serial = 0;
    next_dynamic_class = FIRST_DYNAMIC_CLASS;
    load_dynamic_sets(saved);
    sort_classes();
    // The reloaded sets' classes enter the layer's table (their numbers
    // start again at the first dynamic class): without an entry the layer
    // never alerts of their POIs.
    set_poi_layer_visibilities();
    load_poi_bitmaps();
    // The caller gets a copy to delete; the provider keeps its own list for get_failed_results.
    auto out = std::make_unique<XrArray<XrDynPoiFailedResult>>(1);
    for (int i = 0; i < failed->get_num_items(); ++i)
        out->append(*failed->get_item_ptr(i));
    return out.release(); // the caller's
}

// The ids replace the whole selection: a class not listed becomes hidden, and an empty list hides
// them all. Saving and updating the layer are left to save_poi_settings.
void XrPoiCatalogueImpl::set_visible_poi_classes(const XrArray<int>& ids)
{
    for (int i = 0; i < classes.get_num_items(); ++i) {
        XrPoiSettings* s = *classes.get_item_ptr(i);
        bool in = false;
        for (int j = 0; j < ids.get_num_items() && !in; ++j)
            in = *ids.get_item_ptr(j) == s->get_class_id();
        s->set_visible(in ? 1 : 0);
    }
}

// False means there is no class with this number. The distance reaches the file and the layer
// through save_poi_settings.
bool XrPoiCatalogueImpl::set_poi_class_proximity_alert(int class_id, const XrDistance& distance)
{
    XrPoiSettings* s = find_class(class_id);
    if (s == nullptr)
        return false;
    s->set_distance(distance);
    return true;
}

bool XrPoiCatalogueImpl::set_poi_class_visibility(int class_id, bool visible)
{
    XrPoiSettings* s = find_class(class_id);
    if (s == nullptr)
        return false;
    s->set_visible(visible ? 1 : 0);
    return true;
}

void XrPoiCatalogueImpl::add_icon_set(const XrPoiLayerIconSet& set)
{
    // load_set gets here only after has_poi_layer, so the pointer is not null.
    poi_icon_sets->add(set, false);
}

void XrPoiCatalogueImpl::map_initialized()
{
    XrMapProvider* maps = xr_map_provider();
    // Both pointers must be set before initialize, because load_set leaves out the dynamic sets
    // without them. The bitmaps come last, when the icon sets are known.
    poi_storage = maps != nullptr ? maps->get_poi_storage() : nullptr;
    poi_icon_sets = maps != nullptr ? maps->get_poi_icon_sets() : nullptr;
    initialize();
    load_poi_bitmaps();
}

void XrPoiCatalogueImpl::map_closing()
{
    clear();
    // These are borrowed from the map provider and must not outlive its map; once they are null,
    // has_poi_layer stops any further use.
    poi_storage = nullptr;
    poi_icon_sets = nullptr;
    default_visible = true;
    next_dynamic_class = 0;
}
