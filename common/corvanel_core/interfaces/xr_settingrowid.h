// A row of a settings table (an array of rows that each have a `name`),
// named at compile time by its name; a name the table does not hold does
// not compile.
#pragma once

#include <iterator>
#include <string_view>

template <const auto& Rows>
struct XrSettingRowId {
    int row;

    consteval XrSettingRowId(const char* name) : row(find(name)) {}
    static constexpr XrSettingRowId at(int row) { return XrSettingRowId(row, 0); }
    constexpr const auto& def() const { return Rows[row]; }

private:
    constexpr XrSettingRowId(int r, int) : row(r) {}
    static consteval int find(const char* name)
    {
        for (int i = 0; i < static_cast<int>(std::size(Rows)); ++i)
            if (std::string_view(Rows[i].name) == name)
                return i;
        throw "no such setting";
    }
};
