/*
 * Runs rounds of traffic requests, one country after another, and feeds the replies into the
 * country files, events, road marks and status. Settings changes create or clear the countries; a
 * timer or a caller then fills the queue, send_next() sends its front entry, and receive_data() or
 * apply_update() sends the following one. request_in_flight ties this together: it blocks new
 * rounds and freezes the status, and it stays set while an update is parked near a route's end.
 * Queue entries and countries hold plain pointers, so teardown order matters. Work that repeats
 * does so because execute() arms its timer again.
 */
#include "apps/services/xr_trafficservice.h"

#include <cstdint>
#include <algorithm>
#include <ctime>

#include "common/base/xr_singleton.h"
#include "common/config/xr_storageconfiguration.h"
#include "common/corvanel_core/interfaces/xr_appsettingsprovider.h"
#include "common/misc/xr_msgids.h"
#include "common/misc/xr_path_resolver.h"
#include "common/os/xr_file.h"

XrAppSettingsProvider* XrTrafficService::app_settings()
{
    // looked up by name: the aggregate that makes the service hands it none
    return static_cast<XrAppSettingsProvider*>(XrSingleton::get_instance(XrString(L"XrAppSettingsProvider")));
}

namespace {

// A null listener is normal: requests made by the service itself carry none, so callers need not
// test for it.
void tell(XrServiceListener* listener, int result, int text_id, const XrString* argument = nullptr)
{
    if (listener == nullptr)
        return;
    XrString text;
    if (argument != nullptr)
        text.format_text(100, text_id, argument->c_str());
    else
        text.format_text(256, text_id);
    listener->service_result(result, text.c_str());
}

// Only 10, 30 and 60 pass through; 45, for example, becomes 0, which arm_refresh() and
// apply_settings() take as no automatic refresh.
int interval_of(int minutes)
{
    return minutes == 10 || minutes == 30 || minutes == 60 ? minutes : 0;
}

// The penalty map of a code, or null when it is missing or does not parse.
XrTrafficPenalty* load_penalty(XrServiceHelper* helper, const XrString& code)
{
    XrString relative;
    relative.format(255, L"?:\\kestrova\\penaltymap_%s.txt", code.c_str());
    std::unique_ptr<XrStorageConfiguration> config(helper->open_configuration(XrPathResolver::resolve(relative)));
    if (!config)
        return nullptr;
    // The caller takes ownership; sync_countries() puts the result straight into a unique_ptr.
    auto* penalty = new XrTrafficPenalty();
    penalty->load_penalty_map(*config);
    return penalty;
}

} // namespace

XrTrafficService::XrTrafficService()
{
    name = XrString(R_STR_TRAFFIC_INFO);
    for (int i = 0; i < STATUS_ICON_COUNT; ++i)
        status_icons[i] = XrIcon(STATUS_ICONS_ID, i, false, STATUS_ICON_COUNT);
}

XrTrafficService::~XrTrafficService()
{
    // Must come first, while the helper and the countries still exist: it cancels the open request
    // and takes back timers and events through them.
    clear_all();
    // Only a service that registered in configure() unregisters. The settings are looked up again,
    // and a failed lookup is tolerated.
    if (configured)
        if (XrAppSettingsProvider* settings = app_settings())
            settings->remove_listener(this);
}

bool XrTrafficService::is_file_code(const XrString& code)
{
    if (code.is_empty())
        return false;
    // A separator would turn the code into a path of its own, while the callers place it inside a
    // single file name.
    for (const TCHAR* c = code.c_str(); *c != 0; ++c)
        if (*c == L'/' || *c == L'\\')
            return false;
    return true;
}

XrString XrTrafficService::data_path(const XrString& code)
{
    XrString relative;
    relative.format(255, L"?:\\kestrova\\trafficdata_%s.bin", code.c_str());
    return XrPathResolver::resolve(relative);
}

bool XrTrafficService::configure(XrServiceHelper* value, XrProjection* map_projection)
{
    // Stored before anything else, because apply_settings() below reaches timers, countries and
    // requests through the helper and does little without it.
    helper = value;
    projection = map_projection;
    XrAppSettingsProvider* settings = app_settings();
    if (settings != nullptr) {
        refresh_minutes = interval_of(settings->get_update_interval());
        settings->add_listener(this);
        configured = true;
        // With traffic off nothing is built here; the listener registered above brings the later
        // switch-on through settings_changed().
        if (settings->get_traffic_enabled())
            apply_settings(true);
    }
    return true;
}

void XrTrafficService::settings_changed()
{
    XrAppSettingsProvider* settings = app_settings();
    if (settings != nullptr)
        apply_settings(settings->get_traffic_enabled());
}

// Runs for the first setup and for later changes, so it has to cope with being called again in an
// unchanged state. Countries are created or cleared first, because the refresh timer, the reroute
// check and the request below work on the countries that exist then.
void XrTrafficService::apply_settings(bool enabled_now)
{
    XrAppSettingsProvider* settings = app_settings();
    const bool option = settings != nullptr && settings->get_routing_option();
    if (enabled_now) {
        sync_countries();
        // With an exchange under way the timers are left alone, so a changed interval is not taken
        // over in this call.
        if (active && !request_in_flight) {
            refresh_minutes = settings != nullptr ? interval_of(settings->get_update_interval()) : 0;
            arm_refresh();
            disarm(TIMER_HOUSEKEEPING);
            arm(TIMER_HOUSEKEEPING, 60);
        }
    } else {
        clear_all();
    }
    // Switching traffic or its use in searches on or off searches the
    // route again.
    if (enabled_now != enabled || option != routing_option) {
        enabled = enabled_now;
        routing_option = option;
        reroute_check(true);
        if (helper != nullptr)
            helper->redraw_map();
    }
    // Stale data is fetched at once instead of on the timer. sync_countries() has just updated the
    // status for new countries, and request() itself refuses while a round is running.
    if (enabled && status != STATUS_CURRENT && refresh_minutes != 0)
        request(nullptr, nullptr, nullptr);
}

// Only adds countries: one already held is skipped with its events intact, and removal is left to
// clear_all(). Repeated calls therefore load nothing twice.
void XrTrafficService::sync_countries()
{
    if (helper == nullptr)
        return;
    const int count = helper->get_country_count();
    bool created = false;
    for (int i = 0; i < count; ++i) {
        XrString code;
        helper->get_country_name(i, code);
        // A map whose country name could not name a file gets no traffic
        // data for that country.
        if (!is_file_code(code) || find_country(code) != nullptr)
            continue;
        auto country = std::make_unique<Country>();
        country->code = code;
        country->own_penalty.reset(load_penalty(helper, code));
        if (country->own_penalty) {
            country->penalty = country->own_penalty.get();
        } else {
            // The shared default is loaded at most once until clear_all(), even if loading fails.
            // In that case the country's penalty pointer stays null.
            if (!default_penalty && !default_penalty_tried) {
                default_penalty_tried = true;
                default_penalty.reset(load_penalty(helper, XrString(L"DEFAULT")));
            }
            country->penalty = default_penalty.get();
        }
        country->file = std::make_unique<XrTrafficInfoFile>(data_path(code), country->penalty);
        // Data of another language than the one now in use is not kept.
        if (XrAppSettingsProvider* settings = app_settings()) {
            XrString language(R_STR_LANGUAGE);
            language.to_upper();
            const XrString& last = settings->get_last_locale();
            // Compared in upper case, as receive_data() stores it. The check has to precede
            // parse(), or events in the former language would be loaded. An empty last locale
            // means nothing is known yet and keeps the file.
            if (!last.is_empty() && last != language)
                country->file->discard();
        }
        country->file->parse();
        // Taken before the move, which leaves the unique_ptr null. The object stays at its heap
        // address, so the reference and the pointers in queue entries survive growth of the
        // vector.
        Country& added = *country;
        countries.push_back(std::move(country));
        added.file->set_load_all(true);
        rebuild_events(added, std::time(nullptr));
        compute_penalties(added);
        // False covers all the country's events, since none has a map object yet; apply_update()
        // passes true for just the fresh ones.
        refresh_icons(added, false);
        added.file->set_load_all(false);
        created = true;
    }
    // Marks and status span the countries together, so they are computed once after the loop.
    if (created) {
        rebuild_marks();
        recompute_status();
    }
}

// Brings the service back to its state without countries. Whatever refers to a country, such as
// the request, the queue, its events and the route events, has to go before countries.clear().
void XrTrafficService::clear_all()
{
    for (int id : {TIMER_REFRESH, TIMER_REROUTE, TIMER_HOUSEKEEPING, TIMER_ANIMATION})
        disarm(id);
    drop_parked();
    if (pending != nullptr && helper != nullptr)
        helper->cancel_request(&pending);
    pending = nullptr;
    queue.clear();
    for (const auto& country : countries)
        remove_country_events(*country);
    clear_route_events();
    by_distance.clear();
    by_distance_valid = false;
    reroute_pending = false;
    // Tests the list before it is emptied below, so a call with no countries leaves the helper's
    // road marks alone.
    if (helper != nullptr && !countries.empty())
        helper->reserve_road_marks(0);
    marked_roads.clear();
    countries.clear();
    // Released after the countries, whose penalty pointers may refer to it.
    default_penalty.reset();
    default_penalty_tried = false;
    // Also ends the hold that a parked update had on new requests; drop_parked() does not clear
    // this flag.
    request_in_flight = false;
}

XrTrafficService::Country* XrTrafficService::find_country(const XrString& code) const
{
    for (const auto& country : countries)
        if (country->code == code)
            return country.get();
    return nullptr;
}

// A smaller value is better, which recompute_status() uses to find the best country. A file 1799
// seconds old gives 1, one of 1800 seconds gives 3, and a missing one gives 4.
int XrTrafficService::freshness(const Country& country)
{
    std::int64_t size = 0;
    std::time_t modified = 0;
    if (!country.file->get_file_status(size, modified))
        return 4;
    return std::time(nullptr) - modified < FRESH_SECONDS ? STATUS_CURRENT : STATUS_OLD;
}

void XrTrafficService::recompute_status()
{
    // The status stands still during an exchange, so callers that want a new value must clear
    // request_in_flight first, as receive_data() does.
    if (request_in_flight)
        return;
    // The country at the car's position tells; where that is not known,
    // the freshest country does (compared with the best so far, so that
    // fresh data does not read as old every other time).
    int result = STATUS_OLD;
    XrString here;
    const Country* at = position_country(here) ? find_country(here) : nullptr;
    if (at != nullptr) {
        result = freshness(*at);
    } else {
        for (const auto& country : countries)
            if (freshness(*country) < result)
                result = freshness(*country);
    }
    // Only the country at the car can bring a 4 here, since the search above starts at 3 and
    // accepts only smaller values. A missing file is thus reported as old.
    if (result == 4)
        result = STATUS_OLD;
    // The housekeeping timer calls this every minute, so the map is redrawn only for a real
    // change.
    if (result != status) {
        status = result;
        if (helper != nullptr)
            helper->redraw_map();
    }
}

// Starts a round over all countries. It answers 1 even when it refuses, so the result does not
// tell whether anything was sent. The text is copied into the entries, but further and listener
// are kept as plain pointers and must outlive the round.
int XrTrafficService::request(const XrString* text, XrServComClient* further, XrServiceListener* listener)
{
    if (!enabled || !queue.empty() || request_in_flight)
        return 1;
    for (const auto& country : countries)
        queue.push_back({country.get(), text != nullptr ? *text : XrString(), further, listener});
    send_next();
    return 1;
}

// The refresh during guidance uses this to ask for one country only. It has no listener, so a
// failure shows up as a note instead.
void XrTrafficService::request_country(Country& country)
{
    if (!enabled || !queue.empty() || request_in_flight)
        return;
    queue.push_back({&country, XrString(), nullptr, nullptr});
    send_next();
}

void XrTrafficService::send_next()
{
    if (queue.empty())
        return;
    // Copied, because pop_front() destroys the element. An empty queue does nothing, so callers
    // can use this at the end of their work without a test.
    const PendingRequest next = queue.front();
    queue.pop_front();
    send(next);
}

// Expects that no exchange is running. The helper is used without a test because queue entries
// need countries, and sync_countries() creates none without a helper.
void XrTrafficService::send(const PendingRequest& p)
{
    auto* bag = new XrPropertyBag();
    bag->add_int(KEY_HEADER, static_cast<std::int32_t>(p.country->file->get_held_version()));
    bag->add_string(KEY_CODE, p.country->code);
    request_in_flight = true;
    // Redraws the map twice a second while the exchange lasts; execute() arms the timer again
    // until receive_data() disarms it.
    arm(TIMER_ANIMATION, 0, 500);
    pending = helper->send_request(this, REQUEST_A, REQUEST_B, bag, p.busy_text.is_empty() ? nullptr : &p.busy_text,
                                   p.further, p.listener);
}

void XrTrafficService::end_round()
{
    // A queue left standing would make request() and request_country() refuse from then on. The
    // retry below is armed only when an interval is set, as arm_refresh() does nothing more for 0.
    queue.clear();
    // Not at once: a failing server is not asked again and again.
    arm_refresh(RETRY_SECONDS);
}

void XrTrafficService::receive_data(int value_a, int value_b, Status result, const XrString* title,
                                    XrPropertyBag* payload, XrServiceListener* listener)
{
    disarm(TIMER_ANIMATION);
    // The exchange is over, so clear_all() and set_active() must not cancel this message any more.
    pending = nullptr;
    if (result == FAILED) {
        request_in_flight = false;
        if (listener == nullptr) {
            recompute_status();
            // A request of the service's own: nobody waits for its result,
            // and the person who switched traffic on hears of it once.
            if (!failure_told && enabled && helper != nullptr) {
                XrString text;
                text.format_text(200, R_STR_TRAFFIC_NOT_FETCHED, title != nullptr ? title->c_str() : L"");
                helper->show_note(text);
            }
        } else {
            // Kept for get_status(), which puts it into the failure text; an empty title leads to
            // the "not found" text there.
            message = title != nullptr ? *title : XrString();
            status = STATUS_FAILED;
        }
        // The listener's result tells the person, or the note did.
        failure_told = true;
        end_round();
        return;
    }
    if (result == CANCELLED) {
        request_in_flight = false;
        recompute_status();
        end_round();
        return;
    }
    failure_told = false;
    // A reply with other request values or without a payload is passed over, and the round goes on
    // with the next country.
    if (value_a != REQUEST_A || value_b != REQUEST_B || payload == nullptr) {
        request_in_flight = false;
        send_next();
        return;
    }
    std::int32_t kind = 0;
    XrString code, language;
    // These getters answer 0 on success, so any other answer makes the reply unusable.
    if (payload->get_int(KEY_KIND, 0, kind) != 0 || payload->get_string(KEY_CODE, 0, code) != 0 ||
        payload->get_string(KEY_LANGUAGE, 0, language) != 0) {
        status = STATUS_FAILED;
        request_in_flight = false;
        send_next();
        return;
    }
    language.to_upper();
    if (XrAppSettingsProvider* settings = app_settings())
        settings->set_last_locale(language);
    if (kind == KIND_UP_TO_DATE) {
        request_in_flight = false;
        status = STATUS_CURRENT;
        for (const auto& country : countries)
            if (country->code == code)
                country->file->touch();
        // Only the last country of a round reports to the listener; before that, the next request
        // goes out instead.
        if (queue.empty())
            tell(listener, XrServiceListener::DONE, R_STR_DATABASE_IS_UPTODATE);
        else
            send_next();
        return;
    }
    XrByteArray* taken = nullptr;
    if (payload->get_blob(KEY_DATA, 0, taken, true) != 0 || taken == nullptr) {
        status = STATUS_FAILED;
        request_in_flight = false;
        send_next();
        return;
    }
    // Takes ownership of the array, so the early return after parking frees it too.
    std::unique_ptr<XrByteArray> blob(taken);
    XrString digest;
    const bool has_digest = payload->get_string(KEY_DIGEST, 0, digest) == 0;
    // With 8 seconds of route left the update is parked; with 11, or a negative time, it is
    // applied now. A successful park returns with request_in_flight still set, so the rest of the
    // queue waits until apply_parked() clears it.
    if (active && helper != nullptr) {
        const int remaining = helper->get_route_remaining_time();
        if (remaining >= 0 && remaining <= PARKED_REMAINING_MAX && park_update(*blob, has_digest ? &digest : nullptr, code))
            return;
    }
    // Cleared before apply_update(), whose send_next() may set it again for the next country;
    // clearing it afterwards would hide that request. The status is likewise set first, so that a
    // failed update can overwrite it.
    request_in_flight = false;
    status = STATUS_CURRENT;
    apply_update(*blob, has_digest ? &digest : nullptr, code, listener);
    if (helper != nullptr)
        helper->redraw_map();
}

// The country comes from the reply's code, not from the request, so it may be unknown here. Unlike
// a failed exchange, a failed update does not end the round: send_next() runs either way.
bool XrTrafficService::apply_update(const XrByteArray& blob, const XrString* digest, const XrString& code,
                                    XrServiceListener* listener)
{
    Country* country = find_country(code);
    // Data for a country this map does not have is not an update.
    const bool ok = country != nullptr &&
                    country->file->update(blob.get_items(), static_cast<std::size_t>(blob.get_num_items()), digest);
    // A failed update keeps the file it had, so the events stay as they were.
    if (ok) {
        // The load-all flag is raised around the steps that work on the changed file and lowered
        // again after them. Events come first, since penalties, icons and road marks are derived
        // from them.
        country->file->set_load_all(true);
        bool near_dropped = false;
        rebuild_events(*country, std::time(nullptr), &near_dropped);
        compute_penalties(*country);
        refresh_icons(*country, true);
        const bool off_route = rebuild_marks();
        country->file->set_load_all(false);
        // The list sorted by distance still holds the ids from before the update.
        by_distance_valid = false;
        // Only what touches the route ahead asks whether another route is
        // better: new roads marked beside it, or an event gone from near it.
        if (!off_route && !near_dropped) {
            compute_route_events();
            route_warning_check(0, 0);
        } else {
            reroute_check(false);
        }
    }
    if (!ok) {
        status = STATUS_FAILED;
        message = XrString(R_STR_SAFETY_CAMERA_CORRUPT_DATA);
        if (queue.empty())
            tell(listener, XrServiceListener::FAILED, R_STR_UPDATE_FAILED, &message);
    } else if (queue.empty()) {
        tell(listener, XrServiceListener::DONE, R_STR_UPDATE_SUCCESSFUL);
    }
    send_next();
    return ok;
}

// Builds a new record per call and keeps no pointer to it. Size and date are gathered over all
// countries with a file: the sizes are added up and the newest modification time wins.
XrServiceStatus* XrTrafficService::get_status()
{
    auto* record = new XrServiceStatus();
    int size = 0;
    std::time_t newest = 0;
    // The events of the country at the car's position, or of every country.
    XrString here;
    const int events = count_events(position_country(here) ? &here : nullptr);
    for (const auto& country : countries) {
        std::int64_t bytes = 0;
        std::time_t modified = 0;
        if (country->file->get_file_status(bytes, modified)) {
            size += static_cast<int>(bytes);
            if (modified > newest)
                newest = modified;
        }
    }
    record->value = size;
    // Without any file there is no date, so the record's date stays unset.
    if (newest != 0)
        record->date = std::make_unique<XrDatetime>(static_cast<int>(newest));
    switch (status) {
    case STATUS_CURRENT:
        record->status = 3;
        record->text = XrString(R_STR_TRAFFIC_STATUS_OK);
        break;
    case STATUS_FAILED:
        record->status = 5;
        if (message.is_empty())
            record->text = XrString(R_STR_TRAFFIC_STATUS_NOT_FOUND);
        else
            record->text.format_text(128, R_STR_UPDATE_FAILED, message.c_str());
        break;
    default:
        record->status = 6;
        record->text = XrString(R_STR_TRAFFIC_STATUS_OLD);
        break;
    }
    // Comes after the switch so that being disabled overrides whatever the status value chose.
    if (!enabled) {
        record->status = -1;
        record->text = XrString(R_STR_DISABLED);
    }
    record->text2.format_text(100, R_STR_ACTIVE_EVENTS, events);
    return record;
}

void XrTrafficService::refresh(int a, int) { route_warning_check(a, 0); }

void XrTrafficService::set_active(bool value)
{
    // The parked timer is left out on purpose of the list: apply_parked() keeps rearming itself
    // while the service is inactive, so the update is not lost.
    for (int id : {TIMER_REFRESH, TIMER_REROUTE, TIMER_HOUSEKEEPING, TIMER_ANIMATION})
        disarm(id);
    if (!value) {
        if (pending != nullptr && helper != nullptr)
            helper->cancel_request(&pending);
    } else {
        // The due time is worked out from the age of the files, so time spent inactive counts:
        // with a 30 minute interval and a file 40 minutes old, the refresh is due at once.
        arm_refresh();
        // The flag may still be set by a parked update, whose animation then resumes as well.
        if (request_in_flight)
            arm(TIMER_ANIMATION, 0, 500);
        arm(TIMER_HOUSEKEEPING, 60);
    }
    active = value;
}

std::int64_t XrTrafficService::current_time() const { return std::time(nullptr); }

bool XrTrafficService::park_update(const XrByteArray& blob, const XrString* digest, const XrString& code)
{
    // There is room for one parked update, so an earlier one is deleted along with its file and
    // timer.
    drop_parked();
    // Only data of a country of this map is put aside: the code of a reply
    // names the file.
    if (find_country(code) == nullptr)
        return false;
    XrString path = data_path(code);
    path += L"_diff";
    // A difference that cannot be put aside is applied at once instead.
    if (!write_whole_file(path, blob.get_items(), blob.get_num_items()))
        return false;
    parked_path = path;
    // The digest is optional, so its presence is kept apart from its text. The text is copied
    // because the pointer refers to a local of receive_data().
    parked_has_digest = digest != nullptr;
    parked_digest = digest != nullptr ? *digest : XrString();
    parked_code = code;
    parked_retries = 0;
    arm(TIMER_PARKED, PARKED_WAIT_SECONDS);
    arm(TIMER_ANIMATION, 0, 500);
    return true;
}

void XrTrafficService::apply_parked()
{
    if (parked_path.is_empty())
        return;
    const int remaining = helper != nullptr ? helper->get_route_remaining_time() : -1;
    const bool near_end = remaining >= 0 && remaining <= PARKED_REMAINING_MAX;
    // An inactive service waits without limit. An active one waits near the route's end while the
    // count is 0 to 29: that is 30 more waits after the first, so the update is applied after
    // about 62 seconds at the latest. A near end implies a helper, since without one the remaining
    // time is -1.
    if (!active || (near_end && parked_retries <= PARKED_RETRIES_MAX && helper->get_route_layer_flag())) {
        ++parked_retries;
        arm(TIMER_PARKED, PARKED_WAIT_SECONDS);
        return;
    }
    request_in_flight = false;
    BYTE* bytes = nullptr;
    int size = 0;
    const bool read = read_whole_file(parked_path, &bytes, &size, 0);
    std::unique_ptr<BYTE[]> owner(bytes);
    delete_file(parked_path);
    // Copied out and the members reset before apply_update(), which may send the next request and
    // must not find this update still parked.
    const XrString code = parked_code;
    const XrString digest = parked_digest;
    const bool has_digest = parked_has_digest;
    parked_path = XrString();
    parked_digest = XrString();
    parked_has_digest = false;
    // An unreadable file is skipped; the next request starts a new round.
    // A failed update keeps its status rather than the old file's freshness.
    bool applied = false;
    if (read) {
        XrByteArray blob(16, 16);
        blob.append(bytes, size);
        applied = apply_update(blob, has_digest ? &digest : nullptr, code, nullptr);
    } else {
        send_next();
    }
    by_distance_valid = false;
    if (applied || !read)
        recompute_status();
    disarm(TIMER_ANIMATION);
    if (helper != nullptr)
        helper->redraw_map();
}

void XrTrafficService::drop_parked()
{
    disarm(TIMER_PARKED);
    if (!parked_path.is_empty())
        delete_file(parked_path);
    parked_path = XrString();
    parked_digest = XrString();
    parked_has_digest = false;
}

void XrTrafficService::arm(int id, int seconds, int milliseconds)
{
    if (helper != nullptr)
        helper->add_timeout(this, seconds, milliseconds, id);
}

void XrTrafficService::disarm(int id)
{
    if (helper != nullptr)
        helper->remove_timeout(this, id);
}

// Takes the earliest due time over the files. With 30 minutes and files aged 10 and 25 minutes,
// 1200 and 300 seconds are left, so 300 is armed. A missing or overdue file gives 0, which
// min_seconds lifts to 30 after a failed exchange.
void XrTrafficService::arm_refresh(int min_seconds)
{
    disarm(TIMER_REFRESH);
    if (refresh_minutes == 0)
        return;
    // Due when the oldest file passes the interval.
    std::int64_t due = static_cast<std::int64_t>(refresh_minutes) * 60;
    const std::time_t now = std::time(nullptr);
    for (const auto& country : countries) {
        std::int64_t size = 0;
        std::time_t modified = 0;
        if (!country->file->get_file_status(size, modified)) {
            due = 0;
            continue;
        }
        const std::int64_t left = modified + static_cast<std::int64_t>(refresh_minutes) * 60 - now;
        if (left < due)
            due = left < 0 ? 0 : left;
    }
    arm(TIMER_REFRESH, static_cast<int>(std::max<std::int64_t>(due, min_seconds)));
}

// The timer id given to arm() comes back as the pointer value itself, so data is converted and not
// dereferenced.
void XrTrafficService::execute(XrEventloopBase* /*loop*/, void* data)
{
    switch (static_cast<int>(reinterpret_cast<std::intptr_t>(data))) {
    case TIMER_REFRESH:
        // While guidance runs, the country the car is in is asked for; else
        // the refresh waits half a minute more. So does a refresh that finds
        // no country of the map at the car (a road without an address, such
        // as a link or a roundabout): the interval counts from a request,
        // and a retry after a failed exchange is not put off by it.
        if (helper != nullptr && helper->get_route_layer_flag()) {
            // Housekeeping is stopped here and started again below with its full 60 seconds.
            disarm(TIMER_HOUSEKEEPING);
            XrString here;
            Country* country = position_country(here) ? find_country(here) : nullptr;
            if (enabled && country != nullptr)
                request_country(*country);
            if (refresh_minutes != 0)
                arm(TIMER_REFRESH, country != nullptr ? refresh_minutes * 60 : REFRESH_WAIT_SECONDS);
            arm(TIMER_HOUSEKEEPING, 60);
        } else if (refresh_minutes != 0) {
            arm(TIMER_REFRESH, REFRESH_WAIT_SECONDS);
        }
        break;
    case TIMER_REROUTE:
        decide_reroute();
        break;
    case TIMER_HOUSEKEEPING:
        // Expired events go first, then the status is brought up to date, because files age
        // without any exchange taking place.
        expire_events(std::time(nullptr));
        recompute_status();
        arm(TIMER_HOUSEKEEPING, 60);
        break;
    case TIMER_ANIMATION:
        if (helper != nullptr)
            helper->redraw_map();
        arm(TIMER_ANIMATION, 0, 500);
        break;
    case TIMER_PARKED:
        apply_parked();
        break;
    default:
        break;
    }
}
