/*
 * Two process-wide function pointers, set through static functions, override the fixed answers for
 * all hooks objects at once, and setting null brings the fixed answer back.
 */
#include "platform/updatehooks/xr_updateplatformhooks.h"

namespace {

bool (*drive_confirmation)(char) = nullptr;
bool (*binary_installer)(const XrString&, const XrString&) = nullptr;

} // namespace

void XrUpdatePlatformHooks::set_drive_confirmation(bool (*answer)(char))
{
    drive_confirmation = answer;
}

bool XrUpdatePlatformHooks::installs_directly(char drive)
{
    return drive_confirmation != nullptr && drive_confirmation(drive);
}

void XrUpdatePlatformHooks::prepare_memory_card_report() {}

XrString XrUpdatePlatformHooks::get_startup_cleanup_path()
{
    return XrString();
}

void XrUpdatePlatformHooks::set_binary_installer(bool (*installer)(const XrString&, const XrString&))
{
    binary_installer = installer;
}

bool XrUpdatePlatformHooks::install_binary(XrString component, XrString file, int, bool)
{
    // Without an installer the file is not touched and the answer is true; size and compression
    // are ignored either way.
    return binary_installer == nullptr || binary_installer(component, file);
}
