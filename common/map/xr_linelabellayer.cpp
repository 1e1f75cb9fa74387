// XrLineLabelLayer: construction, the routes and traffic of the road index,
// the pieces' helpers and the configured layer kind. The 2D pass is in
// xr_linelabellayer_2d.cpp, the 3D pass in xr_linelabellayer_3d.cpp, the road
// reading both share in xr_linelabellayer_roads.h.
#include "common/map/xr_linelabellayer.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <vector>

#include "common/addr/xr_addraccessor.h"
#include "common/geometry/xr_geometry.h"
#include "common/map/xr_linelabellayer_draw.h"
#include "common/map/xr_map.h"
#include "common/map/xr_mapconfig.h"
#include "common/map/xr_mapservices.h"
#include "common/map/xr_mapview.h"
#include "common/map/xr_streetlabelplacer.h"
#include "common/misc/xr_unicodeutil.h"
#include "common/visualization/xr_visualsetting.h"

using namespace xr_road_drawing;

// --- Construction -----------------------------------------------------------------

XrLineLabelLayer::XrLineLabelLayer(const TCHAR* font_name, int font_size, XrMap* map, XrVisualSetting* visual_setting,
                                   bool owns_visual_setting, int type_override1, int type_override2)
    : XrGeomLayer(map, visual_setting, owns_visual_setting),
      street_font_name(font_name != nullptr ? font_name : L"arial"),
      street_font_size(font_size),
      type_override1(type_override1),
      type_override2(type_override2)
{
    labelled_pieces.reserve(128);
    plain_pieces.reserve(256);
    // set_street_names uses the placer without a check, so it has to exist from construction on.
    placer = std::make_unique<XrStreetLabelPlacer>(street_font_name, street_font_size);
}

XrLineLabelLayer::~XrLineLabelLayer() = default;

void XrLineLabelLayer::set_street_font(const XrString& name, int size)
{
    // An unchanged font keeps the present placer. The font is handed over at construction, so a
    // new one needs a new placer.
    if (name == street_font_name && size == street_font_size)
        return;
    street_font_name = name;
    street_font_size = size;
    placer = std::make_unique<XrStreetLabelPlacer>(street_font_name, street_font_size);
}

void XrLineLabelLayer::set_addr_accessor(XrAddrAccessor* accessor)
{
    // The reset destroys the previous source while addr_accessor may still point to it; the call
    // below must follow directly to replace that pointer. A null accessor leaves the layer without
    // names.
    own_names.reset(accessor != nullptr ? new XrAddrStreetNames(accessor) : nullptr);
    set_street_names(own_names.get());
}

void XrLineLabelLayer::set_street_names(XrStreetNameSource* source)
{
    addr_accessor = source;
    // The suffixes belong to the table of the source just replaced.
    placer->forget_suffixes();
}

void XrAddrStreetNames::get_streets_by_gids(const std::vector<XrGid>& gids, int language,
                                            std::vector<XrString>& names)
{
    XrArray<XrAddrAccessor::XrStreetsByGidsRequest> requests(gids.empty() ? 1 : static_cast<int>(gids.size()));
    for (XrGid gid : gids) {
        XrAddrAccessor::XrStreetsByGidsRequest r;
        r.gid = gid;
        r.language = static_cast<XrLC>(language);
        requests.append(r);
    }
    // Names that could be read are used even when another lookup failed.
    accessor->get_streets_by_gids(requests);
    // names is rebuilt in the order of the requests, which is that of gids, so names[i] answers
    // gids[i]; a gid without a name keeps its place.
    names.clear();
    for (int i = 0; i < requests.get_num_items(); ++i)
        names.push_back(requests.get_item_ptr(i)->name);
}

void XrAddrStreetNames::get_suffix_table(std::vector<std::pair<XrString, XrString>>& table)
{
    const TCHAR* const* strings = nullptr;
    const int* splits = nullptr;
    int count = 0;
    accessor->get_suffix_table(strings, splits, count);
    for (int i = 0; i < count && strings != nullptr && splits != nullptr; ++i) {
        if (strings[i] == nullptr || splits[i] <= 0)
            continue;
        // The split is the length of the first part, and the one character at that position is
        // skipped: a split of 6 takes characters 0 to 5 and then everything from 7 on. Pairs are
        // appended, so entries already in table stay.
        table.emplace_back(XrString(strings[i], splits[i]), XrString(strings[i] + splits[i] + 1));
    }
}

void XrAddrStreetNames::flush_name_cache() { accessor->flush_name_cache(); }

// --- Routes and traffic --------------------------------------------------------------

void XrLineLabelLayer::set_route_edges(const XrRouteEdgeSource* const* routes, int count, int active)
{
    road_index.set_route_edges(routes, count, active);
}

void XrLineLabelLayer::reset_traffic(unsigned capacity) { road_index.reset_traffic(capacity); }

bool XrLineLabelLayer::add_traffic_road(unsigned gid, bool along, int level)
{
    return road_index.add_traffic_road(gid, along, level);
}

void XrLineLabelLayer::clear_traffic_road(unsigned gid) { road_index.clear_traffic_road(gid); }

int XrLineLabelLayer::get_traffic_value(unsigned gid) const { return road_index.get_traffic_value(gid); }

bool XrLineLabelLayer::find_route_edge(unsigned gid, int route, int* position) const
{
    return road_index.find_route_edge(gid, route, position);
}

int XrLineLabelLayer::get_label_colors(XrColorHandle& colour, XrColorHandle* halo) const
{
    // Returns 1 without a visual setting, with colour 0 and halo untouched; otherwise the code of
    // get_font_info, where 0 means success. The halo is written before the font look-up, so it can
    // be set even when that fails.
    colour = 0;
    if (visual_setting == nullptr)
        return 1;
    if (halo != nullptr)
        *halo = visual_setting->get_text_halo_color();
    XrFontHandleRec* font = nullptr;
    return visual_setting->get_font_info(static_cast<short>(type_override1 + 1000), 0, font, colour);
}

// --- Helpers ----------------------------------------------------------------------------

int XrLineLabelLayer::piece_class(int drawing_type) const
{
    // Classes 0 and 1 are kept for the two override types, where an override of 0 means none. The
    // others start at 2 and stop at 15 to fit the four bits of a piece's order: type 3 gives 5,
    // while 13 and above share 15.
    if (type_override1 != 0 && drawing_type == type_override1)
        return 0;
    if (type_override2 != 0 && drawing_type == type_override2)
        return 1;
    return std::min(2 + drawing_type, 15);
}

XrFontHandleRec* XrLineLabelLayer::label_font(int type, int scale_index, XrColorHandle* colour) const
{
    // Styles for names are looked up at the type plus 1000, so type 5 reads 1005. On failure the
    // result is null and the caller's colour stays unchanged.
    XrFontHandleRec* font = nullptr;
    XrColorHandle c = 0;
    if (visual_setting == nullptr ||
        visual_setting->get_font_info(static_cast<short>(type + 1000), scale_index, font, c) != 0)
        return nullptr;
    if (colour != nullptr)
        *colour = c;
    return font;
}

void XrLineLabelLayer::store_piece(std::uint32_t first, std::uint32_t end, int own_type, int drawing_type,
                                   int attributes, int traffic, XrGid gid, bool labelled)
{
    XrDrawInfoBase base;
    base.first = first;
    base.end = end;
    // Packs two four-bit values that draw_class and own_type take apart again: own type 3 with
    // class 7 gives 0x37.
    base.order = static_cast<std::uint8_t>(((own_type & 15) << 4) | piece_class(drawing_type));
    // Clears the low four bits and bit 128, then puts the drawing type in the low bits. Attributes
    // 0xA3 with drawing type 5 become 0x25, so the one-way bit 32 survives.
    base.attributes = static_cast<std::uint16_t>((attributes & ~(15 | 128) & 0xFFFF) | (drawing_type & 15));
    base.traffic = static_cast<std::uint8_t>(traffic);
    base.gid = gid;
    if (labelled) {
        // The new element keeps its label defaults, such as NO_MARKER, and just its base part is
        // assigned. Growing the vector can move earlier pieces, so pointers into it hold only once
        // no more are stored.
        labelled_pieces.emplace_back();
        static_cast<XrDrawInfoBase&>(labelled_pieces.back()) = base;
    } else {
        plain_pieces.push_back(base);
    }
}

// --- Configured kind -----------------------------------------------------------------------------

namespace {

std::unique_ptr<XrGeomLayer> create_line_label_layer(
    XrMap* map, XrVisualSetting* vs, XrConfiguration& config, XrMapConfigContext&)
{
    XrString font_name;
    // A font name that is missing, unreadable or empty falls back to the same default as a null
    // name in the constructor.
    if (config.get_string(L"street_font_name", font_name) != XrConfiguration::OK || font_name.is_empty())
        font_name = L"arial";
    auto get_int = [&](const TCHAR* key, int fallback) {
        int v = fallback;
        // A failed read returns the fallback, whatever the call may have left in v.
        if (config.get_int(key, &v, &fallback) != XrConfiguration::OK)
            return fallback;
        return v;
    };
    const int size = get_int(L"street_font_size", 12);
    // The false leaves ownership of vs with the caller, so it has to outlive the layer's use of
    // it.
    return std::make_unique<XrLineLabelLayer>(
        font_name.c_str(), size, map, vs, false, get_int(L"type_override1", 0), get_int(L"type_override2", 0));
}

} // namespace

// Registration is an explicit call, which has to come before a configured layer of this kind is
// created.
void register_line_label_layer_kind() { register_configured_layer_kind(LayerLineLabel, create_line_label_layer); }
