/*
 * Passes map window keys to a static Java method without waiting and, when Java declines one,
 * dispatches it again through the window manager. handle_key links a Call and starts the
 * invocation; answered unlinks it, keeps its thread for reuse and redispatches with forwarding
 * set, so that handle_key gives the key to the base class instead of asking Java twice.
 */
#include "common/java/xr_java_keys.h"

#include "common/gdi/window/xr_mapwindowmanager.h"
#include "common/java/xr_java_natives.h"

#include <memory>

// One key on its way through Java. The pending invocation owns it and answered frees it; the
// handler's list only links it, so that the destructor can clear owner.
struct XrJavaWindowEventHandler::Call {
    XrJavaWindowEventHandler* owner;
    KoJvmThread* thread;
    int key;
    XrMapWindow* window;
    Call* next;
};

XrJavaWindowEventHandler::~XrJavaWindowEventHandler()
{
    // Answers still to come find no handler.
    for (Call* c = calls; c != nullptr; c = c->next)
        c->owner = nullptr;
}

int XrJavaWindowEventHandler::handle_key(int key, XrMapWindow* window)
{
    if (forwarding)
        return XrWindowEventHandler::handle_key(key, window);
    KoJvmThread* thread = nullptr;
    if (!idle_threads.empty()) {
        thread = idle_threads.back();
        idle_threads.pop_back();
    } else {
        thread = ko_jvm_new_thread(vm, 0);
    }
    if (thread == nullptr)
        return XrWindowEventHandler::handle_key(key, window);
    // The call's answer (answered) takes it back.
    Call* call = std::make_unique<Call>(Call{this, thread, key, window, calls}).release();
    calls = call;
    static const char kNavigator[] = "com/kestrovatech/Navigator";
    // The numbers after the texts are their lengths, such as 20 for the method name and 4 for
    // (I)Z, and must change with them.
    ko_jvm_invoke_static_async(thread, 0, kNavigator, sizeof kNavigator - 1, "handleWindowKeyEvent", 20, "(I)Z", 4,
                               nullptr, &XrJavaWindowEventHandler::answered, call, key);
    return 0;
}

void XrJavaWindowEventHandler::answered(KoJvmCat1ValueUnion* result, KoJvmObjectRec* exception, void* data)
{
    const std::unique_ptr<Call> owned(static_cast<Call*>(data));
    Call* call = owned.get();
    XrJavaWindowEventHandler* self = call->owner;
    KoJvmRec* vm = ko_jvm_thread_vm(call->thread);
    const bool taken = exception == nullptr && result != nullptr && result[0].i != 0;
    if (exception != nullptr)
        xr_java::log_exception(vm, exception, "key handler");
    if (self != nullptr) {
        // Kept for the next key: the call is still returning on it.
        self->idle_threads.push_back(call->thread);
        // p points at the link leading to the current entry, so the head needs no case of its own.
        for (Call** p = &self->calls; *p != nullptr; p = &(*p)->next)
            if (*p == call) {
                *p = call->next;
                break;
            }
        if (!taken && self->get_manager() != nullptr) {
            // Down the stack from here: this handler passes the key on.
            self->forwarding = true;
            self->get_manager()->dispatch_key(call->key, call->window);
            self->forwarding = false;
        }
    }
}
