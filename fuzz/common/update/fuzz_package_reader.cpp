// Packages: gzip members or plain bytes from a file, read in varying sizes.
// The first byte picks the form: even, the rest is the file as it is; odd,
// the rest is raw deflate streams, one after the other, which the harness
// wraps into gzip members with their right checksums and lengths (a fuzzer
// that had to guess a CRC-32 would never get past it), and the reader must
// then deliver exactly what the streams hold.
#include "common/update/xr_packagelayout.h"
#include "common/update/xr_packagereader.h"

#include <zlib.h>

#include <fstream>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

void put_u32_le(std::string& out, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<char>(v >> (8 * i)));
}

// Wraps the raw deflate streams of in into gzip members; false when a
// stream is broken (its bytes then follow as they are). inflated: what the
// members hold.
bool wrap_members(const std::uint8_t* in, std::size_t size, std::string& file, std::string& inflated)
{
    using namespace xr_package_layout;
    std::size_t at = 0;
    for (int members = 0; at < size && members < 8; ++members) {
        z_stream z{};
        if (inflateInit2(&z, -15) != Z_OK)
            std::abort();
        z.next_in = const_cast<Bytef*>(in + at);
        z.avail_in = static_cast<uInt>(size - at);
        std::string out;
        int rc = Z_OK;
        while (rc == Z_OK && out.size() < (1u << 22)) {
            unsigned char buffer[16384];
            z.next_out = buffer;
            z.avail_out = sizeof buffer;
            rc = inflate(&z, Z_NO_FLUSH);
            out.append(reinterpret_cast<char*>(buffer), sizeof buffer - z.avail_out);
            if (rc == Z_BUF_ERROR && z.avail_in == 0)
                break;
        }
        const std::size_t used = size - at - z.avail_in;
        inflateEnd(&z);
        if (rc != Z_STREAM_END) {
            file.append(reinterpret_cast<const char*>(in + at), size - at);
            return false;
        }
        const char header[HEADER_SIZE] = {static_cast<char>(MAGIC_0), static_cast<char>(MAGIC_1),
                                          static_cast<char>(METHOD_DEFLATE), 0, 0, 0, 0, 0, 0,
                                          static_cast<char>(OS_UNIX)};
        file.append(header, sizeof header);
        file.append(reinterpret_cast<const char*>(in + at), used);
        put_u32_le(file, static_cast<std::uint32_t>(
                             crc32(0, reinterpret_cast<const Bytef*>(out.data()), static_cast<uInt>(out.size()))));
        put_u32_le(file, static_cast<std::uint32_t>(out.size()));
        inflated += out;
        at += used;
    }
    return at == size;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0 || size > (1u << 20))
        return 0;
    static std::string path = [] {
        const char* tmp = std::getenv("TMPDIR");
        return std::string(tmp != nullptr ? tmp : "/tmp") + "/fuzz_package_reader." + std::to_string(getpid());
    }();
    std::string file, inflated;
    bool whole = false;
    if ((data[0] & 1) != 0)
        whole = wrap_members(data + 1, size - 1, file, inflated) && !inflated.empty();
    else
        file.assign(reinterpret_cast<const char*>(data + 1), size - 1);
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        if (!out)
            return 0;
        out.write(file.data(), static_cast<std::streamsize>(file.size()));
    }

    XrPackageReader reader;
    if (!reader.open(XrString(path.c_str())))
        return 0;
    BYTE buffer[5000];
    const int chunk = 1 + data[0] * 19 % 4999;
    std::string read;
    for (int total = 0; total < (1 << 24);) {
        const int n = reader.read(buffer, chunk);
        if (n <= 0)
            break;
        read.append(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(n));
        total += n;
    }
    // Members with their right checksums come out whole and unchanged.
    if (whole && read != inflated)
        std::abort();
    reader.read_byte();
    return 0;
}
