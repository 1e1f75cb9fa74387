// Removing an extension file (a type 2 file of an update whose folder is
// "extensions"): the files its items installed, the file and its copy in
// "installed/". The extension format's reader sits above the update
// manager's layer; the application hands its remover over here.
#pragma once

#include "common/container/xr_string.h"

// Removes the extension file name of folder (and of folder + "/installed")
// and the files its items installed below base; false when a deletion
// fails.
typedef bool (*XrUpdateExtensionRemover)(const XrString& base, const XrString& folder, const XrString& name);

// Null restores the plain removal of the two files.
void xr_update_set_extension_remover(XrUpdateExtensionRemover remover);
bool xr_update_uninstall_extension(const XrString& base, const XrString& folder, const XrString& name);
