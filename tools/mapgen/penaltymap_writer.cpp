/*
 * Formats rows as registry text with CRLF line ends and replaces the target file with it whole.
 */
#include "tools/mapgen/penaltymap_writer.h"

#include "tools/mapgen/output_files.h"

std::string build_penalty_map(const std::vector<std::pair<int, int>>& rows)
{
    std::string text = "REGEDIT4\r\n\r\n[\\penalty_table]\r\n";
    for (const auto& row : rows)
        text += std::to_string(row.first) + "=" + std::to_string(row.second) + "\r\n";
    return text;
}

bool write_penalty_map(const std::string& path, const std::vector<std::pair<int, int>>& rows)
{
    const std::string text = build_penalty_map(rows);
    std::string error;
    return xr_write_file_atomic(path, std::vector<BYTE>(text.begin(), text.end()), error);
}
