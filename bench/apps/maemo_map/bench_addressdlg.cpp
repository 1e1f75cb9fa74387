// The address dialog's street row, from a keystroke to the street list on
// screen, on the demo map's address database and on one of 100,000 streets
// in 2,000 towns (a generated region read from a file as on the device):
//   key:   a letter typed into the street field until the dialog is idle
//          again (the list opens and the search timer is armed);
//   list:  from the search timer's firing (two seconds after the last key)
//          to the street list updated on screen (the search, the list
//          filled, the OK button's check and every pending redraw done);
//   total: the two together, the dialog's whole work for a keystroke;
// beside the bare search call that the dialog makes. Reports p50 and p99 of
// each and the ratios to the bare search. Needs a display (make bench runs
// it under Xvfb when there is none).
#include <benchmark/benchmark.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

#include "apps/corvanel/ui/dialogs/xr_addrdlg_maemo.h"
#include "common/addr/xr_addraccessor.h"
#include "common/base/xr_singleton.h"
#include "common/corvanel_core/impl/xr_addrsearchproviderimpl.h"
#include "common/corvanel_core/interfaces/xr_mapprovider.h"
#include "common/os/xr_eventloop.h"
#include "common/storage/xr_storageaccessor.h"
#include "common/ui/dialog/xr_maemocommon.h"
#include "tools/mapgen/addr_writer.h"

namespace {

constexpr int STREETS = 100000;
constexpr int TOWNS = 2000;

struct Database {
    std::string path;
    std::vector<std::string> names;
};

const Database& generated()
{
    static Database db;
    if (!db.path.empty())
        return db;
    db.path = "/tmp/bench_addressdlg_" + std::to_string(getpid()) + ".dat";
    static const char* const syllables[] = {"ka", "lo", "mi", "ter", "van", "rin", "sa", "ko", "hel", "mar",
                                            "tu", "pe", "ja", "vi", "nor", "le", "bu", "os", "ra", "ni",
                                            "ste", "wa", "dal", "ber", "gen", "ha", "ri", "to", "mo", "en"};
    std::mt19937 rng(7);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    XrAddrFileOptions o;
    o.suffixes = {{u" Street", u"St"}, {u" Road", u"Rd"}, {u" Avenue", u"Ave"}, {u" Lane", u"Ln"}};
    o.countries = {"Kestrovia"};
    o.block_size = 4096;
    XrAddrWriter w(o);
    std::vector<std::uint32_t> towns;
    for (int i = 0; i < TOWNS; ++i) {
        char name[64];
        std::snprintf(name, sizeof name, "Town %04d#Region %d#Kestrovia", i, i % 40);
        towns.push_back(w.add_county(name, static_cast<BYTE>(i % 7)));
    }
    for (int i = 0; i < STREETS; ++i) {
        std::string name;
        const int parts = pick(2, 4);
        for (int k = 0; k < parts; ++k)
            name += syllables[pick(0, 29)];
        name[0] = static_cast<char>(name[0] - 'a' + 'A');
        XrAddrStreetDef s;
        s.name = name;
        s.suffix = pick(0, 4);
        s.county = towns[pick(0, TOWNS - 1)];
        s.type = pick(0, 7);
        int number = 1;
        for (int k = 0, n = pick(1, 6); k < n; ++k) {
            XrAddrSegmentDef g;
            g.gid = static_cast<std::uint32_t>(pick(0, 4000)) << 16 | static_cast<std::uint32_t>(pick(0, 60000));
            g.left_from = number;
            g.left_to = number + 2 * pick(0, 20);
            g.right_from = number + 1;
            g.right_to = g.left_to + 1;
            number = g.right_to + 1;
            s.segments.push_back(g);
        }
        w.add_street(s);
        db.names.push_back(name);
    }
    std::string error;
    if (!w.write(db.path, error))
        std::fprintf(stderr, "bench_addressdlg: %s\n", error.c_str());
    std::atexit([] { std::remove(generated().path.c_str()); });
    return db;
}

// The demo map's address database, as the build stages it, with its street
// names.
const Database& demo()
{
    static Database db;
    if (!db.path.empty())
        return db;
    db.path = std::string(XR_STAGE_DIR) + "/usr/share/kestrova/atlantis/addr.dat";
    XrAddrAccessor reader;
    auto file = std::make_unique<XrFileStorageAccessor>();
    if (!file->open(XrString(db.path.c_str()), true))
        return db;
    reader.set_storage(file.release());
    XrString name;
    if (reader.open() == XrAddrAccessor::OK && reader.find_first_street(L"", false) == XrAddrAccessor::OK)
        while (reader.get_next_street(&name, nullptr, nullptr, nullptr, nullptr) == XrAddrAccessor::OK)
            if (name.length() > 0) {
                std::string utf8;
                for (int i = 0; i < name.length(); ++i)
                    utf8 += static_cast<char>(name.c_str()[i] < 128 ? name.c_str()[i] : '?');
                if (utf8.find('?') == std::string::npos)
                    db.names.push_back(utf8);
            }
    return db;
}

// The map provider of the bench: only the address database.
class AddressMap : public XrMapProvider {
public:
    explicit AddressMap(XrAddrAccessor* reader) : reader(reader)
    {
        XrSingleton::set_instance(XrString(L"XrMapProvider"), static_cast<XrMapProvider*>(this));
    }
    ~AddressMap() override { XrSingleton::set_instance(XrString(L"XrMapProvider"), nullptr); }
    XrAddrAccessor* get_addr_accessor() override { return reader; }
    XrAddrAccessor* reader;
};

struct Counter : XrAddrSearchProviderObserver {
    int n = 0;
    void matching_address_found(XrAddrSearchResult*) override { ++n; }
};

double percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size())))];
}

// What a driver types: 1 to 6 letters of streets of the map.
std::vector<std::string> typed_texts(const std::vector<std::string>& names)
{
    std::mt19937 rng(11);
    std::vector<std::string> out;
    for (int i = 0; i < 64 && !names.empty(); ++i) {
        const std::string& name =
            names[std::uniform_int_distribution<size_t>(0, names.size() - 1)(rng)];
        for (size_t len = 1; len <= std::min<size_t>(6, name.size()); ++len)
            out.push_back(name.substr(0, len));
    }
    return out;
}

struct Run {
    benchmark::State* state = nullptr;
    XrAddrDlgMaemo* dlg = nullptr;
    XrEventLoop* loop = nullptr;
    std::vector<std::string> texts;
    std::vector<double> key_ms, list_ms, total_ms, search_ms;
};

void settle()
{
    while (gtk_events_pending())
        gtk_main_iteration_do(FALSE);
    gdk_window_process_all_updates();
    gdk_flush();
}

gboolean measure(gpointer data)
{
    auto* run = static_cast<Run*>(data);
    // The dialog's address page, as the start page's button opens it.
    GtkWidget* window = run->dlg->get_window();
    gtk_button_clicked(GTK_BUTTON(XrMaemoCommon::lookup_widget(window, "address_button")));
    settle();
    GtkEntry* street = GTK_ENTRY(XrMaemoCommon::lookup_widget(window, "street_text"));
    auto* provider = static_cast<XrAddrSearchProvider*>(XrSingleton::get_instance(XrString(L"XrAddrSearchProvider")));
    size_t i = 0;
    using clock = std::chrono::steady_clock;
    for (auto _ : *run->state) {
        const std::string& text = run->texts[i++ % run->texts.size()];
        // The field holds all but the last letter; the keystroke adds it.
        gtk_entry_set_text(street, text.substr(0, text.size() - 1).c_str());
        settle();
        const auto t0 = clock::now();
        gint at = static_cast<gint>(text.size() - 1);
        gtk_editable_insert_text(GTK_EDITABLE(street), text.c_str() + text.size() - 1, 1, &at);
        settle();
        const auto t1 = clock::now();
        // The search timer's firing (the wait itself is not work).
        run->dlg->execute(run->loop, nullptr);
        settle();
        const auto t2 = clock::now();
        Counter counter;
        const XrString wide(text.c_str());
        provider->search_streets(&wide, nullptr, nullptr, &counter, XrAddrDlg::RESULT_STEP);
        const auto t3 = clock::now();
        const double key = std::chrono::duration<double, std::milli>(t1 - t0).count();
        const double list = std::chrono::duration<double, std::milli>(t2 - t1).count();
        run->key_ms.push_back(key);
        run->list_ms.push_back(list);
        run->total_ms.push_back(key + list);
        run->search_ms.push_back(std::chrono::duration<double, std::milli>(t3 - t2).count());
        run->state->SetIterationTime((key + list) / 1000.0);
    }
    gtk_dialog_response(GTK_DIALOG(window), GTK_RESPONSE_CANCEL);
    return FALSE;
}

void keystroke_to_street_list(benchmark::State& state, const Database& db)
{
    if (!gtk_init_check(nullptr, nullptr)) {
        state.SkipWithError("no display");
        return;
    }
    auto reader = std::make_unique<XrAddrAccessor>();
    auto file = std::make_unique<XrFileStorageAccessor>();
    if (db.names.empty() || !file->open(XrString(db.path.c_str()), true)) {
        state.SkipWithError("cannot open the database");
        return;
    }
    reader->set_storage(file.release());
    if (reader->open() != XrAddrAccessor::OK) {
        state.SkipWithError("cannot read the database");
        return;
    }
    AddressMap map(reader.get());
    XrAddrSearchProviderImpl streets;
    XrSingleton::set_instance(XrString(L"XrAddrSearchProvider"), static_cast<XrAddrSearchProvider*>(&streets));
    XrEventLoop loop;
    loop.init();
    Run run;
    run.state = &state;
    run.loop = &loop;
    run.texts = typed_texts(db.names);
    bool chosen = false;
    XrPoint point;
    XrString name;
    // The dialog deletes itself when its modal run ends.
    run.dlg = std::make_unique<XrAddrDlgMaemo>(XrString(L"Destination"), XrCorvanelDialogFacade::ADDRESS_DESTINATION,
                                               &loop, nullptr, chosen, point, name, nullptr)
                  .release();
    g_idle_add(&measure, &run);
    run.dlg->create_dialog(0);
    XrSingleton::set_instance(XrString(L"XrAddrSearchProvider"), nullptr);
    const struct {
        const char* name;
        const std::vector<double>& ms;
    } figures[] = {{"key", run.key_ms}, {"list", run.list_ms}, {"total", run.total_ms}, {"search", run.search_ms}};
    for (const auto& f : figures) {
        state.counters[std::string(f.name) + "_p50_ms"] = percentile(f.ms, 0.50);
        state.counters[std::string(f.name) + "_p99_ms"] = percentile(f.ms, 0.99);
    }
    const double search50 = percentile(run.search_ms, 0.50), search99 = percentile(run.search_ms, 0.99);
    state.counters["total_p50_ratio"] = search50 > 0 ? percentile(run.total_ms, 0.50) / search50 : 0;
    state.counters["total_p99_ratio"] = search99 > 0 ? percentile(run.total_ms, 0.99) / search99 : 0;
    state.counters["p99_within_frame"] = percentile(run.total_ms, 0.99) <= 16.0 ? 1 : 0;
}

void BM_KeystrokeToStreetList_Demo(benchmark::State& state) { keystroke_to_street_list(state, demo()); }
void BM_KeystrokeToStreetList_100kStreets(benchmark::State& state) { keystroke_to_street_list(state, generated()); }
BENCHMARK(BM_KeystrokeToStreetList_Demo)->UseManualTime()->Iterations(384)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KeystrokeToStreetList_100kStreets)->UseManualTime()->Iterations(384)->Unit(benchmark::kMillisecond);

} // namespace
