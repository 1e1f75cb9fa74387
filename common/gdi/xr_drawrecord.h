// The draw record: what one map frame put where, for the checks of the
// screen's legibility. On only when KESTROVA_DRAW_RECORD names a file; the
// map window then rewrites it (temporary name, then rename) after every
// frame it composes. Lines, in drawing order:
//   frame N SCALE ROTATION 3D
//   text OWNER RRGGBB X1 Y1 X2 Y2 X3 Y3 X4 Y4 TEXT
//   fill OWNER LEFT TOP RIGHT BOTTOM
// A text line gives the corners of the drawn letters' box (turned with the
// text) and the text in UTF-8 to the end of the line; a fill line an area
// covered whole (a picture, a filled box; right and bottom exclusive).
// OWNER is what drew it: a map layer's name, or a part of the window.
#pragma once

#include <string>

#include "common/gdi/xr_gdi.h"

class XrDrawRecord {
public:
    // True when the environment asks for the record.
    static bool enabled();
    // A frame starts: from now on what is drawn into one of the two
    // drawing contexts (either may be null) is recorded.
    static void begin_frame(const XrDCHandleRec* first, const XrDCHandleRec* second);
    // The frame is complete: the record is written with its first line
    // "frame N " + state.
    static void end_frame(const std::string& state);
    // What draws from now on; returns the previous owner.
    static std::string set_owner(const std::string& owner);
    // Recording now into that context.
    static bool recording(const XrDCHandleRec* dc);

    static void add_text(const XrDCHandleRec* dc, const XrPoint corners[4], const TCHAR* text, int length,
                         XrColorHandle colour);
    static void add_fill(const XrDCHandleRec* dc, int left, int top, int right, int bottom);
};

// Names the owner of what is drawn in its scope (nothing when the record is
// off).
class XrDrawOwner {
public:
    explicit XrDrawOwner(const char* owner);
    explicit XrDrawOwner(const XrString& owner);
    ~XrDrawOwner();
    XrDrawOwner(const XrDrawOwner&) = delete;
    XrDrawOwner& operator=(const XrDrawOwner&) = delete;

private:
    bool active;
    std::string previous;
};
