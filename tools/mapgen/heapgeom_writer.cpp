/*
 * Writes geometry records as one heap storage file. write_heap_geom checks the records and the
 * layer name, opens a heap on the temporary name it gets from XrOutputFiles, lets fill put the
 * contents in, and commits the output if that succeeded. fill sorts the records into a quadtree
 * and stores the buckets, the node blocks and the header. Blocks refer to one another by block id,
 * so the ids of the header and the nodes are allocated before their contents are written.
 */
#include "tools/mapgen/heapgeom_writer.h"

#include <cstring>
#include <memory>

#include <zlib.h>

#include "common/container/xr_bytes.h"
#include "common/db/xr_heapgeomlayout.h"
#include "common/storage/xr_heapstorage.h"
#include "common/storage/xr_storageaccessor.h"
#include "tools/mapgen/output_files.h"

namespace {

// Allocates a block and writes data into it.
bool store(XrHeapStorage& heap, const BYTE* data, std::uint32_t size, unsigned int& id)
{
    return heap.allocate_block(size, &id) == XrHeapStorage::OK &&
           heap.write_block_data(id, 0, size, data) == XrHeapStorage::OK;
}

// The block must already be allocated with the length of bytes: nodes use NODE_SIZE for both, and
// the header's length is compared before its write.
bool write_block(XrHeapStorage& heap, unsigned int id, const std::vector<BYTE>& bytes)
{
    return heap.write_block_data(id, 0, static_cast<std::uint32_t>(bytes.size()), bytes.data()) == XrHeapStorage::OK;
}

// A false return leaves the heap half written, so the caller must not commit it. Storage and
// compression failures leave error empty, and write_heap_geom then supplies a general text.
bool fill(XrHeapStorage& heap, const std::vector<XrGeomRec*>& records, const XrGeomFileOptions& options,
          std::string& error)
{
    const XrRecDataOption ro = xr_record_options(options);
    std::vector<XrRectangle> boxes(records.size());
    std::vector<int> sizes(records.size());
    for (size_t i = 0; i < records.size(); ++i) {
        records[i]->get_bounding_box(boxes[i]);
        // Measured with the same record options and origin as xr_append_record gets below, so the
        // tree is split by the sizes of the encoding that is stored.
        sizes[i] = records[i]->size_in_bytes(ro, XrPoint(0, 0));
    }
    std::vector<XrGeomTreeNode> nodes;
    if (!xr_build_geom_tree(boxes, sizes, options.bucket_bytes, nodes, error, false, options.naming))
        return false;

    // The header block first: the heap's root names it.
    const std::uint32_t header_size = static_cast<std::uint32_t>(xrqt_heap::OFF_NAME + options.name.size());
    unsigned int header_id = 0;
    if (heap.allocate_block(header_size, &header_id) != XrHeapStorage::OK)
        return false;
    // A node block holds the ids of its children, so all the ids must exist before the first node
    // is written, whatever the order of the nodes.
    std::vector<unsigned int> node_ids(nodes.size());
    for (size_t n = 0; n < nodes.size(); ++n) {
        if (heap.allocate_block(xrqt_heap::NODE_SIZE, &node_ids[n]) != XrHeapStorage::OK)
            return false;
    }
    for (size_t n = 0; n < nodes.size(); ++n) {
        const XrGeomTreeNode& node = nodes[n];
        unsigned int bucket_id = 0;
        if (!node.records.empty()) {
            XrByteArray blob(4096, 4096);
            for (int r : node.records) {
                if (!xr_append_record(records, r, ro, XrPoint(0, 0), blob, nullptr, nullptr, 0, error))
                    return false;
            }
            // packed goes into compress2 as the room in z and comes out as the length used; just
            // that many bytes are stored.
            uLongf packed = compressBound(static_cast<uLong>(blob.get_num_items()));
            std::vector<BYTE> z(packed);
            if (compress2(z.data(), &packed, blob.get_items(), static_cast<uLong>(blob.get_num_items()), 9) != Z_OK ||
                !store(heap, z.data(), static_cast<std::uint32_t>(packed), bucket_id))
                return false;
        }
        std::vector<BYTE> block(xrqt_heap::NODE_SIZE);
        const int corners[4] = {node.box.left, node.box.top, node.box.right, node.box.bottom};
        for (int i = 0; i < 4; ++i) {
            xr_bytes::put_u32_le(block.data() + xrqt_heap::NODE_CORNERS + 4 * i,
                                 static_cast<std::uint32_t>(corners[i]));
        }
        for (int q = 0; q < 4; ++q) {
            xr_bytes::put_u32_le(block.data() + xrqt_heap::NODE_CHILDREN + 4 * q,
                                 node.children[q] < 0 ? 0 : node_ids[node.children[q]]);
        }
        xr_bytes::put_u32_le(block.data() + xrqt_heap::NODE_BUCKET, bucket_id);
        if (!write_block(heap, node_ids[n], block))
            return false;
    }
    XrByteWriter header;
    header.bytes(xrqt::MAGIC, xrqt::MAGIC_SIZE);
    header.u32_le(static_cast<std::uint32_t>(options.version));
    header.u32_le(static_cast<std::uint32_t>(options.kind));
    header.u32_le(node_ids[0]);
    xr_put_geom_coding(header, options);
    header.bytes(options.name.data(), options.name.size());
    // The header block was allocated before its contents existed, so a coding part of another
    // length than OFF_NAME allows for is caught here. The root is set last, when the blocks it
    // leads to are written.
    return header.size() == header_size && write_block(heap, header_id, header.bytes()) &&
           heap.set_root(header_id) == XrHeapStorage::OK;
}

} // namespace

bool write_heap_geom(const std::string& path, const std::vector<XrGeomRec*>& records,
                     const XrGeomFileOptions& opts, std::string& error)
{
    XrGeomFileOptions options = opts;
    if (!xr_check_geom_records(records, options, error))
        return false;
    if (options.name.size() > xrqt_heap::LAYER_NAME_MAX) {
        error = "the layer name takes at most 255 bytes";
        return false;
    }
    XrOutputFiles files;
    const std::string tmp = files.add(path, error);
    if (tmp.empty())
        return false;
    auto accessor = std::make_unique<XrFileStorageAccessor>();
    bool ok = accessor->create(XrString(tmp.c_str()));
    {
        // The heap lives in this inner scope so that it is destroyed before the commit below.
        XrHeapStorage heap(XrHeapStorage::MODE_APPEND_ONLY);
        heap.set_storage_accessor(accessor.release());
        ok = ok && heap.open(true) == XrHeapStorage::OK;
        std::string why;
        ok = ok && fill(heap, records, options, why);
        if (!ok)
            error = why.empty() ? "cannot write " + path : why;
    }
    return ok && files.commit(error);
}
