// The class library as the VM defines it, where that differs from OpenJDK:
// each program of library/ prints what its NAME.expected beside it holds.
#include "jvm_run.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>

namespace {

std::string expected_output(const std::string& name)
{
    std::ifstream in(std::string(KOJVM_LIBRARY) + "/" + name + ".expected", std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

class LibraryTest : public ::testing::TestWithParam<const char*> {};

// A fresh folder under the temporary directory, removed at the end.
struct TempDir {
    TempDir()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "kojvm-filenatives-XXXXXX").string();
        if (mkdtemp(pattern.data()) != nullptr)
            path = pattern;
    }
    ~TempDir()
    {
        std::error_code ignored;
        if (!path.empty())
            std::filesystem::remove_all(path, ignored);
    }
    std::filesystem::path path;
};

// FileNatives works in a folder of its own (named on its command line), with
// a file and a link to it; the other programs take no argument.
std::string prepare(const std::string& name, const TempDir& dir)
{
    if (name != "FileNatives")
        return name;
    const std::filesystem::path& path = dir.path;
    std::ofstream(path / "target") << "target";
    std::filesystem::create_symlink(path / "target", path / "link");
    return name + " " + path.string();
}

TEST_P(LibraryTest, PrintsWhatTheLibraryDefines)
{
    TempDir dir;
    const std::string command = prepare(GetParam(), dir);
    const std::string expected = expected_output(GetParam());
    ASSERT_FALSE(expected.empty());
    JvmOutcome r = kojvm_run(command, "-Xmx4m"); // the navigator's heap
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, expected);
}

INSTANTIATE_TEST_SUITE_P(Library, LibraryTest, ::testing::Values("LangCore", "StringsEncodings", "NumbersChars", "ReflectionNatives",
                                                             "FileNatives", "RuntimeClasses", "Unprovided"),
                         [](const ::testing::TestParamInfo<const char*>& i) { return std::string(i.param); });

} // namespace
