// Memory storage over a copy of a test's bytes.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "common/storage/xr_storageaccessor.h"

// A new[] copy of the bytes, one byte longer (no bytes still make a block),
// for an accessor that takes the block over.
inline std::unique_ptr<BYTE[]> xr_block_copy(const std::vector<BYTE>& bytes)
{
    auto block = std::make_unique<BYTE[]>(bytes.size() + 1);
    std::copy(bytes.begin(), bytes.end(), block.get());
    return block;
}

// A read-only accessor owning a copy of the bytes.
inline std::unique_ptr<XrMemoryStorageAccessor> xr_memory_copy(const std::vector<BYTE>& bytes)
{
    return std::make_unique<XrMemoryStorageAccessor>(true, xr_block_copy(bytes).release(),
                                                     static_cast<std::uint32_t>(bytes.size()), true);
}
