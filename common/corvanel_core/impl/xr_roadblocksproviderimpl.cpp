/*
 * Turns the roadblock calls of the interface into calls on the penalty manager, converting between
 * coordinates and map points with the open map's projection. The manager lives from
 * map_initialized to map_closing; outside that span the calls answer false or give nothing. A
 * change goes to the manager first and then through refresh_save_notify, which brings the map
 * records, the file and the listeners into line with the manager's list. Ids are indexes in that
 * list, so an id kept across a removal can name another roadblock.
 */
#include "common/corvanel_core/impl/xr_roadblocksproviderimpl.h"

#include <memory>

#include "common/corvanel_core/impl/xr_providerutil.h"
#include "common/corvanel_core/interfaces/xr_locationdetailsprovider.h"
#include "common/db/xr_aggregategeomstorage.h"
#include "common/db/xr_memorygeomstorage.h"
#include "common/graph/xr_dynpenaltymanager.h"
#include "common/misc/xr_path_resolver.h"

namespace {

XrProjection* projection()
{
    XrMapProvider* maps = xr_map_provider();
    return maps != nullptr ? maps->get_projection() : nullptr;
}

} // namespace

// Roadblock texts from the location details provider and the map's
// projection.
class XrRoadblocksProviderImpl::XrTexts final : public XrDynPenaltyManager::XrPointTexts {
public:
    // Either output may be null and is then skipped. With no details provider registered the texts
    // come from a default XrLocationDetails.
    void describe(const XrPoint& point, XrString* first, XrString* second) override
    {
        XrLocationDetails d;
        if (auto* details = xr_registered<XrLocationDetailsProvider>(L"XrLocationDetailsProvider"))
            details->get_details(point, d);
        if (first != nullptr)
            *first = d.text;
        if (second != nullptr)
            *second = d.county_part1;
    }
    void coordinate_texts(const XrPoint& point, XrString& latitude, XrString& longitude) override
    {
        XrCoordinate(point, projection()).to_strings(latitude, longitude);
    }
};

XrRoadblocksProviderImpl::XrRoadblocksProviderImpl() : texts(std::make_unique<XrTexts>())
{
    // map_initialized and map_closing arrive through this registration; the destructor ends it so
    // that the map provider does not call a destroyed object.
    if (XrMapProvider* maps = xr_map_provider())
        maps->add_listener(this);
}

XrRoadblocksProviderImpl::~XrRoadblocksProviderImpl()
{
    if (XrMapProvider* maps = xr_map_provider())
        maps->remove_listener(this);
}

void XrRoadblocksProviderImpl::get_roadblocks(XrSimpleArray<XrRoadblock>& out)
{
    // Emptied before the check, so that without a map the caller keeps no entries from an earlier
    // call.
    out.remove_all();
    if (!penalty_manager)
        return;
    // Every index below the count exists: another answer breaks the
    // manager's list.
    const int count = penalty_manager->get_roadblock_count();
    for (int i = 0; i < count; ++i) {
        XrPoint p;
        const XrDynPenaltyManager::Status s = penalty_manager->get_roadblock(i, p);
        XR_ASSERT_MSG(s == XrDynPenaltyManager::Ok, "status == XrDynPenaltyManager::Ok");
        XrRoadblock r(XrCoordinate(p, projection()));
        r.set_id(i);
        out.append(r);
    }
}

bool XrRoadblocksProviderImpl::get_roadblock(int index, XrRoadblock& out)
{
    XrPoint p;
    // Here a bad index is an ordinary answer, not an assertion: the result is false and out stays
    // as it was.
    if (!penalty_manager || penalty_manager->get_roadblock(index, p) != XrDynPenaltyManager::Ok)
        return false;
    out = XrRoadblock(XrCoordinate(p, projection()));
    out.set_id(index);
    return true;
}

bool XrRoadblocksProviderImpl::add_roadblock(XrRoadblock& roadblock)
{
    if (!penalty_manager)
        return false;
    const XrPoint p = roadblock.get_coordinate().to_point(projection());
    // The count before the add becomes the id: with 3 stored, at 0 to 2, the new one gets 3.
    const int count = penalty_manager->get_roadblock_count();
    roadblock.set_id(count < 0 ? 0 : count);
    penalty_manager->add_roadblock(p);
    return refresh_save_notify();
}

bool XrRoadblocksProviderImpl::remove_roadblock(const XrRoadblock& roadblock)
{
    // By index: a coordinate round trip could miss the stored point.
    if (!penalty_manager || roadblock.get_id() < 0 ||
        penalty_manager->remove_roadblock_at(roadblock.get_id()) != XrDynPenaltyManager::Ok)
        return false;
    return refresh_save_notify();
}

bool XrRoadblocksProviderImpl::remove_all_roadblocks()
{
    if (!penalty_manager)
        return false;
    const XrDynPenaltyManager::Status s = penalty_manager->clear_roadblocks();
    XR_ASSERT_MSG(s == XrDynPenaltyManager::Ok, "status == XrDynPenaltyManager::Ok");
    return refresh_save_notify();
}

void XrRoadblocksProviderImpl::collect_blocked_edges(XrArray<XrPoint>& points, XrSimpleArray<XrGid>& edges,
                                                     XrGeomStorage* roads)
{
    if (penalty_manager)
        penalty_manager->collect_blocked_edges(points, edges, roads);
}

bool XrRoadblocksProviderImpl::is_roadblock_on_edge(const XrGid& edge, XrGeomStorage* roads)
{
    return penalty_manager && penalty_manager->find_roadblock_on_edge(edge, roads) == XrDynPenaltyManager::OnEdge;
}

// Callers check penalty_manager first; it is used here without a test.
bool XrRoadblocksProviderImpl::refresh_save_notify()
{
    // Null when there was no POI layer storage to join; the file and the listeners are served all
    // the same.
    if (roadblock_storage != nullptr)
        penalty_manager->update_map_records(roadblock_storage);
    const bool written = penalty_manager->save() == XrDynPenaltyManager::Ok;
    // Told even when the write failed, since the list in memory has changed.
    notify_listeners(&XrRoadblocksListener::roadblocks_changed);
    return written;
}

void XrRoadblocksProviderImpl::map_initialized()
{
    XR_ASSERT_MSG(!penalty_manager, "!penalty_manager");
    // The manager gets texts as a plain pointer; texts is declared before it in the class and so
    // is destroyed after it.
    penalty_manager = std::make_unique<XrDynPenaltyManager>(XrPathResolver::resolve(file_path), texts.get());
    if (XrAggregateGeomStorage* poi = xr_poi_layer_storage()) {
        auto storage = std::make_unique<XrMemoryGeomStorage>();
        // The pointer is taken before ownership moves to the POI layer's storage; the object
        // itself stays where it is, so later updates can go through it.
        roadblock_storage = storage.get();
        penalty_manager->update_map_records(roadblock_storage);
        poi->add_storage(std::move(storage));
    }
}

void XrRoadblocksProviderImpl::map_closing()
{
    roadblock_storage = nullptr; // the POI layer's storage keeps it
    penalty_manager.reset();
}
