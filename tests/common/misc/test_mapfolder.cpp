/*
 * Checks that a folder counts as a map folder by its first seven letters alone, whatever their
 * case and whatever follows them.
 */
#include "common/misc/xr_mapfolder.h"

#include <gtest/gtest.h>

TEST(MapFolder, NamesThatBeginWithMapdataInAnyCase)
{
    // Case is ignored, accents are not: accented letters never stand for plain ones.
    const struct {
        const wchar_t* name;
        bool map;
    } cases[] = {
        {L"mapdata", true},       {L"mapdata_Atlantis", true}, {L"MapData_Atlantis", true}, {L"MAPDATA", true},
        {L"mapdata.old", true},   {L"mapdat", false},          {L"maps", false},            {L"", false},
        {L"_mapdata", false},     {L"m\u00c1pdata", false},    {L"\u1e40apdata", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(is_map_folder_name(XrString(c.name)), c.map) << "case " << &c - cases;
}
