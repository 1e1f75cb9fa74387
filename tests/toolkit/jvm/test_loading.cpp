// Loading runs on the requesting thread as scheduler states: a class loader
// may answer later, and threads that need a class another thread is loading
// wait for it.
#include "tools/mapgen/classfile_writer.h"
#include "toolkit/javart/javart_natives.h"
#include "toolkit/jvm/kojvm_classfile.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

using namespace kojvm_classfile;

namespace {

// Built-in classes are answered at once; the test's classes only when the
// test delivers them, as a loader reading a card would.
class LateLoader {
public:
    // The VM gets this object's address as loader data and passes it back to load() on each
    // request, so the loader must stay where it is for as long as the VM lives.
    LateLoader()
    {
        KoJvmParams p{};
        p.loader = &LateLoader::load;
        p.loader_data = this;
        p.heap_size = 4u << 20;
        p.stack_size = 64 * 1024;
        vm = ko_jvm_create(&p);
    }
    ~LateLoader() { ko_jvm_destroy(vm); }

    // One unanswered request. The completion has to be called with the same data pointer the VM
    // handed over, so both are kept together.
    struct Pending {
        std::string name;
        KoJvmLoaderCompletion completion;
        void* data;
    };
    // Answers request i, an index into pending. A name without an entry in classes is answered
    // with null bytes and 0 as the third argument, which reports the class as not found.
    void deliver(std::size_t i)
    {
        // Copied and erased before the completion runs, because the completion can carry the load
        // on and call load() again. That appends to pending, and would invalidate a reference into
        // the vector.
        Pending p = pending[i];
        pending.erase(pending.begin() + std::ptrdiff_t(i));
        auto it = classes.find(p.name);
        if (it == classes.end())
            p.completion(nullptr, 0, 0, p.data);
        else
            p.completion(it->second.data(), it->second.size(), 1, p.data);
    }

    KoJvmRec* vm = nullptr;
    std::map<std::string, std::vector<std::uint8_t>> classes;
    std::vector<Pending> pending;
    // Unlike pending, this keeps names after delivery, so a test can see the order of the requests
    // and that no class was requested twice.
    std::vector<std::string> asked;

private:
    static void load(const char* path, std::size_t length, KoJvmLoaderCompletion completion, void* data, void* self)
    {
        LateLoader* l = static_cast<LateLoader*>(self);
        // The path ends in .class, whose six characters are cut off: "H.class" has length 7 and
        // leaves "H".
        std::string name(path, length - 6);
        for (int i = 0; i < ko_jvm_embedded_class_count; ++i)
            if (name == ko_jvm_embedded_classes[i].name) {
                // Answered before load() returns, so the VM must accept a completion from inside
                // the loader call. The cast is needed because the completion takes a non-const
                // pointer.
                completion(const_cast<unsigned char*>(ko_jvm_embedded_bytes(ko_jvm_embedded_classes[i])),
                           ko_jvm_embedded_classes[i].length, 1, data);
                return;
            }
        l->asked.push_back(name);
        l->pending.push_back({name, completion, data});
    }
};

std::vector<std::uint8_t> returning(const std::string& name, const std::string& super, int value)
{
    ClassFileWriter w(name, super);
    ClassFileMethod m;
    m.name = "run";
    m.desc = "()I";
    m.code = {BIPUSH, std::uint8_t(value), IRETURN};
    w.add_method(m);
    return w.bytes();
}

struct Outcome {
    bool done = false;
    int value = 0;
    std::string error;
};

// With an exception, only the name of its class is kept, in the slashed form; v is read only when
// there is none.
void finished(KoJvmCat1ValueUnion* v, KoJvmObjectRec* e, void* data)
{
    Outcome* o = static_cast<Outcome*>(data);
    o->done = true;
    if (e) {
        KoJvmSymbol* n = ko_jvm_class_name(ko_jvm_class(e));
        o->error.assign(ko_sym_bytes(n), ko_sym_len(n));
    } else {
        o->value = v[0].i;
    }
}

// Runs as far as it can before returning: a missing class is already in asked when the test looks.
// The outcome must outlive the call, since finished may write to it from a later deliver().
void call(KoJvmThread* t, const char* cls, Outcome* o)
{
    ko_jvm_invoke_static_async(t, 0, cls, 0, "run", 0, "()I", 0, nullptr, finished, o);
}

TEST(Loading, LoaderAnswersLaterForTheClassAndItsSuperclass)
{
    LateLoader l;
    ASSERT_TRUE(l.vm);
    l.classes["A"] = returning("A", "java/lang/Object", 1);
    l.classes["B"] = returning("B", "A", 2);
    KoJvmThread* t = ko_jvm_new_thread(l.vm, 0);
    Outcome o;
    call(t, "B", &o);
    EXPECT_FALSE(o.done);
    // Only B so far: the name of its superclass is known once B's bytes have been read.
    ASSERT_EQ(l.asked, std::vector<std::string>{"B"});
    l.deliver(0); // B arrives; its superclass is asked for next
    EXPECT_FALSE(o.done);
    ASSERT_EQ(l.asked, (std::vector<std::string>{"B", "A"}));
    l.deliver(0);
    EXPECT_TRUE(o.done);
    EXPECT_EQ(o.error, "");
    EXPECT_EQ(o.value, 2);
}

TEST(Loading, SecondThreadWaitsForTheLoadInProgress)
{
    LateLoader l;
    l.classes["C"] = returning("C", "java/lang/Object", 3);
    l.classes["D"] = returning("D", "C", 4);
    KoJvmThread* first = ko_jvm_new_thread(l.vm, 0);
    KoJvmThread* second = ko_jvm_new_thread(l.vm, 0);
    Outcome a, b;
    call(first, "D", &a);
    ASSERT_EQ(l.asked.size(), 1u);
    l.deliver(0); // D bound while its superclass C is asked for
    call(second, "D", &b);
    EXPECT_FALSE(b.done);
    EXPECT_EQ(l.asked, (std::vector<std::string>{"D", "C"})); // D is not asked for twice
    // The one delivery of C completes D for both threads. The result 4 comes from D's own run,
    // which hides the 3 of C.
    l.deliver(0);
    EXPECT_TRUE(a.done && b.done);
    EXPECT_EQ(a.value, 4);
    EXPECT_EQ(b.value, 4);
}

TEST(Loading, FailureLeavesTheNameFreeAndWakesWaiters)
{
    LateLoader l;
    l.classes["E"] = returning("E", "Missing", 5);
    KoJvmThread* first = ko_jvm_new_thread(l.vm, 0);
    KoJvmThread* second = ko_jvm_new_thread(l.vm, 0);
    Outcome a, b;
    call(first, "E", &a);
    l.deliver(0); // E bound; Missing asked for
    call(second, "E", &b);
    // E left pending when it was delivered, so index 0 is now Missing, which has no entry in
    // classes.
    l.deliver(0); // Missing is not there
    EXPECT_TRUE(a.done);
    EXPECT_EQ(a.error, "java/lang/NoClassDefFoundError");
    // The half-loaded E must be gone from the class table, or the waiter would find a class
    // without its superclass instead of loading it afresh.
    EXPECT_EQ(ko_jvm_find_class(l.vm, "E", 1), nullptr);
    // The waiter tries again itself, and fails the same way.
    while (!l.pending.empty())
        l.deliver(0);
    EXPECT_TRUE(b.done);
    EXPECT_EQ(b.error, "java/lang/NoClassDefFoundError");
}

// F needs G and G needs F, both on one thread. Waiting for the load in progress would never end
// here, so the circle has to be recognised and reported as an error.
TEST(Loading, CircleOfSuperclassesAnsweredLater)
{
    LateLoader l;
    l.classes["F"] = returning("F", "G", 6);
    l.classes["G"] = returning("G", "F", 7);
    KoJvmThread* t = ko_jvm_new_thread(l.vm, 0);
    Outcome o;
    call(t, "F", &o);
    while (!l.pending.empty())
        l.deliver(0);
    EXPECT_TRUE(o.done);
    EXPECT_EQ(o.error, "java/lang/ClassCircularityError");
    EXPECT_EQ(ko_jvm_find_class(l.vm, "F", 1), nullptr);
    EXPECT_EQ(ko_jvm_find_class(l.vm, "G", 1), nullptr);
}

} // namespace

namespace {

TEST(Loading, ForNameLoadsAndInitialisesOnTheCallingThread)
{
    LateLoader l;
    // H's initialiser sets v to 9.
    ClassFileWriter h("H");
    h.add_static_field("v", "I");
    ClassFileMethod clinit;
    clinit.name = "<clinit>";
    clinit.desc = "()V";
    // Static, as a class initialiser has to be.
    clinit.access = 0x0008;
    std::uint16_t v = h.field_ref("H", "v", "I");
    // Constant pool indexes in bytecode are two bytes, high byte first, hence the shift and the
    // truncating cast.
    clinit.code = {BIPUSH, 9, PUTSTATIC, std::uint8_t(v >> 8), std::uint8_t(v), RETURN};
    h.add_method(clinit);
    l.classes["H"] = h.bytes();
    // U.run: Class.forName("H"); return H.v. U.missing: Class.forName("Nowhere").
    ClassFileWriter u("U");
    std::uint16_t for_name = u.method_ref("java/lang/Class", "forName", "(Ljava/lang/String;)Ljava/lang/Class;");
    std::uint16_t hv = u.field_ref("H", "v", "I");
    for (auto [method, target] : {std::pair<const char*, const char*>{"run", "H"}, {"missing", "Nowhere"}}) {
        std::uint16_t name = u.string(target);
        ClassFileMethod m;
        m.name = method;
        m.desc = "()I";
        // The Class that forName returns is popped, as only the load matters; then H.v is the
        // result. The method missing has the same code, but the exception leaves it before
        // GETSTATIC is reached.
        m.code = {LDC_W, std::uint8_t(name >> 8), std::uint8_t(name), INVOKESTATIC, std::uint8_t(for_name >> 8),
                  std::uint8_t(for_name), POP, GETSTATIC, std::uint8_t(hv >> 8), std::uint8_t(hv), IRETURN};
        u.add_method(m);
    }
    l.classes["U"] = u.bytes();
    KoJvmThread* t = ko_jvm_new_thread(l.vm, 0);
    Outcome o;
    call(t, "U", &o);
    while (!l.pending.empty())
        l.deliver(0);
    EXPECT_TRUE(o.done);
    EXPECT_EQ(o.error, "");
    // 9 is what the initialiser stored; a static int that was never initialised would read 0.
    EXPECT_EQ(o.value, 9);
    // H appears once although both forName and GETSTATIC name it.
    EXPECT_EQ(l.asked, (std::vector<std::string>{"U", "H"}));

    Outcome missing;
    ko_jvm_invoke_static_async(t, 0, "U", 0, "missing", 0, "()I", 0, nullptr, finished, &missing);
    while (!l.pending.empty())
        l.deliver(0);
    EXPECT_TRUE(missing.done);
    // A name looked up by forName fails with this exception, not with the NoClassDefFoundError
    // that a missing superclass gives above.
    EXPECT_EQ(missing.error, "java/lang/ClassNotFoundException");
}

} // namespace
