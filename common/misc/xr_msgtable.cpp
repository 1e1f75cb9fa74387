/*
 * Leads from a message identifier to its text in the user's language. The identifier gives a key
 * through a hash built once from the message table, gettext translates the key, and the English
 * catalogue steps in where gettext returns the key unchanged. The result is decoded from UTF-8
 * into an XrString. The English catalogue is shared state, loaded lazily and marked stale by
 * binding the domain or setting a fallback folder.
 */
#include "common/misc/xr_msgtable.h"

#include <libintl.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "common/container/xr_hash.h"
#include "common/container/xr_string.h"
#include "common/misc/xr_utf8.h"
#include "common/base/xr_root.h"
#include "common/misc/xr_mocatalogue.h"

namespace {

// Loaded on the first lookup; lives for the rest of the process.
const XrHash<unsigned int, const char*>& message_hash()
{
    static const XrHash<unsigned int, const char*>* hash = [] {
        auto* h = new XrHash<unsigned int, const char*>(XR_MESSAGE_COUNT, true, 80);
        for (const XrMessageEntry& e : xr_message_table)
            h->insert(e.id, e.key);
        return h;
    }();
    return *hash;
}

// The English catalogue, read on first use from under the root in force
// then; read again after bind_text_domain or when the root changes.
struct XrEnglishCatalogue {
    bool loaded = false;
    std::string path;
    XrMoCatalogue catalogue;
};

XrEnglishCatalogue& english_state()
{
    static XrEnglishCatalogue* state = new XrEnglishCatalogue;
    return *state;
}

const char* english_text(const char* key)
{
    XrEnglishCatalogue& e = english_state();
    const std::string path = english_catalogue_path();
    // Loading drops the former texts, so pointers found in them end here. A failed load also
    // counts as loaded: a missing file is not tried again for each key, only after a path change
    // or a reset of the flag.
    if (!e.loaded || e.path != path) {
        e.catalogue.load(path);
        e.path = path;
        e.loaded = true;
    }
    return e.catalogue.find(key);
}

} // namespace

static std::string& english_fallback()
{
    static std::string dir;
    return dir;
}

std::string english_catalogue_path()
{
    const std::string file = std::string("/usr/share/locale/en/LC_MESSAGES/") + XR_TEXT_DOMAIN + ".mo";
    const std::string installed = XrRoot::path(file.c_str());
    // The installed file wins whenever it is readable. Without a fallback folder its path is
    // returned even if it is missing, and the load then fails.
    if (english_fallback().empty() || ::access(installed.c_str(), R_OK) == 0)
        return installed;
    return english_fallback() + file;
}

void set_english_catalogue_fallback(const std::string& stage_dir)
{
    english_fallback() = stage_dir;
    english_state().loaded = false;
}

bool bind_text_domain()
{
    english_state().loaded = false;
    const std::string dir = XrRoot::path("/usr/share/locale");
    if (bindtextdomain(XR_TEXT_DOMAIN, dir.c_str()) == nullptr)
        return false;
    // get_translated_text decodes UTF-8, so gettext must deliver that whatever the locale's own
    // codeset is.
    if (bind_textdomain_codeset(XR_TEXT_DOMAIN, "UTF-8") == nullptr)
        return false;
    return textdomain(XR_TEXT_DOMAIN) != nullptr;
}

const char* get_message_key(int text_id)
{
    const char* key = nullptr;
    if (!message_hash().find(static_cast<unsigned int>(text_id), key))
        return nullptr;
    return key;
}

const char* translate_key(const char* key)
{
    const char* text = dgettext(XR_TEXT_DOMAIN, key);
    // gettext hands back the key itself when it has no translation.
    if (text == key || std::strcmp(text, key) == 0) {
        if (const char* english = english_text(key))
            return english;
    }
    return text;
}

int get_message_id(const char* key)
{
    if (key == nullptr)
        return -1;
    for (const XrMessageEntry& e : xr_message_table) {
        if (std::strcmp(e.key, key) == 0)
            return static_cast<int>(e.id);
    }
    return -1;
}

bool get_translated_text(XrString& out, int text_id)
{
    // Emptied before the lookup, so an unknown identifier leaves no old text behind;
    // get_locale_name relies on this and ignores the result.
    out.clear();
    const char* key = get_message_key(text_id);
    if (key == nullptr)
        return false;
    const char* text = translate_key(key);
    // A catalogue with a broken sequence still gives the text up to it.
    XrUTF8::decode_utf8(reinterpret_cast<const BYTE*>(text), -1, out);
    return true;
}
