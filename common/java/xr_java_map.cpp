// Natives of com/kestrovatech/map: layers of map objects (points and
// polylines) with their tap areas, and image layers whose tiles the add-on
// supplies.
#include <cmath>
#include <cstdio>
#include <memory>
#include <unordered_map>
#include <vector>

#include "common/corvanel_core/interfaces/xr_mapprovider.h"
#include "common/java/xr_java_map.h"
#include "common/map/xr_imagelayer.h"
#include "common/map/xr_map.h"
#include "common/map/xr_maplayer.h"
#include "common/map/xr_mapobject.h"
#include "common/map/xr_mapview.h"
#include "common/misc/xr_path_resolver.h"
#include "common/types/xr_coordinate.h"
#include "toolkit/javart/javart_app.h"

using namespace xr_java;

namespace {

// The classes' records (their registration work fills them): the fields
// and classes their natives use.
struct MapObjectCtx {
    // The long field that holds the C++ address; natives that get a MapObjectCtx as their data
    // reach the map object through it.
    KoJvmFieldRec* f_MapObject_nativeHandle;
    KoJvmFieldRec* f_MapObject_contained; // an object a layer owns is not destroyed
};
// A point needs only its handle field: the one native of Point creates the object and stores its
// address, and colour, outline and tap areas go through MapObject's natives.
struct PointCtx {
    KoJvmFieldRec* f_Point_nativeHandle;
};
struct PolylineCtx {
    KoJvmFieldRec* f_Polyline_nativeHandle;
};
// Layer.add works on two Java objects, the receiver and its argument, so this record holds
// MapObject's class and fields beside the layer's own handle field.
struct LayerCtx {
    KoJvmClassRec* c_MapObject;
    KoJvmFieldRec* f_MapObject_nativeHandle;
    KoJvmFieldRec* f_MapObject_contained;
    KoJvmFieldRec* f_Layer_nativeHandle;
};
struct ImageLayerCtx {
    KoJvmFieldRec* f_ImageLayer_nativeHandle;
};

void register_MapObject(KoJvmRec* vm, KoJvmClassRec* clazz)
{
    using T = MapObjectCtx;
    attach_record<T>(vm, clazz,
                     {XR_JAVA_LOOKUP_HANDLE(T, f_MapObject_nativeHandle),
                      XR_JAVA_LOOKUP_FIELD(T, f_MapObject_contained, "contained", "Z")});
}

void register_Point(KoJvmRec* vm, KoJvmClassRec* clazz)
{
    attach_record<PointCtx>(vm, clazz, {XR_JAVA_LOOKUP_HANDLE(PointCtx, f_Point_nativeHandle)});
}

void register_Polyline(KoJvmRec* vm, KoJvmClassRec* clazz)
{
    attach_record<PolylineCtx>(vm, clazz, {XR_JAVA_LOOKUP_HANDLE(PolylineCtx, f_Polyline_nativeHandle)});
}

void register_Layer(KoJvmRec* vm, KoJvmClassRec* clazz)
{
    using T = LayerCtx;
    // The record is filled in two passes because two classes are involved. The first names
    // MapObject and takes its fields, the second looks up the handle field of Layer itself, so the
    // two handles must not be mixed up when a lookup is added.
    auto* ctx = attach_record<T>(vm, clazz,
                                 {XR_JAVA_LOOKUP_CLASS(T, c_MapObject, "com/kestrovatech/map/MapObject"),
                                  XR_JAVA_LOOKUP_HANDLE(T, f_MapObject_nativeHandle),
                                  XR_JAVA_LOOKUP_FIELD(T, f_MapObject_contained, "contained", "Z")});
    fill_record<T>(vm, clazz, ctx, {XR_JAVA_LOOKUP_HANDLE(T, f_Layer_nativeHandle)});
}

void register_ImageLayer(KoJvmRec* vm, KoJvmClassRec* clazz)
{
    attach_record<ImageLayerCtx>(vm, clazz, {XR_JAVA_LOOKUP_HANDLE(ImageLayerCtx, f_ImageLayer_nativeHandle)});
}

// The native object behind an object's handle field (null for 0).
template <class T>
T* native_of(KoJvmRec* vm, KoJvmObjectRec* obj, KoJvmFieldRec* handle)
{
    // The cast is unchecked, so T must be exactly the type the address was stored as. Points and
    // polylines are stored as XrMapObject pointers and have to be read back as that, not as their
    // derived classes.
    return static_cast<T*>(ko_jvm_get_field_pointer(vm, obj, handle));
}

// The Java ActionHandler of one object's areas.
class XrJavaActionCtx : public XrMapObjectActionContext, public XrJavaObject {
public:
    XrJavaActionCtx(KoJvmRec* vm, KoJvmObjectRec* handler) : XrJavaObject(vm, handler) {}
    bool run_action(int kind, int /*id*/, const XrCoordinate& position) override
    {
        // Turns a tap into a call of the handler's mapAction with the kind, the screen position
        // and the WGS84 position. The screen position needs both a map view and a projection;
        // without either, x and y stay 0 while latitude and longitude are still passed.
        KoJvmRec* vm = get_vm();
        int x = 0, y = 0;
        XrJavaHost* host = XrJava::of(vm)->get_host();
        if (XrMapView* view = host != nullptr ? host->java_map_view() : nullptr)
            if (const XrProjection* proj = projection()) {
                const XrPoint world = position.to_point(proj);
                view->world_to_screen_2d(world.x, world.y, x, y);
            }
        // The call is only started here, on the VM's main thread. Each number after a text is its
        // length, 9 for mapAction and 8 for its descriptor. The completion gets the VM rather than
        // this context, so it does not depend on the context still existing when Java returns.
        ko_jvm_invoke_virtual_async(XrJava::of(vm)->get_main_thread(), 0, get_object(), "mapAction", 9, "(IIIDD)V", 8,
                                    nullptr, &done, vm, kind, x, y, position.get_latitude(), position.get_longitude());
        // The tap counts as taken without waiting for Java, whose method returns nothing that
        // could decline it.
        return true;
    }

private:
    static void done(KoJvmCat1ValueUnion*, KoJvmObjectRec* e, void* data)
    {
        log_exception(static_cast<KoJvmRec*>(data), e, "map action");
    }
};

// Tile requests of an image layer, delivered to the Java listener one call
// at a time and in order; a new round of requests drops the queued ones.
class JavaImageLayerListener : public XrImageLayerObserver, public XrJavaObject {
public:
    JavaImageLayerListener(KoJvmRec* vm, KoJvmObjectRec* listener, KoJvmThread* thread)
        : XrJavaObject(vm, listener), thread(thread)
    {
    }
    void start_tile_requests() override
    {
        // Requests still waiting belong to the previous round and are dropped. A call already
        // running is left to finish; flush_pending then makes flushRequests the next call, ahead
        // of every tile of the new round.
        queue.clear();
        flush_pending = true;
        pump();
    }
    void request_tile(double longitude, double latitude, double tile_size, int tile_pixels) override
    {
        // The parameters arrive with longitude first, while Tile and the Java method have latitude
        // first, so the two are swapped here.
        queue.push_back({latitude, longitude, tile_size, tile_pixels});
        pump();
    }

private:
    struct Tile {
        double lat, lon, size;
        int pixels;
    };
    // Starts the next Java call if none is running. For example, with tile A running and B queued,
    // a new round that asks for C drops B; when A returns, flushRequests is called, and C follows
    // when that has returned.
    void pump()
    {
        if (busy)
            return;
        if (flush_pending) {
            flush_pending = false;
            // Set before the call starts, so that a completion can clear it again and is not
            // overwritten afterwards.
            busy = true;
            ko_jvm_invoke_virtual_async(thread, 0, get_object(), "flushRequests", 13, "()V", 3, nullptr, &done, this);
        } else if (!queue.empty()) {
            // Copied, because erasing the front entry would end the life of a reference to it.
            const Tile t = queue.front();
            queue.erase(queue.begin());
            busy = true;
            ko_jvm_invoke_virtual_async(thread, 0, get_object(), "requestTile", 11, "(DDDI)V", 7, nullptr, &done, this,
                                        t.lat, t.lon, t.size, t.pixels);
        }
    }
    static void done(KoJvmCat1ValueUnion*, KoJvmObjectRec* e, void* data)
    {
        // The listener itself is the data here, since the completion has to clear busy and start
        // the next call. An exception does not stop the queue: it is logged and the following
        // request is sent as usual.
        auto* self = static_cast<JavaImageLayerListener*>(data);
        log_exception(self->get_vm(), e, "tile request");
        self->busy = false;
        self->pump();
    }
    KoJvmThread* thread;
    // True from the start of a Java call until done; it keeps calls on thread from overlapping.
    bool busy = false;
    // A flag rather than a queue entry: several rounds started during one call lead to a single
    // flushRequests.
    bool flush_pending = false;
    std::vector<Tile> queue;
};

// Owns the listeners, of which the image layers get plain pointers. Since each is held through its
// own unique_ptr, growth of the vector moves the owners but leaves the listeners' addresses
// unchanged.
std::vector<std::unique_ptr<JavaImageLayerListener>>& listeners()
{
    static std::vector<std::unique_ptr<JavaImageLayerListener>> all;
    return all;
}

// The layers Java made: no operation deletes one, they go with the VM
// (and take the map objects added to them along).
std::vector<std::unique_ptr<XrMapLayer>>& layers()
{
    static std::vector<std::unique_ptr<XrMapLayer>> all;
    return all;
}

// Map objects no layer holds yet: their Java objects' (destroy, or the
// finaliser), or freed when the VM ends.
std::unordered_map<XrMapObject*, std::unique_ptr<XrMapObject>>& unplaced()
{
    // Keyed by the address of the object that the entry itself owns, so that the plain pointer
    // read from a Java handle leads back to its owner.
    static std::unordered_map<XrMapObject*, std::unique_ptr<XrMapObject>> objects;
    return objects;
}

// The object taken from the unplaced ones (null when none of them).
std::unique_ptr<XrMapObject> take_unplaced(XrMapObject* object)
{
    auto it = unplaced().find(object);
    if (it == unplaced().end())
        return nullptr;
    // The owner is moved out before the entry is erased; erasing it first would delete the object
    // that the caller is about to receive.
    std::unique_ptr<XrMapObject> owned = std::move(it->second);
    unplaced().erase(it);
    return owned;
}

// Ties a new map object to the receiver.
void place_handle(KoJvmRec* vm, KoJvmCat1ValueUnion* self, KoJvmFieldRec* handle, std::unique_ptr<XrMapObject> object)
{
    // The address is read before the move, which leaves object empty. It serves as the key in
    // unplaced() and as the handle in the Java object, and the two must be equal for take_unplaced
    // to find the object later.
    XrMapObject* raw = object.get();
    unplaced().emplace(raw, std::move(object));
    ko_jvm_set_field_pointer(vm, ko_obj(self->ref), handle, raw);
}

void throw_npe(KoJvmRec* vm, KoJvmCompletion complete, KoJvmThread* thread)
{
    ko_ret_throw(vm, complete, thread, "java/lang/NullPointerException");
}

// Operations this system does not provide: harmless, reported once each.
void not_provided(const char* what, bool& reported)
{
    // The flag belongs to the calling native, so each operation prints its own line on the first
    // call and stays silent from then on.
    if (!reported)
        std::fprintf(stderr, "kestrova-navigator: add-on called %s, which does nothing here\n", what);
    reported = true;
}

XrMap* current_map()
{
    // Null while there is no map provider or it has no map; both createLayer natives then raise an
    // exception instead of making a layer.
    XrMapProvider* maps = XrMapProvider::get_instance();
    return maps != nullptr ? maps->get_map() : nullptr;
}

// False when either value is NaN or infinite, which Java doubles can be. It does not check the
// range of a latitude or longitude.
bool finite(double a, double b) { return std::isfinite(a) && std::isfinite(b); }

// ---- Layer

KO_NATIVE(ko_jvm_com_kestrovatech_map_Layer_createLayer)
{
    KO_UNUSED_NATIVE_ARGS;
    KoJvmObjectRec* name = arg_obj(args[0]);
    XrMap* map = current_map();
    // A missing name and a missing map are reported alike, and before anything is created, so the
    // Java object keeps its handle unchanged.
    if (name == nullptr || map == nullptr) {
        ko_ret_throw(vm, complete, thread, "java/lang/OutOfMemoryError");
        return;
    }
    XrString text;
    XrJava::unwrap_string(vm, name, text);
    std::unique_ptr<XrMapLayer> layer = XrMapLayer::create(map, text, args[1].i, args[2].i);
    // The address has to be stored before the next statement moves the owner into layers(),
    // because layer.get() is null after that.
    ko_jvm_set_field_pointer(vm, ko_obj(self->ref), static_cast<const LayerCtx*>(data)->f_Layer_nativeHandle,
                             layer.get());
    layers().push_back(std::move(layer));
    ko_ret_void(complete, thread);
}

XrMapLayer* layer_of(KoJvmRec* vm, KoJvmCat1ValueUnion* self, void* data)
{
    return native_of<XrMapLayer>(vm, ko_obj(self->ref), static_cast<const LayerCtx*>(data)->f_Layer_nativeHandle);
}

KO_NATIVE(ko_jvm_com_kestrovatech_map_Layer_redraw)
{
    KO_UNUSED_NATIVE_ARGS;
    // The layer is only checked for having been created; the redraw itself is asked of the host
    // for the map as a whole. Without a host the call completes quietly.
    if (layer_of(vm, self, data) == nullptr)
        return throw_npe(vm, complete, thread);
    if (XrJavaHost* host = XrJava::of(vm)->get_host())
        host->java_redraw_map();
    ko_ret_void(complete, thread);
}

KO_NATIVE(ko_jvm_com_kestrovatech_map_Layer_add)
{
    KO_UNUSED_NATIVE_ARGS;
    const auto* ctx = static_cast<const LayerCtx*>(data);
    XrMapLayer* layer = layer_of(vm, self, data);
    KoJvmObjectRec* o = arg_obj(args[0]);
    // Any object but a MapObject is no map object (only forged code passes one).
    XrMapObject* object = o != nullptr && ko_jvm_instance_of(vm, o, ctx->c_MapObject)
                              ? native_of<XrMapObject>(vm, o, ctx->f_MapObject_nativeHandle)
                              : nullptr;
    // Covers a layer that was never created, a null argument, an argument of another class, and a
    // map object whose handle is 0, for instance after destroy.
    if (layer == nullptr || object == nullptr)
        return throw_npe(vm, complete, thread);
    KoJvmFieldRec* contained = ctx->f_MapObject_contained;
    // This check must come before take_unplaced: an object that a layer already holds is no longer
    // in unplaced(), so a second add would hand the layer a null object.
    if (ko_jvm_get_boolean_field(vm, o, contained)) {
        // Already owned by a layer: added once only.
        ko_ret_void(complete, thread);
        return;
    }
    // Ownership moves from unplaced() to the layer. The flag set next records this on the Java
    // side, where MapObject.destroy reads it to leave the object alone.
    layer->add_object(take_unplaced(object));
    ko_jvm_set_boolean_field(vm, o, contained, 1);
    ko_ret_void(complete, thread);
}

KO_NATIVE(ko_jvm_com_kestrovatech_map_Layer_remove)
{
    KO_UNUSED_NATIVE_ARGS;
    static bool reported = false;
    not_provided("Layer.remove", reported);
    ko_ret_void(complete, thread);
}

KO_NATIVE(ko_jvm_com_kestrovatech_map_Layer_clear)
{
    KO_UNUSED_NATIVE_ARGS;
    XrMapLayer* layer = layer_of(vm, self, data);
    if (layer == nullptr)
        return throw_npe(vm, complete, thread);
    layer->clear();
    ko_ret_void(complete, thread);
}

KO_NATIVE(ko_jvm_com_kestrovatech_map_Layer_destroy)
{
    KO_UNUSED_NATIVE_ARGS;
    static bool reported = false;
    // The layer stays in layers() and its handle stays set, so calls made on the Java object
    // afterwards still reach it.
    not_provided("Layer.destroy", reported);
    ko_ret_void(complete, thread);
}

// ---- MapObject, Point, Polyline

XrMapObject* object_of(KoJvmRec* vm, KoJvmCat1ValueUnion* self, KoJvmFieldRec* handle)
{
    return native_of<XrMapObject>(vm, ko_obj(self->ref), handle);
}

// The receiver's map object, read through MapObject's, Point's or
// Polyline's record.
XrMapObject* object_of(KoJvmRec* vm, KoJvmCat1ValueUnion* self, const MapObjectCtx* ctx)
{
    return object_of(vm, self, ctx->f_MapObject_nativeHandle);
}

// A colour channel from Java: any int, of which the low 8 bits count (as a
// 0x00BBGGRR colour takes them), so that no value spills into another channel.
int channel(const KoJvmCat1ValueUnion& v) { return v.i & 0xFF; }

KO_NATIVE(ko_jvm_com_kestrovatech_map_MapObject_setColor)
{
    KO_UNUSED_NATIVE_ARGS;
    XrMapObject* o = object_of(vm, self, static_cast<const MapObjectCtx*>(data));
    if (o == nullptr)
        return throw_npe(vm, complete, thread);
    // Each value is cut to one byte, so setColor(300, -1, 128) gives the channels 44, 255 and 128.
    o->set_color(channel(args[0]), channel(args[1]), channel(args[2]));
    ko_ret_void(complete, thread);
}

KO_NATIVE(ko_jvm_com_kestrovatech_map_MapObject_setOutline)
{
    KO_UNUSED_NATIVE_ARGS;
    XrMapObject* o = object_of(vm, self, static_cast<const MapObjectCtx*>(data));
    if (o == nullptr)
        return throw_npe(vm, complete, thread);
    // The first argument is passed on as it is; only the three after it are colour channels.
    o->set_outline(args[0].i, channel(args[1]), channel(args[2]), channel(args[3]));
    ko_ret_void(complete, thread);
}

// The context of a new area, or null after raising the exception.
XrJavaActionCtx* new_context(KoJvmRec* vm, XrMapObject* o, KoJvmObjectRec* handler, KoJvmCompletion complete,
                             KoJvmThread* thread)
{
    // A null object or handler completes the Java call with an exception right here. A caller that
    // gets null must therefore return at once, since completing the call a second time would be
    // wrong; with a context in hand, the caller completes it.
    if (o == nullptr || handler == nullptr) {
        throw_npe(vm, complete, thread);
        return nullptr;
    }
    auto* ctx = new (std::nothrow) XrJavaActionCtx(vm, handler);
    if (ctx == nullptr)
        ko_ret_throw(vm, complete, thread, "java/lang/OutOfMemoryError");
    return ctx;
}

KO_NATIVE(ko_jvm_com_kestrovatech_map_MapObject_addActionArea__DDDDLcom_kestrovatech_map_ActionHandler_2V)
{
    KO_UNUSED_NATIVE_ARGS;
    XrMapObject* o = object_of(vm, self, static_cast<const MapObjectCtx*>(data));
    // A double fills two argument slots, so the four coordinates start at slots 0, 2, 4 and 6 and
    // the handler is in slot 8. The overloads share one Java name, which is why the native's name
    // spells out the signature.
    const double lat1 = ko_arg_double(&args[0]), lon1 = ko_arg_double(&args[2]);
    const double lat2 = ko_arg_double(&args[4]), lon2 = ko_arg_double(&args[6]);
    XrJavaActionCtx* ctx = new_context(vm, o, arg_obj(args[8]), complete, thread);
    if (ctx == nullptr)
        return;
    // Java gives latitude before longitude, whereas XrCoordinate takes longitude first. The 0 is
    // the area's id, which run_action ignores: each area has its own context and therefore its own
    // handler.
    o->add_action_area(XrCoordinate(lon1, lat1), XrCoordinate(lon2, lat2), 0, ctx);
    ko_ret_void(complete, thread);
}

KO_NATIVE(ko_jvm_com_kestrovatech_map_MapObject_addActionArea__DDILcom_kestrovatech_map_ActionHandler_2V)
{
    KO_UNUSED_NATIVE_ARGS;
    XrMapObject* o = object_of(vm, self, static_cast<const MapObjectCtx*>(data));
    // The two doubles take slots 0 to 3, which puts the int in slot 4 and the handler in slot 5.
    const double lat = ko_arg_double(&args[0]), lon = ko_arg_double(&args[2]);
    XrJavaActionCtx* ctx = new_context(vm, o, arg_obj(args[5]), complete, thread);
    if (ctx == nullptr)
        return;
    o->add_hot_spot(XrCoordinate(lon, lat), args[4].i, 0, ctx);
    ko_ret_void(complete, thread);
}

KO_NATIVE(ko_jvm_com_kestrovatech_map_MapObject_addActionArea__IIIILcom_kestrovatech_map_ActionHandler_2V)
{
    KO_UNUSED_NATIVE_ARGS;
    XrMapObject* o = object_of(vm, self, static_cast<const MapObjectCtx*>(data));
    XrJavaActionCtx* ctx = new_context(vm, o, arg_obj(args[4]), complete, thread);
    if (ctx == nullptr)
        return;
    // The corners may come in any order. For the arguments 50, 80, 10, 20 the rectangle is made
    // from 10, 20, 50, 80, with the smaller value of each pair first.
    const int a = args[0].i, b = args[1].i, c = args[2].i, d = args[3].i;
    o->add_screen_rect(XrRectangle(std::min(a, c), std::min(b, d), std::max(a, c), std::max(b, d)), 0, ctx);
    ko_ret_void(complete, thread);
}

KO_NATIVE(ko_jvm_com_kestrovatech_map_MapObject_clearActionAreas)
{
    KO_UNUSED_NATIVE_ARGS;
    XrMapObject* o = object_of(vm, self, static_cast<const MapObjectCtx*>(data));
    if (o == nullptr)
        return throw_npe(vm, complete, thread);
    o->clear_areas();
    ko_ret_void(complete, thread);
}

KO_NATIVE(ko_jvm_com_kestrovatech_map_MapObject_destroy)
{
    KO_UNUSED_NATIVE_ARGS;
    KoJvmObjectRec* me = ko_obj(self->ref);
    XrMapObject* o = object_of(vm, self, static_cast<const MapObjectCtx*>(data));
    // An object a layer owns stays the layer's.
    const auto* ctx = static_cast<const MapObjectCtx*>(data);
    // With a handle of 0 there is nothing to free, so calling destroy twice, or on an object that
    // was never created, just completes.
    if (o != nullptr && !ko_jvm_get_boolean_field(vm, me, ctx->f_MapObject_contained)) {
        // Takes the owner out of unplaced() and deletes the object with it. The handle is then set
        // to 0, so that later natives raise a NullPointerException instead of using the freed
        // address.
        take_unplaced(o).reset();
        ko_jvm_set_field_pointer(vm, me, ctx->f_MapObject_nativeHandle, nullptr);
    }
    ko_ret_void(complete, thread);
}

KO_NATIVE(ko_jvm_com_kestrovatech_map_Point_createPoint)
{
    KO_UNUSED_NATIVE_ARGS;
    const double lat = ko_arg_double(&args[0]), lon = ko_arg_double(&args[2]);
    // Refused before the object is made, so neither unplaced() nor the handle changes when the
    // exception is raised.
    if (!finite(lat, lon)) {
        ko_ret_throw(vm, complete, thread, "java/lang/IllegalArgumentException");
        return;
    }
    // The slots follow the descriptor (DDIIII)V: latitude in 0, longitude in 2, then single slots
    // from 4 on, of which 5 to 7 are the colour channels.
    std::unique_ptr<XrMapObject> p(
        new (std::nothrow) XrMapPointObject(XrCoordinate(lon, lat), args[4].i, channel(args[5]), channel(args[6]),
                                           channel(args[7])));
    if (p == nullptr) {
        ko_ret_throw(vm, complete, thread, "java/lang/OutOfMemoryError");
        return;
    }
    // From here unplaced() owns the point, until Layer.add or destroy takes it out.
    place_handle(vm, self, static_cast<const PointCtx*>(data)->f_Point_nativeHandle, std::move(p));
    ko_ret_void(complete, thread);
}

KO_NATIVE(ko_jvm_com_kestrovatech_map_Polyline_createPolyline)
{
    KO_UNUSED_NATIVE_ARGS;
    // The line starts with its first argument and colour only; its coordinates are added one at a
    // time through addPointWGS84.
    std::unique_ptr<XrMapObject> p(new (std::nothrow)
                                       XrMapPolyline(args[0].i, channel(args[1]), channel(args[2]), channel(args[3])));
    if (p == nullptr) {
        ko_ret_throw(vm, complete, thread, "java/lang/OutOfMemoryError");
        return;
    }
    place_handle(vm, self, static_cast<const PolylineCtx*>(data)->f_Polyline_nativeHandle, std::move(p));
    ko_ret_void(complete, thread);
}

KO_NATIVE(ko_jvm_com_kestrovatech_map_Polyline_addPointWGS84)
{
    KO_UNUSED_NATIVE_ARGS;
    // Read through Polyline's own record, because that is the data this native gets, not
    // MapObject's.
    XrMapObject* o = object_of(vm, self, static_cast<const PolylineCtx*>(data)->f_Polyline_nativeHandle);
    if (o == nullptr)
        return throw_npe(vm, complete, thread);
    const double lat = ko_arg_double(&args[0]), lon = ko_arg_double(&args[2]);
    // The handle is checked before the coordinates, so a line that was never created gives a
    // NullPointerException even for a NaN. A refused point leaves the earlier ones in place.
    if (!finite(lat, lon)) {
        ko_ret_throw(vm, complete, thread, "java/lang/IllegalArgumentException");
        return;
    }
    o->add_coordinate(XrCoordinate(lon, lat));
    ko_ret_void(complete, thread);
}

KO_NATIVE(ko_jvm_com_kestrovatech_map_Polyline_clearPoints)
{
    KO_UNUSED_NATIVE_ARGS;
    XrMapObject* o = object_of(vm, self, static_cast<const PolylineCtx*>(data)->f_Polyline_nativeHandle);
    if (o == nullptr)
        return throw_npe(vm, complete, thread);
    o->clear_points();
    ko_ret_void(complete, thread);
}

// ---- ImageLayer

XrImageLayer* image_layer_of(KoJvmRec* vm, KoJvmCat1ValueUnion* self, void* data)
{
    return native_of<XrImageLayer>(vm, ko_obj(self->ref),
                                   static_cast<const ImageLayerCtx*>(data)->f_ImageLayer_nativeHandle);
}

KO_NATIVE(ko_jvm_com_kestrovatech_map_ImageLayer_createLayer)
{
    KO_UNUSED_NATIVE_ARGS;
    XrMap* map = current_map();
    XrJavaHost* host = XrJava::of(vm)->get_host();
    XrMapView* view = host != nullptr ? host->java_map_view() : nullptr;
    // The image layer is built on the map view and then added to the map, so both must exist;
    // without a host there is no view either.
    if (map == nullptr || view == nullptr) {
        ko_ret_throw(vm, complete, thread, "java/lang/OutOfMemoryError");
        return;
    }
    // The layer's tiles are sized for 1:1000000 (scale 0): the Java integers
    // are the scales between which it is drawn.
    std::unique_ptr<XrImageLayer> owned(new (std::nothrow) XrImageLayer(0, *view));
    if (owned == nullptr) {
        ko_ret_throw(vm, complete, thread, "java/lang/OutOfMemoryError");
        return;
    }
    // The new layer takes the index of the layer named rr. Without that layer the index is 8, cut
    // down to the number of layers: on a map with 5 layers, -1 becomes 8 and then 5, which is the
    // end.
    int position = map->get_layer_index(XrString(L"rr"));
    if (position < 0)
        position = 8;
    if (position > map->get_layer_count())
        position = map->get_layer_count();
    wchar_t name[32];
    // With 3 as the third argument the name is image_layer_3. The longest name has 12 characters
    // plus 11 for the lowest int, so 32 leaves room. The name must stay the same until
    // get_layer_info below, which finds the new layer by it.
    std::swprintf(name, 32, L"image_layer_%i", args[2].i); // the number Java counted
    // Kept as a plain pointer because add_layer takes the owner away; the Java handle refers to
    // the layer without owning it. Unlike the layers of Layer.createLayer, this one is not put
    // into layers().
    XrImageLayer* layer = owned.get();
    if (!map->add_layer(std::move(owned), XrString(name), &position)) {
        ko_ret_throw(vm, complete, thread, "java/lang/OutOfMemoryError");
        return;
    }
    // The limits are unsigned, so a negative Java value is raised to 0 first; converted directly,
    // -1 would become 4294967295.
    if (XrMap::XrLayerInfo* info = map->get_layer_info(XrString(name))) {
        info->lowest_scale = static_cast<std::uint32_t>(std::max(0, args[0].i));
        info->highest_scale = static_cast<std::uint32_t>(std::max(0, args[1].i));
    }
    // Stored only after the map has accepted the layer. After any of the exceptions above, the
    // Java object keeps its old handle.
    ko_jvm_set_field_pointer(vm, ko_obj(self->ref), static_cast<const ImageLayerCtx*>(data)->f_ImageLayer_nativeHandle,
                             layer);
    ko_ret_void(complete, thread);
}

KO_NATIVE(ko_jvm_com_kestrovatech_map_ImageLayer_addListener)
{
    KO_UNUSED_NATIVE_ARGS;
    XrImageLayer* layer = image_layer_of(vm, self, data);
    KoJvmObjectRec* l = arg_obj(args[0]);
    if (layer == nullptr || l == nullptr)
        return throw_npe(vm, complete, thread);
    // Each listener gets a thread of its own, so a slow listener holds up only its own tile
    // requests.
    KoJvmThread* t = ko_jvm_new_thread(vm, 8192);
    // Read again from the argument slot, because making the thread may run the collector and move
    // the object; the pointer taken above must not be used after that.
    l = arg_obj(args[0]);
    if (t == nullptr) {
        ko_ret_throw(vm, complete, thread, "java/lang/OutOfMemoryError");
        return;
    }
    // Stored in listeners() first, as the layer is given just a plain pointer and something has to
    // keep the listener in existence.
    listeners().push_back(std::make_unique<JavaImageLayerListener>(vm, l, t));
    layer->add_listener(listeners().back().get());
    ko_ret_void(complete, thread);
}

KO_NATIVE(ko_jvm_com_kestrovatech_map_ImageLayer_addTile)
{
    KO_UNUSED_NATIVE_ARGS;
    XrImageLayer* layer = image_layer_of(vm, self, data);
    KoJvmObjectRec* name = arg_obj(args[0]);
    if (layer == nullptr || name == nullptr)
        return throw_npe(vm, complete, thread);
    // The name takes slot 0, so the doubles start at slots 1 and 3, not at 0 and 2.
    const double lat = ko_arg_double(&args[1]), lon = ko_arg_double(&args[3]);
    XrPathResolver* resolver = get_path_resolver();
    // A missing path resolver is reported with the same exception as a NaN or infinite coordinate.
    if (resolver == nullptr || !finite(lat, lon)) {
        ko_ret_throw(vm, complete, thread, "java/lang/IllegalArgumentException");
        return;
    }
    // The file's path is put together from the resolved root, the add-on data directory and the
    // name: the name t1.png gives the root followed by extensions/addons/data/t1.png.
    XrString file = resolver->resolve_path(XrString(L"?:/"));
    file.append(L"extensions/addons/data/");
    XrString tail;
    XrJava::unwrap_string(vm, name, tail);
    file.append(tail.c_str());
    // Longitude comes before latitude here, the reverse of the Java arguments.
    layer->add_tile(file, lon, lat);
    ko_ret_void(complete, thread);
}

// Defines a whole native that reports itself once and completes normally, so that an add-on
// calling it carries on. The static flag sits inside the generated function, which gives every
// operation its own.
#define XR_NOT_PROVIDED(fn, what)                                                                                      \
    KO_NATIVE(fn)                                                                                                      \
    {                                                                                                                  \
        KO_UNUSED_NATIVE_ARGS;                                                                                         \
        static bool reported = false;                                                                                  \
        not_provided(what, reported);                                                                                  \
        ko_ret_void(complete, thread);                                                                                 \
    }
XR_NOT_PROVIDED(ko_jvm_com_kestrovatech_map_ImageLayer_removeTile, "ImageLayer.removeTile")
XR_NOT_PROVIDED(ko_jvm_com_kestrovatech_map_ImageLayer_addImage, "ImageLayer.addImage")
XR_NOT_PROVIDED(ko_jvm_com_kestrovatech_map_ImageLayer_removeImage, "ImageLayer.removeImage")
XR_NOT_PROVIDED(ko_jvm_com_kestrovatech_map_ImageLayer_destroy, "ImageLayer.destroy")
#undef XR_NOT_PROVIDED

KO_NATIVE(ko_jvm_com_kestrovatech_map_ImageLayer_redraw)
{
    KO_UNUSED_NATIVE_ARGS;
    // Does not look at the receiver, so it also works on an image layer whose creation failed.
    if (XrJavaHost* host = XrJava::of(vm)->get_host())
        host->java_redraw_map();
    ko_ret_void(complete, thread);
}

} // namespace

const std::vector<XrJavaNative>& xr_java_map_natives()
{
    static const char* const kLayer = "com/kestrovatech/map/Layer";
    static const char* const kObject = "com/kestrovatech/map/MapObject";
    static const char* const kPolyline = "com/kestrovatech/map/Polyline";
    static const char* const kImage = "com/kestrovatech/map/ImageLayer";
    // Each entry ties a class and a method name with its descriptor to a function. The text must
    // match the Java declaration exactly; for the three addActionArea overloads the descriptor
    // alone tells them apart. The slot numbers used in a function follow from its descriptor, so
    // both have to change together.
    static const std::vector<XrJavaNative> natives = {
        {kObject, "setColor(III)V", ko_jvm_com_kestrovatech_map_MapObject_setColor},
        {kObject, "setOutline(IIII)V", ko_jvm_com_kestrovatech_map_MapObject_setOutline},
        {kObject, "addActionArea(DDDDLcom/kestrovatech/map/ActionHandler;)V",
         ko_jvm_com_kestrovatech_map_MapObject_addActionArea__DDDDLcom_kestrovatech_map_ActionHandler_2V},
        {kObject, "addActionArea(DDILcom/kestrovatech/map/ActionHandler;)V",
         ko_jvm_com_kestrovatech_map_MapObject_addActionArea__DDILcom_kestrovatech_map_ActionHandler_2V},
        {kObject, "addActionArea(IIIILcom/kestrovatech/map/ActionHandler;)V",
         ko_jvm_com_kestrovatech_map_MapObject_addActionArea__IIIILcom_kestrovatech_map_ActionHandler_2V},
        {kObject, "clearActionAreas()V", ko_jvm_com_kestrovatech_map_MapObject_clearActionAreas},
        {kObject, "destroy()V", ko_jvm_com_kestrovatech_map_MapObject_destroy},
        {kImage, "createLayer(III)V", ko_jvm_com_kestrovatech_map_ImageLayer_createLayer},
        {kImage, "addListener(Lcom/kestrovatech/map/ImageLayerListener;)V",
         ko_jvm_com_kestrovatech_map_ImageLayer_addListener},
        {kImage, "addTile(Ljava/lang/String;DD)V", ko_jvm_com_kestrovatech_map_ImageLayer_addTile},
        {kImage, "removeTile(Ljava/lang/String;)V", ko_jvm_com_kestrovatech_map_ImageLayer_removeTile},
        {kImage, "addImage(Ljava/lang/String;DDDD)V", ko_jvm_com_kestrovatech_map_ImageLayer_addImage},
        {kImage, "removeImage(Ljava/lang/String;)V", ko_jvm_com_kestrovatech_map_ImageLayer_removeImage},
        {kImage, "redraw()V", ko_jvm_com_kestrovatech_map_ImageLayer_redraw},
        {kImage, "destroy()V", ko_jvm_com_kestrovatech_map_ImageLayer_destroy},
        {kPolyline, "createPolyline(IIII)V", ko_jvm_com_kestrovatech_map_Polyline_createPolyline},
        {kPolyline, "addPointWGS84(DD)V", ko_jvm_com_kestrovatech_map_Polyline_addPointWGS84},
        {kPolyline, "clearPoints()V", ko_jvm_com_kestrovatech_map_Polyline_clearPoints},
        {"com/kestrovatech/map/Point", "createPoint(DDIIII)V", ko_jvm_com_kestrovatech_map_Point_createPoint},
        {kLayer, "createLayer(Ljava/lang/String;II)V", ko_jvm_com_kestrovatech_map_Layer_createLayer},
        {kLayer, "redraw()V", ko_jvm_com_kestrovatech_map_Layer_redraw},
        {kLayer, "add(Lcom/kestrovatech/map/MapObject;)V", ko_jvm_com_kestrovatech_map_Layer_add},
        {kLayer, "remove(Lcom/kestrovatech/map/MapObject;)V", ko_jvm_com_kestrovatech_map_Layer_remove},
        {kLayer, "clear()V", ko_jvm_com_kestrovatech_map_Layer_clear},
        {kLayer, "destroy()V", ko_jvm_com_kestrovatech_map_Layer_destroy},
    };
    return natives;
}

const std::vector<XrJavaRegistration>& xr_java_map_registrations()
{
    // Every class with natives in the table above needs an entry here, because its registration
    // sets up the record that those natives receive as data and cast to the class's own Ctx type.
    static const std::vector<XrJavaRegistration> registrations = {
        {"com/kestrovatech/map/MapObject", register_MapObject},
        {"com/kestrovatech/map/ImageLayer", register_ImageLayer},
        {"com/kestrovatech/map/Polyline", register_Polyline},
        {"com/kestrovatech/map/Point", register_Point},
        {"com/kestrovatech/map/Layer", register_Layer},
    };
    return registrations;
}

bool xr_java_bind_map()
{
    // Stops at the first failure: when the natives are refused, the registrations are not bound at
    // all, and the caller gets false in either case.
    return xr_java_bind_natives(xr_java_map_natives()) && xr_java_bind_registrations(xr_java_map_registrations());
}

// Empties the lists that own what Java made through this code. A map object is either in
// unplaced() or held by a layer, because Layer.add moves the owner, so no object is freed twice.
// Image layers are not among them, as the map owns those.
void xr_java_release_map_objects()
{
    listeners().clear();
    // Their Java objects are never finalised now.
    unplaced().clear();
    layers().clear();
}
