/*
 * Connects the logger's one-call interface to the update RPC client. Each call becomes an
 * XrRpcCall that the adapter owns while the client works on it, and its completion is passed on to
 * the logger. The adapter deletes itself: in quit when idle, otherwise in rpc_done after the
 * logger has let go.
 */
#include "common/update/xr_updateloggerrpcadapter.h"

#include <new>

XrUpdateLoggerRpc* XrUpdateLoggerRpcAdapter::create(XrUpdateLogger* logger, XrFsm* fsm, XrEventloopBase* loop,
                                                    const XrString& host, int port, const XrString& proxy_host,
                                                    int proxy_port)
{
    XrUpdateRpcClient* client = new (std::nothrow) XrUpdateRpcClient(fsm, loop);
    if (client == nullptr)
        return nullptr;
    client->set_server(host, port);
    if (proxy_host.length() > 0)
        client->set_proxy(proxy_host, proxy_port);
    XrUpdateLoggerRpcAdapter* adapter = new (std::nothrow) XrUpdateLoggerRpcAdapter(logger, client);
    if (adapter == nullptr) {
        // No adapter will hold the client, so it is told to quit, which makes it delete itself.
        client->quit();
        return nullptr;
    }
    client->set_listener(adapter);
    return adapter;
}

XrUpdateLoggerRpcAdapter::XrUpdateLoggerRpcAdapter(XrUpdateLogger* logger_, XrUpdateRpcClient* client_)
    : logger(logger_), client(client_)
{
}

XrUpdateLoggerRpcAdapter::~XrUpdateLoggerRpcAdapter() = default;

void XrUpdateLoggerRpcAdapter::call(const XrString& path, const Params& params)
{
    std::unique_ptr<XrRpcCall> c(new (std::nothrow) XrRpcCall(path));
    bool built = c != nullptr;
    // Parameters go to the head of the list: add the last one first.
    for (auto it = params.rbegin(); built && it != params.rend(); ++it)
        built = c->add_binary_param(it->first.c_str(), reinterpret_cast<const BYTE*>(it->second.data()),
                                    static_cast<int>(it->second.size()));
    if (!built || current != nullptr) {
        c.reset();
        logger->rpc_done(false);
        return;
    }
    // Stored before the client starts, as rpc_done recognises the call by comparing it with
    // current.
    current = std::move(c);
    client->call(current.get());
}

void XrUpdateLoggerRpcAdapter::quit()
{
    // The null pointer tells rpc_done that nobody waits for the result any more.
    logger = nullptr;
    // A call still under way keeps the adapter until it completes.
    if (current != nullptr) {
        client->quit();
        return;
    }
    // Detached first, so the client cannot report to an adapter that is already deleted.
    client->set_listener(nullptr);
    client->quit(); // the client may be gone when this returns
    delete this;
}

void XrUpdateLoggerRpcAdapter::rpc_done(bool ok, XrRpcCall* call)
{
    if (call != current.get())
        return;
    // Freed before the logger is told, because the resumed logger may send its next event at once,
    // and call refuses it while current is set.
    current.reset();
    if (logger == nullptr) {
        delete this;
        return;
    }
    logger->rpc_done(ok);
}
