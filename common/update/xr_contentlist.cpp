/*
 * Reads the lists of maps and voice sets in two ways. xr_parse_content_list turns a complete text
 * into records and drops the bad ones, while XrContentListCheck judges a body as it arrives,
 * keeping its state between add calls so that a piece may end anywhere. The check looks only at
 * form, so it lets through a negative size that the parser then skips.
 */
#include "common/update/xr_contentlist.h"

#include "common/os/xr_file.h"

namespace {

// A non-negative decimal number of at most 18 digits (an optional minus
// sign is read, and refused).
bool parse_count(const std::string& field, std::int64_t& out)
{
    std::size_t i = 0;
    const bool negative = !field.empty() && field[0] == '-';
    if (negative)
        ++i;
    // At most 18 digits keep the value below 10^18, so neither v nor the need derived from the
    // size overflows 64 bits.
    if (i == field.size() || field.size() - i > 18)
        return false;
    std::int64_t v = 0;
    for (; i < field.size(); ++i) {
        if (field[i] < '0' || field[i] > '9')
            return false;
        v = v * 10 + (field[i] - '0');
    }
    // Only a zero such as "-0" passes with a sign.
    if (negative && v != 0)
        return false;
    out = v;
    return true;
}

XrString latin1(const std::string& bytes)
{
    XrString out;
    out.assign_latin1(bytes.data(), int(bytes.size()));
    return out;
}

} // namespace

std::vector<XrContentRecord> xr_parse_content_list(const std::string& bytes, bool maps)
{
    std::vector<XrContentRecord> out;
    std::vector<std::string> fields;
    std::string field;
    for (const char c : bytes) {
        if (c != ';' && c != '\n') {
            field += c;
            continue;
        }
        fields.push_back(field);
        field.clear();
        if (c != '\n')
            continue;
        // An empty line gives one empty field, so it ends the list too.
        if (fields.size() < 3)
            break;
        XrContentRecord r;
        r.name = latin1(fields[0]);
        r.guid = latin1(fields[1]);
        // A need left out is derived: size 5 gives 5 + 15 / 10 = 6. A bad size skips both
        // branches, and the record is dropped below.
        bool ok = parse_count(fields[2], r.size);
        if (ok && fields.size() > 3 && !fields[3].empty())
            ok = parse_count(fields[3], r.need);
        else if (ok)
            r.need = r.size + r.size * 3 / 10; // the size times 1.3, truncated
        if (maps && fields.size() > 4)
            r.version = latin1(fields[4]);
        if (ok && !r.guid.is_empty())
            out.push_back(r);
        fields.clear();
        if (out.size() == std::size_t(xr_content_list_max_records))
            break;
    }
    return out;
}

bool xr_read_content_list_file(const XrString& path, std::string& bytes)
{
    bytes.clear();
    XrFile file;
    if (file.open_existing(path, true) != XrFile::OK || file.get_size() > xr_content_list_max_bytes)
        return false;
    std::string read(file.get_size(), '\0');
    if (!read.empty() && file.read(0, file.get_size(), reinterpret_cast<BYTE*>(read.data())) != XrFile::OK)
        return false;
    bytes.swap(read);
    return true;
}

bool XrContentListCheck::end_field()
{
    // The size must be a number; the need may be empty.
    if (field == 2 || field == 3) {
        const bool empty = digits == 0 && !sign && !other;
        // A lone "-" in field 3 is refused, since the sign makes the field not empty.
        if (other || (digits == 0 && !(field == 3 && empty)))
            return false;
    }
    ++field;
    digits = 0;
    sign = false;
    other = false;
    return true;
}

bool XrContentListCheck::add(const BYTE* bytes, int length)
{
    for (int i = 0; i < length && !broken; ++i) {
        const BYTE c = bytes[i];
        if (c == '\n') {
            // For "a;g;10" the line feed ends field 2 and field becomes 3, the least that passes.
            if (line_length == 0)
                ended = true;
            else if (!end_field() || field < 3 || ++records > xr_content_list_max_records)
                broken = true;
            field = 0;
            line_length = 0;
            continue;
        }
        if (ended) {
            broken = true; // only empty lines after an empty line
            break;
        }
        if (++line_length > xr_content_list_max_line) {
            broken = true;
            break;
        }
        if (c == ';') {
            broken = !end_field();
        } else if (field == 2 || field == 3) {
            // A 19th digit or a second sign lands in other, and end_field then refuses the field.
            if (c == '-' && digits == 0 && !sign && !other)
                sign = true;
            else if (c >= '0' && c <= '9' && digits < 18)
                ++digits;
            else
                other = true;
        }
    }
    return !broken;
}
