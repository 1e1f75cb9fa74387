// XrLineLabelLayer: the 3D pass (roads cut at the near plane, widths that
// grow towards the viewer) and its shared row width tables.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "common/geometry/xr_geometry.h"
#include "common/map/xr_linelabellayer.h"
#include "common/map/xr_linelabellayer_draw.h"
#include "common/map/xr_linelabellayer_roads.h"
#include "common/map/xr_map.h"
#include "common/map/xr_mapview.h"
#include "common/map/xr_roadpainter.h"
#include "common/visualization/xr_visualsetting.h"

using namespace xr_road_drawing;

namespace {

// A road point in front of the eye on its way to the screen: the sides it
// surely lies beyond (with the screen clipper's margin) are known before
// its divisions, which are made only when it is drawn.
struct Projected {
    XrMapView::XrCameraProjection projection;
    unsigned outside = 0;
    bool divided = false;
    XrPoint screen;

    // Takes the outside bits at once but leaves the division to screen_point(). Setting divided
    // back to false keeps a reused object from handing out the screen point of the camera point it
    // held before.
    void start(const XrMapView& view, const XrPoint& camera, const XrMapView::XrCameraScreenBounds& bounds)
    {
        projection = view.start_camera_projection(camera.x, camera.y, XrMapView::POINT_HEIGHT);
        outside = XrMapView::camera_projection_outside(projection, bounds);
        divided = false;
    }
    // Divides on the first call and keeps the result. cut_road_3d copies next into last after this
    // call, so a point shared by two segments is divided once.
    XrPoint screen_point(const XrMapView& view)
    {
        if (!divided) {
            view.finish_camera_projection(projection, screen.x, screen.y);
            divided = true;
        }
        return screen;
    }
};

} // namespace

// --- 3D ----------------------------------------------------------------------------------------

bool XrLineLabelLayer::draw_3d(XrDCHandleRec* dc, XrMapView* view)
{
    if (visual_setting == nullptr)
        return true;
    const XrSize screen(view->get_screen_width(), view->get_screen_height());
    if (screen.width <= 0 || screen.height <= 0) {
        xr_map_warning("road layer drawn on a screen of %d x %d skipped", screen.width, screen.height);
        return true;
    }
    // Has to come before the roads are drawn: the tables are shared between draws and hold for one
    // screen height, so another height means computing them again.
    if (!XrRoadPainter::width_tables_fit(screen.height))
        compute_3d_width_tables(view);
    placed.clear(); // no names in 3D
    const int language = get_map_engine_services().get_text_language();
    // text_language is brought up to date even though this pass writes no names, so the cache has
    // to be flushed in the same step. A later comparison with text_language would see no change
    // and keep names in the old language.
    if (language != text_language) {
        if (addr_accessor != nullptr)
            addr_accessor->flush_name_cache();
        text_language = language;
    }
    const XrRectangle world = view->get_world_rect_3d();
    const int scale_index = visual_setting->get_scale_index(view->get_scale_value());
    reset_draw_state();
    // The sweeps below select pens of their own, so the caller's pen, brush and state are kept
    // here and put back at the end. The early returns above come before this point and have
    // nothing to restore.
    const XrPenHandle saved_pen = XrGDI::get_pen(dc);
    const XrBrushHandle saved_brush = XrGDI::get_brush(dc);
    XrDCState saved_state;
    XrGDI::get_dc_state(dc, saved_state);

    // The four steps share pieces_3d and points_3d. Collecting fills both, and sorting moves only
    // the pieces, which refer to their points by index and so stay valid. The two draw methods
    // then split the list by traffic being zero or not, with traffic last so that it lies over the
    // plain roads.
    collect_3d_pieces(view, world, scale_index, screen);
    sort_3d_pieces();
    draw_3d_roads(dc, scale_index, screen);
    draw_3d_traffic(dc, scale_index, screen);

    XrGDI::restore_pen(dc, saved_pen);
    XrGDI::restore_brush(dc, saved_brush);
    XrGDI::set_dc_state(dc, saved_state);
    pieces_3d.clear();
    return true;
}

// What a 3D draw cuts its roads to: the near plane and the screen.
struct XrLineLabelLayer::Xr3DClip {
    int near;
    XrMapView::XrCameraScreenBounds bounds;
    XrSize screen;

    // Ends within the clipper's margin are left as they are.
    bool within(const XrPoint& q) const
    {
        // The far sides are exclusive: with a width of 800 and a margin m, x may run from -m to
        // 799 + m.
        return q.x >= -SCREEN_CLIP_MARGIN && q.x < screen.width + SCREEN_CLIP_MARGIN && q.y >= -SCREEN_CLIP_MARGIN &&
               q.y < screen.height + SCREEN_CLIP_MARGIN;
    }
};

void XrLineLabelLayer::collect_3d_pieces(XrMapView* view, const XrRectangle& world, int scale_index,
                                         const XrSize& screen)
{
    pieces_3d.clear();
    points_3d.clear();
    // One record's camera points, capacity kept from frame to frame.
    static std::vector<XrPoint> camera;
    const Xr3DClip clip{-view->get_eye_distance(), view->camera_screen_bounds(screen, SCREEN_CLIP_MARGIN), screen};
    read_roads(view, world, scale_index, 0, false, camera,
               [&](auto&, XrRoadRead& road) { cut_road_3d(view, road, clip); });
}

// Turns one road into pieces, each a stretch of points_3d that can be drawn without a gap. Every
// segment is tested against the near plane first and the screen second. A piece ends where a
// segment is dropped or its end is cut, and the next visible segment opens a new one, so a road
// that leaves the screen and returns gives several pieces with the same attributes.
void XrLineLabelLayer::cut_road_3d(XrMapView* view, const XrRoadRead& road, const Xr3DClip& clip)
{
    std::vector<Xr3DDrawInfo>& pieces = pieces_3d;
    std::vector<XrPoint>& pts = points_3d;
    const int near = clip.near;
    const XrSize& screen = clip.screen;
    // The points are converted in place, so road.points holds camera coordinates from here on, and
    // n rather than road.count is the number to walk.
    const int n = view->to_camera_space(road.points, road.count);
    const XrPoint* c = road.points;
    const int type = road.style.type;
    // The low four bits of the record's type word give way to the styled type and bit 128 is
    // cleared, while the other flags stay for the one-way test in draw_3d_traffic. A record type
    // of 0x93 styled as type 5 becomes 0x15.
    const Xr3DDrawInfo record_piece{0, 0,
                                    static_cast<std::uint16_t>((road.record_type & ~(15 | 128) & 0xFFFF) | (type & 15)),
                                    static_cast<std::int16_t>(piece_class(type)),
                                    static_cast<std::uint8_t>(road.style.traffic)};
    bool open = false;
    std::uint32_t first = 0;
    // Ends the open piece, if there is one, by counting the points added since first. A piece is
    // opened with a start and an end point together, so its count is at least 2.
    auto close = [&]() __attribute__((always_inline)) {
        if (!open)
            return;
        open = false;
        Xr3DDrawInfo& piece = pieces.emplace_back(record_piece);
        piece.first = first;
        piece.count = static_cast<std::uint32_t>(pts.size()) - first;
    };
    // The projection of c[i - 1] when it lies in front, worked out when it
    // was the end of the segment before.
    Projected last;
    bool have_last = false;
    for (int i = 1; i < n; ++i) {
        XrPoint a = c[i - 1], b = c[i];
        const bool a_front = a.y >= near, b_front = b.y >= near;
        // Wholly behind the near plane: nothing can be projected, and the kept projection no
        // longer belongs to the next segment's start.
        if (!a_front && !b_front) {
            have_last = false;
            close();
            continue;
        }
        XrPoint sa, sb;
        if (a_front && b_front) {
            if (!have_last)
                last.start(*view, a, clip.bounds);
            Projected next;
            next.start(*view, b, clip.bounds);
            // The bits are combined with "and" because only a side shared by both ends rules the
            // segment out. With one end beyond the left and the other beyond the top, it may still
            // cross the screen.
            if ((last.outside & next.outside) != 0) {
                // Both ends beyond one side of the screen: the clip below
                // would drop the segment.
                last = next;
                have_last = true;
                close();
                continue;
            }
            sa = last.screen_point(*view);
            sb = next.screen_point(*view);
            last = next;
            have_last = true;
        } else {
            int cx = 0, cd = 0;
            // zclip is given the end in front first and the one behind second, whichever way the
            // road runs. The cut point replaces the end behind, which must not be projected
            // itself.
            if (!a_front) {
                view->zclip(b, a, cx, cd);
                a = XrPoint(cx, cd);
            } else {
                view->zclip(a, b, cx, cd);
                b = XrPoint(cx, cd);
            }
            if (a_front && have_last)
                sa = last.screen_point(*view);
            else
                view->project_camera_point(a.x, a.y, XrMapView::POINT_HEIGHT, sa.x, sa.y);
            if (b_front) {
                last.start(*view, b, clip.bounds);
                sb = last.screen_point(*view);
            } else {
                view->project_camera_point(b.x, b.y, XrMapView::POINT_HEIGHT, sb.x, sb.y);
            }
            // A cut end is no road point, so its projection must not serve as the start of the
            // next segment.
            have_last = b_front;
        }
        XrPoint ca = sa, cb = sb;
        // Clipping is tried only when an end lies outside the margin. If nothing of the segment is
        // left, the piece stops here, but last stays valid for the next segment.
        if (!(clip.within(sa) && clip.within(sb)) &&
            !clip_line_to_screen(sa.x, sa.y, sb.x, sb.y, screen, ca.x, ca.y, cb.x, cb.y)) {
            close();
            continue;
        }
        if (!open) {
            open = true;
            first = static_cast<std::uint32_t>(pts.size());
            // Within an open piece the start is usually the point stored last and is not stored
            // again, so a run of k joined segments takes k + 1 points.
            pts.push_back(ca);
        } else if (!(pts.back() == ca)) {
            pts.push_back(ca);
        }
        pts.push_back(cb);
        // An end moved by the screen clip or the near plane is not where the road goes on. Leaving
        // the piece open would join the cut point to the next visible part by a false line.
        if (!(cb == sb) || !b_front)
            close();
    }
    close();
}

void XrLineLabelLayer::sort_3d_pieces()
{
    // In draw class order, stable: counted into the 16 classes there are.
    std::vector<Xr3DDrawInfo>& pieces = pieces_3d;
    static std::vector<Xr3DDrawInfo> sorted;
    // Counts are stored one place up, so that the running sum turns them into start positions.
    // Classes 2, 0, 2 give starts of 0 for class 0 and 1 for class 2, and the pieces land at 1, 0
    // and 2, the two of class 2 in their old order.
    std::size_t class_starts[17] = {};
    bool small_classes = true;
    for (const Xr3DDrawInfo& piece : pieces) {
        // A class outside 0 to 15 would index past the table, so one such piece sends the whole
        // list to the comparison sort, which gives the same order.
        if (piece.draw_class < 0 || piece.draw_class > 15) {
            small_classes = false;
            break;
        }
        ++class_starts[piece.draw_class + 1];
    }
    if (small_classes) {
        for (int k = 1; k <= 16; ++k)
            class_starts[k] += class_starts[k - 1];
        sorted.resize(pieces.size());
        for (const Xr3DDrawInfo& piece : pieces)
            sorted[class_starts[piece.draw_class]++] = piece;
        // Swapping leaves the old buffer in sorted, where the next draw can use its capacity
        // again.
        pieces.swap(sorted);
    } else {
        std::stable_sort(pieces.begin(), pieces.end(),
                         [](const Xr3DDrawInfo& a, const Xr3DDrawInfo& b) { return a.draw_class < b.draw_class; });
    }
}

// Draws the pieces without traffic in two sweeps, all outer lines before any core, so that an
// outer line does not cut across the core of a road it meets. Within a sweep the list is walked
// backwards, so lower draw classes are painted later and end up on top.
void XrLineLabelLayer::draw_3d_roads(XrDCHandleRec* dc, int scale_index, const XrSize& screen)
{
    const std::vector<Xr3DDrawInfo>& pieces = pieces_3d;
    const int sf = scale_factor_int();
    const XrPoint* p = points_3d.data();
    // The runs of the pieces without traffic, worked out once for both
    // sweeps: piece i's end at run_ends[i].
    static XrRoadRuns runs;
    static std::vector<std::uint32_t> run_ends;
    runs.clear();
    run_ends.resize(pieces.size());
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        const Xr3DDrawInfo& piece = pieces[i];
        if (piece.traffic == 0) {
            // The whole attribute word is compared as a signed number, not just the type, so flags
            // kept from the record count as well.
            const bool wide = static_cast<std::int16_t>(piece.attributes) > 3;
            for (std::uint32_t k = 1; k < piece.count; ++k)
                runs.add_segment(p[piece.first + k - 1], p[piece.first + k], screen, wide, false);
        }
        // Pieces with traffic also get an entry, equal to the one before. That keeps the indices
        // in step with pieces and makes each entry the start of the next piece's runs.
        run_ends[i] = static_cast<std::uint32_t>(runs.size());
    }
    static XrRoadRunBatch batch;
    for (int sweep = 0; sweep < 2; ++sweep) {
        int last = NO_STYLE;
        bool ok = false;
        for (auto it = pieces.rbegin(); it != pieces.rend(); ++it) {
            if (it->traffic != 0)
                continue;
            const int type = it->attributes & 15;
            if (type != last) {
                // The runs gathered so far belong to the pen still selected, so they have to be
                // drawn before another pen is chosen.
                batch.flush(dc);
                last = type;
                XrPenHandle o{}, i{};
                short w = 0;
                // A style without a pen for this sweep (a hairline has no
                // core) draws nothing in it, rather than taking the pen of
                // the type before.
                ok = visual_setting->get_line_info(static_cast<short>(type), scale_index, o, i, w) == 0 &&
                     (sweep == 0 ? o : i).style != XrPenHandle::Null;
                if (ok)
                    XrGDI::select_pen(dc, sweep == 0 ? o : i, -1);
            }
            if (!ok)
                continue;
            // Turns the reverse iterator into a forward index: with 5 pieces the first one visited
            // has index 4.
            const std::size_t i = static_cast<std::size_t>(pieces.rend() - it) - 1;
            const std::uint32_t first = i == 0 ? 0 : run_ends[i - 1];
            batch.add_runs(runs.data() + first, run_ends[i] - first, sweep == 0 ? 3 * sf : sf);
        }
        batch.flush(dc);
    }
}

// Draws the pieces with traffic as three nested lines, one sweep each: an edge 4 * sf wide, a
// white band of 2 * sf and the traffic colour at sf. The type given by type_override1 takes its
// own inner colour as the edge instead of black.
void XrLineLabelLayer::draw_3d_traffic(XrDCHandleRec* dc, int scale_index, const XrSize& screen)
{
    const std::vector<Xr3DDrawInfo>& pieces = pieces_3d;
    const int sf = scale_factor_int();
    const XrPoint* p = points_3d.data();
    for (int sweep = 0; sweep < 3; ++sweep) {
        for (auto it = pieces.rbegin(); it != pieces.rend(); ++it) {
            if (it->traffic == 0)
                continue;
            const int type = it->attributes & 15;
            int r1 = 0, g1 = 0, b1 = 0, r2 = 0, g2 = 0, b2 = 0;
            short w = 0;
            if (visual_setting->get_line_colors(static_cast<short>(type), scale_index, r1, g1, b1, r2, g2, b2, w) !=
                0)
                continue;
            const bool route = type_override1 != 0 && type == type_override1;
            const XrColorHandle inner = XrGDI::rgb(r2, g2, b2);
            // The traffic byte holds the level in its upper four bits and the direction bits in
            // the lowest two: 0x21 is level 2, drawn red, in direction 1.
            const XrColorHandle colour = traffic_colour(it->traffic >> 4);
            XrColorHandle pen_colour = sweep == 0 ? (route ? inner : XrGDI::rgb(0, 0, 0))
                                       : sweep == 1 ? XrGDI::rgb(255, 255, 255)
                                                    : colour;
            const int base = sweep == 0 ? 4 * sf : sweep == 1 ? 2 * sf : sf;
            XrGDI::select_pen(dc, solid_pen(1, pen_colour), 1);
            // The sign carries the test that draw_3d_roads passes on as wide.
            const int width = static_cast<std::int16_t>(it->attributes) <= 3 ? base : -base;
            for (std::uint32_t k = 1; k < it->count; ++k)
                draw_3d_segment(dc, p[it->first + k - 1], p[it->first + k], screen, width, false);
            if (sweep == 2) {
                int direction = it->traffic & 3;
                // One-way flags of the road itself outweigh the direction stored with the traffic,
                // and ONEWAY_AGAINST wins if both are set.
                if ((it->attributes & (ONEWAY_ALONG | ONEWAY_AGAINST)) != 0)
                    direction = (it->attributes & ONEWAY_AGAINST) != 0 ? 2 : 1;
                draw_direction_arrows(dc, p + it->first, static_cast<int>(it->count), direction,
                                      std::abs(w) - 2 + 3, route ? inner : colour, colour, true);
            }
        }
    }
}
