// Every embedded built-in class against the inventory of the class set:
// superclass, interfaces, kind, number of methods and natives in order.
#include "jvm_inventory.h"
#include "jvm_test_vm.h"
#include "toolkit/javart/javart_app.h"
#include "toolkit/javart/javart_lang.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>

namespace {

// Classes that have fewer methods than listed, each for a reason.
struct CountDifference {
    const char* name;
    unsigned methods; // what the class has now
    const char* reason;
};

const CountDifference kCountDifferences[] = {
    {"java/io/FileInputStream", 10, "getFD() is left out: the set has no FileDescriptor"},
    {"java/io/FileOutputStream", 10, "getFD() is left out: the set has no FileDescriptor"},
    {"org/kotools/kojvm/KoJvm", 18, "the finaliser's Java loop comes with the garbage collector"},
};

std::string sym(KoRef r) { return r ? std::string(ko_sym_bytes(ko_sym(r)), ko_sym_len(ko_sym(r))) : std::string(); }

const CountDifference* count_difference(const char* name)
{
    for (const CountDifference& d : kCountDifferences)
        if (!std::strcmp(d.name, name))
            return &d;
    return nullptr;
}

TEST(BuiltInClasses, EveryClassMatchesTheInventory)
{
    TestVm t(16u << 20);
    ASSERT_TRUE(ko_jvm_define_system_classes(t.vm));
    ASSERT_TRUE(ko_jvm_init_reflection(t.vm));
    ASSERT_TRUE(ko_jvm_define_stream_classes(t.vm));
    ASSERT_TRUE(ko_jvm_define_application_classes(t.vm));
    ASSERT_TRUE(ko_jvm_define_ui_classes(t.vm));
    for (const KoInventoryClass& inv : kBuiltInInventory) {
        SCOPED_TRACE(inv.name);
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
        EXPECT_EQ((c->access & KO_ACC_ABSTRACT) != 0, inv.kind != KoClass);
        const CountDifference* d = count_difference(inv.name);
        EXPECT_EQ(c->method_count, d ? d->methods : inv.methods);
        if (d) {
            EXPECT_NE(d->methods, inv.methods) << "no longer differs: take it off the list";
        }
        std::vector<std::string> natives;
        KoJvmMethodRec* m = ko_ptr<KoJvmMethodRec>(c->methods);
        for (unsigned i = 0; i < c->method_count; ++i)
            if (m[i].access & KO_ACC_NATIVE)
                natives.push_back(sym(m[i].name) + sym(m[i].desc));
        EXPECT_EQ(natives, inv.natives);
    }
}

TEST(BuiltInClasses, TheEmbeddedSetIsTheInventory)
{
    std::set<std::string> listed;
    for (const KoInventoryClass& inv : kBuiltInInventory)
        listed.insert(inv.name);
    std::set<std::string> embedded;
    for (int i = 0; i < ko_jvm_embedded_class_count; ++i) {
        embedded.insert(ko_jvm_embedded_classes[i].name);
        const unsigned char* bytes = ko_jvm_embedded_bytes(ko_jvm_embedded_classes[i]);
        ASSERT_NE(bytes, nullptr) << ko_jvm_embedded_classes[i].name;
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
