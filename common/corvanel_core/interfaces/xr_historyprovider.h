// Recently used places, newest first, at most 25, in the map folder's
// "?:\mapdata\history.txt". Registered as "XrHistoryProvider".
#pragma once

#include "common/base/xr_singleton.h"
#include "common/container/xr_array.h"
#include "common/corvanel_core/interfaces/xr_mappoint.h"

class XrHistoryProvider : public XrSingleton {
public:
    ~XrHistoryProvider() override = default;

    virtual void refresh() = 0;
    // Empties out and copies the list into it, newest first.
    virtual void get_history(XrArray<XrHistoryMapPoint>& out) = 0;
    // Puts the place first (dropping the same place under any name); false
    // when the file could not be written (the new list stays in memory),
    // and for a place without a position (kept nowhere).
    virtual bool add_history_point(const XrHistoryMapPoint& point) = 0;
    // Stores and writes an empty list; false when the file could not be
    // written. A file that cannot be read whole is kept aside under a name
    // of its own (a note names both) and an empty one takes its place.
    virtual bool clear_history() = 0;
    // Replaces the list by the file's contents.
    virtual void load() = 0;
    // The file (as a person reads its name) that the list could not be read
    // from whole (the list is empty then); empty when it was read or found
    // missing.
    virtual XrString unreadable_file() const { return XrString(); }
    // The file named in the note of the last change refused for it (it
    // cannot be read whole, or the change would take it past the size that
    // is read of it); empty when the last change was not refused so.
    virtual XrString refused_file() const { return XrString(); }
};
