// The road reading that the road layer's 2D and 3D passes share: the road
// records of the view, filtered by type, styled by the routes and traffic,
// with their line style and their world points.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "common/map/xr_linelabellayer.h"
#include "common/map/xr_linelabellayer_draw.h"
#include "common/map/xr_mapview.h"
#include "common/map/xr_roadrecordcache.h"
#include "common/visualization/xr_visualsetting.h"

struct XrLineLabelLayer::XrRoadRead {
    short record_type = 0; // the record's attribute word
    int own_type = 0;      // the record's own road type
    XrRoadStyle style;     // drawing type, traffic and id
    XrPenHandle outer{};
    XrPenHandle inner{};
    int width = 0;                    // |line style width|, not 0
    XrFontHandleRec* font = nullptr;  // the type's label font (with_fonts only)
    XrPoint* points = nullptr;        // world points
    int count = 0;
};

template <class OnRoad>
void XrLineLabelLayer::read_roads(XrMapView* view, const XrRectangle& world, int scale_index, int tolerance,
                                  bool with_fonts, std::vector<XrPoint>& points, OnRoad&& on_road)
{
    int last_type = NO_STYLE;
    bool style_ok = false;
    XrRoadRead road;
    auto read = [&](auto& roads) {
        while (roads.next()) {
            const int count = roads.get_count();
            road.record_type = roads.get_record_type();
            road.own_type = roads.get_own_type();
            if (max_type != -1 && (road.own_type < min_type || road.own_type > max_type))
                continue;
            if (!road_index.style_road(roads, type_override1, type_override2, road.style))
                continue;
            const int type = road.style.type;
            if (type != last_type) {
                last_type = type;
                short w = 0;
                style_ok = visual_setting->get_line_info(static_cast<short>(type), scale_index, road.outer,
                                                         road.inner, w) == 0 &&
                           road.outer.style != XrPenHandle::Null && w != 0;
                road.width = std::abs(w);
                road.font = with_fonts ? label_font(type, scale_index, nullptr) : nullptr;
            }
            if (!style_ok)
                continue;

            // A point within tolerance of the last kept one in both axes is
            // dropped; the last point is always kept.
            points.resize(static_cast<std::size_t>(count));
            XrPoint* kept = points.data();
            XrPoint last = roads.get_first();
            kept[0] = last;
            int n = 1;
            XrRectangle box(last.x, last.y, last.x, last.y);
            auto keep = [&](const XrPoint& p) __attribute__((always_inline)) {
                kept[n++] = p;
                box.left = std::min(box.left, p.x);
                box.right = std::max(box.right, p.x);
                box.top = std::min(box.top, p.y);
                box.bottom = std::max(box.bottom, p.y);
            };
            if (tolerance > 0) {
                for (int i = 1; i < count; ++i) {
                    const XrPoint next = roads.next_point();
                    if (i < count - 1 && std::llabs(static_cast<long long>(next.x) - last.x) < tolerance &&
                        std::llabs(static_cast<long long>(next.y) - last.y) < tolerance)
                        continue;
                    last = next;
                    keep(next);
                }
            } else {
                for (int i = 1; i < count; ++i)
                    keep(roads.next_point());
            }
            points.resize(static_cast<std::size_t>(n));
            if (!xr_road_drawing::boxes_overlap(box, world))
                continue;
            road.points = points.data();
            road.count = static_cast<int>(points.size());
            on_road(roads, road);
        }
    };
    xr_read_road_records(record_cache, storage, world, static_cast<int>(view->get_scale_value()), read);
}
