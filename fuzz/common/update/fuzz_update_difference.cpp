// Difference files of an update applied in steps against an installed file:
// the first byte picks the step budget, the second the length of the old
// content that follows; the rest is the difference. The stepped build must
// end as applying it whole in memory does: the same bytes renamed into
// place, or a failure that leaves no file behind.
#include "common/container/xr_bytearray.h"
#include "common/misc/xr_md5.h"
#include "common/misc/xr_path_resolver.h"
#include "common/storage/xr_gdiff.h"
#include "common/storage/xr_storageaccessor.h"
#include "common/update/xr_updatefiles.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

std::string folder()
{
    static std::string dir = [] {
        char name[] = "/tmp/fuzz_update_difference_XXXXXX";
        const char* made = mkdtemp(name);
        return std::string(made != nullptr ? made : "/tmp");
    }();
    return dir;
}

void put(const std::string& path, const BYTE* bytes, std::size_t n)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(bytes),
                                                                   static_cast<std::streamsize>(n));
}

std::string read_all(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2 || size > 65536)
        return 0;
    const std::uint32_t budget = 1u + data[0] * 7u;
    const std::size_t old_len = std::min<std::size_t>(data[1] * 8u, size - 2);
    std::vector<BYTE> old(data + 2, data + 2 + old_len);
    std::vector<BYTE> diff(data + 2 + old_len, data + size);

    // Whole, in memory: the answer the steps must give.
    XrMemoryStorageAccessor o(true, old.data(), static_cast<std::uint32_t>(old.size()), false);
    XrMemoryStorageAccessor d(true, diff.data(), static_cast<std::uint32_t>(diff.size()), false);
    XrByteArrayAccessor whole;
    const bool applies = apply_gdiff(&o, &d, &whole, false, nullptr, nullptr);
    XrByteArray* expected = whole.get_array();
    char digest[33] = "0123456789abcdef0123456789abcdef";
    if (applies) {
        XrMD5Context ctx;
        md5_init(ctx);
        md5_update(ctx, expected->get_items(), static_cast<std::uint32_t>(expected->get_num_items()));
        BYTE raw[16];
        md5_final(ctx, raw);
        for (int i = 0; i < 16; ++i)
            std::snprintf(digest + 2 * i, 3, "%02x", raw[i]);
    }

    const std::string dir = folder();
    put(dir + "/installed", old.data(), old.size());
    put(dir + "/difference", diff.data(), diff.size());
    ::unlink((dir + "/output").c_str());
    XrUpdateFileStep step;
    const std::uint32_t announced = applies ? static_cast<std::uint32_t>(expected->get_num_items()) : 100;
    XrUpdateFileStep::Progress p = XrUpdateFileStep::FAILED;
    if (step.begin_difference(XrString((dir + "/installed").c_str()), XrString((dir + "/difference").c_str()),
                              XrString((dir + "/output").c_str()), announced, XrString(digest))) {
        int rounds = 0;
        while ((p = step.step(budget)) == XrUpdateFileStep::RUNNING)
            if (++rounds > 100000)
                std::abort();
    }
    const bool exists = ::access((dir + "/output").c_str(), F_OK) == 0;
    if (::access((dir + "/output.xrnew").c_str(), F_OK) == 0)
        std::abort(); // a temporary left behind
    if (applies != (p == XrUpdateFileStep::DONE) || applies != exists)
        std::abort();
    if (applies) {
        const std::string out = read_all(dir + "/output");
        if (out.size() != static_cast<std::size_t>(expected->get_num_items()) ||
            (!out.empty() && std::memcmp(out.data(), expected->get_items(), out.size()) != 0))
            std::abort();
    }
    return 0;
}
