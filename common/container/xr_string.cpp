// XrString, the shared copy-on-write text type, and the byte <-> wide
// conversions through one static buffer.
#include "common/container/xr_string.h"

#include <climits>
#include <cstring>
#include <cwchar>
#include <wchar.h>
#include <memory>
#include <new>

#include "common/container/xr_saturate.h"

namespace {

// Stands in for the text of a null handle, so that readers get a terminated string and need no
// null check.
const TCHAR s_empty_text[1] = {0};

// Latin-1 widening. The step through unsigned char turns byte 0xE9 into 233; a signed char would
// give -23. No terminator is written: callers rely on a zero-filled instance or add it themselves.
void widen(TCHAR* dst, const char* src, int n)
{
    for (int i = 0; i < n; ++i)
        dst[i] = static_cast<TCHAR>(static_cast<unsigned char>(src[i]));
}

// The separators are counted, not terminated. With a count of 0 nothing matches, and
// split_at_separator falls back to its limit.
bool is_separator(TCHAR c, const TCHAR* separators, int count)
{
    for (int i = 0; i < count; ++i)
        if (separators[i] == c)
            return true;
    return false;
}

// The byte <-> wide conversion buffer.
alignas(TCHAR) char s_conv_buf[XR_STATIC_CONV_BYTES];

TCHAR* conv_wide()
{
    return reinterpret_cast<TCHAR*>(s_conv_buf);
}

} // namespace

// ---------------------------------------------------------------------------
// Instances

XrString::XrStringInstance* XrString::XrStringInstance::create(const TCHAR* str, size_t alloc_extra, int str_l)
{
    // A str_l that is given is trusted as it stands: the copy below takes that many characters
    // without looking for a terminator.
    if (str_l == -1)
        str_l = str != nullptr ? static_cast<int>(std::wcslen(str)) : 0;
    XR_ASSERT(str_l >= 0);
    // Text, terminator, extra room and the spare slot: "abc" without extra room gets 3 + 1 + 0 + 1
    // = 5 slots.
    size_t slots = static_cast<size_t>(str_l) + 1 + alloc_extra + 1;
    // The bound keeps slots within the 16-bit capacity. alloc_extra is tested by itself because a
    // negative int cast to size_t is huge and could wrap the sum back into range.
    XR_ASSERT_MSG(alloc_extra < 65535 && slots < 65535, "str_l + 1 + alloc_extra < 65535");

    // The trailing () zero-fills the block. That gives the text its terminator, and callers that
    // pass a null str can fill in characters without writing one.
    BYTE* block = new BYTE[sizeof(XrStringInstance) + slots * sizeof(TCHAR)]();
    XrStringInstance* inst = reinterpret_cast<XrStringInstance*>(block);
    inst->capacity = static_cast<std::uint16_t>(slots);
    inst->ref_count = 0;
    if (str != nullptr && str_l > 0)
        std::wmemcpy(inst->text(), str, static_cast<size_t>(str_l));
    return inst;
}

// The block was allocated as BYTE[], so it must be deleted as BYTE[] too.
void XrString::XrStringInstance::destroy(XrStringInstance* inst)
{
    delete[] reinterpret_cast<BYTE*>(inst);
}

namespace {

using Instance = XrString::XrStringInstance;

// A new reference to inst; a private copy when its count is full.
Instance* share(Instance* inst)
{
    if (inst == nullptr)
        return nullptr;
    // One more reference would wrap the 16-bit count to 0, and a later release would free the text
    // under the other handles.
    if (inst->ref_count >= XrString::max_shares) {
        Instance* copy = Instance::create(inst->text(), 0, -1);
        copy->ref_count = 1;
        return copy;
    }
    ++inst->ref_count;
    return inst;
}

// Gives up one reference and frees the instance with the last one. The count is a plain integer,
// so handles that share an instance need outside locking when several threads use them.
void release(Instance* inst)
{
    if (inst == nullptr)
        return;
    if (inst->ref_count <= 1)
        Instance::destroy(inst);
    else
        --inst->ref_count;
}

} // namespace

// Takes the first reference of a new instance.
void XrString::attach(XrStringInstance* inst)
{
    // The previous m_inst is overwritten without a release, so the handle must be null here or its
    // old instance saved by the caller.
    ++inst->ref_count;
    m_inst = inst;
}

// Replaces the instance by a new one (not yet referenced).
void XrString::set_instance(XrStringInstance* inst)
{
    // The old instance is released last. Callers build inst from the old text, which is still
    // alive while they do so.
    XrStringInstance* old = m_inst;
    m_inst = nullptr;
    if (inst != nullptr)
        attach(inst);
    release(old);
}

// Gives this handle an instance of its own before a write. One that is already private stays as it
// is, and alloc_extra is then ignored. A shared one is replaced, so text pointers must be fetched
// after the call.
void XrString::make_private(size_t alloc_extra)
{
    if (m_inst != nullptr && m_inst->ref_count > 1)
        set_instance(XrStringInstance::create(m_inst->text(), alloc_extra, -1));
}

// Room for n more characters behind the current text of length cur (the
// instance is private afterwards). When a new instance is made, the old one
// is handed back through old, to be released once the caller has copied
// from it.
TCHAR* XrString::prepare_append(int cur, int n, XrStringInstance*& old)
{
    old = nullptr;
    // The spare slot is not for text: a string never exceeds max_length, so
    // that every string can still be copied.
    XR_ASSERT_MSG(cur + n <= max_length, "str_l + 1 + alloc_extra < 65535");
    // "abc" in 5 slots takes one more character in place (3 + 1 + 1 = 5). Two more need 6, so a
    // new instance of 3 + 1 + 2 + 1 = 7 slots is made.
    if (m_inst->ref_count > 1 || cur + n + 1 > m_inst->capacity) {
        old = m_inst;
        m_inst = XrStringInstance::create(old->text(), static_cast<size_t>(n), cur);
        m_inst->ref_count = 1;
    }
    // The terminator is written explicitly because truncate and the trims leave old characters
    // behind the end of the text. The caller must then fill all n slots from cur on.
    m_inst->text()[cur + n] = 0;
    return m_inst->text() + cur;
}

// ---------------------------------------------------------------------------
// Construction and assignment

XrString::XrString(const XrString& other) : m_inst(share(other.m_inst)) {}

// A null str or a len of 0 leaves the null handle. An empty str with len -1 makes an instance with
// empty text; is_empty and the comparisons treat both alike.
XrString::XrString(const TCHAR* str, int len)
{
    if (str != nullptr && len != 0)
        attach(XrStringInstance::create(str, 0, len));
}

XrString::XrString(const char* str, int len)
{
    if (str == nullptr || len == 0)
        return;
    if (len < 0)
        len = static_cast<int>(std::strlen(str));
    // The instance starts as empty text with len extra slots, and widen then fills them. The zero
    // fill supplies the terminator.
    attach(XrStringInstance::create(nullptr, static_cast<size_t>(len), 0));
    widen(m_inst->text(), str, len);
}

XrString::~XrString()
{
    release(m_inst);
}

XrString& XrString::operator=(const XrString& other)
{
    // Handles on the same instance, self-assignment included, need no change of the count.
    if (other.m_inst != m_inst) {
        XrStringInstance* inst = share(other.m_inst);
        release(m_inst);
        m_inst = inst;
    }
    return *this;
}

XrString& XrString::operator=(XrString&& other) noexcept
{
    // Moving a handle onto itself would release the text and then null it. Two handles on one
    // instance are fine: the release lowers the count and the other's reference is taken over.
    if (this != &other) {
        release(m_inst);
        m_inst = other.m_inst;
        other.m_inst = nullptr;
    }
    return *this;
}

void XrString::assign(const TCHAR* str, int len)
{
    if (str == nullptr) {
        clear();
        return;
    }
    // The new text is made before the old instance goes: str may point into it.
    XrString tmp(str, len);
    *this = std::move(tmp);
}

XrString& XrString::operator=(const TCHAR* str)
{
    assign(str);
    return *this;
}

XrString& XrString::operator=(TCHAR c)
{
    // Makes 1 + 1 + 2 + 1 = 5 slots, so up to three further characters can be appended in place.
    set_instance(XrStringInstance::create(&c, 2, 1));
    return *this;
}

XrString& XrString::operator=(const char* str)
{
    XrString tmp(str);
    *this = std::move(tmp);
    return *this;
}

void XrString::assign_latin1(const char* str, int n)
{
    if (str == nullptr) {
        clear();
        return;
    }
    if (n < 0)
        n = static_cast<int>(std::strlen(str));
    // Room is made for all n bytes even if a 0 byte ends the loop early. Empty input gives an
    // instance with empty text, not the null handle.
    XrStringInstance* inst = XrStringInstance::create(nullptr, static_cast<size_t>(n), 0);
    for (int i = 0; i < n && str[i] != 0; ++i)
        inst->text()[i] = static_cast<TCHAR>(static_cast<unsigned char>(str[i]));
    set_instance(inst);
}

void XrString::clear()
{
    release(m_inst);
    m_inst = nullptr;
}

// ---------------------------------------------------------------------------
// Reading

const TCHAR* XrString::c_str() const
{
    // The pointer holds only until the string is changed or destroyed, since either may free the
    // instance.
    return m_inst != nullptr ? m_inst->text() : s_empty_text;
}

const TCHAR* XrString::c_str_at(int i) const
{
    if (m_inst == nullptr || i < 0 || i >= length())
        return s_empty_text;
    return m_inst->text() + i;
}

TCHAR XrString::char_at(int i) const
{
    if (m_inst == nullptr || i < 0 || i >= length())
        return 0;
    return m_inst->text()[i];
}

// The length is not stored but counted up to the terminator on each call, so loops should fetch it
// once.
int XrString::length() const
{
    return m_inst != nullptr ? static_cast<int>(std::wcslen(m_inst->text())) : 0;
}

bool XrString::operator==(const XrString& other) const
{
    return m_inst == other.m_inst || std::wcscmp(c_str(), other.c_str()) == 0;
}

bool XrString::operator==(const TCHAR* str) const
{
    return std::wcscmp(c_str(), str != nullptr ? str : s_empty_text) == 0;
}

int XrString::find(const TCHAR* str) const
{
    // An empty str is found at 0 in any instance, but a null handle gives -1 even then.
    if (m_inst == nullptr)
        return -1;
    const TCHAR* p = std::wcsstr(m_inst->text(), str);
    return p != nullptr ? static_cast<int>(p - m_inst->text()) : -1;
}

bool XrString::contains_char(TCHAR c, const TCHAR* set)
{
    // wcschr also finds the terminator of set, so a c of 0 has to be ruled out first.
    return c != 0 && std::wcschr(set, c) != nullptr;
}

// ---------------------------------------------------------------------------
// Changing

void XrString::append(const TCHAR* s, int len)
{
    if (s == nullptr)
        return;
    // len is an upper limit here: the count stops at a terminator that comes earlier.
    int n = static_cast<int>(len < 0 ? std::wcslen(s) : ::wcsnlen(s, static_cast<size_t>(len)));
    if (n == 0)
        return;
    if (m_inst == nullptr) {
        attach(XrStringInstance::create(s, 0, n));
        return;
    }
    XrStringInstance* old;
    TCHAR* dst = prepare_append(length(), n, old);
    std::wmemmove(dst, s, static_cast<size_t>(n));
    // s may point into this string's own text, so the old instance must live until the characters
    // are copied.
    release(old);
}

void XrString::append(const char* s, int n)
{
    if (s == nullptr)
        return;
    // Unlike in the wide append, a given n is exact: the bytes are not searched for a terminator,
    // so s must hold n of them.
    if (n < 0)
        n = static_cast<int>(std::strlen(s));
    if (n == 0)
        return;
    if (m_inst == nullptr) {
        attach(XrStringInstance::create(nullptr, static_cast<size_t>(n), 0));
        widen(m_inst->text(), s, n);
        return;
    }
    XrStringInstance* old;
    widen(prepare_append(length(), n, old), s, n);
    release(old);
}

XrString& XrString::operator+=(const TCHAR* s)
{
    append(s);
    return *this;
}

XrString& XrString::operator+=(const XrString& other)
{
    // A null handle shares the other's instance instead of copying its text.
    if (m_inst == nullptr)
        *this = other;
    else
        append(other.c_str(), other.length());
    return *this;
}

XrString& XrString::operator+=(TCHAR c)
{
    const TCHAR text[2] = {c, 0};
    // The length is counted from text, so a c of 0 appends nothing.
    append(text, -1);
    return *this;
}

void XrString::reserve(int n)
{
    if (n < 0)
        return;
    if (m_inst == nullptr) {
        attach(XrStringInstance::create(nullptr, static_cast<size_t>(n), 0));
        return;
    }
    // A shared instance is copied with the room already added, so the test below then passes. It
    // is meant for an instance that was private before.
    make_private(static_cast<size_t>(n));
    int len = length();
    // With 3 characters in 5 slots and n = 4, 4 + 3 + 1 = 8 exceeds 5, and the new instance gets 3
    // + 1 + 8 + 1 = 13 slots, more than asked for.
    if (n + len + 1 > m_inst->capacity)
        set_instance(XrStringInstance::create(m_inst->text(), static_cast<size_t>(n + len + 1), len));
}

TCHAR XrString::remove_last_char()
{
    int len = length();
    if (len == 0)
        return 0;
    make_private(0);
    TCHAR c = m_inst->text()[len - 1];
    m_inst->text()[len - 1] = 0;
    return c;
}

bool XrString::truncate(int n)
{
    int len = length();
    if (n < 0 || n > len)
        return false;
    // A cut at the full length changes nothing and keeps the instance shared. A null handle has
    // length 0, so it does not get past this test.
    if (n < len) {
        make_private(0);
        m_inst->text()[n] = 0;
    }
    return true;
}

bool XrString::remove_head(int n)
{
    int len = length();
    if (n < 0 || n > len)
        return false;
    if (n > 0) {
        // The rest is copied into a new instance before the old one goes, so other handles on the
        // old text are not affected.
        XrString rest(m_inst->text() + n);
        *this = std::move(rest);
    }
    return true;
}

int XrString::replace(const TCHAR* from, const TCHAR* to)
{
    int from_len = static_cast<int>(std::wcslen(from));
    int len = length();
    // This also returns for a null handle, whose length 0 is below any from_len left, before
    // m_inst is used.
    if (from_len == 0 || len < from_len)
        return 0;
    const TCHAR* text = m_inst->text();
    int to_len = static_cast<int>(std::wcslen(to));
    XrString result;
    int count = 0;
    int kept = 0; // start of the text not yet copied
    // Builds the result apart and swaps it in at the end, so from and to may point into this
    // string. Replacing "aa" by "b" in "aaa" matches at 0, goes on at 2 and gives "ba" with a
    // count of 1.
    for (int i = 0; i <= len - from_len;) {
        if (std::wmemcmp(text + i, from, static_cast<size_t>(from_len)) == 0) {
            result.append(text + kept, i - kept);
            result.append(to, to_len);
            ++count;
            i += from_len;
            kept = i;
        } else {
            ++i;
        }
    }
    if (count > 0) {
        result.append(text + kept, len - kept);
        *this = std::move(result);
    }
    return count;
}

int XrString::trim_left(const TCHAR* set)
{
    int len = length();
    int n = 0;
    while (n < len && contains_char(m_inst->text()[n], set))
        ++n;
    if (n > 0) {
        make_private(0);
        // The + 1 moves the terminator along: "  ab" has n = 2 and moves 3 slots.
        std::wmemmove(m_inst->text(), m_inst->text() + n, static_cast<size_t>(len - n + 1));
    }
    return n;
}

int XrString::trim_right(const TCHAR* set)
{
    int len = length();
    int n = 0;
    while (n < len && contains_char(m_inst->text()[len - 1 - n], set))
        ++n;
    if (n > 0) {
        make_private(0);
        m_inst->text()[len - n] = 0;
    }
    return n;
}

int XrString::trim(const TCHAR* set)
{
    int n = trim_left(set);
    // The right side is measured after the left trim, so a text made up only of set characters is
    // not counted twice.
    return n + trim_right(set);
}

void XrString::vformat(int max_len, const TCHAR* fmt, va_list args)
{
    if (max_len <= 0) {
        clear();
        return;
    }
    // Formatting goes to a separate buffer, so the arguments may point into this string's text.
    std::unique_ptr<TCHAR[]> buf(new TCHAR[static_cast<size_t>(max_len)]);
    buf[0] = 0;
    wide_vsnprintf(buf.get(), max_len, fmt, args);
    assign(buf.get());
}

void XrString::format(int max_len, const TCHAR* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    vformat(max_len, fmt, args);
    va_end(args);
}

TCHAR* XrString::split_at_separator(TCHAR** tail, const TCHAR* separators, int separator_count,
                                    int max_index) const
{
    const TCHAR* text = c_str();
    int len = length();
    int limit = max_index == -1 ? len / 2 : max_index;
    if (limit < 0)
        limit = 0;
    if (limit > len)
        limit = len;

    // The separator stays at the end of the head. "ab cd ef" has length 8 and limit 4: the space
    // at 2 sets split to 3, the one at 5 is past the limit, giving "ab " and "cd ef".
    int split = -1;
    for (int i = 0; i < len; ++i) {
        if (!is_separator(text[i], separators, separator_count))
            continue;
        if (i > limit)
            break;
        split = i + 1;
    }
    if (split < 0)
        split = limit;

    TCHAR* head = wide_strdup(text);
    if (split >= len) {
        if (tail != nullptr)
            *tail = nullptr;
    } else {
        if (tail != nullptr)
            *tail = wide_strdup(text + split);
        // The head is cut even when tail is null; the rest is then dropped.
        head[split] = 0;
    }
    return head;
}

// ---------------------------------------------------------------------------
// Free operators

XrString operator+(const XrString& a, const XrString& b)
{
    // An empty operand, null or not, shares the other's instance.
    if (a.is_empty())
        return b;
    // r shares a's instance until the append, which copies it first and so leaves a unchanged. If
    // b is empty, r goes on sharing.
    XrString r(a);
    r += b;
    return r;
}

XrString operator+(const XrString& a, const TCHAR* b)
{
    XrString r(a);
    r.append(b);
    return r;
}

XrString operator+(const XrString& a, const char* b)
{
    XrString r(a);
    r.append(b);
    return r;
}

// ---------------------------------------------------------------------------
// Static-buffer conversions

TCHAR* narrow_to_wide_static(const char* s)
{
    // s must not be a result of wide_to_narrow_static: it lies in the same buffer, and the first
    // widened character would overwrite bytes not yet read.
    TCHAR* w = conv_wide();
    int n = 0;
    if (s != nullptr)
        while (n < XR_STATIC_CONV_CHARS - 1 && s[n] != 0)
            ++n;
    widen(w, s, n);
    w[n] = 0;
    return w;
}

TCHAR* narrow_to_wide_n(const char* s, int n)
{
    TCHAR* w = conv_wide();
    if (s == nullptr || n < 0)
        n = 0;
    if (n > XR_STATIC_CONV_CHARS - 1)
        n = XR_STATIC_CONV_CHARS - 1;
    widen(w, s, n);
    w[n] = 0;
    return w;
}

char* wide_to_narrow_static(const TCHAR* s)
{
    // Only the low byte counts: 0x141 becomes 0x41, and 0x100 ends the text. Writing in place over
    // a wide result in the same buffer works, because byte n lands no further on than the
    // character just read.
    int n = 0;
    if (s != nullptr)
        for (; n < XR_STATIC_CONV_BYTES - 1 && (s[n] & 0xFF) != 0; ++n)
            s_conv_buf[n] = static_cast<char>(s[n] & 0xFF);
    s_conv_buf[n] = 0;
    return s_conv_buf;
}
