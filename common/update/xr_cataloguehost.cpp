/*
 * Keeps one process-wide host pointer and falls back to a static default host while it is null.
 */
#include "common/update/xr_cataloguehost.h"

#include <cstdio>

#include "common/misc/xr_text.h"

namespace {

class DefaultHost : public XrCatalogueHost {
public:
    XrString get_voice_folder_name() override { return XrString(L"sound_eng"); }
    void show_error_msg(const XrString& title, const XrString& message) override
    {
        std::fprintf(stderr, "%s: %s\n", xr_utf8(title).c_str(), xr_utf8(message).c_str());
    }
};

DefaultHost g_default;
XrCatalogueHost* g_host = nullptr;

} // namespace

void XrCatalogueHost::set_instance(XrCatalogueHost* host)
{
    // Only the pointer is stored, so a host must be replaced, or reset with null, before it is
    // deleted.
    g_host = host;
}

XrCatalogueHost* XrCatalogueHost::get_instance()
{
    return g_host != nullptr ? g_host : &g_default;
}

XrCatalogueHost* XrCatalogueHost::get_default()
{
    return &g_default;
}
