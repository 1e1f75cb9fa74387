// A small file system (tmpfs) mounted below a test's root for the test's
// life: a card that fills up, or one made write-protected after it was
// filled. ok() is false where the machine forbids mounts.
#pragma once

#include <sys/mount.h>

#include <filesystem>
#include <string>

class XrSmallMount {
public:
    XrSmallMount(const std::string& dir, const std::string& size, unsigned long flags = 0) : dir(dir)
    {
        std::filesystem::create_directories(dir);
        mounted = ::mount("tmpfs", dir.c_str(), "tmpfs", flags, ("size=" + size).c_str()) == 0;
    }
    ~XrSmallMount()
    {
        if (mounted)
            ::umount2(dir.c_str(), MNT_DETACH);
    }
    XrSmallMount(const XrSmallMount&) = delete;
    XrSmallMount& operator=(const XrSmallMount&) = delete;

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
