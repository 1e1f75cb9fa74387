// The natives registry: native methods by "class.name(descriptor)" key, found
// when a class links its native methods.
#include "toolkit/jvm/kojvm_internal.h"
#include "toolkit/jvm/kojvm_class.h"

#include "lib/adt/kohash.h"

#include <cstring>

namespace {

// Hashes the key in blocks of four bytes with a seed of 0. A key of 7 bytes gives one block and a
// tail of 3.
std::uint32_t murmur2(const void* key, std::size_t len)
{
    const std::uint32_t m = 0x5bd1e995;
    std::uint32_t h = 0 ^ static_cast<std::uint32_t>(len);
    const unsigned char* d = static_cast<const unsigned char*>(key);
    while (len >= 4) {
        // The block is put together byte by byte, so alignment and host byte order do not matter.
        // The cast keeps the top byte from being shifted into a sign bit.
        std::uint32_t k = d[0] | (d[1] << 8) | (d[2] << 16) | (std::uint32_t(d[3]) << 24);
        k *= m;
        k ^= k >> 24;
        k *= m;
        h *= m;
        h ^= k;
        d += 4;
        len -= 4;
    }
    switch (len) {
    case 3: h ^= d[2] << 16; [[fallthrough]];
    case 2: h ^= d[1] << 8; [[fallthrough]];
    case 1: h ^= d[0]; h *= m;
    }
    h ^= h >> 13;
    h *= m;
    h ^= h >> 15;
    return h;
}
// Only the key text counts, as in registry_compare, so equal entries hash alike.
std::uint32_t registry_hash(const void* e, void*)
{
    const char* key = static_cast<const KoJvmNativeEntry*>(e)->key;
    return murmur2(key, std::strlen(key));
}
int registry_compare(const void* key, const void* e, void*)
{
    return std::strcmp(static_cast<const KoJvmNativeEntry*>(key)->key, static_cast<const KoJvmNativeEntry*>(e)->key);
}
// The table owns the entry and its copy of the key.
void registry_free(void* e, void*)
{
    KoJvmNativeEntry* n = static_cast<KoJvmNativeEntry*>(e);
    ko_free(n->key);
    ko_free(n);
}

} // namespace

KoHash* ko_jvm_native_registry_new() { return ko_hash_new(registry_hash, registry_compare, registry_free, 0, nullptr); }

// The key is copied, so the caller keeps its own string. When memory runs out the native is left
// unregistered without a report.
void ko_jvm_register_native(KoJvmRec* vm, const char* key, KoJvmNative fn)
{
    KoJvmNativeEntry* e = static_cast<KoJvmNativeEntry*>(ko_calloc(1, sizeof(KoJvmNativeEntry)));
    if (!e)
        return;
    e->key = ko_strdup(key);
    e->fn = fn;
    if (!e->key) {
        ko_free(e);
        return;
    }
    ko_hash_insert(vm->registry, e);
}
