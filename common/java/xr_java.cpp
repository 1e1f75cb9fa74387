/*
 * Connects the Java VM to the program's strings and event loop. Strings are converted between
 * UTF-16 and whole code points. VM timeouts become one-shot handlers on the loop that
 * start_time_slices takes from the host. When a time slice ends, on_pause queues a GLib idle
 * source, and on_resume continues the VM from there, so other events get their turn in between.
 */
#include "common/java/xr_java.h"

#include <glib.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "common/base/xr_loopwork.h"
#include "common/os/xr_eventhandler.h"
#include "common/os/xr_eventloopbase.h"
#include "lib/io/kohandle.h"

namespace {

// Shared by all XrJava instances; while it is null, timer_hook reports failure.
XrEventloopBase* g_timer_loop = nullptr;

// One VM timeout on the event loop: calls the VM's function when it fires
// and deletes itself.
class XrJavaTimeout : public XrEventHandler {
public:
    XrJavaTimeout(KoJvmTimerFn fn, void* data) : fn(fn), data(data) {}
    void execute(XrEventloopBase*, void*) override
    {
        // Copied out because the members are gone after delete this, and the handler is freed
        // before the VM's function runs.
        KoJvmTimerFn f = fn;
        void* d = data;
        delete this;
        f(1, d);
    }
    // Removed unfired (the loop going away): the VM is not called any more.
    void cancelled(XrEventloopBase*, void*) override { delete this; }

private:
    KoJvmTimerFn fn;
    void* data;
};

} // namespace

XrJava::~XrJava() { stop_time_slices(); }

void XrJava::unwrap_string(KoJvmRec* vm, void* str, XrString& out)
{
    if (str == nullptr)
        ko_fatal("%s", "str");
    auto* s = static_cast<KoJvmObjectRec*>(str);
    const std::int32_t n = ko_jvm_string_length(vm, s);
    const std::uint16_t* chars = ko_jvm_string_chars(vm, s);
    std::vector<TCHAR> wide;
    wide.reserve(std::size_t(n));
    for (std::int32_t i = 0; i < n; ++i) {
        std::uint32_t c = chars[i];
        // A surrogate pair becomes one code point: D83D DE00 gives 0x10000 + 0xF400 + 0x200 =
        // 0x1F600. The ++i consumes the second half; a lone half becomes U+FFFD below.
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < n && chars[i + 1] >= 0xDC00 && chars[i + 1] < 0xE000)
            c = 0x10000 + ((c - 0xD800) << 10) + (chars[++i] - 0xDC00u);
        else if (c >= 0xD800 && c < 0xE000)
            c = 0xFFFD;
        wide.push_back(static_cast<TCHAR>(c));
    }
    out = XrString();
    if (!wide.empty())
        out.assign(wide.data(), int(wide.size()));
}

KoJvmObjectRec* XrJava::wrap_string(KoJvmRec* vm, const XrString& text)
{
    std::u16string units;
    units.reserve(std::size_t(text.length()));
    for (int i = 0; i < text.length(); ++i) {
        std::uint32_t c = static_cast<std::uint32_t>(text.c_str()[i]);
        if (c >= 0x10000 && c <= 0x10FFFF) {
            // The reverse split: 0x1F600 leaves 0xF600, which gives D83D and DE00.
            c -= 0x10000;
            units.push_back(char16_t(0xD800 + (c >> 10)));
            units.push_back(char16_t(0xDC00 + (c & 0x3FF)));
        } else {
            units.push_back(char16_t(c > 0xFFFF ? 0xFFFD : c));
        }
    }
    // The result can be null, and no global reference is taken on it here.
    KoJvmObjectRec* s = ko_jvm_new_string(vm, std::int32_t(units.size()));
    if (s != nullptr && !units.empty())
        std::memcpy(ko_jvm_string_chars(vm, s), units.data(), units.size() * 2);
    return s;
}

void XrJava::timer_hook(std::int64_t delay_us, KoJvmTimerFn fn, void* data)
{
    if (delay_us < 0)
        delay_us = 0;
    std::unique_ptr<XrJavaTimeout> handler(new (std::nothrow) XrJavaTimeout(fn, data));
    if (handler == nullptr) {
        fn(0, data);
        return;
    }
    // Rounds down to whole milliseconds: 1234567 gives 1 s and 234 ms.
    const int seconds = static_cast<int>(delay_us / 1000000);
    const int millis = static_cast<int>((delay_us % 1000000) / 1000);
    if (g_timer_loop == nullptr || !g_timer_loop->add_timeout(seconds, millis, handler.get(), nullptr)) {
        handler.reset();
        // The first argument tells the VM the outcome: 0 when no timeout could be set, called
        // before this hook returns, and 1 when it fired.
        fn(0, data);
        return;
    }
    handler.release(); // deletes itself when it fires or is cancelled
}

void XrJava::start_time_slices(std::int64_t slice_us)
{
    if (host != nullptr)
        g_timer_loop = host->java_event_loop();
    if (vm != nullptr)
        ko_jvm_set_time_slice(vm, slice_us, &XrJava::on_pause, this);
}

void XrJava::stop_time_slices()
{
    // The queued source holds a raw pointer to this object, so it must be removed before the
    // object goes away.
    if (resume_source != 0) {
        g_source_remove(resume_source);
        resume_source = 0;
    }
    if (vm != nullptr)
        ko_jvm_set_time_slice(vm, 0, nullptr, nullptr);
}

void XrJava::on_pause(void* data)
{
    auto* self = static_cast<XrJava*>(data);
    // At most one resume is queued at a time.
    if (self->resume_source == 0)
        self->resume_source = g_idle_add_full(G_PRIORITY_LOW, &XrJava::on_resume, self, nullptr);
}

int XrJava::on_resume(void* data)
{
    auto* self = static_cast<XrJava*>(data);
    // Cleared before the VM runs, so that a new pause during ko_jvm_resume can queue the next
    // source.
    self->resume_source = 0;
    ++self->resumed_slices;
    XrLoopWork work("java slice");
    ko_jvm_resume(self->vm);
    return G_SOURCE_REMOVE;
}

XrJavaObject::XrJavaObject(KoJvmRec* vm, KoJvmObjectRec* object) : vm(vm)
{
    // The VM is given the address of node, so this object must stay in place, and the VM must
    // outlive it.
    node.object = object;
    ko_jvm_add_global_ref(vm, &node);
}

XrJavaObject::~XrJavaObject() { ko_jvm_remove_global_ref(vm, &node); }
