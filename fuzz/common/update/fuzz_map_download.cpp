// List download reception: a status, body pieces and the end, fed to a
// download whose file lands in a temporary card folder, with or without the
// check of a list of maps; when the download reports success the target
// holds exactly the body (a whole list when checked), and no temporary file
// is left at any end.
#include "common/misc/xr_path_resolver.h"
#include "common/update/xr_contentlist.h"
#include "common/update/xr_mapdownload.h"
#include "common/update/xr_updaterpcclient.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <sys/stat.h>

namespace {

struct Owner : XrMapDownloadOwner {
    int calls = 0;
    bool ok = false;
    void component_download_result(bool r) override { ++calls, ok = r; }
};

std::string setup_root()
{
    char dir[] = "/tmp/fuzz_map_download_XXXXXX";
    if (mkdtemp(dir) == nullptr)
        abort();
    setenv("KESTROVA_ROOT", dir, 1);
    std::string path = dir;
    for (const char* part : {"/media", "/mmc1", "/map", "/kestrova"}) {
        path += part;
        mkdir(path.c_str(), 0700);
    }
    forget_map_card_root();
    return std::string(dir) + "/media/mmc1/map//list.txt";
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string target = setup_root();
    // Kept for the whole run: the queued RPC client must outlive the exit.
    static XrFsm* fsm = new XrFsm;
    static XrUpdateRpcClient* rpc = new XrUpdateRpcClient(fsm, nullptr);
    if (size < 2)
        return 0;
    Owner owner;
    XrMapDownload* download = XrMapDownload::create(fsm, nullptr, *rpc, &owner, XrString("list.txt"));
    if (download == nullptr || !download->open_output())
        abort();
    // First two bytes: the status and whether the body is checked as a list;
    // then pieces, each a length byte and its bytes.
    const bool checked = (data[1] & 4) != 0;
    if (checked)
        download->set_body_check(std::make_unique<XrContentListCheck>());
    int status = data[0] * 4 + (data[1] & 3);
    download->status_received(nullptr, status);
    std::string body;
    size_t i = 2;
    while (i < size) {
        size_t n = data[i++];
        if (n == 255) {
            download->request_failed(nullptr, XR_HTTP_ERROR_IO);
            continue;
        }
        n = std::min(n, size - i);
        download->data_received(nullptr, data + i, static_cast<int>(n));
        body.append(reinterpret_cast<const char*>(data + i), n);
        i += n;
    }
    download->request_done(nullptr);
    if (owner.calls != 1)
        abort();
    struct stat st;
    if (stat((target + ".tmp").c_str(), &st) == 0)
        abort();
    if (owner.ok && checked) {
        XrContentListCheck check;
        check.add(reinterpret_cast<const BYTE*>(body.data()), static_cast<int>(body.size()));
        if (!check.whole())
            abort();
    }
    if (owner.ok) {
        std::ifstream in(target, std::ios::binary);
        if (!in)
            abort();
        const std::string got((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (got != body)
            abort();
    }
    return 0;
}
