#include "common/corvanel_core/impl/xr_favouritesproviderimpl.h"
#include "common/corvanel_core/impl/map_doubles.h"
#include "common/corvanel_core/impl/provider_files.h"
#include "common/corvanel_core/impl/xr_providerutil.h"
#include "common/misc/xr_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

class Counter : public XrFavouritesListener {
public:
    void favourites_changed() override { ++calls; }
    int calls = 0;
};

class FavouritesTest : public ::testing::Test {
protected:
    FavouritesTest() { favourites.add_listener(&counter); }
    std::string path() const { return files.map_file("favourites.txt"); }
    void write(const std::string& text) const { files.write(path(), text); }
    std::vector<XrFavourite> list()
    {
        XrArray<XrFavourite> got(8, 0);
        favourites.get_favourites(got);
        return std::vector<XrFavourite>(got.get_items(), got.get_items() + got.get_num_items());
    }

    ProviderFiles files;
    FakeMapProvider maps;
    XrFavouritesProviderImpl favourites{nullptr};
    Counter counter;
};

void names(XrArray<XrFavourite>& out, std::initializer_list<const wchar_t*> names)
{
    double lat = 60.0;
    for (const wchar_t* n : names)
        out.append(XrFavourite(XrCoordinate(24.9, lat += 0.1), 0, XrString(n), 0));
}

} // namespace

TEST_F(FavouritesTest, FourFieldsReadWithoutUidAndTheMapGivesOne)
{
    write("52.5|13.4|0|Berlin\r\n");
    std::vector<XrFavourite> before = list();
    ASSERT_EQ((int)before.size(), 1);
    EXPECT_FALSE(before[0].get_uid().is_set());
    EXPECT_EQ(before[0].get_name(), L"Berlin");

    maps.open();
    std::vector<XrFavourite> after = list();
    ASSERT_EQ((int)after.size(), 1);
    EXPECT_TRUE(after[0].get_uid().is_set());
    const std::string text = ProviderFiles::read(path());
    EXPECT_EQ(std::count(text.begin(), text.end(), '|'), 4);
}

TEST_F(FavouritesTest, BadLinesAreSkippedAndIdsFollowTheKeptOnes)
{
    write("60|24|0|a\n91|24|0|bad\nx|24|0|bad\n60|24|z|bad\n61|25|3|b\n");
    std::vector<XrFavourite> l = list();
    ASSERT_EQ((int)l.size(), 2);
    EXPECT_EQ(l[1].get_name(), L"b");
    EXPECT_EQ(l[1].get_id(), 1);
    EXPECT_EQ(l[1].get_speed_dial(), 3);
}

TEST_F(FavouritesTest, AddingPutsTheNewOneFirst)
{
    XrArray<XrFavourite> three(8, 0);
    names(three, {L"a", L"b", L"c"});
    ASSERT_TRUE(favourites.set_favourites(three));
    ASSERT_TRUE(favourites.add_favourite(XrFavourite(XrCoordinate(1, 2), 0, XrString(L"new"), 0)));
    std::vector<XrFavourite> l = list();
    ASSERT_EQ((int)l.size(), 4);
    EXPECT_EQ(l[0].get_name(), L"new");
    EXPECT_EQ(l[1].get_name(), L"a");
    EXPECT_EQ(l[1].get_id(), 1);
    EXPECT_EQ(counter.calls, 2);

    ASSERT_TRUE(favourites.remove_favourite(0));
    EXPECT_EQ(list().size(), 3u);
    EXPECT_DEATH(favourites.remove_favourite(3), "favourite_id");
}

TEST_F(FavouritesTest, OtherEditorsFilesReadTheSame)
{
    XrArray<XrFavourite> one(8, 0);
    one.append(XrFavourite(XrCoordinate(24.5, 60.25), 0, XrString(L"Home"), 2));
    ASSERT_TRUE(favourites.set_favourites(one));
    const std::string ours = ProviderFiles::read(path());
    ASSERT_EQ(ours.substr(0, 3), "\xEF\xBB\xBF");
    EXPECT_NE(ours.find("60.2500000000|24.5000000000|2|Home|"), std::string::npos);
    EXPECT_NE(ours.find("\r\n"), std::string::npos);

    write("# mine\n\n  60,25 | 24,5 |2| Home \n");
    std::vector<XrFavourite> theirs = list();
    ASSERT_EQ((int)theirs.size(), 1);
    const XrFavourite& f = *&theirs[0];
    EXPECT_DOUBLE_EQ(f.get_coordinate().get_latitude(), 60.25);
    EXPECT_DOUBLE_EQ(f.get_coordinate().get_longitude(), 24.5);
    EXPECT_EQ(f.get_name(), L"Home");
    EXPECT_EQ(f.get_speed_dial(), 2);
}

TEST_F(FavouritesTest, TwoSavesOfOneListAreByteIdentical)
{
    XrArray<XrFavourite> l(8, 0);
    names(l, {L"a", L"b"});
    ASSERT_TRUE(favourites.set_favourites(l));
    const std::string first = ProviderFiles::read(path());
    ASSERT_TRUE(favourites.set_favourites(l));
    EXPECT_EQ(ProviderFiles::read(path()), first);
}

TEST_F(FavouritesTest, NamesWithSeparatorsStayWholeAndGetTheirOwnUids)
{
    XrArray<XrFavourite> l(8, 0);
    names(l, {L"Bar | Grill", L"two\r\nlines", L"back\\slash", L"same", L"same"});
    ASSERT_TRUE(favourites.set_favourites(l));
    std::vector<XrFavourite> back = list();
    ASSERT_EQ((int)back.size(), 5);
    EXPECT_EQ(back[0].get_name(), L"Bar | Grill");
    EXPECT_EQ(back[1].get_name(), L"two\r\nlines");
    EXPECT_EQ(back[2].get_name(), L"back\\slash");
    EXPECT_TRUE(back[3].get_uid() != back[4].get_uid());
    EXPECT_TRUE(l.get_item_ptr(3)->get_uid() == back[3].get_uid()); // the caller's list got it
}

TEST_F(FavouritesTest, MapRecordsAreLabelledWithTheSpeedDial)
{
    XrArray<XrFavourite> l(8, 0);
    l.append(XrFavourite(XrCoordinate(24.9, 60.1), 0, XrString(L"Home"), 5));
    l.append(XrFavourite(XrCoordinate(25.0, 60.2), 0, XrString(L"Work"), 0));
    ASSERT_TRUE(favourites.set_favourites(l));
    maps.open();
    auto records = maps.records();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].type, 94);
    EXPECT_EQ(records[0].text, L"Home [5]");
    EXPECT_EQ(records[1].text, L"Work");
    EXPECT_EQ(records[0].x, XrCoordinate(24.9, 60.1).to_point(maps.projection.get()).x);
}

// An add and a remove move one record in or out and renumber those behind
// it; a file changed by another hand since is read anew. After each change
// the records are the file's favourites, in order, numbered from 0.
TEST_F(FavouritesTest, MapRecordsFollowTheFileThroughAddsRemovesAndOutsideEdits)
{
    write("# mine\r\n60.1|24.9|0|a\r\n60.2|24.9|3|b\r\nnot a favourite\r\n60.3|24.9|0|c\r\n");
    maps.open();
    auto expect_follow = [&](const std::vector<std::wstring>& labels, const char* step) {
        SCOPED_TRACE(step);
        const std::vector<FakeMapProvider::Record> records = maps.records();
        const std::vector<XrFavourite> file = list();
        ASSERT_EQ(records.size(), labels.size());
        ASSERT_EQ(file.size(), labels.size());
        for (std::size_t i = 0; i < records.size(); ++i) {
            EXPECT_EQ(records[i].id, static_cast<int>(i));
            EXPECT_EQ(records[i].text, labels[i].c_str());
            EXPECT_EQ(records[i].y, file[i].get_coordinate().to_point(maps.projection.get()).y);
        }
    };
    expect_follow({L"a", L"b [3]", L"c"}, "opened");
    ASSERT_TRUE(favourites.add_favourite(XrFavourite(XrCoordinate(24.9, 60.4), 0, XrString(L"d"), 2)));
    expect_follow({L"d [2]", L"a", L"b [3]", L"c"}, "added");
    ASSERT_TRUE(favourites.remove_favourite(2));
    expect_follow({L"d [2]", L"a", L"c"}, "removed from the middle");
    ASSERT_TRUE(favourites.remove_favourite(2));
    expect_follow({L"d [2]", L"a"}, "removed the last");
    write("60.5|24.9|0|x\r\n60.6|24.9|0|y\r\n60.7|24.9|0|z\r\n");
    ASSERT_TRUE(favourites.remove_favourite(0));
    expect_follow({L"y", L"z"}, "removed after an outside edit");
    write("60.8|24.9|0|w\r\n");
    ASSERT_TRUE(favourites.add_favourite(XrFavourite(XrCoordinate(24.9, 60.9), 0, XrString(L"v"), 0)));
    expect_follow({L"v", L"w"}, "added after an outside edit");
}

TEST_F(FavouritesTest, AFailedWriteChangesNothing)
{
    XrArray<XrFavourite> l(8, 0);
    names(l, {L"a"});
    ASSERT_TRUE(favourites.set_favourites(l));
    const std::string before = ProviderFiles::read(path());
    std::filesystem::remove(path());
    std::filesystem::create_directories(path()); // a folder in the way
    XrArray<XrFavourite> other(8, 0);
    names(other, {L"b"});
    EXPECT_FALSE(favourites.set_favourites(other));
    EXPECT_EQ(counter.calls, 1);
}

// A line longer than a text can hold is skipped (with a message); the
// entries around it stay, and so does a name that long when it is written.
TEST_F(FavouritesTest, AnOverlongLineIsSkippedAndTheOthersStay)
{
    write("60|24|0|a\r\n31.0|-24.0|0|" + std::string(70000, 'x') + "|\r\n61|25|0|b\r\n");
    testing::internal::CaptureStderr();
    std::vector<XrFavourite> l = list();
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_EQ((int)l.size(), 2);
    EXPECT_EQ(l[0].get_name(), L"a");
    EXPECT_EQ(l[1].get_name(), L"b");
    EXPECT_NE(err.find(path() + ": line 2 is longer than"), std::string::npos) << err;

    // A name of 40,000 '|' is 80,000 characters escaped, more than a line
    // is read with: it is refused rather than lost at the next reading,
    // and the file keeps what it held.
    const std::string before = ProviderFiles::read(path());
    XrArray<XrFavourite> wide(8, 0);
    const std::wstring pipes(40000, L'|');
    wide.append(XrFavourite(XrCoordinate(24, 60), 0, XrString(pipes.c_str()), 0));
    EXPECT_FALSE(favourites.set_favourites(wide));
    EXPECT_TRUE(ProviderFiles::read(path()) == before); // no dump of 80,000 characters
    // A long name that fits a line is written whole and reads back as it was.
    const std::wstring long_name(60000, L'n');
    wide.remove_all();
    wide.append(XrFavourite(XrCoordinate(24, 60), 0, XrString(long_name.c_str()), 0));
    ASSERT_TRUE(favourites.set_favourites(wide));
    l = list();
    ASSERT_EQ((int)l.size(), 1);
    EXPECT_EQ(l[0].get_name(), XrString(long_name.c_str()));
    wide.remove_all();
    names(wide, {L"kept"});
    ASSERT_TRUE(favourites.set_favourites(wide));
    testing::internal::CaptureStderr();
    l = list();
    testing::internal::GetCapturedStderr();
    ASSERT_EQ((int)l.size(), 1);
    EXPECT_EQ(l[0].get_name(), L"kept");
}

namespace {

std::vector<XrString> g_notes;
void record_note(const XrString&, const XrString& text)
{
    g_notes.push_back(text);
}

// Larger than the reader takes (16 MB): favourites behind a comment.
std::string over_the_bound()
{
    std::string text = "# 1,600,000 favourites\r\n";
    while (text.size() <= 17u * 1024 * 1024)
        text += "60.5|24.5|0|a\r\n";
    return text;
}

} // namespace

// A file that cannot be read whole is neither taken as empty nor written
// anew from what was read: every change is refused with a note naming the
// file, and the file stays as it was (an add left one entry of 100,000).
TEST_F(FavouritesTest, AFileThatCannotBeReadWholeIsNeverWritten)
{
    g_notes.clear();
    xr_set_note_function(record_note);
    const std::string big = over_the_bound();
    write(big);
    XrArray<XrFavourite> other(8, 0);
    names(other, {L"b"});
    const struct {
        const char* change;
        std::function<bool()> make;
    } cases[] = {
        {"add", [&] { return favourites.add_favourite(XrFavourite(XrCoordinate(1, 2), 0, XrString(L"new"), 0)); }},
        {"remove", [&] { return favourites.remove_favourite(0); }},
        {"set", [&] { return favourites.set_favourites(other); }},
    };
    for (const auto& c : cases) {
        g_notes.clear();
        EXPECT_FALSE(c.make()) << c.change;
        ASSERT_EQ(g_notes.size(), 1u) << c.change;
        EXPECT_EQ(xr_utf8(g_notes[0]), "Cannot read " + path() + ". Nothing was changed.") << c.change;
        EXPECT_EQ(favourites.refused_file(), XrString(path().c_str())) << c.change;
        EXPECT_TRUE(ProviderFiles::read(path()) == big) << c.change;
    }
    EXPECT_EQ(counter.calls, 0);
    // The list it cannot read is empty and names the file (no note: the
    // list says so where it shows).
    g_notes.clear();
    EXPECT_TRUE(list().empty());
    EXPECT_EQ(favourites.unreadable_file(), XrString(path().c_str()));
    EXPECT_EQ(g_notes.size(), 0u);
    EXPECT_FALSE(favourites.has_favourite_named(XrString(L"a")));
    // A file read whole again is changed, and the name is forgotten.
    write("60|24|0|a\r\n");
    EXPECT_TRUE(favourites.add_favourite(XrFavourite(XrCoordinate(1, 2), 0, XrString(L"new"), 0)));
    EXPECT_TRUE(favourites.refused_file().is_empty());
    EXPECT_EQ(list().size(), 2u);
    EXPECT_TRUE(favourites.unreadable_file().is_empty());
    xr_set_note_function(nullptr);
}

// A change that would take the file past what is read of it (16 MB) is
// refused with a note naming the file before anything is written: the file
// of 16,777,156 bytes stays as it was (an add made it 16,777,235 bytes, and
// every favourite was hidden from then on), and still lists every
// favourite. A remove, which makes it smaller, is made.
TEST_F(FavouritesTest, AChangeThatWouldPassTheBoundIsRefusedBeforeAnythingIsWritten)
{
    g_notes.clear();
    xr_set_note_function(record_note);
    std::string text = "\xEF\xBB\xBF";
    char line[96];
    int count = 0;
    for (; text.size() + 78 + 3 <= 16777156u; ++count) {
        std::snprintf(line, sizeof line, "%1.10f|%1.10f|0|Place %07d|%032x\r\n", 60.0 + count % 1000 * 1e-3, 24.5,
                      count, count + 1);
        text += line;
    }
    text += std::string(16777156u - 2 - text.size(), '#') + "\r\n"; // a comment line to the size
    ASSERT_EQ(text.size(), 16777156u);
    write(text);
    XrArray<XrFavourite> more(8, 0);
    favourites.get_favourites(more);
    ASSERT_EQ(more.get_num_items(), count);
    names(more, {L"one more"});
    const struct {
        const char* change;
        std::function<bool()> make;
    } cases[] = {
        {"add", [&] { return favourites.add_favourite(XrFavourite(XrCoordinate(1, 2), 0, XrString(L"new"), 0)); }},
        {"set", [&] { return favourites.set_favourites(more); }},
    };
    for (const auto& c : cases) {
        g_notes.clear();
        EXPECT_FALSE(c.make()) << c.change;
        ASSERT_EQ(g_notes.size(), 1u) << c.change;
        EXPECT_EQ(xr_utf8(g_notes[0]), path() +
                                           " is full: it would grow past 16 MB, the most that is read of it. Remove "
                                           "some entries first. Nothing was changed.")
            << c.change;
        EXPECT_EQ(favourites.refused_file(), XrString(path().c_str())) << c.change;
        EXPECT_TRUE(ProviderFiles::read(path()) == text) << c.change;
    }
    EXPECT_EQ(counter.calls, 0);
    EXPECT_EQ(list().size(), static_cast<std::size_t>(count));
    EXPECT_TRUE(favourites.unreadable_file().is_empty());
    ASSERT_TRUE(favourites.remove_favourite(0));
    EXPECT_TRUE(favourites.refused_file().is_empty());
    EXPECT_EQ(list().size(), static_cast<std::size_t>(count - 1));
    xr_set_note_function(nullptr);
}

// The lines of plain ASCII are read straight from the bytes; every one of
// them reads as the text reader reads it (fields, escapes, blanks, commas,
// numbers at and past their limits, uids), and so does a line of other
// characters. A name is found as the list has it.
TEST_F(FavouritesTest, PlainLinesReadAsTheirText)
{
    const char* const lines[] = {
        "60.5|24.5|0|Home|0123456789abcdef0123456789ABCDEF",
        "  60,5 \t| 24,5 |+3| Two  words |0123456789abcdef0123456789abcdef ",
        "-90|-180|-2147483648|edge",
        "90.0|180.|2147483647|edge2",
        "90.1|24|0|latitude too far",
        "60|180.5|0|longitude too far",
        "60|24|2147483648|dial too large",
        "60|24||no dial",
        "60|24|x|bad dial",
        "1.2.3|24|0|two dots",
        "-|24|0|sign alone",
        ".5|-.5|0|dots first",
        "60 5|24|0|blank inside",
        "60|24|0",
        "60|24",
        "60|24|0|a\\|b\\\\c\\r\\nd\\e|0123456789abcdef0123456789abcdef|extra|fields",
        "60|24|0|uid short|0123",
        "60|24|0|uid not hex|0123456789abcdef0123456789abcdeg",
        "# comment|60|24|0",
        "\t",
        "60|24|0|Caf\xC3\xA9 in UTF-8",
        "60|24|0|Caf\xE9 in Latin-1",
        "1e1|24|0|exponent",
        "0x10|24|0|hex",
    };
    std::string text = "\xEF\xBB\xBF";
    for (const char* l : lines)
        text += std::string(l) + "\r\n";
    std::vector<XrString> split;
    xr_userfile::split_lines(reinterpret_cast<const BYTE*>(text.data()), static_cast<int>(text.size()), split);
    XrArray<XrFavourite> as_text(8, 0);
    XrFavouritesProviderImpl::parse_lines(split, as_text);
    write(text);
    std::vector<XrFavourite> as_bytes = list();
    ASSERT_EQ(as_bytes.size(), static_cast<std::size_t>(as_text.get_num_items()));
    EXPECT_EQ(as_bytes.size(), 11u);
    for (std::size_t i = 0; i < as_bytes.size(); ++i) {
        const XrFavourite& a = as_bytes[i];
        const XrFavourite& b = *as_text.get_item_ptr(static_cast<int>(i));
        EXPECT_TRUE(a == b) << xr_utf8(a.get_name()) << " / " << xr_utf8(b.get_name());
        EXPECT_EQ(a.get_coordinate().get_latitude(), b.get_coordinate().get_latitude()) << i;
        EXPECT_EQ(a.get_coordinate().get_longitude(), b.get_coordinate().get_longitude()) << i;
    }
    for (int i = 0; i < as_text.get_num_items(); ++i)
        EXPECT_TRUE(favourites.has_favourite_named(as_text.get_item_ptr(i)->get_name())) << i;
    for (const wchar_t* absent : {L"home", L"uid short|0123", L"no dial", L"a\\|b"})
        EXPECT_FALSE(favourites.has_favourite_named(XrString(absent))) << xr_utf8(XrString(absent));
}

// Every line that holds no favourite (a comment, a line too long to be
// read, a line of another kind) is kept as it was, in its place among the
// lines, through an add, a remove and a save of the whole list; only the
// favourites' lines change.
TEST_F(FavouritesTest, LinesWithoutAFavouriteAreKeptThroughEveryChange)
{
    const std::string comment = "# my places";
    const std::string wide = "31.0|-24.0|0|" + std::string(70000, 'x') + "|";
    const std::string other = "not a favourite";
    write(comment + "\r\n60|24|0|a\r\n" + wide + "\r\n61|25|0|b\n" + other);
    testing::internal::CaptureStderr();
    ASSERT_TRUE(favourites.add_favourite(XrFavourite(XrCoordinate(1, 2), 0, XrString(L"new"), 0)));
    std::string text = ProviderFiles::read(path());
    EXPECT_EQ(text.substr(0, 3 + comment.size() + 2), "\xEF\xBB\xBF" + comment + "\r\n");
    EXPECT_NE(text.find("|new|"), std::string::npos);
    EXPECT_EQ(text.substr(text.find("|new|")).find("\r\n60|24|0|a\r\n" + wide + "\r\n61|25|0|b\n" + other), 32u + 5);
    std::vector<XrFavourite> l = list();
    ASSERT_EQ(l.size(), 3u);
    EXPECT_EQ(l[0].get_name(), L"new");

    ASSERT_TRUE(favourites.remove_favourite(1)); // a
    text = ProviderFiles::read(path());
    EXPECT_EQ(text.find("60|24|0|a"), std::string::npos);
    EXPECT_NE(text.find("\r\n" + wide + "\r\n61|25|0|b\n" + other), std::string::npos);

    XrArray<XrFavourite> both(8, 0);
    favourites.get_favourites(both);
    ASSERT_EQ(both.get_num_items(), 2);
    const XrFavourite first = *both.get_item_ptr(0);
    both.remove_item(0);
    both.append(first); // b, new
    ASSERT_TRUE(favourites.set_favourites(both));
    text = ProviderFiles::read(path());
    const std::size_t b = text.find("|b|"), fresh = text.find("|new|"), kept = text.find(wide);
    EXPECT_EQ(text.find(comment), 3u);
    EXPECT_TRUE(b < kept && kept < fresh) << b << " " << kept << " " << fresh;
    EXPECT_NE(text.find(wide + "\r\n"), std::string::npos);
    EXPECT_NE(text.find("\r\n" + other + "\r\n"), std::string::npos);
    testing::internal::GetCapturedStderr();
    l = list();
    ASSERT_EQ(l.size(), 2u);
    EXPECT_EQ(l[0].get_name(), L"b");
    EXPECT_EQ(l[1].get_name(), L"new");
}
