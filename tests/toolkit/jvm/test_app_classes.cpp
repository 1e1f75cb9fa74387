// The application's built-in classes: registered in order at start-up,
// each with its natives bound by position in class-file order and its
// registration work's record.
#include "jvm_inventory.h"
#include "jvm_run.h"
#include "jvm_test_vm.h"
#include "tests/support/xr_temp_root.h"
#include "toolkit/javart/javart_app.h"
#include "toolkit/javart/javart_lang.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

// Checks the application's built-in classes and their natives, some tests through an in-process
// TestVm and others by running kojvm and comparing its output. The in-process tests define classes
// set by set or one at a time, then inspect class records or call static methods. Bindings of
// natives and registration work take no VM and are shared by the whole process, so tests bind
// before defining the classes and restore the unbound state afterwards. Natives defined here
// report through globals, which outlive the VM and can be read once it is gone.
std::string sym(KoRef r) { return std::string(ko_sym_bytes(ko_sym(r)), ko_sym_len(ko_sym(r))); }

TEST(AppClasses, EveryClassIsDefinedLinkedWithItsNativesInOrder)
{
    TestVm t;
    ASSERT_TRUE(ko_jvm_define_system_classes(t.vm));
    ASSERT_TRUE(ko_jvm_define_application_classes(t.vm));
    ASSERT_TRUE(ko_jvm_define_ui_classes(t.vm));
    for (int i = 0; i < ko_jvm_embedded_app_class_count; ++i) {
        const char* name = ko_jvm_embedded_app_classes[i].name;
        SCOPED_TRACE(name);
        // Stays null when the inventory lacks the class, so a class embedded without an inventory
        // entry fails here by name.
        const KoInventoryClass* inv = nullptr;
        for (const KoInventoryClass& x : kBuiltInInventory)
            if (!std::strcmp(x.name, name))
                inv = &x;
        ASSERT_NE(inv, nullptr);
        KoJvmClassRec* c = ko_jvm_find_class(t.vm, name, std::strlen(name));
        ASSERT_NE(c, nullptr);
        // States are ordered, so a class that has gone beyond linked also passes.
        EXPECT_GE(c->state, KO_JVM_CLASS_LINKED);
        std::vector<std::string> natives;
        KoJvmMethodRec* m = ko_ptr<KoJvmMethodRec>(c->methods);
        for (unsigned i = 0; i < c->method_count; ++i)
            if (m[i].access & KO_ACC_NATIVE) {
                natives.push_back(sym(m[i].name) + sym(m[i].desc));
                // A native method must carry a nonzero index; zero would mean that linking gave it
                // no entry.
                EXPECT_NE(m[i].native_index, 0u) << natives.back();
            }
        // Compares name plus descriptor in method order. Natives are bound by position, so two
        // swapped methods would each run the other's code even though the set of names is the
        // same.
        EXPECT_EQ(natives, inv->natives);
    }
    for (int i = 0; i < ko_jvm_embedded_app_class_count; ++i) {
        const KoJvmEmbeddedClass& e = ko_jvm_embedded_app_classes[i];
        const unsigned char* bytes = ko_jvm_embedded_bytes(e);
        ASSERT_NE(bytes, nullptr) << e.name;
        // Class files keep the major version big-endian at offsets 6 and 7, so bytes 0 and 48 give
        // 48.
        EXPECT_EQ((bytes[6] << 8) | bytes[7], 48) << e.name; // version 48.0
    }
}

TEST(AppClasses, SubclassBeforeItsSuperclassFails)
{
    TestVm t;
    // Point extends MapObject, which this VM does not have yet. The failure must leave nothing
    // behind that blocks a retry: the same call succeeds two lines down, once MapObject is
    // defined.
    EXPECT_FALSE(ko_jvm_built_in_com_kestrovatech_map_Point(t.vm));
    EXPECT_TRUE(ko_jvm_built_in_com_kestrovatech_map_MapObject(t.vm));
    EXPECT_TRUE(ko_jvm_built_in_com_kestrovatech_map_Point(t.vm));
}

KO_NATIVE(locale_text)
{
    KO_UNUSED_NATIVE_ARGS;
    // The method is static, so args[0] is its first Java argument. Answering differently for 3
    // shows that the argument really arrived.
    ko_ret_string(vm, complete, thread, args[0].i == 3 ? "three" : "other");
}

TEST(AppClasses, UnboundNativeNamesTheMethodAndABoundOneRuns)
{
    {
        TestVm t;
        ASSERT_TRUE(ko_jvm_built_in_com_kestrovatech_Locale(t.vm));
        // Nothing is bound yet, so the class still registers and the error appears only when the
        // method is called. Its message is the dotted class name, the method and the descriptor
        // run together.
        TestVm::Result r = t.call("com/kestrovatech/Locale", "getString", "(I)Ljava/lang/String;", 3);
        ASSERT_TRUE(r.done);
        EXPECT_EQ(r.exception_class(), "java/lang/UnsatisfiedLinkError");
        char* msg = ko_jvm_exception_message(t.vm, r.exception);
        EXPECT_STREQ(msg, "com.kestrovatech.Locale.getString(I)Ljava/lang/String;");
        ko_free(msg);
    }
    // Positions count a class's natives from 0. A position past the last native and an unknown
    // class are both refused with false.
    EXPECT_FALSE(ko_jvm_bind_application_native("com/kestrovatech/Locale", 1, locale_text));
    EXPECT_FALSE(ko_jvm_bind_application_native("com/kestrovatech/Nothing", 0, locale_text));
    ASSERT_TRUE(ko_jvm_bind_application_native("com/kestrovatech/Locale", 0, locale_text));
    {
        // A second VM is needed because a class takes its natives when it is defined; the first VM
        // would have kept the unbound one.
        TestVm t;
        ASSERT_TRUE(ko_jvm_built_in_com_kestrovatech_Locale(t.vm));
        TestVm::Result r = t.call("com/kestrovatech/Locale", "getString", "(I)Ljava/lang/String;", 3);
        ASSERT_TRUE(r.done);
        ASSERT_EQ(r.exception, nullptr);
        char* text = ko_jvm_string_to_utf8(t.vm, ko_obj(r.value[0].ref), nullptr);
        EXPECT_STREQ(text, "three");
        ko_jvm_free_utf8(text);
    }
    // The binding would otherwise carry over into later tests in this process, which expect to
    // choose their own.
    ko_jvm_bind_application_native("com/kestrovatech/Locale", 0, ko_jvm_unbound_native);
}

bool defined(TestVm& t, const char* name)
{
    // Reads the class pointer from the interned name instead of looking the class up, so asking
    // doesn't cause a class to be defined. The tests need this to show that a class is still
    // absent.
    KoJvmSymbol* s = ko_jvm_intern_cstr(t.vm, name, false);
    return s && s->clazz;
}

// Start-up registers every application and UI class, each with the natives
// bound by then; a class of the same name on the class path does not
// replace it, and a binding made afterwards is for VMs started later.
TEST(AppClasses, StartUpRegistersEveryClassWithTheNativesBoundThen)
{
    ASSERT_TRUE(ko_jvm_bind_application_native("com/kestrovatech/Locale", 0, locale_text));
    TestVm t;
    const KoJvmEmbeddedClass& other = ko_jvm_embedded_app_classes[0];
    const unsigned char* other_bytes = ko_jvm_embedded_bytes(other);
    // Plants the first built-in class's bytes under Locale's name. The loader prefers added
    // classes, so if start-up or the call below asked it for Locale, these wrong bytes would be
    // used and the call could not return "three".
    t.add_class("com/kestrovatech/Locale", std::vector<std::uint8_t>(other_bytes, other_bytes + other.length));
    ASSERT_TRUE(ko_jvm_define_system_classes(t.vm));
    ASSERT_TRUE(ko_jvm_define_application_classes(t.vm));
    ASSERT_TRUE(ko_jvm_define_ui_classes(t.vm));
    // Unbinding before the call, not after it, proves the point: "three" can then only come from
    // the binding the class took when it was defined.
    ko_jvm_bind_application_native("com/kestrovatech/Locale", 0, ko_jvm_unbound_native);
    for (int i = 0; i < ko_jvm_embedded_app_class_count; ++i)
        EXPECT_TRUE(defined(t, ko_jvm_embedded_app_classes[i].name)) << ko_jvm_embedded_app_classes[i].name;
    // The runtime's system set is still defined as it is asked for.
    EXPECT_FALSE(defined(t, "java/lang/Integer"));

    TestVm::Result r = t.call("com/kestrovatech/Locale", "getString", "(I)Ljava/lang/String;", 3);
    ASSERT_TRUE(r.done);
    ASSERT_EQ(r.exception, nullptr) << r.exception_class();
    char* text = ko_jvm_string_to_utf8(t.vm, ko_obj(r.value[0].ref), nullptr);
    EXPECT_STREQ(text, "three");
    ko_jvm_free_utf8(text);

    KoJvmClassRec* gps = ko_jvm_find_class(t.vm, "com/kestrovatech/GPSLocation", 28);
    ASSERT_NE(gps, nullptr);
    EXPECT_GE(gps->state, KO_JVM_CLASS_LINKED);
    // The superclass link and the lookup by name must lead to the same record, so Location was not
    // defined twice. 28 and 25 are the lengths of the two names.
    EXPECT_EQ(ko_cls(gps->superclass), ko_jvm_find_class(t.vm, "com/kestrovatech/Location", 25));
    // The class bytes are used in place.
    EXPECT_NE(gps->vm_flags & KO_JVM_CLASS_F_KEPT_BYTES, 0);
}

// Class names in the order their registration work ran. This and the counter below persist between
// tests, so a test resets them before use.
std::vector<std::string> g_registered;
int g_records_released = 0;

// A class's registration work as the application binds it: a record of the
// class (here its name) attached as the class's data.
void record_class(KoJvmRec* vm, KoJvmClassRec* clazz)
{
    g_registered.push_back(sym(clazz->name));
    auto record = std::make_unique<std::string>(g_registered.back());
    // release() hands the string to the VM, and the callback takes it back into a unique_ptr to
    // free it and count it. The callback captures nothing, so it can only count through a global.
    ko_jvm_set_class_data(vm, clazz, record.release(), [](void* p) {
        std::unique_ptr<std::string>(static_cast<std::string*>(p)).reset();
        ++g_records_released;
    });
}

std::string g_record_seen;

KO_NATIVE(image_layer_with_record)
{
    KO_UNUSED_NATIVE_ARGS;
    g_record_seen = data ? *static_cast<const std::string*>(data) : "<none>";
    ko_ret_void(complete, thread);
}

// Each registration function runs its class's work after the definition,
// in the order of the lists (application classes, then UI classes); the
// class's natives get the record it attached as their last argument, and
// the record goes with the VM.
TEST(AppClasses, RegistrationAttachesEachClasssRecordInOrderAndItsNativesGetIt)
{
    // Gives every class the same work, so the list of names shows both which functions ran and in
    // what order. The work must be bound before the definitions below, which run it.
    for (int i = 0; i < ko_jvm_embedded_app_class_count; ++i)
        ASSERT_TRUE(ko_jvm_bind_application_registration(ko_jvm_embedded_app_classes[i].name, record_class));
    EXPECT_FALSE(ko_jvm_bind_application_registration("com/kestrovatech/Nothing", record_class));
    ASSERT_TRUE(ko_jvm_bind_application_native("com/kestrovatech/map/ImageLayer", 0, image_layer_with_record));
    g_registered.clear();
    g_records_released = 0;
    g_record_seen.clear();
    {
        TestVm t;
        t.add_folder(KOJVM_PROGRAMS);
        ASSERT_TRUE(ko_jvm_define_system_classes(t.vm));
        ASSERT_TRUE(ko_jvm_define_application_classes(t.vm));
        ASSERT_TRUE(ko_jvm_define_ui_classes(t.vm));
        // The program comes from the added folder and creates image layers, which calls the native
        // bound above and so fills g_record_seen.
        TestVm::Result r = t.call("ImageLayers", "run", "()V");
        ASSERT_TRUE(r.done);
        EXPECT_EQ(r.exception, nullptr) << r.exception_class();
    }
    // A null function removes the work. The VM is already gone here, so the release callbacks have
    // had their chance to run before the counts are checked.
    for (int i = 0; i < ko_jvm_embedded_app_class_count; ++i)
        ko_jvm_bind_application_registration(ko_jvm_embedded_app_classes[i].name, nullptr);
    ko_jvm_bind_application_native("com/kestrovatech/map/ImageLayer", 0, ko_jvm_unbound_native);
    // Superclasses stand before their subclasses, as in Location before GPSLocation and MapObject
    // before Point, because a class can't be defined without its superclass.
    const std::vector<std::string> expected = {
        "com/kestrovatech/CommonDialogs", "com/kestrovatech/BusyDlg", "com/kestrovatech/Http",
        "com/kestrovatech/PropertyBag", "com/kestrovatech/ServCom", "com/kestrovatech/Locale",
        "com/kestrovatech/Location", "com/kestrovatech/GPSLocation", "com/kestrovatech/Navigator",
        "com/kestrovatech/map/MapObject", "com/kestrovatech/map/ImageLayer", "com/kestrovatech/map/Polyline",
        "com/kestrovatech/map/Point", "com/kestrovatech/map/Layer", "javax/microedition/io/Connector",
        "com/kestrovatech/ui/Dialog", "com/kestrovatech/ui/Control", "com/kestrovatech/ui/EditControl",
        "com/kestrovatech/ui/ListControl", "com/kestrovatech/ui/ListModel", "com/kestrovatech/ui/ListModelString",
        "com/kestrovatech/ui/ListRenderer", "com/kestrovatech/ui/ListRendererString",
        "com/kestrovatech/ui/ListRendererImage", "com/kestrovatech/ui/Command"};
    EXPECT_EQ(g_registered, expected);
    EXPECT_EQ(g_record_seen, "com/kestrovatech/map/ImageLayer");
    // One release for each of the 25 names: a lower count means a leaked record, a higher one a
    // double free.
    EXPECT_EQ(g_records_released, int(expected.size()));
}

// Names that are not built in, and built-in classes of a set start-up has
// not made available, stay undefined: native code finds nothing and Java
// code gets the class-loading error of a missing class.
TEST(AppClasses, MissingClassesAreNotDefined)
{
    struct Case {
        const char* name;
        bool ui; // the UI set made available
    } const cases[] = {
        {"com/kestrovatech/NoSuchClass", true},
        {"com/kestrovatech/ui/Dialog", false},
        {"com/kestrovatech/Favourite", true}, // the add-on API's, not built in
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own VM; otherwise the UI set defined for the first case would make
        // Dialog available in the second.
        TestVm t;
        ASSERT_TRUE(ko_jvm_define_system_classes(t.vm));
        ASSERT_TRUE(ko_jvm_define_application_classes(t.vm));
        if (c.ui) {
            ASSERT_TRUE(ko_jvm_define_ui_classes(t.vm));
        }
        EXPECT_EQ(ko_jvm_find_class(t.vm, c.name, std::strlen(c.name)), nullptr);
        TestVm::Result r = t.call(c.name, "run", "()V");
        ASSERT_TRUE(r.done);
        // The failed lookup just before must not change what the call reports. The message is the
        // name with slashes, exactly as it was asked for, unlike the dotted form in the unbound
        // native's error.
        EXPECT_EQ(r.exception_class(), "java/lang/NoClassDefFoundError");
        char* msg = ko_jvm_exception_message(t.vm, r.exception);
        EXPECT_STREQ(msg, c.name);
        ko_free(msg);
        // Neither failed attempt may leave a class attached to the name.
        EXPECT_FALSE(defined(t, c.name));
    }
}

// The exceptions and errors the VM does not need at creation are defined
// when first raised, by the VM or by Java code, as one class record.
TEST(BuiltInClasses, AnExceptionFirstRaisedLateIsDefinedThen)
{
    TestVm t;
    ASSERT_TRUE(ko_jvm_define_system_classes(t.vm));
    // Sets the starting point: without it, the checks below would also pass if these classes were
    // defined at creation.
    for (const char* name : {"java/lang/NumberFormatException", "java/lang/ArithmeticException",
                             "java/lang/IllegalArgumentException"})
        EXPECT_FALSE(defined(t, name)) << name;
    // Parsing "x" makes Java code raise the exception, the first of the two ways tested.
    TestVm::Result r =
        t.call("java/lang/Integer", "parseInt", "(Ljava/lang/String;)I", ko_jvm_new_string_utf8(t.vm, "x", 1));
    ASSERT_TRUE(r.done);
    EXPECT_EQ(r.exception_class(), "java/lang/NumberFormatException");
    ASSERT_NE(r.exception, nullptr);
    // The VM's own table of known classes and the thrown object must share one record, or
    // comparing classes by pointer would fail.
    EXPECT_EQ(ko_jvm_class(r.exception), ko_jvm_known(t.vm, KO_K_NumberFormatException));
    EXPECT_TRUE(defined(t, "java/lang/IllegalArgumentException")); // its superclass

    // The second way: native code asks for the exception. The assertion rules out the VM's oom
    // object, whose class would not be the one requested.
    KoJvmObjectRec* e = ko_jvm_new_known(t.vm, KO_K_ArithmeticException);
    ASSERT_NE(e, t.vm->oom);
    EXPECT_EQ(ko_jvm_class(e), ko_jvm_find_class(t.vm, "java/lang/ArithmeticException", 29));
}

TEST(AppClasses, UsedFromJavaUnderKojvm)
{
    // Runs in a child process with its own bindings, so nothing bound by other tests reaches it.
    // That is why the last two lines expect unbound natives.
    JvmOutcome r = kojvm_run("AppClasses");
    EXPECT_EQ(r.status, 0);
    const std::string& out = r.out;
    EXPECT_EQ(out, "location 52.500000 13.250000 0.000000\n"
                   "gps true 12.500000 270.000000 3.000000\n"
                   "javax.microedition.io.ConnectionNotFoundException: Connections not supported.\n"
                   "java.lang.IllegalArgumentException: Non-supported URL.\n"
                   "java.lang.UnsatisfiedLinkError: javax.microedition.io.Connector.getDefaultPath()Ljava/lang/String;\n"
                   "java.lang.UnsatisfiedLinkError: com.kestrovatech.Locale.getString(I)Ljava/lang/String;\n");
}

std::string g_addon_data;

KO_NATIVE(addon_data_path)
{
    KO_UNUSED_NATIVE_ARGS;
    ko_ret_string(vm, complete, thread, g_addon_data.c_str());
}

TEST(AppClasses, ConnectorDataStreamsReadAndWriteUnderTheAddonFolder)
{
    XrTempRoot root;
    // The trailing slash is part of the path handed to Java, and the file name is later appended
    // to it directly.
    g_addon_data = root.make_dirs("/addons/data") + "/";
    ASSERT_TRUE(ko_jvm_bind_application_native("javax/microedition/io/Connector", 0, addon_data_path));
    {
        // Gives this VM a 16 MiB heap in place of the default 4 MiB. The two folders are searched
        // in the order they are added.
        TestVm t(16u << 20);
        t.add_folder(KOJVM_PROGRAMS);
        t.add_folder(KOJVM_JAR_CLASSES);
        ASSERT_TRUE(ko_jvm_define_system_classes(t.vm));
        ASSERT_TRUE(ko_jvm_define_application_classes(t.vm));
        TestVm::Result r = t.call("ConnectorData", "run", "()Ljava/lang/String;");
        ASSERT_TRUE(r.done);
        ASSERT_EQ(r.exception, nullptr) << r.exception_class();
        char* text = ko_jvm_string_to_utf8(t.vm, ko_obj(r.value[0].ref), nullptr);
        EXPECT_STREQ(text, "22 1020304 6 -2.500000 eof Non-supported URL. java.io.FileNotFoundException");
        ko_jvm_free_utf8(text);
    }
    ko_jvm_bind_application_native("javax/microedition/io/Connector", 0, ko_jvm_unbound_native);
    // Big-endian int, modified UTF-8 with its 16-bit length, IEEE double.
    const unsigned char expected[] = {1, 2, 3, 4, 0, 8, 'r', 0xc3, 0xa9, 's', 'u', 'm', 0xc3, 0xa9, 0xc0, 4, 0, 0, 0, 0, 0, 0};
    // The fields take 4 bytes for 0x01020304, 2 for the length 8, 8 for the text, where each
    // accented letter takes two, and 8 for -2.5, which starts C0 04. That makes 22, the first
    // number in the returned text. The size is passed explicitly because the data contains zero
    // bytes, which would end a C string early.
    EXPECT_EQ(XrTempRoot::read_file(g_addon_data + "notes.bin"),
              std::string(reinterpret_cast<const char*>(expected), sizeof expected));
}

std::string g_layers_made;

KO_NATIVE(record_image_layer)
{
    KO_UNUSED_NATIVE_ARGS;
    // The first two arguments are the scales and the third is the number. Appending with a
    // semicolon keeps the order of the calls as well as their values.
    g_layers_made += std::to_string(args[0].i) + " " + std::to_string(args[1].i) + " " + std::to_string(args[2].i) + ";";
    ko_ret_void(complete, thread);
}

// Java numbers the image layers from 1 and hands each its number with its
// scales (the no-argument constructor: scales 0 and 0).
TEST(AppClasses, ImageLayersAreNumberedByJavasCounter)
{
    g_layers_made.clear();
    ASSERT_TRUE(ko_jvm_bind_application_native("com/kestrovatech/map/ImageLayer", 0, record_image_layer));
    {
        // The counter lives in the Java class, so a new VM starts again at 1 even if an earlier
        // test ran the same program.
        TestVm t;
        t.add_folder(KOJVM_PROGRAMS);
        ASSERT_TRUE(ko_jvm_define_system_classes(t.vm));
        ASSERT_TRUE(ko_jvm_define_application_classes(t.vm));
        TestVm::Result r = t.call("ImageLayers", "run", "()V");
        ASSERT_TRUE(r.done);
        EXPECT_EQ(r.exception, nullptr) << r.exception_class();
    }
    ko_jvm_bind_application_native("com/kestrovatech/map/ImageLayer", 0, ko_jvm_unbound_native);
    // The first layer comes from the no-argument constructor and gives "0 0 1"; the next two pass
    // scales 5 and 9, then 0 and 100, while the number rises by one.
    EXPECT_EQ(g_layers_made, "0 0 1;5 9 2;0 100 3;");
}

// Reflection where this VM differs from OpenJDK by design (see ReflectVm.java).
TEST(Reflection, ListsEveryMemberTakesWrappersAndPassesExceptionsUnwrapped)
{
    JvmOutcome r = kojvm_run("ReflectVm");
    // Checked apart from the text, to catch a program that prints everything expected and then
    // ends with an error.
    EXPECT_EQ(r.status, 0);
    // The whole text is compared, so the order in which members are listed is fixed too, not just
    // which ones appear.
    EXPECT_EQ(r.out, "fields c d e a b\n"
                     "instance double 1.250000 float 0.500000\n"
                     "only initialisers: methods 0 constructors 1\n"
                     "f by Integer 5\n"
                     "f by Integer.TYPE 2, TYPE is the wrapper true\n"
                     "unwrapped boom\n"
                     "null argument array: NullPointerException\n"
                     "constructor of String named String\n");
}

} // namespace
