/*
 * Reads "key: value" lines from a file into an array of heap records, finds values in it, and
 * turns versions, drives and raw bytes into text appended to a byte array. The caller's array owns
 * the records once appended, so a successful lookup has to be used before the records are freed.
 * The formatters work independently of the records.
 */
#include "common/update/xr_keyvalue.h"

#include "common/os/xr_file.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

namespace {

// Copies both parts and returns null when memory runs out. The extra zero byte ends the value as
// text, but value_len leaves it out.
std::unique_ptr<XrKeyValue> make_record(const BYTE* key, int key_len, const BYTE* value, int value_len)
{
    std::unique_ptr<XrKeyValue> kv(new (std::nothrow) XrKeyValue());
    std::unique_ptr<BYTE[]> bytes(new (std::nothrow) BYTE[value_len + 1]);
    if (kv == nullptr || bytes == nullptr)
        return nullptr;
    std::memcpy(bytes.get(), value, value_len);
    bytes[value_len] = 0;
    kv->value = bytes.release(); // the record's destructor frees it
    kv->value_len = value_len;
    kv->key = XrString((const char*)key, key_len);
    return kv;
}

// Bounded length of a zero-terminated field of a fixed-size record.
size_t field_length(const char* s, size_t size)
{
    // A field filled to its last byte has no zero, so the search stops at size and the whole field
    // counts.
    const void* z = std::memchr(s, 0, size);
    return z != nullptr ? (size_t)((const char*)z - s) : size;
}

} // namespace

// An empty file succeeds with no records. After a failure, records appended earlier stay in the
// array, and the caller still has to free them.
bool xr_read_key_value_file(XrPtrArray<XrKeyValue*>& records, const XrString& path)
{
    XrFile file;
    if (file.open_existing(path, true) != XrFile::OK)
        return false;
    std::uint32_t size = file.get_size();
    if (size == 0)
        return true;
    BYTE* raw = nullptr;
    if (file.read_alloc(0, size, raw) != XrFile::OK || raw == nullptr)
        return false;
    // Frees the file's bytes on every return; the records hold their own copies.
    const std::unique_ptr<BYTE[]> owned(raw);
    const BYTE* data = raw;

    bool ok = false;
    std::uint32_t pos = 0;
    for (;;) {
        const BYTE* colon = (const BYTE*)std::memchr(data + pos, ':', size - pos);
        if (colon == nullptr)
            break;
        std::uint32_t key_end = (std::uint32_t)(colon - data);
        std::uint32_t v = key_end + 1;
        while (v < size && (data[v] == ' ' || data[v] == '\t'))
            ++v;
        std::uint32_t line_end = v;
        while (line_end < size && data[line_end] != '\n')
            ++line_end;
        // For "Name: abc \r\n", key_end is 4, v is 6 and line_end is 11; trimming brings value_end
        // to 9, giving "abc".
        std::uint32_t value_end = line_end;
        while (value_end > v + 1 &&
               (data[value_end - 1] == ' ' || data[value_end - 1] == '\t' || data[value_end - 1] == '\r'))
            --value_end;
        std::unique_ptr<XrKeyValue> kv = make_record(data + pos, (int)(key_end - pos), data + v, (int)(value_end - v));
        // The record is released only after append succeeds, so a failed append still frees it.
        if (kv == nullptr || !records.append(kv.get()))
            break;
        kv.release(); // the caller's array holds it now
        if (line_end >= size) {
            ok = true;
            break;
        }
        pos = line_end + 1;
        if (pos >= size) {
            ok = true;
            break;
        }
    }
    return ok;
}

// The first match wins among duplicate keys. The value returned points into the record, and the
// outputs stay untouched when nothing matches.
bool xr_find_value(const XrPtrArray<XrKeyValue*>& records, const XrString& key, const BYTE*& value, int& value_len)
{
    for (int i = 0; i < records.get_num_items(); ++i) {
        XrKeyValue* kv = records.get_item(i);
        if (kv->value != nullptr && kv->key == key) {
            value = kv->value;
            value_len = kv->value_len;
            return true;
        }
    }
    return false;
}

void xr_free_key_values(XrPtrArray<XrKeyValue*>& records)
{
    for (int i = 0; i < records.get_num_items(); ++i)
        delete records.get_item(i);
    // Empties the array so that no deleted pointers remain in it.
    records.remove_all();
}

bool xr_format_component_version(const XrComponentVersion& version, XrByteArray& out)
{
    char text[64];
    std::snprintf(text, sizeof text, "|%u.%u.%u.%u", version.a, version.b, version.c, version.d);
    return out.append(version.name, (int)field_length(version.name, sizeof version.name)) && out.append(text);
}

bool xr_format_drive(const XrMmcDrive& drive, XrByteArray& out)
{
    char text[64];
    // Integer division drops the remainder: 1536 is written as 1.
    std::snprintf(text, sizeof text, "|%u|%u|", (unsigned)(drive.capacity / 1024), (unsigned)(drive.free_space / 1024));
    return out.append_byte((BYTE)drive.letter) && out.append(text) &&
           out.append(drive.volume_name, (int)field_length(drive.volume_name, sizeof drive.volume_name)) &&
           out.append(drive.flag ? "|1" : "|0");
}

// Writes the high half of each byte first, so 0x3F becomes "3f". A failure midway leaves the
// digits already written in out.
bool xr_format_hex(const BYTE* bytes, int length, XrByteArray& out)
{
    static const char digits[] = "0123456789abcdef";
    for (int i = 0; i < length; ++i) {
        if (!out.append_byte((BYTE)digits[bytes[i] >> 4]) || !out.append_byte((BYTE)digits[bytes[i] & 15]))
            return false;
    }
    return true;
}
