// The handle streams' natives on a handle that would block: the Java call
// waits on the toolkit's loop and completes from its callback.
#include <gtest/gtest.h>

#include "jvm_test_vm.h"
#include "lib/io/koeloop.h"
#include "toolkit/javart/javart_lang.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

// A handle that reports -2 (would block) until it is opened, then reads
// from its input and takes at most `chunk` bytes per write.
struct GateHandle {
    bool open = false;
    bool keep_open = false;
    std::string input;
    std::string output;
    std::size_t chunk = 1 << 20;
    int blocked_reads = 0;
    int blocked_writes = 0;

    static long read(void* user, void* buffer, std::size_t count)
    {
        auto* g = static_cast<GateHandle*>(user);
        if (!g->open) {
            ++g->blocked_reads;
            return -2;
        }
        const std::size_t n = std::min(count, g->input.size());
        std::memcpy(buffer, g->input.data(), n);
        g->input.erase(0, n);
        return static_cast<long>(n);
    }
    static long write(void* user, const void* bytes, std::size_t count)
    {
        auto* g = static_cast<GateHandle*>(user);
        if (!g->open) {
            ++g->blocked_writes;
            return -2;
        }
        const std::size_t n = std::min(count, g->chunk);
        g->output.append(static_cast<const char*>(bytes), n);
        g->open = g->keep_open; // the next write blocks again
        return static_cast<long>(n);
    }
    static bool ready(void* user, int, const KoHandleOps*) { return static_cast<GateHandle*>(user)->open; }
};

const KoHandleOps kGateOps = {nullptr, GateHandle::read, GateHandle::write, nullptr, nullptr, nullptr,
                              nullptr, nullptr, nullptr,   GateHandle::ready, nullptr, nullptr};

class HandleWait : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(t.vm);
        ASSERT_TRUE(ko_jvm_define_system_classes(t.vm));
        ASSERT_TRUE(ko_jvm_init_reflection(t.vm));
        ASSERT_TRUE(ko_jvm_define_stream_classes(t.vm));
        ASSERT_TRUE(ko_eloop_init());
        renew_handle();
    }
    void TearDown() override
    {
        for (KoHandle* h : handles)
            ko_handle_release(h);
        ko_eloop_done();
    }
    // A fresh handle over the gate (its buffer empty).
    void renew_handle()
    {
        handle = ko_handle_create(&kGateOps, &gate);
        ASSERT_TRUE(handle);
        handles.push_back(handle);
    }

    // A stream object of the class over the gate handle (which the test
    // keeps and releases).
    KoJvmObjectRec* stream(const char* cls)
    {
        KoJvmClassRec* c = ko_jvm_find_class(t.vm, cls, std::strlen(cls));
        EXPECT_TRUE(c);
        KoJvmObjectRec* o = ko_jvm_new_object(t.vm, c);
        KoJvmFieldRec* f = ko_jvm_find_field(t.vm, c, "nativeHandle", "J");
        EXPECT_TRUE(f);
        ko_jvm_set_field_pointer(t.vm, o, f, handle);
        return o;
    }
    template <typename... A>
    void call(TestVm::Result& r, KoJvmObjectRec* receiver, const char* name, const char* desc, A... args)
    {
        ko_jvm_invoke_virtual_async(t.thread, 0, receiver, name, 0, desc, 0, nullptr, &HandleWait::done, &r, args...);
        ko_jvm_run(t.vm);
    }
    static void done(KoJvmCat1ValueUnion* v, KoJvmObjectRec* e, void* d)
    {
        auto* r = static_cast<TestVm::Result*>(d);
        r->done = true;
        r->exception = e;
        if (v && !e)
            r->value[0] = v[0];
    }
    // One pass of the loop without blocking.
    static void poll() { ko_eloop_run(nullptr, true, false); }

    TestVm t;
    GateHandle gate;
    KoHandle* handle = nullptr;
    std::vector<KoHandle*> handles;
};

TEST_F(HandleWait, ReadsCompleteOnceTheHandleIsReadable)
{
    struct Case {
        const char* desc;
        int expected; // the byte, or the count read into the array
    } cases[] = {{"()I", 'k'}, {"([BII)I", 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.desc);
        renew_handle();
        gate.open = false;
        gate.input = "kes";
        KoJvmObjectRec* in = stream("org/kotools/ko/io/HandleInputStream");
        KoJvmObjectRec* bytes = ko_jvm_new_byte_array(t.vm, 8);
        TestVm::Result r;
        if (std::strcmp(c.desc, "()I") == 0)
            call(r, in, "read", c.desc);
        else
            call(r, in, "read", c.desc, bytes, 2, 5);
        EXPECT_FALSE(r.done); // the thread waits
        poll();                // still not readable: the wait stays
        EXPECT_FALSE(r.done);
        gate.open = true;
        poll();
        ASSERT_TRUE(r.done);
        EXPECT_EQ(r.exception_class(), "");
        EXPECT_EQ(r.value[0].i, c.expected);
        if (c.expected == 3) {
            EXPECT_EQ(std::string(reinterpret_cast<char*>(ko_jvm_byte_array_data(t.vm, bytes)) + 2, 3), "kes");
        }
    }
}

TEST_F(HandleWait, WritesGoOnAfterEachWaitUntilEveryByteIsOut)
{
    gate.chunk = 3;
    KoJvmObjectRec* out = stream("org/kotools/ko/io/HandleOutputStream");
    // More than the handle's buffer, so the bytes reach the handle's write.
    std::string text(5000, 'x');
    text.replace(0, 8, "kestrova");
    KoJvmObjectRec* bytes = ko_jvm_new_byte_array(t.vm, static_cast<std::int32_t>(text.size()));
    std::memcpy(ko_jvm_byte_array_data(t.vm, bytes), text.data(), text.size());
    TestVm::Result r;
    call(r, out, "write", "([BII)V", bytes, 0, static_cast<int>(text.size()));
    int passes = 0;
    while (!r.done && passes < 10000) {
        gate.open = true;
        poll();
        ++passes;
    }
    ASSERT_TRUE(r.done);
    EXPECT_EQ(r.exception_class(), "");
    // The tail that fits the handle's buffer goes out with its flush.
    gate.open = gate.keep_open = true;
    EXPECT_TRUE(ko_handle_flush(handle));
    EXPECT_EQ(gate.output, text);
    EXPECT_GT(gate.blocked_writes, 1); // it did wait in between
}

TEST_F(HandleWait, ASecondReadWaitOnTheHandleFails)
{
    KoJvmObjectRec* in = stream("org/kotools/ko/io/HandleInputStream");
    TestVm::Result first, second;
    call(first, in, "read", "()I");
    EXPECT_FALSE(first.done);
    KoJvmThread* other = ko_jvm_new_thread(t.vm, 0);
    ASSERT_TRUE(other);
    ko_jvm_invoke_virtual_async(other, 0, in, "read", 0, "()I", 0, nullptr, &HandleWait::done, &second);
    ko_jvm_run(t.vm);
    ASSERT_TRUE(second.done);
    EXPECT_EQ(second.exception_class(), "java/io/IOException");
    // The first wait is still the registered one and completes.
    gate.input = "a";
    gate.open = true;
    poll();
    ASSERT_TRUE(first.done);
    EXPECT_EQ(first.value[0].i, 'a');
}

} // namespace
