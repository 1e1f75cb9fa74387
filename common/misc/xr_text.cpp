/*
 * Converts between wide texts and byte strings. The UTF-8 encoders share one loop, append_utf8,
 * which takes a character at a time through XrUTF8 and differs between them only in its treatment
 * of surrogates. xr_utf8_exact and xr_latin1 fail where a character does not fit, while the
 * decoder xr_from_utf8 accepts any bytes and marks bad ones with the replacement character.
 */
#include "common/misc/xr_text.h"

#include "common/misc/xr_utf8.h"

namespace {

void append_utf8(std::string& out, const TCHAR* text, int length, bool strict)
{
    if (text == nullptr)
        return;
    // The loop has no step of its own: next_char moves i on, by two where it joins a surrogate
    // pair stored as two units.
    for (int i = 0; length < 0 ? text[i] != 0 : i < length;) {
        unsigned int c = XrUTF8::next_char(text, length, i);
        // Pairs are already joined at this point, so a surrogate seen here stands alone.
        if (strict && (XrUTF8::is_high_surrogate(c) || XrUTF8::is_low_surrogate(c)))
            c = XrUTF8::replacement_char;
        BYTE bytes[XrUTF8::max_sequence];
        BYTE* end = bytes;
        XrUTF8::write_utf8(c, end);
        out.append(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(end - bytes));
    }
}

} // namespace

void xr_append_utf8(std::string& out, const TCHAR* text, int length)
{
    append_utf8(out, text, length, false);
}

void xr_append_strict_utf8(std::string& out, const TCHAR* text, int length)
{
    append_utf8(out, text, length, true);
}

bool xr_utf8_exact(const XrString& text, std::string& out)
{
    out.clear();
    // Checked up front because the encoder would replace such a value, and the result would then
    // name a different file.
    for (int i = 0; i < text.length(); ++i)
        if (static_cast<std::uint32_t>(text.char_at(i)) > XrUTF8::max_char)
            return false;
    xr_append_utf8(out, text.c_str(), text.length());
    return true;
}

bool xr_latin1(const XrString& text, std::string& out)
{
    out.clear();
    out.reserve(static_cast<std::size_t>(text.length()));
    for (int i = 0; i < text.length(); ++i) {
        const auto c = static_cast<std::uint32_t>(text.char_at(i));
        if (c > 0xFF)
            return false;
        out += static_cast<char>(c);
    }
    return true;
}

std::string xr_utf8(const TCHAR* text, int length)
{
    std::string out;
    if (length > 0)
        out.reserve(static_cast<std::size_t>(length));
    xr_append_utf8(out, text, length);
    return out;
}

XrString xr_from_utf8(std::string_view bytes)
{
    std::wstring out;
    out.reserve(bytes.size());
    std::size_t i = 0;
    const std::size_t most = static_cast<std::size_t>(XrString::max_length);
    while (i < bytes.size() && bytes[i] != 0 && out.size() < most) {
        const auto b0 = static_cast<unsigned char>(bytes[i]);
        // The lead byte gives the sequence length. 0x80 to 0xBF are continuation bytes, 0xC0 and
        // 0xC1 could only start overlong forms, and 0xF5 upward would pass U+10FFFF; these give 0.
        std::size_t need = b0 < 0x80 ? 1 : b0 < 0xC2 ? 0 : b0 < 0xE0 ? 2 : b0 < 0xF0 ? 3 : b0 < 0xF5 ? 4 : 0;
        if (need == 0) {
            out += static_cast<wchar_t>(XrUTF8::replacement_char);
            ++i;
            continue;
        }
        // Keeps the payload bits of the lead byte; each continuation byte adds six more. E2 82 AC
        // gives 2, then 130, then 8364, which is U+20AC.
        std::uint32_t c = need == 1 ? b0 : need == 2 ? (b0 & 0x1Fu) : need == 3 ? (b0 & 0x0Fu) : (b0 & 0x07u);
        std::size_t n = 1;
        for (; n < need && i + n < bytes.size(); ++n) {
            const auto b = static_cast<unsigned char>(bytes[i + n]);
            if ((b & 0xC0) != 0x80)
                break;
            c = (c << 6) | (b & 0x3Fu);
        }
        // Skips only the bytes that fitted, so the one that broke the sequence is read again as a
        // start: E2 82 41 gives one replacement character and then "A".
        i += n;
        if (n < need || c > XrUTF8::max_char) {
            out += static_cast<wchar_t>(XrUTF8::replacement_char);
            continue;
        }
        // A surrogate pair written as two sequences is the one character.
        if (XrUTF8::is_low_surrogate(c) && !out.empty() &&
            XrUTF8::is_high_surrogate(static_cast<std::uint32_t>(out.back()))) {
            // ED A0 BD ED B8 80 decodes to D83D and then DE00, and the stored first half is
            // overwritten with U+1F600.
            out.back() = static_cast<wchar_t>(XrUTF8::join_surrogates(static_cast<std::uint32_t>(out.back()), c));
            continue;
        }
        out += static_cast<wchar_t>(c);
    }
    return XrString(out.c_str());
}

std::string xr_low_bytes(const XrString& text)
{
    std::string out;
    out.reserve(static_cast<std::size_t>(text.length()));
    for (int i = 0; i < text.length(); ++i)
        out += static_cast<char>(text.char_at(i) & 0xFF);
    return out;
}
