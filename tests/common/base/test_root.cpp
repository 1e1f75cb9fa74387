/*
 * Checks how the directory in KESTROVA_ROOT is put before absolute paths and before the home
 * folder. Each test holds an XrTempRoot, whose dir() is the expected prefix, and some then change
 * the environment and expect the next call to follow.
 */
#include "common/base/xr_root.h"
#include "support/xr_temp_root.h"

#include <gtest/gtest.h>

#include <cstdlib>

TEST(XrRoot, PrefixesAbsolutePathsWithTheRoot)
{
    XrTempRoot root;
    EXPECT_EQ(XrRoot::path("/usr/share/kestrova"), root.dir() + "/usr/share/kestrova");
    EXPECT_EQ(XrRoot::path("/media/mmc1/map"), root.dir() + "/media/mmc1/map");
    EXPECT_EQ(XrRoot::path("relative/file"), "relative/file");
}

TEST(XrRoot, WithoutRootPathsStayAsTheyAre)
{
    XrTempRoot root;
    unsetenv("KESTROVA_ROOT");
    EXPECT_EQ(XrRoot::prefix(), "");
    EXPECT_EQ(XrRoot::path("/usr/libexec/kestrova-navigator"), "/usr/libexec/kestrova-navigator");
}

TEST(XrRoot, TrailingSlashesOfTheRootAreDropped)
{
    XrTempRoot root;
    setenv("KESTROVA_ROOT", (root.dir() + "//").c_str(), 1);
    EXPECT_EQ(XrRoot::path("/a"), root.dir() + "/a");
    setenv("KESTROVA_ROOT", "/", 1);
    EXPECT_EQ(XrRoot::path("/a"), "/a");
}

TEST(XrRoot, HomeFolderComesFromHomeWithADefault)
{
    XrTempRoot root;
    const char* old = std::getenv("HOME");
    // Copied because the setenv and unsetenv calls below may invalidate the pointer from getenv.
    std::string saved = old ? old : "";
    setenv("HOME", "/home/driver", 1);
    EXPECT_EQ(XrRoot::home_dir(), root.dir() + "/home/driver");
    unsetenv("HOME");
    EXPECT_EQ(XrRoot::home_dir(), root.dir() + "/home/user");
    // A home inside the root is not prefixed twice; one beside it is.
    const struct {
        // A home equal to the root is still prefixed, and so is root + "x/home": it shares the
        // root's characters but lies beside it, so comparing characters without the following
        // slash would misjudge it.
        std::string home, want;
    } cases[] = {
        {root.dir() + "/home/user", root.dir() + "/home/user"},
        {root.dir(), root.dir() + root.dir()},
        {root.dir() + "x/home", root.dir() + root.dir() + "x/home"},
    };
    for (const auto& c : cases) {
        setenv("HOME", c.home.c_str(), 1);
        EXPECT_EQ(XrRoot::home_dir(), c.want) << c.home;
    }
    if (old)
        setenv("HOME", saved.c_str(), 1);
}
