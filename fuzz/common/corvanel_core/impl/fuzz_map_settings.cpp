// The map settings reader over arbitrary file bytes: a read never fails
// hard, the start view it takes has a scale above 0, and what a save writes
// reads back as the same values.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>

#include "common/corvanel_core/impl/xr_mapsettingsproviderimpl.h"
#include "common/misc/xr_path_resolver.h"

namespace {

// Puts the input where the map settings are looked up, loads it, checks the start view and
// abbreviations, then saves and compares a second load with the first. set_up makes the card
// directory and registers the resolver once a process, and must come before either provider is
// used. View gathers the start view so that both loads can be compared as one value.
std::string g_file;
std::unique_ptr<XrPathResolver> g_resolver;
XrString g_wide_card; // the resolver keeps a pointer to its text

void set_up()
{
    if (!g_file.empty())
        return;
    char pattern[] = "/tmp/fuzz-map-settings-XXXXXX";
    if (mkdtemp(pattern) == nullptr)
        std::abort();
    const std::string root = pattern;
    setenv("KESTROVA_ROOT", root.c_str(), 1);
    const std::string card = root + "/media/mmc1/map/";
    std::filesystem::create_directories(card + "mapdata");
    g_file = card + "mapdata/map_settings_v2.txt";
    // The text must be set before the resolver is made and stay unchanged after, as the resolver
    // points into it.
    g_wide_card = from_platform_path(card.c_str());
    g_resolver = std::make_unique<XrPathResolver>(g_wide_card.c_str());
    set_path_resolver(g_resolver.get());
}

// The numbers start at 0, so a scale the provider left unset would fail the check for a scale
// above 0. Centres compare by validity alone: two valid ones match whatever their coordinates.
struct View {
    XrCoordinate centre;
    int scale = 0, perspective = 0, rotation = 0, mode = 0;

    explicit View(XrMapSettingsProviderImpl& s) { s.get_default_view(centre, scale, perspective, rotation, mode); }
    bool operator==(const View& o) const
    {
        return centre.is_valid() == o.centre.is_valid() && scale == o.scale && perspective == o.perspective &&
               rotation == o.rotation && mode == o.mode;
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > 1 << 16)
        return 0;
    set_up();
    // The temporary stream closes at the end of this statement, so the bytes are in the file
    // before the read.
    std::ofstream(g_file, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));

    XrMapSettingsProviderImpl read;
    read.read_map_settings_file();
    const View view(read);
    if (view.scale <= 0 || (view.mode != 0 && view.mode != 1))
        std::abort();
    // A list without entries has to be reported as null, so callers see one form of "none".
    if (read.get_abbreviations() != nullptr && read.get_abbreviations()->get_num_items() == 0)
        std::abort();
    // A refused save leaves nothing to compare and is not a failure.
    if (!read.save(true))
        return 0;

    XrMapSettingsProviderImpl again;
    again.read_map_settings_file();
    if (!(View(again) == view) || again.get_speedcam_db_size() != read.get_speedcam_db_size() ||
        again.get_latest_searched_poi_category() != read.get_latest_searched_poi_category() ||
        again.get_right_side_traffic() != read.get_right_side_traffic() ||
        again.get_speedcam_latest_update().get_utc() != read.get_speedcam_latest_update().get_utc() ||
        !(again.get_last_filter() == read.get_last_filter()))
        std::abort();
    return 0;
}
