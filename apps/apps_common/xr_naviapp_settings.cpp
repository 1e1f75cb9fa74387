// The controller's shared configuration files and the GPS receiver of the
// application settings.
#include "apps/apps_common/xr_naviapp.h"

#include <cstring>
#include <memory>

#include "common/base/xr_singletonref.h"
#include "common/config/xr_storageconfiguration.h"
#include "common/misc/xr_path_resolver.h"
#include "common/storage/xr_storageaccessor.h"

// The caller keeps the pointer and the count. The first successful open sets the count to 1; later
// ones just raise it and return the same object, whatever path or name they pass. Two opens
// therefore need two calls of close_ref_counted_setting with the same pair before the object is
// deleted.
XrConfiguration* XrNaviApp::open_ref_counted_setting(const TCHAR* path, int* ref_count_var, XrConfiguration** ref_var,
                                                     const TCHAR* name)
{
    XR_ASSERT_MSG(ref_var, "ref_var");
    XR_ASSERT_MSG(ref_count_var, "ref_count_var");
    const XrString resolved = XrPathResolver::resolve(XrString(path));
    if (*ref_var != nullptr) {
        ++*ref_count_var;
        return *ref_var;
    }
    XrStorageAccessor* accessor = open_storage_accessor(resolved, false);
    if (accessor == nullptr)
        accessor = create_storage_accessor(resolved);
    if (accessor == nullptr)
        return nullptr;
    auto config = std::make_unique<XrStorageConfiguration>(accessor, name != nullptr ? name : L"");
    // On a failed open, config deletes the object on return and the shared pair stays as it was,
    // so the next call starts afresh.
    if (config->open(false) != XrConfiguration::OK)
        return nullptr;
    *ref_count_var = 1;
    *ref_var = config.release();
    return *ref_var;
}

void XrNaviApp::close_ref_counted_setting(int* ref_count_var, XrConfiguration** ref_var)
{
    XR_ASSERT_MSG(ref_var, "ref_var");
    XR_ASSERT_MSG(ref_count_var, "ref_count_var");
    if (*ref_var == nullptr || *ref_count_var <= 0)
        return;
    if (--*ref_count_var == 0) {
        // The object is deleted at the end of this block, after the shared pointer has been
        // cleared, so the next open builds a new one.
        const std::unique_ptr<XrConfiguration> last(*ref_var);
        *ref_var = nullptr;
    }
}

bool XrNaviApp::get_gps_device(unsigned char* address, int& port, XrString& name)
{
    auto* settings = providers.settings;
    if (settings == nullptr || !settings->get_gps_autoconnect())
        return false;
    // A non-null address needs room for 6 bytes; the false return above leaves the outputs
    // untouched.
    if (address != nullptr)
        std::memcpy(address, settings->get_gps_address(), 6);
    port = settings->get_gps_port();
    name = settings->get_gps_name();
    return true;
}

void XrNaviApp::set_gps_device(const unsigned char* address, int port, const XrString& name)
{
    auto* settings = providers.settings;
    if (settings == nullptr)
        return;
    if (address != nullptr)
        settings->set_gps_address(address);
    settings->set_gps_port(port);
    settings->set_gps_name(name);
}
