// The end of the whole check of the open map: what it found, and a damaged
// map named and replaced as the start does with the damage it sees.
#include "apps/apps_common/xr_naviapp.h"

#include <sys/statvfs.h>

#include <cinttypes>
#include <cstdio>
#include <string>

#include "apps/apps_common/xr_maprecovery.h"
#include "common/base/xr_singletonref.h"
#include "common/corvanel_core/interfaces/xr_addrsearchprovider.h"
#include "common/corvanel_core/impl/xr_mapproviderimpl.h"
#include "common/corvanel_core/impl/xr_providerutil.h"
#include "common/misc/xr_msgids.h"
#include "common/misc/xr_path_resolver.h"
#include "common/update/xr_mapcatalogue.h"
#include "common/update/xr_mapcontents.h"
#include "common/update/xr_mapwholecheck.h"

namespace {

// The card's file system takes no writes (its write-protect switch).
bool card_read_only(const std::string& card_root)
{
    struct statvfs st;
    return ::statvfs(card_root.c_str(), &st) == 0 && (st.f_flag & ST_RDONLY) != 0;
}

} // namespace

int XrNaviApp::find_usable_map() const
{
    XrMapCatalogue catalogue(card_root, XrString(L"mapdata"));
    for (int i = 0; i < catalogue.get_count(); ++i) {
        const XrMapEntry* entry = catalogue.get_item(i);
        const std::string folder = platform_path(entry->get_path());
        if (entry->is_active() || xr_map_marked_corrupted(folder))
            continue;
        const XrMapFolderCheck::Verdict verdict = xr_check_map_folder(folder).verdict;
        if (verdict == XrMapFolderCheck::WHOLE || verdict == XrMapFolderCheck::UNRECORDED)
            return i;
    }
    return -1;
}

void XrNaviApp::map_check_ended(const XrMapWholeCheck& check)
{
    const XrMapFolderCheck& found = check.result();
    const std::string& folder = check.folder();
    std::fprintf(stderr, "kestrova-navigator: the map in %s was checked whole: %d files read, %" PRIu64 " bytes\n",
                 folder.c_str(), check.files_read(), check.bytes_read());
    switch (found.verdict) {
    case XrMapFolderCheck::WHOLE:
        return;
    case XrMapFolderCheck::UNRECORDED:
        std::fprintf(stderr, "kestrova-navigator: the record of the map in %s has no whole digests (written before "
                             "them): only its samples are checked\n", folder.c_str());
        return;
    case XrMapFolderCheck::UNREADABLE:
        std::fprintf(stderr, "kestrova-navigator: cannot read %s%s%s: the map is not checked whole\n", folder.c_str(),
                     found.file.empty() ? "" : "/", found.file.c_str());
        return;
    case XrMapFolderCheck::DAMAGED:
        break;
    }
    std::fprintf(stderr, "kestrova-navigator: the map in %s is damaged (%s)\n", folder.c_str(), found.file.c_str());
    const std::string root = platform_path(card_root);
    const bool read_only = card_read_only(root);
    XrString note = xr_map_damage_note(found, folder);
    if (read_only) {
        XrString more;
        more.load_text(R_STR_MAP_CARD_WRITE_PROTECTED);
        note += XrString(L"\n");
        note += more;
    }
    const unsigned opening = map_openings;
    xr_show_note_text(note);
    // The note is closed: only the damaged map is replaced, not one opened
    // meanwhile (in the maps window).
    auto* maps = providers.maps;
    if (read_only || maps == nullptr || !map_ready || map_openings != opening)
        return;
    const int other = find_usable_map();
    if (other < 0) {
        std::fprintf(stderr, "kestrova-navigator: no other map can take the damaged map's place: it stays open, and "
                             "the next start puts it aside\n");
        return;
    }
    // As a map chosen in the maps window: what the address search
    // remembers belongs to the map open before.
    if (auto* search = xr_registered<XrAddrSearchProvider>(L"XrAddrSearchProvider"))
        search->reset();
    if (!maps->select_map(other))
        std::fprintf(stderr, "kestrova-navigator: the damaged map could not be put aside for another\n");
}
