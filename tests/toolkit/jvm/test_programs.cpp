// Programs compiled by ecj print the same bytes under kojvm as under
// OpenJDK's interpreter (java -Xint) on the same class files.
#include "jvm_run.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

bool have_java() { return access("/usr/bin/java", X_OK) == 0; }

struct Program {
    const char* name;
    int status;
    const char* first_line;
    const char* scratch = nullptr; // folder the program makes, removed before each run
    const char* options = "";      // kojvm's options (a small heap makes the collector work)
};

const Program kPrograms[] = {
    {"Sieve", 0, "primes below 100000: 9592, sum 454396537"},
    {"Strings", 0, nullptr},
    {"Exceptions", 1, "caught bottom code 7 depth 0"},
    {"Shapes", 0, nullptr},
    {"Threads", 0, "counter 10000 shared 4000"},
    {"Waits", 0, "timed wait ran to its limit"},
    {"ForName", 0, "loaded ForName$Present"},
    {"FileStreams", 0, "first h available 12"},
    {"Reflect", 0, nullptr},
    {"DataStreams", 0, "written 91"},
    {"Members", 0, "byte decode: 127 -128", "/tmp/kojvm-members"},
    {"Files", 0, "kojvm-files: exists true file false directory true read true write true"},
    {"GcChurn", 0, "kept 8000 nodes, checksum 33831867, garbage 4793090", nullptr, "-Xmx1m"},
    {"GcThreads", 0, nullptr, nullptr, "-Xmx256k"},
    {"Finalizers", 0, "finalized 500 sum 124750", nullptr, "-Xmx1m"},
    {"StackTraces", 0, "StackTraces$Failure: 4 frames"},
    {"Encodings", 0, nullptr},
    {"NumberEdges", 0, nullptr},
    {"FloatText", 0, "d 1 8000000000000001 0 0"},
    {"HexLiterals", 0, "d 3ff0000000000000 1"},
    {"SymbolNames", 0, "class 53 79 6d 62 6f 6c 4e 61 6d 65 73 24 49 6e d835 dc00 6e 65 72"},
    {"FileMoves", 0, "before: a.txt true 5 / b.txt false 0", "/tmp/kojvm-filemoves"},
    {"CloneHeap", 0, "clones intact, checksum 2310932527093, garbage 26340000"},
    {"LibraryExtras", 0, "yield returned"},
    {"LargeArrays", 0, "large arrays: 12 rounds, sum 13200078", nullptr, "-Xmx4m"},
    {"NativeRoom", 0, "getBytes: 200 rounds, 0 out of memory, sum 47822628", nullptr, "-Xmx4m"},
    {"InitFailures", 0, "Bad.value: java.lang.ExceptionInInitializerError"},
};

class ProgramTest : public ::testing::TestWithParam<Program> {};

TEST_P(ProgramTest, SameOutputAsTheReferenceInterpreter)
{
    const Program& p = GetParam();
    auto clean = [&p] {
        if (p.scratch)
            std::filesystem::remove_all(p.scratch);
    };
    clean();
    JvmOutcome ours = kojvm_run(p.name, p.options);
    clean();
    EXPECT_EQ(ours.status, p.status);
    ASSERT_FALSE(ours.out.empty());
    if (p.first_line) {
        EXPECT_EQ(ours.out.substr(0, ours.out.find('\n')), p.first_line);
    }
    if (!have_java())
        GTEST_SKIP() << "java not installed: output not compared";
    JvmOutcome ref = jvm_run(std::string("java -Xint -cp ") + KOJVM_PROGRAMS + " " + p.name);
    clean();
    EXPECT_EQ(ref.status, ours.status);
    EXPECT_EQ(ref.out, ours.out);
}

INSTANTIATE_TEST_SUITE_P(Programs, ProgramTest, ::testing::ValuesIn(kPrograms),
                         [](const ::testing::TestParamInfo<Program>& i) { return std::string(i.param.name); });

// Every collection of the test build verifies the heap; here each safe point
// that allocates collects, on a heap of a few areas.
class StressTest : public ::testing::TestWithParam<const char*> {};

TEST_P(StressTest, CollectingAtEverySafePointKeepsTheOutput)
{
    JvmOutcome plain = kojvm_run(GetParam());
    JvmOutcome stressed = kojvm_run(GetParam(), "-Xmx512k -Xgc:stress");
    EXPECT_EQ(stressed.status, plain.status);
    ASSERT_FALSE(stressed.out.empty());
    EXPECT_EQ(stressed.out, plain.out);
}

INSTANTIATE_TEST_SUITE_P(Programs, StressTest,
                         ::testing::Values("Strings", "Exceptions", "Shapes", "Reflect", "Finalizers", "StackTraces",
                                           "Encodings", "ForName", "Waits", "InitFailures"),
                         [](const ::testing::TestParamInfo<const char*>& i) { return std::string(i.param); });

// The churning program runs through hundreds of collections of the young
// generation and collects the older ones too.
TEST(Kojvm, ChurnCollectsEveryGeneration)
{
    JvmOutcome r = kojvm_run("GcChurn", "-Xmx1m -Xgc:report");
    ASSERT_EQ(r.status, 0);
    int counts[3] = {0, 0, 0};
    for (std::size_t at = r.out.find("GC "); at != std::string::npos; at = r.out.find("\nGC ", at + 1)) {
        std::size_t g = r.out[at] == '\n' ? at + 4 : at + 3;
        if (r.out[g] >= '0' && r.out[g] <= '2')
            ++counts[r.out[g] - '0'];
    }
    EXPECT_GE(counts[0], 200);
    EXPECT_GE(counts[1], 1);
    EXPECT_GE(counts[2], 1);
    EXPECT_NE(r.out.find("kept 8000 nodes, checksum 33831867"), std::string::npos);
}

// A clone made while the young generation is full lands in an older one.
// The test build verifies the heap after every collection, so a reference
// copied into it without the write barrier ends the run; here at the 1 MB
// heap and at the navigator's 4 MB.
TEST(Kojvm, ClonesKeepTheHeapWholeAcrossCollections)
{
    for (const char* heap : {"-Xmx1m", "-Xmx4m"}) {
        JvmOutcome r = kojvm_run("CloneHeap", std::string(heap) + " -Xgc:report");
        EXPECT_EQ(r.status, 0) << heap;
        EXPECT_NE(r.out.find("GC 0 done"), std::string::npos) << heap;
        EXPECT_NE(r.out.find("clones intact, checksum 2310932527093, garbage 26340000"), std::string::npos) << heap;
        // Each generation's row of the report has its eight figures apart,
        // even where live bytes are hundreds of times what was allocated.
        std::istringstream lines(r.out);
        int rows = 0;
        for (std::string line; std::getline(lines, line);) {
            if (line.size() < 2 || line[0] < '0' || line[0] > '9' || line[1] != ' ')
                continue;
            std::istringstream fields(line);
            std::vector<std::string> f{std::istream_iterator<std::string>(fields), {}};
            EXPECT_EQ(f.size(), 8u) << heap << ": " << line;
            ++rows;
        }
        EXPECT_GT(rows, 0) << heap;
    }
}

// -Xmx takes kilobytes, megabytes (also without a letter) and gigabytes;
// the generations hold three quarters of it. Any other letter, or a size
// out of range, is refused (it was taken for megabytes: -Xmx1g gave 1 MB).
// At the navigator's 4 MB heap with 1.4 MB alive, natives that make an
// array sized by their data (strings, case changes, clone, reflection's
// newInstance) find room round after round: the allocation collects before
// it fails. Before, 133, 69 and 39 of 200 rounds raised OutOfMemoryError.
TEST(Kojvm, NativesCollectBeforeTheirArraysFail)
{
    JvmOutcome r = kojvm_run("NativeRoom", "-Xmx4m");
    ASSERT_EQ(r.status, 0);
    std::istringstream lines(r.out);
    std::vector<std::string> seen;
    for (std::string line; std::getline(lines, line);)
        seen.push_back(line.substr(0, line.find(", sum")));
    EXPECT_EQ(seen, (std::vector<std::string>{
                        "getBytes: 200 rounds, 0 out of memory",
                        "toUpperCase and toLowerCase: 200 rounds, 0 out of memory",
                        "byte[400000].clone(): 200 rounds, 0 out of memory",
                        "Array.newInstance(Object.class, 100000): 200 rounds, 0 out of memory",
                    }));
}

// A heap that live data fills still refuses a native's array with
// OutOfMemoryError (all three natives), and the same arrays find room once
// the data is let go.
TEST(Kojvm, NativesStillFailWhenLiveDataFillsTheHeap)
{
    JvmOutcome r = kojvm_run("NativeOutOfMemory", "-Xmx4m");
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "heap filled true, out of memory 3 of 3 full, 0 of 3 once freed\n");
}

TEST(Kojvm, HeapSizeOptionTakesItsUnit)
{
    const std::pair<const char*, const char*> sizes[] = {
        {"-Xmx1g", "805306368\n"}, {"-Xmx2048k", "1572864\n"}, {"-Xmx4m", "3145728\n"}, {"-Xmx4", "3145728\n"}};
    for (const auto& s : sizes) {
        JvmOutcome r = kojvm_run("HeapSize", s.first);
        EXPECT_EQ(r.status, 0) << s.first;
        EXPECT_EQ(r.out, s.second) << s.first;
    }
    for (const char* bad : {"-Xmx1t", "-Xmx", "-Xmxm", "-Xmx4g", "-Xmx32k", "-Xmx99999999999g"})
        EXPECT_EQ(kojvm_run("HeapSize", bad).status, 2) << bad;
}

TEST(Kojvm, MissingMainClassFails)
{
    JvmOutcome r = kojvm_run("NoSuchClass");
    EXPECT_EQ(r.status, 1);
}

} // namespace

// A character beyond U+FFFF in a name: Java's surrogate pair reaches the
// system as one 4-byte UTF-8 sequence, and a name the system gives comes
// back as the pair, so the name found in a listing opens the file again.
TEST(Kojvm, NamesBeyondTheBasicPlaneReachTheSystemAsUtf8)
{
    char tmpl[] = "/tmp/kojvm-names-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string dir = tmpl;
    const std::string smile = "\xF0\x9F\x98\x80"; // U+1F600
    auto prepare = [&] {
        std::filesystem::remove_all(dir);
        std::filesystem::create_directory(dir);
        std::ofstream(dir + "/given" + smile) << "xyz";
    };
    prepare();
    JvmOutcome ours = kojvm_run("FileNames " + dir);
    EXPECT_EQ(ours.status, 0);
    EXPECT_TRUE(std::filesystem::is_directory(dir + "/f" + smile + "lder"));
    EXPECT_TRUE(std::filesystem::is_regular_file(dir + "/f" + smile + "lder/n\xC3\xA4me" + smile + ".txt"));
    EXPECT_EQ(ours.out, "made true\n"
                        "written true length 1\n"
                        "66 d83d de00 6c 64 65 72: exists true directory true length 0\n"
                        "67 69 76 65 6e d83d de00: exists true directory false length 3\n"
                        "folder found true\n");
    if (have_java()) {
        prepare();
        JvmOutcome ref = jvm_run(std::string("LC_ALL=C.UTF-8 java -Xint -cp ") + KOJVM_PROGRAMS + " FileNames " + dir);
        EXPECT_EQ(ref.status, 0);
        EXPECT_EQ(ref.out, ours.out);
    }
    // A lone surrogate has no UTF-8 form: the name on disk holds U+FFFD
    // (OpenJDK writes '?'), and the listing gives U+FFFD back.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directory(dir);
    JvmOutcome lone = kojvm_run("FileNames " + dir + " lone");
    EXPECT_EQ(lone.status, 0);
    EXPECT_TRUE(std::filesystem::is_regular_file(dir + "/lone\xEF\xBF\xBD"));
    EXPECT_EQ(lone.out, "6c 6f 6e 65 fffd: exists true\n");
    std::filesystem::remove_all(dir);
}
