/*
 * Keeps the favourites as '|'-separated lines of a text file and mirrors them as records in a
 * storage of the map's POI layer. Lines of plain ASCII are parsed straight from the bytes, others
 * are first decoded to text. A change reads the file afresh, edits the bytes and hands them to
 * store(), which writes them, updates the records and then notifies the listeners. A favourite's
 * id is its position among the lines that hold favourites, so adding or removing one shifts the
 * ids behind it. The records exist only between map_initialized() and map_closing().
 */
#include "common/corvanel_core/impl/xr_favouritesproviderimpl.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <memory>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "common/corvanel_core/impl/xr_providerutil.h"
#include "common/db/xr_aggregategeomstorage.h"
#include "common/db/xr_memorygeomstorage.h"
#include "common/misc/xr_path_resolver.h"
#include "common/misc/xr_textutil.h"

namespace {

// A uid of 32 hexadecimal digits.
template <class Ch>
bool uid_of_hex(const Ch* digits, std::size_t n, XrUid& out)
{
    if (n != 32)
        return false;
    // Gathered here first, so that out stays untouched when a later digit is bad.
    BYTE bytes[16];
    for (int i = 0; i < 16; ++i) {
        int v = 0;
        for (int k = 0; k < 2; ++k) {
            const Ch c = digits[2 * i + k];
            int d = -1;
            if (c >= '0' && c <= '9')
                d = c - '0';
            else if (c >= 'a' && c <= 'f')
                d = c - 'a' + 10;
            else if (c >= 'A' && c <= 'F')
                d = c - 'A' + 10;
            if (d < 0)
                return false;
            // The first digit is the high half: "a3" gives 10 * 16 + 3 = 163.
            v = v * 16 + d;
        }
        bytes[i] = static_cast<BYTE>(v);
    }
    out.set(bytes);
    return true;
}

// Gives every favourite without a uid a new one; true when one was given.
// The position goes into the digest, so names alike still differ.
bool assign_uids(XrArray<XrFavourite>& list)
{
    bool given = false;
    for (int i = 0; i < list.get_num_items(); ++i) {
        XrFavourite& f = *list.get_item_ptr(i);
        // A uid once given is kept, so a favourite stays the same one when the list is rewritten.
        if (f.get_uid().is_set())
            continue;
        XrUidGenerator gen;
        gen.add_string(f.get_name());
        gen.add_int(static_cast<int>(get_tick_count_ms()));
        gen.add_int(i);
        XrUid uid;
        gen.get_uid(uid);
        f.set_uid(uid);
        given = true;
    }
    return given;
}

// The fields of a line of plain ASCII as parse_line takes them from its
// text: split at '|' not behind '\\', at most five, each without the blanks
// and tabs around it.
struct PlainFields {
    // These point into the bytes of the line and end without a zero, so they need their lengths
    // and hold only while the buffer is unchanged.
    const char* field[5] = {};
    std::size_t length[5] = {};
    int count = 0;
};

bool blank(char c)
{
    return c == ' ' || c == '\t';
}

void trim(const char*& b, std::size_t& n)
{
    while (n > 0 && blank(b[0])) {
        ++b;
        --n;
    }
    while (n > 0 && blank(b[n - 1]))
        --n;
}

// 1 with the fields of a line, 0 for a line read as none (empty, "#"), -1
// for one to be read as text (not plain ASCII, or longer than a text).
int plain_fields(const char* b, std::size_t n, PlainFields& out)
{
    if (n > static_cast<std::size_t>(XrString::max_length) || !xr_userfile::plain_ascii(b, n))
        return -1;
    // Trimmed before the test for '#', so an indented "#" line is passed over as well.
    trim(b, n);
    if (n == 0 || b[0] == '#')
        return 0;
    const char* const end = b + n;
    const char* start = b;
    auto take = [&](const char* stop) {
        const char* f = start;
        std::size_t length = static_cast<std::size_t>(stop - start);
        trim(f, length);
        out.field[out.count] = f;
        out.length[out.count] = length;
        ++out.count;
    };
    for (const char* p = b; p < end;) {
        // A backslash and the character behind it are stepped over together, so the bar in "a\|b"
        // does not split. A backslash at the very end counts as a plain character.
        if (*p == '\\' && p + 1 < end) {
            p += 2;
            continue;
        }
        // After four fields no more bars split; they stay in the fifth.
        if (*p == '|' && out.count < 4) {
            take(p);
            start = p + 1;
        }
        ++p;
    }
    // The last field may be empty: "1|2|" has three fields.
    take(end);
    return 1;
}

// A latitude or longitude field as parse_latitude and parse_longitude read
// it.
bool plain_degrees(const char* f, std::size_t n, bool longitude, double& out)
{
    // Spares a text for the usual short field. Up to 63 characters and the closing zero fit;
    // longer fields go through the text parsers.
    TCHAR t[64];
    if (n >= sizeof t / sizeof t[0]) {
        XrString text;
        text.assign_latin1(f, static_cast<int>(n));
        return longitude ? parse_longitude(text, out) : parse_latitude(text, out);
    }
    // A decimal comma counts as a point, so "60,2" reads as 60.2.
    for (std::size_t i = 0; i < n; ++i)
        t[i] = f[i] == ',' ? L'.' : static_cast<TCHAR>(f[i]);
    t[n] = 0;
    const TCHAR* p = t;
    while (*p == L' ')
        ++p;
    const TCHAR* start = p;
    const bool negative = *p == L'-';
    if (negative)
        ++p;
    int digits = 0, dots = 0;
    for (; is_digit(*p) || *p == L'.'; ++p)
        ++(*p == L'.' ? dots : digits);
    // Refuses "", "-" and "." as well as "1.2.3"; "-.5" passes.
    if (digits == 0 || dots > 1)
        return false;
    // start still includes the sign, so it is dropped here and put back once below.
    double v = std::fabs(wide_atof(start));
    while (*p == L' ')
        ++p;
    // Anything but blanks behind the number refuses the field, as in "60.2N".
    if (*p != 0)
        return false;
    if (negative)
        v = -v;
    const double limit = longitude ? 180 : 90;
    // Written as a negated range test so that a value that is not a number is refused too.
    if (!(v >= -limit && v <= limit))
        return false;
    out = v;
    return true;
}

// Whether the fields hold a favourite: a latitude, a longitude, a speed
// dial.
bool plain_favourite(const PlainFields& f, double& lat, double& lon, int& speed_dial)
{
    return f.count >= 3 && plain_degrees(f.field[0], f.length[0], false, lat) &&
           plain_degrees(f.field[1], f.length[1], true, lon) &&
           xr_userfile::parse_int(f.field[2], f.length[2], speed_dial);
}

// The name field's text, unescaped.
XrString plain_name(const PlainFields& f)
{
    // The name is optional: a line of three fields is a favourite with an empty name.
    if (f.count < 4)
        return XrString();
    XrString name;
    name.assign_latin1(f.field[3], static_cast<int>(f.length[3]));
    // Only a backslash can make the unescaped name differ, so other names skip that step.
    if (std::memchr(f.field[3], '\\', f.length[3]) != nullptr)
        name = xr_userfile::unescape(name);
    return name;
}

} // namespace

XrFavouritesProviderImpl::XrFavouritesProviderImpl(void* app) : app(app)
{
    // Listening to the map provider is what brings the calls of map_initialized() and
    // map_closing().
    if (XrMapProvider* maps = xr_map_provider())
        maps->add_listener(this);
}

XrFavouritesProviderImpl::~XrFavouritesProviderImpl()
{
    if (XrMapProvider* maps = xr_map_provider())
        maps->remove_listener(this);
}

bool XrFavouritesProviderImpl::parse_line(const XrString& line, int id, XrFavourite& out)
{
    std::vector<XrString> f = xr_userfile::split_fields(line, 5);
    for (XrString& field : f)
        field.trim(L" \t");
    double lat = 0;
    double lon = 0;
    int speed_dial = 0;
    // Latitude, longitude and speed dial are required, name and uid are not. out is written only
    // after all three have been read.
    if (f.size() < 3 || !parse_latitude(f[0], lat) || !parse_longitude(f[1], lon) ||
        !xr_userfile::parse_int(f[2], speed_dial))
        return false;
    out = XrFavourite(XrCoordinate(lon, lat), id, f.size() > 3 ? xr_userfile::unescape(f[3]) : XrString(), speed_dial);
    XrUid uid;
    // A missing or malformed uid does not refuse the line. The favourite is left without one, and
    // assign_uids can give it a new one.
    if (f.size() > 4 && uid_of_hex(f[4].c_str(), static_cast<std::size_t>(f[4].length()), uid))
        out.set_uid(uid);
    return true;
}

bool XrFavouritesProviderImpl::holds_favourite(const XrString& line)
{
    // The first three fields as split_fields splits them.
    const TCHAR* p = line.c_str();
    XrString f[3];
    for (int k = 0; k < 3; ++k) {
        const TCHAR* start = p;
        while (*p != 0 && *p != L'|')
            p += *p == L'\\' && p[1] != 0 ? 2 : 1;
        // The first two fields must end at a bar, while the third may end with the line.
        if (k < 2 && *p == 0)
            return false;
        f[k] = XrString(start, static_cast<int>(p - start));
        f[k].trim(L" \t");
        // Steps over the bar, but never past the end of the text.
        if (*p != 0)
            ++p;
    }
    double lat = 0;
    double lon = 0;
    int speed_dial = 0;
    return parse_latitude(f[0], lat) && parse_longitude(f[1], lon) && xr_userfile::parse_int(f[2], speed_dial);
}

void XrFavouritesProviderImpl::parse_lines(const std::vector<XrString>& lines, XrArray<XrFavourite>& out)
{
    XrFavourite fav;
    for (const XrString& line : lines)
        if (parse_line(line, out.get_num_items(), fav))
            out.append(fav);
}

// Returns 1 with a favourite in out, 0 for a line that holds none, and a negative value for a line
// too long to read, which callers report with its line number.
int XrFavouritesProviderImpl::parse_raw_line(const std::string& bytes, const xr_userfile::RawLine& line, int id,
                                              XrFavourite& out)
{
    PlainFields f;
    const int plain = plain_fields(bytes.data() + line.begin, line.length, f);
    if (plain == 0)
        return 0;
    if (plain > 0) {
        double lat = 0;
        double lon = 0;
        int speed_dial = 0;
        if (!plain_favourite(f, lat, lon, speed_dial))
            return 0;
        out = XrFavourite(XrCoordinate(lon, lat), id, plain_name(f), speed_dial);
        XrUid uid;
        if (f.count > 4 && uid_of_hex(f.field[4], f.length[4], uid))
            out.set_uid(uid);
        return 1;
    }
    // Only lines that are not plain ASCII or are too long get here; decoding them costs a text for
    // each line.
    XrString text;
    const int got = xr_userfile::decode_line_text(bytes, line, text);
    if (got <= 0)
        return got;
    return parse_line(text, id, out) ? 1 : 0;
}

void XrFavouritesProviderImpl::parse_bytes(const XrString& path, const std::string& bytes, XrArray<XrFavourite>& out)
{
    const std::vector<xr_userfile::RawLine> lines = xr_userfile::raw_lines(bytes);
    XrFavourite fav;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const int got = parse_raw_line(bytes, lines[i], out.get_num_items(), fav);
        if (got > 0)
            out.append(fav);
        else if (got < 0)
            xr_userfile::note_long_line(path, static_cast<int>(i) + 1);
    }
}

bool XrFavouritesProviderImpl::holds_favourite(const std::string& bytes, const xr_userfile::RawLine& line)
{
    PlainFields f;
    const int plain = plain_fields(bytes.data() + line.begin, line.length, f);
    // Must agree with parse_raw_line on which lines are favourites, since ids are counted with
    // either of them.
    if (plain >= 0) {
        double lat = 0;
        double lon = 0;
        int speed_dial = 0;
        return plain > 0 && plain_favourite(f, lat, lon, speed_dial);
    }
    XrString text;
    return xr_userfile::line_text(bytes, line, text) && holds_favourite(text);
}

std::string XrFavouritesProviderImpl::line_of(const XrFavourite& f)
{
    // With degrees in range the longest head is 14 + 15 + 11 characters and three bars, 43 in all.
    char head[80];
    std::snprintf(head, sizeof head, "%1.10f|%1.10f|%d|", f.get_coordinate().get_latitude(),
                  f.get_coordinate().get_longitude(), f.get_speed_dial());
    std::string line = head;
    // Escaping keeps a bar in the name from being read as a separator.
    xr_userfile::append_escaped(line, f.get_name());
    line += '|';
    BYTE uid[16];
    f.get_uid().get(uid);
    static const char digits[] = "0123456789abcdef";
    // High half first, as uid_of_hex reads it: 163 becomes "a3".
    for (const BYTE b : uid) {
        line += digits[b >> 4];
        line += digits[b & 15];
    }
    return line;
}

// Marks in entry which lines hold favourites and, given a list, also collects them with their
// positions as ids. It stops once more than stop_after are found and returns whether that
// happened; INT_MAX - 1 goes through the whole file.
bool XrFavouritesProviderImpl::favourite_lines(const std::string& bytes, const std::vector<xr_userfile::RawLine>& lines,
                                                std::vector<bool>& entry, int stop_after, XrArray<XrFavourite>* list)
{
    entry.assign(lines.size(), false);
    int count = 0;
    XrFavourite fav;
    for (std::size_t i = 0; i < lines.size() && count <= stop_after; ++i) {
        // Without a list the lines are only tested, which spares building names and uids.
        if (!(list != nullptr ? parse_raw_line(bytes, lines[i], count, fav) > 0 : holds_favourite(bytes, lines[i])))
            continue;
        entry[i] = true;
        ++count;
        if (list != nullptr)
            list->append(fav);
    }
    return count > stop_after;
}

void XrFavouritesProviderImpl::get_favourites(XrArray<XrFavourite>& out)
{
    out.remove_all();
    unreadable_list.clear();
    const XrString path = XrPathResolver::resolve(file_path);
    const std::shared_ptr<std::string> bytes = buffer();
    if (xr_userfile::read_for_change(path, *bytes) == xr_userfile::ReadForChange::UNREADABLE) {
        // An empty result with this path set means that the file could not be read, not that there
        // are no favourites.
        unreadable_list = XrPathResolver::readable(path);
        return;
    }
    parse_bytes(path, *bytes, out);
}

std::shared_ptr<std::string> XrFavouritesProviderImpl::buffer()
{
    // A count of 1 means that only the pool holds the buffer, so no reader is using its bytes. It
    // can be handed out again with the memory it already has.
    for (const std::shared_ptr<std::string>& b : buffers)
        if (b.use_count() == 1) {
            b->clear();
            return b;
        }
    auto fresh = std::make_shared<std::string>();
    // When the pool is full the new buffer stays outside it and is freed with its last holder.
    if (buffers.size() < max_buffers)
        buffers.push_back(fresh);
    return fresh;
}

std::unique_ptr<XrFavouritesReader> XrFavouritesProviderImpl::read_favourites()
{
    // The lines are split as they are asked for: 100,000 lines split at once
    // took a list of 1.6 MB of new memory before the window showed.
    struct Lines : XrFavouritesReader {
        XrString path;
        // Holding the buffer keeps it out of reuse for as long as the reader lives, so the lines
        // in given stay valid.
        std::shared_ptr<std::string> held;
        std::size_t pos = 0;   // where the next line begins
        int line_number = 0;   // of the last line taken
        std::vector<xr_userfile::RawLine> given; // the line of each favourite given
        explicit Lines(std::shared_ptr<std::string> b) : held(std::move(b)) {}
        bool next(XrFavourite& out) override
        {
            xr_userfile::RawLine line{0, 0};
            while (xr_userfile::next_line(*held, pos, line)) {
                ++line_number;
                // The number of favourites given so far is the next id, which is also its index in
                // given.
                const int got = parse_raw_line(*held, line, static_cast<int>(given.size()), out);
                if (got > 0) {
                    given.push_back(line);
                    return true;
                }
                if (got < 0)
                    xr_userfile::note_long_line(path, line_number);
            }
            return false;
        }
        // Parses the remembered line again instead of keeping the favourite. Only ids that next()
        // has already given can be asked for.
        bool at(int id, XrFavourite& out) override
        {
            return id >= 0 && static_cast<std::size_t>(id) < given.size() &&
                   parse_raw_line(*held, given[static_cast<std::size_t>(id)], id, out) > 0;
        }
    };
    auto reader = std::make_unique<Lines>(buffer());
    unreadable_list.clear();
    reader->path = XrPathResolver::resolve(file_path);
    if (xr_userfile::read_for_change(reader->path, *reader->held) == xr_userfile::ReadForChange::UNREADABLE) {
        unreadable_list = XrPathResolver::readable(reader->path);
        // Without bytes next() ends at once, so the caller gets an empty list and not a null
        // reader.
        reader->held->clear();
    } else {
        // Room for every line, taken as the rows come.
        reader->given.reserve(xr_userfile::line_count_hint(*reader->held));
    }
    return reader;
}

bool XrFavouritesProviderImpl::has_favourite_named(const XrString& name)
{
    const std::shared_ptr<std::string> held = buffer();
    const std::string& bytes = *held;
    if (xr_userfile::read_for_change(XrPathResolver::resolve(file_path), *held) != xr_userfile::ReadForChange::WHOLE)
        return false;
    std::string utf8;
    xr_userfile::append_utf8(utf8, name);
    // A name of plain ASCII is looked for as bytes: a line whose name field
    // (found by the library's search) differs from it byte for byte, with
    // no '\\' that could stand for another, reads as another name too.
    // The lines that may hold it are read whole.
    const bool plain = !utf8.empty() && xr_userfile::plain_ascii(utf8.data(), utf8.size());
    bool found = false;
    XrFavourite fav;
    xr_userfile::scan_lines(bytes, [&](const xr_userfile::RawLine& line) {
        const char* b = bytes.data() + line.begin;
        // A line with a backslash may spell the name in escaped form, so it skips the byte
        // comparison and is parsed whole.
        if (plain && std::memchr(b, '\\', line.length) == nullptr) {
            const char* field = b;
            const char* const end = b + line.length;
            // Three bars lead past latitude, longitude and speed dial to the name. In
            // "60.2|24.9|0|Home|" the field then begins at "Home".
            for (int bar = 0; bar < 3 && field != nullptr; ++bar) {
                const void* next = std::memchr(field, '|', static_cast<std::size_t>(end - field));
                field = next != nullptr ? static_cast<const char*>(next) + 1 : nullptr;
            }
            if (field == nullptr)
                return true; // no name field: the empty name, not this one
            const void* bar = std::memchr(field, '|', static_cast<std::size_t>(end - field));
            const char* stop = bar != nullptr ? static_cast<const char*>(bar) : end;
            std::size_t length = static_cast<std::size_t>(stop - field);
            trim(field, length);
            if (std::string_view(field, length) != utf8)
                return true;
        }
        // The same name field is not enough: the line must also parse as a favourite. The scan
        // ends at the first hit.
        found = parse_raw_line(bytes, line, 0, fav) > 0 && fav.get_name() == name;
        return !found;
    });
    return found;
}

bool XrFavouritesProviderImpl::read_for_change(std::string& bytes)
{
    // Cleared at the start of every change, so that refused speaks of the latest one only.
    refused.clear();
    const XrString path = XrPathResolver::resolve(file_path);
    if (xr_userfile::read_for_change(path, bytes) != xr_userfile::ReadForChange::UNREADABLE)
        return true;
    refused = XrPathResolver::readable(path);
    xr_show_note_text(xr_userfile::cannot_read_text(path));
    return false;
}

// Called before anything is written, so a refusal leaves the file as it was.
bool XrFavouritesProviderImpl::fits(const std::string& bytes)
{
    if (xr_userfile::fits_file(bytes.size()))
        return true;
    const XrString path = XrPathResolver::resolve(file_path);
    refused = XrPathResolver::readable(path);
    xr_show_note_text(xr_userfile::full_text(path));
    return false;
}

bool XrFavouritesProviderImpl::records_follow(const std::string& bytes) const
{
    // True while the records were made from exactly these bytes. If the file was changed
    // elsewhere, size or digest differ and the records are rebuilt instead of stepped. The size
    // comes first, so the digest is computed only when it can matter.
    return favourites_storage != nullptr && records_known && records_size == bytes.size() &&
           records_digest == std::hash<std::string_view>()(bytes);
}

void XrFavouritesProviderImpl::remember_records(const std::string& bytes)
{
    records_known = favourites_storage != nullptr;
    records_size = bytes.size();
    records_digest = records_known ? std::hash<std::string_view>()(bytes) : 0;
}

bool XrFavouritesProviderImpl::store(const std::string& bytes, const XrArray<XrFavourite>* list, RecordStep step)
{
    // The file is written first: if that fails, records and listeners are left alone and still fit
    // the old file.
    if (!xr_userfile::write_bytes(XrPathResolver::resolve(file_path), bytes))
        return false;
    // One record in or out, the ids (positions) behind it moved by one.
    int kind = 0;
    XrByteArray blob(64, 64);
    bool stepped = false;
    if (step.kind == RecordStep::ADD_FIRST) {
        // A step is set only when records_follow() held, so the storage is there. If the step
        // fails, the records are rebuilt below.
        stepped = record_of(*step.added, 0, kind, blob) &&
                  favourites_storage->insert_record(0, static_cast<XrGeomStorage::XrRecordType>(kind),
                                                    blob.get_items(), static_cast<size_t>(blob.get_num_items()));
        // The new record is at 0, so those from position 1 on get ids one higher.
        if (stepped)
            favourites_storage->add_to_ids(1, 1);
    } else if (step.kind == RecordStep::REMOVE) {
        stepped = favourites_storage->remove_record(step.id);
        // The record behind the removed one now stands at its position. With 2 removed from 0 to
        // 4, the former 3 and 4 become 2 and 3.
        if (stepped)
            favourites_storage->add_to_ids(step.id, -1);
    }
    if (stepped) {
    } else if (list != nullptr) {
        rebuild_records(*list);
    } else if (favourites_storage != nullptr) {
        // The records follow the file as stored.
        const std::vector<xr_userfile::RawLine> lines = xr_userfile::raw_lines(bytes);
        std::vector<bool> entry;
        // The cap keeps the + 1 within the range of int.
        XrArray<XrFavourite> stored(static_cast<int>(std::min<std::size_t>(lines.size(), INT_MAX - 1)) + 1, 0);
        favourite_lines(bytes, lines, entry, INT_MAX - 1, &stored);
        rebuild_records(stored);
    }
    // Remembered before the listeners run, so that one which changes the favourites in turn finds
    // the records matching the file.
    remember_records(bytes);
    notify_listeners(&XrFavouritesListener::favourites_changed);
    return true;
}

bool XrFavouritesProviderImpl::set_favourites(XrArray<XrFavourite>& list)
{
    // What the file holds besides the favourites stays in place.
    const std::shared_ptr<std::string> held = buffer();
    const std::string& bytes = *held;
    if (!read_for_change(*held))
        return false;
    // The uids go into the caller's list, so it holds what is written.
    assign_uids(list);
    std::vector<std::string> entries;
    entries.reserve(static_cast<std::size_t>(list.get_num_items()));
    for (int i = 0; i < list.get_num_items(); ++i) {
        entries.push_back(line_of(*list.get_item_ptr(i)));
        // A line the reader would skip is not written: the entry would be
        // lost at the next reading.
        if (!xr_userfile::fits_line(entries.back()))
            return false;
    }
    const std::vector<xr_userfile::RawLine> lines = xr_userfile::raw_lines(bytes);
    std::vector<bool> entry;
    // Marks the lines that the new entries take the place of.
    favourite_lines(bytes, lines, entry, INT_MAX - 1, nullptr);
    const std::string out = xr_userfile::rewritten(bytes, lines, entry, entries);
    if (!fits(out))
        return false;
    // An empty step: the whole list may differ, so the records are rebuilt from it.
    return store(out, &list, RecordStep());
}

bool XrFavouritesProviderImpl::add_favourite(const XrFavourite& favourite)
{
    const std::shared_ptr<std::string> held = buffer();
    const std::string& bytes = *held;
    if (!read_for_change(*held))
        return false;
    XrArray<XrFavourite> one(1, 0);
    // Built anew without the uid of the favourite passed in, so assign_uids gives it one of its
    // own. Its id is 0 because it goes first.
    one.append(XrFavourite(favourite.get_coordinate(), 0, favourite.get_name(), favourite.get_speed_dial()));
    assign_uids(one);
    const std::string line = line_of(*one.get_item_ptr(0));
    if (!xr_userfile::fits_line(line))
        return false;
    // The new line goes before the first favourite; every other line stays
    // as it is.
    std::size_t at = bytes.size();
    // If no line holds a favourite, at stays at the end of the file.
    xr_userfile::scan_lines(bytes, [&](const xr_userfile::RawLine& l) {
        if (!holds_favourite(bytes, l))
            return true;
        at = l.begin;
        return false;
    });
    const bool marked = bytes.compare(0, 3, "\xEF\xBB\xBF") == 0;
    RecordStep step;
    // Has to be asked before the insertions below, which change the very bytes that are compared.
    if (records_follow(bytes)) {
        step.kind = RecordStep::ADD_FIRST;
        step.added = one.get_item_ptr(0);
    }
    // Made in the bytes read (moved up by the line, not copied to new
    // memory): the mark, the lines before, the new one, the others.
    std::string& out = *held;
    // A file without a byte-order mark gets one, and the insertion point moves along by its three
    // bytes.
    if (!marked) {
        out.insert(0, "\xEF\xBB\xBF");
        at += 3;
    }
    std::string piece;
    // At 3 nothing but the mark stands before the new line, so no line end is needed. With the
    // mark and "# list" at is 9 and the byte before it is 't', so a line end goes in first.
    if (at > 3 && out[at - 1] != '\n' && out[at - 1] != '\r')
        piece = "\r\n"; // the last line had no end
    piece += line;
    piece += "\r\n";
    out.insert(at, piece);
    // Nothing is written past what is read of the file.
    if (!fits(out))
        return false;
    return store(out, nullptr, step);
}

bool XrFavouritesProviderImpl::remove_favourite(int favourite_id)
{
    return remove_at(favourite_id, nullptr);
}

bool XrFavouritesProviderImpl::remove_favourite_matching(int favourite_id,
                                                         const std::function<bool(const XrFavourite&)>& is_it)
{
    return remove_at(favourite_id, &is_it);
}

// Both removals end here. With is_it the favourite found is shown to it first, and nothing is
// removed unless it agrees.
bool XrFavouritesProviderImpl::remove_at(int favourite_id, const std::function<bool(const XrFavourite&)>* is_it)
{
    const std::shared_ptr<std::string> held = buffer();
    const std::string& bytes = *held;
    if (!read_for_change(*held))
        return false;
    // The lines up to the favourite's and the one after it: the favourite's
    // line goes with its line end; every other byte stays.
    int count = 0;
    bool found = false;
    xr_userfile::RawLine gone{0, 0};
    std::size_t end = bytes.size();
    // Runs one line further than the favourite to learn where the next begins. For the last line,
    // end stays at the size of the file.
    xr_userfile::scan_lines(bytes, [&](const xr_userfile::RawLine& l) {
        if (found) {
            end = l.begin;
            return false;
        }
        if (!holds_favourite(bytes, l))
            return true;
        // Only lines that hold favourites are counted, as in the readers, so the id means the same
        // here.
        found = count++ == favourite_id;
        gone = l;
        return true;
    });
    found = found && favourite_id >= 0;
    // Without is_it the id must be valid. With it a miss is an ordinary result, as the file may
    // have changed since the id was given out.
    if (is_it == nullptr)
        XR_ASSERT_MSG(found, "favourite_id < favourites.items() && favourite_id >= 0");
    if (!found)
        return false;
    XrFavourite meant;
    if (is_it != nullptr && (parse_raw_line(bytes, gone, favourite_id, meant) <= 0 || !(*is_it)(meant)))
        return false;
    RecordStep step;
    // Asked before the erase, while the bytes are still those read from the file.
    if (records_follow(bytes)) {
        step.kind = RecordStep::REMOVE;
        step.id = favourite_id;
    }
    // Taken out of the bytes read (those behind moved down, not copied to
    // new memory).
    held->erase(gone.begin, end - gone.begin);
    return store(*held, nullptr, step);
}

bool XrFavouritesProviderImpl::record_of(const XrFavourite& f, int id, int& kind, XrByteArray& blob) const
{
    XrMapProvider* maps = xr_map_provider();
    XrProjection* projection = maps != nullptr ? maps->get_projection() : nullptr;
    XrString label(f.get_name());
    // The map label shows a speed dial behind the name, as in "Home [3]"; 0 means none.
    if (f.get_speed_dial() != 0)
        label.format(260, L"%s [%d]", f.get_name().c_str(), f.get_speed_dial());
    return xr_text_record(id, f.get_coordinate().to_point(projection), MAP_RECORD_TYPE, label, kind, blob);
}

void XrFavouritesProviderImpl::rebuild_records(const XrArray<XrFavourite>& list)
{
    // Without a POI layer there are no records to keep, and the file alone holds the favourites.
    if (favourites_storage == nullptr)
        return;
    favourites_storage->clear();
    int kind = 0;
    for (int i = 0; i < list.get_num_items(); ++i) {
        XrByteArray blob(64, 64);
        if (record_of(*list.get_item_ptr(i), i, kind, blob))
            favourites_storage->add_record(static_cast<XrGeomStorage::XrRecordType>(kind), blob.get_items(),
                                           static_cast<size_t>(blob.get_num_items()));
    }
}

void XrFavouritesProviderImpl::map_initialized()
{
    favourites_storage = nullptr; // without a POI layer to show them in
    if (XrAggregateGeomStorage* poi = xr_poi_layer_storage()) {
        auto storage = std::make_unique<XrMemoryGeomStorage>();
        // The pointer is taken before the storage is moved into the layer, which owns it from then
        // on.
        favourites_storage = storage.get();
        poi->add_storage(std::move(storage));
    }
    // Read as a change reads it, so that the records are known to follow
    // these bytes.
    records_known = false;
    XrArray<XrFavourite> list(8, 0);
    const std::shared_ptr<std::string> held = buffer();
    const std::string& bytes = *held;
    const XrString path = XrPathResolver::resolve(file_path);
    const bool whole = xr_userfile::read_for_change(path, *held) != xr_userfile::ReadForChange::UNREADABLE;
    if (whole)
        parse_bytes(path, bytes, list);
    // Favourites without a uid get one and the file is rewritten at once, so that the uids last.
    // An unreadable file gives an empty list and so is not written to.
    if (assign_uids(list))
        set_favourites(list);
    // Needed when nothing was stored above or storing failed; the records then come from the list
    // just read.
    rebuild_records(list);
    // If set_favourites stored the list, the newer bytes are remembered already. Otherwise the
    // file still holds the bytes read here; that call worked in another buffer, as this one is
    // held.
    if (whole && !records_known)
        remember_records(bytes);
}

void XrFavouritesProviderImpl::map_closing()
{
    // Cleared together with the pointer, so that no later change tries to step records that are
    // gone.
    records_known = false;
    favourites_storage = nullptr; // the POI layer's storage disposes of it
}
