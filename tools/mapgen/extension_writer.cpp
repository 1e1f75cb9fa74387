/*
 * Encodes an extension file as nested BER items and writes it to disk. The outer set holds the
 * header set first, then one sequence per item with its target and contents as octet strings.
 * Nesting is built from the inside out, since each enclosing item is made from its finished body.
 */
#include "tools/mapgen/extension_writer.h"

#include "common/extension/xr_extensionlayout.h"
#include "tools/mapgen/output_files.h"

namespace L = xr_extension_layout;

namespace {

void append(std::vector<BYTE>& out, const std::vector<BYTE>& more)
{
    out.insert(out.end(), more.begin(), more.end());
}

std::vector<BYTE> bytes(const std::string& s)
{
    return std::vector<BYTE>(s.begin(), s.end());
}

} // namespace

std::vector<BYTE> build_extension_file(const XrExtensionFileDef& file)
{
    std::vector<BYTE> header;
    if (!file.map_id.empty()) {
        append(header, ber_integer(L::KEY_MAP_ID));
        append(header, ber_item(L::TAG_UTF8_STRING, bytes(file.map_id)));
    }
    for (const auto& [key, text] : file.header_strings) {
        append(header, ber_integer(key));
        append(header, ber_item(L::TAG_UTF8_STRING, bytes(text)));
    }
    // Added even when there are no header entries, so the items always come second.
    std::vector<BYTE> contents = ber_item(L::TAG_SET, header);
    for (const XrExtensionFileItem& item : file.items) {
        std::vector<BYTE> pair = ber_item(L::TAG_OCTET_STRING, bytes(item.target));
        append(pair, ber_item(L::TAG_OCTET_STRING, item.contents));
        append(contents, ber_item(L::TAG_SEQUENCE, pair));
    }
    return ber_item(L::TAG_SET, contents);
}

bool write_extension_file(const std::string& path, const XrExtensionFileDef& file)
{
    // Needed for the call only; the caller learns just success or failure.
    std::string error;
    return xr_write_file_atomic(path, build_extension_file(file), error);
}
