/*
 * Opens a geometry file through an accessor, checks its header and holds the node table as one
 * memory block, inner nodes first and leaves after them. Node handles are indices into that block:
 * a tree walk turns a handle into a node pointer, derives child rectangles from split values, and
 * uses the handle again to load the node's bucket. open() has to succeed before nodes can be had.
 * free_memory() may drop the table at any time after that; get_node() and get_cursor() read it
 * back, but node pointers taken earlier are dead by then.
 */
#include "common/db/xr_simplegeomstorage.h"

#include <cstring>
#include <utility>

#include "common/container/xr_bytes.h"
#include "common/db/xr_geomfilelayout.h"

namespace {

// Split values can lie on either side of a corner, so the coordinates are sorted: (10, 5, 2, 8)
// becomes (2, 5, 10, 8).
XrRectangle normalised(int x1, int y1, int x2, int y2)
{
    return XrRectangle(x1 < x2 ? x1 : x2, y1 < y2 ? y1 : y2, x1 < x2 ? x2 : x1, y1 < y2 ? y2 : y1);
}

// The split values of an inner node.
struct XrSplit {
    int x2s, x1e, y1e, y2s;
};

XrSplit read_split(const BYTE* node)
{
    return XrSplit{xrqt::get_s24(node + xrqt::INNER_X2S), xrqt::get_s24(node + xrqt::INNER_X1E),
                   xrqt::get_s24(node + xrqt::INNER_Y1E), xrqt::get_s24(node + xrqt::INNER_Y2S)};
}

} // namespace

XrSimpleGeomStorage::XrSimpleGeomStorage(std::unique_ptr<XrStorageAccessor> accessor, bool polyline_only,
                                         bool flag2, XrBlockCache* cache)
    : XrStoredGeomStorage(polyline_only, flag2, cache), accessor(std::move(accessor))
{
}

XrSimpleGeomStorage::XrSimpleGeomStorage(XrStorageAccessor* accessor, bool polyline_only, bool flag2,
                                         XrBlockCache* cache)
    : XrSimpleGeomStorage(std::unique_ptr<XrStorageAccessor>(accessor), polyline_only, flag2, cache)
{
}

XrSimpleGeomStorage::~XrSimpleGeomStorage()
{
    release_wb();
    release_tree();
}

void XrSimpleGeomStorage::release_tree()
{
    tree.reset();
}

int XrSimpleGeomStorage::open()
{
    opened = false;
    bump_revision();
    // Another file may stand under the accessor now.
    forget_buckets();
    release_tree();
    if (accessor == nullptr || !read_header())
        return OPEN_FAILED;
    // load_tree() refuses to read while this flag is false, so it goes up first and is taken back
    // when the table or its buckets fail.
    opened = true;
    if (!load_tree() || !buckets_fit()) {
        opened = false;
        release_tree();
        return OPEN_FAILED;
    }
    return OPENED;
}

bool XrSimpleGeomStorage::buckets_fit() const
{
    // Every node's bucket lies inside the file: a cut-off file is refused
    // here rather than found a bucket at a time.
    const std::uint64_t file_size = accessor->get_size();
    const BYTE* nodes = tree.get();
    // A table of size 0 has no nodes and passes.
    for (int i = 0; nodes != nullptr && i < inner_count + leaf_count; ++i) {
        const BYTE* node = i < inner_count ? nodes + xrqt::INNER_NODE_SIZE * i
                                           : nodes + inner_size + xrqt::LEAF_NODE_SIZE * (i - inner_count);
        // Held in 64 bits so that the sum below cannot wrap: 0xFFFFFFF0 + 0x20 compares as
        // 0x100000010, not as 0x10. The offset of a bucket of length 0 is not checked, as
        // load_bucket_of() does not read there.
        const std::uint64_t offset = xr_bytes::get_u32_le(node + xrqt::NODE_BUCKET_OFFSET);
        const std::uint32_t length = xr_bytes::get_u16_le(node + xrqt::NODE_BUCKET_LENGTH);
        if (length != 0 && offset + length > file_size)
            return false;
    }
    return true;
}

bool XrSimpleGeomStorage::read_header()
{
    using namespace xrqt;
    const std::uint32_t file_size = accessor->get_size();
    XrStorageBytes bytes;
    // The prologue is read alone first because the version in it decides how long the whole header
    // is.
    if (file_size < HEADER_SIZE_NO_TABLE || !bytes.read(accessor.get(), 0, PROLOGUE_SIZE))
        return false;
    const std::uint32_t v = xr_bytes::get_u32_le(bytes.get() + OFF_VERSION);
    if (std::memcmp(bytes.get() + OFF_MAGIC, MAGIC, MAGIC_SIZE) != 0 || !is_version(v))
        return false;
    const std::uint32_t size = static_cast<std::uint32_t>(header_size(v));
    if (file_size < size || !bytes.read(accessor.get(), 0, size))
        return false;
    const BYTE* h = bytes.get();
    const std::uint32_t k = xr_bytes::get_u32_le(h + OFF_KIND);
    if (k < KIND_FIRST || k > KIND_MIXED || !coding.read(h + OFF_CODING, h[OFF_ATTR_COUNT], v))
        return false;
    // A mixed storage needs the kinds that the ids carry.
    if (k == KIND_MIXED && !coding.has_ids())
        return false;
    const std::uint32_t tsize = xr_bytes::get_u32_le(h + OFF_TREE_SIZE);
    const std::uint32_t isize = xr_bytes::get_u32_le(h + OFF_INNER_SIZE);
    // Both parts must be whole numbers of nodes. isize is compared with tsize before the
    // subtraction, which would wrap in unsigned arithmetic.
    if (isize % INNER_NODE_SIZE != 0 || isize > tsize || (tsize - isize) % LEAF_NODE_SIZE != 0 ||
        static_cast<std::uint64_t>(size) + tsize > file_size)
        return false;
    if (isize / INNER_NODE_SIZE + (tsize - isize) / LEAF_NODE_SIZE > MAX_NODES)
        return false;
    // The table sizes and counts are stored only after all checks have passed, so get_node() can
    // rely on them agreeing with each other.
    set_type(k == KIND_MIXED ? StorageMixed : static_cast<StorageType>(k));
    version = static_cast<int>(v);
    tree_size = tsize;
    inner_size = isize;
    inner_count = static_cast<int>(isize / INNER_NODE_SIZE);
    leaf_count = static_cast<int>((tsize - isize) / LEAF_NODE_SIZE);
    tree_offset = size;
    const BYTE* box = h + OFF_BOX;
    header_box = XrRectangle(xr_bytes::get_i32_le(box), xr_bytes::get_i32_le(box + 4), xr_bytes::get_i32_le(box + 8),
                             xr_bytes::get_i32_le(box + 12));
    coding.read_format_table(has_format_table(v) ? h + OFF_FORMAT_TABLE : nullptr);
    const char* text = reinterpret_cast<const char*>(h + name_offset(v));
    int n = 0;
    // A name that fills its field has no closing zero, so the field size ends the scan too.
    while (n < static_cast<int>(NAME_SIZE) && text[n] != 0)
        ++n;
    XrString stored_name;
    stored_name.assign_latin1(text, n);
    set_name(stored_name);
    return true;
}

bool XrSimpleGeomStorage::load_tree()
{
    if (!opened)
        return false;
    // An empty table counts as loaded although there is no memory behind it; get_node() therefore
    // tests the pointer as well.
    if (tree.get() != nullptr || tree_size == 0)
        return true;
    return tree.read(accessor.get(), tree_offset, tree_size);
}

void XrSimpleGeomStorage::free_memory()
{
    // The sizes and the offset from the header stay, which lets load_tree() read the same table
    // back later.
    release_tree();
    block_cache->drop_all();
}

XrGeomCursor* XrSimpleGeomStorage::get_cursor(const XrRectangle* rect, int scale)
{
    if (!load_tree())
        return nullptr;
    return XrStoredGeomStorage::get_cursor(rect, scale);
}

bool XrSimpleGeomStorage::get_node(size_t handle, const BYTE*& node)
{
    if (!load_tree() || tree.get() == nullptr)
        return false;
    // With 3 inner nodes, handle 1 is the second inner node and handle 4 the second leaf.
    if (handle < static_cast<size_t>(inner_count)) {
        node = tree.get() + handle * xrqt::INNER_NODE_SIZE;
        return true;
    }
    size_t leaf = handle - inner_count;
    if (leaf >= static_cast<size_t>(leaf_count))
        return false;
    node = tree.get() + inner_size + leaf * xrqt::LEAF_NODE_SIZE;
    return true;
}

// Nodes point into the table held in memory, so there is nothing to give back.
void XrSimpleGeomStorage::release_node(const BYTE* node)
{
    (void)node;
}

bool XrSimpleGeomStorage::get_node_rect(const BYTE* node, const BYTE* child_node, XrRectangle& child,
                                        const XrRectangle& node_rect, int quarter)
{
    (void)child_node;
    if (node == nullptr || !is_inner(node))
        return false;
    if (quarter < 0 || quarter > 3)
        return false;
    // Between the node's corner of the quarter and the split values.
    const XrSplit s = read_split(node);
    const XrRectangle& r = node_rect;
    // Bit 0 picks right and bit 1 bottom. Quarter 2 is the bottom left one, spanned by (left,
    // bottom) and (x1e, y2s). Left and right quarters use different split values, so they need not
    // meet in one line.
    const bool right = (quarter & 1) != 0;
    const bool bottom = (quarter & 2) != 0;
    child = normalised(right ? r.right : r.left, bottom ? r.bottom : r.top, right ? s.x2s : s.x1e,
                       bottom ? s.y2s : s.y1e);
    return true;
}

size_t XrSimpleGeomStorage::get_child_handle(const BYTE* node, size_t quarter)
{
    if (node == nullptr || !is_inner(node) || quarter > 3)
        return 0;
    return xr_bytes::get_u16_le(node + xrqt::INNER_CHILDREN + 2 * quarter);
}

size_t XrSimpleGeomStorage::get_bucket_handle(const BYTE* node)
{
    // The inverse of get_node(): the pointer must come from the table now in memory, since the
    // handle is worked out from its distance to the start.
    if (is_inner(node))
        return static_cast<size_t>(node - tree.get()) / xrqt::INNER_NODE_SIZE;
    return inner_count + static_cast<size_t>(node - tree.get() - inner_size) / xrqt::LEAF_NODE_SIZE;
}

bool XrSimpleGeomStorage::bucket_origin(const BYTE* node, XrPoint& origin)
{
    const BYTE* inner = node;
    if (!is_inner(node)) {
        // A leaf has no split values and borrows those of its parent, which must be an inner node.
        // The index is signed, so a stored 0xFFFF reads as -1 and is refused.
        int parent = xr_bytes::get_i16_le(node + xrqt::LEAF_PARENT);
        if (parent < 0 || parent >= inner_count)
            return false;
        inner = tree.get() + parent * xrqt::INNER_NODE_SIZE;
    }
    XrSplit s = read_split(inner);
    // Coordinates in the bucket's records may be stored as differences from this point, so its
    // rounding matters: 100 and 201 give 150, -100 and -201 give -150.
    origin = XrPoint((s.x2s + s.x1e) / 2, (s.y1e + s.y2s) / 2);
    return true;
}

XrGeomCursor::Status XrSimpleGeomStorage::get_approximated_point_for_geom_id(int geom_id, XrPoint& point)
{
    const BYTE* node = nullptr;
    // The cast keeps ids with the top bit set from shifting to a negative handle; id 0x00050012
    // belongs to node 5.
    if (!get_node(static_cast<std::uint32_t>(geom_id) >> 16, node) || !bucket_origin(node, point))
        return XrGeomCursor::FAILED;
    return XrGeomCursor::OK;
}

bool XrSimpleGeomStorage::load_node_into_wb(size_t handle, int& size, XrPoint& origin, int& compact_end,
                                            int& side_start)
{
    const BYTE* node = nullptr;
    XrPoint o;
    if (!get_node(handle, node) || !bucket_origin(node, o))
        return false;
    // A bucket that is already loaded is used as it is; only otherwise does load_bucket_of() run.
    return answer_wb(get_loaded_bucket(handle) != nullptr || load_bucket_of(handle, node, o), size, origin,
                     compact_end, side_start);
}

bool XrSimpleGeomStorage::load_bucket_of(size_t handle, const BYTE* node, const XrPoint& origin)
{
    const std::uint32_t offset = xr_bytes::get_u32_le(node + xrqt::NODE_BUCKET_OFFSET);
    const std::uint32_t length = xr_bytes::get_u16_le(node + xrqt::NODE_BUCKET_LENGTH);
    if (length == 0)
        return use_empty(handle, origin);
    // The cache is asked before the file, so a hit costs no read.
    if (use_cached(handle, offset, length, origin))
        return true;
    XrStorageBytes raw;
    // The bucket begins with a word holding its declared size. A length that leaves no data behind
    // that word is refused before anything is read.
    if (length <= xrqt::BUCKET_SIZE_WORD || !raw.read(accessor.get(), offset, length))
        return false;
    const int declared = xr_bytes::get_u16_le(raw.get());
    return load_bucket(handle, offset, length, raw.get() + xrqt::BUCKET_SIZE_WORD,
                       static_cast<int>(length - xrqt::BUCKET_SIZE_WORD), declared,
                       xrqt::has_compact_end(static_cast<std::uint32_t>(version)), origin);
}
