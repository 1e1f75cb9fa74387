// A small file system mounted over a folder for a test's life, to stand for
// a memory card that fills up; ok() is false where the machine forbids
// mounts (the test then skips).
#pragma once

#include <sys/mount.h>

#include <filesystem>
#include <string>

class XrCardMount {
public:
    // size as tmpfs takes it ("64m", "64k").
    XrCardMount(const std::string& dir, const std::string& size) : dir(dir)
    {
        std::filesystem::create_directories(dir);
        mounted = ::mount("tmpfs", dir.c_str(), "tmpfs", 0, ("size=" + size).c_str()) == 0;
    }
    ~XrCardMount()
    {
        if (mounted)
            ::umount2(dir.c_str(), MNT_DETACH);
    }
    XrCardMount(const XrCardMount&) = delete;
    XrCardMount& operator=(const XrCardMount&) = delete;
    bool ok() const { return mounted; }

private:
    std::string dir;
    bool mounted = false;
};
