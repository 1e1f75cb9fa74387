// GConf's client library, opened when the program first talks to the
// settings daemon rather than with the program: a start without a session
// bus (no daemon to reach) loads neither it nor the D-Bus binding it brings.
// Once opened it stays loaded until the process ends.
#pragma once

#include <optional>
#include <string>

#include "common/container/xr_runtimelibrary.h"

#include <gconf/gconf-client.h>

struct XrGConfLibrary : XrRuntimeLibraryTable<XrGConfLibrary> {
    static constexpr const char* default_name = "libgconf-2.so.4";
    static constexpr const char* unusable = "kestrova-navigator: no GConf library, its settings read as unset";

    // The library loaded under name with every function the program uses,
    // or nothing with the reason in error.
    static std::optional<XrGConfLibrary> load(const char* name, std::string& error);

    decltype(&gconf_client_get_default) client_get_default = nullptr;
    decltype(&gconf_client_get_int) client_get_int = nullptr;
    decltype(&gconf_client_set_int) client_set_int = nullptr;
    decltype(&gconf_client_add_dir) client_add_dir = nullptr;
    decltype(&gconf_client_notify_add) client_notify_add = nullptr;
    decltype(&gconf_entry_get_value) entry_get_value = nullptr;
    decltype(&gconf_value_get_bool) value_get_bool = nullptr;
};
