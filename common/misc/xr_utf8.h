// UTF-8 conversions of wide text: sequences of 1 to 4 bytes, every character
// up to U+10FFFF. A wide text holds a character above U+FFFF as one TCHAR;
// a surrogate pair in a wide text (from 16-bit text) is encoded as the one
// character it stands for, and a pair of 3-byte surrogate sequences (16-bit
// text encoded unit by unit) decodes to that character. Overlong forms and
// lone surrogates are accepted when decoding.
#pragma once

#include "common/container/xr_defs.h"

class XrString;
class XrByteArray;

class XrUTF8 {
public:
    // The character that stands for undecodable input and for characters
    // that cannot be encoded where the caller cannot fail.
    static constexpr unsigned int replacement_char = 0xFFFD;
    // The last character of Unicode; the most bytes of one character.
    static constexpr unsigned int max_char = 0x10FFFF;
    static constexpr int max_sequence = 4;

    // Appends the UTF-8 bytes of len characters (-1: up to the terminator);
    // false at the first character above max_char (the bytes before stay).
    static bool encode_utf8(const wchar_t* str, int len, XrByteArray& out);
    // Appends the characters of len bytes (-1: strlen) to out; false at the
    // first byte that starts no valid sequence or whose sequence is cut by
    // the end (the characters before stay).
    static bool decode_utf8(const BYTE* str, int len, XrString& out);

    // Decodes one character of a zero-terminated text and advances the
    // pointer. A continuation byte without a lead is returned unchanged; other
    // invalid input (a cut sequence, a value above max_char) gives
    // replacement_char and advances past the bytes read; the pointer never
    // moves past a 0 byte.
    static unsigned int read_utf8(const BYTE*& in);
    // The same over 16-bit units that each carry one byte; a unit above 0xFF
    // is invalid.
    static unsigned int read_utf8(const unsigned short*& in);
    // Writes 1 to 4 units and advances the pointer; a character above
    // max_char is written as replacement_char.
    static void write_utf8(unsigned int c, BYTE*& out);
    static void write_utf8(unsigned int c, unsigned short*& out);

    // The character at text[i] (a surrogate pair joined) and i moved past
    // it; len -1: the text is zero-terminated. i must lie before the end.
    static unsigned int next_char(const TCHAR* text, int len, int& i);

    // Number of characters in a zero-terminated UTF-8 text.
    static int utf8_length(const BYTE* str);
    // Number of UTF-8 bytes of a string (a character above max_char counts
    // as replacement_char).
    static int utf8_byte_length(const XrString& str);
    // new[] zero-terminated conversions handed to the caller; return the
    // number of characters / bytes without the terminator.
    static int utf8_to_wide_alloc(const BYTE* str, TCHAR** out);
    static int wide_to_utf8_alloc(const XrString& str, BYTE** out);

    // len -1: strlen. True when every byte above 127 starts a complete 2-,
    // 3- or 4-byte sequence (a 4-byte one of a character up to max_char).
    static bool is_valid_utf8(const BYTE* str, int len);

    static bool is_high_surrogate(unsigned int c) { return c >= 0xD800 && c < 0xDC00; }
    static bool is_low_surrogate(unsigned int c) { return c >= 0xDC00 && c < 0xE000; }
    static unsigned int join_surrogates(unsigned int high, unsigned int low)
    {
        return 0x10000 + ((high - 0xD800) << 10) + (low - 0xDC00);
    }
};
