// The font configuration text is drawn with (apart from the drawing code,
// so that programs drawing through another backend do not take it in).
#include "common/gdi/xr_gdi.h"

#include <fontconfig/fontconfig.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "common/base/xr_root.h"
#include "common/gdi/xr_textextentcache.h"

namespace {

// The configuration of the file alone, made current. Fontconfig's own
// start-up would first read every rule file the machine offers (its
// templates, some forty files) only to list them; the file's rules and
// fonts are the same either way.
void load_font_configuration(const std::string& conf)
{
    FcConfig* config = FcConfigCreate();
    if (config == nullptr)
        return;
    const auto* file = reinterpret_cast<const FcChar8*>(conf.c_str());
    if (FcConfigParseAndLoad(config, file, FcTrue) && FcConfigBuildFonts(config))
        FcConfigSetCurrent(config);
    FcConfigDestroy(config);
}

} // namespace

bool XrGDI::use_shipped_fonts()
{
    const std::string conf = XrRoot::path("/usr/share/kestrova/fonts.conf");
    xr_text_extents::fonts_changed();
    if (::access(conf.c_str(), R_OK) != 0 || ::setenv("FONTCONFIG_FILE", conf.c_str(), 1) != 0)
        return false;
    load_font_configuration(conf);
    return true;
}
