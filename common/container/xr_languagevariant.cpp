// Multi-language texts: choosing one language's variant of a text.
#include "common/container/xr_string.h"

#include <cwchar>
#include <memory>

namespace {

constexpr int LANG_ARA = 'a' | ('r' << 8) | ('a' << 16);
constexpr TCHAR MARK_RTL_EMBEDDING = 0x202B;
constexpr TCHAR MARK_LTR_EMBEDDING = 0x202A;
constexpr TCHAR MARK_POP_DIRECTIONAL = 0x202C;

// Up to three characters of [p, end), first in the low byte.
int pack_language(const TCHAR* p, const TCHAR* end)
{
    int code = 0;
    for (int i = 0; i < 3 && p + i < end; ++i)
        code |= (p[i] & 0xFF) << (8 * i);
    return code;
}

const TCHAR* find_char(const TCHAR* p, const TCHAR* end, TCHAR c)
{
    while (p < end && *p != c)
        ++p;
    return p;
}

} // namespace

void select_language_variant(TCHAR*& text, TCHAR separator, int wanted_language, int* found_language)
{
    if (found_language != nullptr)
        *found_language = 0;
    if (text == nullptr || separator == 0)
        return;
    TCHAR* const end = text + std::wcslen(text);
    if (find_char(text, end, separator) == end)
        return;

    // Alternatives end at the doubled separator.
    const TCHAR* alt_end = end;
    for (const TCHAR* p = text; p + 1 < end; ++p)
        if (p[0] == separator && p[1] == separator) {
            alt_end = p;
            break;
        }

    const TCHAR* code_at = text;
    const TCHAR* sep = find_char(code_at, alt_end, separator);
    if (sep == alt_end)
        return; // no alternative in front of the doubled separator

    const TCHAR* first_start = nullptr;
    const TCHAR* first_end = nullptr;
    int first_code = 0;
    const TCHAR* take_start = nullptr;
    const TCHAR* take_end = nullptr;
    int take_code = 0;
    for (;;) {
        int code = pack_language(code_at, sep);
        const TCHAR* alt = sep + 1;
        const TCHAR* alt_stop = find_char(alt, alt_end, separator);
        if (first_start == nullptr) {
            first_start = alt;
            first_end = alt_stop;
            first_code = code;
        }
        if (wanted_language == 0 || code == wanted_language) {
            take_start = alt;
            take_end = alt_stop;
            take_code = code;
            break;
        }
        if (alt_stop >= alt_end)
            break; // no alternative left
        // The next one: three letters and a separator right behind this one.
        code_at = alt_stop + 1;
        if (alt_end - code_at < 4 || code_at[3] != separator ||
            find_char(code_at, code_at + 3, separator) != code_at + 3)
            return; // malformed
        sep = code_at + 3;
    }
    if (take_start == nullptr) {
        take_start = first_start;
        take_end = first_end;
        take_code = first_code;
    }

    // Build [mark] text [pop mark] common into a copy, then back in place.
    size_t text_len = static_cast<size_t>(end - text);
    std::unique_ptr<TCHAR[]> out(new TCHAR[text_len + 3]);
    size_t o = 0;
    if (take_code != 0)
        out[o++] = take_code == LANG_ARA ? MARK_RTL_EMBEDDING : MARK_LTR_EMBEDDING;
    for (const TCHAR* p = take_start; p < take_end; ++p)
        out[o++] = *p;
    if (alt_end != end) {
        if (take_code != 0)
            out[o++] = MARK_POP_DIRECTIONAL;
        for (const TCHAR* p = alt_end + 2; p < end; ++p)
            out[o++] = *p;
    }
    // The result never outgrows the text: the code and its separator (and the
    // doubled separator) make room for the marks.
    if (o > text_len)
        return;
    std::wmemcpy(text, out.get(), o);
    text[o] = 0;
    if (found_language != nullptr)
        *found_language = take_code;
}
