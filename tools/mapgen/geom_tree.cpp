/*
 * Checks geometry records against the file options, spreads them over a tree of nodes with one
 * bucket each, and codes single records into a bucket. The check settles an open file kind and can
 * hand each record's size to a callback; the tree builder needs only boxes and sizes and refers to
 * records by index, the same index xr_append_record takes. The tree is either split by quarters of
 * space or packed along a curve, and in both its root is node 0. Nodes refer to each other by
 * index, because their vector grows while the tree is built.
 */
#include "tools/mapgen/geom_tree.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <set>
#include <string_view>
#include <utility>

#include "common/db/xr_geomfilelayout.h"
#include "tools/mapgen/parallel.h"

namespace {

// Indexes count from 0 and messages from 1, so index 0 reads "record 1: ".
std::string record_error(size_t index, const char* what)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "record %zu: ", index + 1);
    return buf + std::string(what);
}

const char* kind_name(int kind)
{
    static const char* const names[] = {"mixed", "point", "polyline", "polygon", "text", "mixed"};
    return kind >= 0 && kind <= 5 ? names[kind] : "unknown";
}

// Whether the type survives the type bytes of the options.
bool type_fits(int type, bool polypoint, bool has_attr, const XrGeomFileOptions& o)
{
    switch (o.type_width) {
    case 0:
        // With no type byte a record can only have the default type.
        return type == o.default_type;
    case 1:
        // Points and texts have one bit less for the type than polylines and polygons, and a file
        // with attributes costs each of them another bit. Type 100 in one byte with attributes
        // thus fits a polygon (up to 127) but not a point (up to 63). The file's attribute count
        // decides, not the record's own attributes.
        if (polypoint)
            return type <= (o.attr_count != 0 ? 0x7F : 0xFF);
        return type <= (o.attr_count != 0 ? 0x3F : 0x7F);
    default:
        if (polypoint)
            return type <= (o.attr_count != 0 ? 0x7FFF : 0xFFFF);
        (void)has_attr;
        return type <= (o.attr_count != 0 ? 0x3FFF : 0x7FFF);
    }
}

bool aux_fits(int aux, const XrGeomFileOptions& o)
{
    switch (o.aux_width) {
    case 0:
        return aux == o.default_aux;
    case 1:
        // Halving the even values 0 to 510 gives 0 to 255, just what one byte holds.
        return aux >= 0 && aux <= 510 && aux % 2 == 0;
    default:
        return true;
    }
}

// The refusal of the records ids piled in a cell that can hold at most
// most bytes of them (see xr_build_geom_tree).
std::string pile_error(
    std::vector<int> ids, long long bytes, long long most, const XrPoint& at, const XrGeomNaming& naming)
{
    return "too many records at one place: " + naming.sources_of(std::move(ids)) + " at " + naming.place_of(at) +
           " (" + std::to_string(bytes) + " bytes of records, where one place holds " + std::to_string(most) +
           " at most)";
}

// Works on the caller's vectors through references; the ids it passes around index both boxes and
// sizes. The recursive methods add to nodes, which can move its elements, so a node must be looked
// up by index again after each recursive call.
struct Builder {
    const std::vector<XrRectangle>& boxes;
    const std::vector<int>& sizes;
    int bucket_bytes;
    std::vector<XrGeomTreeNode>& nodes;
    std::string& error;
    const XrGeomNaming& naming;

    // Summed in long long, as many int sizes together can exceed an int.
    long long total(const std::vector<int>& ids) const
    {
        long long n = 0;
        for (int i : ids)
            n += sizes[i];
        return n;
    }

    // The smallest rectangle around the boxes of ids. It starts from the first one, so ids must
    // not be empty.
    XrRectangle box_of(const std::vector<int>& ids) const
    {
        XrRectangle b = boxes[ids[0]];
        for (int i : ids) {
            const XrRectangle& r = boxes[i];
            b = XrRectangle(r.left < b.left ? r.left : b.left, r.top < b.top ? r.top : b.top,
                            r.right > b.right ? r.right : b.right, r.bottom > b.bottom ? r.bottom : b.bottom);
        }
        return b;
    }

    // Packed: the records in the order of their centres along a Z curve,
    // cut into full buckets, one a node; each node's subtree holds a run of
    // the buckets (the node the first, its children the rest in four near
    // equal parts).
    bool build_packed(std::vector<int> ids)
    {
        std::vector<std::pair<std::uint64_t, int>> keyed(ids.size());
        for (size_t k = 0; k < ids.size(); ++k) {
            const XrRectangle& b = boxes[ids[k]];
            // Adding in long long avoids overflow for large coordinates. The offset turns centres
            // from -8388608 to 8388607 into 0 to 0xFFFFFF, so that negative ones sort before
            // positive ones. The key only settles the order: node boxes are made from the record
            // boxes.
            const auto x = static_cast<std::uint32_t>(((static_cast<long long>(b.left) + b.right) / 2) + 0x800000);
            const auto y = static_cast<std::uint32_t>(((static_cast<long long>(b.top) + b.bottom) / 2) + 0x800000);
            std::uint64_t z = 0;
            // Interleaves the low 24 bits, x on the even places and y on the odd ones: x = 3 and y
            // = 1 give 5 + 2 = 7.
            for (int bit = 0; bit < 24; ++bit)
                z |= (std::uint64_t((x >> bit) & 1) << (2 * bit)) | (std::uint64_t((y >> bit) & 1) << (2 * bit + 1));
            keyed[k] = {z, ids[k]};
        }
        // Equal keys are ordered by record index, so the same input gives the same tree.
        std::sort(keyed.begin(), keyed.end());
        std::vector<std::vector<int>> buckets(1);
        long long used = 0;
        for (const auto& [z, i] : keyed) {
            // With buckets of 100 bytes, sizes 60, 30 and 20 give one bucket of 90 and one of 20.
            // The test for an empty bucket keeps a record larger than a bucket from leaving an
            // empty one before it, which chain could not take.
            if (used + sizes[i] > bucket_bytes && !buckets.back().empty()) {
                buckets.emplace_back();
                used = 0;
            }
            buckets.back().push_back(i);
            used += sizes[i];
        }
        // The first node made gets index 0, since the caller has cleared nodes.
        return chain(buckets, 0, buckets.size(), -1) == 0;
    }

    // The node of buckets[first .. end); returns its index.
    int chain(std::vector<std::vector<int>>& buckets, size_t first, size_t end, int parent)
    {
        // Needs first < end. The node is added before its children, so a parent's index is lower
        // than theirs.
        const int index = static_cast<int>(nodes.size());
        nodes.emplace_back();
        nodes[index].parent = parent;
        nodes[index].records = std::move(buckets[first]);
        XrRectangle box = box_of(nodes[index].records);
        const size_t rest = end - first - 1;
        size_t at = first + 1;
        for (int q = 0; q < 4 && at < end; ++q) {
            // The first rest % 4 parts get one bucket more: 6 buckets left give parts of 2, 2, 1
            // and 1, and 2 left give 1, 1 and two empty parts.
            const size_t part = rest / 4 + (static_cast<size_t>(q) < rest % 4 ? 1 : 0);
            if (part == 0)
                continue;
            const int child = chain(buckets, at, at + part, index);
            at += part;
            nodes[index].children[q] = child;
            const XrRectangle& c = nodes[child].box;
            // The box has to cover the whole subtree and not just the node's own bucket, so it is
            // widened by each finished child.
            box = XrRectangle(std::min(box.left, c.left), std::min(box.top, c.top), std::max(box.right, c.right),
                              std::max(box.bottom, c.bottom));
        }
        nodes[index].box = box;
        return index;
    }

    // Builds the subtree of the records ids inside cell; returns its node.
    int build(long long left, long long top, long long right, long long bottom, std::vector<int> ids, int parent,
              int depth)
    {
        int index = static_cast<int>(nodes.size());
        nodes.emplace_back();
        nodes[index].parent = parent;
        // The box is the extent of all records in the subtree, not the cell. Records may stick out
        // of their cell, so the cell could not stand in for it.
        nodes[index].box = box_of(ids);
        const long long size = total(ids);
        // All fits into one bucket, so this is a leaf.
        if (size <= bucket_bytes) {
            nodes[index].records = std::move(ids);
            return index;
        }
        // False once the cell spans at most two coordinates each way, as with left 5 and right 6.
        bool splittable = right - left >= 2 || bottom - top >= 2;
        // A cell that cannot be split holds a chain of nodes below, each a
        // bucket at most: known at once when the levels left cannot hold it.
        const long long most = (XR_GEOM_TREE_MAX_DEPTH - std::min(depth, XR_GEOM_TREE_MAX_DEPTH) + 1) *
                               static_cast<long long>(bucket_bytes);
        // At the depth limit nothing can go further down, and the records have already proved too
        // large for one bucket.
        if (depth >= XR_GEOM_TREE_MAX_DEPTH || (!splittable && size > most)) {
            const XrPoint at(static_cast<int>((left + right) / 2), static_cast<int>((top + bottom) / 2));
            error = pile_error(std::move(ids), size, most, at, naming);
            return -1;
        }
        // The low half runs up to and including cx, the high half starts at cx + 1: a cell from 0
        // to 9 splits into 0 to 4 and 5 to 9.
        long long cx = left + (right - left) / 2;
        long long cy = top + (bottom - top) / 2;
        std::vector<int> own;
        std::vector<int> quads[4];
        for (int i : ids) {
            const XrRectangle& b = boxes[i];
            // 0 is the low side, 1 the high side and -1 a box across the split line. A box that
            // ends exactly on cx still belongs to the low side.
            int qx = b.right <= cx ? 0 : (b.left > cx ? 1 : -1);
            int qy = b.bottom <= cy ? 0 : (b.top > cy ? 1 : -1);
            // The quarter number has x in bit 0 and y in bit 1; the centre test and the child
            // cells below rely on the same numbering. In a cell that cannot be split, all records
            // start out in own.
            if (splittable && qx >= 0 && qy >= 0)
                quads[qy * 2 + qx].push_back(i);
            else
                own.push_back(i);
        }
        // What goes down is held by the children alone, and a node keeps
        // its own records at their size: records piled at one place, each
        // level passing nearly all of them on, take memory in proportion
        // to their number, not to it times the depth.
        std::vector<int>().swap(ids);
        // Records across the split lines stay here while the bucket has
        // room; the others go down by their centres (a loose child box), or
        // into a chain below when the cell cannot be split any more.
        long long own_size = total(own);
        // Records leave from the back until the rest fits: three of 40 bytes in a bucket of 100
        // leave two behind. One always stays, so each level of a chain takes at least one record
        // and the chain gets shorter.
        while (own.size() > 1 && own_size > bucket_bytes) {
            int i = own.back();
            own.pop_back();
            own_size -= sizes[i];
            // Without a split all leftovers go to child 0, which makes the chain.
            int q = 0;
            if (splittable) {
                const XrRectangle& b = boxes[i];
                long long mx = (static_cast<long long>(b.left) + b.right) / 2;
                long long my = (static_cast<long long>(b.top) + b.bottom) / 2;
                q = (my > cy ? 2 : 0) + (mx > cx ? 1 : 0);
            }
            quads[q].push_back(i);
        }
        // Records moved down leave spare capacity behind, which the node would otherwise keep.
        own.shrink_to_fit();
        nodes[index].records = std::move(own);
        for (int q = 0; q < 4; ++q) {
            if (quads[q].empty())
                continue;
            long long l = left, t = top, r = right, b = bottom;
            // The halves share no coordinate. An unsplittable cell is passed on unchanged, and
            // then only the growing depth and the shrinking list of ids bound the recursion.
            if (splittable) {
                if (q & 1)
                    l = cx + 1;
                else
                    r = cx;
                if (q & 2)
                    t = cy + 1;
                else
                    b = cy;
            }
            int child = build(l, t, r, b, std::move(quads[q]), index, depth + 1);
            // The call that failed has already set error; the nodes made so far are left in place.
            if (child < 0)
                return -1;
            nodes[index].children[q] = child;
        }
        return index;
    }
};

} // namespace

bool XrGeomTreeNode::has_children() const
{
    return children[0] >= 0 || children[1] >= 0 || children[2] >= 0 || children[3] >= 0;
}

// Carries over what shapes a single record's bytes. The default type and aux are not among it;
// xr_put_geom_coding writes those.
XrRecDataOption xr_record_options(const XrGeomFileOptions& options)
{
    XrRecDataOption o;
    o.with_id = options.with_id ? 1 : 0;
    o.three_byte_coords = options.three_byte_coords ? 1 : 0;
    o.attr_count = static_cast<unsigned int>(options.attr_count);
    o.aux_width = options.aux_width;
    o.type_width = options.type_width;
    return o;
}

bool xr_check_geom_records(const std::vector<XrGeomRec*>& records, XrGeomFileOptions& options, std::string& error)
{
    XrGeomRecordVector list(records);
    return xr_check_geom_records(list, options, error);
}

namespace {

// What is wrong with a record for the options (empty: nothing); size is
// its size at most (without an origin).
std::string record_problem(XrGeomRec& r, const XrGeomFileOptions& o, const XrRecDataOption& ro, int& size)
{
    const int kind = r.get_rec_type();
    const bool polypoint = kind == XrGeomStorage::RecPolyline || kind == XrGeomStorage::RecPolygon;
    if (dynamic_cast<XrLabelLineGeomRec*>(&r) != nullptr)
        return "label lines cannot be stored";
    // This is -2^29 to 2^29 - 1. The id gives up the remaining bits because xr_append_record puts
    // the record's kind into them.
    if (o.with_id && (r.id < -(1 << 29) || r.id >= (1 << 29)))
        return "ids take 30 bits (-536870912 to 536870911)";
    if (polypoint && o.version == 0x10004)
        return "version 0x10004 files hold points and texts only";
    if (!type_fits(r.type, polypoint, r.get_attributes() != nullptr, o))
        return "the type does not fit the type width";
    // Only points and texts have an aux value; for the other kinds it stays 0 and is not tested.
    int aux = 0;
    if (XrPointGeomRec* p = dynamic_cast<XrPointGeomRec*>(&r))
        aux = p->aux;
    else if (XrTextGeomRec* t = dynamic_cast<XrTextGeomRec*>(&r))
        aux = t->aux;
    if (!polypoint && !aux_fits(aux, o))
        return o.aux_width == 1 ? "aux width 1 holds even values 0 to 510" : "aux differs from the default aux";
    XrTextGeomRec* text = dynamic_cast<XrTextGeomRec*>(&r);
    if (text != nullptr && text->text.length() >= XrGeomCursor::TEXT_BUFFER_CHARS)
        return "texts take at most 511 characters";
    // A negative size means that the record cannot be coded at all.
    size = r.size_in_bytes(ro, XrPoint(0, 0));
    if (size < 0)
        return polypoint ? "needs 1 to 4095 points within the coded coordinate range"
                         : "coordinates outside the coded range";
    // The tree builder relies on this: it leaves a single record in a node even when it exceeds
    // the bucket size.
    if (size > o.bucket_bytes)
        return "larger than a bucket";
    // Only kinds 1 to 4 restrict the records; 0 (still open) and 5 (mixed) take them all.
    if (o.kind >= 1 && o.kind <= 4 && kind != o.kind)
        return std::string("is a ") + kind_name(kind) + " in a file of " + kind_name(o.kind) + "s";
    return {};
}

} // namespace

bool xr_check_geom_records(XrGeomRecordList& records, XrGeomFileOptions& options, std::string& error,
                           const XrGeomRecordChecked& checked)
{
    // Read by all runs below. The kind in options is changed only after they have finished.
    const XrGeomFileOptions& o = options;
    const char* problem = nullptr;
    if (o.version < 0x10004 || o.version > 0x10007)
        problem = "version must be 0x10004 to 0x10007";
    else if (o.kind < 0 || o.kind > 5)
        problem = "kind must be 1 to 5";
    else if (o.aux_width < 0 || o.aux_width > 2 || o.type_width < 0 || o.type_width > 2)
        problem = "aux and type widths are 0, 1 or 2";
    else if (o.default_type < 0 || o.default_type > 255 || o.default_aux < -32768 || o.default_aux > 32767)
        problem = "default type 0 to 255, default aux a 16-bit value";
    else if (o.attr_count < 0 || o.attr_count > 255)
        problem = "attribute count 0 to 255";
    else if (o.bucket_bytes < 64 || o.bucket_bytes > 65533)
        problem = "bucket size 64 to 65533 bytes";
    // The options have to be in range before any record is measured with them. Kind 0 passes here
    // and is settled at the end.
    if (problem != nullptr) {
        error = problem;
        return false;
    }

    // The records a run at a time, on all cores where the list lets
    // threads ask records at once; the first record with a problem of
    // each run, and each record's kind.
    const XrRecDataOption ro = xr_record_options(o);
    const size_t n = records.size();
    constexpr size_t RUN = 1024;
    // Rounded up, so 2500 records make 3 runs, the last one shorter.
    const size_t runs = (n + RUN - 1) / RUN;
    std::vector<BYTE> kinds(n, 0);
    // An index of n stands for a run without a problem.
    std::vector<std::pair<size_t, std::string>> problems(runs, {n, std::string()});
    // Each run writes only its own entry of problems and the kinds of its own records, so runs do
    // not touch each other's results. A run stops at its first problem while the others go on.
    xr_parallel_for(runs, records.concurrent() ? n * 64 : 0, [&](size_t run) {
        for (size_t i = run * RUN; i < std::min(n, (run + 1) * RUN); ++i) {
            XrGeomRec& r = records.at(i);
            int size = 0;
            std::string text = record_problem(r, o, ro, size);
            if (!text.empty()) {
                problems[run] = {i, std::move(text)};
                return;
            }
            kinds[i] = static_cast<BYTE>(r.get_rec_type());
            // The callback gets the index because calls can come out of record order, and from
            // several threads when the list is concurrent. It may also have seen records of a list
            // that is refused in the end.
            if (checked)
                checked(i, r, size);
        }
    });
    // The runs are looked at in record order, so the lowest failing record is reported whichever
    // run finished first.
    for (const auto& [i, text] : problems)
        if (i < n) {
            error = record_error(i, text.c_str());
            return false;
        }
    // 0 means no kind seen yet. Equal kinds keep their number and a second kind gives 5, which
    // then stays: points and texts (1 and 4) end as 5.
    int common = 0;
    for (const BYTE kind : kinds) {
        if (common == 0)
            common = kind;
        else if (common != kind)
            common = 5;
    }
    // A kind chosen by the caller is kept. An empty list has no kind of its own and counts as
    // points.
    if (options.kind == 0)
        options.kind = common == 0 ? 1 : common;
    // The kind of a record is stored in its id bytes, so without ids a reader could not tell mixed
    // records apart.
    if (options.kind == 5 && !options.with_id) {
        error = "mixed records need ids";
        return false;
    }
    return true;
}

// Takes one size for each box, at the same index. Node 0 is the root, and without any boxes it is
// a single node with no records.
bool xr_build_geom_tree(const std::vector<XrRectangle>& boxes, const std::vector<int>& sizes, int bucket_bytes,
    std::vector<XrGeomTreeNode>& nodes, std::string& error, bool pack, const XrGeomNaming& naming)
{
    nodes.clear();
    if (boxes.empty()) {
        nodes.emplace_back();
        return true;
    }
    std::vector<int> all(boxes.size());
    for (size_t i = 0; i < all.size(); ++i)
        all[i] = static_cast<int>(i);
    Builder b{boxes, sizes, bucket_bytes, nodes, error, naming};
    if (pack)
        return b.build_packed(std::move(all));
    // The first cell is the extent of all records, so the splits adapt to the data.
    XrRectangle box = b.box_of(all);
    // The root is the first node made, so success returns 0 and failure -1.
    return b.build(box.left, box.top, box.right, box.bottom, std::move(all), -1, 0) == 0;
}

bool xr_append_record(const std::vector<XrGeomRec*>& records, int index, const XrRecDataOption& options,
                      const XrPoint& origin, XrByteArray& bucket, XrHash<XrPoint, int>* first_points,
                      const int* format_words, int format_word_count, std::string& error)
{
    XrGeomRecordVector list(records);
    return xr_append_record(list, index, options, origin, bucket, first_points, format_words, format_word_count,
                            error);
}

bool xr_append_record(XrGeomRecordList& records, int index, const XrRecDataOption& options, const XrPoint& origin,
                      XrByteArray& bucket, XrHash<XrPoint, int>* first_points, const int* format_words,
                      int format_word_count, std::string& error)
{
    // Taken before coding, because the record is appended to what the bucket already holds.
    int pos = bucket.get_num_items();
    XrGeomStorage::XrRecordType kind;
    if (!records.at(static_cast<size_t>(index)).get_blob(options, origin, kind, bucket, first_points, pos, format_words,
                                  format_word_count)) {
        error = record_error(static_cast<size_t>(index), "cannot be coded");
        return false;
    }
    if (options.with_id) {
        // Marks the record's kind in its id, after get_blob has put the id there. Kinds 1 to 4 are
        // stored as 0 to 3, a polygon (3) as 2, and the mask keeps the bits of the id below them.
        // The item address is fetched only now, since appending can move the bucket's memory.
        BYTE& top = bucket.get_items()[pos + xrqt::ID_KIND_BYTE];
        top = static_cast<BYTE>((top & ((1 << xrqt::ID_KIND_SHIFT) - 1)) | (kind - 1) << xrqt::ID_KIND_SHIFT);
    }
    return true;
}

// Writes seven bytes in a fixed order. The casts drop what does not fit, so the options must have
// passed the range checks of xr_check_geom_records first.
void xr_put_geom_coding(XrByteWriter& w, const XrGeomFileOptions& options)
{
    w.u8(static_cast<BYTE>(options.aux_width));
    w.u16_le(static_cast<std::uint16_t>(options.default_aux));
    w.u8(static_cast<BYTE>(options.type_width));
    w.u8(static_cast<BYTE>(options.default_type));
    w.u8(static_cast<BYTE>((options.with_id ? xrqt::coding::FLAG_IDS : 0) |
                           (options.three_byte_coords ? xrqt::coding::FLAG_THREE_BYTE_COORDS : 0)));
    w.u8(static_cast<BYTE>(options.attr_count));
}

std::string XrGeomNaming::sources_of(std::vector<int> records) const
{
    // Sorted so that the names come out in record order, however the tree builder had arranged the
    // ids.
    std::sort(records.begin(), records.end());
    std::set<std::pair<std::string_view, std::int64_t>> sources;
    std::string names;
    for (const int i : records) {
        // Without a callback records are numbered from 1, as in record_error.
        const XrGeomSource s = source ? source(i) : XrGeomSource{"record", i + 1LL};
        // Records that share a source are named once. Later sources still enter the set, because
        // its size gives the number of unnamed ones: five sources give three names and "and 2
        // others".
        if (!sources.insert({s.kind, s.id}).second || sources.size() > 3)
            continue;
        names += (sources.size() == 1 ? "" : ", ") + std::string(s.kind) + " " + std::to_string(s.id);
    }
    if (sources.size() > 3)
        names += " and " + std::to_string(sources.size() - 3) + " others";
    return names;
}

std::string XrGeomNaming::place_of(const XrPoint& at) const
{
    // Falls back to plain coordinates when the caller gave no way to name a place.
    return place ? place(at) : "x " + std::to_string(at.x) + ", y " + std::to_string(at.y);
}
