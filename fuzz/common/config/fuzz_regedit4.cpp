// REGEDIT4 text of any kind: reading never fails hard, a saved store reads
// back without error, and a value of any text survives save and reload.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "common/config/xr_storageconfiguration.h"
#include "common/container/xr_bytearray.h"
#include "common/misc/xr_utf8.h"
#include "common/storage/xr_storageaccessor.h"

namespace {

// Saves through a byte array and reads the text into a fresh store.
std::unique_ptr<XrStorageConfiguration> save_and_reload(XrStorageConfiguration& c, XrByteArrayAccessor* target)
{
    if (c.save() != XrConfiguration::OK)
        std::abort();
    XrByteArray* text = target->get_array();
    auto copy = std::make_unique<XrByteArrayAccessor>();
    copy->get_array()->append(*text);
    auto again = std::make_unique<XrStorageConfiguration>(copy.release(), L"");
    if (again->open(false) != XrConfiguration::OK)
        std::abort();
    return again;
}

// The text as a file keeps it: a surrogate pair of 16-bit text is its one
// character, a lone half of one the replacement character.
std::wstring joined(const std::wstring& text)
{
    std::wstring out;
    for (int i = 0; i < static_cast<int>(text.size());) {
        unsigned int c = XrUTF8::next_char(text.c_str(), static_cast<int>(text.size()), i);
        if (XrUTF8::is_high_surrogate(c) || XrUTF8::is_low_surrogate(c))
            c = XrUTF8::replacement_char;
        out += static_cast<wchar_t>(c);
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > 65536)
        return 0;

    // Whatever the input holds, the saved form is sound REGEDIT4.
    {
        auto input = std::make_unique<XrByteArrayAccessor>();
        XrByteArrayAccessor* a = input.get();
        a->get_array()->append(data, static_cast<int>(size));
        XrStorageConfiguration c(input.release(), L"");
        if (c.open(false) == XrConfiguration::OK) {
            XrString name;
            const std::unique_ptr<XrConfigurationIterator> it(c.create_key_iterator());
            while (it->get_next(name))
                c.open_key(name.c_str());
            save_and_reload(c, a);
        }
    }

    // The input as a name and a value of 16-bit characters.
    std::wstring name, value;
    for (std::size_t i = 0; i + 1 < size; i += 2) {
        wchar_t ch = static_cast<wchar_t>(data[i] | data[i + 1] << 8);
        if (ch != 0)
            (i < size / 4 ? name : value) += ch;
    }
    auto output = std::make_unique<XrByteArrayAccessor>();
    XrByteArrayAccessor* a = output.get();
    XrStorageConfiguration c(output.release(), L"");
    if (c.open(false) != XrConfiguration::OK || c.create_key_path(L"\\k") != XrConfiguration::OK)
        std::abort();
    if (c.set_string(name.c_str(), value.c_str()) != XrConfiguration::OK)
        return 0; // a name that a file cannot hold
    const std::unique_ptr<XrStorageConfiguration> again = save_and_reload(c, a);
    XrString out;
    if (again->open_key(L"\\k") != XrConfiguration::OK ||
        again->get_string(joined(name).c_str(), out) != XrConfiguration::OK || !(out == joined(value).c_str()))
        std::abort();
    return 0;
}
