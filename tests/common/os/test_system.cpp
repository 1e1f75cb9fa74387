// System services on the libosso stand-in: hardware events, device mode,
// shutdown, memory figures and the browser.
#include "common/os/xr_systemmaemo.h"
#include "platform/conic/conic.h"
#include "platform/osso/libosso.h"
#include "support/xr_temp_root.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class Observer : public XrSystemObserver {
public:
    Observer(std::vector<std::string>& log_, const char* name_) : log(log_), name(name_) {}
    void system_event(int flags) override { log.push_back(name + " " + std::to_string(flags)); }
    // A reference to the fixture's log, shared by both observers and the exit handler, so that the
    // order between them can be compared.
    std::vector<std::string>& log;
    std::string name;
};

class AppExit : public XrApplicationExit {
public:
    explicit AppExit(std::vector<std::string>& log_) : log(log_) {}
    void exit(int status) override { log.push_back("exit " + std::to_string(status)); }
    std::vector<std::string>& log;
};

using Log = std::vector<std::string>;

osso_hw_state_t hw_state(bool shutdown, bool memory_low, bool inactive, osso_devmode_t mode = OSSO_DEVMODE_NORMAL)
{
    osso_hw_state_t s = {};
    s.shutdown_ind = shutdown;
    s.memory_low_ind = memory_low;
    s.system_inactivity_ind = inactive;
    s.sig_device_mode_ind = mode;
    return s;
}

// The osso context outlives the system object that listens to it.
struct OssoContext {
    OssoContext()
    {
        // The reset comes before the context is created, so that settings from an earlier test,
        // such as failing initialization, cannot affect it.
        osso_standin_reset();
        osso_standin_set_browser(nullptr);
        context = osso_initialize("kestrova", "20060616", FALSE, nullptr);
    }
    ~OssoContext()
    {
        osso_deinitialize(context);
        osso_standin_reset();
    }
    osso_context_t* context;
};

class SystemTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(osso, nullptr);
        // The event handling finds the system and the exit handler through this registry, not
        // through the fixture. Observers are told only while "XrSystem" is registered.
        XrSingleton::set_instance(XrString("XrSystem"), static_cast<XrSystem*>(&system));
        XrSingleton::set_instance(XrString("XrApplicationProvider"), static_cast<XrApplicationExit*>(&app));
        system.add_listener(&first);
        system.add_listener(&second);
    }
    void TearDown() override
    {
        // The registered objects are members of the fixture, so their entries must go before the
        // members are destroyed.
        XrSingleton::set_instance(XrString("XrSystem"), nullptr);
        XrSingleton::set_instance(XrString("XrApplicationProvider"), nullptr);
        set_browser_context(nullptr);
    }

    OssoContext context;
    // Must stay below context, because members are initialized in the order of their declaration.
    osso_context_t* osso = context.context;
    Log log;
    Observer first{log, "first"};
    Observer second{log, "second"};
    AppExit app{log};
    XrSystemMaemo system;
};

} // namespace

// The number an observer gets is a sum of flags: 1 for shutdown, 2 for memory low and 4 for
// inactivity, so memory low with inactivity gives 6. A change of device mode alone sends nothing,
// but is seen in get_device_mode(). On shutdown both observers are told before the application
// exits. The cases share one system, so the last one also shows the mode returning from offline to
// normal.
TEST_F(SystemTest, HardwareEvents)
{
    ASSERT_TRUE(system.start(osso));
    EXPECT_EQ(system.get_device_mode(), XrSystem::device_mode_normal);
    struct Case {
        const char* name;
        osso_hw_state_t state;
        Log log;
        int mode;
    } cases[] = {
        {"memory low", hw_state(false, true, false), {"first 2", "second 2"}, XrSystem::device_mode_normal},
        {"inactive and memory low", hw_state(false, true, true), {"first 6", "second 6"}, XrSystem::device_mode_normal},
        {"flight mode only", hw_state(false, false, false, OSSO_DEVMODE_FLIGHT), {}, XrSystem::device_mode_offline},
        {"shutdown", hw_state(true, false, false), {"first 1", "second 1", "exit 0"}, XrSystem::device_mode_normal},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log.clear();
        osso_standin_emit_hw_event(&c.state);
        EXPECT_EQ(log, c.log);
        EXPECT_EQ(system.get_device_mode(), c.mode);
    }
}

// The device is offline in flight mode and while the connectivity layer
// has no network; online again when both allow it.
TEST_F(SystemTest, DeviceStateFollowsFlightModeAndTheNetwork)
{
    ASSERT_TRUE(system.start(osso));
    // No hardware event is sent here; the change comes from the connectivity layer alone.
    con_ic_standin_set_offline(TRUE);
    EXPECT_EQ(system.get_device_mode(), XrSystem::device_mode_offline);
    con_ic_standin_set_offline(FALSE);
    EXPECT_EQ(system.get_device_mode(), XrSystem::device_mode_normal);
    osso_hw_state_t flight = hw_state(false, false, false, OSSO_DEVMODE_FLIGHT);
    osso_standin_emit_hw_event(&flight);
    EXPECT_EQ(system.get_device_mode(), XrSystem::device_mode_offline);
    // This event also carries memory low, but what ends the offline state is its normal mode,
    // given by the default argument.
    osso_hw_state_t normal = hw_state(false, true, false);
    osso_standin_emit_hw_event(&normal);
    EXPECT_EQ(system.get_device_mode(), XrSystem::device_mode_normal);
    con_ic_standin_reset();
}

TEST_F(SystemTest, EventsWithNothingRegistered)
{
    ASSERT_TRUE(system.start(osso));
    // The observers stay attached to the system, yet with the registry empty the event reaches
    // neither them nor the exit handler. Even the shutdown flag must pass without effect.
    XrSingleton::set_instance(XrString("XrSystem"), nullptr);
    XrSingleton::set_instance(XrString("XrApplicationProvider"), nullptr);
    osso_hw_state_t state = hw_state(true, true, false);
    osso_standin_emit_hw_event(&state);
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(system.get_device_mode(), XrSystem::device_mode_normal);
    // A removed observer is no longer told.
    XrSingleton::set_instance(XrString("XrSystem"), static_cast<XrSystem*>(&system));
    system.remove_listener(&first);
    state = hw_state(false, true, false);
    osso_standin_emit_hw_event(&state);
    EXPECT_EQ(log, Log({"second 2"}));
}

TEST_F(SystemTest, StartNeedsAContext)
{
    XrSystemMaemo other;
    EXPECT_FALSE(other.start(nullptr));
    osso_standin_set_init_fails(TRUE);
    EXPECT_EQ(osso_initialize("kestrova", "20060616", FALSE, nullptr), nullptr);
    // Switched back first, so that the refusal below comes from the empty application name.
    osso_standin_set_init_fails(FALSE);
    EXPECT_EQ(osso_initialize("", "1", FALSE, nullptr), nullptr);
}

TEST_F(SystemTest, OpenUrlInBrowser)
{
    // Without a browser context the call fails before any request is sent, as the count of 0
    // shows.
    EXPECT_FALSE(open_url_in_browser(XrString("http://example.invalid/")));
    EXPECT_EQ(osso_standin_rpc_count(), 0u);
    set_browser_context(osso);
    EXPECT_TRUE(open_url_in_browser(XrString("http://example.invalid/page?x=\xe9")));
    ASSERT_EQ(osso_standin_rpc_count(), 1u);
    const gchar *service, *method, *argument;
    ASSERT_TRUE(osso_standin_rpc_get(0, &service, &method, &argument));
    EXPECT_STREQ(service, "osso_browser");
    EXPECT_STREQ(method, "load_url");
    // The character 0xE9 arrives as that single byte; as UTF-8 it would be two.
    EXPECT_STREQ(argument, "http://example.invalid/page?x=\xe9");
    osso_standin_set_rpc_result(OSSO_RPC_ERROR);
    // A failed request is passed on as false, although the context is set.
    EXPECT_FALSE(open_url_in_browser(XrString("http://example.invalid/")));
}

TEST_F(SystemTest, MemoryAndCardRoot)
{
    EXPECT_GT(system.get_total_ram(), 0u);
    EXPECT_LE(system.get_free_ram(), system.get_total_ram());
    // Must exist before get_card_root() is called, since the expected path lies below its
    // directory. The result ends in a slash, so file names can be appended directly.
    XrTempRoot root;
    EXPECT_EQ(std::string(wide_to_narrow_static(get_card_root().c_str())), root.dir() + "/media/mmc1/");
}
