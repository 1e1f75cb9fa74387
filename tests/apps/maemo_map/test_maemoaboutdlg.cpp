// The about window's version note takes the first line of each text.
#include "apps/maemo_map/xr_maemoaboutdlg.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string narrow(const XrString& s) { return std::string(s.c_str(), s.c_str() + s.length()); }

TEST(AboutDlg, FirstLineOfAVersionText)
{
    struct Case {
        const wchar_t* text;
        const char* first;
    } cases[] = {
        {L"2.2.7", "2.2.7"}, {L"2.2.7\nbeta", "2.2.7"}, {L"7\r\nx", "7"}, {L"\nx", ""}, {L"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(narrow(XrMaemoAboutDlg::first_line(XrString(c.text))), c.first);
}

} // namespace
