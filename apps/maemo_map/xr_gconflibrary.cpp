/*
 * Binds each pointer of the table to the GConf function of its name, then asks keep whether the
 * library is usable; on failure the caller gets nullopt and the reason in error.
 */
#include "apps/maemo_map/xr_gconflibrary.h"

std::optional<XrGConfLibrary> XrGConfLibrary::load(const char* name, std::string& error)
{
    XrGConfLibrary lib;
    XrRuntimeLibrary so(name);
    so.bind("gconf_client_get_default", lib.client_get_default)
        .bind("gconf_client_get_int", lib.client_get_int)
        .bind("gconf_client_set_int", lib.client_set_int)
        .bind("gconf_client_add_dir", lib.client_add_dir)
        .bind("gconf_client_notify_add", lib.client_notify_add)
        .bind("gconf_entry_get_value", lib.entry_get_value)
        .bind("gconf_value_get_bool", lib.value_get_bool);
    if (!so.keep(error))
        return std::nullopt;
    return lib;
}
