/*
 * Keeps settings as text by key and copies them to and from a configuration's current key.
 * Integers travel as decimal text through the virtual string accessors, so overriding get_string
 * or set_string also changes get_int and set_int.
 */
#include "common/corvanel_core/interfaces/xr_settingsprovider.h"

#include <memory>

#include "common/config/xr_configuration.h"

int XrFileSettingsProvider::leading_int(const XrString& text)
{
    const TCHAR* p = text.c_str();
    bool negative = false;
    if (*p == L'-') {
        negative = true;
        ++p;
    }
    long long v = 0;
    while (*p >= L'0' && *p <= L'9') {
        v = v * 10 + (*p - L'0');
        // The ceiling is one above the largest int because -2147483648 needs that magnitude; a
        // positive 2147483648 is cut to 2147483647 below.
        if (v > 0x80000000LL)
            v = 0x80000000LL; // saturate: a long run of digits stays an int
        ++p;
    }
    if (negative)
        v = -v;
    if (v > 0x7FFFFFFFLL)
        v = 0x7FFFFFFFLL;
    return static_cast<int>(v);
}

bool XrFileSettingsProvider::write_to(XrConfiguration& config)
{
    XrHash<XrString, XrString>::XrHashIterator it(values);
    while (auto* slot = it.get_next())
        config.set_string(slot->key.c_str(), slot->value.c_str());
    return true;
}

XrString XrFileSettingsProvider::get_string(const XrString& key, const XrString& default_value)
{
    XrString value;
    if (values.find(key, value))
        return value;
    values.insert(key, default_value);
    return default_value;
}

int XrFileSettingsProvider::get_int(const XrString& key, int default_value)
{
    XrString text;
    text.format(20, L"%d", default_value);
    return leading_int(get_string(key, text));
}

bool XrFileSettingsProvider::set_string(const XrString& key, const XrString& value)
{
    // Dropping the old entry first keeps the result independent of how insert treats a key already
    // present.
    values.remove(key);
    values.insert(key, value);
    return true;
}

bool XrFileSettingsProvider::set_int(const XrString& key, int value)
{
    XrString text;
    text.format(20, L"%d", value);
    return set_string(key, text);
}

bool XrFileSettingsProvider::load_values(XrConfiguration& config)
{
    std::unique_ptr<XrConfigurationIterator> it(config.create_value_iterator());
    // No iterator means nothing to load, which counts as success and leaves the table as it was.
    if (!it)
        return true;
    XrString name;
    while (it->get_next(name)) {
        XrString text;
        config.get_string(name.c_str(), text);
        values.remove(name);
        values.insert(name, text);
    }
    return true;
}
