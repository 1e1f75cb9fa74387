/*
 * Hands an extension's removal to the registered remover, or deletes the two files itself when
 * none is set.
 */
#include "common/update/xr_updateextension.h"

#include "common/misc/xr_path_resolver.h"
#include "common/os/xr_file.h"

namespace {

XrUpdateExtensionRemover the_remover = nullptr;

} // namespace

void xr_update_set_extension_remover(XrUpdateExtensionRemover remover)
{
    the_remover = remover;
}

bool xr_update_uninstall_extension(const XrString& base, const XrString& folder, const XrString& name)
{
    if (the_remover != nullptr)
        return the_remover(base, folder, name);
    bool ok = true;
    // A negative size skips a path, and a failed deletion does not stop the second.
    for (const XrString& path : {folder + "/" + name, folder + "/installed/" + name})
        if (get_file_size(path) >= 0 && !delete_file(path))
            ok = false;
    return ok;
}
