/*
 * Turns raw bytes into text lines for a listener that may remove the watch, and even have it
 * deleted, during a call. The pointer to the removal flag is therefore fetched before the listener
 * is called, and the flag is checked afterwards before a member is touched again.
 */
#include "common/os/xr_linewatch.h"

namespace {

constexpr BYTE CR = '\r';
constexpr BYTE LF = '\n';

} // namespace

bool XrLineWatch::deliver_line(const bool* removed)
{
    if (listener == nullptr) {
        line.set(nullptr, 0);
        return true;
    }
    TCHAR text[max_line_chars + 1];
    const BYTE* p = line.get_items();
    int n = line.get_num_items();
    for (int i = 0; i < n; ++i)
        text[i] = p[i];
    text[n] = 0;
    // Emptied before the call, because the watch may be gone after it.
    line.set(nullptr, 0);
    listener->line_received(text);
    return !*removed;
}

bool XrLineWatch::feed(const BYTE* data, int n)
{
    bool local = false;
    const bool* removed = removed_flag != nullptr ? removed_flag : &local;
    for (int i = 0; i < n; ++i) {
        BYTE b = data[i];
        if (listener != nullptr) {
            bool keep = listener->filter_byte(b);
            if (*removed)
                return false;
            if (!keep)
                continue;
        }
        if (lf_only) {
            // Once 2047 bytes are held the LF no longer fits, and the line goes out without it.
            if (line.get_num_items() < max_line_chars)
                line.append_byte(b);
            if (b == LF && !deliver_line(removed))
                return false;
            continue;
        }
        if (b == CR || b == LF) {
            // CR LF and LF CR are one break; so are further such bytes.
            if (last_break != 0 && last_break != b)
                continue;
            // A skipped byte leaves last_break unchanged, so "a\r\n\r\n" gives "a" and then an
            // empty line. The value also lasts between calls, so a CR LF split over two reads is
            // still one break.
            last_break = b;
            if (!deliver_line(removed))
                return false;
            continue;
        }
        last_break = 0;
        // The buffer never grows beyond the longest deliverable line, so a
        // stream without line breaks cannot exhaust memory.
        if (b != 0 && line.get_num_items() < max_line_chars)
            line.append_byte(b);
    }
    return true;
}

bool XrLineWatch::report_state(int state)
{
    if (listener == nullptr)
        return true;
    bool local = false;
    const bool* removed = removed_flag != nullptr ? removed_flag : &local;
    listener->state_changed(state);
    return !*removed;
}
