// A small file system (tmpfs) mounted over a folder for a test's life, to
// stand for a memory card that fills up, one made write-protected after it
// was filled, or one mounted with other flags (MS_RDONLY); ok() is false
// where the machine forbids mounts (the test then skips).
#pragma once

#include <sys/mount.h>

#include <filesystem>
#include <string>

class XrCardMount {
public:
    // size as tmpfs takes it ("64m", "64k").
    XrCardMount(const std::string& dir, const std::string& size, unsigned long flags = 0) : dir(dir)
    {
        std::filesystem::create_directories(dir);
        mounted = ::mount("tmpfs", dir.c_str(), "tmpfs", flags, ("size=" + size).c_str()) == 0;
    }
    ~XrCardMount()
    {
        if (mounted)
            ::umount2(dir.c_str(), MNT_DETACH);
    }
    XrCardMount(const XrCardMount&) = delete;
    XrCardMount& operator=(const XrCardMount&) = delete;
    bool ok() const { return mounted; }
    // From now on it takes no writes, as a card whose switch is set to
    // write-protect; false when it cannot be made so.
    bool make_read_only() const
    {
        return mounted && ::mount("tmpfs", dir.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr) == 0;
    }

private:
    std::string dir;
    bool mounted = false;
};
