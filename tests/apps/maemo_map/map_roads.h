// The roads of a map folder, read whole from its roads.qt, and its
// projection (mapdata.ini): how far a place lies from the nearest road,
// measured against every road (not through the navigator's road finder).
#pragma once

#include <algorithm>
#include <cmath>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "common/db/xr_simplegeomstorage.h"
#include "common/geometry/xr_geometry.h"
#include "common/geometry/xr_projection.h"
#include "common/storage/xr_storageaccessor.h"

class XrMapRoads {
public:
    // False when the roads cannot be read or hold no road, or the
    // projection mapdata.ini names cannot be made.
    bool load(const std::string& folder)
    {
        std::ifstream ini(folder + "/mapdata.ini");
        std::string line, projection_text;
        while (std::getline(ini, line))
            if (line.rfind("projection=", 0) == 0)
                projection_text = line.substr(11);
        projection_text.erase(std::remove_if(projection_text.begin(), projection_text.end(),
                                             [](char c) { return c == '"' || c == '\r'; }),
                              projection_text.end());
        if (!projection_text.empty()) {
            projection.reset(create_projection(XrString(projection_text.c_str())));
            if (projection == nullptr)
                return false;
        }
        auto file = std::make_unique<XrFileStorageAccessor>();
        if (!file->open(XrString((folder + "/roads.qt").c_str()), true))
            return false;
        XrSimpleGeomStorage roads(std::move(file), true, false, nullptr);
        if (roads.open() != 0)
            return false;
        const std::unique_ptr<XrGeomCursor> cursor(roads.get_cursor(nullptr, 0));
        const BYTE* record = nullptr;
        XrGeomStorage::XrRecordType type = XrGeomStorage::RecPoint;
        while (cursor != nullptr && cursor->get_next_record(record, type) == XrGeomCursor::OK) {
            if (type != XrGeomStorage::RecPolyline)
                continue;
            int id = 0, x = 0, y = 0;
            short kind = 0, aux = 0;
            const BYTE* points = nullptr;
            const BYTE* attributes = nullptr;
            BYTE coding = 0;
            const int count = cursor->get_pp(record, id, x, y, kind, aux, points, coding, attributes);
            if (count <= 0)
                continue;
            std::vector<XrPoint> road{XrPoint(x, y)};
            for (int i = 1; i < count; ++i) {
                cursor->get_pp_next_pt(coding, x, y, points);
                road.emplace_back(x, y);
            }
            lines.push_back(std::move(road));
        }
        return !lines.empty();
    }

    // Map units (metres on a compiled map) from p to the nearest road.
    double distance(const XrPoint& p) const
    {
        double nearest = INFINITY;
        for (const std::vector<XrPoint>& road : lines) {
            nearest = std::min(nearest, p.distance(road.front()));
            for (size_t i = 1; i < road.size(); ++i)
                nearest = std::min(nearest, distance_to_segment(p, road[i - 1], road[i]));
        }
        return nearest;
    }

    // The same for a place in degrees; NaN without a projection.
    double metres_from(double lat, double lon) const
    {
        int x = 0, y = 0;
        if (projection == nullptr || !projection->to_map(lon, lat, x, y))
            return NAN;
        return distance(XrPoint(x, y));
    }

private:
    std::unique_ptr<XrProjection> projection;
    std::vector<std::vector<XrPoint>> lines;
};
