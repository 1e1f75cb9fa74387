// What the address dialog tests share: the navigator driving the demo
// route, the dialog opened by a tap or the main menu, taps and typing
// through the X server, the dialog's parts found on screen by the shipped
// images they show (so that where the window manager puts the dialog does
// not matter), and the route drawn on screen.
#pragma once

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "navigator_run.h"

inline void xdo(const std::string& args) { std::system(("xdotool " + args + " >/dev/null 2>&1").c_str()); }
inline void pause_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

inline bool marker_shown(GdkPixbuf* pb)
{
    const XrPixels pb_px(pb);
    for (int y = 60; y < 420; y += 2)
        for (int x = 300; x < 500; ++x) {
            const XrRgb c = pb_px.at(x, y);
            if (c.r > 200 && c.g < 60 && c.b < 60)
                return true;
        }
    return false;
}

// A window of the navigator other than its main window.
using XrDialogWindow = XrXWindow;

// The visible windows of the navigator smaller than the screen (dialogs,
// notes, banners), through the X server.
inline std::vector<XrDialogWindow> xr_dialog_windows()
{
    std::vector<XrDialogWindow> out;
    for (const XrXWindow& w : xr_program_windows())
        if (w.width > 0 && (w.width < 800 || w.height < 480))
            out.push_back(w);
    return out;
}

// The shipped icons of the dialog's rows (64x64_NN.png, icon NN - 1 of the
// dialog's set) and of its start page's buttons (96x96_NN.png).
namespace xr_addr_icons {
inline const std::string STREET = "64x64_01.png", CITY = "64x64_02.png", NUMBER = "64x64_03.png",
                         CONTACT = "64x64_05.png", CONTACT_NUMBER = "64x64_06.png", CONTACT_PLACE = "64x64_08.png",
                         LONGITUDE = "64x64_09.png", LATITUDE = "64x64_10.png", HISTORY_ROW = "64x64_11.png",
                         FAVOURITE_ROW = "64x64_12.png", INFO_ROW = "64x64_13.png", CONTACT_BACK = "64x64_15.png",
                         POI_BACK_ROW = "64x64_16.png", ALL_TYPES_ROW = "64x64_17.png",
                         ADDRESS_BUTTON = "96x96_01.png", CITY_BUTTON = "96x96_02.png", HISTORY_BUTTON = "96x96_11.png",
                         FAVOURITES_BUTTON = "96x96_12.png", POI_BUTTON = "96x96_19.png",
                         COORDINATES_BUTTON = "96x96_08.png", CONTACTS_BUTTON = "64x64_05.png";
} // namespace xr_addr_icons

class XrAddressDialogFixture : public XrDemoDriveTest {
protected:
    void SetUp() override
    {
        XrDemoDriveTest::SetUp();
        if (HasFatalFailure())
            return;
        run.start(env());
        ASSERT_TRUE(run.wait_screen(60, marker_shown)) << run.output();
        xr_focus_window();
    }
    virtual std::vector<std::string> env() { return {"KESTROVA_DRIVE_TRACK=" + track}; }

    int count(const std::string& text) const { return run.said(text); }

    bool wait_output(const std::string& text, int seconds = 60) const { return run.wait_said(text, 1, seconds); }
    bool wait_count(const std::string& text, int n, int seconds = 60) const { return run.wait_said(text, n, seconds); }

    // Main menu: Find, then its second entry ("Plan route"): the dialog for
    // the destination, on its start page.
    void open_dialog()
    {
        xdo("mousemove 799 0");
        const int shown = count("show_address_dlg");
        ASSERT_TRUE(xr_press_menu_key()) << run.output();
        xdo("key --delay 80 Down Right Down Return");
        ASSERT_TRUE(wait_count("show_address_dlg", shown + 1)) << run.output();
        ASSERT_TRUE(wait_image(xr_addr_icons::ADDRESS_BUTTON)) << run.output();
    }

    // The installed image of the root's images folder.
    GdkPixbuf* image(const std::string& name)
    {
        auto& slot = images[name];
        if (slot == nullptr)
            slot = gdk_pixbuf_new_from_file((root.dir() + "/usr/share/kestrova/images/" + name).c_str(), nullptr);
        return slot;
    }
    // Where an installed image shows now.
    std::vector<XrSpot> spots(const std::string& name)
    {
        GdkPixbuf* pb = reader.grab();
        std::vector<XrSpot> out = xr_find_image(pb, image(name));
        if (pb != nullptr)
            g_object_unref(pb);
        return out;
    }
    // Waits until the image shows at least n times (or, with n 0, not at all).
    bool wait_image(const std::string& name, size_t n = 1, int seconds = 60)
    {
        GdkPixbuf* img = image(name);
        return reader.wait(seconds, [&](GdkPixbuf* pb) {
            const size_t found = xr_find_image(pb, img).size();
            return n == 0 ? found == 0 : found >= n;
        });
    }
    // Waits until the screen's rectangle differs from how it was (a popup
    // opened over it, say).
    bool wait_change(GdkPixbuf* before, int x, int y, int w, int h, int seconds = 30)
    {
        return reader.wait(seconds, [&](GdkPixbuf* pb) {
            const XrPixels before_px(before);
            const XrPixels pb_px(pb);
            for (int j = y; j < y + h; ++j)
                for (int i = x; i < x + w; ++i) {
                    const XrRgb a = before_px.at(i, j), b = pb_px.at(i, j);
                    if (a.r != b.r || a.g != b.g || a.b != b.b)
                        return true;
                }
            return false;
        });
    }
    // Waits until the image shows exactly n times.
    bool wait_exactly(const std::string& name, size_t n, int seconds = 60)
    {
        GdkPixbuf* img = image(name);
        return reader.wait(seconds, [&](GdkPixbuf* pb) { return xr_find_image(pb, img).size() == n; });
    }
    // Taps, then takes the pointer off the dialog (a button under it is
    // drawn lit, its icon too). Repeated taps go to the X server in one go
    // (xr_tap_at).
    void tap(int x, int y, int taps = 1)
    {
        if (taps == 1) {
            xdo("mousemove " + std::to_string(x) + " " + std::to_string(y) + " click 1 mousemove 799 0");
            return;
        }
        EXPECT_TRUE(xr_tap_at(x, y, taps));
        xdo("mousemove 799 0");
    }
    // Taps the middle of the index-th place where the image shows; two taps
    // on a list row activate it.
    bool tap_image(const std::string& name, size_t index = 0, int taps = 1)
    {
        // A list is drawn after the program reports it: wait for the row.
        if (!wait_image(name, index + 1))
            return false;
        const std::vector<XrSpot> at = spots(name);
        if (at.size() <= index)
            return false;
        tap(at[index].x + gdk_pixbuf_get_width(image(name)) / 2, at[index].y + gdk_pixbuf_get_height(image(name)) / 2,
            taps);
        return true;
    }
    bool activate_row(const std::string& icon, size_t index = 0) { return tap_image(icon, index, 2); }
    // The entry of a captioned row: the first long white run right of its
    // icon, as it was when first seen empty (its place beside the icon is
    // kept, so that text typed into it later does not hide it).
    bool row_entry(const std::string& icon, XrSpot& left, XrSpot& right, size_t index = 0)
    {
        const std::vector<XrSpot> at = spots(icon);
        if (at.size() <= index)
            return false;
        const int iw = gdk_pixbuf_get_width(image(icon));
        const int y = at[index].y + gdk_pixbuf_get_height(image(icon)) / 2;
        auto known = entries.find(icon);
        if (known == entries.end()) {
            GdkPixbuf* pb = reader.grab();
            if (pb == nullptr)
                return false;
            int start = -1, end = -1;
            const XrPixels pb_px(pb);
            for (int x = at[index].x + iw; x < gdk_pixbuf_get_width(pb) && end < 0; ++x) {
                const XrRgb c = pb_px.at(x, y);
                const bool white = c.r == 255 && c.g == 255 && c.b == 255;
                if (white && start < 0)
                    start = x;
                else if (!white && start >= 0) {
                    if (x - start > 30)
                        end = x - 1;
                    else
                        start = -1;
                }
            }
            g_object_unref(pb);
            if (start < 0 || end <= start)
                return false;
            known = entries.emplace(icon, std::make_pair(start - at[index].x, end - at[index].x)).first;
        }
        left = {at[index].x + known->second.first, y};
        right = {at[index].x + known->second.second, y};
        return true;
    }
    // Taps the Back button beside an open row's entry: the first place right
    // of the entry's middle that is not white.
    bool tap_list_button(const std::string& icon)
    {
        XrSpot left, right;
        if (!row_entry(icon, left, right))
            return false;
        GdkPixbuf* pb = reader.grab();
        if (pb == nullptr)
            return false;
        int x = (left.x + right.x) / 2;
        while (x < gdk_pixbuf_get_width(pb) - 1) {
            const XrRgb c = xr_pixel(pb, x, left.y);
            if (c.r != 255 || c.g != 255 || c.b != 255)
                break;
            ++x;
        }
        g_object_unref(pb);
        tap(x + 25, left.y);
        return true;
    }
    bool tap_row_entry(const std::string& icon, size_t index = 0)
    {
        XrSpot left, right;
        if (!row_entry(icon, left, right, index))
            return false;
        tap(left.x + 10, left.y);
        return true;
    }
    // The address dialog's window.
    bool dialog_window(XrDialogWindow& out)
    {
        for (const XrDialogWindow& w : xr_dialog_windows())
            if (w.width > 300 && w.height > 200) {
                out = w;
                return true;
            }
        return false;
    }
    bool wait_title(const std::string& title, int seconds = 30)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (std::chrono::steady_clock::now() < end) {
            XrDialogWindow w;
            if (dialog_window(w) && w.title == title)
                return true;
            pause_ms(50);
        }
        return false;
    }
    // OK and Cancel at the foot of the dialog, from its right edge, tapped
    // once the dialog stands still with the button drawn there.
    void tap_ok() { tap_foot(-140); }
    void tap_cancel() { tap_foot(-50); }
    void tap_foot(int dx)
    {
        XrDialogWindow d;
        ASSERT_TRUE(dialog_window(d));
        const XrXWindow w = xr_settled_found([&] { return xr_x_window(d.id); }, [&](const XrXWindow& at) {
            const XrArea p = xr_window_point(at, dx, -20);
            return XrArea{p.x - 30, p.y - 15, 61, 31};
        });
        ASSERT_FALSE(w.id.empty()) << "the dialog did not stand still";
        const XrArea p = xr_window_point(w, dx, -20);
        tap(p.x, p.y);
    }
    // Types the text letter by letter; the search follows two seconds after
    // the last letter.
    void type(const std::string& text)
    {
        EXPECT_TRUE(xr_bind_keys_for(text));
        xdo("type --delay 60 '" + text + "'");
    }

    // On the open address page: the city found by the first letters of its
    // name, then the street (the city's only one of those letters) the same
    // way, then the number typed and Return.
    void type_address(const std::string& city, const std::string& street, const std::string& number)
    {
        ASSERT_TRUE(tap_row_entry(xr_addr_icons::CITY));
        type(city);
        ASSERT_TRUE(wait_output("address dialog: city list \"" + city + "\"")) << run.output();
        ASSERT_TRUE(wait_image(xr_addr_icons::STREET, 1)) << run.output();
        ASSERT_TRUE(activate_row(xr_addr_icons::STREET));
        // The city's streets.
        ASSERT_TRUE(wait_output("address dialog: street list \"\"")) << run.output();
        type(street);
        ASSERT_TRUE(wait_output("address dialog: street list \"" + street + "\": 1 rows")) << run.output();
        // The list of one row drawn (the entry's icon and the row's), not
        // the longer one before it.
        ASSERT_TRUE(wait_exactly(xr_addr_icons::STREET, 2)) << run.output();
        ASSERT_TRUE(activate_row(xr_addr_icons::STREET, 1));
        ASSERT_TRUE(wait_image(xr_addr_icons::NUMBER)) << run.output();
        type(number);
        xdo("key Return");
    }

    void shot(const char* name)
    {
        if (std::getenv("ADDR_SHOTS") == nullptr)
            return;
        GdkPixbuf* pb = reader.grab();
        if (pb != nullptr) {
            gdk_pixbuf_save(pb, (std::string("/tmp/addr_") + name + ".png").c_str(), "png", nullptr, nullptr);
            g_object_unref(pb);
        }
    }

    void TearDown() override
    {
        for (auto& [name, pb] : images)
            if (pb != nullptr)
                g_object_unref(pb);
        images.clear();
    }

    XrScreenReader reader;
    std::map<std::string, GdkPixbuf*> images;
    std::map<std::string, std::pair<int, int>> entries; // row icon -> the entry's ends beside it
};
