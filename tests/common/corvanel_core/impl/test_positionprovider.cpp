/*
 * Runs XrPositionProviderImpl against stub producers, fake settings, a fake map and a loop whose
 * timers fire by hand, so that producer choice, retries and teardown are tested without a device
 * or waiting. A test first sets the fake settings, then calls make(), which hands two stubs to the
 * provider and initializes it. After that it changes stub status or fix flags, or saves the
 * settings, and reads the outcome from the stubs' call counters, the listener's counts and the
 * timeouts pending in the loop. In these tests status 0 stands for connected and 1 for not
 * connected.
 */
#include "common/corvanel_core/impl/xr_positionproviderimpl.h"
#include "common/corvanel_core/impl/fake_loop.h"
#include "common/corvanel_core/impl/position_doubles.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// Counts the calls it gets and does nothing else with them: connect() and reconnect() leave the
// status as it was, so a test must call set_status itself to play the result of a connection
// attempt.
class StubProducer : public XrPositionProducer {
public:
    explicit StubProducer(int* deleted_ = nullptr) : deleted(deleted_) {}
    ~StubProducer() override
    {
        // Stubs that live on the stack of a test pass no counter, so only those made by make() are
        // counted.
        if (deleted != nullptr)
            ++*deleted;
    }
    void connect() override { ++connects; }
    void disconnect() override { ++disconnects; }
    void reconnect() override { ++reconnects; }
    int get_status() override { return status; }
    XrPositionInfo& get_position_info() override { return info; }

    // Notifies even when the value stays the same, which lets a test send a state change from 1 to
    // 1. Writing the status field directly changes what get_status answers without any
    // notification.
    void set_status(int s)
    {
        status = s;
        notify_state_changed();
    }
    // A new position with or without a fix; true when a listener handled it.
    bool report(bool fix)
    {
        info.set_fix(fix);
        return notify_position_updated();
    }

    int* deleted;
    int status = 1;
    int connects = 0, disconnects = 0, reconnects = 0;
    XrPositionInfo info;
};

// Holds the fakes and the provider under test. The provider is declared after the fakes and after
// the deleted counter, so it is destroyed before them; its destructor deletes the stubs, and they
// still write to that counter.
class PositionProviderTest : public ::testing::Test {
protected:
    // Makes the provider with producers named "GPSD" and "Wifi".
    void make(bool initialize = true)
    {
        provider = std::make_unique<XrPositionProviderImpl>();
        // The raw pointers are taken before release() because the provider becomes the owner. gpsd
        // and wifi dangle once the provider is reset.
        auto made_gpsd = std::make_unique<StubProducer>(&deleted);
        auto made_wifi = std::make_unique<StubProducer>(&deleted);
        gpsd = made_gpsd.get();
        wifi = made_wifi.get();
        // The order matters: GPSD is added first, so it is the one chosen when the setting is
        // empty or unknown.
        provider->add_producer(made_gpsd.release(), XrString("GPSD"));
        provider->add_producer(made_wifi.release(), XrString("Wifi"));
        // Added before initialize(), so the producer change reported during initialization is
        // counted as well.
        provider->add_listener(&listener);
        if (initialize)
            provider->initialize();
    }
    // Counts the timeouts held under the provider and a null second argument, the same pair the
    // tests pass to loop.fire.
    int retries() const { return loop.pending(provider.get(), nullptr); }
    // Looks at the first timeout whoever owns it, and gives -1 when there is none. Tests therefore
    // check that retries() is 1 before they rely on the delay.
    int retry_delay() const { return loop.timeouts.empty() ? -1 : loop.timeouts[0].ms; }

    FakeLoop loop;
    FakeApplication app{&loop};
    FakeSettings settings;
    FakeMap map;
    ProviderListener listener;
    int deleted = 0;
    std::unique_ptr<XrPositionProviderImpl> provider;
    StubProducer* gpsd = nullptr;
    StubProducer* wifi = nullptr;
};

} // namespace

TEST_F(PositionProviderTest, EmptyProviderSettingEnablesTheFirstAndTheSecondary)
{
    settings.secondary = XrString("Wifi");
    make();
    EXPECT_TRUE(gpsd->is_active());
    EXPECT_TRUE(wifi->is_active());
    EXPECT_EQ(listener.producers, 1);
    EXPECT_EQ(map.listeners.size(), 2u);
    // The settings provider now tells the provider of changes.
    settings.provider = XrString("Wifi");
    // With the secondary cleared and Wifi named as provider, GPSD has no role left: it is
    // deactivated and disconnected once, while Wifi stays active.
    settings.secondary = XrString();
    settings.save();
    EXPECT_FALSE(gpsd->is_active());
    EXPECT_EQ(gpsd->disconnects, 1);
    EXPECT_TRUE(wifi->is_active());
}

TEST_F(PositionProviderTest, UnknownProducerNameFallsBackToTheFirst)
{
    settings.provider = XrString("Galileo");
    make();
    EXPECT_TRUE(gpsd->is_active());
    EXPECT_FALSE(wifi->is_active());
    // The fallback is also written back to the settings, so the unknown name does not survive
    // initialization.
    EXPECT_TRUE(settings.provider == XrString("GPSD"));
    EXPECT_EQ(listener.producers, 1);
}

TEST_F(PositionProviderTest, OnlyTheCurrentProducersPositionsPassOn)
{
    settings.secondary = XrString("Wifi");
    make();
    gpsd->set_status(0);
    wifi->set_status(0);
    // Both connected, only the second has a fix: it is current.
    wifi->info.set_fix(true);
    // GPSD is connected but has no fix while Wifi has one, so its report stops at the provider and
    // the listener's count stays 0.
    EXPECT_FALSE(gpsd->report(false));
    EXPECT_EQ(listener.positions, 0);
    // report() passes back the listener's answer, so the listener must answer true here for a
    // delivered position to differ from a dropped one.
    listener.set_handled = true;
    EXPECT_TRUE(wifi->report(true));
    EXPECT_EQ(listener.positions, 1);
    EXPECT_EQ(provider->get_current_producer(), wifi);
    // As soon as the first has a fix, it wins.
    gpsd->info.set_fix(true);
    EXPECT_EQ(provider->get_current_producer(), gpsd);
    EXPECT_FALSE(wifi->report(true));
    EXPECT_EQ(listener.positions, 1);
    EXPECT_TRUE(gpsd->report(true));
    EXPECT_EQ(listener.positions, 2);
    // Without any fix the first connected one is current.
    gpsd->info.set_fix(false);
    wifi->info.set_fix(false);
    EXPECT_EQ(provider->get_current_producer(), gpsd);
    // No notification is sent here, so the next line also shows that the current producer is
    // worked out from the status at the time of the call.
    gpsd->status = 1;
    EXPECT_EQ(provider->get_current_producer(), wifi);
}

TEST_F(PositionProviderTest, PositionInfoIsACopyOfTheCurrentProducers)
{
    make();
    gpsd->set_status(0);
    gpsd->info.set_fix(true);
    gpsd->info.set_coordinate(XrCoordinate(24.9, 60.2));
    // The checks on info come before the second call, since that call may rewrite the copy behind
    // the reference.
    XrPositionInfo& info = provider->get_position_info();
    EXPECT_TRUE(info.has_fix());
    EXPECT_EQ(info.get_coordinate(), XrCoordinate(24.9, 60.2));
    // No current producer: the previous copy with its fix flag cleared.
    gpsd->status = 1;
    XrPositionInfo& again = provider->get_position_info();
    EXPECT_FALSE(again.has_fix());
    EXPECT_EQ(again.get_coordinate(), XrCoordinate(24.9, 60.2));
    EXPECT_TRUE(provider->get_position_producer_name(gpsd) == XrString("GPSD"));
    // Never added to the provider, so it has no name there and the fixed text is returned.
    StubProducer stranger;
    EXPECT_TRUE(provider->get_position_producer_name(&stranger) == XrString("Not available"));
}

TEST_F(PositionProviderTest, RetriesAfterFiveSecondsThenEveryThirty)
{
    // Autoconnect seen for the first time counts as switched on.
    make();
    ASSERT_EQ(retries(), 1);
    EXPECT_EQ(retry_delay(), 5000);
    // A retry is already pending, so this must neither add a second timeout nor change the delay
    // of the first.
    provider->check_connection();
    ASSERT_EQ(retries(), 1);
    EXPECT_EQ(retry_delay(), 5000);
    // The first firing reconnects the active producer and, as the status is still 1, schedules the
    // next try with the longer delay: 5000 ms, then 30000 ms from there on.
    loop.fire(provider.get(), nullptr);
    EXPECT_EQ(gpsd->reconnects, 1);
    EXPECT_EQ(wifi->reconnects, 0); // not active
    ASSERT_EQ(retries(), 1);
    EXPECT_EQ(retry_delay(), 30000);
    loop.fire(provider.get(), nullptr);
    EXPECT_EQ(gpsd->reconnects, 2);
    // Connected: the next firing reconnects nothing and stops.
    gpsd->set_status(0);
    EXPECT_EQ(listener.states, 1);
    loop.fire(provider.get(), nullptr);
    EXPECT_EQ(retries(), 0);
    // Falling back to not connected with autoconnect: again in 30 s.
    gpsd->set_status(1);
    ASSERT_EQ(retries(), 1);
    EXPECT_EQ(retry_delay(), 30000);
    // connect cancels the timer and connects the active producers.
    provider->connect();
    EXPECT_EQ(retries(), 0);
    EXPECT_EQ(gpsd->connects, 1);
    EXPECT_EQ(wifi->connects, 0);
}

TEST_F(PositionProviderTest, ConnectDisabledStopsRetries)
{
    make();
    // Disabling disconnects the active producer and also drops the pending retry; the later drop
    // from 0 to 1 and check_connection() must not bring it back.
    provider->set_connect_enabled(false);
    EXPECT_EQ(gpsd->disconnects, 1);
    EXPECT_FALSE(provider->is_connect_enabled());
    gpsd->set_status(0);
    gpsd->set_status(1);
    EXPECT_EQ(retries(), 0);
    provider->check_connection();
    EXPECT_EQ(retries(), 0);
    // Enabling again starts with the short delay of 5000 ms, not the 30000 ms used after a lost
    // connection.
    provider->set_connect_enabled(true);
    EXPECT_EQ(retries(), 1);
    EXPECT_EQ(retry_delay(), 5000);
    provider->disconnect();
    EXPECT_EQ(retries(), 0);
}

TEST_F(PositionProviderTest, SwitchingAutoconnectOnStartsRetrying)
{
    settings.autoconnect = false;
    make();
    EXPECT_EQ(retries(), 0);
    // Status changes without autoconnect schedule nothing.
    gpsd->set_status(1);
    EXPECT_EQ(retries(), 0);
    settings.autoconnect = true;
    // Saving is what tells the provider about the change; setting the field alone schedules
    // nothing.
    settings.save();
    ASSERT_EQ(retries(), 1);
    EXPECT_EQ(retry_delay(), 5000);
}

TEST_F(PositionProviderTest, StateChangesOfInactiveProducersAreIgnored)
{
    make();
    wifi->set_status(0);
    EXPECT_EQ(listener.states, 0);
    EXPECT_TRUE(provider->is_connected()); // any producer counts
    EXPECT_TRUE(provider->is_active());
}

TEST_F(PositionProviderTest, DestructionDeletesTheProducersAndLeavesNothingBehind)
{
    make();
    provider->check_connection();
    StubProducer outside;
    // Has no deletion counter and is not owned by the provider, so two deletions and one remaining
    // listener show that the provider removed just its own producers.
    map.listeners.push_back(&outside); // an outside draw listener stays
    provider.reset();
    EXPECT_EQ(deleted, 2);
    EXPECT_EQ(map.listeners.size(), 1u);
    EXPECT_TRUE(loop.timeouts.empty());
    EXPECT_EQ(settings.get_listener_count(), 0);
}

TEST_F(PositionProviderTest, NewMapTakesTheProducersAsDrawListeners)
{
    map.open = false;
    make();
    EXPECT_TRUE(map.listeners.empty());
    map.open = true;
    provider->map_initialized();
    EXPECT_EQ(map.listeners.size(), 2u);
    // GPSD is already registered, so the count stays 2: registering twice must not add a second
    // entry.
    provider->register_map_draw_listener(gpsd);
    EXPECT_EQ(map.listeners.size(), 2u);
    EXPECT_DEATH(provider->register_map_draw_listener(nullptr), "listener");
}

TEST_F(PositionProviderTest, WithoutApplicationOrSettingsNothingBreaks)
{
    XrSingleton::set_instance(XrString("XrApplicationProvider"), nullptr);
    XrSingleton::set_instance(XrString("XrAppSettingsProvider"), nullptr);
    make();
    EXPECT_TRUE(gpsd->is_active());
    provider->check_connection();
    gpsd->set_status(1);
    EXPECT_TRUE(loop.timeouts.empty());
    EXPECT_EQ(listener.states, 0);
    // The provider is destroyed while both singletons are still null, so its destructor is tested
    // without them too; the fakes are put back only afterwards.
    provider.reset();
    XrSingleton::set_instance(XrString("XrApplicationProvider"), &app);
    XrSingleton::set_instance(XrString("XrAppSettingsProvider"), &settings);
}
