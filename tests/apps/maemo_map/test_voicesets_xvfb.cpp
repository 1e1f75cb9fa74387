// Voice sets through the whole navigator against the loopback update
// server, used through the X server as a person would: the settings
// window's download button opens the voice sets window, "update" lists what
// the server offers, "download" installs a second voice set, the settings
// then choose it and the next prompt is played from it (heard through the
// sound daemon stand-in's capture folder); removing it in the voice sets
// window frees its folder and the setting no longer names it.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "common/bgxfer/updatesim_server.h"
#include "prompt_capture.h"
#include "settings_window.h"
#include "update_content.h"

namespace {

using namespace prompt_capture;

const char* const destination = "30.995,-24.005";
const char* const sounds = "/media/mmc2/map/kestrova/sounds/";
// Where the settings window has the voice row's download button (from its
// right edge); where the voice sets window has its tabs (from its top left
// corner), its buttons (from its right and bottom edges) and the rows of
// its lists (the first at 55).
constexpr int voice_button_x = -65;
constexpr int installed_tab_x = 60, available_tab_x = 175, tabs_y = 16;
constexpr int remove_x = -331, download_x = -238, update_x = -145, ok_x = -52, buttons_y = -21;
constexpr int row_x = 200, first_row_y = 55, second_row_y = 80;

// The voice set's files (a full set of prompts and more).
constexpr int voice_set_files = 95;

// The server's voice set "Greta" (GUID "voice_deu", installed into
// kestrova/sounds/sound_deu): every prompt of the shipped set as an 8-bit
// WAV file with its samples mirrored, so that each differs from the
// shipped one, the set's "version.txt" and text notes, voice_set_files in
// all.
void write_voice_content(const std::string& content)
{
    const std::string files = content + "components/voice_deu/1.2.0.3/";
    XrPropertyBag list;
    auto bag = std::make_unique<XrPropertyBag>();
    bag->add_string(2, XrString("voice_deu"));
    bag->add_string(3, XrString("Greta"));
    const int version[4] = {1, 2, 0, 3};
    for (int k = 0; k < 4; ++k)
        bag->add_int(4 + k, version[k]);
    bag->add_int(10, 0);
    bag->add_string(9, XrString("kestrova/sounds/sound_deu"));
    std::int64_t total = 0;
    auto add = [&](const std::string& name, const std::string& bytes) {
        write(files + name, bytes);
        auto file = std::make_unique<XrPropertyBag>();
        file->add_string(1, XrString(name.c_str()));
        file->add_string(2, XrString(md5_hex(bytes).c_str()));
        file->add_int(3, int(bytes.size()));
        file->add_int(5, 1);
        bag->add_bag(8, std::move(file));
        total += std::int64_t(bytes.size());
    };
    XrOggVorbisFile::install();
    for (const auto& entry : fs::directory_iterator(XrTempRoot::stage_dir() + "/usr/share/kestrova/sounds/english")) {
        std::unique_ptr<XrAudioFile> file = XrAudioFile::create_for_file(XrString(entry.path().string().c_str()), 8);
        if (file == nullptr)
            continue;
        std::string wav(reinterpret_cast<const char*>(file->get_data()), file->get_size());
        XrWavInfo info;
        ASSERT_EQ(XrWavReader::parse(file->get_data(), file->get_size(), info), XrWavReader::OK);
        for (std::size_t i = info.data_offset; i < info.data_offset + info.data_size; ++i)
            wav[i] = char(255 - static_cast<unsigned char>(wav[i]));
        add(entry.path().stem().string() + ".wav", wav);
    }
    add("version.txt", "Title: Soundset Greta\nLanguage: German\nGUID: voice_deu\n");
    // Notes that come with the set, up to 95 files in all.
    for (int i = 0; bag->get_value_count(8) < voice_set_files; ++i)
        add("note_" + std::to_string(i) + ".txt", std::string(2048 + i, char('a' + i % 26)));
    list.add_bag(1, std::move(bag));
    XrByteArray out;
    ASSERT_EQ(list.encode(out), XrPropertyBag::OK);
    write(content + "components/voice_deu.ber",
          std::string(reinterpret_cast<const char*>(out.get_items()), out.get_num_items()));
    write(content + "speaker.lst", "Greta;voice_deu;" + std::to_string(total) + ";" + std::to_string(total * 2) + "\n");
}

// The progress window's bar: the fraction its fill covers of its trough
// (a run on one row: a grey border, the fill, its rest, a light border),
// -1 when no bar is drawn in the middle of the screen.
double bar_fraction(GdkPixbuf* pb)
{
    auto fill = [](const XrRgb& c) { return c.b > c.r + 30 && c.b < 200; };
    const XrPixels pb_px(pb);
    for (int y = 160; y < 330; ++y) {
        int first = -1, last = -1;
        for (int x = 150; x < 650; ++x) {
            if (fill(pb_px.at(x, y))) {
                if (first < 0)
                    first = x;
                last = x;
            }
        }
        if (first < 0)
            continue;
        // The trough's ends: the darker border left of the fill, the light
        // one right of it.
        int left = first;
        while (left > 150 && pb_px.at(left, y).r > 150)
            --left;
        left = std::min(left, first - 1);
        int right = last;
        while (right < 650) {
            const XrRgb c = pb_px.at(right, y);
            if (c.r > 245 && c.g > 245 && c.b > 245)
                break;
            ++right;
        }
        if (right <= left + 1)
            return -1;
        return double(last - left) / double(right - left - 1);
    }
    return -1;
}

std::string setting(const std::string& text, const std::string& key)
{
    const auto at = text.find("\n" + key + "=");
    if (at == std::string::npos)
        return "<none>";
    const auto from = at + key.size() + 2;
    return text.substr(from, text.find('\n', from) - from);
}

class VoiceSetsTest : public XrNavigatorOnCard<> {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(XrNavigatorOnCard::SetUp());
        content = root.make_dirs("/srv/content/");
        write_voice_content(content);
    }
    void shot(const char* name)
    {
        if (const char* dir = std::getenv("XR_TEST_SHOTS")) {
            GdkPixbuf* pb = run.screenshot();
            if (pb != nullptr) {
                gdk_pixbuf_save(pb, (std::string(dir) + "/voice-" + name + ".png").c_str(), "png", nullptr, nullptr);
                g_object_unref(pb);
            }
        }
    }
    void open_settings() { ASSERT_TRUE(xr_settings_window::open_settings()) << run.output(); }
    // A tap in the voice sets window, wherever the window manager put it.
    static void tap_voices(int dx, int dy) { EXPECT_TRUE(xr_tap_in_window("Voice", dx, dy)) << "no voice sets window"; }
    static bool listed(GdkPixbuf* pb, int dy) { return row_shown_in(pb, "Voice", dy); }
    void point_at(const UpdatesimServer& server)
    {
        std::string text = XrTempRoot::read_file(XrTempRoot::stage_dir() + "/usr/share/kestrova/settings.txt");
        text.replace(text.find("updateaddress=update.kestrova.example"), 37, "updateaddress=127.0.0.1");
        text.replace(text.find("updateport=80"), 13, "updateport=" + std::to_string(server.port()));
        write(settings, text);
    }

    std::string content;
    const std::string settings = root.dir() + "/home/user/.kestrova/settings.txt";
};

TEST_F(VoiceSetsTest, DownloadedVoiceSetIsChosenHeardAndRemoved)
{
    UpdatesimServer server(content, root.dir());
    ASSERT_GT(server.port(), 0);
    point_at(server);
    const std::string folder = root.dir() + sounds + "sound_deu";

    // Settings, the voice download button: the voice sets window.
    run.start();
    ASSERT_TRUE(xr_wait_map(run)) << run.output();
    open_settings();
    shot("1-settings");
    xr_settings_window::click_row(voice_button_x, xr_settings_window::voice_row);
    ASSERT_TRUE(window_shown("Voice", true)) << run.output();
    shot("2-voices");
    {
        // The shipped set, described by its "version.txt", is listed as installed.
        bool second = true;
        EXPECT_TRUE(run.wait_screen(10, [&](GdkPixbuf* pb) {
            second = listed(pb, second_row_y);
            return listed(pb, first_row_y);
        })) << "the shipped voice set is listed";
        EXPECT_FALSE(second) << "only the shipped voice set is listed";
    }
    tap_voices(available_tab_x, tabs_y);
    tap_voices(update_x, buttons_y);
    ASSERT_TRUE(wait_for([&] { return fs::exists(root.dir() + "/media/mmc2/map/speaker.lst"); }, 30))
        << run.output();
    ASSERT_TRUE(run.wait_screen(20, [](GdkPixbuf* pb) { return listed(pb, first_row_y); })) << run.output();
    shot("3-listed");
    tap_voices(row_x, first_row_y); // the offered voice set
    // "download": the progress window's bar, read as it is drawn, grows
    // through the download and on through the installation of the files
    // (the last 30 per cent of the bar), and never goes back.
    XrScreenReader reader;
    ASSERT_TRUE(reader.ok());
    tap_voices(download_x, buttons_y);
    std::vector<double> seen;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    while (!fs::exists(folder + "/version.txt") && std::chrono::steady_clock::now() < until) {
        GdkPixbuf* pb = reader.grab();
        const double fraction = pb != nullptr ? bar_fraction(pb) : -1;
        if (pb != nullptr)
            g_object_unref(pb);
        if (fraction >= 0 && (seen.empty() || fraction != seen.back()))
            seen.push_back(fraction);
        pause_ms(20);
    }
    ASSERT_TRUE(wait_for([&] { return fs::exists(folder + "/version.txt"); }, 60)) << run.output();
    ASSERT_FALSE(seen.empty()) << "no progress bar seen";
    int installing = 0;
    for (size_t i = 0; i < seen.size(); ++i) {
        EXPECT_GE(seen[i], i > 0 ? seen[i - 1] - 0.01 : 0.0) << "the bar went back at step " << i;
        installing += seen[i] > 0.72 && seen[i] < 0.99 ? 1 : 0;
    }
    EXPECT_GE(installing, 5) << "the installation's progress was not shown: " << seen.size() << " values";
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), voice_set_files);
    EXPECT_TRUE(run.wait_screen(10, [](GdkPixbuf* pb) { return !progress_shown(pb) && !listed(pb, first_row_y); }))
        << run.output();
    shot("4-installed");
    for (const auto& entry : fs::directory_iterator(content + "components/voice_deu/1.2.0.3"))
        EXPECT_EQ(XrTempRoot::read_file(folder + "/" + entry.path().filename().string()),
                  XrTempRoot::read_file(entry.path().string()))
            << entry.path();
    tap_voices(installed_tab_x, tabs_y); // installed: the new set is listed
    bool shipped_listed = false;
    EXPECT_TRUE(run.wait_screen(10, [&](GdkPixbuf* pb) {
        shipped_listed = listed(pb, first_row_y);
        return listed(pb, second_row_y);
    })) << "the new voice set is listed";
    EXPECT_TRUE(shipped_listed) << "the shipped voice set is listed";
    shot("4-installed-list");
    tap_voices(ok_x, buttons_y); // "ok": both windows close
    EXPECT_TRUE(window_shown("Voice", false)) << run.output();
    EXPECT_TRUE(window_shown("Settings", false)) << run.output();

    // Chosen in the settings' voice box (the second row: sound_deu after
    // sound_eng in the folder order is not assured, so the row is found by
    // the stored result).
    open_settings();
    shot("5-settings-again");
    xr_settings_window::choose(xr_settings_window::voice_row, "Down");
    EXPECT_TRUE(xr_settings_window::close_settings(true)) << run.output();
    if (setting(XrTempRoot::read_file(settings), "soundset") != "sound_deu") {
        // The folder order put the new set first: take the other row.
        open_settings();
        xr_settings_window::choose(xr_settings_window::voice_row, "Up");
        EXPECT_TRUE(xr_settings_window::close_settings(true)) << run.output();
    }
    ASSERT_EQ(setting(XrTempRoot::read_file(settings), "soundset"), "sound_deu") << run.output();
    EXPECT_EQ(run.terminate(), 0) << run.output();

    // The next prompt, on a drive with a destination, is the new set's.
    const std::string parked = xr_write_parked_track(root, xr_track_start(xr_write_demo_track(root)));
    const std::string capture = root.make_dirs("/capture");
    run.start({"KESTROVA_DRIVE_TRACK=" + parked, std::string("KESTROVA_DRIVE_DESTINATION=") + destination,
               "KESTROVA_ESD_CAPTURE=" + capture});
    ASSERT_TRUE(xr_wait_map(run)) << run.output();
    ASSERT_TRUE(wait_for([&] { return !played_files(capture).empty(); }, 30)) << run.output();
    const auto greta = load_prompts(folder);
    const auto english = load_prompts(root.dir() + sounds + "sound_eng");
    ASSERT_GE(greta.size(), 60u);
    const std::string first = played_files(capture).front();
    const std::string wav = XrTempRoot::read_file(capture + "/" + first);
    const Bytes samples = samples_of(reinterpret_cast<const BYTE*>(wav.data()), wav.size());
    Sentence heard, other;
    EXPECT_TRUE(cut(samples, 0, greta, heard)) << first << " is not a run of the new set's prompts";
    EXPECT_FALSE(cut(samples, 0, english, other)) << first << " is the shipped set's";
    EXPECT_FALSE(heard.empty());

    // Removed in the voice sets window: its folder goes, the setting with it.
    open_settings();
    xr_settings_window::click_row(voice_button_x, xr_settings_window::voice_row);
    ASSERT_TRUE(window_shown("Voice", true)) << run.output();
    ASSERT_TRUE(run.wait_screen(10, [](GdkPixbuf* pb) { return listed(pb, second_row_y); })) << run.output();
    tap_voices(row_x, second_row_y); // the installed set, after the shipped "English"
    shot("7-remove");
    const int windows = xr_visible_windows();
    tap_voices(remove_x, buttons_y);
    // The question whether to remove it.
    ASSERT_TRUE(wait_for([&] { return xr_visible_windows() > windows; }, 10)) << run.output();
    shot("8-confirm");
    xdo("key Return"); // "Yes"
    ASSERT_TRUE(wait_for([&] { return !fs::exists(folder); }, 10)) << run.output();
    EXPECT_TRUE(fs::is_directory(root.dir() + sounds + "sound_eng"));
    tap_voices(ok_x, buttons_y);
    EXPECT_TRUE(window_shown("Voice", false)) << run.output();
    EXPECT_NE(setting(XrTempRoot::read_file(settings), "soundset"), "sound_deu");
    EXPECT_EQ(run.terminate(), 0) << run.output();
}

} // namespace
