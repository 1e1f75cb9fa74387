/*
 * Draws road number shields and keeps the chosen positions in signs between draws, so that shields
 * stay in place while the map moves. Each draw reads the text records around the view, adds those
 * far enough from a kept sign of the same number, paints the kept signs and then drops the ones
 * left far behind. A larger zoom change empties the cache and the choice starts again. Looks come
 * from the scheme table, which set_scheme() or set_sign_colors() fills; a sign whose scheme is not
 * marked as read is kept but not painted.
 */
#include "common/map/xr_roadnumberlayer.h"

#include <algorithm>
#include <cstdlib>
#include <memory>

#include "common/addr/xr_signpostacc.h"
#include "common/base/xr_singletonref.h"
#include "common/gdi/window/xr_mapwindow.h"
#include "common/map/xr_map.h"
#include "common/map/xr_mapconfig.h"
#include "common/map/xr_mapservices.h"
#include "common/map/xr_mapview.h"
#include "common/map/xr_roadsign.h"
#include "common/ui/fonts/xr_fontrepository.h"

XrRoadNumberLayer::XrRoadNumberLayer(XrMap* map, XrVisualSetting* visual_setting, bool owns_visual_setting)
    : XrGeomLayer(map, visual_setting, owns_visual_setting)
{
    for (XrScheme& s : schemes) {
        s.pen = XrGDI::create_pen(XrGDI::PenNull, 1, 0, 0, 0);
        s.brush = XrGDI::create_brush(XrGDI::BrushNull, 0, 0, 0);
    }
}

void XrRoadNumberLayer::set_scheme(int number, const XrScheme& scheme)
{
    // Scheme numbers count from 1 and the table from 0; a number outside the table is ignored.
    if (number >= 1 && number <= SCHEME_COUNT)
        schemes[number - 1] = scheme;
}

void XrRoadNumberLayer::set_sign_colors(XrSignpostAccessor* accessor)
{
    if (accessor == nullptr)
        return;
    const int n = std::min(accessor->get_num_sp_colors(), SCHEME_COUNT);
    for (int i = 0; i < n; ++i) {
        BYTE c[9] = {};
        XrSignpostAccessor::Shape shape{};
        // A colour set that cannot be read leaves its scheme as it was, and so does shape 19
        // below. The nine bytes are three for the outline, three for the fill and three for the
        // text.
        if (!accessor->get_sp_colors(i + 1, c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7], c[8], shape))
            continue;
        XrScheme& s = schemes[i];
        // Shape 0 has neither outline nor fill, yet counts as read, so its number is still painted
        // in the text colour the scheme already has.
        if (shape == 0) {
            s.pen = XrGDI::create_pen(XrGDI::PenNull, 1, 0, 0, 0);
            s.brush = XrGDI::create_brush(XrGDI::BrushNull, 0, 0, 0);
            s.shape = 0;
            s.read = true;
        } else if (shape != 19) {
            s.pen = XrGDI::create_pen(XrGDI::PenSolid, 1, c[0], c[1], c[2]);
            s.brush = XrGDI::create_brush(XrGDI::BrushSolid, c[3], c[4], c[5]);
            s.text_colour = XrGDI::rgb(c[6], c[7], c[8]);
            s.shape = shape;
            s.read = true;
        }
    }
}

int XrRoadNumberLayer::get_sign_count() const
{
    int n = 0;
    for (const auto& [text, list] : signs)
        n += static_cast<int>(list.size());
    return n;
}

XrSize XrRoadNumberLayer::window_size(XrMapView* view) const
{
    // A size set on the layer wins over the nominal size of the current window layout; the view's
    // own screen size is the last resort.
    if (window.width > 0 && window.height > 0)
        return window;
    const XrMapWindow* map_window = XrMapWindow::get_instance();
    const int layout = map_window != nullptr ? map_window->get_current_layout() : -1;
    if (layout >= 0)
        return XrMapWindow::get_nominal_size_of(layout);
    return XrSize(view->get_screen_width(), view->get_screen_height());
}

bool XrRoadNumberLayer::draw(XrDCHandleRec* dc, XrMapView* view)
{
    const XrSize size = window_size(view);
    if (size.width <= 0 || size.height <= 0)
        return true;
    const int ww = view->pixels_to_world(size.width), hw = view->pixels_to_world(size.height);
    const int half = std::min(ww, hw) / 2;
    // cached_half moves only when the cache is emptied, so a run of small zoom steps adds up until
    // it passes the tolerance. The subtraction is done in 64 bits so that it cannot overflow.
    if (std::abs(static_cast<long long>(half) - cached_half) > ZOOM_TOLERANCE) {
        cached_half = half;
        signs.clear();
    }
    const bool is_3d = map_is_3d(view);
    XrRectangle search;
    int spacing = half;
    if (is_3d) {
        search = view->get_world_rect_3d();
        search.left -= MARGIN_3D;
        search.right += MARGIN_3D;
        search.top -= MARGIN_3D;
        search.bottom += MARGIN_3D;
        spacing = MARGIN_3D;
    } else {
        const XrPoint c = view->get_centre();
        // The search reaches half beyond the visible area on each side, so signs are chosen before
        // they scroll into view. A view of 4000 x 3000 world units gives half 1500 and a search
        // area of 7000 x 6000.
        search = XrRectangle(c.x - half - ww / 2, c.y - half - hw / 2, c.x + half + ww / 2, c.y + half + hw / 2);
    }
    const int sw = search.right - search.left, sh = search.bottom - search.top;
    const int language = get_map_engine_services().get_text_language();

    std::unique_ptr<XrGeomCursor> cursor(storage.get_cursor(&search, static_cast<int>(view->get_scale_value())));
    const BYTE* record = nullptr;
    XrGeomStorage::XrRecordType kind{};
    while (cursor && cursor->get_next_record(record, kind) == XrGeomCursor::OK) {
        if (kind != XrGeomStorage::RecText)
            continue;
        int id = 0, x = 0, y = 0;
        short cls = 0, aux = 0;
        const TCHAR* text = nullptr;
        const BYTE* attributes = nullptr;
        if (!cursor->get_txt(record, id, x, y, cls, aux, text, attributes, language, nullptr) || text == nullptr)
            continue;
        // The number ends at the first tab. The cut text is the key in signs, so records that
        // differ only after the tab compete for the same spacing.
        std::wstring cut(text);
        const size_t tab = cut.find(L'\t');
        if (tab != std::wstring::npos)
            cut.resize(tab);
        if (search.contains(x, y)) {
            // Class 0 and 1 share the first scheme; numbers beyond the table
            // have no scheme.
            const int scheme = cls > 0 ? cls - 1 : 0;
            if (scheme >= SCHEME_COUNT)
                continue;
            std::vector<XrSignRecord>& list = signs[cut];
            const XrPoint p(x, y);
            bool keep = true;
            for (const XrSignRecord& r : list) {
                // The first sign kept wins. With spacing 1500 and a sign at (0, 0), the same
                // number at (1000, 0) is dropped and at (1500, 0) is kept. The test for 0 stops a
                // record read again at the next draw from being added twice, even if spacing were
                // 0.
                const long long d = static_cast<long long>(p.distance(r.x, r.y));
                if (d == 0 || d < spacing) {
                    keep = false;
                    break;
                }
            }
            if (keep)
                list.push_back({cut, x, y, sw, sh, scheme});
            else if (list.empty())
                signs.erase(cut);
        } else {
            // The cursor can also deliver records outside the search area. One that was kept
            // earlier is removed by its exact position, and a number without positions loses its
            // entry.
            auto it = signs.find(cut);
            if (it == signs.end())
                continue;
            auto& list = it->second;
            auto hit = std::find_if(list.begin(), list.end(), [&](const XrSignRecord& r) { return r.x == x && r.y == y; });
            if (hit != list.end())
                list.erase(hit);
            if (list.empty())
                signs.erase(it);
        }
    }
    cursor.reset();

    draw_shields(dc, view, is_3d, size);

    const long long cx = (static_cast<long long>(search.left) + search.right) / 2;
    const long long cy = (static_cast<long long>(search.top) + search.bottom) / 2;
    for (auto it = signs.begin(); it != signs.end();) {
        auto& list = it->second;
        // Only the longer side of the search area counts. With an area of 7000 x 6000, a sign goes
        // once its x is more than 7000 from the centre, twice as far as the search reaches, so a
        // short move back finds it still in place. The limit is the search size stored when the
        // sign was added.
        list.erase(std::remove_if(list.begin(), list.end(),
                                  [&](const XrSignRecord& r) {
                                      return sw > sh ? std::llabs(r.x - cx) > r.search_width
                                                     : std::llabs(r.y - cy) > r.search_height;
                                  }),
                   list.end());
        it = list.empty() ? signs.erase(it) : std::next(it);
    }
    return true;
}

void XrRoadNumberLayer::draw_shields(XrDCHandleRec* dc, XrMapView* view, bool is_3d, const XrSize& size)
{
    XrFontRepository* repository = xr_registered<XrFontRepository>(L"XrFontRepository");
    XrFontHandleRec* font = repository != nullptr ? repository->get_font(FONT_CONTEXT) : nullptr;
    const double factor = get_map_engine_services().get_scale_factor();
    // The border is the whole part of the scale factor, so 2.5 gives 2; a factor of 0 or less
    // gives 1.
    const int border = factor > 0 ? static_cast<int>(factor) : 1;
    for (const auto& [text, list] : signs) {
        for (const XrSignRecord& r : list) {
            XrScheme& scheme = schemes[r.scheme];
            if (!scheme.read)
                continue;
            int sx = 0, sy = 0;
            if (is_3d)
                view->world_to_screen_3d(r.x, r.y, XrMapView::POINT_HEIGHT, sx, sy);
            else
                view->world_to_screen_2d(r.x, r.y, sx, sy);
            // The position is the shield's centre, so the margin keeps shields that are partly
            // visible at the edge.
            if (sx < -OFF_SCREEN || sx > size.width + OFF_SCREEN || sy < -OFF_SCREEN || sy > size.height + OFF_SCREEN)
                continue;
            const XrString label(text.c_str());
            std::unique_ptr<XrRoadSign> sign;
            // Shapes 20, 21, 23 and 24 bring their own colours; shape 22 and the default sign take
            // pen, brush and text colour from the scheme.
            switch (scheme.shape) {
            case 20: sign = std::make_unique<XrRoadNumberSignUSAInterState>(label, border, font); break;
            case 21: sign = std::make_unique<XrRoadNumberSignUSAHighway>(label, border, font); break;
            case 22:
                sign = std::make_unique<XrRoadNumberSignCanTcHighway>(label, scheme.brush, scheme.pen, border,
                                                                      scheme.text_colour, font);
                break;
            case 23: sign = std::make_unique<XrRoadNumberSignCanAutoRoute>(label, border, font); break;
            case 24: sign = std::make_unique<XrRoadNumberSignCanHighway>(label, border, font); break;
            default:
                sign = std::make_unique<XrRoadNumberSignDefault>(label, scheme.brush, scheme.pen, border,
                                                                 scheme.text_colour, font, true, scheme.shape != 1);
                break;
            }
            // The size is known only once the sign is built from its label and font, so centring
            // and the keep-out test come after that. A shield kept out here stays in signs and is
            // tested again at the next draw.
            const XrPoint s = sign->get_size();
            const int left = sx - s.x / 2, top = sy - s.y / 2;
            if (view->is_label_kept_out(XrRectangle(left, top, left + s.x, top + s.y)))
                continue;
            sign->set_rect(XrRectangle(left, top, left + s.x, top + s.y));
            sign->draw(dc);
        }
    }
}

namespace {

std::unique_ptr<XrGeomLayer> create_road_number_layer(
    XrMap* map, XrVisualSetting* vs, XrConfiguration&, XrMapConfigContext&)
{
    // The false leaves ownership of the visual setting with the caller.
    return std::make_unique<XrRoadNumberLayer>(map, vs, false);
}

} // namespace

void register_road_number_layer_kind() { register_configured_layer_kind(LayerRoadNumber, create_road_number_layer); }
