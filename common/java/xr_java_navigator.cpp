// Natives of com/kestrovatech/Navigator, GPSLocation, Locale and
// javax/microedition/io/Connector, and the Java menu items and key handler.
#include <cmath>
#include <cstring>
#include <memory>

#include "common/base/xr_singleton.h"
#include "common/base/xr_singletonref.h"
#include "common/corvanel_core/interfaces/xr_addrsearchprovider.h"
#include "common/corvanel_core/interfaces/xr_favouritesprovider.h"
#include "common/corvanel_core/interfaces/xr_positionprovider.h"
#include "common/gdi/window/xr_mapwindowmanager.h"
#include "common/java/xr_java_keys.h"
#include "common/java/xr_java_natives.h"
#include "common/map/xr_mapview.h"
#include "common/misc/xr_msgtable.h"
#include "common/misc/xr_path_resolver.h"
#include "common/types/xr_coordinate.h"
#include "toolkit/javart/javart_app.h"

using namespace xr_java;

namespace {

constexpr const char* kNavigator = "com/kestrovatech/Navigator";

// Navigator's record: the built-in Location with its fields, taken at
// registration, and the add-on API's Favourite (from the class path, loaded
// by Navigator's class initialiser), taken at the first getFavourites.
struct NavigatorCtx {
    // Location is looked up at registration because most natives here build or check one, while
    // the members with null defaults below stay empty until need_favourite fills them.
    KoJvmClassRec* c_Location;
    KoJvmFieldRec* f_Location_lat;
    KoJvmFieldRec* f_Location_lon;
    // Null here means that the Favourite lookups have not been made yet; need_favourite tests this
    // member alone.
    KoJvmClassRec* c_Favourite = nullptr;
    KoJvmFieldRec* f_POI_guid = nullptr;
    KoJvmFieldRec* f_POI_location = nullptr;
    KoJvmFieldRec* f_POI_name = nullptr;
    KoJvmFieldRec* f_POI_speedDial = nullptr;
};

// GPSLocation's record.
struct GPSLocationCtx {
    KoJvmFieldRec* f_GPSLocation_hasFix;
    KoJvmFieldRec* f_GPSLocation_velocity;
    KoJvmFieldRec* f_GPSLocation_heading;
    KoJvmFieldRec* f_Location_lat;
    KoJvmFieldRec* f_Location_lon;
};

// Also puts the add-ons' key handler on the map window's handlers, above
// the map's own.
void register_Navigator(KoJvmRec* vm, KoJvmClassRec* clazz)
{
    using T = NavigatorCtx;
    // The order of the lookups matters: a field is searched in the class of the last class lookup
    // before it. With c_Location first, lat and lon are taken from Location; placed ahead of it
    // they would be searched in Navigator, and a miss there ends the program.
    attach_record<T>(vm, clazz,
                     {XR_JAVA_LOOKUP_CLASS(T, c_Location, "com/kestrovatech/Location"),
                      XR_JAVA_LOOKUP_FIELD(T, f_Location_lat, "lat", "D"),
                      XR_JAVA_LOOKUP_FIELD(T, f_Location_lon, "lon", "D")});
    XrJava* java = XrJava::of(vm);
    XrJavaHost* host = java != nullptr ? java->get_host() : nullptr;
    // Without an XrJava, a host or a window manager the key handler is left out, and the
    // registration still completes. The window manager is handed ownership of the handler.
    if (XrMapWindowManager* windows = host != nullptr ? host->java_window_manager() : nullptr)
        windows->add_handler(std::make_unique<XrJavaWindowEventHandler>(vm));
}

// Favourite's class and fields; a missing one ends the program (the class
// comes with the program's own archive).
void need_favourite(KoJvmRec* vm, NavigatorCtx* ctx)
{
    // Filled once, then reused by each later getFavourites. fill_record works on a copy and writes
    // it back when all lookups have succeeded, so a class that is set implies that its four fields
    // are set too.
    if (ctx->c_Favourite != nullptr)
        return;
    using T = NavigatorCtx;
    // No starting class is needed, as the first lookup is itself a class lookup and the fields
    // after it are searched there.
    fill_record<T>(vm, nullptr, ctx,
                   {XR_JAVA_LOOKUP_CLASS(T, c_Favourite, "com/kestrovatech/Favourite"),
                    XR_JAVA_LOOKUP_FIELD(T, f_POI_guid, "guid", "[B"),
                    XR_JAVA_LOOKUP_FIELD(T, f_POI_location, "location", "Lcom/kestrovatech/Location;"),
                    XR_JAVA_LOOKUP_FIELD(T, f_POI_name, "name", "Ljava/lang/String;"),
                    XR_JAVA_LOOKUP_FIELD(T, f_POI_speedDial, "speedDial", "I")});
}

void register_GPSLocation(KoJvmRec* vm, KoJvmClassRec* clazz)
{
    using T = GPSLocationCtx;
    // There is no class lookup in this list, so all five fields, lat and lon included, are
    // searched from GPSLocation itself. That lets fillLocationInfo write the position straight
    // into its own object.
    attach_record<T>(vm, clazz,
                     {XR_JAVA_LOOKUP_FIELD(T, f_GPSLocation_hasFix, "hasFix", "Z"),
                      XR_JAVA_LOOKUP_FIELD(T, f_GPSLocation_velocity, "velocity", "D"),
                      XR_JAVA_LOOKUP_FIELD(T, f_GPSLocation_heading, "heading", "D"),
                      XR_JAVA_LOOKUP_FIELD(T, f_Location_lat, "lat", "D"),
                      XR_JAVA_LOOKUP_FIELD(T, f_Location_lon, "lon", "D")});
}

// A new Location; null when out of memory.
KoJvmObjectRec* new_location(KoJvmRec* vm, const NavigatorCtx* ctx, double lat, double lon)
{
    // The object comes back as a raw pointer with no handle on it. Callers must store it in a
    // reachable object or return it before they allocate again.
    KoJvmObjectRec* o = ko_jvm_new_object(vm, ctx->c_Location);
    if (o == nullptr)
        return nullptr;
    ko_jvm_set_double_field(vm, o, ctx->f_Location_lat, lat);
    ko_jvm_set_double_field(vm, o, ctx->f_Location_lon, lon);
    return o;
}

// A Location argument (null for null, and for any other object, which only
// forged code passes).
KoJvmObjectRec* location_arg(KoJvmRec* vm, const NavigatorCtx* ctx, const KoJvmCat1ValueUnion& v)
{
    // The check against Location comes before any field access, since the lat and lon records
    // belong to that class. Callers see a wrong type exactly as they see null.
    KoJvmObjectRec* o = arg_obj(v);
    return o != nullptr && ko_jvm_instance_of(vm, o, ctx->c_Location) ? o : nullptr;
}

// The map point of a Location; false without a map or with a coordinate
// that is not finite.
bool world_point_of(KoJvmRec* vm, const NavigatorCtx* ctx, KoJvmObjectRec* location, XrPoint& out)
{
    const double lat = ko_jvm_get_double_field(vm, location, ctx->f_Location_lat);
    const double lon = ko_jvm_get_double_field(vm, location, ctx->f_Location_lon);
    const XrProjection* proj = projection();
    // On false, out is left as it was, so callers use their point only after true. The finite
    // check keeps NaN and infinities from Java out of the conversion to map units.
    if (proj == nullptr || !std::isfinite(lat) || !std::isfinite(lon))
        return false;
    // XrCoordinate takes the longitude first, whereas new_location and the Java fields go latitude
    // first. Swapping the two would compile without complaint.
    out = XrCoordinate(lon, lat).to_point(proj);
    return true;
}

// Runs Navigator.menuCommand(number) on the main VM thread.
class XrJavaMenuHandler : public XrMenuHandler {
public:
    XrJavaMenuHandler(KoJvmRec* vm, int number) : vm(vm), number(number) {}
    void command() override
    {
        // The call is queued on the main VM thread and command returns without waiting for the
        // Java method. The 11 and 4 are the lengths of "menuCommand" and "(I)V" and must change
        // with those texts.
        XrJava* java = XrJava::of(vm);
        ko_jvm_invoke_static_async(java->get_main_thread(), 0, kNavigator, std::strlen(kNavigator), "menuCommand", 11,
                                   "(I)V", 4, nullptr, &done, vm, number);
    }

private:
    // Gets the VM as its data rather than the handler, so it does not depend on the handler still
    // existing when the Java call ends. Without an exception log_exception returns at once.
    static void done(KoJvmCat1ValueUnion*, KoJvmObjectRec* e, void* data)
    {
        log_exception(static_cast<KoJvmRec*>(data), e, "menu command");
    }
    KoJvmRec* vm;
    int number;
};

// Turns a null root into an empty string, which both callers test by its length.
XrString card_root()
{
    const TCHAR* root = find_map_card_root();
    return root != nullptr ? XrString(root) : XrString();
}

KO_NATIVE(ko_jvm_com_kestrovatech_Navigator_getMmcRoot)
{
    KO_UNUSED_NATIVE_ARGS;
    const XrString root = card_root();
    // An add-on sees a missing card as an OutOfMemoryError, the same error that getPluginRoot
    // raises, and not as a null or empty path.
    if (root.length() == 0) {
        ko_ret_throw(vm, complete, thread, "java/lang/OutOfMemoryError");
        return;
    }
    ko_ret_string(vm, complete, thread, platform_path(root).c_str());
}

KO_NATIVE(ko_jvm_com_kestrovatech_Navigator_getPluginRoot)
{
    KO_UNUSED_NATIVE_ARGS;
    const XrString root = card_root();
    if (root.length() == 0) {
        ko_ret_throw(vm, complete, thread, "java/lang/OutOfMemoryError");
        return;
    }
    // The folder is appended without a separator, so this relies on the root path ending in one.
    ko_ret_string(vm, complete, thread, (platform_path(root) + "extensions/addons/").c_str());
}

KO_NATIVE(ko_jvm_com_kestrovatech_Navigator_getFavourites)
{
    KO_UNUSED_NATIVE_ARGS;
    XrArray<XrFavourite> list;
    auto* favourites = static_cast<XrFavouritesProvider*>(XrSingleton::get_instance(XrString(L"XrFavouritesProvider")));
    // Without a provider the list stays empty and Java gets an array of length 0, not null.
    if (favourites != nullptr)
        favourites->get_favourites(list);
    // The record is cast without const here, unlike in the other natives, because need_favourite
    // may write the Favourite members into it. It has to run before c_Favourite is read.
    auto* ctx = static_cast<NavigatorCtx*>(data);
    need_favourite(vm, ctx);
    KoJvmClassRec* c = ctx->c_Favourite;
    KoJvmObjectRec* array = ko_jvm_alloc_object_array(vm, c, list.get_num_items());
    if (array == nullptr) {
        ko_ret_throw(vm, complete, thread, "java/lang/OutOfMemoryError");
        return;
    }
    // The array is held by a handle while the loop allocates. Every exit from here on must pop
    // back to mark, which is why each out-of-memory branch does so before it throws.
    const int mark = ko_jvm_push_handle(vm, &array);
    for (int i = 0; i < list.get_num_items(); ++i) {
        const XrFavourite& f = *list.get_item_ptr(i);
        KoJvmObjectRec* fav = ko_jvm_new_object(vm, c);
        if (fav == nullptr) {
            ko_jvm_pop_handles(vm, mark);
            ko_ret_throw(vm, complete, thread, "java/lang/OutOfMemoryError");
            return;
        }
        // Storing the new object in the array at once keeps it reachable through the array's
        // handle. From then on fav is read back from the array after each allocation, because an
        // old raw pointer may not survive a collection.
        ko_jvm_set_array_ref(vm, array, i, fav);
        KoJvmObjectRec* guid = ko_jvm_new_byte_array(vm, 16);
        fav = ko_jvm_get_array_ref(vm, array, i);
        if (guid == nullptr) {
            ko_jvm_pop_handles(vm, mark);
            ko_ret_throw(vm, complete, thread, "java/lang/OutOfMemoryError");
            return;
        }
        BYTE bytes[16];
        f.get_uid().get(bytes);
        // The UID is copied as its 16 raw bytes, the size of the Java array made above. No
        // allocation happens between making guid and storing it, so it needs no handle.
        std::memcpy(ko_jvm_byte_array_data(vm, guid), bytes, 16);
        ko_jvm_set_ref_field(vm, fav, ctx->f_POI_guid, guid);
        const XrCoordinate& co = f.get_coordinate();
        KoJvmObjectRec* loc = new_location(vm, ctx, co.get_latitude(), co.get_longitude());
        if (loc == nullptr) {
            ko_jvm_pop_handles(vm, mark);
            ko_ret_throw(vm, complete, thread, "java/lang/OutOfMemoryError");
            return;
        }
        // new_location has allocated, so fav is fetched again before the write; loc is the newest
        // object and can be used directly.
        fav = ko_jvm_get_array_ref(vm, array, i);
        ko_jvm_set_ref_field(vm, fav, ctx->f_POI_location, loc);
        KoJvmObjectRec* name = XrJava::wrap_string(vm, f.get_name());
        if (name == nullptr) {
            ko_jvm_pop_handles(vm, mark);
            ko_ret_throw(vm, complete, thread, "java/lang/OutOfMemoryError");
            return;
        }
        fav = ko_jvm_get_array_ref(vm, array, i);
        ko_jvm_set_ref_field(vm, fav, ctx->f_POI_name, name);
    }
    // Nothing allocates between this pop and the return, so the raw array pointer is still good.
    ko_jvm_pop_handles(vm, mark);
    ko_ret_ref(complete, thread, array);
}

KO_NATIVE(ko_jvm_com_kestrovatech_Navigator_addMenuItem)
{
    KO_UNUSED_NATIVE_ARGS;
    KoJvmObjectRec* label = arg_obj(args[0]);
    if (label == nullptr) {
        ko_ret_throw(vm, complete, thread, "java/lang/NullPointerException");
        return;
    }
    XrString text;
    XrJava::unwrap_string(vm, label, text);
    // The second argument is the number that the item later passes to Navigator.menuCommand. If
    // the host does not take the handler over, the unique_ptr frees it on return.
    std::unique_ptr<XrMenuHandler> handler = std::make_unique<XrJavaMenuHandler>(vm, args[1].i);
    XrJavaHost* host = XrJava::of(vm)->get_host();
    // A missing host and a refused item both reach Java as OutOfMemoryError.
    if (host == nullptr || !host->java_add_menu_item(text, handler)) {
        ko_ret_throw(vm, complete, thread, "java/lang/OutOfMemoryError");
        return;
    }
    ko_ret_void(complete, thread);
}

// The two texts and the number go to the address search in order: the
// street, the town (a prefix of one of its names; empty: any) and the house
// number. The place it finds, or null.
KO_NATIVE(ko_jvm_com_kestrovatech_Navigator_findAddress)
{
    KO_UNUSED_NATIVE_ARGS;
    const auto* ctx = static_cast<const NavigatorCtx*>(data);
    KoJvmObjectRec* street = arg_obj(args[0]);
    KoJvmObjectRec* town = arg_obj(args[1]);
    if (street == nullptr || town == nullptr) {
        ko_ret_throw(vm, complete, thread, "java/lang/NullPointerException");
        return;
    }
    XrString street_text, town_text;
    XrJava::unwrap_string(vm, street, street_text);
    XrJava::unwrap_string(vm, town, town_text);
    auto* search = xr_registered<XrAddrSearchProvider>(L"XrAddrSearchProvider");
    XrPoint point(0, 0);
    // No search provider and no match give the same result, a null Location and no exception. Only
    // a null text argument throws.
    if (search == nullptr || !search->find_street_in_county(street_text, town_text, args[2].i, point)) {
        ko_ret_ref(complete, thread, nullptr);
        return;
    }
    const XrCoordinate c(point, projection());
    KoJvmObjectRec* loc = new_location(vm, ctx, c.get_latitude(), c.get_longitude());
    if (loc == nullptr)
        ko_ret_throw(vm, complete, thread, "java/lang/OutOfMemoryError");
    else
        ko_ret_ref(complete, thread, loc);
}

KO_NATIVE(ko_jvm_com_kestrovatech_Navigator_findRoute)
{
    KO_UNUSED_NATIVE_ARGS;
    const auto* ctx = static_cast<const NavigatorCtx*>(data);
    KoJvmObjectRec* loc = location_arg(vm, ctx, args[0]);
    KoJvmObjectRec* name = arg_obj(args[1]);
    // location_arg also gives null for an object that is not a Location, so that case ends in the
    // same NullPointerException.
    if (loc == nullptr || name == nullptr) {
        ko_ret_throw(vm, complete, thread, "java/lang/NullPointerException");
        return;
    }
    XrString text;
    XrJava::unwrap_string(vm, name, text);
    XrPoint p;
    // With no map, no finite coordinate or no host the call does nothing and returns normally, so
    // Java is not told that no route was started.
    if (world_point_of(vm, ctx, loc, p))
        if (XrJavaHost* host = XrJava::of(vm)->get_host())
            host->java_navigate_to(p, text);
    ko_ret_void(complete, thread);
}

// The coordinate of a screen point of the map view, or of its centre.
XrCoordinate coordinate_at(XrMapView* view, const int* screen)
{
    // Without a view the result is a default XrCoordinate. fillLocationInfo tests it with
    // is_valid, while the view natives pass its values on to Java.
    if (view == nullptr)
        return XrCoordinate();
    XrPoint world = view->get_centre();
    if (screen != nullptr) {
        int x = 0, y = 0;
        // A screen point replaces the centre taken above; with a null screen the centre stands.
        view->screen_to_world_2d(screen[0], screen[1], x, y);
        world = XrPoint(x, y);
    }
    return XrCoordinate(world, projection());
}

KO_NATIVE(ko_jvm_com_kestrovatech_Navigator_getViewMidpoint)
{
    KO_UNUSED_NATIVE_ARGS;
    const auto* ctx = static_cast<const NavigatorCtx*>(data);
    XrJavaHost* host = XrJava::of(vm)->get_host();
    // A missing host is handled as a missing view, so Java still gets a Location object.
    const XrCoordinate c = coordinate_at(host != nullptr ? host->java_map_view() : nullptr, nullptr);
    KoJvmObjectRec* loc = new_location(vm, ctx, c.get_latitude(), c.get_longitude());
    if (loc == nullptr)
        ko_ret_throw(vm, complete, thread, "java/lang/OutOfMemoryError");
    else
        ko_ret_ref(complete, thread, loc);
}

KO_NATIVE(ko_jvm_com_kestrovatech_Navigator_getViewArea)
{
    KO_UNUSED_NATIVE_ARGS;
    const auto* ctx = static_cast<const NavigatorCtx*>(data);
    XrJavaHost* host = XrJava::of(vm)->get_host();
    XrMapView* view = host != nullptr ? host->java_map_view() : nullptr;
    const int w = view != nullptr ? view->get_screen_width() : 0;
    const int h = view != nullptr ? view->get_screen_height() : 0;
    // All four corners are converted because in a turned view the extremes can lie on any of them.
    // At a turn of 45 degrees, for instance, the northernmost, easternmost, southernmost and
    // westernmost points are four different corners.
    const int corners[4][2] = {{0, 0}, {w, 0}, {w, h}, {0, h}};
    double min_lat = 0, min_lon = 0, max_lat = 0, max_lon = 0;
    for (int i = 0; i < 4; ++i) {
        const XrCoordinate c = coordinate_at(view, corners[i]);
        // The first corner sets all four limits. Starting from the zeros alone would be wrong:
        // with latitudes 50 to 51 the minimum would stay 0.
        if (i == 0 || c.get_latitude() < min_lat)
            min_lat = c.get_latitude();
        if (i == 0 || c.get_longitude() < min_lon)
            min_lon = c.get_longitude();
        if (i == 0 || c.get_latitude() > max_lat)
            max_lat = c.get_latitude();
        if (i == 0 || c.get_longitude() > max_lon)
            max_lon = c.get_longitude();
    }
    KoJvmObjectRec* array = ko_jvm_alloc_object_array(vm, ctx->c_Location, 2);
    if (array == nullptr) {
        ko_ret_throw(vm, complete, thread, "java/lang/OutOfMemoryError");
        return;
    }
    // Both Locations are allocated after the array, so it is held by a handle meanwhile. The first
    // is stored in it before the second is made, which keeps the first reachable as well.
    const int mark = ko_jvm_push_handle(vm, &array);
    KoJvmObjectRec* sw = new_location(vm, ctx, min_lat, min_lon);
    if (sw != nullptr)
        ko_jvm_set_array_ref(vm, array, 0, sw);
    // ne is also null when sw could not be made, so the one test below covers both failures after
    // a single pop.
    KoJvmObjectRec* ne = sw != nullptr ? new_location(vm, ctx, max_lat, max_lon) : nullptr;
    ko_jvm_pop_handles(vm, mark);
    if (ne == nullptr) {
        ko_ret_throw(vm, complete, thread, "java/lang/OutOfMemoryError");
        return;
    }
    // The result's order is fixed: index 0 holds the smallest latitude and longitude, index 1 the
    // largest.
    ko_jvm_set_array_ref(vm, array, 1, ne);
    ko_ret_ref(complete, thread, array);
}

KO_NATIVE(ko_jvm_com_kestrovatech_Navigator_centerOnPoint)
{
    KO_UNUSED_NATIVE_ARGS;
    const auto* ctx = static_cast<const NavigatorCtx*>(data);
    KoJvmObjectRec* loc = location_arg(vm, ctx, args[0]);
    if (loc == nullptr) {
        ko_ret_throw(vm, complete, thread, "java/lang/NullPointerException");
        return;
    }
    // A double takes two argument slots, so it is read through the address of the first one. An
    // argument added after it would be args[3].
    const double value = ko_arg_double(&args[1]);
    XrPoint p;
    if (world_point_of(vm, ctx, loc, p))
        if (XrJavaHost* host = XrJava::of(vm)->get_host())
            host->java_center_on(p, value);
    ko_ret_void(complete, thread);
}

KO_NATIVE(ko_jvm_com_kestrovatech_Navigator_addMarker)
{
    KO_UNUSED_NATIVE_ARGS;
    const auto* ctx = static_cast<const NavigatorCtx*>(data);
    KoJvmObjectRec* loc = location_arg(vm, ctx, args[0]);
    if (loc == nullptr) {
        ko_ret_throw(vm, complete, thread, "java/lang/NullPointerException");
        return;
    }
    XrString label;
    // A null text is allowed and leaves the label empty, whereas a null Location throws.
    if (KoJvmObjectRec* text = arg_obj(args[1]))
        XrJava::unwrap_string(vm, text, label);
    XrPoint p;
    if (world_point_of(vm, ctx, loc, p))
        if (XrJavaHost* host = XrJava::of(vm)->get_host())
            host->java_set_marker(&p, label);
    ko_ret_void(complete, thread);
}

KO_NATIVE(ko_jvm_com_kestrovatech_Navigator_removeMarker)
{
    KO_UNUSED_NATIVE_ARGS;
    // A null point tells the host to take the marker away; addMarker uses the same call with a
    // point.
    if (XrJavaHost* host = XrJava::of(vm)->get_host())
        host->java_set_marker(nullptr, XrString());
    ko_ret_void(complete, thread);
}

KO_NATIVE(ko_jvm_com_kestrovatech_GPSLocation_fillLocationInfo)
{
    KO_UNUSED_NATIVE_ARGS;
    KoJvmObjectRec* me = ko_obj(self->ref);
    bool fix = false;
    double lat = 0, lon = 0, speed = 0, heading = 0;
    auto* positions = static_cast<XrPositionProvider*>(XrSingleton::get_instance(XrString(L"XrPositionProvider")));
    // The map centre is used only when there is no position producer. With a producer but no valid
    // fix, hasFix is false and all the numbers are 0, so Java must look at hasFix before using the
    // position.
    if (positions != nullptr && positions->get_position_producers().get_num_items() > 0) {
        XrPositionInfo& info = positions->get_position_info();
        if (info.has_fix() && info.get_coordinate().is_valid()) {
            fix = true;
            lat = info.get_coordinate().get_latitude();
            lon = info.get_coordinate().get_longitude();
            // Speed goes to Java in metres per second and heading in degrees. A fix may lack
            // either value, which then becomes 0.
            if (!info.get_velocity().get_value(speed, XrVelocity::MetresPerSecond))
                speed = 0;
            if (!info.get_heading().get_value(heading, XrAngle::Degrees))
                heading = 0;
        }
    } else {
        // The position of the view stands in here, but fix stays false, so an add-on can tell it
        // from a measured one.
        XrJavaHost* host = XrJava::of(vm)->get_host();
        const XrCoordinate c = coordinate_at(host != nullptr ? host->java_map_view() : nullptr, nullptr);
        if (c.is_valid())
            lat = c.get_latitude(), lon = c.get_longitude();
    }
    const auto* ctx = static_cast<const GPSLocationCtx*>(data);
    // All five fields are written on every call, so nothing is left over from an earlier one.
    ko_jvm_set_boolean_field(vm, me, ctx->f_GPSLocation_hasFix, fix);
    ko_jvm_set_double_field(vm, me, ctx->f_GPSLocation_velocity, speed);
    ko_jvm_set_double_field(vm, me, ctx->f_GPSLocation_heading, heading);
    ko_jvm_set_double_field(vm, me, ctx->f_Location_lat, lat);
    ko_jvm_set_double_field(vm, me, ctx->f_Location_lon, lon);
    ko_ret_void(complete, thread);
}

KO_NATIVE(ko_jvm_com_kestrovatech_Locale_getString)
{
    KO_UNUSED_NATIVE_ARGS;
    // The add-on's number is first mapped to a message id. A number outside the range and an id
    // without a text both end in IllegalArgumentException.
    const int id = xr_java_locale_message_id(args[0].i);
    XrString text;
    if (id < 0 || !get_translated_text(text, id)) {
        ko_ret_throw(vm, complete, thread, "java/lang/IllegalArgumentException");
        return;
    }
    KoJvmObjectRec* s = XrJava::wrap_string(vm, text);
    if (s == nullptr)
        ko_ret_throw(vm, complete, thread, "java/lang/OutOfMemoryError");
    else
        ko_ret_ref(complete, thread, s);
}

KO_NATIVE(ko_jvm_javax_microedition_io_Connector_getDefaultPath)
{
    KO_UNUSED_NATIVE_ARGS;
    XrPathResolver* resolver = get_path_resolver();
    // This path comes from the resolver and not from card_root, and its absence is reported as
    // IllegalStateException.
    if (resolver == nullptr) {
        ko_ret_throw(vm, complete, thread, "java/lang/IllegalStateException");
        return;
    }
    const XrString root = resolver->resolve_path(XrString(L"?:/"));
    ko_ret_string(vm, complete, thread, (platform_path(root) + "extensions/addons/data/").c_str());
}

} // namespace

// Maps an add-on's text number to the program's message id, or gives -1 outside 0 to 735. Numbers
// below 11 are their own ids.
int xr_java_locale_message_id(int number)
{
    if (number < 0 || number > 735)
        return -1;
    // Each row is a first number and its id; the numbers after it count on from there until the
    // next row. The first column must stay ascending, and the limit of 735 above must grow with
    // any row added at the end.
    static const int kJumps[][2] = {{11, 13},   {45, 50},   {186, 209}, {208, 238}, {213, 247}, {215, 253},
                                    {229, 331}, {231, 334}, {232, 336}, {252, 357}, {370, 485}, {375, 499},
                                    {432, 563}, {443, 577}, {522, 669}, {732, 24},  {733, 64},  {734, 80},
                                    {735, 3905}};
    int value = number;
    // The loop runs on without a break so that the last row that fits wins. For 50 the row 11
    // gives 13 + 39 = 52, then the row 45 gives 50 + 5 = 55, which is the result.
    for (const auto& j : kJumps)
        if (j[0] <= number)
            value = j[1] + (number - j[0]);
    return value;
}

const std::vector<XrJavaRegistration>& xr_java_navigator_registrations()
{
    // Locale and Connector have no entry, as their natives do not read a record.
    static const std::vector<XrJavaRegistration> registrations = {
        {"com/kestrovatech/GPSLocation", register_GPSLocation},
        {kNavigator, register_Navigator},
    };
    return registrations;
}

bool xr_java_bind_navigator()
{
    // When a native is refused the registration work is not bound at all.
    return xr_java_bind_natives(xr_java_navigator_natives()) &&
           xr_java_bind_registrations(xr_java_navigator_registrations());
}

const std::vector<XrJavaNative>& xr_java_navigator_natives()
{
    // The order is what binds: addMenuItem gets position 3 and removeMarker 10, and the count
    // restarts at 0 for GPSLocation. The method texts are not compared when binding, so an entry
    // out of order would attach a function to the wrong Java method.
    static const std::vector<XrJavaNative> natives = {
        {kNavigator, "getMmcRoot()Ljava/lang/String;", ko_jvm_com_kestrovatech_Navigator_getMmcRoot},
        {kNavigator, "getPluginRoot()Ljava/lang/String;", ko_jvm_com_kestrovatech_Navigator_getPluginRoot},
        {kNavigator, "getFavourites()[Lcom/kestrovatech/Favourite;", ko_jvm_com_kestrovatech_Navigator_getFavourites},
        {kNavigator, "addMenuItem(Ljava/lang/String;I)V", ko_jvm_com_kestrovatech_Navigator_addMenuItem},
        {kNavigator, "findAddress(Ljava/lang/String;Ljava/lang/String;I)Lcom/kestrovatech/Location;",
         ko_jvm_com_kestrovatech_Navigator_findAddress},
        {kNavigator, "findRoute(Lcom/kestrovatech/Location;Ljava/lang/String;)V",
         ko_jvm_com_kestrovatech_Navigator_findRoute},
        {kNavigator, "getViewMidpoint()Lcom/kestrovatech/Location;", ko_jvm_com_kestrovatech_Navigator_getViewMidpoint},
        {kNavigator, "getViewArea()[Lcom/kestrovatech/Location;", ko_jvm_com_kestrovatech_Navigator_getViewArea},
        {kNavigator, "centerOnPoint(Lcom/kestrovatech/Location;D)V", ko_jvm_com_kestrovatech_Navigator_centerOnPoint},
        {kNavigator, "addMarker(Lcom/kestrovatech/Location;Ljava/lang/String;)V",
         ko_jvm_com_kestrovatech_Navigator_addMarker},
        {kNavigator, "removeMarker()V", ko_jvm_com_kestrovatech_Navigator_removeMarker},
        {"com/kestrovatech/GPSLocation", "fillLocationInfo()V", ko_jvm_com_kestrovatech_GPSLocation_fillLocationInfo},
        {"com/kestrovatech/Locale", "getString(I)Ljava/lang/String;", ko_jvm_com_kestrovatech_Locale_getString},
        {"javax/microedition/io/Connector", "getDefaultPath()Ljava/lang/String;",
         ko_jvm_javax_microedition_io_Connector_getDefaultPath},
    };
    return natives;
}
