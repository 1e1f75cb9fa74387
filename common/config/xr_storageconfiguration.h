// A configuration bound to a storage accessor (normally a file): read from
// and saved back as REGEDIT4 text.
#pragma once

#include <cstdint>

#include "common/config/xr_memoryconfiguration.h"

class XrStorageAccessor;

class XrStorageConfiguration : public XrMemoryConfiguration {
public:
    // Takes ownership of the accessor.
    XrStorageConfiguration(XrStorageAccessor* accessor, const TCHAR* root);
    ~XrStorageConfiguration() override;

    // The longest text open accepts. Every file of this form is a few
    // kilobytes; a longer one is damaged.
    static constexpr std::uint32_t max_text_size = 1u << 20;

    // Reads the whole storage as REGEDIT4 text; FAILED when it cannot be
    // read, BAD_FORMAT when it is longer than max_text_size (nothing read).
    Status open(bool read_only);
    using XrMemoryConfiguration::open;
    // Replaces the storage with the text of the store (a file through a
    // temporary file renamed over it); READ_ONLY for a read-only store,
    // FAILED when the storage cannot be written.
    Status save() override;

    XrStorageAccessor* get_storage_accessor() { return m_accessor; }

private:
    XrStorageAccessor* m_accessor;
};
