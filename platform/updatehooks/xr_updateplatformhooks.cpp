#include "platform/updatehooks/xr_updateplatformhooks.h"

namespace {

bool (*drive_confirmation)(char) = nullptr;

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

bool XrUpdatePlatformHooks::install_binary(XrString, XrString, int, bool)
{
    return true;
}
