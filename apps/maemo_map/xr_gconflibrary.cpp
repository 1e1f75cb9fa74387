#include "apps/maemo_map/xr_gconflibrary.h"

#include <dlfcn.h>

#include <cstdio>
#include <optional>
#include <string>
#include <type_traits>

namespace {

// Nothing to undo at exit: the daemon's notifications may still arrive.
static_assert(std::is_trivially_destructible_v<XrGConfLibrary>);

std::string g_name = XrGConfLibrary::default_name;
bool g_tried = false;
std::optional<XrGConfLibrary> g_library;

template <typename F>
bool bind(void* handle, const char* symbol, F& out, std::string& error)
{
    out = reinterpret_cast<F>(dlsym(handle, symbol));
    if (out == nullptr)
        error = std::string("no function ") + symbol;
    return out != nullptr;
}

} // namespace

std::optional<XrGConfLibrary> XrGConfLibrary::load(const char* name, std::string& error)
{
    void* handle = dlopen(name, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* why = dlerror();
        error = why != nullptr ? why : std::string(name) + ": cannot be opened";
        return std::nullopt;
    }
    XrGConfLibrary lib;
    if (!bind(handle, "gconf_client_get_default", lib.client_get_default, error) ||
        !bind(handle, "gconf_client_get_int", lib.client_get_int, error) ||
        !bind(handle, "gconf_client_set_int", lib.client_set_int, error) ||
        !bind(handle, "gconf_client_add_dir", lib.client_add_dir, error) ||
        !bind(handle, "gconf_client_notify_add", lib.client_notify_add, error) ||
        !bind(handle, "gconf_entry_get_value", lib.entry_get_value, error) ||
        !bind(handle, "gconf_value_get_bool", lib.value_get_bool, error)) {
        error = std::string(name) + ": " + error;
        dlclose(handle);
        return std::nullopt;
    }
    return lib;
}

const XrGConfLibrary* XrGConfLibrary::get()
{
    // Called on the main loop's thread only.
    if (!g_tried) {
        g_tried = true;
        std::string error;
        g_library = load(g_name.c_str(), error);
        if (!g_library)
            std::fprintf(stderr, "kestrova-navigator: no GConf library, its settings read as unset (%s)\n",
                         error.c_str());
    }
    return g_library ? &*g_library : nullptr;
}

void XrGConfLibrary::use_name(const char* name)
{
    if (!g_tried && name != nullptr)
        g_name = name;
}
