// The VM in the application: the class path, the Java text numbers, the
// timer hook, string conversion and the time slices that keep the main loop
// responsive while an add-on spins.
#include <gtest/gtest.h>
#include <glib.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "common/java/xr_java.h"
#include "common/java/xr_java_keys.h"
#include "common/java/xr_java_vm.h"
#include "common/os/xr_eventhandler.h"
#include "common/os/xr_eventloop.h"
#include "support/xr_damaged_jar.h"
#include "support/xr_temp_root.h"
#include "toolkit/javart/javart_lang.h"
#include "toolkit/javart/javart_natives.h"
#include "toolkit/jvm/kojvm_zip.h"

namespace {

struct ClassPathCase {
    const char* what;
    std::vector<const char*> share;  // files of the share folder
    std::vector<const char*> addons; // files of the card's add-on folder
    bool card;
    const char* expected; // with @S for the share folder, @A for the add-on folder
};

const ClassPathCase kClassPaths[] = {
    {"share archives, then add-on jars only", {"b.zip", "a.jar", "notes.txt"}, {"Z.jar", "Y.zip", "X"}, true,
     "@S/a.jar:@S/b.zip:@A/Z.jar:"},
    {"names holding .jar anywhere count", {"old.jar.bak"}, {"p.jar.off"}, true, "@S/old.jar.bak:@A/p.jar.off:"},
    {"no card: the share folder alone", {"rt.jar"}, {}, false, "@S/rt.jar:"},
    {"nothing anywhere", {}, {}, true, ""},
};

} // namespace

TEST(JavaVm, ClassPathTakesTheShareArchivesAndTheCardsAddOnJars)
{
    for (const ClassPathCase& c : kClassPaths) {
        SCOPED_TRACE(c.what);
        XrTempRoot root;
        const std::string share = root.make_dirs("/usr/share/kestrova");
        const std::string card = root.make_dirs("/media/mmc2/map") + "/";
        const std::string addons = root.make_dirs("/media/mmc2/map/extensions/addons");
        for (const char* f : c.share)
            root.write_file(std::string("/usr/share/kestrova/") + f, "x");
        for (const char* f : c.addons)
            root.write_file(std::string("/media/mmc2/map/extensions/addons/") + f, "x");
        std::string expected = c.expected;
        for (std::size_t at; (at = expected.find("@S")) != std::string::npos;)
            expected.replace(at, 2, share);
        for (std::size_t at; (at = expected.find("@A")) != std::string::npos;)
            expected.replace(at, 2, addons);
        EXPECT_EQ(xr_java_class_path(share, c.card ? card : std::string()), expected);
    }
}

// An add-on archive that cannot be read as a ZIP archive, or whose member
// does not read whole (a flipped byte, a member that inflates past its
// size), is named and left off the class path; whole archives, other files
// and a card without add-ons give none.
TEST(JavaVm, DamagedAddOnArchivesAreNamed)
{
    XrTempRoot root;
    const std::string card = root.make_dirs("/media/mmc2/map") + "/";
    EXPECT_TRUE(xr_java_damaged_addons(card).empty()) << "no add-on folder";
    const std::string addons = root.make_dirs("/media/mmc2/map/extensions/addons") + "/";
    const std::string whole = XrTempRoot::read_file(XrTempRoot::stage_dir() + "/usr/share/kestrova-addons/KestrovaSample.jar");
    ASSERT_GT(whole.size(), 100u);
    const struct {
        const char* name;
        std::string bytes;
    } files[] = {
        {"Whole.jar", whole},
        {"Empty.jar", ""},
        {"Text.jar", "not an archive at all"},
        {"CutShort.jar", whole.substr(0, whole.size() / 2)},
        {"LostEnd.jar", whole.substr(0, whole.size() - 10)},
        {"Flipped.jar", xr_damaged_jar(whole, XrJarDamage::flipped_byte)},
        {"Past.jar", xr_damaged_jar(whole, XrJarDamage::size_short)},
        {"notes.txt", "not an add-on"},
    };
    for (const auto& f : files)
        root.write_file(std::string("/media/mmc2/map/extensions/addons/") + f.name, f.bytes);
    root.make_dirs("/media/mmc2/map/extensions/addons/Folder.jar");
    const std::vector<std::string> damaged = xr_java_damaged_addons(card);
    EXPECT_EQ(damaged, (std::vector<std::string>{"CutShort.jar", "Empty.jar", "Flipped.jar", "Folder.jar",
                                                 "LostEnd.jar", "Past.jar", "Text.jar"}));
    EXPECT_EQ(xr_java_class_path(root.make_dirs("/usr/share/kestrova"), card, damaged), addons + "Whole.jar:");
    EXPECT_TRUE(xr_java_damaged_addons(std::string()).empty()) << "no card";
}

TEST(JavaVm, TextNumbersFollowTheMessageTable)
{
    const int cases[][2] = {{0, 0},     {10, 10},   {11, 13},  {12, 14},  {44, 46},  {45, 50},   {185, 190},
                            {186, 209}, {208, 238}, {231, 334}, {232, 336}, {731, 878}, {732, 24}, {733, 64},
                            {734, 80},  {735, 3905}, {-1, -1},  {736, -1}};
    for (const auto& c : cases)
        EXPECT_EQ(xr_java_locale_message_id(c[0]), c[1]) << "number " << c[0];
}

namespace {

// An event loop that records the timeouts armed on it.
class RecordingLoop : public XrEventLoop {
public:
    bool add_timeout(int seconds, int milliseconds, XrEventHandler* handler, void* data) override
    {
        armed.push_back({seconds, milliseconds, handler, data});
        return accept;
    }
    struct Armed {
        int seconds, milliseconds;
        XrEventHandler* handler;
        void* data;
    };
    std::vector<Armed> armed;
    bool accept = true;
};

class LoopHost : public XrJavaHost {
public:
    explicit LoopHost(XrEventloopBase* loop) : loop(loop) {}
    XrEventloopBase* java_event_loop() override { return loop; }
    bool java_add_menu_item(const XrString&, std::unique_ptr<XrMenuHandler>&) override { return false; }
    void java_navigate_to(const XrPoint&, const XrString&) override {}
    void java_center_on(const XrPoint&, double) override {}
    void java_set_marker(const XrPoint*, const XrString&) override {}
    XrMapView* java_map_view() override { return nullptr; }
    XrMapWindowManager* java_window_manager() override { return nullptr; }
    XrMapWindow* java_map_window() override { return nullptr; }
    void java_redraw_map() override {}
    XrEventloopBase* loop;
};

std::vector<std::pair<int, void*>> g_fired;
void record_fire(int fired, void* data) { g_fired.emplace_back(fired, data); }

} // namespace

TEST(JavaVm, TimerHookSplitsTheDelayAndCallsBackOnce)
{
    RecordingLoop loop;
    LoopHost host(&loop);
    XrJava java(&host);
    java.start_time_slices(10000);
    g_fired.clear();
    const std::int64_t delays[] = {2500000, 999, 61000000};
    const int expected[][2] = {{2, 500}, {0, 0}, {61, 0}};
    for (std::int64_t d : delays)
        XrJava::timer_hook(d, record_fire, &loop);
    ASSERT_EQ(loop.armed.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(loop.armed[i].seconds, expected[i][0]);
        EXPECT_EQ(loop.armed[i].milliseconds, expected[i][1]);
    }
    EXPECT_TRUE(g_fired.empty());
    loop.armed[0].handler->execute(&loop, loop.armed[0].data);
    ASSERT_EQ(g_fired.size(), 1u);
    EXPECT_EQ(g_fired[0], std::make_pair(1, static_cast<void*>(&loop)));
    // A loop that refuses the timeout: the VM hears it at once.
    loop.accept = false;
    XrJava::timer_hook(1000, record_fire, nullptr);
    ASSERT_EQ(g_fired.size(), 2u);
    EXPECT_EQ(g_fired[1].first, 0);
    for (std::size_t i = 1; i < 3; ++i)
        loop.armed[i].handler->cancelled(&loop, loop.armed[i].data);
}

namespace {

// A VM of the system classes that loads classes from the test add-ons.
struct SliceVm {
    explicit SliceVm(XrJava& java)
    {
        // The add-on API's interfaces come from the shipped runtime jar.
        path = std::string(XR_TEST_ADDONS) + "/ZSpinner.jar:" + XrTempRoot::stage_dir() +
               "/usr/share/kestrova/kojvm-rt.jar";
        KoJvmParams p{};
        p.heap_size = 4u << 20;
        p.loader = [](const char* name, std::size_t n, KoJvmLoaderCompletion done, void* data, void* cp) {
            std::string cls(name, n);
            if (cls.size() > 6)
                cls.resize(cls.size() - 6);
            for (int i = 0; i < ko_jvm_embedded_class_count; ++i)
                if (cls == ko_jvm_embedded_classes[i].name) {
                    done(const_cast<unsigned char*>(ko_jvm_embedded_bytes(ko_jvm_embedded_classes[i])),
                         ko_jvm_embedded_classes[i].length, 1, data);
                    return;
                }
            ko_jvm_class_path_load(name, n, done, data, cp);
        };
        p.loader_data = path.data();
        p.timer = &XrJava::timer_hook;
        p.user_data = &java;
        vm = ko_jvm_create(&p);
        if (vm && ko_jvm_define_system_classes(vm) && ko_jvm_define_stream_classes(vm))
            thread = ko_jvm_new_thread(vm, 0);
        java.set_vm(vm, thread);
    }
    std::string path;
    KoJvmRec* vm = nullptr;
    KoJvmThread* thread = nullptr;
};

std::int64_t now_us()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The main loop's ticks while Java spins: for each, the slices of Java
// continued from the loop before it and before the redraw it asked for.
struct Probe {
    XrJava* java = nullptr;
    std::vector<long> slices_at_tick;
    std::vector<long> slices_at_redraw;
};

} // namespace

TEST(JavaVm, ASpinningAddOnLeavesTheMainLoopResponsive)
{
    RecordingLoop loop;
    LoopHost host(&loop);
    XrJava java(&host);
    SliceVm s(java);
    ASSERT_NE(s.thread, nullptr);
    bool streams = false;
    ko_jvm_init_system_streams(s.vm, s.thread, ko_stdin(), ko_stdout(), ko_stderr(),
                               [](int ok, void* d) { *static_cast<bool*>(d) = ok != 0; }, &streams);
    ASSERT_TRUE(streams);
    java.start_time_slices(10000);
    bool finished = false;
    ko_jvm_invoke_static_async(s.thread, 0, "ZSpinner", 8, "main", 4, "([Ljava/lang/String;)V", 22, nullptr,
                               [](KoJvmCat1ValueUnion*, KoJvmObjectRec*, void* d) { *static_cast<bool*>(d) = true; },
                               &finished, static_cast<KoJvmObjectRec*>(nullptr));
    // The call came back after its first slice.
    EXPECT_FALSE(finished);

    // A 20 ms timer and an idle at the redraw priority keep running while
    // Java spins: Java goes on from the loop a slice of 10 ms at a time,
    // below both, so that a due tick waits for one slice at most and every
    // tick's redraw runs before the next slice (a loaded machine makes the
    // slices fewer, never more). Java that held the loop would give no
    // ticks, or many slices between two.
    Probe probe;
    probe.java = &java;
    const guint timer = g_timeout_add(20, [](gpointer d) -> gboolean {
        auto* p = static_cast<Probe*>(d);
        p->slices_at_tick.push_back(p->java->get_resumed_slices());
        // What a map window's redraw waits for after each change.
        g_idle_add_full(G_PRIORITY_HIGH_IDLE + 20, [](gpointer q) -> gboolean {
            auto* p = static_cast<Probe*>(q);
            p->slices_at_redraw.push_back(p->java->get_resumed_slices());
            return G_SOURCE_REMOVE;
        }, p, nullptr);
        return G_SOURCE_CONTINUE;
    }, &probe);
    const std::int64_t end = now_us() + 120 * 1000000LL;
    while (probe.slices_at_tick.size() < 50 && now_us() < end)
        g_main_context_iteration(nullptr, TRUE);
    g_source_remove(timer);
    // The last tick's redraw, before the probe goes.
    while (probe.slices_at_redraw.size() < probe.slices_at_tick.size())
        g_main_context_iteration(nullptr, TRUE);
    ASSERT_EQ(probe.slices_at_tick.size(), 50u) << "the main loop's timer stopped while Java ran";
    long most_between = 0;
    for (std::size_t i = 1; i < probe.slices_at_tick.size(); ++i)
        most_between = std::max(most_between, probe.slices_at_tick[i] - probe.slices_at_tick[i - 1]);
    EXPECT_LE(most_between, 3) << "slices of Java between two ticks of 20 ms";
    EXPECT_GT(probe.slices_at_tick.back() - probe.slices_at_tick.front(), 0) << "Java went on";
    // Each tick's redraw ran before Java's next slice.
    EXPECT_EQ(probe.slices_at_redraw, probe.slices_at_tick);

    // Java made progress meanwhile.
    KoJvmClassRec* c = ko_jvm_find_class(s.vm, "ZSpinner", 8);
    ASSERT_NE(c, nullptr);
    KoJvmFieldRec* f = ko_jvm_find_field(s.vm, c, "turns", "J");
    ASSERT_NE(f, nullptr);
    EXPECT_GT(ko_jvm_get_long_field(s.vm, nullptr, f), 10000);
    java.stop_time_slices();
    java.set_vm(nullptr, nullptr);
    ko_jvm_destroy(s.vm);
}

// A surrogate pair is one character of the navigator's text, and back; a
// lone surrogate is U+FFFD.
TEST(JavaVm, StringsConvertByCharacter)
{
    XrJava java(nullptr);
    KoJvmParams p{};
    p.heap_size = 2u << 20;
    p.user_data = &java;
    KoJvmRec* vm = ko_jvm_create(&p);
    ASSERT_NE(vm, nullptr);
    ASSERT_TRUE(ko_jvm_define_system_classes(vm));
    // "a", U+1F600 as its surrogate pair, a lone high surrogate, "b".
    KoJvmObjectRec* s = ko_jvm_new_string(vm, 5);
    ASSERT_NE(s, nullptr);
    const std::uint16_t units[] = {'a', 0xD83D, 0xDE00, 0xD83D, 'b'};
    std::memcpy(ko_jvm_string_chars(vm, s), units, sizeof units);
    XrString out;
    XrJava::unwrap_string(vm, s, out);
    ASSERT_EQ(out.length(), 4);
    EXPECT_EQ(out.c_str()[0], L'a');
    EXPECT_EQ(out.c_str()[1], 0x1F600);
    EXPECT_EQ(out.c_str()[2], 0xFFFD);
    EXPECT_EQ(out.c_str()[3], L'b');
    KoJvmObjectRec* back = XrJava::wrap_string(vm, out);
    ASSERT_NE(back, nullptr);
    const std::uint16_t again[] = {'a', 0xD83D, 0xDE00, 0xFFFD, 'b'};
    ASSERT_EQ(ko_jvm_string_length(vm, back), 5);
    EXPECT_EQ(std::memcmp(ko_jvm_string_chars(vm, back), again, sizeof again), 0);
    // An empty text is an empty Java string, and back.
    KoJvmObjectRec* empty = XrJava::wrap_string(vm, XrString());
    ASSERT_NE(empty, nullptr);
    XrJava::unwrap_string(vm, empty, out);
    EXPECT_EQ(out.length(), 0);
    ko_jvm_destroy(vm);
}
