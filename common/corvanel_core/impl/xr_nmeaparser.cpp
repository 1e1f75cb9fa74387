/*
 * Checks one line's checksum, splits the line into fields and lets the sentence name choose the
 * routine that reads the rest. These routines go on reading from the one shared tokenizer, so the
 * order of their reads is the order of the fields. A position sentence returns a message at once,
 * while satellites in view are gathered over several calls and replace the published list when the
 * last sentence of a group arrives. Speed and course also outlive a call, to fill fields left
 * empty later.
 */
#include "common/corvanel_core/impl/xr_nmeaparser.h"

#include "common/corvanel_core/impl/xr_stopwatch.h"
#include "common/container/xr_string.h"
#include "common/corvanel_core/interfaces/xr_gpsprovider.h"
#include "common/misc/xr_textutil.h"

#include <algorithm>
#include <iterator>
#include <cmath>
#include <cwchar>
#include <memory>

namespace {

constexpr double knots_to_mps = 0.5144444444444445;
// An empty speed or course field repeats the last value this long.
constexpr std::uint32_t last_value_lifetime_ms = 10000;

bool is_blank(TCHAR c)
{
    return c == L' ' || c == L'\t' || c == L'\r' || c == L'\n';
}

// Two digits at s, at most max.
bool two_digits(const TCHAR* s, int max, std::uint8_t& out)
{
    // The second character is looked at once the first has passed, so a text that ends early is
    // not read beyond its terminator.
    if (!is_digit(s[0]) || !is_digit(s[1]))
        return false;
    const int v = (s[0] - L'0') * 10 + (s[1] - L'0');
    if (v > max)
        return false;
    out = static_cast<std::uint8_t>(v);
    return true;
}

// A field of an optional sign, digits and (with allow_point) one '.'; the
// empty field reads as 0.
bool number_text(const TCHAR* t, bool allow_point, double& out)
{
    const TCHAR* p = t;
    if (*p == L'+' || *p == L'-')
        ++p;
    bool point = false;
    for (const TCHAR* q = p; *q != 0; ++q) {
        if (is_digit(*q))
            continue;
        if (allow_point && *q == L'.' && !point) {
            point = true;
            continue;
        }
        return false;
    }
    // The scan above keeps out forms that wcstod would accept, such as "1e5", "inf" or hex. A lone
    // sign or point reads as 0, and digits too large for a double become infinite and are refused
    // below.
    const double v = *p == 0 || (p[0] == L'.' && p[1] == 0) ? 0.0 : std::wcstod(t, nullptr);
    if (!std::isfinite(v))
        return false;
    out = v;
    return true;
}

bool int_text(const TCHAR* t, int& out)
{
    double v = 0;
    // The range is tested while the value is still a double, since converting one outside the
    // range of int is undefined.
    if (!number_text(t, false, v) || v < -2147483648.0 || v > 2147483647.0)
        return false;
    out = static_cast<int>(v);
    return true;
}

// "ddmm.mmmm" / "dddmm.mmmm" within the limit, minutes below 60.
bool parse_coordinate(const TCHAR* text, double limit, double& out)
{
    const TCHAR* dot = std::wcschr(text, L'.');
    if (dot == nullptr)
        return false;
    const int before = static_cast<int>(dot - text);
    // The last two digits before the point are whole minutes, the two or three ahead of them
    // degrees: "4916.45" gives 49 + 16.45 / 60 = 49.27417.
    if (before != 4 && before != 5)
        return false;
    for (const TCHAR* p = text; *p != 0; ++p) {
        // Just the first point is exempt, so a second one is refused here.
        if (p != dot && !is_digit(*p))
            return false;
    }
    int degrees = 0;
    for (const TCHAR* p = text; p < dot - 2; ++p)
        degrees = degrees * 10 + (*p - L'0');
    const double minutes = std::wcstod(dot - 2, nullptr);
    const double v = degrees + minutes / 60.0;
    if (!(minutes < 60.0) || !(v <= limit))
        return false;
    out = v;
    return true;
}

} // namespace

XrNMEAParser::XrNMEAParser() : tokens(L',')
{
    tokens.add_delimiter(L'*');
}

// XORs the characters between the '$' and the last '*' and compares the result with the two hex
// digits that follow: "*4A" stands for 4 * 16 + 10 = 74. Nothing but blanks may come after the
// digits.
bool XrNMEAParser::checksum_ok(const TCHAR* line)
{
    const TCHAR* star = std::wcsrchr(line, L'*');
    if (star == nullptr)
        return true;
    const TCHAR* p = line;
    while (is_blank(*p))
        ++p;
    if (*p == L'$')
        ++p;
    unsigned sum = 0;
    for (; p < star; ++p) {
        // A wider character would set bits that two hex digits cannot express.
        if (*p > 0xFF)
            return false;
        sum ^= static_cast<unsigned>(*p);
    }
    const int hi = hex_value(star[1]);
    // When the first digit is bad it may be the terminator, so the character after it is not read.
    const int lo = hi < 0 ? -1 : hex_value(star[2]);
    if (hi < 0 || lo < 0)
        return false;
    for (const TCHAR* q = star + 3; *q != 0; ++q) {
        if (!is_blank(*q))
            return false;
    }
    return static_cast<unsigned>(hi * 16 + lo) == sum;
}

// Null does not mean refused: the satellite and receiver sentences change state and still end in
// null.
XrPositionMessage* XrNMEAParser::parse(const TCHAR* line)
{
    if (line == nullptr || !checksum_ok(line))
        return nullptr;
    // The checksum digits are no field: the text ends at the '*', so a
    // sentence cut before its last field stays cut.
    const TCHAR* star = std::wcsrchr(line, L'*');
    if (star != nullptr) {
        // The '*' is copied too, because as a delimiter it closes the last field.
        scratch.assign(line, static_cast<size_t>(star - line + 1));
        tokens.set_input(scratch.c_str());
    } else {
        tokens.set_input(line);
    }
    const TCHAR* name = tokens.parse_next(true, true);
    if (name == nullptr)
        return nullptr;
    if (std::wcscmp(name, L"$GPRMC") == 0)
        return parse_rmc();
    if (std::wcscmp(name, L"$GPGSA") == 0)
        parse_gsa();
    else if (std::wcscmp(name, L"$GPGSV") == 0)
        parse_gsv();
    else if (std::wcscmp(name, L"$PNOK") == 0)
        parse_pnok();
    else if (std::wcscmp(name, L"$PNOKU") == 0 || std::wcscmp(name, L"$GPNOK") == 0)
        parse_pnoku();
    return nullptr;
}

bool XrNMEAParser::next_number(double& value)
{
    return tokens.parse_double(value) && std::isfinite(value);
}

void XrNMEAParser::hold_speed_and_course(std::uint32_t now, bool valid, bool speed_given, double& speed_value,
                                         bool course_given, double& course_value)
{
    if (speed_given) {
        last_speed_knots = speed_value;
        last_speed_tick = now;
    } else {
        // The unsigned difference stays right when the tick counter wraps. A repeated value does
        // not renew its tick: a speed given at tick 1000 is repeated up to tick 11000 and reads as
        // 0 after that.
        speed_value = last_values_valid && now - last_speed_tick <= last_value_lifetime_ms ? last_speed_knots : 0;
    }
    if (course_given) {
        last_course = course_value;
        last_course_tick = now;
    } else {
        course_value = last_values_valid && now - last_course_tick <= last_value_lifetime_ms ? last_course : 0;
    }
    // This comes last because the tests above need the validity of the previous fix. An invalid
    // fix still hands back the speed and course it carried itself.
    if (valid) {
        last_values_valid = true;
    } else {
        last_values_valid = false;
        last_speed_knots = 0;
        last_course = 0;
        last_speed_tick = 0;
        last_course_tick = 0;
    }
}

XrPositionMessage* XrNMEAParser::parse_rmc()
{
    const std::uint32_t now = position_tick_count_ms();
    const TCHAR* field[9];
    // These pointers are used after more tokens have been read, so earlier tokens must stay in
    // place while the tokenizer moves on.
    for (auto& f : field) {
        f = tokens.parse_next(true, true);
        if (f == nullptr)
            return nullptr;
    }
    double variation = 0;
    // The value goes unused; reading it makes sure the sentence reaches this far.
    if (!next_number(variation))
        return nullptr;
    // The variation's direction (optional) and the checksum are not used.
    const TCHAR* time = field[0];
    const TCHAR* status = field[1];
    const TCHAR* lat_text = field[2];
    const TCHAR* ns = field[3];
    const TCHAR* lon_text = field[4];
    const TCHAR* ew = field[5];
    const TCHAR* speed_text = field[6];
    const TCHAR* course_text = field[7];
    const TCHAR* date = field[8];

    // Everything is checked before any state changes: a refused sentence
    // leaves the parser as it was.
    std::uint8_t hh = hours, mm = minutes, ss = seconds;
    char frac[sizeof fraction] = {};
    // A shorter time field keeps the stored time of day but clears the fraction. Second 60 is let
    // through for leap seconds.
    if (std::wcslen(time) > 5) {
        if (!two_digits(time, 23, hh) || !two_digits(time + 2, 59, mm) || !two_digits(time + 4, 60, ss))
            return nullptr;
        if (time[6] == L'.')
            for (size_t i = 0; i + 1 < sizeof frac && time[7 + i] >= L'0' && time[7 + i] <= L'9'; ++i)
                frac[i] = static_cast<char>(time[7 + i]);
    }
    std::uint8_t dd = day, mo = month;
    int yy_full = year;
    // A date of another length keeps the stored one. The day is checked against 31 whatever the
    // month.
    if (std::wcslen(date) == 6) {
        std::uint8_t yy = 0;
        if (!two_digits(date, 31, dd) || dd == 0 || !two_digits(date + 2, 12, mo) || mo == 0 ||
            !two_digits(date + 4, 99, yy))
            return nullptr;
        // Two-digit years split at 70: 69 is 2069 and 70 is 1970.
        yy_full = yy < 70 ? 2000 + yy : 1900 + yy;
    }
    double speed_value = 0;
    double course_value = 0;
    const bool speed_given = *speed_text != 0;
    const bool course_given = *course_text != 0;
    if (speed_given && (!number_text(speed_text, true, speed_value) || speed_value < 0))
        return nullptr;
    if (course_given && !number_text(course_text, true, course_value))
        return nullptr;
    const bool valid = status[0] != L'V';
    double lat = 0;
    double lon = 0;
    const bool lat_ok = parse_coordinate(lat_text, 90.0, lat);
    const bool lon_ok = parse_coordinate(lon_text, 180.0, lon);
    // Bad coordinates refuse a valid fix only; an invalid one goes on, with 0 for a coordinate
    // that could not be read.
    if (valid && (!lat_ok || !lon_ok))
        return nullptr;

    hours = hh;
    minutes = mm;
    seconds = ss;
    std::copy(std::begin(frac), std::end(frac), fraction);
    day = dd;
    month = mo;
    year = yy_full;
    // This may replace an empty speed or course with the held one, so it must run before the
    // conversion to metres per second.
    hold_speed_and_course(now, valid, speed_given, speed_value, course_given, course_value);
    if (ew[0] == L'W')
        lon = -lon;
    if (ns[0] == L'S')
        lat = -lat;
    speed = speed_value * knots_to_mps;
    course = course_value;

    auto message = std::make_unique<XrNMEAMessage>();
    // Tested before the course is brought into range: a course of 360 at speed 0 counts as moving
    // although the message carries 0.
    message->moving = speed != 0 || course != 0;
    if (course < 0)
        course = 0;
    else if (course >= 360)
        course = std::fmod(course, 360.0);
    message->longitude = lon;
    message->latitude = lat;
    message->speed = speed;
    message->course = course;
    message->valid = valid;
    message->hours = hours;
    message->minutes = minutes;
    message->seconds = seconds;
    message->year = year;
    message->month = month;
    message->day = day;
    return message.release(); // the caller's
}

void XrNMEAParser::parse_gsa()
{
    // Mode and fix type.
    if (tokens.parse_next() == nullptr || tokens.parse_next() == nullptr)
        return;
    // The old list goes once mode and fix type have been read. If the sentence ends later, the
    // numbers read so far stay.
    used_satellites.remove_all();
    for (int i = 0; i < max_used_satellites; ++i) {
        const TCHAR* t = tokens.parse_next(true, true);
        if (t == nullptr)
            return;
        // An empty slot would read as 0 and put a satellite 0 on the list.
        if (*t == 0)
            continue;
        int number = 0;
        if (int_text(t, number))
            used_satellites.append(number);
    }
}

// In the three counters -1 means that no group is open. The published list is not touched.
void XrNMEAParser::reset_gsv_group()
{
    gsv_remaining = -1;
    gsv_message_count = -1;
    gsv_last_number = -1;
    collecting.remove_all();
}

// Takes a group strictly in order: number 1 opens it, and each further sentence must be one higher
// with the same count. A breach drops the group along with the sentence at hand and leaves the
// published list as it was.
void XrNMEAParser::parse_gsv()
{
    const int previous_count = gsv_message_count;
    int count = 0;
    if (!tokens.parse_int(count) || count < 1) {
        reset_gsv_group();
        return;
    }
    if (previous_count != -1 && count != previous_count) {
        reset_gsv_group();
        return;
    }
    gsv_message_count = count;
    int number = 0;
    if (!tokens.parse_int(number) || (gsv_last_number == -1 && number != 1) ||
        (gsv_last_number != -1 && number != gsv_last_number + 1) || number > count) {
        reset_gsv_group();
        return;
    }
    gsv_last_number = number;
    int in_view = 0;
    if (!tokens.parse_int(in_view) || in_view < 0) {
        reset_gsv_group();
        return;
    }
    // The total comes from the first sentence and is counted down across the group: 11 satellites
    // in three sentences leave 7, 3 and 0, so the last one reads three records, not four.
    if (number == 1)
        gsv_remaining = in_view;
    for (int i = 0; i < 4 && gsv_remaining > 0; ++i) {
        int sv[4];
        for (int& v : sv) {
            // The upper limit lets the first three values fit their 16-bit fields unchanged.
            if (!tokens.parse_int(v) || v < 0 || v > 0xFFFF) {
                reset_gsv_group();
                return;
            }
        }
        XrSVData record;
        record.number = static_cast<std::uint16_t>(sv[0]);
        record.elevation = static_cast<std::uint16_t>(sv[1]);
        record.azimuth = static_cast<std::uint16_t>(sv[2]);
        record.snr = sv[3];
        // A satellite beyond the cap is dropped but still counted down, which keeps the reading of
        // later sentences in step.
        if (collecting.get_num_items() < max_satellites_in_view)
            collecting.append(record);
        --gsv_remaining;
    }
    if (number != count)
        return;
    // A group that announces 0 satellites gets here too and publishes an empty list.
    satellites_in_view.remove_all();
    for (int i = 0; i < collecting.get_num_items(); ++i)
        satellites_in_view.append(*collecting.get_item_ptr(i));
    ++sky_updates;
    reset_gsv_group();
}

void XrNMEAParser::parse_pnok()
{
    const TCHAR* word = tokens.parse_next(true, true);
    if (word == nullptr || std::wcscmp(word, L"STAT") != 0)
        return;
    int values[4];
    for (int& v : values) {
        if (!tokens.parse_int(v))
            return;
    }
    // All four values must be readable, though the first alone is passed on.
    if (XrGpsProvider* gps = gps_provider.get())
        gps->set_receiver_state(values[0]);
}

void XrNMEAParser::parse_pnoku()
{
    int values[6];
    for (int& v : values) {
        if (!tokens.parse_int(v))
            return;
    }
    // Stored after all six values were read, so a short sentence changes none of them.
    receiver_a = values[0];
    receiver_b = values[4];
    receiver_c = values[5];
}

// Time, date, held speed and course and a group still being collected are left alone.
void XrNMEAParser::reset()
{
    used_satellites.remove_all();
    satellites_in_view.remove_all();
    receiver_a = 0;
    receiver_b = 0;
    receiver_c = 0;
}
