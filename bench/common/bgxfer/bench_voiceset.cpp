// A voice set as the update server sends it, 95 prompt files of 726 kB in
// all, installed by the update manager from its file list over loopback
// (tools/updatesim), as the settings dialog's voice download does. Reported
// per run: the time, and beside it the time the update's own pauses take
// (the 200 ms after each file built and each file installed, the 500 ms
// after the downloads are queued, the 2 ms before the component), which
// bound it from below.
#include "common/ber/xr_propertybag.h"
#include "common/bgxfer/updatesim_server.h"
#include "common/bgxfer/xr_updatemanager.h"
#include "common/misc/xr_md5.h"
#include "common/misc/xr_path_resolver.h"
#include "common/os/xr_eventloop.h"
#include "common/os/xr_inet.h"
#include "common/update/xr_updatemanagerlistener.h"
#include "platform/conic/conic.h"

#include <benchmark/benchmark.h>
#include <glib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>

namespace {

namespace fs = std::filesystem;

constexpr int files = 95;
constexpr int total_bytes = 726 * 1000;

std::string md5_hex(const std::string& bytes)
{
    XrMD5Context ctx;
    md5_init(ctx);
    md5_update(ctx, reinterpret_cast<const BYTE*>(bytes.data()), static_cast<std::uint32_t>(bytes.size()));
    BYTE digest[16];
    md5_final(ctx, digest);
    char hex[33];
    for (int i = 0; i < 16; ++i)
        std::snprintf(hex + 2 * i, 3, "%02x", digest[i]);
    return hex;
}

void write(const std::string& path, const std::string& bytes)
{
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

class Params : public XrUpdateParamsBase {
public:
    void platform_restart() override {}
    void notify(const XrString&, const XrString&) override {}
};

class Ender : public XrUpdateManagerListener {
public:
    void on_message(const XrString&) override {}
    void on_status(const XrString&) override {}
    void on_progress(const XrString&, unsigned, unsigned) override {}
    void on_error(const XrString&) override { ++errors; }
    void on_finished() override { finished = true; }
    int errors = 0;
    bool finished = false;
};

void BM_VoiceSet95Files(benchmark::State& state)
{
    char templ[] = "/tmp/bench_voiceset_XXXXXX";
    const std::string dir = mkdtemp(templ);
    const std::string content = dir + "/content/", card = dir + "/media/mmc1/map/";
    fs::create_directories(card + "kestrova");
    setenv("KESTROVA_ROOT", dir.c_str(), 1);
    forget_map_card_root();
    XrPropertyBag list;
    auto component = std::make_unique<XrPropertyBag>();
    component->add_string(2, XrString("voice_b"));
    component->add_string(3, XrString("Voice"));
    for (int k = 0; k < 4; ++k)
        component->add_int(4 + k, k == 0 ? 1 : 0);
    component->add_int(10, 0);
    component->add_string(9, XrString("kestrova/sounds/sound_b"));
    std::mt19937 gen(5);
    for (int i = 0; i < files; ++i) {
        std::string bytes(total_bytes / files, '\0');
        for (auto& c : bytes)
            c = static_cast<char>(gen());
        const std::string name = "prompt" + std::to_string(i) + ".ogg";
        write(content + "components/voice_b/1.0.0.0/" + name, bytes);
        auto file = std::make_unique<XrPropertyBag>();
        file->add_string(1, XrString(name.c_str()));
        file->add_string(2, XrString(md5_hex(bytes).c_str()));
        file->add_int(3, static_cast<int>(bytes.size()));
        component->add_bag(8, file.release());
    }
    list.add_bag(1, component.release());
    XrByteArray encoded;
    list.encode(encoded);
    const std::string list_file = card + "voice_b.dl";
    write(list_file, std::string(reinterpret_cast<const char*>(encoded.get_items()), encoded.get_num_items()));
    UpdatesimServer server(content, dir);

    XrEventLoop loop;
    con_ic_standin_reset();
    XrInet::create_inet(&loop);
    Params params;
    params.work_dir = XrString((card + "kestrova/update/").c_str());
    double seconds = 0;
    for (auto _ : state) {
        fs::remove_all(card + "kestrova/sounds");
        const std::unique_ptr<XrUpdateManager> manager(XrUpdateManager::create(&loop, &params));
        Ender ender;
        manager->set_server(XrString("127.0.0.1"), server.port());
        manager->set_listener(&ender);
        manager->use_download_list(XrString(list_file.c_str()));
        const auto begun = std::chrono::steady_clock::now();
        manager->start();
        while (!ender.finished)
            g_main_context_iteration(nullptr, TRUE);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - begun).count();
        if (ender.errors != 0) {
            state.SkipWithError("the update failed");
            break;
        }
    }
    for (int i = 0; i < 50; ++i)
        g_main_context_iteration(nullptr, FALSE);
    XrInet::destroy_inet();
    state.counters["seconds"] = seconds / static_cast<double>(state.iterations());
    // The pauses: 200 ms after each file built and each installed, 500 ms
    // after the downloads are queued, 2 ms before the component.
    state.counters["pauses_s"] = files * 0.2 * 2 + 0.5 + 0.002;
    fs::remove_all(dir);
}

BENCHMARK(BM_VoiceSet95Files)->Unit(benchmark::kSecond)->Iterations(2)->UseRealTime();

} // namespace
