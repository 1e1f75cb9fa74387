// The sound server's client library (PulseAudio's simple API), opened when
// the first connection needs it rather than with the program: a program that
// never plays a sound does not load it and the libraries it brings. Once
// opened it stays loaded until the process ends.
#pragma once

#include <optional>
#include <string>

#include "common/container/xr_runtimelibrary.h"

#include <pulse/def.h>
#include <pulse/sample.h>
#include <pulse/simple.h>

struct XrPulseLibrary : XrRuntimeLibraryTable<XrPulseLibrary> {
    static constexpr const char* default_name = "libpulse-simple.so.0";
    static constexpr const char* unusable = "esd: no sound server library, nothing is played";

    // The library loaded under name with every function the daemon uses,
    // or nothing with the reason in error.
    static std::optional<XrPulseLibrary> load(const char* name, std::string& error);

    decltype(&pa_simple_new) simple_new = nullptr;
    decltype(&pa_simple_free) simple_free = nullptr;
    decltype(&pa_simple_write) simple_write = nullptr;
    decltype(&pa_simple_drain) simple_drain = nullptr;
    decltype(&pa_simple_flush) simple_flush = nullptr;
    decltype(&pa_usec_to_bytes) usec_to_bytes = nullptr;
};
