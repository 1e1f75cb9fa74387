// Every embedded built-in class against the inventory of the class set:
// superclass, interfaces, kind, number of methods and natives in order.
#include "jvm_inventory.h"
#include "jvm_test_vm.h"
#include "toolkit/javart/javart_app.h"
#include "toolkit/javart/javart_lang.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace {

// Where a class differs from the inventory: its method count, the natives
// it has after the listed ones, and why.
struct Difference {
    const char* name;
    unsigned methods; // what the class has now
    // Each entry is a method name directly followed by its descriptor, as in delete()Z. The test
    // appends them after the inventory's own natives, so this list can describe only natives that
    // come last in the class.
    std::vector<std::string> added_natives;
    const char* reason;
};

const Difference kDifferences[] = {
    {"java/io/File", 31, {"delete()Z", "renameTo(Ljava/io/File;)Z"},
     "an add-on can otherwise only rewrite its data file in place, and a stop in the middle of the write loses "
     "it: with delete and renameTo it writes a new file and puts it in the old one's place"},
    {"java/io/FileInputStream", 10, {},
     "the eleventh method is not named; Java's is getFD(), whose FileDescriptor is no class of the set: an "
     "add-on calling it would fail with NoClassDefFoundError, so none is made up"},
    {"java/io/FileOutputStream", 10, {}, "as FileInputStream: getFD() would return a class the set does not hold"},
    {"org/kotools/kojvm/KoJvm", 18, {},
     "only the natives are named: the class has its private constructor and the finaliser thread's loop; "
     "two more methods of no name would have nothing to do"},
};

// A null reference gives an empty string, so a class without a superclass can be compared as text
// like the others.
std::string sym(KoRef r) { return r ? std::string(ko_sym_bytes(ko_sym(r)), ko_sym_len(ko_sym(r))) : std::string(); }

// Returns null for a class with no entry, which then has to match the inventory exactly.
const Difference* difference(const char* name)
{
    for (const Difference& d : kDifferences)
        if (!std::strcmp(d.name, name))
            return &d;
    return nullptr;
}

TEST(BuiltInClasses, EveryClassMatchesTheInventory)
{
    TestVm t(16u << 20);
    // Asserted rather than expected: the loop below looks classes up in what these five calls
    // define, so going on after a failure would only repeat it for many classes.
    ASSERT_TRUE(ko_jvm_define_system_classes(t.vm));
    ASSERT_TRUE(ko_jvm_init_reflection(t.vm));
    ASSERT_TRUE(ko_jvm_define_stream_classes(t.vm));
    ASSERT_TRUE(ko_jvm_define_application_classes(t.vm));
    ASSERT_TRUE(ko_jvm_define_ui_classes(t.vm));
    for (const KoInventoryClass& inv : kBuiltInInventory) {
        SCOPED_TRACE(inv.name);
        // This look-up does not load anything; null only means that the class is not defined yet.
        KoJvmClassRec* c = ko_jvm_find_class(t.vm, inv.name, std::strlen(inv.name));
        if (!c) {
            // Not defined at start-up: loaded from the embedded set on first use.
            t.call("org/kotools/kojvm/KoJvm", "loadClass", "(Ljava/lang/String;)Ljava/lang/Class;",
                 ko_jvm_new_string_utf8(t.vm, inv.name, std::strlen(inv.name)));
            c = ko_jvm_find_class(t.vm, inv.name, std::strlen(inv.name));
        }
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(sym(c->super_name), inv.super);
        std::vector<std::string> interfaces;
        KoRef* ifs = ko_ptr<KoRef>(c->interfaces);
        for (unsigned i = 0; i < c->interface_count; ++i)
            interfaces.push_back(sym(ifs[i]));
        EXPECT_EQ(interfaces, inv.interfaces);
        EXPECT_EQ((c->access & KO_ACC_INTERFACE) != 0, inv.kind == KoInterface);
        // Both interfaces and abstract classes carry the abstract flag. A KoInterface entry
        // therefore needs both flags set, and a KoClass entry needs both clear.
        EXPECT_EQ((c->access & KO_ACC_ABSTRACT) != 0, inv.kind != KoClass);
        const Difference* d = difference(inv.name);
        EXPECT_EQ(c->method_count, d ? d->methods : inv.methods);
        if (d) {
            // Keeps the list of differences honest: once a class has the inventory's method count
            // again, its entry fails here instead of hiding later changes.
            EXPECT_NE(d->methods, inv.methods) << "no longer differs: take it off the list";
            EXPECT_GT(std::strlen(d->reason), 0u);
        }
        // Natives are gathered in method table order and compared as a vector, so two natives that
        // change places fail even though the set of names is the same. The order matters because a
        // native table is bound to a class by position.
        std::vector<std::string> natives;
        KoJvmMethodRec* m = ko_ptr<KoJvmMethodRec>(c->methods);
        for (unsigned i = 0; i < c->method_count; ++i)
            if (m[i].access & KO_ACC_NATIVE)
                natives.push_back(sym(m[i].name) + sym(m[i].desc));
        std::vector<std::string> expected = inv.natives;
        if (d)
            expected.insert(expected.end(), d->added_natives.begin(), d->added_natives.end());
        EXPECT_EQ(natives, expected);
    }
}

TEST(BuiltInClasses, TheEmbeddedSetIsTheInventory)
{
    // Sets ignore order and fold duplicates together, so a name embedded twice would not show in
    // the comparison. The fixed counts below pin the table sizes separately.
    std::set<std::string> listed;
    for (const KoInventoryClass& inv : kBuiltInInventory)
        listed.insert(inv.name);
    std::set<std::string> embedded;
    for (int i = 0; i < ko_jvm_embedded_class_count; ++i) {
        embedded.insert(ko_jvm_embedded_classes[i].name);
        const unsigned char* bytes = ko_jvm_embedded_bytes(ko_jvm_embedded_classes[i]);
        ASSERT_NE(bytes, nullptr) << ko_jvm_embedded_classes[i].name;
        // A class file holds its major version big-endian in bytes 6 and 7: 0x00 0x31 gives 49,
        // the Java 5 format.
        EXPECT_EQ((bytes[6] << 8) | bytes[7], 49)
            << ko_jvm_embedded_classes[i].name;
    }
    for (int i = 0; i < ko_jvm_embedded_app_class_count; ++i)
        embedded.insert(ko_jvm_embedded_app_classes[i].name);
    EXPECT_EQ(ko_jvm_embedded_class_count, 101);
    EXPECT_EQ(ko_jvm_embedded_app_class_count, 25);
    EXPECT_EQ(embedded, listed);
}

} // namespace
