// Service replies: a ServCom reply body decoded and its payload handed to
// the speed-camera service as a check reply and then as a download reply,
// under a private root whose card holds the camera database.
#include "fuzz/apps/services/fuzz_reply_payload.h"
#include "apps/services/xr_speedcamservice.h"
#include "common/ber/xr_propertybag.h"
#include "common/misc/xr_path_resolver.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

namespace {

std::unique_ptr<XrPathResolver> g_resolver;
XrString g_wide_card; // the resolver keeps its text

// Runs its body once per process: a set g_resolver marks the work as done, so all later inputs
// share one temporary root and whatever has been written there.
void set_up()
{
    if (g_resolver)
        return;
    // mkdtemp overwrites the six X's in place, so this has to be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/fuzz_service_reply.XXXXXX";
    if (mkdtemp(pattern) == nullptr)
        std::abort();
    const std::string root = pattern;
    setenv("KESTROVA_ROOT", root.c_str(), 1);
    setenv("HOME", "/home/user", 1);
    std::filesystem::create_directories(root + "/home/user/.kestrova");
    const std::string card = root + "/media/mmc1/map/";
    std::filesystem::create_directories(card + "mapdata/poi/speedcams");
    // Assigned before c_str() is taken and left alone afterwards, since a new value could leave
    // the resolver with a dangling pointer.
    g_wide_card = XrString(from_platform_path(card.c_str()));
    g_resolver = std::make_unique<XrPathResolver>(g_wide_card.c_str());
    set_path_resolver(g_resolver.get());
}

class SilentHelper : public XrServiceHelper {
public:
    // Takes ownership of the payload and frees it on return; the null result means that no message
    // was created.
    XrServComMessage* send_request(XrService*, int, int, XrPropertyBag* payload, const XrString*, XrServComClient*,
                                   XrServiceListener*) override
    {
        const std::unique_ptr<XrPropertyBag> dropped(payload);
        return nullptr;
    }
    void cancel_request(XrServComMessage**) override {}
    int get_country_count() override { return 1; }
    void get_country_name(int, XrString& name) override { name = XrString(L"Atlantis"); }
    XrStorageConfiguration* open_configuration(const XrString&) override { return nullptr; }
    bool add_timeout(XrEventHandler*, int, int, int) override { return false; }
    void remove_timeout(XrEventHandler*, int) override {}
    void redraw_map() override {}
};

class Listener : public XrServiceListener {
public:
    void service_result(int, const TCHAR*) override {}
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // Exactly 1048576 bytes still pass, which keeps the later cast of the size to int in range.
    if (size > (1u << 20))
        return 0;
    set_up();
    // Helper and listener are declared before the service, so they are destroyed after it and its
    // pointers to them stay valid.
    SilentHelper helper;
    Listener listener;
    XrSpeedCamService service;
    service.configure(&helper, nullptr);
    service.request(nullptr, nullptr, &listener);
    // Both rounds decode the same bytes afresh, so changes made to the first payload can't reach
    // the second. The bag stays owned here, and a body without a payload is passed on as null.
    for (int exchange = 0; exchange < 2; ++exchange) {
        const std::unique_ptr<XrPropertyBag> payload = xr_fuzz_reply_payload(data, size);
        service.receive_data(0, 0, XrService::SUCCEEDED, nullptr, payload.get(), &listener);
    }
    return 0;
}
