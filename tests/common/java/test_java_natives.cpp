// The add-on bindings' native tables against the built-in classes: every
// entry names, in order and spelled as in the class file, the native at
// its position, and every native of a bound class has its entry.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "common/java/xr_java_map.h"
#include "common/java/xr_java_natives.h"
#include "toolkit/javart/javart_app.h"
#include "toolkit/javart/javart_lang.h"
#include "toolkit/jvm/jvm_inventory.h"

namespace {

// Checks that the binding tables for the navigator, map, network and dialog classes agree with the
// classes the VM defines. Tables are bound first and the classes defined afterwards, since
// registration work runs during definition. The main test then compares the table, the class
// record's native methods and the built-in inventory for each listed class, with order included.
// The others check that a missing field ends the program with its name and that entries without a
// matching native are refused. Strings read from class records go through a helper that turns a
// null reference into empty text.
std::string sym(KoRef r) { return r ? std::string(ko_sym_bytes(ko_sym(r)), ko_sym_len(ko_sym(r))) : std::string(); }

// The natives of each class of a table, in the table's order.
std::map<std::string, std::vector<std::string>> by_class(const std::vector<XrJavaNative>& table)
{
    // The map sorts the classes by name, but each list keeps the table's order, which the
    // comparisons below depend on.
    std::map<std::string, std::vector<std::string>> out;
    for (const XrJavaNative& n : table)
        out[n.class_name].push_back(n.method);
    return out;
}

// Null means the inventory has no class of that name.
const KoInventoryClass* inventory(const std::string& name)
{
    for (const KoInventoryClass& c : kBuiltInInventory)
        if (name == c.name)
            return &c;
    return nullptr;
}

// One group of bindings. It holds functions and not the vectors themselves, so setting up kTables
// calls none of them.
struct Table {
    const char* what;
    const std::vector<XrJavaNative>& (*natives)();
    const std::vector<XrJavaRegistration>& (*registrations)();
    std::vector<std::string> classes; // every class the table must bind
};

// Written out by hand as a check on the tables: a class newly bound in one of them must be added
// here too, or the size comparison fails.
const Table kTables[] = {
    {"navigator", &xr_java_navigator_natives, &xr_java_navigator_registrations,
     {"com/kestrovatech/Navigator", "com/kestrovatech/GPSLocation", "com/kestrovatech/Locale",
      "javax/microedition/io/Connector"}},
    {"map", &xr_java_map_natives, &xr_java_map_registrations,
     {"com/kestrovatech/map/Layer", "com/kestrovatech/map/MapObject", "com/kestrovatech/map/Point",
      "com/kestrovatech/map/Polyline", "com/kestrovatech/map/ImageLayer"}},
    {"network", &xr_java_net_natives, &xr_java_net_registrations,
     {"com/kestrovatech/Http", "com/kestrovatech/PropertyBag", "com/kestrovatech/ServCom"}},
    {"dialogs", &xr_java_dialog_natives, &xr_java_dialog_registrations,
     {"com/kestrovatech/CommonDialogs", "com/kestrovatech/BusyDlg", "com/kestrovatech/ui/Dialog",
      "com/kestrovatech/ui/Control", "com/kestrovatech/ui/EditControl", "com/kestrovatech/ui/ListControl",
      "com/kestrovatech/ui/ListModel", "com/kestrovatech/ui/ListRenderer", "com/kestrovatech/ui/ListRendererString",
      "com/kestrovatech/ui/ListRendererImage", "com/kestrovatech/ui/Command"}},
};

} // namespace

TEST(JavaNatives, EveryTableMatchesTheClassesNativesInOrder)
{
    KoJvmParams p{};
    p.heap_size = 8u << 20;
    KoJvmRec* vm = ko_jvm_create(&p);
    ASSERT_NE(vm, nullptr);
    // Must come before the classes are defined below, because defining them is what runs the
    // registration work.
    for (const Table& t : kTables) {
        EXPECT_TRUE(xr_java_bind_natives(t.natives())) << t.what;
        EXPECT_TRUE(xr_java_bind_registrations(t.registrations())) << t.what;
    }
    ASSERT_TRUE(ko_jvm_define_system_classes(vm));
    ASSERT_TRUE(ko_jvm_init_reflection(vm));
    ASSERT_TRUE(ko_jvm_define_stream_classes(vm));
    ASSERT_TRUE(ko_jvm_define_application_classes(vm));
    ASSERT_TRUE(ko_jvm_define_ui_classes(vm));
    for (const Table& t : kTables) {
        const auto table = by_class(t.natives());
        // Together with the lookup of each listed name below, equal sizes rule out a class that is
        // in the table but not in the list.
        EXPECT_EQ(table.size(), t.classes.size()) << t.what;
        for (const std::string& name : t.classes) {
            SCOPED_TRACE(name);
            KoJvmClassRec* c = ko_jvm_find_class(vm, name.c_str(), name.size());
            ASSERT_NE(c, nullptr);
            std::vector<std::string> natives;
            KoJvmMethodRec* m = ko_ptr<KoJvmMethodRec>(c->methods);
            // Walks the methods in the record's order and keeps the natives. Name and descriptor
            // are joined without a space, as the tables spell them, for instance
            // "getString(I)Ljava/lang/String;".
            for (unsigned i = 0; i < c->method_count; ++i)
                if (m[i].access & KO_ACC_NATIVE)
                    natives.push_back(sym(m[i].name) + sym(m[i].desc));
            ASSERT_TRUE(table.count(name));
            // Compares whole lists, so a missing, extra, misspelt or swapped entry fails. Order
            // matters because an entry is bound by its position among the class's natives.
            EXPECT_EQ(table.at(name), natives);
            const KoInventoryClass* inv = inventory(name);
            ASSERT_NE(inv, nullptr);
            // The inventory is a separate list of the same natives and has to keep the same order
            // as well.
            EXPECT_EQ(table.at(name), inv->natives);
        }
        // Registration attached each class's record: its natives' last argument.
        for (const XrJavaRegistration& r : t.registrations()) {
            KoJvmClassRec* c = ko_jvm_find_class(vm, r.class_name, std::strlen(r.class_name));
            ASSERT_NE(c, nullptr) << r.class_name;
            EXPECT_NE(c->native_data, nullptr) << r.class_name;
            EXPECT_NE(c->native_data_free, nullptr) << r.class_name;
        }
    }
    ko_jvm_destroy(vm);
}

// A field a class's registration work cannot find ends the program as the
// VM starts, naming it: here each class's work runs for Connector (the last
// application class), which has none of their fields.
TEST(JavaNativesDeathTest, AFieldMissingAtRegistrationIsFatalNamingIt)
{
    // The text is matched as a pattern against what the dying process prints, so it needs to
    // contain just the part that names the field.
    const struct {
        const char* class_name;
        const std::vector<XrJavaRegistration>& (*registrations)();
        const char* text;
    } cases[] = {
        {"com/kestrovatech/map/ImageLayer", &xr_java_map_registrations, "ctx->f_ImageLayer_nativeHandle"},
        {"com/kestrovatech/map/Layer", &xr_java_map_registrations, "ctx->f_Layer_nativeHandle"},
        {"com/kestrovatech/GPSLocation", &xr_java_navigator_registrations, "ctx->f_GPSLocation_hasFix"},
        {"com/kestrovatech/PropertyBag", &xr_java_net_registrations, "ctx->f_PropertyBag_nativeHandle"},
        {"com/kestrovatech/ui/Dialog", &xr_java_dialog_registrations, "ctx->f_Dialog_nativeHandle"},
    };
    // Bound again here because GoogleTest runs suites whose names end in DeathTest ahead of the
    // others, so the bindings made by the test above cannot be counted on.
    for (const Table& t : kTables) {
        ASSERT_TRUE(xr_java_bind_natives(t.natives())) << t.what;
        ASSERT_TRUE(xr_java_bind_registrations(t.registrations())) << t.what;
    }
    for (const auto& c : cases) {
        // Picks out the class's own registration function; a null here would mean the table no
        // longer registers that class, and the case would prove nothing.
        KoJvmClassRegistration work = nullptr;
        for (const XrJavaRegistration& r : c.registrations())
            if (!std::strcmp(r.class_name, c.class_name))
                work = r.fn;
        ASSERT_NE(work, nullptr) << c.class_name;
        KoJvmParams p{};
        p.heap_size = 8u << 20;
        KoJvmRec* vm = ko_jvm_create(&p);
        ASSERT_NE(vm, nullptr);
        // Done outside the death check, so that a failure in this step is not mistaken for the
        // expected end.
        ASSERT_TRUE(ko_jvm_define_system_classes(vm));
        // The statement runs in a child process. Binding the work to Connector and the fatal exit
        // therefore leave this process untouched: the next case starts with the usual bindings,
        // and the VM made here still has to be destroyed.
        EXPECT_DEATH(
            {
                ko_jvm_bind_application_registration("javax/microedition/io/Connector", work);
                ko_jvm_define_application_classes(vm);
            },
            c.text)
            << c.class_name;
        ko_jvm_destroy(vm);
    }
}

TEST(JavaNatives, APositionAClassDoesNotHaveIsRefused)
{
    // The first entry is a native Locale really has; the second asks for a further position that
    // the class lacks, and that one entry is enough to make the call return false.
    const std::vector<XrJavaNative> too_many = {
        {"com/kestrovatech/Locale", "getString(I)Ljava/lang/String;", ko_jvm_unbound_native},
        {"com/kestrovatech/Locale", "extra()V", ko_jvm_unbound_native},
    };
    EXPECT_FALSE(xr_java_bind_natives(too_many));
    // Here the class itself is unknown, so there is no position to bind to.
    const std::vector<XrJavaNative> unknown = {{"com/kestrovatech/Nothing", "x()V", ko_jvm_unbound_native}};
    EXPECT_FALSE(xr_java_bind_natives(unknown));
}
