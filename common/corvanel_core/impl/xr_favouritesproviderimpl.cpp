#include "common/corvanel_core/impl/xr_favouritesproviderimpl.h"

#include <algorithm>
#include <climits>
#include <cstdio>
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

XrString uid_hex(const XrUid& uid)
{
    BYTE bytes[16];
    uid.get(bytes);
    XrString out;
    for (BYTE b : bytes) {
        XrString pair;
        pair.format(3, L"%02x", b);
        out += pair;
    }
    return out;
}

bool hex_uid(const XrString& text, XrUid& out)
{
    if (text.length() != 32)
        return false;
    const TCHAR* digits = text.c_str();
    BYTE bytes[16];
    for (int i = 0; i < 16; ++i) {
        int v = 0;
        for (int k = 0; k < 2; ++k) {
            const TCHAR c = digits[2 * i + k];
            int d = -1;
            if (c >= L'0' && c <= L'9')
                d = c - L'0';
            else if (c >= L'a' && c <= L'f')
                d = c - L'a' + 10;
            else if (c >= L'A' && c <= L'F')
                d = c - L'A' + 10;
            if (d < 0)
                return false;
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

} // namespace

XrFavouritesProviderImpl::XrFavouritesProviderImpl(void* app) : app(app)
{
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
    if (f.size() < 3 || !parse_latitude(f[0], lat) || !parse_longitude(f[1], lon) ||
        !xr_userfile::parse_int(f[2], speed_dial))
        return false;
    out = XrFavourite(XrCoordinate(lon, lat), id, f.size() > 3 ? xr_userfile::unescape(f[3]) : XrString(), speed_dial);
    XrUid uid;
    if (f.size() > 4 && hex_uid(f[4], uid))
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
        if (k < 2 && *p == 0)
            return false;
        f[k] = XrString(start, static_cast<int>(p - start));
        f[k].trim(L" \t");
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

std::string XrFavouritesProviderImpl::line_of(const XrFavourite& f)
{
    char head[80];
    std::snprintf(head, sizeof head, "%1.10f|%1.10f|%d|", f.get_coordinate().get_latitude(),
                  f.get_coordinate().get_longitude(), f.get_speed_dial());
    std::string line = head;
    xr_userfile::append_escaped(line, f.get_name());
    line += '|';
    xr_userfile::append_utf8(line, uid_hex(f.get_uid()));
    return line;
}

bool XrFavouritesProviderImpl::favourite_lines(const std::string& bytes, const std::vector<xr_userfile::RawLine>& lines,
                                                std::vector<bool>& entry, int stop_after, XrArray<XrFavourite>* list)
{
    entry.assign(lines.size(), false);
    int count = 0;
    XrFavourite fav;
    XrString text;
    for (std::size_t i = 0; i < lines.size() && count <= stop_after; ++i) {
        if (!xr_userfile::line_text(bytes, lines[i], text) ||
            !(list != nullptr ? parse_line(text, count, fav) : holds_favourite(text)))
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
    std::vector<XrString> lines;
    if (xr_userfile::read_lines(XrPathResolver::resolve(file_path), lines))
        parse_lines(lines, out);
}

bool XrFavouritesProviderImpl::read_for_change(std::string& bytes)
{
    unreadable.clear();
    const XrString path = XrPathResolver::resolve(file_path);
    if (xr_userfile::read_for_change(path, bytes) != xr_userfile::ReadForChange::UNREADABLE)
        return true;
    unreadable = XrPathResolver::readable(path);
    xr_show_note_text(xr_userfile::cannot_read_text(path));
    return false;
}

bool XrFavouritesProviderImpl::records_follow(const std::string& bytes) const
{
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
    if (!xr_userfile::write_bytes(XrPathResolver::resolve(file_path), bytes))
        return false;
    // One record in or out, the ids (positions) behind it moved by one.
    int kind = 0;
    XrByteArray blob(64, 64);
    bool stepped = false;
    if (step.kind == RecordStep::ADD_FIRST) {
        stepped = record_of(*step.added, 0, kind, blob) &&
                  favourites_storage->insert_record(0, static_cast<XrGeomStorage::XrRecordType>(kind),
                                                    blob.get_items(), static_cast<size_t>(blob.get_num_items()));
        if (stepped)
            favourites_storage->add_to_ids(1, 1);
    } else if (step.kind == RecordStep::REMOVE) {
        stepped = favourites_storage->remove_record(step.id);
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
        XrArray<XrFavourite> stored(static_cast<int>(std::min<std::size_t>(lines.size(), INT_MAX - 1)) + 1, 0);
        favourite_lines(bytes, lines, entry, INT_MAX - 1, &stored);
        rebuild_records(stored);
    }
    remember_records(bytes);
    notify_listeners(&XrFavouritesListener::favourites_changed);
    return true;
}

bool XrFavouritesProviderImpl::set_favourites(XrArray<XrFavourite>& list)
{
    // What the file holds besides the favourites stays in place.
    std::string bytes;
    if (!read_for_change(bytes))
        return false;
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
    favourite_lines(bytes, lines, entry, INT_MAX - 1, nullptr);
    return store(xr_userfile::rewritten(bytes, lines, entry, entries), &list, RecordStep());
}

bool XrFavouritesProviderImpl::add_favourite(const XrFavourite& favourite)
{
    std::string bytes;
    if (!read_for_change(bytes))
        return false;
    XrArray<XrFavourite> one(1, 0);
    one.append(XrFavourite(favourite.get_coordinate(), 0, favourite.get_name(), favourite.get_speed_dial()));
    assign_uids(one);
    const std::string line = line_of(*one.get_item_ptr(0));
    if (!xr_userfile::fits_line(line))
        return false;
    // The new line goes before the first favourite; every other line stays
    // as it is.
    const std::vector<xr_userfile::RawLine> lines = xr_userfile::raw_lines(bytes);
    std::vector<bool> entry;
    favourite_lines(bytes, lines, entry, 0, nullptr);
    std::size_t at = bytes.size();
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (entry[i]) {
            at = lines[i].begin;
            break;
        }
    }
    const bool marked = bytes.compare(0, 3, "\xEF\xBB\xBF") == 0;
    std::string out;
    out.reserve(bytes.size() + line.size() + 8);
    out = "\xEF\xBB\xBF";
    out.append(bytes, marked ? 3 : 0, at - std::min<std::size_t>(at, marked ? 3 : 0));
    if (out.size() > 3 && out.back() != '\n' && out.back() != '\r')
        out += "\r\n"; // the last line had no end
    out += line;
    out += "\r\n";
    out.append(bytes, at, std::string::npos);
    RecordStep step;
    if (records_follow(bytes)) {
        step.kind = RecordStep::ADD_FIRST;
        step.added = one.get_item_ptr(0);
    }
    return store(out, nullptr, step);
}

bool XrFavouritesProviderImpl::remove_favourite(int favourite_id)
{
    std::string bytes;
    if (!read_for_change(bytes))
        return false;
    const std::vector<xr_userfile::RawLine> lines = xr_userfile::raw_lines(bytes);
    std::vector<bool> entry;
    const bool found = favourite_id >= 0 && favourite_lines(bytes, lines, entry, favourite_id, nullptr);
    XR_ASSERT_MSG(found, "favourite_id < favourites.items() && favourite_id >= 0");
    if (!found)
        return false;
    // The favourite's line goes with its line end; every other byte stays.
    std::size_t i = lines.size();
    while (!entry[i - 1])
        --i;
    const xr_userfile::RawLine& gone = lines[i - 1];
    const std::size_t end = i < lines.size() ? lines[i].begin : bytes.size();
    std::string out;
    out.reserve(bytes.size());
    out.append(bytes, 0, gone.begin);
    out.append(bytes, end, std::string::npos);
    RecordStep step;
    if (records_follow(bytes)) {
        step.kind = RecordStep::REMOVE;
        step.id = favourite_id;
    }
    return store(out, nullptr, step);
}

bool XrFavouritesProviderImpl::record_of(const XrFavourite& f, int id, int& kind, XrByteArray& blob) const
{
    XrMapProvider* maps = xr_map_provider();
    XrProjection* projection = maps != nullptr ? maps->get_projection() : nullptr;
    XrString label(f.get_name());
    if (f.get_speed_dial() != 0)
        label.format(260, L"%s [%d]", f.get_name().c_str(), f.get_speed_dial());
    return xr_text_record(id, f.get_coordinate().to_point(projection), MAP_RECORD_TYPE, label, kind, blob);
}

void XrFavouritesProviderImpl::rebuild_records(const XrArray<XrFavourite>& list)
{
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
        favourites_storage = storage.get();
        poi->add_storage(std::move(storage));
    }
    // Read as a change reads it, so that the records are known to follow
    // these bytes.
    records_known = false;
    XrArray<XrFavourite> list(8, 0);
    std::string bytes;
    const XrString path = XrPathResolver::resolve(file_path);
    const bool whole = xr_userfile::read_for_change(path, bytes) != xr_userfile::ReadForChange::UNREADABLE;
    if (whole && bytes.size() <= static_cast<std::size_t>(INT_MAX)) {
        std::vector<XrString> lines;
        xr_userfile::split_lines_of(path, reinterpret_cast<const BYTE*>(bytes.data()), static_cast<int>(bytes.size()),
                                    lines);
        parse_lines(lines, list);
    }
    if (assign_uids(list))
        set_favourites(list);
    rebuild_records(list);
    if (whole && !records_known)
        remember_records(bytes);
}

void XrFavouritesProviderImpl::map_closing()
{
    records_known = false;
    favourites_storage = nullptr; // the POI layer's storage disposes of it
}
