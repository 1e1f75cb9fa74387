// XrLineLabelLayer: the 2D pass: the visible road pieces are collected
// (thin roads without names drawn at once), named, ordered and drawn in
// passes (casing, core, traffic, centre dashes, one-way markers, names).
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "common/geometry/xr_geometry.h"
#include "common/map/xr_linelabellayer.h"
#include "common/map/xr_linelabellayer_draw.h"
#include "common/map/xr_linelabellayer_roads.h"
#include "common/map/xr_mapservices.h"
#include "common/map/xr_mapview.h"
#include "common/map/xr_streetlabelplacer.h"
#include "common/visualization/xr_visualsetting.h"

using namespace xr_road_drawing;

namespace {

// Thin roads without names go to the server as they come: the segments of
// consecutive such roads of one type are gathered and sent in one request
// with their pen (a type has one pen at a scale).
class XrThinRoads {
public:
    // The point buffer is static and shared by all instances, so it starts empty here and two
    // instances must not gather at the same time. There is no flush on destruction: the owner has
    // to call flush() after the last road.
    explicit XrThinRoads(XrDCHandleRec* dc) : dc(dc) { ends.clear(); }

    // Projected in an array of its own (the scratch points hold the pieces
    // stored so far) and gathered with the thin roads before.
    void add(XrMapView* view, const XrPoint* world_points, int n, int type, XrPenHandle pen, int width)
    {
        // The projection overwrites the array it is given, so the world points are copied first
        // and the caller's road stays as it was.
        direct.assign(world_points, world_points + n);
        XrPoint* sp = direct.data();
        view->world_to_screen_2d_array(sp, static_cast<unsigned>(n));
        // Counting stops at the second distinct point. A road whose points all fall on one pixel
        // is dropped, and so is one with fewer than two points.
        int distinct = 1;
        for (int i = 1; i < n && distinct < 2; ++i)
            if (!(sp[i] == sp[0]))
                ++distinct;
        if (distinct < 2)
            return;
        // The gathered segments belong to the old pen, so they go out before the pen is replaced.
        // Only the type is compared, which is enough as long as a type keeps one pen for the whole
        // frame.
        if (type != this->type) {
            flush();
            this->type = type;
            this->pen = pen;
            this->width = width;
        }
        // The road is broken into separate point pairs, so inner points are stored twice: 4 points
        // give 6 entries, which is 3 segments. This way roads that don't touch can share a request
        // without being joined.
        for (int i = 1; i < n; ++i) {
            ends.push_back(sp[i - 1]);
            ends.push_back(sp[i]);
        }
    }

    // Selects the pen as late as possible, just before the segments go out, so whatever pen was
    // selected between two calls of add() does not matter. An empty batch leaves the device alone.
    void flush()
    {
        if (ends.empty())
            return;
        XrGDI::select_pen(dc, pen, width);
        XrGDI::draw_segments(dc, ends.data(), static_cast<int>(ends.size() / 2));
        ends.clear();
    }

private:
    // Both keep their capacity from frame to frame.
    static std::vector<XrPoint> ends;
    static std::vector<XrPoint> direct;
    XrDCHandleRec* dc;
    int type = XrGeomLayer::NO_STYLE;
    XrPenHandle pen{};
    int width = 0;
};

std::vector<XrPoint> XrThinRoads::ends;
std::vector<XrPoint> XrThinRoads::direct;

} // namespace

// Thin roads are drawn while the roads are still being read, so they end up beneath everything the
// later passes draw. The other roads are cut to the screen and stored as index ranges into the
// scratch points.
void XrLineLabelLayer::collect_pieces(XrDCHandleRec* dc, XrMapView* view, const XrRectangle& world, int scale_index,
                                      const XrSize& screen)
{
    const int tol = tolerance_to_world(5, world.right - world.left, screen.width);
    static std::vector<XrPoint> thin;
    XrThinRoads thin_roads(dc);
    read_roads(view, world, scale_index, tol, true, thin, [&](auto& roads, XrRoadRead& road) {
        // A narrow road that has a font takes the long way below, even when labels are switched
        // off.
        if (road.width <= 2 && road.font == nullptr) {
            thin_roads.add(view, road.points, road.count, road.style.type, road.outer, road.width);
            return;
        }
        // The id serves the name lookup alone, so it is fetched for labelled roads only, and only
        // if the style did not bring it along.
        const bool labelled = road.font != nullptr && draw_labels;
        XrGid gid = road.style.gid;
        bool have_gid = road.style.have_gid;
        if (labelled && !have_gid && roads.get_gid(gid))
            have_gid = true;
        // The size before and after the cut tells whether this road left a visible labelled piece;
        // one road can leave several or none.
        const size_t stored_before = labelled_pieces.size();
        cut_road(view, road, world, screen, labelled, have_gid ? gid : 0);
        // Names are looked up only for roads with a visible piece (repeats
        // are dropped when the names are resolved).
        if (labelled && have_gid && !read_all_road_ids && labelled_pieces.size() > stored_before &&
            (lookup_gids.empty() || lookup_gids.back() != gid))
            lookup_gids.push_back(gid);
    });
    // Sends the last batch, for which no change of type came to trigger a flush.
    thin_roads.flush();
}

// Walks the road segment by segment and joins neighbouring visible segments into one piece,
// starting a new one wherever the line leaves the screen and returns. Points are appended to the
// shared scratch array and a piece is the range from its first index up to, not including, its
// end. The road needs at least one point, as the first is read without a check.
void XrLineLabelLayer::cut_road(XrMapView* view, const XrRoadRead& road, const XrRectangle& world,
                                const XrSize& screen, bool labelled, XrGid gid)
{
    XrArray<XrPoint>& pts = scratch_points();
    const XrPoint* wp = road.points;
    const int n = road.count;
    bool open = false;
    std::uint32_t piece_first = 0;
    // Ends the current piece, if one is open. The flag makes repeated calls harmless, so the loop
    // can call it for each invisible segment.
    auto close_piece = [&]() {
        if (!open)
            return;
        open = false;
        const std::uint32_t end = static_cast<std::uint32_t>(pts.get_num_items());
        // A piece of two equal points has no length to draw. Its points are taken off the array
        // again, so the next piece starts where this one did.
        if (end - piece_first == 2 && *pts.get_item_ptr(static_cast<int>(piece_first)) ==
                                          *pts.get_item_ptr(static_cast<int>(piece_first + 1))) {
            pts.remove_item(pts.get_num_items() - 1);
            pts.remove_item(pts.get_num_items() - 1);
            return;
        }
        store_piece(piece_first, end, road.own_type, road.style.type, road.record_type, road.style.traffic, gid,
                    labelled);
    };
    // The projected end of a segment is carried over as the start of the next, so each vertex is
    // projected once.
    XrPoint prev_screen;
    view->world_to_screen_2d(wp[0].x, wp[0].y, prev_screen.x, prev_screen.y);
    for (int i = 1; i < n; ++i) {
        XrPoint cur_screen;
        view->world_to_screen_2d(wp[i].x, wp[i].y, cur_screen.x, cur_screen.y);
        const XrRectangle seg_box(std::min(wp[i - 1].x, wp[i].x), std::min(wp[i - 1].y, wp[i].y),
                                  std::max(wp[i - 1].x, wp[i].x), std::max(wp[i - 1].y, wp[i].y));
        XrPoint a, b;
        // The box test in world units comes first because it is cheap; clipping runs only if it
        // passes. The points a and b may be used only when both tests succeed.
        const bool visible = boxes_overlap(seg_box, world) &&
                             clip_line_to_screen(prev_screen.x, prev_screen.y, cur_screen.x, cur_screen.y, screen,
                                                 a.x, a.y, b.x, b.y);
        if (!visible) {
            close_piece();
        } else {
            if (!open) {
                open = true;
                piece_first = static_cast<std::uint32_t>(pts.get_num_items());
                pts.append(a);
            } else if (!(*pts.get_item_ptr(pts.get_num_items() - 1) == a)) {
                // Normally the start of this segment is the end of the one before and is already
                // stored. Three on-screen points A, B, C therefore give A, B, C and not A, B, B,
                // C.
                pts.append(a);
            }
            pts.append(b);
            // If the clipped end differs from the projected vertex, the line has left the screen
            // here. On a screen 100 wide, a segment from x = 50 to x = 150 is cut at the edge and
            // ends the piece; if the next segment comes back in, it starts a new piece at its own
            // entry point.
            if (!(b == cur_screen) || i == n - 1)
                close_piece();
        }
        prev_screen = cur_screen;
    }
    close_piece();
}

// Gives each street name to at most one piece, the one with the longest straight segment, so a
// street cut into many pieces is labelled once. It has to run after the pieces are collected and
// before they are ordered, because the order depends on name length.
void XrLineLabelLayer::resolve_names()
{
    if (lookup_gids.empty() || addr_accessor == nullptr)
        return;
    // Only a piece with a segment longer than MIN_LABEL_SEGMENT takes a name;
    // zoomed far out there is none and nothing to look up.
    const XrPoint* p = scratch_points().get_items();
    // (Squared in integers: the same test for whole pixels, without a root.)
    auto long_enough = [p](const XrDrawInfo& piece) {
        // The products are formed in 64 bits so that long segments can't overflow. The comparison
        // is strict, like the one that picks the best piece below: a segment of exactly the
        // minimum length fails both.
        constexpr std::int64_t min_squared = static_cast<std::int64_t>(MIN_LABEL_SEGMENT) * MIN_LABEL_SEGMENT;
        for (std::uint32_t k = piece.first + 1; k < piece.end; ++k) {
            const std::int64_t dx = static_cast<std::int64_t>(p[k].x) - p[k - 1].x;
            const std::int64_t dy = static_cast<std::int64_t>(p[k].y) - p[k - 1].y;
            if (dx * dx + dy * dy > min_squared)
                return true;
        }
        return false;
    };
    // Checked before the accessor is asked, so a view without room for a label costs no name
    // query.
    if (std::none_of(labelled_pieces.begin(), labelled_pieces.end(), long_enough))
        return;
    // Each road once, in the order first seen.
    {
        // The set remembers ids already met: 7, 9, 7 becomes 7, 9. It is captured by reference
        // because remove_if may copy its predicate, and all copies must share one set.
        std::unordered_set<XrGid> seen(lookup_gids.size() * 2);
        lookup_gids.erase(std::remove_if(lookup_gids.begin(), lookup_gids.end(),
                                         [&seen](XrGid g) { return !seen.insert(g).second; }),
                          lookup_gids.end());
    }
    std::vector<XrString> found;
    // The answer is read by position: found[i] is the name of lookup_gids[i]. The list must
    // therefore not be reordered after the query. An answer shorter than the request is tolerated,
    // and empty names are left out.
    addr_accessor->get_streets_by_gids(lookup_gids, text_language, found);
    std::unordered_map<XrGid, std::wstring> names;
    for (size_t i = 0; i < found.size() && i < lookup_gids.size(); ++i)
        if (!found[i].is_empty())
            names.emplace(lookup_gids[i], std::wstring(found[i].c_str()));
    // Street name -> its labelled pieces (at most 8), in collection order.
    std::unordered_map<std::wstring, std::vector<int>> streets(63);
    std::vector<std::wstring> street_order;
    // Pieces are grouped by the text of the name, not by id, so several road ids with the same
    // name compete for one label.
    for (size_t i = 0; i < labelled_pieces.size(); ++i) {
        auto it = names.find(labelled_pieces[i].gid);
        if (it == names.end())
            continue;
        auto [entry, fresh] = streets.try_emplace(it->second);
        if (fresh)
            street_order.push_back(it->second);
        // Once a street has its full number of pieces, later ones are not considered, even if they
        // hold a longer segment.
        if (entry->second.size() < static_cast<size_t>(MAX_PIECES_PER_STREET))
            entry->second.push_back(static_cast<int>(i));
    }
    for (const std::wstring& name : street_order) {
        int best = -1;
        // Starting at the minimum means a street without a long enough segment keeps best at -1
        // and gets no name. On equal lengths the earlier piece wins, as only a longer segment
        // replaces it.
        double best_len = MIN_LABEL_SEGMENT;
        for (int index : streets[name]) {
            const XrDrawInfo& piece = labelled_pieces[static_cast<size_t>(index)];
            for (std::uint32_t k = piece.first + 1; k < piece.end; ++k) {
                const double len = std::hypot(static_cast<double>(p[k].x) - p[k - 1].x,
                                              static_cast<double>(p[k].y) - p[k - 1].y);
                if (len > best_len) {
                    best_len = len;
                    best = index;
                }
            }
        }
        if (best >= 0)
            labelled_pieces[static_cast<size_t>(best)].name = XrString(name.c_str());
    }
}

// Route lines are tested by bounding box only and stored whole, without clipping to the screen.
// They join the labelled pieces after the names are resolved, so they take no part in the naming.
// This must be done before the passes, which hold pointers to the points and pieces.
void XrLineLabelLayer::add_route_pieces(XrMapView* view, const XrRectangle& world)
{
    XrArray<XrPoint>& pts = scratch_points();
    const auto& route_polylines = road_index.get_route_polylines();
    for (size_t i = 0; i < route_polylines.size(); ++i) {
        const XrPolygon* line = route_polylines[i].get();
        if (line == nullptr || line->get_point_count() < 2)
            continue;
        const XrRectangle* box = line->get_bounding_box();
        if (box == nullptr || !boxes_overlap(*box, world))
            continue;
        const std::uint32_t first = static_cast<std::uint32_t>(pts.get_num_items());
        for (int k = 0; k < line->get_point_count(); ++k) {
            XrPoint w;
            line->get_point(k, w);
            XrPoint s;
            view->world_to_screen_2d(w.x, w.y, s.x, s.y);
            pts.append(s);
        }
        // Two consecutive polylines belong to one route: indices 0 and 1 to route 0, 2 and 3 to
        // route 1.
        const bool active = static_cast<int>(i / 2) == road_index.get_active_route();
        const int type = active ? type_override1 : type_override2;
        XrDrawInfo piece;
        piece.first = first;
        piece.end = static_cast<std::uint32_t>(pts.get_num_items());
        // Both kinds of route share the high four bits, taken from type_override1; the low bits
        // tell the active route from the others. With type_override1 = 5 the active route gets
        // 0x50 and the rest 0x51.
        piece.order = static_cast<std::uint8_t>(((type_override1 & 15) << 4) | (active ? 0 : 1));
        piece.attributes = static_cast<std::uint16_t>(type & 15);
        labelled_pieces.push_back(std::move(piece));
    }
}

// Runs the whole frame in a fixed order: collect, name, add routes, order, then paint from the
// bottom up. Pieces refer to the scratch points by index and the ordered list points at the
// pieces, so nothing may be added to either once the list is built.
bool XrLineLabelLayer::draw(XrDCHandleRec* dc, XrMapView* view)
{
    fetch_suffix_table();
    const int language = get_map_engine_services().get_text_language();
    // Cached names and text measurements belong to the language they were made in, so both are
    // dropped before the new language is recorded.
    if (language != text_language) {
        if (addr_accessor != nullptr)
            addr_accessor->flush_name_cache();
        placer->forget_measures();
        text_language = language;
    }
    XrRectangle world = view->get_draw_rect();
    // The margin of 4 pixels lets the box tests keep roads that run just outside the visible area.
    grow_box(world, view->pixels_to_world(4));
    const XrSize screen(view->get_screen_width(), view->get_screen_height());
    if (visual_setting == nullptr)
        return true;
    // Turned away before the pen, brush and state are saved, so this return has nothing to
    // restore. The steps below can count on a positive width and height.
    if (screen.width <= 0 || screen.height <= 0) {
        xr_map_warning("road layer drawn on a screen of %d x %d skipped", screen.width, screen.height);
        return true;
    }
    const int scale_index = visual_setting->get_scale_index(view->get_scale_value());
    reset_draw_state();
    XrGDI::set_opaque_text(dc, false);
    const XrPenHandle saved_pen = XrGDI::get_pen(dc);
    const XrBrushHandle saved_brush = XrGDI::get_brush(dc);
    XrDCState saved_state;
    XrGDI::get_dc_state(dc, saved_state);

    // Points and pieces are emptied together, since a piece left from the last frame would index
    // points that are gone.
    scratch_points().remove_all();
    named_pieces.clear();
    labelled_pieces.clear();
    plain_pieces.clear();
    lookup_gids.clear();
    placed.clear();

    collect_pieces(dc, view, world, scale_index, screen);
    resolve_names();
    add_route_pieces(view, world);

    // Static to keep its capacity. Its pointers are valid only within this call, because the
    // pieces are cleared at the end; order_pieces() refills each slot on the next frame.
    static std::vector<XrPieceRef> list;
    const bool any_traffic = order_pieces(list);
    draw_road_passes(dc, list, scale_index);
    if (any_traffic)
        draw_traffic_passes(dc, list, scale_index);
    // The keep-out area has to be known to the placer before any label is placed.
    placer->set_keep_out(view->get_label_keep_out());
    place_labels(dc, scale_index);
    draw_centre_dashes(dc, list, scale_index);
    if (draw_oneway_markers)
        draw_markers(dc);
    // Names are written after the dashes and markers so that neither is painted across the text.
    write_labels(dc, scale_index);

    XrGDI::restore_pen(dc, saved_pen);
    XrGDI::restore_brush(dc, saved_brush);
    XrGDI::set_dc_state(dc, saved_state);
    // The pieces are dropped here, but the record of placed labels stays filled until the next
    // draw.
    named_pieces.clear();
    labelled_pieces.clear();
    plain_pieces.clear();
    return true;
}

// Returns whether any piece carries traffic, so the caller can skip the traffic passes. The passes
// walk the list from its end, so what stands at the front is painted last and lies on top.
bool XrLineLabelLayer::order_pieces(std::vector<XrPieceRef>& list) const
{
    // Drawing order: class, then shorter names first for pieces without flag
    // bits (a strict weak order: flagged pieces count as length 0). Stable:
    // pieces are counted into their class's range in collection order; only
    // a class holding a name is then sorted by name length.
    list.resize(labelled_pieces.size() + plain_pieces.size());
    bool any_traffic = false;
    // The count of class c is kept at c + 1, so that after summing, start[c] is the first slot of
    // the class and start[c + 1] its end. One piece of class 0 and two of class 2 give 0, 1, 1, 3:
    // class 2 fills slots 1 and 2.
    std::size_t start[17] = {};
    bool named[16] = {};
    for (const XrDrawInfo& p : labelled_pieces) {
        ++start[p.draw_class() + 1];
        any_traffic = any_traffic || p.traffic != 0;
        named[p.draw_class()] = named[p.draw_class()] || ((p.attributes & FLAG_BITS) == 0 && !p.name.is_empty());
    }
    for (const XrDrawInfoBase& p : plain_pieces) {
        ++start[p.draw_class() + 1];
        any_traffic = any_traffic || p.traffic != 0;
    }
    for (int c = 1; c <= 16; ++c)
        start[c] += start[c - 1];
    // The write positions move as the slots are filled, so they are a copy; the original starts
    // are needed again as sorting bounds.
    std::size_t fill[16];
    std::copy(start, start + 16, fill);
    for (const XrDrawInfo& p : labelled_pieces)
        list[fill[p.draw_class()]++] = {&p, (p.attributes & FLAG_BITS) != 0 ? 0 : p.name.length()};
    for (const XrDrawInfoBase& p : plain_pieces)
        list[fill[p.draw_class()]++] = {&p, 0};
    // In a class without an unflagged name all lengths are 0, and a stable sort would change
    // nothing.
    for (int c = 0; c < 16; ++c)
        if (named[c])
            std::stable_sort(list.begin() + static_cast<std::ptrdiff_t>(start[c]),
                             list.begin() + static_cast<std::ptrdiff_t>(start[c + 1]),
                             [](const XrPieceRef& a, const XrPieceRef& b) { return a.name_length < b.name_length; });
    return any_traffic;
}

namespace {

// Runs of two-point pieces under one pen go out as one segment list, in
// their order; a longer piece goes out alone.
class XrPieceSegments {
public:
    // Holds a plain pointer to the points, so the scratch array must not grow while the object
    // lives. The segment buffer is static, which allows one live instance at a time.
    XrPieceSegments(XrDCHandleRec* dc, const XrPoint* points) : dc(dc), points(points) { ends.clear(); }
    // The last run goes out under whatever pen is selected at that moment, so the pen must stay in
    // place until the object is gone.
    ~XrPieceSegments() { flush(); }
    XrPieceSegments(const XrPieceSegments&) = delete;
    XrPieceSegments& operator=(const XrPieceSegments&) = delete;

    void add(const XrLineLabelLayer::XrDrawInfoBase& piece)
    {
        if (piece.end - piece.first == 2) {
            ends.push_back(points[piece.first]);
            ends.push_back(points[piece.first + 1]);
        } else {
            // Gathered pieces come earlier in the order, so they must be on the device before this
            // longer one.
            flush();
            XrGDI::draw_polyline(dc, points + piece.first, static_cast<int>(piece.end - piece.first));
        }
    }

    // Selects no pen itself: the caller has to flush before selecting another one, or the waiting
    // segments would be drawn in the new style.
    void flush()
    {
        if (!ends.empty())
            XrGDI::draw_segments(dc, ends.data(), static_cast<int>(ends.size() / 2));
        ends.clear();
    }

private:
    // Keeps its capacity from frame to frame.
    static std::vector<XrPoint> ends;
    XrDCHandleRec* dc;
    const XrPoint* points;
};

std::vector<XrPoint> XrPieceSegments::ends;

} // namespace

void XrLineLabelLayer::draw_road_passes(XrDCHandleRec* dc, const std::vector<XrPieceRef>& list, int scale_index)
{
    // Casing, then core.
    const int sf = scale_factor_int();
    XrPieceSegments segments(dc, scratch_points().get_items());
    // All casings are drawn before the first core, so where roads meet the cores run into each
    // other instead of being crossed by a casing line.
    for (int sweep = 0; sweep < 2; ++sweep) {
        int last = NO_STYLE;
        bool ok = false;
        for (auto it = list.rbegin(); it != list.rend(); ++it) {
            const XrDrawInfoBase& piece = *it->piece;
            // Pieces with traffic are drawn by draw_traffic_passes() instead.
            if (piece.traffic != 0)
                continue;
            const int type = piece.drawing_type();
            if (type != last) {
                segments.flush();
                last = type;
                int r1 = 0, g1 = 0, b1 = 0, r2 = 0, g2 = 0, b2 = 0;
                short w = 0;
                ok = visual_setting->get_line_colors(static_cast<short>(type), scale_index, r1, g1, b1, r2, g2, b2,
                                                     w) == 0;
                if (ok) {
                    // The sign of the width marks centre dashes, so only its size counts here. A
                    // width of 8 or -8 gives a core of 6, and a casing of 8 at scale factor 1 or
                    // 10 at factor 2, which shows one or two pixels on either side.
                    const int core = std::abs(w) - 2;
                    const XrPenHandle pen = sweep == 0 ? XrGDI::create_pen(XrGDI::PenSolid, core + 2 * sf, r1, g1, b1)
                                                       : XrGDI::create_pen(XrGDI::PenSolid, core, r2, g2, b2);
                    XrGDI::select_pen(dc, pen, pen.width);
                }
            }
            if (!ok || piece.end <= piece.first)
                continue;
            segments.add(piece);
        }
        segments.flush();
    }
}

// Paints three layers, each over all traffic pieces before the next begins: a wide outline, a
// white band, then the traffic colour as a line or arrows. With a style width of 8 the core is 6,
// the outline 14 and the white band 10, or 8 for the active route.
void XrLineLabelLayer::draw_traffic_passes(XrDCHandleRec* dc, const std::vector<XrPieceRef>& list, int scale_index)
{
    const XrPoint* p = scratch_points().get_items();
    for (int sweep = 0; sweep < 3; ++sweep) {
        for (auto it = list.rbegin(); it != list.rend(); ++it) {
            const XrDrawInfoBase& piece = *it->piece;
            if (piece.traffic == 0 || piece.end <= piece.first)
                continue;
            const int type = piece.drawing_type();
            int r1 = 0, g1 = 0, b1 = 0, r2 = 0, g2 = 0, b2 = 0;
            short w = 0;
            if (visual_setting->get_line_colors(static_cast<short>(type), scale_index, r1, g1, b1, r2, g2, b2, w) !=
                0)
                continue;
            const int core = std::abs(w) - 2;
            // An override of 0 means there is none, so a type of 0 is not mistaken for the route.
            const bool route = type_override1 != 0 && type == type_override1;
            const XrColorHandle inner = XrGDI::rgb(r2, g2, b2);
            const XrPoint* pp = p + piece.first;
            const int n = static_cast<int>(piece.end - piece.first);
            if (sweep == 0) {
                XrGDI::select_pen(dc, solid_pen(core + 8, route ? inner : XrGDI::rgb(0, 0, 0)), core + 8);
                XrGDI::draw_polyline(dc, pp, n);
            } else if (sweep == 1) {
                const int width = route ? core + 2 : core + 4;
                XrGDI::select_pen(dc, solid_pen(width, XrGDI::rgb(255, 255, 255)), width);
                XrGDI::draw_polyline(dc, pp, n);
            } else {
                // The traffic value holds two things: the bits from the fourth up choose the
                // colour and the lowest two the direction. 0x21 gives colour index 2 and direction
                // 1.
                const XrColorHandle colour = traffic_colour(piece.traffic >> 4);
                if (scale_index >= 7 && !route) {
                    XrGDI::select_pen(dc, solid_pen(2, colour), 2);
                    XrGDI::draw_polyline(dc, pp, n);
                } else {
                    int direction = piece.traffic & 3;
                    // A one-way road overrides the direction in the traffic value; if both one-way
                    // bits are set, against wins.
                    if ((piece.attributes & (ONEWAY_ALONG | ONEWAY_AGAINST)) != 0)
                        direction = (piece.attributes & ONEWAY_AGAINST) != 0 ? 2 : 1;
                    draw_direction_arrows(dc, pp, n, direction, core + 3, route ? inner : colour, colour, false);
                }
            }
        }
    }
}

void XrLineLabelLayer::draw_centre_dashes(XrDCHandleRec* dc, const std::vector<XrPieceRef>& list, int scale_index)
{
    // Centre dashes of the own types whose style has a negative width. The
    // styles are looked up when the types change, the pen selected when its
    // colour does; two-point pieces of one pen go out together.
    XrPieceSegments segments(dc, scratch_points().get_items());
    int last_own = NO_STYLE, last_drawing = NO_STYLE;
    bool dashed = false, coloured = false;
    XrColorHandle colour = 0, selected = 0;
    bool have_pen = false;
    for (auto it = list.rbegin(); it != list.rend(); ++it) {
        const XrDrawInfoBase& piece = *it->piece;
        // Whether a piece is dashed depends on its own type, while the colour below comes from the
        // type it is drawn as. The two can differ, so they are tracked separately.
        if (piece.own_type() != last_own) {
            last_own = piece.own_type();
            XrPenHandle o{}, i{};
            short w = 0;
            dashed = visual_setting->get_line_info(static_cast<short>(last_own), scale_index, o, i, w) == 0 && w < 0;
        }
        if (!dashed)
            continue;
        if (piece.drawing_type() != last_drawing) {
            last_drawing = piece.drawing_type();
            int r1 = 0, g1 = 0, b1 = 0, r2 = 0, g2 = 0, b2 = 0;
            short w2 = 0;
            coloured = visual_setting->get_line_colors(static_cast<short>(last_drawing), scale_index, r1, g1, b1, r2,
                                                       g2, b2, w2) == 0;
            colour = XrGDI::rgb(r1, g1, b1);
        }
        if (!coloured || piece.end <= piece.first)
            continue;
        // The flag is needed because the first colour may equal the initial value of selected, and
        // then no dash pen would be selected at all.
        if (!have_pen || colour != selected) {
            segments.flush();
            XrGDI::select_pen(
                dc, XrGDI::create_pen(XrGDI::PenDash, 1, XrGDI::get_r(colour), XrGDI::get_g(colour), XrGDI::get_b(colour)),
                1);
            selected = colour;
            have_pen = true;
        }
        segments.add(piece);
    }
}

void XrLineLabelLayer::draw_markers(XrDCHandleRec* dc)
{
    const int sf = scale_factor_int();
    XrGDI::select_pen(dc, XrGDI::create_pen(XrGDI::PenSolid, 1, 25, 25, 50), 1);
    XrGDI::select_brush(dc, XrGDI::create_brush(XrGDI::BrushSolid, 80, 80, 160));
    // The triangle's base is centred on the origin and its tip lies 7 units along y. Rotation
    // therefore turns it about the middle of the base, which lands on the marker point.
    const XrPoint shape[3] = {XrPoint(-3 * sf, 0), XrPoint(0, 7 * sf), XrPoint(3 * sf, 0)};
    for (const XrDrawInfo& piece : labelled_pieces) {
        if ((piece.attributes & (ONEWAY_ALONG | ONEWAY_AGAINST)) == 0 || piece.marker_angle == NO_MARKER)
            continue;
        XrPoint tri[4];
        for (int k = 0; k < 3; ++k) {
            tri[k] = shape[k];
            rotate_point(tri[k], piece.marker_angle);
            tri[k].x += piece.marker_x;
            tri[k].y += piece.marker_y;
        }
        // The outline is passed as a closed ring, so the first corner is repeated and the ring
        // counts 4 points.
        tri[3] = tri[0];
        const int ring = 4;
        XrGDI::draw_polygon_outlined(dc, tri, &ring, 1, true);
    }
}

void XrLineLabelLayer::write_labels(XrDCHandleRec* dc, int scale_index)
{
    XrGDI::set_text_color(dc, XrGDI::rgb(0, 0, 0));
    for (XrDrawInfo& piece : labelled_pieces) {
        if (!piece.name.is_empty()) {
            XrColorHandle colour = 0;
            XrFontHandleRec* font = label_font(piece.drawing_type(), scale_index, &colour);
            // Without a font the name is neither drawn nor recorded, so the placed list holds just
            // the labels that were written.
            if (font != nullptr) {
                draw_label(dc, piece.name, piece.centre_x, piece.centre_y, piece.angle, font, colour);
                placed.push_back({piece.name.c_str(), piece.centre_x, piece.centre_y, piece.angle, piece.width,
                                  piece.height});
            }
        }
        piece.box.reset();
    }
}

// Spreads arrowheads evenly along the whole line, across its corners. Direction 2 walks the line
// from its end, 3 draws heads both ways, and other values follow the point order.
void XrLineLabelLayer::draw_direction_arrows(XrDCHandleRec* dc, const XrPoint* points, int n, int direction, int size,
                                             XrColorHandle outline, XrColorHandle fill, bool is_3d)
{
    if (n < 2)
        return;
    double total = 0;
    for (int i = 1; i < n; ++i)
        total += std::hypot(static_cast<double>(points[i].x) - points[i - 1].x,
                            static_cast<double>(points[i].y) - points[i - 1].y);
    if (total < 2.0)
        return;
    const int spacing = is_3d ? size * 2 : size;
    if (spacing <= 0)
        return;
    XrGDI::select_pen(dc, solid_pen(1, outline), 1);
    XrGDI::select_brush(dc, XrGDI::create_brush(XrGDI::BrushSolid, XrGDI::get_r(fill), XrGDI::get_g(fill), XrGDI::get_b(fill)));
    // Rounding up the count keeps the step below the spacing. A length of 100 with spacing 9 gives
    // 12 heads, 8.33 apart; starting half a step in, they run from 4.17 to 95.83, with equal gaps
    // at both ends. The count is at least 1, so the division is safe from zero.
    const int count = static_cast<int>(total / spacing + 1.0);
    const double step = total / count;
    const bool backwards = direction == 2;
    // The base is as wide as the size and the tip lies half the size ahead. For size 8 at (100,
    // 50) and angle 0 the corners are (100, 46), (100, 54) and (104, 50).
    auto head = [&](double x, double y, double a) {
        const double half = size / 2.0;
        XrPoint tri[3] = {
            XrPoint(static_cast<int>(x + std::sin(a) * half), static_cast<int>(y - std::cos(a) * half)),
            XrPoint(static_cast<int>(x - std::sin(a) * half), static_cast<int>(y + std::cos(a) * half)),
            XrPoint(static_cast<int>(x + std::cos(a) * half), static_cast<int>(y + std::sin(a) * half)),
        };
        const int ring = 3;
        XrGDI::draw_polygon(dc, tri, &ring, 1);
    };
    double target = step / 2;
    double walked = 0;
    int placed_count = 0;
    for (int k = 1; k < n && placed_count < count; ++k) {
        // Going backwards, both the order of segments and the ends of each are swapped: with 4
        // points the first step runs from point 3 to point 2.
        const XrPoint& a = backwards ? points[n - k] : points[k - 1];
        const XrPoint& b = backwards ? points[n - k - 1] : points[k];
        const double len = std::hypot(static_cast<double>(b.x) - a.x, static_cast<double>(b.y) - a.y);
        // A long segment can take several heads and a short one none, so the distance walked is
        // carried from segment to segment. The length check below avoids dividing by zero on
        // repeated points.
        while (placed_count < count && target <= walked + len) {
            const double t = len > 0 ? (target - walked) / len : 0;
            const double x = a.x + (b.x - a.x) * t, y = a.y + (b.y - a.y) * t;
            const double angle = get_angle(a, b);
            head(x, y, angle);
            if (direction == 3)
                head(x, y, angle + XR_HALF_TURN);
            ++placed_count;
            target += step;
        }
        walked += len;
    }
}

