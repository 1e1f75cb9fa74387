// The questions the update manager asks its platform at fixed points of its
// work. This tablet answers them with constants: nothing is installed
// directly (a card the server names is never confirmed: the tablet has no
// card selection of its own), nothing is cleaned up at start, nothing is
// prepared before the memory cards are reported, and binary components
// count as installed.
#pragma once

#include "common/container/xr_string.h"

class XrUpdatePlatformHooks {
public:
    // Whether the components are installed at once on the named drive.
    bool installs_directly(char drive);
    // Called before the memory cards are reported to the server.
    void prepare_memory_card_report();
    // A file to delete when the manager starts; empty: none.
    XrString get_startup_cleanup_path();
    // Installs a binary component file; true when it counts as installed.
    // The manager's form names the component and the file only.
    bool install_binary(XrString component, XrString file, int size = 0, bool compressed = false);

    // Replaces the answer of installs_directly (tests of a platform that
    // confirms the chosen card); null restores this platform's answer.
    static void set_drive_confirmation(bool (*answer)(char drive));
    // Replaces install_binary (tests of a platform that installs binaries);
    // null restores this platform's, which takes every file.
    static void set_binary_installer(bool (*installer)(const XrString& component, const XrString& file));

    // The update manager's names of the same questions.
    bool confirm_drive(char drive) { return installs_directly(drive); }
    void scan_removable_drives() { prepare_memory_card_report(); }
    XrString stale_file_path() { return get_startup_cleanup_path(); }
};
