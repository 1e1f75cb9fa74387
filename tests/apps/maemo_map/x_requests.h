// The window requests every client sends to the test's X server, recorded
// as the server takes them (the RECORD extension): the titles windows get
// and the windows taken off the screen. A window that comes and goes within
// a few milliseconds (a note shown while some work runs) is seen this way,
// in the order of the server, where screenshots would miss it.
#pragma once

#include <X11/Xlib.h>
#include <X11/Xproto.h>
#include <X11/extensions/record.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class XrRequestRecorder {
public:
    struct Request {
        enum Kind { Title, Unmap, Destroy } kind;
        std::uint32_t window;
        std::string title; // Title: the window's UTF-8 title
    };

    // Records from now on (every client, those already connected as well).
    XrRequestRecorder()
    {
        control = XOpenDisplay(std::getenv("DISPLAY"));
        data = XOpenDisplay(std::getenv("DISPLAY"));
        int major = 0, minor = 0;
        if (control == nullptr || data == nullptr || !XRecordQueryVersion(control, &major, &minor))
            return;
        net_wm_name = XInternAtom(control, "_NET_WM_NAME", False);
        XRecordRange* range = XRecordAllocRange();
        if (range == nullptr)
            return;
        range->core_requests.first = X_DestroyWindow;
        range->core_requests.last = X_ChangeProperty;
        XRecordClientSpec clients = XRecordAllClients;
        context = XRecordCreateContext(control, 0, &clients, 1, &range, 1);
        XFree(range);
        XSync(control, False);
        if (context == 0)
            return;
        reader = std::thread([this] { XRecordEnableContext(data, context, &XrRequestRecorder::intercepted, reinterpret_cast<XPointer>(this)); });
        // Recording runs once the server has sent its start.
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait_for(lock, std::chrono::seconds(10), [this] { return started; });
    }

    ~XrRequestRecorder()
    {
        if (context != 0) {
            XRecordDisableContext(control, context);
            XSync(control, False);
            if (reader.joinable())
                reader.join();
            XRecordFreeContext(control, context);
        }
        if (data != nullptr)
            XCloseDisplay(data);
        if (control != nullptr)
            XCloseDisplay(control);
    }
    XrRequestRecorder(const XrRequestRecorder&) = delete;
    XrRequestRecorder& operator=(const XrRequestRecorder&) = delete;

    bool ok()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return started;
    }

    // Waits until a window is given this title; its id, 0 when none was
    // within `seconds` (the bound only ends a failure).
    std::uint32_t wait_titled(const std::string& title, int seconds)
    {
        std::uint32_t found = 0;
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait_for(lock, std::chrono::seconds(seconds), [&] {
            for (const Request& r : requests)
                if (r.kind == Request::Title && r.title == title)
                    found = r.window;
            return found != 0;
        });
        return found;
    }

    // Waits until the window is unmapped or destroyed.
    bool wait_gone(std::uint32_t window, int seconds)
    {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(seconds), [&] {
            for (const Request& r : requests)
                if (r.window == window && r.kind != Request::Title)
                    return true;
            return false;
        });
    }

    // Every request recorded so far, in the server's order.
    std::vector<Request> recorded()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return requests;
    }

private:
    static std::uint32_t u32(const unsigned char* p)
    {
        std::uint32_t v = 0;
        std::memcpy(&v, p, 4);
        return v;
    }

    static void intercepted(XPointer self, XRecordInterceptData* d)
    {
        auto* r = reinterpret_cast<XrRequestRecorder*>(self);
        {
            std::lock_guard<std::mutex> lock(r->mutex);
            if (d->category == XRecordStartOfData)
                r->started = true;
            // Clients of this machine share its byte order.
            else if (d->category == XRecordFromClient && !d->client_swapped && d->data_len >= 2)
                r->take(d->data, static_cast<std::size_t>(d->data_len) * 4);
        }
        r->changed.notify_all();
        XRecordFreeData(d);
    }

    void take(const unsigned char* req, std::size_t size)
    {
        switch (req[0]) {
        case X_DestroyWindow:
        case X_UnmapWindow:
            requests.push_back({req[0] == X_DestroyWindow ? Request::Destroy : Request::Unmap, u32(req + 4), {}});
            break;
        case X_ChangeProperty: {
            if (size < 24 || u32(req + 8) != net_wm_name || req[16] != 8)
                break;
            const std::size_t length = u32(req + 20);
            if (24 + length > size)
                break;
            requests.push_back({Request::Title, u32(req + 4), std::string(reinterpret_cast<const char*>(req + 24), length)});
            break;
        }
        default:
            break;
        }
    }

    Display* control = nullptr;
    Display* data = nullptr;
    XRecordContext context = 0;
    Atom net_wm_name = 0;
    std::thread reader;
    std::mutex mutex;
    std::condition_variable changed;
    bool started = false;
    std::vector<Request> requests;
};
