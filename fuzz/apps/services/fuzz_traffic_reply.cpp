// Traffic replies: a ServCom reply body decoded and its payload (any keys,
// kinds and blobs) handed to the traffic service of a map with one country,
// twice, so that a first update's data meets the second, then as a failed
// and as a cancelled exchange. The service must refuse what it cannot use
// and keep its books: no request left in flight.
#include "fuzz/apps/services/fuzz_reply_payload.h"
#include "apps/services/xr_trafficservice.h"
#include "common/ber/xr_propertybag.h"
#include "common/corvanel_core/impl/xr_appsettingsproviderimpl.h"
#include "common/misc/xr_path_resolver.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include <unistd.h>

namespace {

class OneCountry : public XrServiceHelper {
public:
    XrServComMessage* send_request(XrService*, int, int, XrPropertyBag* payload, const XrString*, XrServComClient*,
                                   XrServiceListener*) override
    {
        const std::unique_ptr<XrPropertyBag> owned(payload); // the request's bag is the helper's to free
        return nullptr;
    }
    void cancel_request(XrServComMessage** handle) override { *handle = nullptr; }
    int get_country_count() override { return 1; }
    void get_country_name(int, XrString& name) override { name = XrString(L"AAA"); }
    XrStorageConfiguration* open_configuration(const XrString&) override { return nullptr; }
    bool add_timeout(XrEventHandler*, int, int, int) override { return true; }
    void remove_timeout(XrEventHandler*, int) override {}
    void redraw_map() override {}
};

class Listener : public XrServiceListener {
public:
    void service_result(int, const TCHAR*) override {}
};

struct Setup {
    std::string dir;
    std::unique_ptr<XrPathResolver> resolver;
    std::unique_ptr<XrAppSettingsProviderImpl> settings;
    XrString root;
    Setup()
    {
        char name[] = "/tmp/fuzz_traffic_reply_XXXXXX";
        const char* made = mkdtemp(name);
        dir = made != nullptr ? made : "/tmp";
        setenv("HOME", dir.c_str(), 1);
        root = XrString((dir + "/").c_str());
        resolver = std::make_unique<XrPathResolver>(root.c_str());
        set_path_resolver(resolver.get());
        settings = std::make_unique<XrAppSettingsProviderImpl>();
        settings->set_traffic_enabled(true);
        settings->set_update_interval(0);
        XrSingleton::set_instance(XrString(L"XrAppSettingsProvider"), settings.get());
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static Setup setup;
    if (size > (1u << 20))
        return 0;
    OneCountry helper;
    Listener listener;
    {
        XrTrafficService service;
        service.configure(&helper, nullptr);
        const XrService::Status statuses[] = {XrService::SUCCEEDED, XrService::SUCCEEDED, XrService::FAILED,
                                               XrService::CANCELLED};
        for (XrService::Status status : statuses) {
            service.request(nullptr, nullptr, &listener);
            const std::unique_ptr<XrPropertyBag> payload = xr_fuzz_reply_payload(data, size);
            const XrString title(L"title");
            service.receive_data(XrTrafficService::REQUEST_A, XrTrafficService::REQUEST_B, status, &title,
                                 payload.get(), &listener);
            if (service.is_request_in_flight() && service.get_parked_path().is_empty())
                std::abort();
        }
    }
    ::unlink((setup.dir + "/kestrova/trafficdata_AAA.bin").c_str());
    return 0;
}
