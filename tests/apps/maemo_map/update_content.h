// The maps window's whole-program tests: the update server's content (a
// second map as a component), and the screen probes and clicks of the
// window filling the 800 x 480 screen.
#pragma once

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/ber/xr_propertybag.h"
#include "common/misc/xr_md5.h"
#include "navigator_run.h"
#include "support/xr_map_record.h"

namespace fs = std::filesystem;



inline void xdo(const std::string& args) { std::system(("xdotool " + args + " >/dev/null 2>&1").c_str()); }
inline void pause_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

inline bool window_shown(const std::string& title, bool wanted, int seconds = 30)
{
    return xr_wait_window_titled(title, wanted, seconds);
}

inline std::string md5_hex(const std::string& bytes)
{
    XrMD5Context ctx;
    md5_init(ctx);
    md5_update(ctx, reinterpret_cast<const BYTE*>(bytes.data()), static_cast<std::uint32_t>(bytes.size()));
    BYTE digest[16];
    md5_final(ctx, digest);
    static const char hex[] = "0123456789abcdef";
    std::string out;
    for (BYTE b : digest)
        out += std::string{hex[b >> 4], hex[b & 15]};
    return out;
}

inline void write(const std::string& path, const std::string& bytes)
{
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// The demo card with the demo map kept aside in "mapdata_Atlantis" and a
// copy of it, named `name`, as the map in use; the card's map folder.
inline std::string install_demo_card_with_map_in_use(const XrTempRoot& root, const std::string& name)
{
    xr_install_demo_card(root);
    const std::string card = root.dir() + "/media/mmc2/map/";
    fs::rename(card + "mapdata", card + "mapdata_Atlantis");
    fs::copy(card + "mapdata_Atlantis", card + "mapdata", fs::copy_options::recursive);
    std::string ini = XrTempRoot::read_file(card + "mapdata/mapdata.ini");
    ini.replace(ini.find("name=Atlantis"), 13, "name=" + name);
    write(card + "mapdata/mapdata.ini", ini);
    xr_record_map_folder(card + "mapdata");
    return card;
}

// The user's settings, the shipped ones with the update server on loopback
// at port.
inline void point_settings_at_update_server(const XrTempRoot& root, int port)
{
    std::string text = XrTempRoot::read_file(XrTempRoot::stage_dir() + "/usr/share/kestrova/settings.txt");
    text.replace(text.find("updateaddress=update.kestrova.example"), 37, "updateaddress=127.0.0.1");
    text.replace(text.find("updateport=80"), 13, "updateport=" + std::to_string(port));
    write(root.dir() + "/home/user/.kestrova/settings.txt", text);
}

// The server's content: the list of maps and the component "map_second",
// a copy of the demo map named "Second", installed into "mapdata_Second".
// extra_bytes: the size of an extra file "big.dat" (none when 0); folder:
// where the list installs it (each "@" a NUL byte in the list's text).
inline void write_content(const std::string& content, std::size_t extra_bytes = 0,
                          const std::string& folder = "mapdata_Second")
{
    const std::string shipped = XrTempRoot::stage_dir() + "/usr/share/kestrova/atlantis";
    const std::string files = content + "components/map_second/1.2.0.3/";
    fs::create_directories(files);
    XrPropertyBag list;
    auto bag = std::make_unique<XrPropertyBag>();
    bag->add_string(2, XrString("map_second"));
    bag->add_string(3, XrString("Second"));
    const int version[4] = {1, 2, 0, 3};
    for (int k = 0; k < 4; ++k)
        bag->add_int(4 + k, version[k]);
    bag->add_int(10, 0);
    bag->add_string(9, XrString(folder.c_str()));
    std::int64_t total = 0;
    const std::string source = content + "source/";
    fs::create_directories(source);
    fs::copy(shipped, source, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    if (extra_bytes > 0) {
        std::string big(extra_bytes, '\0');
        for (std::size_t i = 0; i < big.size(); ++i)
            big[i] = char((i * 2654435761u) >> 13);
        write(source + "big.dat", big);
    }
    for (const auto& entry : fs::directory_iterator(source)) {
        const std::string name = entry.path().filename().string();
        std::string bytes = XrTempRoot::read_file(entry.path().string());
        if (name == "mapdata.ini") {
            const auto at = bytes.find("name=Atlantis");
            bytes.replace(at, 13, "name=Second");
        } else if (name == "version.txt") {
            bytes = "GUID: map_second\nVersion: 1.0\nMap version: 8\n";
        }
        write(files + name, bytes);
        auto file = std::make_unique<XrPropertyBag>();
        file->add_string(1, XrString(name.c_str()));
        file->add_string(2, XrString(md5_hex(bytes).c_str()));
        file->add_int(3, int(bytes.size()));
        file->add_int(5, 1);
        bag->add_bag(8, file.release());
        total += std::int64_t(bytes.size());
    }
    list.add_bag(1, bag.release());
    XrByteArray out;
    EXPECT_EQ(list.encode(out), XrPropertyBag::OK);
    std::string ber(reinterpret_cast<const char*>(out.get_items()), out.get_num_items());
    if (const auto at = ber.find(folder); folder.find('@') != std::string::npos && at != std::string::npos)
        for (std::size_t i = at; i < at + folder.size(); ++i)
            ber[i] = ber[i] == '@' ? '\0' : ber[i];
    write(content + "components/map_second.ber", ber);
    write(content + "map.lst", "Second;map_second;" + std::to_string(total) + ";" + std::to_string(total * 2) +
                                   ";8\n");
}

inline bool white(GdkPixbuf* pb, int x, int y)
{
    const XrRgb c = xr_pixel(pb, x, y);
    return c.r > 250 && c.g > 250 && c.b > 250;
}

// Whether the list row around y shows text or its selection: a pixel
// clearly darker than the white list in its left half (of a window whose
// left edge is at left).
inline bool row_shown(GdkPixbuf* pb, int y, int left = 0)
{
    const XrPixels pb_px(pb);
    for (int yy = y - 6; yy <= y + 6; ++yy)
        for (int x = left + 18; x < left + 400; ++x) {
            const XrRgb c = pb_px.at(x, yy);
            if (c.r + c.g + c.b < 600)
                return true;
        }
    return false;
}

// Whether the list row dy below the top of the navigator's window of that
// title shows text or its selection, wherever the window manager put the
// window.
inline bool row_shown_in(GdkPixbuf* pb, const std::string& title, int dy)
{
    const XrXWindow w = xr_window_titled(title);
    return !w.id.empty() && row_shown(pb, w.y + dy, w.x);
}

// Turns the maps window, drawn on its installed page with a map in the
// first row, to its "Available maps" page; true once that page is drawn (its
// list is empty until "update" has listed what the server offers, so a row
// seen there later is the offer, not the installed map).
inline bool show_available_page(const XrNavigatorRun& run)
{
    const auto first_row = [](GdkPixbuf* pb) { return row_shown_in(pb, "Maps", 55); };
    if (!run.wait_screen(30, first_row) || !xr_tap_in_window("Maps", 175, 16))
        return false;
    return run.wait_screen(30, [&](GdkPixbuf* pb) { return !first_row(pb); });
}

// The progress window's bar and frame over the middle of the list.
inline bool progress_shown(GdkPixbuf* pb)
{
    return !white(pb, 300, 200) && !white(pb, 500, 280);
}

// The maps window's notes the navigator has said so far, each followed by "|".
inline std::string update_notes(const std::string& output)
{
    std::string out;
    for (size_t at = output.find("update note: "); at != std::string::npos; at = output.find("update note: ", at + 1))
        out += output.substr(at + 13, output.find('\n', at) - at - 13) + "|";
    return out;
}

// The screen, as <XR_TEST_SHOTS>/<name>.png when that folder is given.
inline void save_update_shot(const XrNavigatorRun& run, const std::string& name)
{
    if (const char* dir = std::getenv("XR_TEST_SHOTS")) {
        if (GdkPixbuf* pb = run.screenshot()) {
            gdk_pixbuf_save(pb, (std::string(dir) + "/" + name + ".png").c_str(), "png", nullptr, nullptr);
            g_object_unref(pb);
        }
    }
}

template <class F>
inline bool wait_for(F done, int seconds)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        pause_ms(200);
    }
    return true;
}

// Waits for the maps window's note and closes it with its OK (Return);
// what went wrong, empty when it came and went. The screen with the note is
// saved as the shot `shot`.
inline std::string close_update_note(const XrNavigatorRun& run, const std::string& shot)
{
    std::vector<std::string> shown;
    if (!wait_for([&] { return !(shown = xr_windows_with_role("hildon-note")).empty(); }, 30))
        return "no note on screen\n" + run.output();
    save_update_shot(run, shot);
    xr_run_command("xdotool windowfocus --sync " + shown.front() + " key Return");
    if (!wait_for([] { return xr_windows_with_role("hildon-note").empty(); }, 30))
        return "the note stays";
    return std::string();
}
