// What start-up does on disk before the application object exists: the
// user's settings file, the memory card with the map data (folder skeleton,
// shipped files, demo map, active map), the installer-package notice and
// the version file. Every path goes through the root module.
#pragma once

#include <string>

#include "common/update/xr_mapcontents.h"

struct XrCardSetup {
    // The card's map root ("/media/mmcN/map/", platform form) once ready.
    std::string map_root;
    // This start prepared the card (skeleton or demo map installed).
    bool demo_map = false;
    // Map data on both card 1 and card 2.
    bool ambiguous = false;
    // The error (errno) of the step that failed when a mounted card could
    // not be prepared (EROFS: read-only, ENOSPC: full); 0 otherwise.
    int error = 0;
    // The voice set could not be copied to the card: the error of the copy
    // (ENOSPC: the card is full); 0 when it is there or none is shipped.
    int voice_error = 0;
    // The map in use as its record found it at this start (verdict DAMAGED:
    // it is not opened), and the folder it was moved to so that another map
    // takes its place (empty when it could not be moved).
    XrMapFolderCheck active_check;
    std::string damaged_aside;
    // The error (errno) of the move of a damaged map aside that failed
    // (EROFS: a write-protected card); 0 otherwise.
    int aside_error = 0;
    // The card was found prepared by an earlier start (its program folder
    // whole), so it had a map in use.
    bool found_prepared = false;
    // The card had a map in use at an earlier start, and "mapdata" was
    // gone at this one (removed meanwhile): another map took its place.
    bool active_missing = false;
};

// True when an error (errno) of a write to the card says the card takes no
// writes (write-protected, or read-only to this user).
bool xr_card_write_protected(int error);

// What xr_ensure_user_settings found wrong with the user's settings file.
struct XrSettingsProblem {
    enum Kind {
        NONE,
        UNREADABLE, // it exists but cannot be opened: left as it is (path: the file)
        DAMAGED,    // longer than a settings file can be, or not one: kept aside (path: where)
    };
    Kind kind = NONE;
    std::string path;
};

// Makes sure "~/.kestrova/settings.txt" can be read, copied from the
// shipped default when it is missing or empty; first_start tells whether
// "~/.kestrova" was missing. Temporary files of saves that were cut off are
// removed. A damaged file (longer than XrStorageConfiguration::max_text_size
// or not REGEDIT4 text) is renamed "settings.txt.damaged" and replaced by
// the shipped one; a file that cannot be opened is left as it is. Either
// goes into problem when given. False when no readable file could be made
// (the settings start from their defaults then).
bool xr_ensure_user_settings(bool& first_start, XrSettingsProblem* problem = nullptr);

// True when one sub-folder of folder begins with "mapdata" (A-Z lowered).
bool xr_folder_holds_map_data(const std::string& folder);

// Finds the card with map data, or prepares one: only a card whose mount
// point ("/media/mmc2", then "/media/mmc1") exists is prepared, and nothing
// the user had is replaced or removed; what this start made is removed
// again when a step fails. The program folder "kestrova" is filled under a
// hidden name, marked complete and renamed into place after the demo map,
// so that a start cut off at any moment leaves either nothing or a whole
// card; a program folder without its marker is finished at the next start.
// Files are copied under temporary names and renamed when whole. Either way
// the voice set is installed when missing (a failed copy in
// setup.voice_error); on a card found ready, maps marked damaged by an
// earlier release are renamed "Corrupted". False (with the reason on
// standard error, and the failed step's error in setup.error) when no
// usable card remains.
bool xr_prepare_card(XrCardSetup& setup);

// Installs the shipped voice set on the card as the default voice folder
// ("kestrova/sounds/sound_eng" below the map root) when the card has none:
// copied under a temporary name, synced and renamed, so that a cut-off copy
// never passes for a voice set. xr_prepare_card calls it. False (with the
// reason on standard error, and the copy's errno in error when given)
// when nothing was installed.
bool xr_install_voice_set(const std::string& map_root, int* error = nullptr);
// Copies the shipped add-ons ("/usr/share/kestrova-addons") to the card's
// "extensions/addons" folder when it has none, under a hidden temporary
// name renamed into place. True when nothing needed doing.
bool xr_install_addons(const std::string& map_root);

// Makes sure the card has a map in use ("mapdata"): the map an update
// cut off had moved to its named folder, else the first installed map not
// marked damaged, else the demo map. The map in use is first compared with
// its record of its files (setup.active_check): a damaged one (a file
// missing, cut short or another map's) is moved aside whole, to its named
// folder, and is no longer the map in use; nothing of it is removed or
// changed (a move that fails leaves it in use, not opened, and its error in
// setup.aside_error). A map without a record (an older one) is used as
// before, and so is one with a file that cannot be read. Maps that their
// records find damaged are never put in use. A card prepared by an earlier
// start without "mapdata" lost the map it had in use (setup.active_missing).
// False when no map is in use after it.
bool xr_ensure_active_map(XrCardSetup& setup);

// Removes the temporary files that saves of the user's files in the map in
// use (its settings, favourites, history, parking place and road blocks)
// left when they were cut off.
void xr_remove_cut_off_saves(const XrCardSetup& setup);

// Re-stamps newer installer packages on the card's top folder; true when
// one was announced (newer than the installed program plus a day). Copies
// the installed "version.txt" to the map root.
bool xr_check_packages(const XrCardSetup& setup);
