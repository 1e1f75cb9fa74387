// Recovery from an active map that cannot be opened: the damaged map is
// renamed "Corrupted" (its "mapdata.ini" replaced by the two lines
// "[\general]" and "name=\"Corrupted\"", so that the maps window lists it
// so; its other files stay as they are) and the demo map "Atlantis" takes
// its place, activated when installed or copied in whole (temporary name,
// sync, rename). A demo put in place this way carries a marker file until
// it has opened once, so that a demo that cannot open either ends the
// recovery instead of starting it again.
#pragma once

#include <string>

// Marker file names inside a map folder: a demo map put in place by the
// recovery, and the mark of a damaged map made by earlier releases.
inline constexpr const char* xr_recovered_marker = ".recovered";
inline constexpr const char* xr_old_corrupted_marker = ".corrupted";
// The map name that marks a damaged map.
inline constexpr const char* xr_corrupted_map_name = "Corrupted";

enum class XrMapRecoveryResult {
    RESTART,  // the demo map is in place: start again
    GAVE_UP,  // no usable map: end without a restart (reason says why)
};

// A file that cannot be opened is not a damaged one: the first file (or
// folder) of the active map folder "mapdata" below card_root, or the layer
// configuration, that exists but cannot be opened for reading (no
// permission: another user's card), its platform path; "" when every one
// opens. Nothing is changed.
std::string xr_unreadable_map_file(const std::string& card_root);

// card_root: the card's map root, ending in '/'; demo: the shipped demo map
// folder. Every step is checked; a failed one gives GAVE_UP.
XrMapRecoveryResult xr_recover_corrupted_map(const std::string& card_root, const std::string& demo,
                                             std::string& reason);

// The active map has opened: it is no longer a fresh recovery.
void xr_map_recovery_confirm(const std::string& card_root);

// Renames the map of a folder "Corrupted": its "mapdata.ini" is replaced
// (temporary name, sync, rename) by exactly "[\general]", a line break and
// "name=\"Corrupted\"". False when it cannot be written.
bool xr_mark_map_corrupted(const std::string& folder);

// True when the map folder is marked damaged (named "Corrupted", or with
// the marker file of earlier releases).
bool xr_map_marked_corrupted(const std::string& folder);

// Map folders below the card root marked by an earlier release's marker
// file are renamed "Corrupted" and the marker removed, so that the maps
// window names them so. Returns how many were converted.
int xr_convert_old_corrupted_markers(const std::string& card_root);

// The layer configuration every map is drawn with ("kestrova/maemo.reg"
// below the card root) is a shipped file: when the card's copy is missing
// or differs from shipped (cut off, emptied), the shipped one is copied over
// it (temporary name, sync, rename); one that cannot be opened is left
// as it is, and so is a card without its "kestrova" folder (nothing is made
// there). True when it was restored, so that a map that did not open is
// tried again before it is judged damaged.
bool xr_restore_layer_configuration(const std::string& card_root, const std::string& shipped);
