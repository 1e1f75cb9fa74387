/*
 * Runs a database update as up to two exchanges: request stores the caller's text and listener and
 * sends a check, and receive_data passes a successful reply to the handler that kind selects. A
 * check reply with a different checksum leads to a second send with the same stored request;
 * otherwise finish clears the request and reports the outcome. One set of members holds the
 * pending request, so a new one replaces it. configure must run first, because send uses the
 * helper it stores. install and recover_previous share the file paths and the copy kept aside.
 */
#include "apps/services/xr_speedcamservice.h"

#include <cerrno>
#include <climits>
#include <memory>

#include "common/base/xr_singleton.h"
#include "common/config/xr_storageconfiguration.h"
#include "common/corvanel_core/interfaces/xr_appsettingsprovider.h"
#include "common/corvanel_core/interfaces/xr_mapsettingsprovider.h"
#include "common/corvanel_core/interfaces/xr_poiprovider.h"
#include "common/extension/xr_extension.h"
#include "common/misc/xr_msgids.h"
#include "common/misc/xr_path_resolver.h"
#include "common/os/xr_file.h"
#include "common/storage/xr_storageaccessor.h"

namespace {

// The cast is unchecked, so T must be the type registered under the name. Callers here test the
// result for null before they use it.
template <class T>
T* registered(const TCHAR* name)
{
    return static_cast<T*>(XrSingleton::get_instance(XrString(name)));
}

// Installs without asking: the user asked for the database.
class XrSilentInstall : public XrExtensionHandler {
public:
    bool confirm_install(const XrExtensionItem&) override { return true; }
};

// The settings file of the POIs, made when missing; null when it can
// neither be opened nor made, or does not parse.
std::unique_ptr<XrStorageConfiguration> open_poi_settings()
{
    const XrString path = XrPathResolver::resolve(XrString(XrSpeedCamService::POI_SETTINGS));
    auto accessor = std::make_unique<XrFileStorageAccessor>();
    // A failed open is taken as a missing file: its folders and the file are made, and only when
    // that fails too is there no settings object.
    if (!accessor->open(path, false)) {
        if (!make_user_file_folders(path) || !accessor->create(path))
            return nullptr;
    }
    auto config = std::make_unique<XrStorageConfiguration>(accessor.release(), L"");
    if (config->open(false) != XrConfiguration::OK)
        return nullptr;
    return config;
}

} // namespace

XrSpeedCamService::XrSpeedCamService()
{
    name = XrString(R_STR_SPEED_CAMERAS);
}

XrString XrSpeedCamService::database_path()
{
    return XrPathResolver::resolve(XrString(FOLDER) + L"\\" + FILE_NAME);
}

bool XrSpeedCamService::configure(XrServiceHelper* value, XrProjection* /*projection*/)
{
    helper = value;
    installed = false;
    // This comes before the settings are read, so a database left aside by an interrupted install
    // is back in place first.
    recover_previous();
    // Installed is judged from the settings, not from the file: a size other than 0 and a checksum
    // of 32 characters. A stored size of 0 therefore marks the database as absent.
    if (auto* map_settings = registered<XrMapSettingsProvider>(L"XrMapSettingsProvider"))
        installed = map_settings->get_speedcam_db_size() != 0 &&
                    map_settings->get_speedcam_latest_checksum().length() == 32;
    return true;
}

int XrSpeedCamService::request(const XrString* text, XrServComClient* further_client,
                               XrServiceListener* request_listener)
{
    // The text is copied because the download may be sent long after this call has returned.
    request_text = text != nullptr ? *text : XrString();
    further = further_client;
    listener = request_listener;
    send(CHECK);
    return 1;
}

void XrSpeedCamService::send(Kind value)
{
    kind = value;
    auto* payload = new XrPropertyBag();
    const int countries = helper->get_country_count();
    for (int i = 0; i < countries; ++i) {
        // Declared inside the loop: get_country_name may leave the name unchanged, and a shared
        // variable would then repeat the previous country.
        XrString country;
        helper->get_country_name(i, country);
        // Each name is added under the same key, 0, in index order.
        payload->add_string(0, country);
    }
    helper->send_request(this, kind == CHECK ? CHECK_A : DOWNLOAD_A, REQUEST_B, payload,
                         request_text.is_empty() ? nullptr : &request_text, further, listener);
}

XrServiceStatus* XrSpeedCamService::get_status()
{
    auto* record = new XrServiceStatus();
    auto* map_settings = registered<XrMapSettingsProvider>(L"XrMapSettingsProvider");
    if (installed && map_settings != nullptr) {
        record->status = 3;
        record->text = XrString(R_STR_SAFETY_CAMERA_OK);
        record->value = map_settings->get_speedcam_db_size();
        record->date = std::make_unique<XrDatetime>(map_settings->get_speedcam_latest_update());
    } else {
        record->status = 5;
        record->text = XrString(R_STR_SAFETY_CAMERA_NOT_INSTALLED);
    }
    // Switched-off alerts override either status above, but the size and date of an installed
    // database stay in the record.
    auto* settings = registered<XrAppSettingsProvider>(L"XrAppSettingsProvider");
    if (settings != nullptr && !settings->get_trafficcam_alert()) {
        record->status = -1;
        record->text = XrString(R_STR_DISABLED);
    }
    return record;
}

void XrSpeedCamService::finish(int result, int text_id)
{
    // The request is cleared before the listener is called, so a listener that starts a new
    // request from its callback does not have it wiped here.
    XrServiceListener* to_tell = listener;
    listener = nullptr;
    further = nullptr;
    request_text = XrString();
    expected_checksum = XrString();
    if (to_tell != nullptr) {
        XrString text;
        text.format_text(256, text_id);
        to_tell->service_result(result, text.c_str());
    }
}

void XrSpeedCamService::receive_data(int /*value_a*/, int /*value_b*/, Status status, const XrString* /*title*/,
                                     XrPropertyBag* payload, XrServiceListener* /*listener*/)
{
    if (status != SUCCEEDED) {
        // The aggregate has told the listener.
        listener = nullptr;
        further = nullptr;
        request_text = XrString();
        expected_checksum = XrString();
        return;
    }
    // kind still holds what send last set, which tells the two replies apart.
    if (kind == CHECK)
        handle_check(payload);
    else
        handle_download(payload);
}

void XrSpeedCamService::handle_check(XrPropertyBag* payload)
{
    XrPropertyBag* data = nullptr;
    if (payload == nullptr || payload->get_bag(KEY_DATA, 0, data, true) != 0 || data == nullptr) {
        finish(XrServiceListener::FAILED, R_STR_SAFETY_CAMERA_NO_DATA);
        return;
    }
    // The bag fetched from the payload is owned here and freed on every return; the payload itself
    // stays the caller's.
    std::unique_ptr<XrPropertyBag> owned(data);
    XrString checksum;
    if (data->get_string(KEY_CHECKSUM, 0, checksum) != 0 || checksum.length() != 32) {
        finish(XrServiceListener::FAILED, R_STR_SAFETY_CAMERA_CORRUPT_DATA);
        return;
    }
    auto* map_settings = registered<XrMapSettingsProvider>(L"XrMapSettingsProvider");
    // True only with a settings provider, which is why map_settings is used without a test once
    // the checksums match.
    bool same = installed && map_settings != nullptr;
    if (same) {
        const XrString& known = map_settings->get_speedcam_latest_checksum();
        // Compares the low byte of each character and stops at the first difference. The length of
        // the known checksum is tested before it is indexed, so a shorter one counts as different
        // and leads to a download.
        for (int i = 0; i < 32 && same; ++i)
            same = known.length() == 32 && (checksum.c_str()[i] & 0xFF) == (known.c_str()[i] & 0xFF);
    }
    if (!same) {
        // Kept for handle_download, which compares the received bytes with it. The listener hears
        // nothing yet; it is told when the download ends.
        expected_checksum = checksum;
        send(DOWNLOAD);
        return;
    }
    XrDatetime now;
    now.set_now();
    // Nothing was downloaded, but the date moves on: it records when the database was last known
    // to be current.
    map_settings->set_speedcam_latest_update(now);
    map_settings->save(true);
    finish(XrServiceListener::DONE, R_STR_DATABASE_IS_UPTODATE);
}

void XrSpeedCamService::handle_download(XrPropertyBag* payload)
{
    XrPropertyBag* data = nullptr;
    if (payload == nullptr || payload->get_bag(KEY_DATA, 0, data, true) != 0 || data == nullptr) {
        finish(XrServiceListener::FAILED, R_STR_SAFETY_CAMERA_CORRUPT_DATA);
        return;
    }
    std::unique_ptr<XrPropertyBag> owned(data);
    XrByteArray* taken = nullptr;
    if (data->get_blob(KEY_DATABASE, 0, taken, true) != 0 || taken == nullptr) {
        finish(XrServiceListener::FAILED, R_STR_SAFETY_CAMERA_CORRUPT_DATA);
        return;
    }
    std::unique_ptr<XrByteArray> blob(taken);
    // A database that is not the one the check announced is not installed:
    // the one in place stays.
    if (!XrServiceHelper::check_md5_hex(blob->get_items(), static_cast<std::size_t>(blob->get_num_items()),
                                        expected_checksum)) {
        finish(XrServiceListener::FAILED, R_STR_SAFETY_CAMERA_CORRUPT_DATA);
        return;
    }
    bool failed = false;
    const int text_id = install(*blob, failed);
    finish(failed ? XrServiceListener::FAILED : XrServiceListener::DONE, text_id);
}

XrString XrSpeedCamService::installed_copy_path()
{
    return XrPathResolver::resolve(XrString(FOLDER) + L"\\installed\\" + FILE_NAME);
}

XrString XrSpeedCamService::previous_path()
{
    return database_path() + L".previous";
}

bool XrSpeedCamService::register_and_load(const XrString& path)
{
    std::unique_ptr<XrStorageConfiguration> config = open_poi_settings();
    if (!config)
        return false;
    XrSilentInstall handler;
    if (!install_extension_file(&handler, config.get(), path))
        return false;
    // The settings object is destroyed before the POIs are reloaded, not at the end of the
    // function.
    config.reset();
    if (auto* pois = registered<XrPoiProvider>(L"XrPoiProvider")) {
        std::unique_ptr<XrArray<XrPoiProvider::XrDynPoiFailedResult>> errors(pois->reload_extensions());
        // No error list and an empty one both mean success; a single entry makes the whole
        // registration fail.
        return errors == nullptr || errors->get_num_items() == 0;
    }
    return true;
}

void XrSpeedCamService::unregister_and_unload(const XrString& path)
{
    if (std::unique_ptr<XrStorageConfiguration> config = open_poi_settings()) {
        XrSilentInstall handler;
        uninstall_extension(&handler, config.get(), path);
    }
    // The file is deleted even when the settings could not be opened and nothing was uninstalled.
    delete_file(path);
    // The unnamed unique_ptr frees the returned error list at once; its content does not matter
    // here.
    if (auto* pois = registered<XrPoiProvider>(L"XrPoiProvider"))
        std::unique_ptr<XrArray<XrPoiProvider::XrDynPoiFailedResult>>(pois->reload_extensions());
}

void XrSpeedCamService::recover_previous()
{
    const XrString previous = previous_path();
    // A negative size is taken to mean that the file does not exist, here and in install.
    if (get_file_size(previous) < 0)
        return;
    // An install cut off before it ended: the database it replaced comes
    // back unless a database is in place.
    if (get_file_size(installed_copy_path()) < 0 && get_file_size(database_path()) < 0 &&
        rename_file(previous, database_path())) {
        sync_folder_of(database_path());
        register_and_load(database_path());
    }
    delete_file(previous);
}

int XrSpeedCamService::install(const XrByteArray& blob, bool& failed)
{
    // Set first, so that each early return counts as a failure; only the last lines clear it.
    failed = true;
    const XrString path = database_path();
    if (!make_directories(path))
        return R_STR_SAFETY_CAMERA_CORRUPT_DATA;
    // The database in use (its installed copy, or a file not yet
    // processed) is kept aside until the new one is loaded.
    const XrString previous = previous_path();
    XrString current = installed_copy_path();
    // Without an installed copy the plain file is used; with neither, current is empty, which
    // means there is nothing to keep aside or go back to.
    if (get_file_size(current) < 0)
        current = get_file_size(path) >= 0 ? path : XrString();
    // Cleared so that ENOSPC left by an earlier call is not reported as a full disk.
    errno = 0;
    if (!current.is_empty()) {
        BYTE* bytes = nullptr;
        int size = 0;
        const bool read = read_whole_file(current, &bytes, &size, 0);
        // Takes the buffer before the result is tested, so it is freed on each path.
        const std::unique_ptr<BYTE[]> owned(bytes);
        if (!read)
            return R_STR_SAFETY_CAMERA_CORRUPT_DATA;
        if (!write_whole_file(previous, bytes, size))
            return errno == ENOSPC ? R_STR_SAFETY_CAMERA_NOT_ENOUGH_SPACE : R_STR_SAFETY_CAMERA_CORRUPT_DATA;
    }
    // Written aside, synced and renamed into place.
    errno = 0;
    if (!write_whole_file(path, blob.get_items(), blob.get_num_items())) {
        // The text is chosen before delete_file runs, because that call may change errno.
        const int text = errno == ENOSPC ? R_STR_SAFETY_CAMERA_NOT_ENOUGH_SPACE : R_STR_SAFETY_CAMERA_CORRUPT_DATA;
        delete_file(previous);
        return text;
    }
    if (!register_and_load(path)) {
        // The new file goes; the one it was to replace is installed again.
        delete_file(path);
        // A current that is not empty means the copy aside was written above, so there is a file
        // to rename back. The settings keep their old size and checksum, which describe that
        // database.
        if (!current.is_empty() && rename_file(previous, path)) {
            sync_folder_of(path);
            register_and_load(path);
        } else {
            // Nothing to go back to: what the new file installed goes, and
            // the settings say that no database is in place, or the next
            // start would take the one they describe for installed.
            unregister_and_unload(path);
            installed = false;
            if (auto* map_settings = registered<XrMapSettingsProvider>(L"XrMapSettingsProvider")) {
                map_settings->set_speedcam_db_size(0);
                map_settings->save(true);
            }
        }
        delete_file(previous);
        return R_STR_SAFETY_CAMERA_CORRUPT_DATA;
    }
    delete_file(previous);
    auto* map_settings = registered<XrMapSettingsProvider>(L"XrMapSettingsProvider");
    if (map_settings != nullptr) {
        char digest[33];
        // Computed from the installed bytes; the next check compares this text with the server's
        // checksum.
        XrServiceHelper::compute_md5_hex(blob, digest);
        map_settings->set_speedcam_latest_checksum(XrString(digest));
        XrDatetime now;
        now.set_now();
        map_settings->set_speedcam_latest_update(now);
        // A size above 0 together with the 32-character digest is what configure needs to find the
        // database installed at the next start.
        map_settings->set_speedcam_db_size(blob.get_num_items());
        map_settings->save(true);
    }
    installed = true;
    failed = false;
    return R_STR_UPDATE_SUCCESSFUL;
}
