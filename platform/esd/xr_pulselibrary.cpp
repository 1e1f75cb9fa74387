#include "platform/esd/xr_pulselibrary.h"

#include <dlfcn.h>

#include <cstdio>
#include <mutex>
#include <type_traits>

namespace {

// Nothing to undo at exit: a connection's thread may play to the end.
static_assert(std::is_trivially_destructible_v<XrPulseLibrary>);

std::mutex g_mutex;
std::string g_name = XrPulseLibrary::default_name;
bool g_tried = false;
std::optional<XrPulseLibrary> g_library;

template <typename F>
bool bind(void* handle, const char* symbol, F& out, std::string& error)
{
    out = reinterpret_cast<F>(dlsym(handle, symbol));
    if (out == nullptr)
        error = std::string("no function ") + symbol;
    return out != nullptr;
}

} // namespace

std::optional<XrPulseLibrary> XrPulseLibrary::load(const char* name, std::string& error)
{
    void* handle = dlopen(name, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* why = dlerror();
        error = why != nullptr ? why : std::string(name) + ": cannot be opened";
        return std::nullopt;
    }
    XrPulseLibrary lib;
    if (!bind(handle, "pa_simple_new", lib.simple_new, error) || !bind(handle, "pa_simple_free", lib.simple_free, error) ||
        !bind(handle, "pa_simple_write", lib.simple_write, error) ||
        !bind(handle, "pa_simple_drain", lib.simple_drain, error) ||
        !bind(handle, "pa_simple_flush", lib.simple_flush, error) ||
        !bind(handle, "pa_usec_to_bytes", lib.usec_to_bytes, error)) {
        error = std::string(name) + ": " + error;
        dlclose(handle);
        return std::nullopt;
    }
    return lib;
}

const XrPulseLibrary* XrPulseLibrary::get()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    if (!g_tried) {
        g_tried = true;
        std::string error;
        g_library = load(g_name.c_str(), error);
        if (!g_library)
            std::fprintf(stderr, "esd: no sound server library, nothing is played (%s)\n", error.c_str());
    }
    return g_library ? &*g_library : nullptr;
}

void XrPulseLibrary::use_name(const char* name)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    if (!g_tried && name != nullptr)
        g_name = name;
}
