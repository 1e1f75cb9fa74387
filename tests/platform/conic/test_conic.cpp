// The connectivity stand-in's offline device: connects fail, a link that is
// up goes down, and the network query follows the test's switch and the
// environment variable of whole-program tests.
#include "platform/conic/conic.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

namespace {

// The two vectors grow in step, one entry each per event, so the same index in both describes the
// same event.
struct Seen {
    std::vector<ConIcConnectionStatus> statuses;
    std::vector<ConIcConnectionError> errors;
};

// Matches the signal's C callback signature. The data pointer must be the address of a Seen that
// lives as long as the connection can emit.
void on_event(ConIcConnection*, ConIcConnectionEvent* event, gpointer data)
{
    auto* seen = static_cast<Seen*>(data);
    seen->statuses.push_back(con_ic_connection_event_get_status(event));
    seen->errors.push_back(con_ic_connection_event_get_error(event));
}

// Runs the main loop until the connection object has heard count events.
bool wait_events(const Seen& seen, size_t count)
{
    // Events that came before the call count too: if enough are there already, the loop never
    // turns. Each turn blocks until some source is ready, so the 1000 caps loop turns, not time.
    for (int i = 0; i < 1000 && seen.statuses.size() < count; ++i)
        g_main_context_iteration(nullptr, TRUE);
    return seen.statuses.size() >= count;
}

class ConicOfflineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Cleared on both sides of a test, so neither an inherited value nor the one set by a test
        // decides what the next one sees.
        unsetenv("KESTROVA_CONIC_OFFLINE");
        con_ic_standin_reset();
        connection = con_ic_connection_new();
        g_object_set(connection, "automatic-connection-events", TRUE, nullptr);
        // The handler keeps a pointer to the member seen. TearDown drops the connection before the
        // fixture and its vectors are destroyed.
        g_signal_connect(connection, "connection-event", G_CALLBACK(on_event), &seen);
    }
    void TearDown() override
    {
        g_object_unref(connection);
        con_ic_standin_reset();
        unsetenv("KESTROVA_CONIC_OFFLINE");
    }
    ConIcConnection* connection = nullptr;
    Seen seen;
};

} // namespace

TEST_F(ConicOfflineTest, AnOfflineDeviceRefusesLinksAndDropsTheOneUp)
{
    EXPECT_TRUE(con_ic_network_available());
    // TRUE says only that the request was accepted. The outcome comes later as an event, which is
    // why the loop has to run before statuses[0] is read.
    ASSERT_TRUE(con_ic_connection_connect(connection, CON_IC_CONNECT_FLAG_NONE));
    ASSERT_TRUE(wait_events(seen, 1));
    EXPECT_EQ(seen.statuses[0], CON_IC_STATUS_CONNECTED);
    ASSERT_NE(con_ic_standin_link(), nullptr);

    con_ic_standin_set_offline(TRUE);
    EXPECT_FALSE(con_ic_network_available());
    EXPECT_EQ(con_ic_standin_link(), nullptr);
    // The loop isn't run between the switch and this check: the disconnect event must be delivered
    // inside con_ic_standin_set_offline itself.
    ASSERT_EQ(seen.statuses.size(), 2u);
    EXPECT_EQ(seen.statuses[1], CON_IC_STATUS_DISCONNECTED);

    // Offline, the request is still accepted. The refusal shows in the third event, as a
    // disconnected status with the error beside it.
    ASSERT_TRUE(con_ic_connection_connect(connection, CON_IC_CONNECT_FLAG_NONE));
    ASSERT_TRUE(wait_events(seen, 3));
    EXPECT_EQ(seen.statuses[2], CON_IC_STATUS_DISCONNECTED);
    EXPECT_EQ(seen.errors[2], CON_IC_CONNECTION_ERROR_CONNECTION_FAILED);
    EXPECT_EQ(con_ic_standin_link(), nullptr);

    // Back online, a link comes up again; a reset is online too.
    con_ic_standin_set_offline(FALSE);
    ASSERT_TRUE(con_ic_connection_connect(connection, CON_IC_CONNECT_FLAG_NONE));
    ASSERT_TRUE(wait_events(seen, 4));
    EXPECT_EQ(seen.statuses[3], CON_IC_STATUS_CONNECTED);
    con_ic_standin_set_offline(TRUE);
    con_ic_standin_reset();
    EXPECT_TRUE(con_ic_network_available());
}

TEST_F(ConicOfflineTest, TheEnvironmentTakesTheDeviceOffline)
{
    // The variable is looked at on each query, not once at the start: "1" turns the answer to
    // FALSE here and "0" turns it back below, with no reset between.
    setenv("KESTROVA_CONIC_OFFLINE", "1", 1);
    EXPECT_FALSE(con_ic_network_available());
    ASSERT_TRUE(con_ic_connection_connect(connection, CON_IC_CONNECT_FLAG_NONE));
    ASSERT_TRUE(wait_events(seen, 1));
    EXPECT_EQ(seen.errors[0], CON_IC_CONNECTION_ERROR_CONNECTION_FAILED);
    setenv("KESTROVA_CONIC_OFFLINE", "0", 1);
    EXPECT_TRUE(con_ic_network_available());
}
