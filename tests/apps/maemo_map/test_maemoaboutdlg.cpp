// The about window's version note takes the first line of each text.
#include "apps/maemo_map/xr_maemoaboutdlg.h"
#include "common/misc/xr_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(AboutDlg, FirstLineOfAVersionText)
{
    struct Case {
        const wchar_t* text;
        const char* first;
    } cases[] = {
        {L"2.2.7", "2.2.7"}, {L"2.2.7\nbeta", "2.2.7"}, {L"7\r\nx", "7"}, {L"\nx", ""}, {L"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(xr_utf8(XrMaemoAboutDlg::first_line(XrString(c.text))), c.first);
}

} // namespace
