// What the pages of the address dialog share (private to its files): the
// row icons and bitmaps, texts by message id, the busy note of a search, the
// list reports the tests wait for, and the no-results row.
#pragma once

#include "apps/corvanel/ui/dialogs/xr_addrdlg.h"
#include "common/corvanel_core/interfaces/xr_globalbusydialog.h"
#include "common/misc/xr_msgids.h"
#include "common/misc/xr_msgtable.h"
#include "common/misc/xr_text.h"
#include "common/misc/xr_unicodeutil.h"

#include <cstdio>
#include <cwctype>
#include <memory>
#include <string>

namespace xr_addrdlg_rows {

constexpr int NO_ICON = -1;
constexpr int ICON_RESULT = 0;
constexpr int ICON_CITY = 1;
constexpr int ICON_CONTACT = 4;
constexpr int ICON_CONTACT_NUMBER = 5;
constexpr int ICON_CONTACT_POINT = 7;
constexpr int ICON_HISTORY = 10;
constexpr int ICON_FAVOURITE = 11;
constexpr int ICON_INFO = 12;
constexpr int ICON_CONTACT_BACK = 14;
constexpr int ICON_POI_BACK = 15;
constexpr int ICON_ALL_TYPES = 16;
constexpr int STRIP = XrAddrDlg::ICON_STRIP;

// Bitmaps of the dialog and its lists.
constexpr unsigned int DIALOG_ICONS[] = {0x49A70022, 0x49A70023, 0x49A7001E};
constexpr unsigned int LIST_THIRD_BITMAP = 0x49A7006B;
constexpr unsigned int FAVOURITES_THIRD_BITMAP = 0x49A7002F;

inline XrString text_of(int id)
{
    XrString text;
    get_translated_text(text, id);
    return text;
}

inline XrString concat(const XrString& a, const wchar_t* b)
{
    std::wstring s(a.c_str());
    s += b;
    return XrString(s.c_str());
}

inline bool is_origin(const XrPoint& p) { return p.x == 0 && p.y == 0; }

// A name for sorting: the characters' Unicode folding (each character
// whole, as the search folds it), those folding to nothing left out.
inline std::wstring folded(const XrString& text)
{
    std::wstring out;
    XrUnicodeUtil* uu = XrUnicodeUtil::get_instance();
    for (const wchar_t* s = text.c_str(); s != nullptr && *s != 0; ++s) {
        const wchar_t c = uu != nullptr ? static_cast<wchar_t>(uu->fold_char(static_cast<TCHAR>(*s)))
                                        : static_cast<wchar_t>(std::towlower(static_cast<wint_t>(*s)));
        if (c != 0)
            out += c;
    }
    return out;
}

// The leading decimal digits of a text; 0 for none.
inline int leading_number(const XrString& text)
{
    const wchar_t* s = text.c_str();
    long value = 0;
    for (; s != nullptr && *s >= L'0' && *s <= L'9' && value < 100000000; ++s)
        value = value * 10 + (*s - L'0');
    return static_cast<int>(value);
}

// A busy note for the duration of one search.
class BusyNote {
public:
    explicit BusyNote(int text) : m_busy(XrBusyDlg::create(text_of(text), text_of(text), nullptr)) {}

private:
    std::unique_ptr<XrBusyDlg> m_busy;
};

template <class T>
int rows_of(XrContextualListCtrl<T>* list)
{
    return list != nullptr ? list->XrListCtrlBase::item_count() : 0;
}

// Reports a search list filled for the text typed (what the tests and the
// benchmark wait for before they look at the list).
inline void report_list(const char* kind, const XrString& text, int rows)
{
    std::fprintf(stderr, "kestrova-navigator: address dialog: %s list \"%s\": %d rows\n", kind,
                 xr_utf8(text).c_str(), rows);
}

// The no-results row of the city, POI and contact pages: its context of
// the given information kind, the try-again subtitle, the information icon.
template <class Context>
void add_no_results_row(XrContextualListCtrl<Context>* list, int kind)
{
    Context info;
    info.kind = kind;
    list->add_item(text_of(R_STR_POSDLG_NO_RESULTS_FOUND), text_of(R_STR_POSDLG_TRY_AGAIN), info, ICON_INFO,
                   STRIP);
}

} // namespace xr_addrdlg_rows
