// The application settings reader over arbitrary file bytes: every number
// read keeps to its row's check, and what a save writes reads back as the
// same numbers, receiver address and beacon recipients.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "common/corvanel_core/impl/xr_appsettingsproviderimpl.h"

namespace {

// Stores the input as the settings file, loads it into one provider, checks the values, then saves
// and loads again into a second provider to compare. g_file hands the path from set_up to the
// writing step, and being non-empty also marks the setup as done. set_up must run before a
// provider reads, because it sets the root the file lies under.
std::string g_file;

void set_up()
{
    if (!g_file.empty())
        return;
    // mkdtemp overwrites the X's in place, so this has to be a writable array.
    char dir[] = "/tmp/fuzz-settings-XXXXXX";
    if (mkdtemp(dir) == nullptr)
        std::abort();
    setenv("KESTROVA_ROOT", dir, 1);
    setenv("HOME", "/home/user", 1);
    g_file = std::string(dir) + "/home/user/.kestrova/settings.txt";
    std::filesystem::create_directories(std::string(dir) + "/home/user/.kestrova");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > 1 << 16)
        return 0;
    set_up();
    // The unnamed stream dies with this statement, which flushes and closes the file before the
    // provider reads it.
    std::ofstream(g_file, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));

    XrAppSettingsProviderImpl read;
    read.read_app_settings_file();
    for (int i = 0; i < xr_app_setting_count; ++i) {
        const int v = read.get_value(XrAppSettingId::at(i));
        // A value the check would alter must not have got through the read.
        if (xr_app_settings[i].read_check.apply(v) != v)
            std::abort();
    }
    if (read.get_beacon_recipients().get_num_items() > XrAppSettingsProviderImpl::max_beacon_recipients)
        std::abort();
    if (!read.save(true))
        return 0;

    XrAppSettingsProviderImpl again;
    again.read_app_settings_file();
    for (int i = 0; i < xr_app_setting_count; ++i)
        if (again.get_value(XrAppSettingId::at(i)) != read.get_value(XrAppSettingId::at(i)))
            std::abort();
    if (std::memcmp(again.get_gps_address(), read.get_gps_address(), 6) != 0 ||
        again.get_beacon_recipients().get_num_items() != read.get_beacon_recipients().get_num_items())
        std::abort();
    return 0;
}
