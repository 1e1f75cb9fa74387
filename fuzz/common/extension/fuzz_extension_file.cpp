// Extension files from outside: arbitrary bytes as an extension file,
// installed under a private root. Whatever the items say, nothing may be
// written outside the map folder (items escaping two levels up land beside it).
#include <fstream>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include <dirent.h>

#include "common/base/xr_singleton.h"
#include "common/config/xr_memoryconfiguration.h"
#include "common/corvanel_core/interfaces/xr_mapprovider.h"
#include "common/extension/xr_extension.h"
#include "common/misc/xr_path_resolver.h"
#include "common/os/xr_file.h"

namespace {

// Each run writes the input to one fixed file in the map's inbox, reads its header, installs it
// and, if that succeeds, uninstalls it, then lists the private root and aborts on a stray entry.
// The root, the path resolver and the map provider are created on the first run and shared by
// later ones, so files that an install leaves in the map folder are still there for the next
// input.
class FuzzMapProvider : public XrMapProvider {
public:
    bool get_map_id(XrString& out) override
    {
        out = L"MAP";
        return true;
    }
};

struct FuzzRoot {
    FuzzRoot()
    {
        // mkdtemp replaces the X's in place, so this has to be a writable array, not a pointer to
        // a literal.
        char templ[] = "/tmp/xr-fuzz-ext-XXXXXX";
        if (mkdtemp(templ) == nullptr)
            std::abort();
        dir = templ;
        map_root = XrString((dir + "/map/").c_str());
        inbox = XrString((dir + "/map/inbox").c_str());
        make_directories(inbox + L"/");
        resolver = std::make_unique<XrPathResolver>(map_root.c_str());
        set_path_resolver(resolver.get());
        XrSingleton::set_instance(XrString(L"XrMapProvider"), static_cast<XrMapProvider*>(&maps));
    }
    ~FuzzRoot() { remove_directory_tree(XrString(dir.c_str())); }
    std::string dir;
    XrString map_root;
    XrString inbox;
    std::unique_ptr<XrPathResolver> resolver;
    FuzzMapProvider maps;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static FuzzRoot root;
    const std::string file = root.dir + "/map/inbox/x.nce";
    {
        // The enclosing block ends the stream's life, so the bytes are flushed and the file is
        // closed before the header is read. Truncation matters because a longer earlier input may
        // have used the same name.
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        if (!out)
            return 0;
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }

    XrExtensionHeader header;
    header.read(XrString(file.c_str()));

    XrMemoryConfiguration config(L"");
    config.open(reinterpret_cast<const BYTE*>(""), 0, false);
    XrExtensionHandler handler;
    const XrString path(file.c_str());
    if (install_extension_file(&handler, &config, path))
        uninstall_extension(&handler, &config, path);
    // Anything written beside the map folder is a fault.
    DIR* d = opendir(root.dir.c_str());
    while (struct dirent* e = readdir(d)) {
        const std::string name = e->d_name;
        if (name != "." && name != ".." && name != "map")
            std::abort();
    }
    closedir(d);
    return 0;
}
