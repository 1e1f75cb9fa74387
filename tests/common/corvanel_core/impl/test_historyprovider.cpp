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
// neither taken as empty nor written anew: adding a place is refused with
// one note naming the file, which stays as it was (19.4 MB became 53
// bytes); the note is not shown again while the file stays as it was (a
// navigation adds places twice). The list names the file. Once the file
// can be read, its places come back before the next place is added.
TEST_F(HistoryTest, AFileThatCannotBeReadWholeIsNeverWritten)
{
    std::string big;
    while (big.size() <= 17u * 1024 * 1024)
        big += "60.1|24.9|Home\r\n";
    files.write(path(), big);
    EXPECT_TRUE(list().empty());
    EXPECT_EQ(history.unreadable_file(), XrString(path().c_str()));
    const XrString note(("Cannot read " + path() + ". Nothing was changed.").c_str());
    EXPECT_FALSE(history.add_history_point(place(60.3, L"New")));
    EXPECT_FALSE(history.add_history_point(place(60.4, L"Other")));
    ASSERT_EQ(g_notes.size(), 1u);
    EXPECT_EQ(xr_utf8(g_notes[0]), xr_utf8(note));
    EXPECT_EQ(history.refused_file(), XrString(path().c_str()));
    EXPECT_TRUE(ProviderFiles::read(path()) == big);
    // Changed, though still too large: told again.
    files.write(path(), big + "60.2|24.9|Work\r\n");
    EXPECT_FALSE(history.add_history_point(place(60.3, L"New")));
    EXPECT_EQ(g_notes.size(), 2u);

    files.write(path(), "60.1|24.9|Home\r\n");
    ASSERT_TRUE(history.add_history_point(place(60.3, L"New")));
    EXPECT_TRUE(history.refused_file().is_empty());
    EXPECT_TRUE(history.unreadable_file().is_empty());
    auto l = list();
    ASSERT_EQ(l.size(), 2u);
    EXPECT_EQ(l[0].get_name(), L"New");
    EXPECT_EQ(l[1].get_name(), L"Home");
}

// Clearing the history, which the person asks for, empties a history that
// cannot be read whole: the file is kept aside whole under a name the note
// gives, an empty history takes its place, and places are added again. A
// second one kept aside takes the next free name.
TEST_F(HistoryTest, ClearingAnUnreadableHistoryKeepsItAside)
{
    std::string big;
    while (big.size() <= 17u * 1024 * 1024)
        big += "60.1|24.9|Home\r\n";
    for (const char* kept : {".unreadable", ".unreadable.2"}) {
        SCOPED_TRACE(kept);
        files.write(path(), big);
        history.load();
        g_notes.clear();
        ASSERT_TRUE(history.clear_history());
        ASSERT_EQ(g_notes.size(), 1u);
        EXPECT_EQ(xr_utf8(g_notes[0]), path() + " could not be read. It was kept as " + path() + kept +
                                           ", and the history is empty now.");
        EXPECT_TRUE(ProviderFiles::read(path() + kept) == big);
        EXPECT_EQ(ProviderFiles::read(path()), "\xEF\xBB\xBF");
        EXPECT_TRUE(list().empty());
        EXPECT_TRUE(history.unreadable_file().is_empty());
        ASSERT_TRUE(history.add_history_point(place(60.3, L"New")));
        EXPECT_EQ(list().size(), 1u);
        EXPECT_EQ(g_notes.size(), 1u);
    }
}

// A place that would take the file past what is read of it (the file
// holds 16 MB of lines of another kind) is refused with a note naming the
// file, once; the file stays as it was and the list as it was.
TEST_F(HistoryTest, APlaceThatWouldPassTheBoundIsRefused)
{
    std::string text = "60.1|24.9|Home\r\n";
    const std::string other = "# " + std::string(1000, 'c') + "\r\n";
    while (text.size() + other.size() <= 16777200u - 10)
        text += other;
    text += "#" + std::string(16777200u - 3 - text.size(), 'c') + "\r\n";
    ASSERT_EQ(text.size(), 16777200u);
    files.write(path(), text);
    ASSERT_EQ(list().size(), 1u);
    EXPECT_FALSE(history.add_history_point(place(60.3, L"A place with a name")));
    EXPECT_FALSE(history.add_history_point(place(60.4, L"Another place")));
    ASSERT_EQ(g_notes.size(), 1u);
    EXPECT_EQ(xr_utf8(g_notes[0]), path() + " is full: it would grow past 16 MB, the most that is read of it. Remove "
                                            "some entries first. Nothing was changed.");
    EXPECT_TRUE(ProviderFiles::read(path()) == text);
    auto l = list();
    ASSERT_EQ(l.size(), 1u);
    EXPECT_EQ(l[0].get_name(), L"Home");
}
