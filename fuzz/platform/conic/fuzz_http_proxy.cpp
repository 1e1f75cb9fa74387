// The proxy that the Internet access stand-in reads from the environment
// variable http_proxy, which a user may set to anything: a host (no ':' or
// '/' in it) and a port 1..65535, or no proxy.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/conic/conic.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string value(reinterpret_cast<const char*>(data), size);
    value.resize(std::strlen(value.c_str())); // an environment value ends at a NUL
    setenv("http_proxy", value.c_str(), 1);
    const ConIcProxyMode mode = con_ic_connection_get_proxy_mode(nullptr);
    const gchar* host = con_ic_connection_get_proxy_host(nullptr, CON_IC_PROXY_PROTOCOL_HTTP);
    const gint port = con_ic_connection_get_proxy_port(nullptr, CON_IC_PROXY_PROTOCOL_HTTP);
    if ((mode == CON_IC_PROXY_MODE_MANUAL) != (host != nullptr))
        std::abort();
    if (host != nullptr && (*host == '\0' || std::strpbrk(host, ":/") != nullptr || port < 1 || port > 65535))
        std::abort();
    return 0;
}
