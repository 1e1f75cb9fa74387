// The class library as the VM defines it, where that differs from OpenJDK:
// each program of library/ prints what its NAME.expected beside it holds.
// A native the library does not provide ends the program with its name.
#include "jvm_run.h"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>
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
                                                             "FileNatives", "RuntimeClasses"),
                         [](const ::testing::TestParamInfo<const char*>& i) { return std::string(i.param); });

// A native the library does not provide ends the program with the source
// file of its class's natives and the native's mangled name.
TEST(Library, UnprovidedNativesEndTheProgramNamingTheNative)
{
    struct Case {
        const char* call;
        const char* source;
        const char* native;
    };
    const Case cases[] = {
        {"title", "javart_number.cpp", "ko_jvm_java_lang_Character_toTitleCase"},
        {"interfaces", "javart_object.cpp", "ko_jvm_java_lang_Class_getInterfaces"},
        {"hidden", "javart_io.cpp", "ko_jvm_java_io_File_isHidden"},
        {"encoding", "javart_string.cpp", "ko_jvm_java_io_InputStreamReader_getEncoding"},
        {"stack", "javart_system.cpp", "ko_jvm_java_lang_Thread_dumpStack"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        const std::string command = std::string("ASAN_OPTIONS=detect_leaks=0:handle_abort=0 ") + KOJVM_BIN + " -cp " +
                                    KOJVM_PROGRAMS + " Unprovided " + c.call + " 2>&1";
        FILE* p = popen(command.c_str(), "r");
        ASSERT_NE(p, nullptr);
        std::string out;
        std::array<char, 4096> buf;
        for (std::size_t n; (n = std::fread(buf.data(), 1, buf.size(), p)) > 0;)
            out.append(buf.data(), n);
        const int status = pclose(p);
        EXPECT_FALSE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        EXPECT_EQ(out.find("returned"), std::string::npos);
        const std::regex fatal(std::string("\\*\\*\\* FATAL: toolkit/javart/") + c.source +
                               ":[0-9]+: Native method `" + c.native + "' not implemented yet\n");
        EXPECT_TRUE(std::regex_search(out, fatal)) << out;
    }
}

} // namespace
