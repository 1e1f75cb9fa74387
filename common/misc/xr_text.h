// The one conversion between the interfaces' wide texts (XrString, TCHAR)
// and byte strings, which are UTF-8 everywhere outside the interfaces: files,
// widgets, logs, paths, the probe's output. Nothing is cut: a character the
// other side cannot hold becomes XrUTF8::replacement_char.
#pragma once

#include <string>
#include <string_view>

#include "common/container/xr_string.h"

// length characters of text, or up to its terminator when length is -1;
// a null text gives "". A surrogate pair is the one character it stands
// for; a value above U+10FFFF becomes the replacement character.
std::string xr_utf8(const TCHAR* text, int length = -1);
inline std::string xr_utf8(const XrString& text)
{
    return xr_utf8(text.c_str(), text.length());
}
void xr_append_utf8(std::string& out, const TCHAR* text, int length = -1);
// Strict UTF-8, for files other programs read: as xr_append_utf8, and a lone
// surrogate (half of a pair, which UTF-8 cannot hold) becomes the
// replacement character.
void xr_append_strict_utf8(std::string& out, const TCHAR* text, int length = -1);
// The same without replacing: false (out unspecified) when a character is
// above U+10FFFF.
bool xr_utf8_exact(const XrString& text, std::string& out);
// Each character as one byte (ISO 8859-1): false (out unspecified) when one
// is above 255.
bool xr_latin1(const XrString& text, std::string& out);

// Bytes decoded as UTF-8; a byte that starts no valid sequence, a cut
// sequence and a value above U+10FFFF each become the replacement
// character; a surrogate pair written as two sequences is one character.
// Stops at a 0 byte, and after XrString::max_length characters (the most a
// string holds).
XrString xr_from_utf8(std::string_view bytes);

// Each character's low byte: the wire forms that carry one byte a character
// (the update server's event log, the Wi-Fi locator's requests).
std::string xr_low_bytes(const XrString& text);

// The text as a std::wstring (for the standard library's wide streams).
inline std::wstring xr_wstring(const XrString& text)
{
    return std::wstring(text.c_str(), static_cast<std::size_t>(text.length()));
}
