#include "platform/esd/xr_pulselibrary.h"

#include "common/container/xr_runtimelibrary.h"

namespace {

XrRuntimeLibraryOnce<XrPulseLibrary> g_library(XrPulseLibrary::default_name,
                                               "esd: no sound server library, nothing is played");

} // namespace

std::optional<XrPulseLibrary> XrPulseLibrary::load(const char* name, std::string& error)
{
    XrPulseLibrary lib;
    XrRuntimeLibrary so(name);
    so.bind("pa_simple_new", lib.simple_new)
        .bind("pa_simple_free", lib.simple_free)
        .bind("pa_simple_write", lib.simple_write)
        .bind("pa_simple_drain", lib.simple_drain)
        .bind("pa_simple_flush", lib.simple_flush)
        .bind("pa_usec_to_bytes", lib.usec_to_bytes);
    if (!so.keep(error))
        return std::nullopt;
    return lib;
}

const XrPulseLibrary* XrPulseLibrary::get() { return g_library.get(); }

void XrPulseLibrary::use_name(const char* name) { g_library.use_name(name); }
