// kestrova-gpsd-helper: starts GPS over Bluetooth, connects to gpsd in raw
// mode and copies the receiver's NMEA sentences to standard output in whole
// lines, until gpsd reports over D-Bus that the receiver is gone.

#include "common/base/xr_root.h"
#include "kestrova-gpsd-helper/xr_debug_log.h"
#include "kestrova-gpsd-helper/xr_gps_compat.h"
#include "kestrova-gpsd-helper/xr_gpsd_relay.h"
#include "kestrova-gpsd-helper/xr_nmea_stream.h"
#include "platform/gpsbt/gpsbt.h"

#include <dbus/dbus-glib-lowlevel.h>
#include <dbus/dbus.h>
#include <glib-object.h>
#include <glib.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <unistd.h>

namespace {

// Exit statuses.
enum : int {
    // These cover the failures of start-up. The relay's own statuses 20 to 23 also reach the exit
    // through finish(), so a new value here has to keep clear of them.
    EXIT_NO_NONBLOCKING_OUTPUT = 10,
    EXIT_NO_MAIN_LOOP = 11,
    EXIT_NO_DBUS = 12,
    EXIT_NO_DBUS_FILTER = 13,
    EXIT_GPSBT_FAILED = 14,
    EXIT_NO_GPSD = 15,
    EXIT_DIALOG_CANCELLED = 42,
};

constexpr const char* SERVICE_NAME = "com.kestrovatech.gpsd-helper";
constexpr const char* MATCH_RULE = "type='signal',interface='org.gpsd'";
constexpr int CONNECT_ATTEMPTS = 3;

// The process-wide state.
struct XrGpsdHelper {
    int output_fd = 1;
    XrNmeaLog nmea_log;
    XrDebugLog debug;
    bool timing = false;
    GMainLoop* loop = nullptr;
    DBusConnection* bus = nullptr;
    gpsbt_t gpsbt{};
    gps_data_t* gps = nullptr;
    // Created only once the gpsd socket is known. It holds references to nmea_log and debug above,
    // so it stays declared after them: members are destroyed in reverse order.
    std::unique_ptr<XrGpsdRelay> relay;
};

XrGpsdHelper g_helper;

// Logs nothing when the error is not set, so it can be called straight after a D-Bus call that may
// have succeeded.
void log_dbus_error(const DBusError& error)
{
    if (dbus_error_is_set(&error))
        g_helper.debug.log("D-BUS error: %s / %s", error.name, error.message);
}

// Takes start-up down in reverse: the gpsd connection first, then GPS over Bluetooth. After
// connect_gpsd() has given up, gps is null and only the Bluetooth part is stopped. Resetting gps
// keeps a second call from closing the same connection twice.
void clean_up()
{
    if (g_helper.gps != nullptr) {
        xr_set_nonblocking(xr_gps_fd(g_helper.gps), false);
        xr_gps_close(g_helper.gps);
        g_helper.gps = nullptr;
    }
    gpsbt_stop(&g_helper.gpsbt);
    std::memset(&g_helper.gpsbt, 0, sizeof(g_helper.gpsbt));
}

// The way out once start_gpsbt() has succeeded, since a plain return from main() would skip
// clean_up(). Main loop callbacks use it too, so they end the process without going back to the
// loop.
[[noreturn]] void finish(int status)
{
    clean_up();
    std::exit(status);
}

// The relay's status, when it is not KEEP_RUNNING, becomes the exit status unchanged: end of input
// exits with 21. Returning TRUE keeps the watch installed for the next input.
gboolean on_gpsd_input(GIOChannel*, GIOCondition, gpointer)
{
    const int status = g_helper.relay->on_input();
    if (status != XrGpsdRelay::KEEP_RUNNING)
        finish(status);
    return TRUE;
}

DBusHandlerResult gpsd_filter(DBusConnection*, DBusMessage* message, void*)
{
    XrDebugLog& debug = g_helper.debug;
    debug.log("gpsd_filter");
    if (message == nullptr) {
        debug.log("No message");
        return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
    }
    debug.log("%s: D-BUS message `%s'", "gpsd_filter", dbus_message_type_to_string(dbus_message_get_type(message)));
    const struct {
        const char* format;
        const char* value;
    } fields[] = {
        {"  path:        %s", dbus_message_get_path(message)},
        {"  interface:   %s", dbus_message_get_interface(message)},
        {"  member:      %s", dbus_message_get_member(message)},
        {"  destination: %s", dbus_message_get_destination(message)},
        {"  sender:      %s", dbus_message_get_sender(message)},
        {"  signature:   %s", dbus_message_get_signature(message)},
    };
    // A header field the message does not carry comes back as null and is skipped, because it
    // could not be passed to %s.
    for (const auto& field : fields)
        if (field.value != nullptr)
            debug.log(field.format, field.value);

    // Other messages are left unhandled so that further handlers on the connection still get them.
    if (!dbus_message_is_signal(message, "org.gpsd", "status_changed"))
        return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;

    DBusError error;
    dbus_error_init(&error);
    const char* name = nullptr;
    double value = 0.0;
    if (!dbus_message_get_args(message, &error, DBUS_TYPE_STRING, &name, DBUS_TYPE_DOUBLE, &value,
                               DBUS_TYPE_INVALID)) {
        log_dbus_error(error);
        dbus_error_free(&error);
        return DBUS_HANDLER_RESULT_HANDLED;
    }
    // `name` points into the message and is not freed here; it is valid only as long as the
    // message is.
    debug.log("status_changed: %s=%f", name, value);
    // A value of zero means the receiver is gone and ends the helper with status 0. Before
    // connect_gpsd() has stored a connection, the same signal is only logged.
    if (g_helper.gps != nullptr && value == 0.0) {
        debug.log("GPSD disconnected");
        finish(0);
    }
    return DBUS_HANDLER_RESULT_HANDLED;
}

// Joins the system bus; an exit status on failure, 0 on success.
int connect_dbus()
{
    XrDebugLog& debug = g_helper.debug;
    DBusError error;
    dbus_error_init(&error);
    g_helper.bus = dbus_bus_get(DBUS_BUS_SYSTEM, &error);
    if (g_helper.bus == nullptr) {
        debug.log("Failed to initialize D-BUS connection");
        log_dbus_error(error);
        dbus_error_free(&error);
        return EXIT_NO_DBUS;
    }
    // Ties the connection to the default GLib context, so gpsd_filter() is called from the loop
    // that main() runs.
    dbus_connection_setup_with_g_main(g_helper.bus, nullptr);

    dbus_error_free(&error);
    dbus_error_init(&error);
    // Failing to get the name, or to add the match below, is logged but does not stop start-up;
    // only a missing bus or filter does.
    dbus_bus_request_name(g_helper.bus, SERVICE_NAME, 0, &error);
    log_dbus_error(error);

    dbus_error_free(&error);
    dbus_error_init(&error);
    dbus_bus_add_match(g_helper.bus, MATCH_RULE, &error);
    log_dbus_error(error);
    dbus_error_free(&error);

    if (!dbus_connection_add_filter(g_helper.bus, gpsd_filter, nullptr, nullptr)) {
        debug.log("Failed to set GPSD D-BUS filter");
        return EXIT_NO_DBUS_FILTER;
    }
    return 0;
}

// Starts GPS over Bluetooth; an exit status on failure, 0 on success.
int start_gpsbt()
{
    char error_text[1024] = "";
    const int rc = gpsbt_start(nullptr, 0, 0, 0, error_text, sizeof(error_text), 0, &g_helper.gpsbt);
    if (rc >= 0)
        return 0;
    // errno is saved first because the logging that follows may change it.
    const int err = errno;
    g_helper.debug.log("Failed to start GPSBT: %s, ret=%d, errno=%s(%d)", error_text, rc, std::strerror(err), err);
    // A cancelled dialog gets its own status, so the parent process can tell it from a real
    // Bluetooth failure, which gives 14.
    if (err == ECANCELED || err == ENODATA) {
        g_helper.debug.log("Got dialog cancel errno %d: exiting with magic value 42", err);
        return EXIT_DIALOG_CANCELLED;
    }
    return EXIT_GPSBT_FAILED;
}

// Returns only with a connection in g_helper.gps. Each failed attempt is followed by a one-second
// sleep, the last included, so three failures take at least about three seconds before the exit
// with 15. errno is copied before sleep() can overwrite it.
void connect_gpsd()
{
    for (int attempt = 1;; ++attempt) {
        g_helper.gps = xr_gps_open(nullptr, nullptr);
        if (g_helper.gps != nullptr)
            return;
        const int err = errno;
        sleep(1);
        if (attempt == CONNECT_ATTEMPTS) {
            g_helper.debug.log("Failed to connect to GPSD: retries=%d, errno=%s(%d)", CONNECT_ATTEMPTS,
                               std::strerror(err), err);
            finish(EXIT_NO_GPSD);
        }
    }
}

std::string program_name(int argc, char** argv)
{
    if (argc < 1 || argv[0] == nullptr)
        return "kestrova-gpsd-helper";
    const char* slash = std::strrchr(argv[0], '/');
    return slash != nullptr ? slash + 1 : argv[0];
}

} // namespace

int main(int argc, char** argv)
{
    const long start_time = static_cast<long>(time(nullptr));
    // A closed output is an output error, not the end of the process.
    signal(SIGPIPE, SIG_IGN);
    g_helper.debug.set_program_name(program_name(argc, argv));
    g_helper.output_fd = 1;

    // A reader that is slow to empty the output must not block the main loop: write_lines() then
    // gets EAGAIN and keeps the rest of the line.
    if (!xr_set_nonblocking(g_helper.output_fd, true))
        return EXIT_NO_NONBLOCKING_OUTPUT;

    const int pid = static_cast<int>(getpid());
    // The two logs share the room the log folder has for them.
    const XrLogRoom room = xr_make_log_room(XrRoot::path("/media/mmc1/kestrova-logs"), 2 * xr_log_file_bound);
    // Each log gets half of the room. Normally 16 MiB is granted and each may take 8 MiB; if other
    // files leave only 4 MiB of the folder's bound, each stops at 2 MiB.
    g_helper.nmea_log.set_limit(room.bytes / 2);
    g_helper.debug.set_limit(room.bytes / 2);
    g_helper.nmea_log.open(XrRoot::path(xr_log_path("/media/mmc1/kestrova-logs/nmea-%d-%d", start_time, pid)));
    g_helper.debug.open(XrRoot::path(xr_log_path("/media/mmc1/kestrova-logs/debug/gpsd-%d-%d", start_time, pid)));
    for (const std::string& old : room.removed)
        g_helper.debug.log("Removed the old log %s: the log folder holds at most %lld bytes", old.c_str(),
                           xr_log_folder_bound);
    // The mere existence of this file turns the timing lines on; its content is not read.
    g_helper.timing = xr_path_exists(XrRoot::path("/media/mmc1/kestrova_rd_mode/nmea_timing"));

#if !GLIB_CHECK_VERSION(2, 36, 0)
    g_type_init();
#endif
    g_helper.loop = g_main_loop_new(nullptr, TRUE);
    if (g_helper.loop == nullptr)
        return EXIT_NO_MAIN_LOOP;

    // Nothing needs undoing yet, so these two steps can return their status directly instead of
    // calling finish().
    if (const int status = connect_dbus())
        return status;
    if (const int status = start_gpsbt())
        return status;

    connect_gpsd();
    XrDebugLog& debug = g_helper.debug;
    if (xr_gps_query(g_helper.gps, "r1\n") < 0) {
        debug.log("Failed to set GPSD into raw mode");
        finish(0);
    }
    const int gpsd_fd = xr_gps_fd(g_helper.gps);
    if (!xr_set_nonblocking(gpsd_fd, true)) {
        debug.log("Failed to set socket to non-blocking mode");
        finish(0);
    }
    // The channel does not own the descriptor; the socket is closed by xr_gps_close() in
    // clean_up().
    GIOChannel* channel = g_io_channel_unix_new(gpsd_fd);
    if (channel == nullptr) {
        debug.log("Failed to create GPSD input channel");
        finish(0);
    }
    // Must exist before the loop runs, as on_gpsd_input() uses it without a check.
    g_helper.relay = std::make_unique<XrGpsdRelay>(gpsd_fd, g_helper.output_fd, g_helper.nmea_log, g_helper.timing,
                                                   g_helper.debug);
    // The error and hang-up conditions lead to the same handler, whose read() then turns them into
    // status 20 or 21.
    g_io_add_watch(channel, static_cast<GIOCondition>(G_IO_IN | G_IO_PRI | G_IO_ERR | G_IO_HUP | G_IO_NVAL),
                   on_gpsd_input, nullptr);
    g_main_loop_run(g_helper.loop);
    finish(0);
}
