// The geometry storages of one layer definition of the map configuration,
// read without the layer that draws them: the kind ("storage": "memory",
// "simple" or "heap"), the file ("resource", or the value of a resource key
// given), and for heap storages the files of the vector directory whose
// stored layer name is the definition's.
#pragma once

#include <functional>

#include "common/container/xr_string.h"

class XrAggregateGeomStorage;
class XrConfiguration;
class XrMemoryNotifier;

enum class XrLayerStorageKind { None, Memory, Simple, Heap };

struct XrLayerStorageSource {
    XrString vector_directory;            // empty: none
    XrMemoryNotifier* notifier = nullptr; // told of every file storage; may be null
    const XrString* resource_key = nullptr; // null: "resource" only
    // Told of a file named by the definition that is missing or unusable.
    std::function<void(const XrString& path, const char* why)> missing;
};

// The kind named by the definition at the configuration's current key;
// None for a missing or unknown one.
XrLayerStorageKind xr_layer_storage_kind(XrConfiguration& config);

// Adds the storages of the definition at the configuration's current key
// (named key) to out. True when the layer's storage is whole: a memory
// storage, a simple one whose file (if named) was read, heap storages of
// which at least one was read and the named file (if any) among them.
bool xr_read_layer_storages(XrConfiguration& config, XrLayerStorageKind kind, const XrString& key,
                            const XrLayerStorageSource& source, XrAggregateGeomStorage& out);
