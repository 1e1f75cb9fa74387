// The map objects an add-on makes through the map bindings: what the Java
// calls set on their native halves.
#include "addon_vm.h"
#include "common/gdi/xr_gdi.h"
#include "common/java/xr_java_map.h"
#include "common/java/xr_java_natives.h"
#include "common/map/xr_mapobject.h"

namespace {

// setOutline(width, r, g, b) reaches the map object in that order: an
// add-on's width 3 is the outline's width, not its blue. Colour channels
// outside 0-255 keep their low 8 bits instead of spilling into the next.
TEST(JavaMapObjects, SetOutlineTakesTheWidthThenTheColour)
{
    ASSERT_TRUE(xr_java_bind_map());
    AddonVm a;
    ASSERT_TRUE(a.ok);
    KoJvmClassRec* object_class = ko_jvm_find_class(a.vm, "com/kestrovatech/map/MapObject", 30);
    ASSERT_NE(object_class, nullptr);
    KoJvmFieldRec* f = ko_jvm_find_field(a.vm, object_class, "nativeHandle", "J");
    ASSERT_NE(f, nullptr);
    struct Case {
        const char* method;
        int width;
        XrColorHandle outline;
        XrColorHandle fill;
        int size;
    };
    const Case cases[] = {
        {"line", 3, XrGDI::rgb(10, 20, 30), XrGDI::rgb(1, 2, 3), 5},
        {"wide", 2, XrGDI::rgb(0, 0, 255), XrGDI::rgb(255, 0, 44), 4},
    };
    for (const Case& k : cases) {
        AddonVm::Call c = a.call("Outliner", k.method, "()Lcom/kestrovatech/map/Polyline;");
        ASSERT_TRUE(c.done) << k.method;
        ASSERT_EQ(c.exception_class(), "") << k.method << ": " << c.message();
        KoJvmObjectRec* line = ko_obj(c.value[0].ref);
        ASSERT_NE(line, nullptr) << k.method;
        const auto* o = static_cast<const XrMapObject*>(ko_jvm_get_field_pointer(a.vm, line, f));
        ASSERT_NE(o, nullptr) << k.method;
        EXPECT_EQ(o->get_outline_width(), k.width) << k.method;
        EXPECT_EQ(o->get_outline(), k.outline) << k.method;
        EXPECT_EQ(o->get_fill(), k.fill) << k.method;
        EXPECT_EQ(o->get_size(), k.size) << k.method;
    }
}

} // namespace
