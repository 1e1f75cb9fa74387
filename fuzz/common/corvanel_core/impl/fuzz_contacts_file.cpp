// The contacts file ("~/.kestrova/contacts.txt") of any bytes: read whole
// (each line a contact's address or skipped with a message), then searched.
#include <fstream>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "common/corvanel_core/impl/xr_contactsearchproviderimpl.h"

namespace {

// Writes the input to a temporary file, has the contacts provider load it, then runs one name
// search and address searches for at most the first eight contacts. Results is the observer passed
// to each search, and aborts if it is handed a null result.
class Results : public XrContactSearchProviderObserver {
public:
    void matching_contact_found(XrContactSearchResult* result) override
    {
        if (result == nullptr)
            std::abort();
        ++count;
    }
    int count = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > 1 << 18)
        return 0;
    // The process id keeps fuzzers running side by side from overwriting each other's file.
    static const std::string path = "/tmp/fuzz_contacts." + std::to_string(getpid());
    {
        // The inner scope closes the stream before prepare reads the file.
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        if (!out)
            return 0;
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    XrContactSearchProviderImpl contacts(path);
    contacts.prepare();
    Results found;
    contacts.search_contacts(XrString(L"a"), &found);
    for (int id = 0; id < contacts.contact_count() && id < 8; ++id)
        contacts.search_addresses(XrString(), id, &found);
    return 0;
}
