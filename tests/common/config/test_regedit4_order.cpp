// A saved REGEDIT4 file keeps the order it was read in: its keys and values
// stay where they were, new ones follow, and a root key without values
// leaves no "[]" section behind.
#include "common/config/xr_storageconfiguration.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>

#include "common/misc/xr_path_resolver.h"
#include "common/storage/xr_storageaccessor.h"
#include "support/xr_temp_root.h"

namespace {

using Status = XrConfiguration::Status;

// One row of the table: before goes to disk byte for byte, edit runs on the opened configuration,
// and after is the whole file expected once it is saved. The label in what only names the row when
// it fails.
struct OrderCase {
    const char* what;
    std::string before;
    std::function<void(XrConfiguration&)> edit;
    std::string after;
};

// Keys and values both stand in reverse alphabetical order, zeta before alpha and b before a, so a
// writer that sorted either of them would fail even the unchanged case.
const std::string two_keys = "REGEDIT4\n\n\n[\\zeta]\nb=2\na=1\n\n[\\alpha]\ny=4\nx=3\n";

class Regedit4Order : public ::testing::Test {
protected:
    // Takes one case through a real file: write, open, edit, save, read back. The checks are
    // EXPECT and not ASSERT because a fatal assertion needs a function returning void; after a
    // failure the text is still returned and compared.
    std::string save_after(const OrderCase& c)
    {
        {
            // The inner block closes the stream, which flushes the text before the configuration
            // opens the same path. The cases of one test share that path, so truncation has to
            // clear what the previous case left.
            std::ofstream out(path, std::ios::binary | std::ios::trunc);
            out << c.before;
        }
        XrStorageConfiguration conf(create_storage_accessor(from_platform_path(path.c_str())), L"");
        EXPECT_EQ(conf.open(false), XrConfiguration::OK);
        c.edit(conf);
        EXPECT_EQ(conf.save(), XrConfiguration::OK);
        // conf is still alive here, so the text must have reached the file through save itself and
        // not through the destructor.
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    XrTempRoot root;
    // Must stay below root: members are initialised in the order of their declaration, and this
    // one calls into root.
    std::string path = root.make_dirs("/conf") + "/settings.txt";
};

TEST_F(Regedit4Order, SavedFileKeepsTheOrderItWasReadIn)
{
    // Builds an edit that sets one value. The inner lambda copies the three pointers, since the
    // parameters are gone by the time the edit runs; the string literals they point to live on.
    auto set = [](const wchar_t* key, const wchar_t* name, const wchar_t* value) {
        return [=](XrConfiguration& c) {
            ASSERT_EQ(c.open_key(key), XrConfiguration::OK);
            ASSERT_EQ(c.set_string(name, value), XrConfiguration::OK);
        };
    };
    const OrderCase cases[] = {
        {"unchanged", two_keys, [](XrConfiguration&) {}, two_keys},
        {"a value changed in place", two_keys, set(L"\\zeta", L"b", L"7"),
         "REGEDIT4\n\n\n[\\zeta]\nb=7\na=1\n\n[\\alpha]\ny=4\nx=3\n"},
        {"a new value ends its key", two_keys, set(L"\\zeta", L"c", L"5"),
         "REGEDIT4\n\n\n[\\zeta]\nb=2\na=1\nc=5\n\n[\\alpha]\ny=4\nx=3\n"},
        {"a new key follows the others", two_keys,
         [](XrConfiguration& c) {
             // The new key is created by its bare name under the open root, then opened by its
             // full path before a value is set in it.
             ASSERT_EQ(c.open_key(L"\\"), XrConfiguration::OK);
             ASSERT_EQ(c.create_key(L"beta"), XrConfiguration::OK);
             ASSERT_EQ(c.open_key(L"\\beta"), XrConfiguration::OK);
             ASSERT_EQ(c.set_string(L"z", L"9"), XrConfiguration::OK);
         },
         two_keys + "\n[\\beta]\nz=9\n"},
        {"a deleted key leaves the rest in order", two_keys + "\n[\\beta]\nz=9\n",
         [](XrConfiguration& c) {
             // The deleted section is the middle one of three, so both neighbours are checked, as
             // is the single empty line left between them.
             ASSERT_EQ(c.open_key(L"\\"), XrConfiguration::OK);
             ASSERT_EQ(c.delete_key(L"alpha"), XrConfiguration::OK);
         },
         "REGEDIT4\n\n\n[\\zeta]\nb=2\na=1\n\n[\\beta]\nz=9\n"},
        // Files written before, in another order and with an empty root
        // section, read the same and come out in their own order.
        {"an empty root section is dropped", "REGEDIT4\n\n\n[\\zeta]\nb=2\n\n[]\n\n[\\alpha]\nx=3\n",
         [](XrConfiguration&) {}, "REGEDIT4\n\n\n[\\zeta]\nb=2\n\n[\\alpha]\nx=3\n"},
        {"a root key with values stays", "REGEDIT4\n\n\n[\\zeta]\nb=2\n\n[]\nr=1\n", [](XrConfiguration&) {},
         "REGEDIT4\n\n\n[\\zeta]\nb=2\n\n[]\nr=1\n"},
        {"an empty key other than the root stays", "REGEDIT4\n\n\n[\\empty]\n\n[\\zeta]\nb=2\n",
         [](XrConfiguration&) {}, "REGEDIT4\n\n\n[\\empty]\n\n[\\zeta]\nb=2\n"},
        {"a key given twice keeps both parts", "REGEDIT4\n\n\n[\\zeta]\nb=2\n\n[\\alpha]\nx=3\n\n[\\zeta]\nc=4\n",
         [](XrConfiguration&) {}, "REGEDIT4\n\n\n[\\zeta]\nb=2\n\n[\\alpha]\nx=3\n\n[\\zeta]\nc=4\n"},
    };
    for (const OrderCase& c : cases)
        EXPECT_EQ(save_after(c), c.after) << c.what;
}

// Saving twice gives the same bytes: what the writer puts out, it reads
// back in the same order.
TEST_F(Regedit4Order, SavingAgainChangesNothing)
{
    // Starts from an empty file, so the header must come from the writer. The order m, b, x, a is
    // neither ascending nor descending, which leaves creation order as the explanation for the
    // result. The last field stays empty because save_after does not read it.
    const OrderCase c{"new keys", "", [](XrConfiguration& conf) {
                          for (const wchar_t* key : {L"m", L"b", L"x", L"a"}) {
                              // Each pass goes back to the root, because the pass before ended
                              // with its own new key open.
                              ASSERT_EQ(conf.open_key(L"\\"), XrConfiguration::OK);
                              ASSERT_EQ(conf.create_key(key), XrConfiguration::OK);
                              ASSERT_EQ(conf.open_key((std::wstring(L"\\") + key).c_str()), XrConfiguration::OK);
                              ASSERT_EQ(conf.set_string(L"v", key), XrConfiguration::OK);
                          }
                      },
                      ""};
    const std::string first = save_after(c);
    EXPECT_EQ(first, "REGEDIT4\n\n\n[\\m]\nv=m\n\n[\\b]\nv=b\n\n[\\x]\nv=x\n\n[\\a]\nv=a\n");
    EXPECT_EQ(save_after({"again", first, [](XrConfiguration&) {}, ""}), first);
}

} // namespace
