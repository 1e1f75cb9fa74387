// The natives of Http, PropertyBag and ServCom.
//
// Http: one request record per operation call, completed from the client's
// request_done. The body of any status is the result; the Http object's
// field status holds the status, so that an add-on can tell an error page
// from its data. A body larger than the VM's largest object ends the request
// where it is known to be (at the head when announced: OutOfMemoryError, as
// the array it needs cannot be made; otherwise at the bound: IOException
// "Out of memory"), so that the body is never read without end.
// Redirects are followed to any host, as the client allows on request.
//
// PropertyBag: every failed bag operation (a missing key or index, a value
// of another type) raises java/lang/OutOfMemoryError without a message.
// Bags nested in another bag are tracked, so that a Java object of a nested
// bag whose outer bag has gone, or of a bag sent over the channel, raises
// instead of reaching freed memory; a bag is nested once, never in itself.
//
// ServCom: requests are numbered from 1 and never reuse a number; cancel
// takes the number, so a number whose reply has come cancels nothing.
#include "common/java/xr_java_net.h"

#include "common/ber/xr_propertybag.h"
#include "common/container/xr_bytearray.h"
#include "common/java/xr_java_dialogs_natives.h"
#include "common/java/xr_java_natives.h"
#include "common/types/xr_datetime.h"
#include "common/update/xr_httpclient.h"
#include "toolkit/javart/javart_app.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

using namespace xr_java;

namespace {

XrJavaNetEnv g_env;

constexpr const char* kNull = "java/lang/NullPointerException";
constexpr const char* kIllegal = "java/lang/IllegalArgumentException";
constexpr const char* kState = "java/lang/IllegalStateException";
constexpr const char* kOom = "java/lang/OutOfMemoryError";
constexpr const char* kIo = "java/io/IOException";

std::int64_t as_long(void* p) { return std::int64_t(reinterpret_cast<std::intptr_t>(p)); }

// ---- The classes' records ------------------------------------------------------

struct HttpCtx {
    KoJvmFieldRec* f_Http_nativeHandle;
    KoJvmFieldRec* f_Http_status;
};
struct PropertyBagCtx {
    KoJvmClassRec* c_PropertyBag;
    KoJvmFieldRec* f_PropertyBag_nativeHandle;
    KoJvmFieldRec* f_PropertyBag_persistent;
};
// ServCom's record: the built-in PropertyBag with its fields, and the add-on
// API's ServComMessage (from the class path) with its fields, taken at the
// first reply.
struct ServComCtx {
    KoJvmFieldRec* f_ServCom_nativeHandle;
    KoJvmClassRec* c_PropertyBag;
    KoJvmFieldRec* f_PropertyBag_nativeHandle;
    KoJvmFieldRec* f_PropertyBag_persistent;
    KoJvmClassRec* c_ServComMessage = nullptr;
    KoJvmFieldRec* f_ServComMessage_serviceId = nullptr;
    KoJvmFieldRec* f_ServComMessage_commandId = nullptr;
    KoJvmFieldRec* f_ServComMessage_commandVersion = nullptr;
    KoJvmFieldRec* f_ServComMessage_bag = nullptr;
};

void register_Http(KoJvmRec* vm, KoJvmClassRec* clazz)
{
    using T = HttpCtx;
    attach_record<T>(vm, clazz,
                     {XR_JAVA_LOOKUP_HANDLE(T, f_Http_nativeHandle), XR_JAVA_LOOKUP_FIELD(T, f_Http_status, "status", "I")});
}

void register_PropertyBag(KoJvmRec* vm, KoJvmClassRec* clazz)
{
    using T = PropertyBagCtx;
    auto* ctx = attach_record<T>(vm, clazz,
                                 {XR_JAVA_LOOKUP_HANDLE(T, f_PropertyBag_nativeHandle),
                                  XR_JAVA_LOOKUP_FIELD(T, f_PropertyBag_persistent, "persistent", "Z")});
    ctx->c_PropertyBag = clazz;
}

void register_ServCom(KoJvmRec* vm, KoJvmClassRec* clazz)
{
    using T = ServComCtx;
    attach_record<T>(vm, clazz,
                     {XR_JAVA_LOOKUP_HANDLE(T, f_ServCom_nativeHandle),
                      XR_JAVA_LOOKUP_CLASS(T, c_PropertyBag, "com/kestrovatech/PropertyBag"),
                      XR_JAVA_LOOKUP_HANDLE(T, f_PropertyBag_nativeHandle),
                      XR_JAVA_LOOKUP_FIELD(T, f_PropertyBag_persistent, "persistent", "Z")});
}

// ServComMessage's class and fields once it is loaded (the add-on made one
// to send); false while it is not, or lacks one of them.
bool have_message_class(KoJvmRec* vm, ServComCtx* ctx)
{
    using T = ServComCtx;
    return ctx->c_ServComMessage != nullptr ||
           fill_record<T>(vm, nullptr, ctx,
                          {XR_JAVA_LOOKUP_CLASS(T, c_ServComMessage, "com/kestrovatech/ServComMessage"),
                           XR_JAVA_LOOKUP_FIELD(T, f_ServComMessage_serviceId, "serviceId", "I"),
                           XR_JAVA_LOOKUP_FIELD(T, f_ServComMessage_commandId, "commandId", "I"),
                           XR_JAVA_LOOKUP_FIELD(T, f_ServComMessage_commandVersion, "commandVersion", "I"),
                           XR_JAVA_LOOKUP_FIELD(T, f_ServComMessage_bag, "bag", "Lcom/kestrovatech/PropertyBag;")},
                          false);
}

// ---- Http --------------------------------------------------------------------

const char* http_error_text(int code)
{
    switch (code) {
    case XR_HTTP_ERROR_NO_MEMORY:
        return "Out of memory";
    case XR_HTTP_ERROR_RESOLVE:
        return "DNS lookup failed";
    case XR_HTTP_ERROR_CONNECT:
        return "Connect failed";
    case XR_HTTP_ERROR_IO:
        return "I/O error";
    case XR_HTTP_ERROR_BAD_RESPONSE:
        return "Malformed response";
    case XR_HTTP_ERROR_TRANSFER_CODING:
        return "Unsupported transfer encoding";
    case XR_HTTP_ERROR_LINE_TOO_LONG:
        return "Header line too long";
    case XR_HTTP_ERROR_DESTROYED:
        return "Destroyed";
    case XR_HTTP_ERROR_REDIRECTS:
        return "Too many redirects";
    default:
        return nullptr;
    }
}

// One operation call: from start to request_done.
struct HttpCall {
    KoJvmRec* vm = nullptr;
    KoJvmCompletion complete = nullptr;
    KoJvmThread* thread = nullptr;
    KoJvmGlobalRef http{}; // the Java Http object, for its status
    KoJvmFieldRec* status_field = nullptr;
    std::vector<BYTE> body;
    std::vector<BYTE> response;
    std::size_t limit = 0; // the largest body a Java byte array can take
    bool too_large = false;
    std::int64_t announced = -1; // the body's length in the head, -1 when unknown
    std::size_t received = 0;
    bool failed = false;
    int error = 0;
    int status = 0;
};

class XrHttpContext : public XrHttpRequestListener {
public:
    XrHttpContext() : m_client(XrHttpClient::create(g_env.fsm, g_env.loop)) {}
    ~XrHttpContext() override
    {
        if (m_client)
            m_client->destroy();
    }
    XrHttpClient* client() const { return m_client; }
    void add(XrHttpRequest* request, std::unique_ptr<HttpCall> call) { m_calls[request] = std::move(call); }
    // Gives every running request up (each completes with "Destroyed");
    // the context goes when the last one is done.
    void close()
    {
        m_closing = true;
        std::vector<XrHttpRequest*> running;
        for (auto& c : m_calls)
            running.push_back(c.first);
        // Destroying may end a request at once (request_done inside).
        ++m_busy;
        for (XrHttpRequest* r : running)
            r->destroy();
        --m_busy;
        if (m_calls.empty() && m_busy == 0)
            delete this;
    }

    void request_failed(XrHttpRequest* request, XrHttpError error) override
    {
        if (HttpCall* c = find(request)) {
            c->failed = true;
            c->error = error;
        }
    }
    void status_received(XrHttpRequest* request, int status) override
    {
        HttpCall* c = find(request);
        if (!c)
            return;
        c->status = status;
        c->announced = request->get_content_length();
        if (c->announced > std::int64_t(c->limit))
            refuse(request, *c);
    }
    void data_received(XrHttpRequest* request, const BYTE* bytes, int length) override
    {
        HttpCall* c = find(request);
        if (!c || length <= 0 || c->too_large)
            return;
        c->received += std::size_t(length);
        if (c->received > c->limit) {
            refuse(request, *c);
            return;
        }
        c->response.insert(c->response.end(), bytes, bytes + length);
    }
    void request_done(XrHttpRequest* request) override
    {
        auto it = m_calls.find(request);
        if (it == m_calls.end())
            return;
        std::unique_ptr<HttpCall> c = std::move(it->second);
        m_calls.erase(it);
        // Completing runs the VM, and Java may destroy the Http object
        // meanwhile: the context is deleted only once nothing of it is in use.
        ++m_busy;
        finish(std::move(c));
        --m_busy;
        if (m_closing && m_calls.empty() && m_busy == 0)
            delete this;
    }

private:
    // A body too large to keep: nothing of it is kept and the request ends
    // (it then reports "Destroyed", which the call does not raise).
    static void refuse(XrHttpRequest* request, HttpCall& c)
    {
        c.too_large = true;
        std::vector<BYTE>().swap(c.response);
        request->destroy();
    }
    HttpCall* find(XrHttpRequest* r)
    {
        auto it = m_calls.find(r);
        return it == m_calls.end() ? nullptr : it->second.get();
    }
    static void finish(std::unique_ptr<HttpCall> c)
    {
        KoJvmRec* vm = c->vm;
        KoJvmCompletion complete = c->complete;
        KoJvmThread* thread = c->thread;
        KoJvmObjectRec* http = c->http.object;
        if (http)
            ko_jvm_set_int_field(vm, http, c->status_field, c->status);
        ko_jvm_remove_global_ref(vm, &c->http);
        char text[512];
        KoJvmObjectRec* exception = nullptr;
        KoJvmObjectRec* result = nullptr;
        // The reply completes the native that asked for it: its allocations
        // may collect, as the native's own do; the scope ends before the
        // completion runs the VM.
        std::optional<KoJvmNativeScope> scope(std::in_place, vm);
        if (c->failed && !c->too_large) {
            exception = ko_jvm_throw_by_name(vm, thread, kIo, http_error_text(c->error));
        } else if (c->too_large && c->announced >= 0) {
            // The array of the announced size cannot be made.
            std::snprintf(text, sizeof text, "Could not allocate content data buffer of size %lld",
                          static_cast<long long>(c->announced));
            exception = ko_jvm_throw_by_name(vm, thread, kOom, text);
        } else if (c->too_large) {
            // Cut at the bound: the buffer could not take more.
            exception = ko_jvm_throw_by_name(vm, thread, kIo, http_error_text(XR_HTTP_ERROR_NO_MEMORY));
        } else {
            result = ko_jvm_new_byte_array(vm, std::int32_t(c->response.size()));
            if (!result) {
                std::snprintf(text, sizeof text, "Could not allocate content data buffer of size %u",
                              unsigned(c->response.size()));
                exception = ko_jvm_throw_by_name(vm, thread, kOom, text);
            } else if (!c->response.empty()) {
                std::memcpy(ko_jvm_byte_array_data(vm, result), c->response.data(), c->response.size());
            }
        }
        c.reset();
        scope.reset();
        if (exception)
            complete(nullptr, exception, thread);
        else
            ko_ret_ref(complete, thread, result);
    }

    XrHttpClient* m_client;
    std::unordered_map<XrHttpRequest*, std::unique_ptr<HttpCall>> m_calls;
    bool m_closing = false;
    int m_busy = 0; // calls of close or request_done under way
};

KO_NATIVE(ko_jvm_com_kestrovatech_Http_operation)
{
    (void)clazz;
    KoJvmObjectRec* http = receiver(self);
    const std::int32_t method = args[0].i;
    KoJvmObjectRec* url = arg_object(args, 1);
    KoJvmObjectRec* body = arg_object(args, 2);
    if (method < XR_HTTP_OPTIONS || method > XR_HTTP_CONNECT)
        return ko_ret_throw(vm, complete, thread, kIllegal, "Invalid method");
    if (!url)
        return ko_ret_throw(vm, complete, thread, kNull);
    const auto* ctx = static_cast<const HttpCtx*>(data);
    void* handle = get_handle(vm, http, ctx->f_Http_nativeHandle);
    if (handle && !is_live(handle, KIND_HTTP))
        return ko_ret_throw(vm, complete, thread, kState);
    auto* context = static_cast<XrHttpContext*>(handle);
    if (!context) {
        if (!g_env.fsm || !g_env.loop)
            return ko_ret_throw(vm, complete, thread, kState, "No network");
        auto made = std::make_unique<XrHttpContext>();
        if (!made->client())
            return ko_ret_throw(vm, complete, thread, kOom);
        context = made.release(); // the Http object's handle until it is destroyed
        remember(context, KIND_HTTP);
        set_handle(vm, http, ctx->f_Http_nativeHandle, context);
    }
    auto call = std::make_unique<HttpCall>();
    call->vm = vm;
    call->complete = complete;
    call->thread = thread;
    call->status_field = ctx->f_Http_status;
    // The body of a byte array of the largest size the heap can hold.
    const std::size_t header = sizeof(KoJvmArrayRec) + 4;
    call->limit = vm->area_size > header ? vm->area_size - header : 0;
    if (body) {
        const auto* bytes = reinterpret_cast<const BYTE*>(ko_jvm_byte_array_data(vm, body));
        call->body.assign(bytes, bytes + ko_jvm_array_length(vm, body));
    }
    XrHttpRequest* request = context->client()->create_request(to_xr(vm, url), method, context, 0);
    if (!request)
        return ko_ret_throw(vm, complete, thread, kOom, "Invalid URL");
    call->http.object = http;
    ko_jvm_add_global_ref(vm, &call->http);
    const std::vector<BYTE>& bytes = call->body;
    context->add(request, std::move(call));
    if (body)
        request->set_body(bytes.data(), int(bytes.size()));
    // An add-on's server may send it on to another.
    request->allow_redirects_to_any_host();
    // The Java thread waits for request_done.
    request->start();
}

KO_NATIVE(ko_jvm_com_kestrovatech_Http_destroy)
{
    (void)clazz, (void)args;
    KoJvmFieldRec* handle = static_cast<const HttpCtx*>(data)->f_Http_nativeHandle;
    if (auto* context = static_cast<XrHttpContext*>(live_handle(vm, receiver(self), handle, KIND_HTTP))) {
        forget(context);
        context->close(); // a request ended here may collect (its response array)
    }
    set_handle(vm, receiver(self), handle, nullptr);
    ko_ret_void(complete, thread);
}

// ---- PropertyBag -----------------------------------------------------------------

// Nested bags: child -> outer bag, for the bags Java can reach.
std::unordered_map<XrPropertyBag*, XrPropertyBag*>& outer_of()
{
    static std::unordered_map<XrPropertyBag*, XrPropertyBag*> map;
    return map;
}

// The bag and every bag nested in it (as far as Java reached them) are no
// longer Java's.
void forget_bag(XrPropertyBag* bag)
{
    forget(bag);
    outer_of().erase(bag);
    std::vector<XrPropertyBag*> inner;
    for (auto& e : outer_of())
        if (e.second == bag)
            inner.push_back(e.first);
    for (XrPropertyBag* b : inner)
        forget_bag(b);
}

bool nested(XrPropertyBag* bag) { return outer_of().count(bag) != 0; }

// The receiver's bag, or an exception raised (NullPointerException for a
// bag that is gone).
XrPropertyBag* bag_of(KoJvmRec* vm, KoJvmCat1ValueUnion* self, void* data)
{
    KoJvmFieldRec* handle = static_cast<const PropertyBagCtx*>(data)->f_PropertyBag_nativeHandle;
    return static_cast<XrPropertyBag*>(live_handle(vm, receiver(self), handle, KIND_BAG));
}

// A failed bag operation: OutOfMemoryError without a message, whatever the
// status (a missing key or index, a value of another type, no memory).
void throw_status(KoJvmRec* vm, KoJvmCompletion complete, KoJvmThread* thread)
{
    ko_ret_throw(vm, complete, thread, kOom);
}

#define BAG_OR_THROW()                                                                                          \
    XrPropertyBag* bag = bag_of(vm, self, data);                                                                \
    if (!bag)                                                                                                   \
    return ko_ret_throw(vm, complete, thread, kNull)

KO_NATIVE(ko_jvm_com_kestrovatech_PropertyBag_getCount)
{
    (void)clazz;
    BAG_OR_THROW();
    ko_ret_int(complete, thread, bag->get_value_count(args[0].i));
}

void added(KoJvmRec* vm, KoJvmCompletion complete, KoJvmThread* thread, int status)
{
    if (status != XrPropertyBag::OK)
        return throw_status(vm, complete, thread);
    ko_ret_void(complete, thread);
}

KO_NATIVE(ko_jvm_com_kestrovatech_PropertyBag_add__IZV)
{
    (void)clazz;
    BAG_OR_THROW();
    added(vm, complete, thread, bag->add_bool(args[0].i, args[1].i != 0));
}

KO_NATIVE(ko_jvm_com_kestrovatech_PropertyBag_add__IIV)
{
    (void)clazz;
    BAG_OR_THROW();
    added(vm, complete, thread, bag->add_int(args[0].i, args[1].i));
}

KO_NATIVE(ko_jvm_com_kestrovatech_PropertyBag_add__IDV)
{
    (void)clazz;
    BAG_OR_THROW();
    added(vm, complete, thread, bag->add_double(args[0].i, ko_arg_double(args + 1)));
}

KO_NATIVE(ko_jvm_com_kestrovatech_PropertyBag_add__ILjava_lang_String_2V)
{
    (void)clazz;
    BAG_OR_THROW();
    KoJvmObjectRec* s = arg_object(args, 1);
    if (!s)
        return ko_ret_throw(vm, complete, thread, kNull);
    added(vm, complete, thread, bag->add_string(args[0].i, to_xr(vm, s)));
}

KO_NATIVE(ko_jvm_com_kestrovatech_PropertyBag_add__I_3BV)
{
    (void)clazz;
    BAG_OR_THROW();
    KoJvmObjectRec* a = arg_object(args, 1);
    if (!a)
        return ko_ret_throw(vm, complete, thread, kNull);
    auto blob = std::make_unique<XrByteArray>();
    const std::int32_t n = ko_jvm_array_length(vm, a);
    if (n > 0)
        blob->set(reinterpret_cast<const BYTE*>(ko_jvm_byte_array_data(vm, a)), n);
    added(vm, complete, thread, bag->add_blob(args[0].i, std::move(blob)));
}

KO_NATIVE(ko_jvm_com_kestrovatech_PropertyBag_getBoolean)
{
    (void)clazz;
    BAG_OR_THROW();
    bool v = false;
    int st = bag->get_bool(args[0].i, args[1].i, v);
    if (st != XrPropertyBag::OK)
        return throw_status(vm, complete, thread);
    ko_ret_int(complete, thread, v ? 1 : 0);
}

KO_NATIVE(ko_jvm_com_kestrovatech_PropertyBag_getInt)
{
    (void)clazz;
    BAG_OR_THROW();
    std::int32_t v = 0;
    int st = bag->get_int(args[0].i, args[1].i, v);
    if (st != XrPropertyBag::OK)
        return throw_status(vm, complete, thread);
    ko_ret_int(complete, thread, v);
}

KO_NATIVE(ko_jvm_com_kestrovatech_PropertyBag_getDouble)
{
    (void)clazz;
    BAG_OR_THROW();
    double v = 0;
    int st = bag->get_double(args[0].i, args[1].i, v);
    if (st != XrPropertyBag::OK)
        return throw_status(vm, complete, thread);
    ko_ret_double(complete, thread, v);
}

KO_NATIVE(ko_jvm_com_kestrovatech_PropertyBag_getString)
{
    (void)clazz;
    BAG_OR_THROW();
    XrString v;
    int st = bag->get_string(args[0].i, args[1].i, v);
    if (st != XrPropertyBag::OK)
        return throw_status(vm, complete, thread);
    KoJvmObjectRec* s = to_java(vm, v);
    if (!s)
        return ko_ret_throw(vm, complete, thread, kOom);
    ko_ret_ref(complete, thread, s);
}

KO_NATIVE(ko_jvm_com_kestrovatech_PropertyBag_getByteArray)
{
    (void)clazz;
    BAG_OR_THROW();
    XrPropertyBagValue* value = nullptr;
    if (bag->get_value(args[0].i, args[1].i, value) != XrPropertyBag::OK || !value ||
        value->get_type() != XrPropertyBagValue::TYPE_BLOB)
        return throw_status(vm, complete, thread);
    const XrByteArray* bytes = static_cast<XrPropertyBagValueBlob*>(value)->get();
    const std::int32_t n = bytes ? bytes->get_num_items() : 0;
    KoJvmObjectRec* a = ko_jvm_new_byte_array(vm, n);
    if (!a)
        return ko_ret_throw(vm, complete, thread, kOom);
    if (n > 0)
        std::memcpy(ko_jvm_byte_array_data(vm, a), bytes->get_items(), std::size_t(n));
    ko_ret_ref(complete, thread, a);
}

KO_NATIVE(ko_jvm_com_kestrovatech_PropertyBag_addReference)
{
    (void)clazz;
    BAG_OR_THROW();
    KoJvmObjectRec* other_obj = arg_object(args, 1);
    if (!other_obj)
        return ko_ret_throw(vm, complete, thread, kNull);
    const auto* ctx = static_cast<const PropertyBagCtx*>(data);
    other_obj = instance_or_null(vm, other_obj, ctx->c_PropertyBag);
    auto* other = static_cast<XrPropertyBag*>(live_handle(vm, other_obj, ctx->f_PropertyBag_nativeHandle, KIND_BAG));
    if (!other)
        return ko_ret_throw(vm, complete, thread, kNull);
    if (nested(other))
        return ko_ret_throw(vm, complete, thread, kIllegal, "Bag already nested");
    for (XrPropertyBag* b = bag; b; b = nested(b) ? outer_of()[b] : nullptr)
        if (b == other)
            return ko_ret_throw(vm, complete, thread, kIllegal, "Bag nested in itself");
    // The outer bag owns it now, whatever the Java side does.
    ko_jvm_set_boolean_field(vm, other_obj, ctx->f_PropertyBag_persistent, 1);
    const int st = bag->add_bag(args[0].i, other);
    if (st != XrPropertyBag::OK) {
        // The bag deleted it.
        forget_bag(other);
        return throw_status(vm, complete, thread);
    }
    outer_of()[other] = bag;
    ko_ret_void(complete, thread);
}

KO_NATIVE(ko_jvm_com_kestrovatech_PropertyBag_addEpoch)
{
    (void)clazz;
    BAG_OR_THROW();
    const std::int64_t seconds = ko_arg_long(args + 1) / 1000; // toward zero
    if (seconds < std::numeric_limits<std::int32_t>::min() || seconds > std::numeric_limits<std::int32_t>::max())
        return ko_ret_throw(vm, complete, thread, kIllegal, "Date out of range");
    added(vm, complete, thread, bag->add_datetime(args[0].i, XrDatetime(static_cast<int>(seconds))));
}

KO_NATIVE(ko_jvm_com_kestrovatech_PropertyBag_getEpoch)
{
    (void)clazz;
    BAG_OR_THROW();
    XrDatetime v;
    int st = bag->get_datetime(args[0].i, args[1].i, v);
    if (st != XrPropertyBag::OK)
        return throw_status(vm, complete, thread);
    ko_ret_long(complete, thread, std::int64_t(std::int32_t(v.get_utc())) * 1000);
}

KO_NATIVE(ko_jvm_com_kestrovatech_PropertyBag_getReference)
{
    (void)clazz;
    BAG_OR_THROW();
    XrPropertyBag* inner = nullptr;
    int st = bag->get_bag(args[0].i, args[1].i, inner);
    if (st != XrPropertyBag::OK || !inner)
        return throw_status(vm, complete, thread);
    remember(inner, KIND_BAG);
    outer_of()[inner] = bag;
    ko_ret_long(complete, thread, as_long(inner));
}

KO_NATIVE(ko_jvm_com_kestrovatech_PropertyBag_create)
{
    (void)vm, (void)clazz, (void)self, (void)args, (void)data;
    auto* bag = new XrPropertyBag();
    remember(bag, KIND_BAG);
    ko_ret_long(complete, thread, as_long(bag));
}

KO_NATIVE(ko_jvm_com_kestrovatech_PropertyBag_destroy)
{
    (void)clazz, (void)args;
    KoJvmObjectRec* obj = receiver(self);
    KoJvmFieldRec* handle = static_cast<const PropertyBagCtx*>(data)->f_PropertyBag_nativeHandle;
    auto* bag = static_cast<XrPropertyBag*>(live_handle(vm, obj, handle, KIND_BAG));
    // A nested bag is its outer bag's.
    if (bag && !nested(bag)) {
        forget_bag(bag);
        delete bag;
    }
    set_handle(vm, obj, handle, nullptr);
    ko_ret_void(complete, thread);
}

// ---- ServCom -------------------------------------------------------------------------

// One Java ServCom object's reference to the channel.
struct ChannelRef {
    void* channel;
};

// The references Java holds, released when the VM ends.
std::vector<ChannelRef*>& channel_refs()
{
    static std::vector<ChannelRef*> refs;
    return refs;
}

void drop_channel_ref(ChannelRef* ref)
{
    auto& refs = channel_refs();
    refs.erase(std::remove(refs.begin(), refs.end(), ref), refs.end());
    forget(ref);
    g_env.channel->release(ref->channel);
    delete ref;
}

// A sent request, until its reply has reached Java.
class XrServComClientJava : public XrJavaServiceReply {
public:
    XrServComClientJava(KoJvmRec* vm, ServComCtx* ctx, KoJvmObjectRec* listener, std::int64_t id)
        : m_vm(vm), m_ctx(ctx), m_id(id)
    {
        m_listener.object = listener;
        ko_jvm_add_global_ref(vm, &m_listener);
    }
    ~XrServComClientJava() override
    {
        if (m_vm)
            ko_jvm_remove_global_ref(m_vm, &m_listener);
    }
    // The VM ends before the reply: it is dropped when it comes.
    void orphan()
    {
        ko_jvm_remove_global_ref(m_vm, &m_listener);
        m_vm = nullptr;
    }

    void reply(int status, int error_code, const XrString&, const XrString& details, int service_id, int command_id,
               int command_version, XrPropertyBag* payload) override;

    std::int64_t id() const { return m_id; }
    void* channel = nullptr;
    void* request = nullptr;

private:
    KoJvmRec* m_vm;
    ServComCtx* m_ctx; // ServCom's record, which lives as long as the VM
    KoJvmGlobalRef m_listener{};
    std::int64_t m_id;
};

std::unordered_map<std::int64_t, XrServComClientJava*>& pending()
{
    static std::unordered_map<std::int64_t, XrServComClientJava*> map;
    return map;
}
std::int64_t g_last_id = 0;

void XrServComClientJava::reply(int status, int error_code, const XrString&, const XrString& details, int service_id,
                                int command_id, int command_version, XrPropertyBag* payload)
{
    std::unique_ptr<XrPropertyBag> owned(payload); // freed here unless Java takes it
    pending().erase(m_id);
    KoJvmRec* vm = m_vm;
    if (!vm) {
        owned.reset();
        delete this;
        return;
    }
    KoJvmObjectRec* text = to_java(vm, details);
    int mark = ko_jvm_push_handle(vm, &text);
    KoJvmObjectRec* message = nullptr;
    KoJvmObjectRec* bag = nullptr;
    ko_jvm_push_handle(vm, &message);
    ko_jvm_push_handle(vm, &bag);
    ServComCtx* ctx = m_ctx;
    if (have_message_class(vm, ctx) && (message = ko_jvm_new_object(vm, ctx->c_ServComMessage))) {
        ko_jvm_set_int_field(vm, message, ctx->f_ServComMessage_serviceId, service_id);
        ko_jvm_set_int_field(vm, message, ctx->f_ServComMessage_commandId, command_id);
        ko_jvm_set_int_field(vm, message, ctx->f_ServComMessage_commandVersion, command_version);
        if (owned && (bag = ko_jvm_new_object(vm, ctx->c_PropertyBag))) {
            // Java owns the payload now.
            set_handle(vm, bag, ctx->f_PropertyBag_nativeHandle, owned.get());
            remember(owned.release(), KIND_BAG);
            ko_jvm_set_ref_field(vm, message, ctx->f_ServComMessage_bag, bag);
        }
    }
    owned.reset(); // not handed to Java
    KoJvmObjectRec* listener = m_listener.object;
    KoJvmThread* thread = new_call_thread(vm, &listener);
    if (thread)
        ko_jvm_invoke_virtual_async(thread, 0, listener, "communicationComplete", 0,
                                    "(IILjava/lang/String;Lcom/kestrovatech/ServComMessage;)V", 0, nullptr, end_call,
                                    thread, status, error_code, text, message);
    ko_jvm_pop_handles(vm, mark);
    delete this;
    ko_jvm_run(vm);
}

KO_NATIVE(ko_jvm_com_kestrovatech_ServCom_cancel)
{
    (void)clazz;
    KoJvmFieldRec* handle = static_cast<const ServComCtx*>(data)->f_ServCom_nativeHandle;
    auto* ref = static_cast<ChannelRef*>(live_handle(vm, receiver(self), handle, KIND_CHANNEL));
    if (!ref)
        return ko_ret_throw(vm, complete, thread, kNull);
    auto it = pending().find(ko_arg_long(args));
    if (it != pending().end() && it->second->request && g_env.channel)
        g_env.channel->cancel(it->second->channel, it->second->request);
    ko_ret_void(complete, thread);
}

KO_NATIVE(ko_jvm_com_kestrovatech_ServCom_nativeSend)
{
    (void)clazz;
    KoJvmObjectRec* url = arg_object(args, 0);
    KoJvmObjectRec* bag_obj = arg_object(args, 4);
    KoJvmObjectRec* text = arg_object(args, 5);
    KoJvmObjectRec* listener = arg_object(args, 6);
    if (!url || !bag_obj || !listener)
        return ko_ret_throw(vm, complete, thread, kNull);
    auto* ctx = static_cast<ServComCtx*>(data);
    bag_obj = instance_or_null(vm, bag_obj, ctx->c_PropertyBag);
    auto* ref = static_cast<ChannelRef*>(live_handle(vm, receiver(self), ctx->f_ServCom_nativeHandle, KIND_CHANNEL));
    auto* bag = static_cast<XrPropertyBag*>(live_handle(vm, bag_obj, ctx->f_PropertyBag_nativeHandle, KIND_BAG));
    if (!ref || !bag)
        return ko_ret_throw(vm, complete, thread, kNull);
    if (nested(bag))
        return ko_ret_throw(vm, complete, thread, kIllegal, "Bag nested in another bag");
    // The request takes the bag: its Java object keeps none.
    ko_jvm_set_boolean_field(vm, bag_obj, ctx->f_PropertyBag_persistent, 1);
    forget_bag(bag);
    set_handle(vm, bag_obj, ctx->f_PropertyBag_nativeHandle, nullptr);
    const std::int64_t id = ++g_last_id;
    auto* client = new XrServComClientJava(vm, ctx, listener, id);
    client->channel = ref->channel;
    pending()[id] = client;
    const XrString busy = to_xr(vm, text);
    void* request = g_env.channel->send(ref->channel, to_xr(vm, url), args[1].i, args[2].i, args[3].i, bag,
                                        text ? &busy : nullptr, client);
    if (!request) {
        if (pending().erase(id))
            delete client;
        return ko_ret_throw(vm, complete, thread, kIo, "Request not queued");
    }
    if (pending().count(id))
        client->request = request;
    ko_ret_long(complete, thread, id);
}

KO_NATIVE(ko_jvm_com_kestrovatech_ServCom_create)
{
    (void)clazz, (void)self, (void)args, (void)data;
    void* channel = g_env.channel ? g_env.channel->acquire() : nullptr;
    if (!channel)
        return ko_ret_throw(vm, complete, thread, kState, "No service channel");
    auto* ref = new ChannelRef{channel};
    remember(ref, KIND_CHANNEL);
    channel_refs().push_back(ref);
    ko_ret_long(complete, thread, as_long(ref));
}

KO_NATIVE(ko_jvm_com_kestrovatech_ServCom_destroy)
{
    (void)clazz, (void)args;
    KoJvmObjectRec* obj = receiver(self);
    KoJvmFieldRec* handle = static_cast<const ServComCtx*>(data)->f_ServCom_nativeHandle;
    if (auto* ref = static_cast<ChannelRef*>(live_handle(vm, obj, handle, KIND_CHANNEL)))
        drop_channel_ref(ref);
    set_handle(vm, obj, handle, nullptr);
    ko_ret_void(complete, thread);
}

} // namespace

// In class-file order of each class's natives: the position each is bound at.
const std::vector<XrJavaNative>& xr_java_net_natives()
{
    static const std::vector<XrJavaNative> natives = {
        {"com/kestrovatech/Http", "operation(ILjava/lang/String;[B)[B", ko_jvm_com_kestrovatech_Http_operation},
        {"com/kestrovatech/Http", "destroy()V", ko_jvm_com_kestrovatech_Http_destroy},
        {"com/kestrovatech/PropertyBag", "getCount(I)I", ko_jvm_com_kestrovatech_PropertyBag_getCount},
        {"com/kestrovatech/PropertyBag", "add(IZ)V", ko_jvm_com_kestrovatech_PropertyBag_add__IZV},
        {"com/kestrovatech/PropertyBag", "add(II)V", ko_jvm_com_kestrovatech_PropertyBag_add__IIV},
        {"com/kestrovatech/PropertyBag", "add(ID)V", ko_jvm_com_kestrovatech_PropertyBag_add__IDV},
        {"com/kestrovatech/PropertyBag", "add(ILjava/lang/String;)V",
         ko_jvm_com_kestrovatech_PropertyBag_add__ILjava_lang_String_2V},
        {"com/kestrovatech/PropertyBag", "add(I[B)V", ko_jvm_com_kestrovatech_PropertyBag_add__I_3BV},
        {"com/kestrovatech/PropertyBag", "getBoolean(II)Z", ko_jvm_com_kestrovatech_PropertyBag_getBoolean},
        {"com/kestrovatech/PropertyBag", "getInt(II)I", ko_jvm_com_kestrovatech_PropertyBag_getInt},
        {"com/kestrovatech/PropertyBag", "getDouble(II)D", ko_jvm_com_kestrovatech_PropertyBag_getDouble},
        {"com/kestrovatech/PropertyBag", "getString(II)Ljava/lang/String;",
         ko_jvm_com_kestrovatech_PropertyBag_getString},
        {"com/kestrovatech/PropertyBag", "getByteArray(II)[B", ko_jvm_com_kestrovatech_PropertyBag_getByteArray},
        {"com/kestrovatech/PropertyBag", "addReference(ILcom/kestrovatech/PropertyBag;)V",
         ko_jvm_com_kestrovatech_PropertyBag_addReference},
        {"com/kestrovatech/PropertyBag", "addEpoch(IJ)V", ko_jvm_com_kestrovatech_PropertyBag_addEpoch},
        {"com/kestrovatech/PropertyBag", "getEpoch(II)J", ko_jvm_com_kestrovatech_PropertyBag_getEpoch},
        {"com/kestrovatech/PropertyBag", "getReference(II)J", ko_jvm_com_kestrovatech_PropertyBag_getReference},
        {"com/kestrovatech/PropertyBag", "create()J", ko_jvm_com_kestrovatech_PropertyBag_create},
        {"com/kestrovatech/PropertyBag", "destroy()V", ko_jvm_com_kestrovatech_PropertyBag_destroy},
        {"com/kestrovatech/ServCom", "cancel(J)V", ko_jvm_com_kestrovatech_ServCom_cancel},
        {"com/kestrovatech/ServCom", "nativeSend(Ljava/lang/String;IIILcom/kestrovatech/PropertyBag;Ljava/lang/String;Lcom/kestrovatech/ServComListener;)J",
         ko_jvm_com_kestrovatech_ServCom_nativeSend},
        {"com/kestrovatech/ServCom", "create()J", ko_jvm_com_kestrovatech_ServCom_create},
        {"com/kestrovatech/ServCom", "destroy()V", ko_jvm_com_kestrovatech_ServCom_destroy},
    };
    return natives;
}

const std::vector<XrJavaRegistration>& xr_java_net_registrations()
{
    static const std::vector<XrJavaRegistration> registrations = {
        {"com/kestrovatech/Http", register_Http},
        {"com/kestrovatech/PropertyBag", register_PropertyBag},
        {"com/kestrovatech/ServCom", register_ServCom},
    };
    return registrations;
}

bool xr_java_bind_net(const XrJavaNetEnv& env)
{
    g_env = env;
    return xr_java_bind_natives(xr_java_net_natives()) && xr_java_bind_registrations(xr_java_net_registrations());
}

void xr_java_release_net()
{
    // Replies still to come go nowhere; then the channel references go
    // (the last one cancels what is pending).
    for (auto& p : pending())
        p.second->orphan();
    while (!channel_refs().empty())
        drop_channel_ref(channel_refs().back());
    // What Java objects still hold: their finalisers never run now. A
    // nested bag goes with its outer bag.
    for (void* context : take_live(KIND_HTTP))
        static_cast<XrHttpContext*>(context)->close();
    std::vector<void*> bags = take_live(KIND_BAG);
    bags.erase(std::remove_if(bags.begin(), bags.end(),
                              [](void* bag) { return nested(static_cast<XrPropertyBag*>(bag)); }),
               bags.end());
    outer_of().clear();
    for (void* bag : bags)
        std::unique_ptr<XrPropertyBag>(static_cast<XrPropertyBag*>(bag)).reset();
}
