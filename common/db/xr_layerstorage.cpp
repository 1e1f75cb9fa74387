/*
 * Turns one layer definition into open geometry storages and moves them into an aggregate.
 * xr_layer_storage_kind() reads the kind and xr_read_layer_storages() acts on it, both at the
 * configuration's current key, which therefore has to stay on the definition between the two
 * calls. A memory storage is added at once, while file storages are added only after they have
 * opened. On the way in, add_member() gives them their name and makes them known to the notifier.
 */
#include "common/db/xr_layerstorage.h"

#include <dirent.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/base/xr_memorynotifier.h"
#include "common/config/xr_configuration.h"
#include "common/db/xr_aggregategeomstorage.h"
#include "common/db/xr_heapgeomlayout.h"
#include "common/db/xr_heapgeomstorage.h"
#include "common/db/xr_memorygeomstorage.h"
#include "common/db/xr_simplegeomstorage.h"
#include "common/misc/xr_path_resolver.h"
#include "common/storage/xr_heapstorage.h"
#include "common/storage/xr_storageaccessor.h"

namespace {

bool get_text(XrConfiguration& config, const TCHAR* name, XrString& out)
{
    return config.get_string(name, out) == XrConfiguration::OK;
}

// The storage name: the part of the path behind "://", else the whole path.
XrString storage_name(const XrString& path)
{
    const TCHAR* text = path.c_str();
    const TCHAR* cut = text != nullptr ? wcsstr(text, L"://") : nullptr;
    return cut != nullptr ? XrString(cut + 3) : path;
}

void add_member(XrAggregateGeomStorage& out, std::unique_ptr<XrGeomStorage> storage, const XrString& path,
                const XrLayerStorageSource& source)
{
    // Registration and naming come before the move, which leaves storage null.
    if (source.notifier != nullptr)
        source.notifier->add_client(storage.get());
    storage->set_name(storage_name(path));
    // Layers show at any scale their visibility range allows.
    out.add_storage(std::move(storage), 0);
}

void missing(const XrLayerStorageSource& source, const XrString& path, const char* why)
{
    // The callback is optional, and calling an empty std::function would throw.
    if (source.missing)
        source.missing(path, why);
}

// The layer name stored in a heap geometry storage's header (after the
// fixed header fields); empty when there is none.
XrString heap_layer_name(XrHeapStorage& heap)
{
    const unsigned int root = heap.get_root();
    const std::uint32_t size = heap.get_block_size(root);
    constexpr std::uint32_t name_offset = xrqt_heap::OFF_NAME;
    // Also keeps the unsigned subtraction below from wrapping: a block of 23 bytes or less has no
    // name, one of 30 has up to 7 bytes of it.
    if (size <= name_offset)
        return XrString();
    const BYTE* data = nullptr;
    if (heap.read_block_data(root, name_offset, size - name_offset, &data) != XrHeapStorage::OK || data == nullptr)
        return XrString();
    std::wstring name;
    // The name ends at a 0 byte or, lacking one, at the end of the block; each byte widens to one
    // character.
    for (std::uint32_t i = 0; i < size - name_offset && data[i] != 0; ++i)
        name += static_cast<wchar_t>(data[i]);
    heap.release_data(data);
    return XrString(name.c_str());
}

// A heap geometry storage over a file; null when it cannot be opened.
// layer_name, when given, receives the name stored in the file.
std::unique_ptr<XrHeapGeomStorage> open_heap_storage(const XrString& path, XrString* layer_name)
{
    XrStorageAccessor* accessor = open_storage_accessor(path, true);
    if (accessor == nullptr)
        return nullptr;
    auto heap = std::make_unique<XrHeapStorage>(0);
    heap->set_storage_accessor(accessor);
    if (heap->open(false) != XrHeapStorage::OK)
        return nullptr;
    // Has to happen before heap.release() below, after which the local pointer is null.
    if (layer_name != nullptr)
        *layer_name = heap_layer_name(*heap);
    // The geometry storage owns the heap from here on, so the failure return below frees both.
    auto storage = std::make_unique<XrHeapGeomStorage>(heap.release(), false, false);
    if (storage->open() != XrStoredGeomStorage::OPENED)
        return nullptr;
    return storage;
}

// The layer files of a directory, sorted.
std::vector<XrString> list_files(const XrString& directory)
{
    std::vector<XrString> out;
    std::string dir;
    // A directory that can't be converted or opened gives an empty list, the same as one without
    // files.
    if (!to_platform_path(directory, true, dir))
        return out;
    DIR* d = opendir(dir.c_str());
    if (d == nullptr)
        return out;
    std::vector<std::string> names;
    while (dirent* e = readdir(d)) {
        const std::string name = e->d_name;
        // Only entries reported as directories are dropped. One whose type the file system doesn't
        // report stays in, and open_heap_storage() decides whether it is usable.
        if (name != "." && name != ".." && e->d_type != DT_DIR)
            names.push_back(name);
    }
    closedir(d);
    // readdir() promises no order; sorting makes the storages join the aggregate in the same order
    // on each run. The comparison is by bytes, so "10" comes before "2".
    std::sort(names.begin(), names.end());
    for (const std::string& n : names) {
        XrString path = directory;
        path += L"/";
        path += from_platform_path(n.c_str());
        out.push_back(path);
    }
    return out;
}

} // namespace

XrLayerStorageKind xr_layer_storage_kind(XrConfiguration& config)
{
    XrString kind;
    // A missing entry and an unknown word both end as None, which xr_read_layer_storages() answers
    // with false.
    if (!get_text(config, L"storage", kind))
        return XrLayerStorageKind::None;
    if (wide_stricmp(kind.c_str(), L"memory") == 0)
        return XrLayerStorageKind::Memory;
    if (wide_stricmp(kind.c_str(), L"simple") == 0)
        return XrLayerStorageKind::Simple;
    if (wide_stricmp(kind.c_str(), L"heap") == 0)
        return XrLayerStorageKind::Heap;
    return XrLayerStorageKind::None;
}

bool xr_read_layer_storages(XrConfiguration& config, XrLayerStorageKind kind, const XrString& key,
                            const XrLayerStorageSource& source, XrAggregateGeomStorage& out)
{
    if (kind == XrLayerStorageKind::None)
        return false;
    if (kind == XrLayerStorageKind::Memory) {
        out.add_storage(std::make_unique<XrMemoryGeomStorage>(), 0);
        return true;
    }
    XrString path;
    // The given resource key wins; "resource" is read only when there is no such key or it has no
    // value.
    const bool has_path = (source.resource_key != nullptr && get_text(config, source.resource_key->c_str(), path)) ||
                          get_text(config, L"resource", path);
    if (kind == XrLayerStorageKind::Simple) {
        // A simple layer without a file counts as whole although nothing is added.
        if (!has_path)
            return true;
        XrStorageAccessor* accessor = open_storage_accessor(path, true);
        if (accessor == nullptr) {
            missing(source, path, "missing");
            return false;
        }
        auto storage = std::make_unique<XrSimpleGeomStorage>(accessor, false, false, nullptr);
        // On failure the storage is dropped here, so out stays as it was.
        if (storage->open() != XrStoredGeomStorage::OPENED) {
            missing(source, path, "not a geometry file");
            return false;
        }
        add_member(out, std::move(storage), path, source);
        return true;
    }

    // Heap storages: the named file and the files of the vector directory
    // whose stored layer name is this definition's name.
    bool found = false;
    if (has_path) {
        std::unique_ptr<XrHeapGeomStorage> storage = open_heap_storage(path, nullptr);
        // A named file that fails ends the call before the vector directory is looked at. Its
        // stored layer name is not compared with key, hence the null argument above.
        if (storage == nullptr) {
            missing(source, path, "missing or not a heap geometry storage");
            return false;
        }
        add_member(out, std::move(storage), path, source);
        found = true;
    }
    if (!source.vector_directory.is_empty()) {
        // Each file has to be opened to learn its layer name. One that won't open is skipped
        // without a report, since the definition didn't name it.
        for (const XrString& file : list_files(source.vector_directory)) {
            XrString stored_name;
            std::unique_ptr<XrHeapGeomStorage> storage = open_heap_storage(file, &stored_name);
            if (storage == nullptr)
                continue;
            // A storage of another layer is closed again when this pass of the loop ends.
            if (stored_name == key) {
                add_member(out, std::move(storage), file, source);
                found = true;
            }
        }
    }
    return found;
}
