/*
 * Fills a table of PulseAudio simple API functions from a library opened by name and hands it out
 * only if the whole set could be kept.
 */
#include "platform/esd/xr_pulselibrary.h"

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
