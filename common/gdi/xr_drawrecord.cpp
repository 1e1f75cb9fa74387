/*
 * Collects a text line for each recorded drawing of a frame and writes them to a file when the
 * frame ends. All functions share the single State returned by state(). begin_frame names the
 * contexts to watch, add_text and add_fill append lines while recording() accepts their context,
 * and end_frame stops the collecting and replaces the file. XrDrawOwner objects label the lines by
 * swapping the current owner for the length of their scope.
 */
#include "common/gdi/xr_drawrecord.h"

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "common/misc/xr_text.h"

namespace {

struct State {
    std::string path;
    bool collecting = false;
    // Compared by address only, never read through.
    const XrDCHandleRec* targets[2] = {nullptr, nullptr};
    std::string owner = "map";
    std::string lines;
    long frames = 0;
};

State& state()
{
    // The environment is read once, at the first use; changing the variable later has no effect.
    static State s = [] {
        State init;
        if (const char* path = std::getenv("KESTROVA_DRAW_RECORD"))
            init.path = path;
        return init;
    }();
    return s;
}

// Owner names without blanks, so that a line splits at them.
std::string token(const std::string& text)
{
    // The name "road labels" becomes "road_labels" and an empty one "-", so the field count of a
    // line stays fixed.
    std::string out = text.empty() ? std::string("-") : text;
    for (char& c : out)
        if (c == ' ' || c == '\t' || c == '\n')
            c = '_';
    return out;
}

// The text as UTF-8 on one line.
std::string utf8_line(const TCHAR* text, int length)
{
    int n = 0;
    // A negative length means up to the terminating zero; a zero character also ends the text
    // before a given length is reached.
    while ((length < 0 || n < length) && text[n] != 0)
        ++n;
    std::string out = xr_utf8(text, n);
    for (char& c : out)
        if (c == '\n' || c == '\r')
            c = ' ';
    return out;
}

} // namespace

bool XrDrawRecord::enabled() { return !state().path.empty(); }

void XrDrawRecord::begin_frame(const XrDCHandleRec* first, const XrDCHandleRec* second)
{
    State& s = state();
    if (s.path.empty())
        return;
    s.collecting = true;
    s.targets[0] = first;
    s.targets[1] = second;
    // Drops the lines of a frame that was begun but not ended.
    s.lines.clear();
}

void XrDrawRecord::end_frame(const std::string& frame_state)
{
    State& s = state();
    // Without a matching begin_frame nothing is written and the frame number stays.
    if (!s.collecting)
        return;
    s.collecting = false;
    const std::string text = "frame " + std::to_string(++s.frames) + " " + frame_state + "\n" + s.lines;
    s.lines.clear();
    // Placed beside the target so that the rename stays within one file system and readers find
    // either the old record or the complete new one.
    const std::string temp = s.path + ".tmp";
    FILE* f = std::fopen(temp.c_str(), "w");
    if (f == nullptr)
        return;
    const bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    // fclose comes first in the condition so that the file is closed even after a short write.
    // After any failure the temporary file is removed and the previous record stays.
    if (std::fclose(f) != 0 || !ok || std::rename(temp.c_str(), s.path.c_str()) != 0)
        std::remove(temp.c_str());
}

std::string XrDrawRecord::set_owner(const std::string& owner)
{
    State& s = state();
    std::string previous = s.owner;
    s.owner = owner;
    return previous;
}

bool XrDrawRecord::recording(const XrDCHandleRec* dc)
{
    const State& s = state();
    return s.collecting && dc != nullptr && (dc == s.targets[0] || dc == s.targets[1]);
}

void XrDrawRecord::add_text(const XrDCHandleRec* dc, const XrPoint corners[4], const TCHAR* text, int length,
                            XrColorHandle colour)
{
    if (!recording(dc) || text == nullptr)
        return;
    State& s = state();
    const std::string words = utf8_line(text, length);
    char head[160];
    std::snprintf(head, sizeof head, "text %s %02X%02X%02X %d %d %d %d %d %d %d %d ", token(s.owner).c_str(),
                  XrGDI::get_r(colour), XrGDI::get_g(colour), XrGDI::get_b(colour), corners[0].x, corners[0].y,
                  corners[1].x, corners[1].y, corners[2].x, corners[2].y, corners[3].x, corners[3].y);
    // The words are appended outside the fixed buffer, so their length is not limited by it.
    s.lines += head + words + "\n";
}

void XrDrawRecord::add_fill(const XrDCHandleRec* dc, int left, int top, int right, int bottom)
{
    // An empty or reversed area covers nothing and is not recorded.
    if (!recording(dc) || right <= left || bottom <= top)
        return;
    State& s = state();
    char line[160];
    std::snprintf(line, sizeof line, "fill %s %d %d %d %d\n", token(s.owner).c_str(), left, top, right, bottom);
    s.lines += line;
}

XrDrawOwner::XrDrawOwner(const char* owner) : active(XrDrawRecord::enabled())
{
    // Without a record the owner is left alone, and active makes the destructor skip the restoring
    // too.
    if (active)
        previous = XrDrawRecord::set_owner(owner);
}

XrDrawOwner::XrDrawOwner(const XrString& owner) : active(XrDrawRecord::enabled())
{
    if (!active)
        return;
    std::string narrow;
    // Characters beyond ASCII become question marks, so "Café" is recorded as "Caf?".
    for (int i = 0; i < owner.length(); ++i)
        narrow += static_cast<char>(owner.c_str()[i] < 128 ? owner.c_str()[i] : '?');
    previous = XrDrawRecord::set_owner(narrow);
}

XrDrawOwner::~XrDrawOwner()
{
    // Nested scopes unwind in reverse order, so each one brings back the owner that was set when
    // it began.
    if (active)
        XrDrawRecord::set_owner(previous);
}
