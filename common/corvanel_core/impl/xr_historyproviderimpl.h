// Recently used places in "?:\mapdata\history.txt", newest first. A change
// keeps every line of the file that holds no place as it is, and changes
// nothing in a file that cannot be read whole (with a note naming it).
#pragma once

#include <string>
#include <vector>

#include "common/corvanel_core/impl/xr_providerutil.h"
#include "common/corvanel_core/interfaces/xr_historyprovider.h"

class XrHistoryProviderImpl : public XrHistoryProvider {
public:
    static constexpr const TCHAR* file_path = L"?:\\mapdata\\history.txt";
    static constexpr int MAX_POINTS = 25;
    // Places this close in both latitude and longitude are the same place.
    static constexpr double SAME_PLACE = 2e-13;

    XrHistoryProviderImpl() = default;

    void refresh() override {}
    void get_history(XrArray<XrHistoryMapPoint>& out) override;
    // A failed write shows "r_str_memory_card_write_error"; a file that
    // cannot be read whole, "r_str_cannot_read_file" naming it; a file that
    // would grow past what is read of it, "r_str_user_file_full". A note
    // is not shown again while the file stays as it was (places are added
    // at every navigation, and twice at some).
    bool add_history_point(const XrHistoryMapPoint& point) override;
    // Asked by the person: a file that cannot be read whole is kept aside
    // ("r_str_history_kept_aside" names it) and an empty one written.
    bool clear_history() override;
    void load() override;
    XrString unreadable_file() const override { return unreadable_list; }
    XrString refused_file() const override { return refused; }

    // The places of the file's text lines.
    static void parse_lines(const std::vector<XrString>& lines, XrArray<XrHistoryMapPoint>& out);
    // The place of one line; false when it holds none.
    static bool parse_line(const XrString& line, XrHistoryMapPoint& out);
    // The lines of the bytes that hold a place (entry[i] for lines[i]) and
    // the places, each when given.
    static void places(const std::string& bytes, const std::vector<xr_userfile::RawLine>& lines,
                       std::vector<bool>* entry, XrArray<XrHistoryMapPoint>* out);
private:
    void ensure_loaded();
    // The file's bytes for a change (the list taken from them when the last
    // load could not read the file); false, with a note naming the file,
    // when it cannot be read whole.
    bool read_for_change(std::string& bytes);
    // Takes the list and writes the file over the bytes it held; true when
    // written. False, with the note, when the file would grow past what is
    // read of it (nothing is taken or written then).
    bool save_history(const XrArray<XrHistoryMapPoint>& list, const std::string& bytes);
    // Shows a note on a refused or failed change, unless the same note was
    // the last one shown and the file has not changed since.
    void note_once(const XrString& text);
    // Keeps an unreadable file aside and writes an empty one.
    bool clear_unreadable();

    XrArray<XrHistoryMapPoint> history{25, 0};
    bool loaded = false;
    bool read_failed = false;
    XrString unreadable_list;
    XrString refused;
    XrString last_note;
    xr_userfile::FileState last_note_state;
};
