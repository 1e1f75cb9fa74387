// The road records of a network's edges, made when the geometry file
// writer asks for them.
#include "tools/mapgen/graph_roads.h"

#include <cstring>
#include <optional>
#include <span>

#include "common/db/xr_datasource.h"

namespace {

// The full record of a road, made again for each road a thread asks
// about: its storage is kept from one road to the next.
class FullRoadRecord : public XrPolypointGeomRec {
public:
    // What a road record is made of. list tells the lists of road records
    // apart (a network's points may be freed with its list).
    struct Road {
        std::uint64_t list = 0;
        const XrPoint* points = nullptr;
        std::uint32_t count = 0;
        int id = 0;
        unsigned short type = 0;
        bool with_reference = false;
        std::uint32_t reference = 0; // the attribute bytes, little-endian
        bool operator==(const Road&) const = default;
    };

    FullRoadRecord() : XrPolypointGeomRec(false, 0, 0) {}

    // The thread's record.
    static FullRoadRecord& of_thread()
    {
        thread_local FullRoadRecord record;
        return record;
    }

    // The prepared record of the road (as it is when it holds the road
    // already).
    void make(const Road& road)
    {
        if (road == held)
            return;
        held = road;
        id = road.id;
        type = road.type;
        points.remove_all();
        for (std::uint32_t i = 0; i < road.count; ++i)
            points.append(road.points[i]);
        points_changed();
        const BYTE bytes[NAME_REFERENCE_BYTES] = {
            static_cast<BYTE>(road.reference), static_cast<BYTE>(road.reference >> 8),
            static_cast<BYTE>(road.reference >> 16), static_cast<BYTE>(road.reference >> 24)};
        if (road.with_reference && attributes_size == NAME_REFERENCE_BYTES)
            std::memcpy(attributes.get(), bytes, NAME_REFERENCE_BYTES);
        else
            set_attributes(road.with_reference ? bytes : nullptr, road.with_reference ? NAME_REFERENCE_BYTES : 0);
        prepare_points();
    }

private:
    Road held;
};

// The road record of an edge: it refers to the edge's points rather than
// holding a copy of them. What the file writer asks of it is answered by
// the thread's full record made from those points (prepared, as the
// writer's first question prepares a full record), so the bytes are those
// of a record that holds the points. A thread asks about one road record
// at a time.
class RoadRecord : public XrGeomRec {
public:
    explicit RoadRecord(const FullRoadRecord::Road& road) : XrGeomRec(road.id, road.type), road(road) {}

private:
    template <typename F>
    auto with_full(F&& f)
    {
        FullRoadRecord& full = FullRoadRecord::of_thread();
        full.make(road);
        return f(static_cast<XrPolypointGeomRec&>(full));
    }

public:
    using XrGeomRec::get_blob;
    bool get_blob(const XrRecDataOption& options, const XrPoint& origin, XrGeomStorage::XrRecordType& rec_kind,
                  XrByteArray& out, XrHash<XrPoint, int>* first_points, int position, const int* format_words,
                  int format_word_count) override
    {
        return with_full([&](XrPolypointGeomRec& r) {
            return r.get_blob(options, origin, rec_kind, out, first_points, position, format_words, format_word_count);
        });
    }
    XrGeomStorage::XrRecordType get_rec_type() const override { return XrGeomStorage::RecPolyline; }
    bool get_bounding_box(XrRectangle& box) override
    {
        return with_full([&](XrPolypointGeomRec& r) { return r.get_bounding_box(box); });
    }
    int get_length() override
    {
        return with_full([](XrPolypointGeomRec& r) { return r.get_length(); });
    }
    int get_format_word() override
    {
        return with_full([](XrPolypointGeomRec& r) { return r.get_format_word(); });
    }
    int size_in_bytes(const XrRecDataOption& options, const XrPoint& origin) override
    {
        return with_full([&](XrPolypointGeomRec& r) { return r.size_in_bytes(options, origin); });
    }

private:
    const FullRoadRecord::Road road;
};

} // namespace

XrGeomRec& XrNetworkRoadRecords::at(size_t i)
{
    thread_local std::optional<RoadRecord> record;
    const XrNetworkEdgeValues& e = net.values(i);
    const int aux = e.oneway == 1 ? XR_ROAD_ONEWAY_FORWARD : e.oneway == 2 ? XR_ROAD_ONEWAY_BACKWARD : 0;
    const int category = net.drawn_categories.size() == net.edge_count() ? net.drawn_categories[i] : e.category;
    const std::span<const XrPoint> points = net.points(i);
    FullRoadRecord::Road road;
    road.list = list;
    road.points = points.data();
    road.count = static_cast<std::uint32_t>(points.size());
    road.id = gids != nullptr ? static_cast<int>((*gids)[i]) : static_cast<int>(i + 1);
    road.type = static_cast<unsigned short>(category | aux);
    road.with_reference = name_references;
    road.reference = name_references && gids != nullptr && e.named ? (*gids)[i] : 0;
    return record.emplace(road);
}
