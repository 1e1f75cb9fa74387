#include "common/corvanel_core/impl/xr_historyproviderimpl.h"
#include "common/corvanel_core/impl/provider_files.h"
#include "common/corvanel_core/impl/xr_providerutil.h"
#include "common/misc/xr_text.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

std::vector<XrString> g_notes;
void record_note(const XrString&, const XrString& text)
{
    g_notes.push_back(text);
}

class HistoryTest : public ::testing::Test {
protected:
    HistoryTest()
    {
        g_notes.clear();
        xr_set_note_function(record_note);
    }
    ~HistoryTest() override { xr_set_note_function(nullptr); }
    std::string path() const { return files.map_file("history.txt"); }
    std::vector<XrHistoryMapPoint> list()
    {
        XrArray<XrHistoryMapPoint> got(8, 0);
        history.get_history(got);
        return std::vector<XrHistoryMapPoint>(got.get_items(), got.get_items() + got.get_num_items());
    }
    static XrHistoryMapPoint place(double lat, const wchar_t* name)
    {
        return XrHistoryMapPoint(XrCoordinate(24.9, lat), XrString(name));
    }

    ProviderFiles files;
    XrHistoryProviderImpl history;
};

} // namespace

TEST_F(HistoryTest, AKnownPlaceMovesToTheFrontWithItsNewName)
{
    ASSERT_TRUE(history.add_history_point(place(60.1, L"a")));
    ASSERT_TRUE(history.add_history_point(place(60.2, L"b")));
    ASSERT_TRUE(history.add_history_point(place(60.1, L"renamed")));
    auto l = list();
    ASSERT_EQ(l.size(), 2u);
    EXPECT_EQ(l[0].get_name(), L"renamed");
    EXPECT_EQ(l[1].get_name(), L"b");
}

// A place without a position (a map point without a map) never reaches the
// list nor the file.
TEST_F(HistoryTest, APlaceWithoutAPositionIsNotKept)
{
    ASSERT_TRUE(history.add_history_point(place(60.1, L"a")));
    EXPECT_FALSE(history.add_history_point(XrHistoryMapPoint(XrCoordinate(), XrString(L"nowhere"))));
    EXPECT_FALSE(history.add_history_point(XrHistoryMapPoint(XrCoordinate(XrPoint(10, 20), nullptr), XrString(L"x"))));
    auto l = list();
    ASSERT_EQ(l.size(), 1u);
    EXPECT_EQ(l[0].get_name(), L"a");
    EXPECT_TRUE(g_notes.empty());
}

TEST_F(HistoryTest, TheTwentySixthPlaceDropsTheOldest)
{
    for (int i = 0; i < 26; ++i)
        ASSERT_TRUE(history.add_history_point(place(50.0 + i * 0.01, L"p")));
    auto l = list();
    ASSERT_EQ(l.size(), 25u);
    EXPECT_DOUBLE_EQ(l[0].get_coordinate().get_latitude(), 50.25);
    EXPECT_DOUBLE_EQ(l[24].get_coordinate().get_latitude(), 50.01);

    XrHistoryProviderImpl again;
    EXPECT_EQ(l.size(), 25u);
    again.load();
    XrArray<XrHistoryMapPoint> got(8, 0);
    again.get_history(got);
    EXPECT_EQ(got.get_num_items(), 25);
}

TEST_F(HistoryTest, ReaderTakesCommasSkipsBadLinesAndKeepsPipesInNames)
{
    files.write(path(), "# recent\n60.1|24.9|Home\n95|24.9|Far\n60,2|24,8|  Work | late \n60.3|24.7|\n");
    auto l = list();
    ASSERT_EQ(l.size(), 2u);
    EXPECT_EQ(l[0].get_name(), L"Home");
    EXPECT_DOUBLE_EQ(l[1].get_coordinate().get_latitude(), 60.2);
    EXPECT_DOUBLE_EQ(l[1].get_coordinate().get_longitude(), 24.8);
    EXPECT_EQ(l[1].get_name(), L"Work | late");
}

TEST_F(HistoryTest, WrittenFileHasTheMarkCrLfAndWholeNames)
{
    ASSERT_TRUE(history.add_history_point(place(60.1, L"two\nlines")));
    ASSERT_TRUE(history.add_history_point(place(60.2, L"Home")));
    const std::string text = ProviderFiles::read(path());
    ASSERT_EQ(text.substr(0, 3), "\xEF\xBB\xBF");
    EXPECT_NE(text.find("60.2000000000000028|24.8999999999999986|Home\r\n"), std::string::npos) << text;
    history.load();
    auto l = list();
    ASSERT_EQ(l.size(), 2u);
    EXPECT_EQ(l[1].get_name(), L"two\nlines");
}

TEST_F(HistoryTest, AFailedWriteIsReportedAndTheListKept)
{
    std::filesystem::create_directories(path()); // a folder in the way
    EXPECT_FALSE(history.add_history_point(place(60.1, L"a")));
    ASSERT_EQ(g_notes.size(), 1u);
    EXPECT_EQ(list().size(), 1u);
    EXPECT_FALSE(history.clear_history());
    EXPECT_EQ(list().size(), 0u);
}

TEST_F(HistoryTest, AnOverlongLineIsSkippedAndTheOthersStay)
{
    files.write(path(), "60.1|24.9|Home\r\n31.0|-24.0|" + std::string(70000, 'x') + "|\r\n60.2|24.9|Work\r\n");
    testing::internal::CaptureStderr();
    auto l = list();
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_EQ(l.size(), 2u);
    EXPECT_EQ(l[0].get_name(), L"Home");
    EXPECT_EQ(l[1].get_name(), L"Work");
    // The file as the card has it, not the program's "?:" name of it.
    EXPECT_NE(err.find(path() + ": line 2 is longer than"), std::string::npos) << err;
    // Adding a place writes the places back and keeps the skipped line as
    // it was, still the second line (it was lost).
    ASSERT_TRUE(history.add_history_point(place(60.3, L"New")));
    const std::string text = ProviderFiles::read(path());
    EXPECT_NE(text.find("|New\r\n31.0|-24.0|" + std::string(70000, 'x') + "|\r\n"), std::string::npos);
    EXPECT_NE(text.find("|Work\r\n"), std::string::npos);
    // A place whose line would be too long to be read back is refused, not
    // written to be lost; the list and the file keep what they held, and
    // the next place is added as before.
    const std::wstring pipes(40000, L'|');
    EXPECT_FALSE(history.add_history_point(place(60.4, pipes.c_str())));
    EXPECT_TRUE(ProviderFiles::read(path()) == text); // no dump of 80,000 characters
    EXPECT_EQ(list().size(), 3u);
    EXPECT_TRUE(history.add_history_point(place(60.5, L"Next")));
    EXPECT_EQ(list().size(), 4u);
}

// A file that cannot be read whole (larger than the reader takes) is
// neither taken as empty nor written anew: adding a place and clearing the
// list are refused with a note naming the file, which stays as it was
// (19.4 MB became 53 bytes). Once the file can be read, its places come
// back before the next place is added.
TEST_F(HistoryTest, AFileThatCannotBeReadWholeIsNeverWritten)
{
    std::string big;
    while (big.size() <= 17u * 1024 * 1024)
        big += "60.1|24.9|Home\r\n";
    files.write(path(), big);
    EXPECT_TRUE(list().empty());
    const XrString note(("Cannot read " + path() + ". Nothing was changed.").c_str());
    EXPECT_FALSE(history.add_history_point(place(60.3, L"New")));
    EXPECT_FALSE(history.clear_history());
    ASSERT_EQ(g_notes.size(), 2u);
    EXPECT_EQ(xr_utf8(g_notes[0]), xr_utf8(note));
    EXPECT_EQ(xr_utf8(g_notes[1]), xr_utf8(note));
    EXPECT_EQ(history.unreadable_file(), XrString(path().c_str()));
    EXPECT_TRUE(ProviderFiles::read(path()) == big);

    files.write(path(), "60.1|24.9|Home\r\n");
    ASSERT_TRUE(history.add_history_point(place(60.3, L"New")));
    EXPECT_TRUE(history.unreadable_file().is_empty());
    auto l = list();
    ASSERT_EQ(l.size(), 2u);
    EXPECT_EQ(l[0].get_name(), L"New");
    EXPECT_EQ(l[1].get_name(), L"Home");
}
