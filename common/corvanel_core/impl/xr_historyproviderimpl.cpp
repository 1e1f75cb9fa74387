#include "common/corvanel_core/impl/xr_historyproviderimpl.h"

#include <cmath>
#include <cstdio>
#include <string>

#include "common/corvanel_core/impl/xr_providerutil.h"
#include "common/misc/xr_msgids.h"
#include "common/misc/xr_path_resolver.h"

namespace {

void copy_list(const XrArray<XrHistoryMapPoint>& from, XrArray<XrHistoryMapPoint>& to)
{
    to.remove_all();
    for (int i = 0; i < from.get_num_items(); ++i)
        to.append(*from.get_item_ptr(i));
}

// A place's line of the file.
std::string line_of(const XrHistoryMapPoint& p)
{
    char head[80];
    std::snprintf(head, sizeof head, "%1.16f|%1.16f|", p.get_coordinate().get_latitude(),
                  p.get_coordinate().get_longitude());
    std::string line = head;
    xr_userfile::append_escaped(line, p.get_name());
    return line;
}

} // namespace

bool XrHistoryProviderImpl::parse_line(const XrString& line, XrHistoryMapPoint& out)
{
    std::vector<XrString> f = xr_userfile::split_fields(line, 3);
    double lat = 0;
    double lon = 0;
    if (f.size() < 3 || !parse_latitude(xr_userfile::trimmed(f[0]), lat) ||
        !parse_longitude(xr_userfile::trimmed(f[1]), lon))
        return false;
    XrString name = f[2];
    name.trim(L" \t\r\n");
    name = xr_userfile::unescape(name);
    if (name.is_empty())
        return false;
    out = XrHistoryMapPoint(XrCoordinate(lon, lat), name);
    return true;
}

void XrHistoryProviderImpl::parse_lines(const std::vector<XrString>& lines, XrArray<XrHistoryMapPoint>& out)
{
    XrHistoryMapPoint point;
    for (const XrString& line : lines)
        if (parse_line(line, point))
            out.append(point);
}

void XrHistoryProviderImpl::load()
{
    history.remove_all();
    unreadable_list.clear();
    std::vector<XrString> lines;
    const XrString path = XrPathResolver::resolve(file_path);
    const bool read = xr_userfile::read_lines(path, lines);
    if (read)
        parse_lines(lines, history);
    // A file there that could not be read is taken from the bytes read for
    // the next change.
    read_failed = !read && get_file_size(path) >= 0;
    if (read_failed)
        unreadable_list = XrPathResolver::readable(path);
    loaded = true;
}

void XrHistoryProviderImpl::ensure_loaded()
{
    if (!loaded)
        load();
}

void XrHistoryProviderImpl::get_history(XrArray<XrHistoryMapPoint>& out)
{
    ensure_loaded();
    copy_list(history, out);
}

bool XrHistoryProviderImpl::read_for_change(std::string& bytes)
{
    refused.clear();
    const XrString path = XrPathResolver::resolve(file_path);
    if (xr_userfile::read_for_change(path, bytes) != xr_userfile::ReadForChange::UNREADABLE) {
        if (read_failed) {
            history.remove_all();
            places(bytes, xr_userfile::raw_lines(bytes), nullptr, &history);
            read_failed = false;
            unreadable_list.clear();
        }
        return true;
    }
    // The places in memory are not the file's: the list names it instead.
    refused = XrPathResolver::readable(path);
    unreadable_list = refused;
    history.remove_all();
    read_failed = true;
    loaded = true;
    note_once(xr_userfile::cannot_read_text(path));
    return false;
}

void XrHistoryProviderImpl::note_once(const XrString& text)
{
    const xr_userfile::FileState now = xr_userfile::file_state(XrPathResolver::resolve(file_path));
    if (text == last_note && now == last_note_state)
        return;
    last_note = text;
    last_note_state = now;
    xr_show_note_text(text);
}

void XrHistoryProviderImpl::places(const std::string& bytes, const std::vector<xr_userfile::RawLine>& lines,
                                   std::vector<bool>* entry, XrArray<XrHistoryMapPoint>* out)
{
    if (entry != nullptr)
        entry->assign(lines.size(), false);
    XrString text;
    XrHistoryMapPoint point;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (!xr_userfile::line_text(bytes, lines[i], text) || !parse_line(text, point))
            continue;
        if (entry != nullptr)
            (*entry)[i] = true;
        if (out != nullptr)
            out->append(point);
    }
}

bool XrHistoryProviderImpl::add_history_point(const XrHistoryMapPoint& point)
{
    // A place without a position is no place to go back to: an invalid
    // coordinate, or 0 degrees north and east, which is what a map point
    // becomes without a projection or before it was ever set (no map
    // covers that point of the open sea).
    const XrCoordinate& where = point.get_coordinate();
    if (!where.is_valid() || (where.get_latitude() == 0.0 && where.get_longitude() == 0.0))
        return false;
    // A name too long for a line of the file would be lost at the next
    // reading, and would keep every later list from being written.
    if (!xr_userfile::fits_line(line_of(point)))
        return false;
    ensure_loaded();
    std::string bytes;
    if (!read_for_change(bytes))
        return false;
    XrArray<XrHistoryMapPoint> list(MAX_POINTS, 0);
    copy_list(history, list);
    const XrCoordinate& c = point.get_coordinate();
    for (int i = list.get_num_items() - 1; i >= 0; --i) {
        const XrCoordinate& o = list.get_item_ptr(i)->get_coordinate();
        if (std::fabs(o.get_latitude() - c.get_latitude()) <= SAME_PLACE &&
            std::fabs(o.get_longitude() - c.get_longitude()) <= SAME_PLACE)
            list.remove_item(i);
    }
    list.insert_item(point, 0);
    while (list.get_num_items() > MAX_POINTS)
        list.remove_item(list.get_num_items() - 1);
    if (save_history(list, bytes)) {
        last_note.clear();
        return true;
    }
    if (refused.is_empty()) {
        XrString text;
        text.load_text(R_STR_MEMORY_CARD_WRITE_ERROR);
        note_once(text);
    }
    return false;
}

bool XrHistoryProviderImpl::clear_history()
{
    const XrString path = XrPathResolver::resolve(file_path);
    std::string bytes;
    refused.clear();
    if (xr_userfile::read_for_change(path, bytes) == xr_userfile::ReadForChange::UNREADABLE)
        return clear_unreadable();
    XrArray<XrHistoryMapPoint> empty(1, 0);
    if (!save_history(empty, bytes))
        return false;
    read_failed = false;
    unreadable_list.clear();
    last_note.clear();
    return true;
}

bool XrHistoryProviderImpl::clear_unreadable()
{
    // The person asked for an empty history: what cannot be read is kept
    // whole under a name of its own, never written over.
    const XrString path = XrPathResolver::resolve(file_path);
    XrString kept;
    if (!xr_userfile::keep_aside(path, kept)) {
        refused = XrPathResolver::readable(path);
        xr_show_note_text(xr_userfile::cannot_read_text(path));
        return false;
    }
    history.remove_all();
    loaded = true;
    read_failed = false;
    unreadable_list.clear();
    last_note.clear();
    const bool written = xr_userfile::write_bytes(path, "\xEF\xBB\xBF");
    const XrString name = XrPathResolver::readable(path);
    const XrString kept_name = XrPathResolver::readable(kept);
    XrString text;
    text.format_text(name.length() + kept_name.length() + 256, R_STR_HISTORY_KEPT_ASIDE, name.c_str(),
                     kept_name.c_str());
    xr_show_note_text(text);
    if (!written)
        xr_show_note(R_STR_MEMORY_CARD_WRITE_ERROR);
    return written;
}

bool XrHistoryProviderImpl::save_history(const XrArray<XrHistoryMapPoint>& list, const std::string& bytes)
{
    std::vector<std::string> entries;
    for (int i = 0; i < list.get_num_items(); ++i) {
        entries.push_back(line_of(*list.get_item_ptr(i)));
        if (!xr_userfile::fits_line(entries.back()))
            return false;
    }
    // The lines that hold no place stay where they are.
    const std::vector<xr_userfile::RawLine> lines = xr_userfile::raw_lines(bytes);
    std::vector<bool> entry;
    places(bytes, lines, &entry, nullptr);
    const std::string out = xr_userfile::rewritten(bytes, lines, entry, entries);
    const XrString path = XrPathResolver::resolve(file_path);
    if (!xr_userfile::fits_file(out.size())) {
        // Nothing is written past what is read of the file.
        refused = XrPathResolver::readable(path);
        note_once(xr_userfile::full_text(path));
        return false;
    }
    copy_list(list, history);
    loaded = true;
    return xr_userfile::write_bytes(path, out);
}
