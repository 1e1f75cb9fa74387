// Class files: bad input gives the right Java error, never a crash; constant
// values are in place at preparation; natives bind by position.
#include "jvm_test_vm.h"
#include "tools/mapgen/classfile_writer.h"
#include "toolkit/jvm/kojvm_classfile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

using namespace kojvm_classfile;

namespace {

std::vector<std::uint8_t> simple_class(const std::string& name, const std::string& super = "java/lang/Object")
{
    ClassFileWriter w(name, super);
    ClassFileMethod m;
    m.name = "run";
    m.desc = "()I";
    m.code = {BIPUSH, 42, IRETURN};
    w.add_method(m);
    return w.bytes();
}

// The name is both the class to call and the gtest suffix, so it has to be unique and made of
// letters, digits or underscores. An empty error marks a class that must run normally.
struct BadFile {
    const char* name;
    const char* error;
};

const BadFile kJasmin[] = {
    {"BadStack", "java/lang/VerifyError"},     // stack underflow
    {"BadLocal", "java/lang/VerifyError"},     // local index beyond max_locals
    {"FallsOff", "java/lang/VerifyError"},     // code runs past its end
    {"Overflow", "java/lang/VerifyError"},     // deeper than max_stack
    {"BadConstant", "java/lang/NoSuchFieldError"}, // well formed, the field is missing
    {"MissingSuper", "java/lang/NoClassDefFoundError"},
    {"UsesLoop", "java/lang/ClassCircularityError"},       // its interfaces extend each other
    {"ExtendsInterface", "java/lang/IncompatibleClassChangeError"},
    {"ImplementsClass", "java/lang/IncompatibleClassChangeError"},
    {"StaticCall", "java/lang/IncompatibleClassChangeError"},
    {"DuplicateField", "java/lang/ClassFormatError"},
    {"InitFails", "java/lang/ExceptionInInitializerError"},
    {"InitThrowsError", "java/lang/ExceptionInInitializerError"},
    {"Good", ""},
};

class JasminFile : public ::testing::TestWithParam<BadFile> {};

TEST_P(JasminFile, GivesTheRightError)
{
    const BadFile& b = GetParam();
    TestVm t;
    t.add_folder(KOJVM_BAD);
    TestVm::Result r = t.call(b.name, "run", "()I");
    // A call that never completed has no outcome to compare, so the test stops here.
    ASSERT_TRUE(r.done);
    EXPECT_EQ(r.exception_class(), b.error);
    // Tests the first character: it is NUL only for the empty string, the one case in which the
    // returned value means anything.
    if (!*b.error) {
        EXPECT_EQ(r.value[0].i, 42);
    }
}

INSTANTIATE_TEST_SUITE_P(Jasmin, JasminFile, ::testing::ValuesIn(kJasmin),
                         [](const ::testing::TestParamInfo<BadFile>& i) { return std::string(i.param.name); });

TEST(ClassFile, VersionLimits)
{
    // Both ends of the accepted range are probed: 45.3 and 50.0 load, while 44.0 and 51.0 do not.
    // 50.1 shows that the minor version counts too once the major is at its maximum.
    struct {
        int major, minor;
        const char* error;
    } cases[] = {{44, 0, "java/lang/UnsupportedClassVersionError"}, {45, 3, ""}, {50, 0, ""},
                 {50, 1, "java/lang/UnsupportedClassVersionError"}, {51, 0, "java/lang/UnsupportedClassVersionError"}};
    for (auto& c : cases) {
        // Each case defines a class named V again, so it needs a VM that has not seen that name.
        TestVm t;
        ClassFileWriter w("V");
        ClassFileMethod m;
        m.name = "run";
        m.desc = "()I";
        m.code = {BIPUSH, 42, IRETURN};
        w.add_method(m);
        w.set_version(std::uint16_t(c.major), std::uint16_t(c.minor));
        t.add_class("V", w.bytes());
        EXPECT_EQ(t.call("V", "run", "()I").exception_class(), c.error) << c.major << "." << c.minor;
    }
}

TEST(ClassFile, EveryTruncationIsAFormatError)
{
    std::vector<std::uint8_t> good = simple_class("Cut");
    // Lengths run 1, 4, 7 and so on: the first cut falls inside the four-byte magic number, the
    // second right after it, later ones at varying places within the structures. The full length
    // is excluded because that file is valid.
    for (std::size_t n = 1; n < good.size(); n += 3) {
        TestVm t;
        t.add_class("Cut", std::vector<std::uint8_t>(good.begin(), good.begin() + std::ptrdiff_t(n)));
        EXPECT_EQ(t.call("Cut", "run", "()I").exception_class(), "java/lang/ClassFormatError") << n;
    }
}

TEST(ClassFile, TrailingBytesAndBadMagic)
{
    TestVm t;
    std::vector<std::uint8_t> extra = simple_class("Extra");
    // One byte after the last structure is enough to be rejected: the parser has to end exactly at
    // the end of the data.
    extra.push_back(0);
    t.add_class("Extra", extra);
    EXPECT_EQ(t.call("Extra", "run", "()I").exception_class(), "java/lang/ClassFormatError");
    std::vector<std::uint8_t> magic = simple_class("Magic");
    // A class file starts with CA FE BA BE; changing the first byte leaves everything after it
    // valid, so only the magic check can object.
    magic[0] = 0xCB;
    t.add_class("Magic", magic);
    EXPECT_EQ(t.call("Magic", "run", "()I").exception_class(), "java/lang/ClassFormatError");
}

TEST(ClassFile, CircularSuperclasses)
{
    TestVm t;
    t.add_class("Self", simple_class("Self", "Self"));
    EXPECT_EQ(t.call("Self", "run", "()I").exception_class(), "java/lang/ClassCircularityError");
    // Both halves of the cycle must be registered before the call: loading A asks for B, which
    // asks for A again while A is still being loaded.
    t.add_class("A", simple_class("A", "B"));
    t.add_class("B", simple_class("B", "A"));
    EXPECT_EQ(t.call("A", "run", "()I").exception_class(), "java/lang/ClassCircularityError");
}

TEST(ClassFile, WrongNameIsNoClassDefFoundError)
{
    TestVm t;
    // The file is offered under the name Asked, but the name stored inside it is Other. The bytes
    // are well formed, so this is not a format error.
    t.add_class("Asked", simple_class("Other"));
    EXPECT_EQ(t.call("Asked", "run", "()I").exception_class(), "java/lang/NoClassDefFoundError");
}

TEST(ClassFile, ConstantValueMustMatchTheFieldType)
{
    TestVm t;
    ClassFileWriter w("K");
    // A long field needs a Long constant, and this one points at an Integer. As run never touches
    // the field, the error has to come from checking the class, not from executing code.
    w.add_static_field("l", "J", w.integer(5));
    ClassFileMethod m;
    m.name = "run";
    m.desc = "()I";
    m.code = {ICONST_0, IRETURN};
    w.add_method(m);
    t.add_class("K", w.bytes());
    EXPECT_EQ(t.call("K", "run", "()I").exception_class(), "java/lang/ClassFormatError");
}

TEST(ClassFile, StaticConstantsAreSetAtPreparation)
{
    TestVm t;
    ClassFileWriter w("S");
    // The test adds no static initialiser, so the values read below can come only from the fields'
    // constant entries.
    w.add_static_field("i", "I", w.integer(1234));
    w.add_static_field("j", "J", w.long_const(-5000000000LL));
    w.add_static_field("s", "Ljava/lang/String;", w.string("hello"));
    w.add_static_field("c", "C", w.integer(0x41));
    std::uint16_t fi = w.field_ref("S", "i", "I");
    std::uint16_t fj = w.field_ref("S", "j", "J");
    ClassFileMethod m;
    m.name = "run";
    m.desc = "()J";
    // GETSTATIC takes its constant pool index as two bytes, high byte first. I2L widens the int
    // before LADD, which needs two longs on the stack.
    m.code = {GETSTATIC, std::uint8_t(fi >> 8), std::uint8_t(fi), I2L, GETSTATIC, std::uint8_t(fj >> 8), std::uint8_t(fj), LADD, LRETURN};
    w.add_method(m);
    t.add_class("S", w.bytes());
    TestVm::Result r = t.call("S", "run", "()J");
    ASSERT_EQ(r.exception_class(), "");
    // The sum is -4999998766, which does not fit in 32 bits, so losing either half of the long
    // would show.
    EXPECT_EQ(r.as_long(), 1234 - 5000000000LL);
    KoJvmClassRec* c = ko_jvm_find_class(t.vm, "S", 1);
    ASSERT_TRUE(c);
    KoJvmFieldRec* s = ko_jvm_find_field(t.vm, c, "s", "Ljava/lang/String;");
    // Static fields are read with a null object. The returned text belongs to the caller and is
    // released below.
    char* text = ko_jvm_string_to_utf8(t.vm, ko_jvm_get_ref_field(t.vm, nullptr, s), nullptr);
    EXPECT_STREQ(text, "hello");
    ko_jvm_free_utf8(text);
    EXPECT_EQ(ko_jvm_get_int_field(t.vm, nullptr, ko_jvm_find_field(t.vm, c, "c", "C")), 0x41);
}

TEST(Heap, ArraySizes)
{
    TestVm t;
    KoJvmClassRec* la = ko_jvm_class_for_descriptor(t.vm, "[J", 2);
    ASSERT_TRUE(la);
    // Nothing else may be allocated between these three: the address differences equal the object
    // sizes only while the objects lie next to each other. The third array exists just to mark
    // where the second ends.
    KoJvmObjectRec* a = ko_jvm_new_array(t.vm, la, 3);
    KoJvmObjectRec* b = ko_jvm_new_byte_array(t.vm, 5);
    KoJvmObjectRec* c = ko_jvm_new_byte_array(t.vm, 1);
    ASSERT_TRUE(a && b && c);
    // long[3]: 32 + 24 bytes; byte[5]: 28 + 5 + 3 rounded down to 36.
    EXPECT_EQ(reinterpret_cast<unsigned char*>(b) - reinterpret_cast<unsigned char*>(a), 56);
    EXPECT_EQ(reinterpret_cast<unsigned char*>(c) - reinterpret_cast<unsigned char*>(b), 36);
}

TEST(ClassFile, NativesBindByPositionThenByRegistry)
{
    TestVm t;
    // Lambdas that convert to plain function pointers cannot capture, so the counters need static
    // storage.
    static int calls[3];
    KoJvmNative first = [](KoJvmRec*, KoJvmClassRec*, KoJvmCat1ValueUnion*, KoJvmCat1ValueUnion*, KoJvmCompletion c,
                           KoJvmThread* th, void*) { ++calls[0]; ko_ret_int(c, th, 1); };
    KoJvmNative second = [](KoJvmRec*, KoJvmClassRec*, KoJvmCat1ValueUnion*, KoJvmCat1ValueUnion*, KoJvmCompletion c,
                            KoJvmThread* th, void*) { ++calls[1]; ko_ret_int(c, th, 2); };
    KoJvmNative third = [](KoJvmRec*, KoJvmClassRec*, KoJvmCat1ValueUnion*, KoJvmCat1ValueUnion*, KoJvmCompletion c,
                           KoJvmThread* th, void*) { ++calls[2]; ko_ret_int(c, th, 3); };
    ClassFileWriter w("N");
    for (const char* n : {"a", "b", "c"}) {
        ClassFileMethod m;
        m.name = n;
        m.desc = "()I";
        // Public, static and native (0x0001, 0x0008 and 0x0100), so the methods carry no bytecode
        // and need a bound function.
        m.access = 0x0109;
        w.add_method(m);
    }
    std::vector<std::uint8_t> bytes = w.bytes();
    // The key joins class, method name and descriptor. It is registered before the class is
    // defined, ready for the method that the table does not reach.
    ko_jvm_register_native(t.vm, "N.c()I", third);
    // Entries follow the order in which the methods were added: a gets the first and b the second.
    // With a count of 2, c has no entry and falls to the registry.
    KoJvmNative table[] = {first, second};
    KoJvmClassRec* c = ko_jvm_define_built_in_class(t.vm, 0, bytes.data(), bytes.size(), table, 2);
    ASSERT_TRUE(c);
    // Each function returns its own number, so the value tells which one was bound.
    EXPECT_EQ(t.call("N", "a", "()I").value[0].i, 1);
    EXPECT_EQ(t.call("N", "b", "()I").value[0].i, 2);
    EXPECT_EQ(t.call("N", "c", "()I").value[0].i, 3);
}

TEST(ClassFile, BuiltInNeedsItsSuperclassFirst)
{
    TestVm t;
    std::vector<std::uint8_t> bytes = simple_class("Child", "NotDefined");
    // The missing superclass shows up as a null result here, not as a Java exception. Child has no
    // native methods, hence the empty table.
    EXPECT_EQ(ko_jvm_define_built_in_class(t.vm, 0, bytes.data(), bytes.size(), nullptr, 0), nullptr);
}

TEST(Symbols, InterningIsIdempotent)
{
    TestVm t;
    KoJvmSymbol* a = ko_jvm_intern(t.vm, "abc", 3, false);
    // One call passes a length and the other a terminated string, yet both give the same pointer,
    // so equal names can be compared by address.
    KoJvmSymbol* b = ko_jvm_intern_cstr(t.vm, "abc", false);
    EXPECT_EQ(a, b);
    EXPECT_NE(a, ko_jvm_intern(t.vm, "abd", 3, false));
}

TEST(Symbols, StaticSymbolKeepsTheBytesInTheArena)
{
    TestVm t;
    char* bytes = static_cast<char*>(ko_jvm_arena_alloc(8));
    // Seven bytes include the terminator, while the symbol's length of 6 leaves it out.
    std::memcpy(bytes, "static", 7);
    KoJvmSymbol* s = ko_jvm_intern(t.vm, bytes, 6, true);
    ASSERT_NE(s, nullptr);
    // With the last argument true the symbol refers to the caller's bytes instead of a copy, so
    // they must live as long as the symbol; arena memory is used for that.
    EXPECT_EQ(ko_sym_bytes(s), bytes);
    // Looking the name up from another buffer, with the flag false, still finds the existing
    // symbol.
    EXPECT_EQ(ko_jvm_intern(t.vm, "static", 6, false), s);
}

TEST(Heap, ArraySizesAndTheDefaultAreas)
{
    TestVm t(131072);
    // The heap is split into four equal areas: 131072 / 4 = 32768.
    EXPECT_EQ(t.vm->area_size, 32768u);
    KoJvmObjectRec* longs = ko_jvm_new_array(t.vm, ko_jvm_class_for_descriptor(t.vm, "[J", 2), 3);
    KoJvmObjectRec* bytes = ko_jvm_new_array(t.vm, ko_jvm_class_for_descriptor(t.vm, "[B", 2), 5);
    ASSERT_NE(longs, nullptr);
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(ko_jvm_object_size(longs), 56u);
    // 28 header bytes plus 5 elements make 33, rounded up to a multiple of four.
    EXPECT_EQ(ko_jvm_object_size(bytes), 36u);
}

TEST(Heap, AllocationBeyondGenerationZeroFails)
{
    TestVm t(131072);
    KoJvmClassRec* ba = ko_jvm_class_for_descriptor(t.vm, "[B", 2);
    // 40000 bytes exceed a whole area of 32768, so no collection could make room. The small array
    // after it shows that the failed request leaves the heap usable.
    EXPECT_EQ(ko_jvm_new_array(t.vm, ba, 40000), nullptr);
    EXPECT_NE(ko_jvm_new_array(t.vm, ba, 100), nullptr);
}

TEST(Monitors, RecursionLimitAndHandOver)
{
    TestVm t;
    KoJvmThread* other = ko_jvm_new_thread(t.vm, 0);
    KoJvmObjectRec* o = ko_jvm_new_object(t.vm, ko_jvm_find_class(t.vm, "java/lang/Object", 16));
    for (int i = 0; i < 255; ++i)
        ASSERT_TRUE(ko_jvm_monitor_enter(t.thread, o));
    // 255 nested entries are the limit; the next is refused and leaves the count as it was, which
    // is why exactly 255 exits release the monitor below.
    EXPECT_FALSE(ko_jvm_monitor_enter(t.thread, o));
    // True here means the request was accepted, not that the monitor is owned: the second thread
    // is left waiting and the owner stays the same.
    EXPECT_TRUE(ko_jvm_monitor_enter(other, o));
    EXPECT_EQ(o->monitor_owner, ko_ref(t.thread));
    for (int i = 0; i < 255; ++i)
        ASSERT_TRUE(ko_jvm_monitor_exit(t.thread, o));
    // The last exit passes ownership straight to the waiting thread with a count of 1; that thread
    // does not call enter again.
    EXPECT_EQ(o->monitor_owner, ko_ref(other));
    EXPECT_EQ(o->monitor_count, 1);
}

} // namespace

namespace {

// Load callback: data must point to a class pointer that outlives the load. A failed load stores
// null.
void loaded(KoJvmClassRec* c, KoJvmObjectRec* e, void* data)
{
    *static_cast<KoJvmClassRec**>(data) = e ? nullptr : c;
}

std::uint8_t state_of(TestVm& t, const char* name)
{
    KoJvmClassRec* c = ko_jvm_find_class(t.vm, name, std::strlen(name));
    // 0xFF stands for a class that was not found, so it differs from the states compared below.
    return c ? c->state : 0xFF;
}

} // namespace

TEST(ClassStates, LoadingLinksAndTheFirstCallInitialises)
{
    TestVm t;
    t.add_folder(KOJVM_BAD);
    KoJvmClassRec* c = nullptr;
    ko_jvm_load_class_async(t.thread, "ReentrantInit", 13, false, loaded, &c);
    // The load completes, and the callback fills c, while the VM runs; c must stay in scope until
    // then.
    ko_jvm_run(t.vm);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->state, KO_JVM_CLASS_LINKED);
    // The initialiser's own call into the class goes on at once and sees
    // the field before the initialiser set it.
    TestVm::Result r = t.call("ReentrantInit", "run", "()I");
    ASSERT_TRUE(r.done);
    EXPECT_EQ(r.exception_class(), "");
    EXPECT_EQ(r.value[0].i, 5);
    EXPECT_EQ(state_of(t, "ReentrantInit"), KO_JVM_CLASS_INITIALIZED);
}

TEST(ClassStates, AFailedInitialiserLeavesTheClassErroneous)
{
    TestVm t;
    t.add_folder(KOJVM_BAD);
    // The superclass's initialiser runs first and fails.
    EXPECT_EQ(t.call("SubOfFailed", "run", "()I").exception_class(), "java/lang/ExceptionInInitializerError");
    EXPECT_EQ(state_of(t, "InitFails"), KO_JVM_CLASS_ERRONEOUS);
    EXPECT_EQ(t.call("InitFails", "run", "()I").exception_class(), "java/lang/NoClassDefFoundError");
    EXPECT_EQ(t.call("SubOfFailed", "run", "()I").exception_class(), "java/lang/NoClassDefFoundError");
    EXPECT_NE(state_of(t, "SubOfFailed"), KO_JVM_CLASS_INITIALIZED);
}

TEST(ClassStates, FieldsAreLaidOutInFileOrderEachAlignedToItsSize)
{
    TestVm t;
    t.add_folder(KOJVM_BAD);
    ASSERT_EQ(t.call("Layout", "run", "()I").exception_class(), "");
    KoJvmClassRec* c = ko_jvm_find_class(t.vm, "Layout", 6);
    ASSERT_NE(c, nullptr);
    // Fields start after a 24-byte header. b takes byte 24, i moves up from 25 to 28, c follows at
    // 32, and l moves up from 33 to 40, so the instance ends at 48.
    EXPECT_EQ(ko_jvm_find_field(t.vm, c, "b", "B")->offset, 24u);
    EXPECT_EQ(ko_jvm_find_field(t.vm, c, "i", "I")->offset, 28u);
    EXPECT_EQ(ko_jvm_find_field(t.vm, c, "c", "B")->offset, 32u);
    EXPECT_EQ(ko_jvm_find_field(t.vm, c, "l", "J")->offset, 40u);
    EXPECT_EQ(c->instance_size, 48u);
}

// Modified UTF-8 in the constant pool: code points up to U+FFFF, the
// two-byte NUL and three-byte surrogates pass; anything else is a format
// error.
TEST(ClassFile, ConstantTextMustBeWellFormedUtf8)
{
    // The rejected rows cover bytes that can never occur in UTF-8, a continuation byte with no
    // lead, a sequence broken off by an ASCII byte or by the end of the text, and a four-byte
    // form, which is ordinary UTF-8 but not modified UTF-8.
    struct {
        const char* bytes; // four bytes in place of "QQQQ"
        const char* error;
    } cases[] = {
        {"QQQQ", ""},
        {"\xC0\x80QQ", ""},
        {"\xED\xA0\xBDQ", ""},
        {"Q\xE2\x82\xAC", ""},
        {"\xFEQQQ", "java/lang/ClassFormatError"},
        {"\xFFQQQ", "java/lang/ClassFormatError"},
        {"\x80QQQ", "java/lang/ClassFormatError"},
        {"Q\xE2\x82Q", "java/lang/ClassFormatError"},
        {"QQQ\xC3", "java/lang/ClassFormatError"},
        {"\xF0\x9F\x98\x80", "java/lang/ClassFormatError"},
    };
    std::ifstream in(std::string(KOJVM_BAD) + "/Utf.class", std::ios::binary);
    const std::vector<std::uint8_t> original{std::istreambuf_iterator<char>(in), {}};
    const std::string marker = "QQQQ";
    auto at = std::search(original.begin(), original.end(), marker.begin(), marker.end());
    // An unreadable file gives an empty vector, which has no marker either, so this stops that
    // case too.
    ASSERT_NE(at, original.end());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        std::vector<std::uint8_t> bytes = original;
        // The replacement has the marker's length, so the length stored in front of the text and
        // all later offsets stay right.
        std::memcpy(bytes.data() + (at - original.begin()), c.bytes, 4);
        TestVm t;
        t.add_class("Utf", bytes);
        EXPECT_EQ(t.call("Utf", "run", "()I").exception_class(), c.error);
    }
}

// Strings to the system are UTF-8 (a surrogate pair one 4-byte sequence, a
// lone surrogate U+FFFD); class-file symbols keep modified UTF-8. Both
// forms come back as the same units.
TEST(Strings, Utf8AndModifiedUtf8)
{
    TestVm t;
    // U+1F600 shows how the forms differ: less 0x10000 it is 0xF600, whose upper ten bits give
    // D83D and lower ten DE00. UTF-8 writes one sequence, F0 9F 98 80; the modified form writes
    // each half separately, ED A0 BD and ED B8 80. A low half before a high one is no pair, so it
    // becomes two U+FFFD. NUL stays one zero byte in UTF-8 but is C0 80 in the modified form.
    struct Case {
        std::u16string units;
        std::string utf8;
        std::string modified;
    } cases[] = {
        {u"Ab", "Ab", "Ab"},
        {u"\u00E9\u20AC", "\xC3\xA9\xE2\x82\xAC", "\xC3\xA9\xE2\x82\xAC"},
        {u"f\U0001F600r", "f\xF0\x9F\x98\x80r", "f\xED\xA0\xBD\xED\xB8\x80r"},
        {u"\U0010FFFF", "\xF4\x8F\xBF\xBF", "\xED\xAF\xBF\xED\xBF\xBF"},
        {std::u16string(1, char16_t(0xD83D)) + u"x", "\xEF\xBF\xBDx", "\xED\xA0\xBDx"},
        {u"x" + std::u16string(1, char16_t(0xDE00)), "x\xEF\xBF\xBD", "x\xED\xB8\x80"},
        {std::u16string(1, char16_t(0xDE00)) + std::u16string(1, char16_t(0xD83D)), "\xEF\xBF\xBD\xEF\xBF\xBD",
         "\xED\xB8\x80\xED\xA0\xBD"},
        {std::u16string(1, u'\0') + u"a", std::string("\0a", 2), "\xC0\x80" "a"},
    };
    auto units_of = [&](KoJvmObjectRec* s) {
        // Built from pointer and length, so a zero unit inside the string is kept.
        return std::u16string(reinterpret_cast<const char16_t*>(ko_jvm_string_chars(t.vm, s)),
                              std::size_t(ko_jvm_string_length(t.vm, s)));
    };
    for (const Case& c : cases) {
        // The length counts UTF-16 units, so U+1F600 takes two. Filling the units directly
        // bypasses the decoder and allows lone surrogates.
        KoJvmObjectRec* s = ko_jvm_new_string(t.vm, std::int32_t(c.units.size()));
        ASSERT_TRUE(s);
        std::memcpy(ko_jvm_string_chars(t.vm, s), c.units.data(), c.units.size() * 2);
        std::size_t n = 0;
        char* text = ko_jvm_string_to_utf8(t.vm, s, &n);
        // The reported length is used because the text may contain a zero byte.
        EXPECT_EQ(std::string(text, n), c.utf8) << c.modified;
        ko_jvm_free_utf8(text);
        text = ko_jvm_string_to_modified_utf8(t.vm, s, &n);
        EXPECT_EQ(std::string(text, n), c.modified) << c.modified;
        ko_jvm_free_utf8(text);
        // A lone surrogate survives only the modified form.
        const bool paired = c.utf8.find("\xEF\xBF\xBD") == std::string::npos;
        // No case contains U+FFFD itself, so its bytes in the expected UTF-8 mean that a surrogate
        // was replaced and the original units cannot come back.
        if (paired) {
            EXPECT_EQ(units_of(ko_jvm_new_string_utf8(t.vm, c.utf8.data(), c.utf8.size())), c.units) << c.modified;
        }
        // The same decoder takes the modified form: each three-byte surrogate becomes one unit,
        // and C0 80 becomes zero.
        EXPECT_EQ(units_of(ko_jvm_new_string_utf8(t.vm, c.modified.data(), c.modified.size())), c.units)
            << c.modified;
    }
    // Beyond U+10FFFF (a 5-byte form) there is no Java character.
    EXPECT_EQ(units_of(ko_jvm_new_string_utf8(t.vm, "a\xF8\x88\x80\x80\x80", 6)), u"a\uFFFD");
}
