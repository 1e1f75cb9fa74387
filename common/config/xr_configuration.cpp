/*
 * Implements the parts of a configuration that do not depend on how values are stored: saving the
 * current key, typed access and creating key paths. Typed calls convert to or from text and go
 * through the virtual get_string and set_string, while create_key_path is built on open_key and
 * create_key. push_key and pop_key work as a pair around m_key_depth, which counts the saved keys,
 * not the slots of the stack array.
 */
#include "common/config/xr_configuration.h"

XrConfiguration::~XrConfiguration() = default;

XrConfiguration::Status XrConfiguration::push_key()
{
    if (m_key_stack == nullptr)
        m_key_stack = std::make_unique<XrArray<XrString>>(5, 5);
    // Popped slots stay in the array for reuse. After two pushes and one pop it holds two items at
    // depth 1, so the next push overwrites item 1 instead of appending.
    if (m_key_depth < m_key_stack->get_num_items())
        *m_key_stack->get_item_ptr(m_key_depth) = m_current_key;
    else if (!m_key_stack->append(m_current_key))
        return FAILED;
    ++m_key_depth;
    return OK;
}

XrConfiguration::Status XrConfiguration::pop_key()
{
    // Also covers a pop before the first push, when m_key_stack is still null.
    if (m_key_depth == 0)
        return FAILED;
    --m_key_depth;
    XrString* top = m_key_stack->get_item_ptr(m_key_depth);
    m_current_key = *top;
    top->clear();
    return OK;
}

bool XrConfiguration::get_state_flag()
{
    return m_state_flag;
}

const TCHAR* XrConfiguration::get_current_key()
{
    return m_current_key.c_str();
}

namespace {

// get_string without a default, then the text converted; the default when
// the value is missing; FAILED when there is neither.
template <class T, class Convert>
XrConfiguration::Status typed_read(XrConfiguration& c, const TCHAR* name, T* out, const T* default_value,
                                   Convert convert)
{
    XrString text;
    // No default is passed, so a missing value shows up as NOT_FOUND and the typed default can be
    // used without a conversion.
    XrConfiguration::Status s = c.get_string(name, text);
    if (s == XrConfiguration::OK) {
        *out = convert(text.c_str());
        return XrConfiguration::OK;
    }
    if (s == XrConfiguration::NOT_FOUND && default_value != nullptr) {
        *out = *default_value;
        return XrConfiguration::OK;
    }
    return XrConfiguration::FAILED;
}

} // namespace

XrConfiguration::Status XrConfiguration::get_int(const TCHAR* name, int* out, const int* default_value)
{
    return typed_read(*this, name, out, default_value, wide_atoi);
}

XrConfiguration::Status XrConfiguration::get_bool(const TCHAR* name, bool* out, const bool* default_value)
{
    return typed_read(*this, name, out, default_value, [](const TCHAR* t) { return wide_atoi(t) != 0; });
}

XrConfiguration::Status XrConfiguration::get_double(const TCHAR* name, double* out, const double* default_value)
{
    return typed_read(*this, name, out, default_value, wide_atof);
}

XrConfiguration::Status XrConfiguration::set_int(const TCHAR* name, int value)
{
    TCHAR buf[16];
    // The longest 32-bit value, -2147483648, takes 11 characters and the terminator.
    wide_snprintf(buf, 16, L"%d", value);
    return set_string(name, buf);
}

XrConfiguration::Status XrConfiguration::set_bool(const TCHAR* name, bool value)
{
    return set_int(name, value ? 1 : 0);
}

XrConfiguration::Status XrConfiguration::set_double(const TCHAR* name, double value)
{
    // Room for every finite double in fixed notation (309 integer digits).
    TCHAR buf[400];
    wide_snprintf(buf, 400, L"%lf", value);
    return set_string(name, buf);
}

XrConfiguration::Status XrConfiguration::create_key_path(const TCHAR* path)
{
    if (open_key(path) == OK)
        return OK;
    // The pieces below have no leading backslash, so open_key resolves each against the key opened
    // before it, starting from the root.
    Status s = open_key(L"\\");
    if (s != OK)
        return s;
    const TCHAR* p = path != nullptr ? path : L"";
    while (*p != 0) {
        const TCHAR* end = p;
        while (*end != 0 && *end != L'\\')
            ++end;
        // Skips the empty pieces that leading, doubled or trailing backslashes make.
        if (end > p) {
            XrString piece(p, static_cast<int>(end - p));
            s = create_key(piece.c_str());
            // A key that is already there is simply entered; any other failure leaves the keys
            // made so far in place.
            if (s != OK && s != EXISTS)
                return s;
            s = open_key(piece.c_str());
            if (s != OK)
                return s;
        }
        p = *end != 0 ? end + 1 : end;
    }
    return OK;
}
