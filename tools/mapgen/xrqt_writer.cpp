#include "tools/mapgen/xrqt_writer.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>

#include "common/container/xr_bytes.h"
#include "common/db/xr_geomfilelayout.h"
#include "tools/mapgen/output_files.h"
#include "tools/mapgen/parallel.h"
#include "tools/mapgen/zlib_stream.h"

namespace {

constexpr int S24_MIN = -0x800000;
constexpr int S24_MAX = 0x7FFFFF;

bool in_s24(const XrRectangle& r)
{
    return r.left >= S24_MIN && r.top >= S24_MIN && r.right <= S24_MAX && r.bottom <= S24_MAX;
}

// Split values of an inner node: the edges of its children's boxes.
struct Split {
    int x2s, x1e, y1e, y2s;
};

Split node_split(const std::vector<XrGeomTreeNode>& nodes, const XrGeomTreeNode& n)
{
    const XrRectangle& b = n.box;
    int cx = static_cast<int>((static_cast<long long>(b.left) + b.right) / 2);
    int cy = static_cast<int>((static_cast<long long>(b.top) + b.bottom) / 2);
    Split s{cx, cx, cy, cy};
    bool left = false, right = false, top = false, bottom = false;
    for (int q = 0; q < 4; ++q) {
        if (n.children[q] < 0)
            continue;
        const XrRectangle& c = nodes[n.children[q]].box;
        if ((q & 1) == 0) {
            s.x1e = left ? std::max(s.x1e, c.right) : c.right;
            left = true;
        } else {
            s.x2s = right ? std::min(s.x2s, c.left) : c.left;
            right = true;
        }
        if ((q & 2) == 0) {
            s.y1e = top ? std::max(s.y1e, c.bottom) : c.bottom;
            top = true;
        } else {
            s.y2s = bottom ? std::min(s.y2s, c.top) : c.top;
            bottom = true;
        }
    }
    return s;
}

// The 64 most common format words of the polylines and polygons.
std::vector<int> format_table(const std::vector<int>& format_words)
{
    std::map<int, int> counts;
    for (const int fw : format_words) {
        if (fw != -1)
            ++counts[fw];
    }
    std::vector<std::pair<int, int>> order(counts.begin(), counts.end());
    std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    std::vector<int> table;
    for (size_t i = 0; i < order.size() && i < static_cast<size_t>(xrqt::FORMAT_TABLE_WORDS); ++i)
        table.push_back(order[i].first);
    return table;
}

// Checks each bucket of a tree built from estimated sizes against the
// records' sizes as they are coded from its origin: 0 when every bucket
// with more than one record holds at most limit bytes; 1 when some do not,
// and the sizes of their records have grown to their coded sizes (never
// shrunk, so that the rounds end); -1 with error set when a record cannot
// be coded.
int fit_coded_sizes(XrGeomRecordList& records, const std::vector<XrGeomTreeNode>& nodes, const XrRecDataOption& ro,
                    const int* table_words, int table_size, int limit, std::vector<int>& sizes, std::string& error)
{
    XrByteArray blob(4096, 4096);
    std::vector<int> coded;
    bool grew = false;
    for (size_t n = 0; n < nodes.size(); ++n) {
        const XrGeomTreeNode& node = nodes[n];
        if (node.records.size() < 2)
            continue;
        const bool inner = n == 0 || node.has_children();
        const Split s = node_split(nodes, nodes[inner ? n : static_cast<size_t>(node.parent)]);
        const XrPoint origin((s.x2s + s.x1e) / 2, (s.y1e + s.y2s) / 2);
        coded.clear();
        long long total = 0;
        for (int r : node.records) {
            blob.remove_all();
            if (!xr_append_record(records, r, ro, origin, blob, nullptr, table_words, table_size, error))
                return -1;
            coded.push_back(blob.get_num_items());
            total += blob.get_num_items();
        }
        if (total <= limit)
            continue;
        for (size_t k = 0; k < coded.size(); ++k) {
            if (coded[k] > sizes[node.records[k]]) {
                sizes[node.records[k]] = coded[k];
                grew = true;
            }
        }
    }
    return grew ? 1 : 0;
}

// The steps of a geometry file, from the records to the bytes.
class XrqtBuilder {
public:
    XrqtBuilder(XrGeomRecordList& records, const XrGeomFileOptions& opts, std::string& error)
        : records(records), options(opts), error(error)
    {
    }

    bool build(std::vector<BYTE>& out, const XrGeomRekey& rekey, std::vector<XrGid>* gids_out)
    {
        // Each record's size at most and format word are taken while it is
        // checked, and its box, asked first of the record as the list gives
        // it (a record made when asked for is not prepared yet).
        boxes.resize(records.size());
        sizes.resize(records.size());
        format_words.resize(records.size());
        auto measure_record = [&](size_t i, XrGeomRec& record, int size) {
            sizes[i] = size;
            format_words[i] = record.get_format_word();
            records.at(i).get_bounding_box(boxes[i]);
        };
        if (!xr_check_geom_records(records, options, error, measure_record))
            return false;
        if (options.name.size() >= xrqt::NAME_SIZE) {
            error = "the name takes at most " + std::to_string(xrqt::NAME_SIZE - 1) + " bytes";
            return false;
        }
        ro = xr_record_options(options);
        version = static_cast<std::uint32_t>(options.version);
        with_table = xrqt::has_format_table(version);
        if (!measure() || !fit_tree())
            return false;
        std::vector<XrRectangle>().swap(boxes);
        std::vector<int>().swap(sizes);
        number_nodes();
        make_table();
        order_buckets();
        if (!lay_out(!rekey))
            return false;
        if (rekey) {
            if (!rekey(gids, error))
                return false;
            // The records keep their places when only their ids and
            // attribute bytes change.
            const std::vector<XrGid> placed = gids;
            const std::vector<size_t> placed_sizes = raw_sizes;
            if (!lay_out(true))
                return false;
            if (gids != placed || raw_sizes != placed_sizes) {
                error = "the records moved when their ids changed";
                return false;
            }
        }
        if (gids_out != nullptr)
            *gids_out = gids;
        if (std::find(failed.begin(), failed.end(), 1) != failed.end()) {
            error = "a bucket does not compress into 65535 bytes";
            return false;
        }
        return write_file(out);
    }

private:
    // Calls work(i) for each record, on all cores where the list lets
    // threads code records at once (a run of records at a time, so that
    // the cores seldom share a cache line).
    template <typename Work>
    void each_record(Work&& work)
    {
        const size_t n = records.size();
        if (!records.concurrent()) {
            for (size_t i = 0; i < n; ++i)
                work(i);
            return;
        }
        constexpr size_t RUN = 1024;
        xr_parallel_for((n + RUN - 1) / RUN, n * RECORD_WORK_BYTES, [&](size_t run) {
            for (size_t i = run * RUN; i < std::min(n, (run + 1) * RUN); ++i)
                work(i);
        });
    }

    // Each record's box and its size at most (without an origin nothing is
    // delta-coded: the largest form), as they were checked.
    bool measure()
    {
        for (size_t i = 0; i < records.size(); ++i)
            if (!in_s24(boxes[i])) {
                error = "record " + std::to_string(i + 1) + ": node splits take 24-bit coordinates";
                return false;
            }
        return !options.coded_sizes || code_sizes();
    }

    // The common format words (they do not depend on the tree).
    void make_table()
    {
        if (table_made)
            return;
        table_made = true;
        if (with_table && options.format_table)
            table = format_table(record_format_words());
        for (size_t i = 0; i < table.size(); ++i)
            table_words[i] = table[i];
    }

    // Each record's format word (-1: none), asked once.
    const std::vector<int>& record_format_words()
    {
        if (format_words.size() != records.size()) {
            format_words.resize(records.size());
            each_record([&](size_t i) { format_words[i] = records.at(i).get_format_word(); });
        }
        return format_words;
    }

    // Coded sizes: each record's blob with the format table and the centre
    // of its box as the origin.
    bool code_sizes()
    {
        make_table();
        XrByteArray blob(4096, 4096);
        for (size_t i = 0; i < records.size(); ++i) {
            const XrRectangle& b = boxes[i];
            const XrPoint centre(static_cast<int>((static_cast<long long>(b.left) + b.right) / 2),
                                 static_cast<int>((static_cast<long long>(b.top) + b.bottom) / 2));
            blob.remove_all();
            if (!xr_append_record(records, static_cast<int>(i), ro, centre, blob, nullptr, table_words,
                                  static_cast<int>(table.size()), error))
                return false;
            sizes[i] = std::min(sizes[i], blob.get_num_items());
        }
        return true;
    }

    // Inner nodes first (the root is one), then the leaves, each group in
    // depth-first order.
    void collect_nodes()
    {
        inner.clear();
        leaves.clear();
        std::vector<int> todo{0};
        while (!todo.empty()) {
            int n = todo.back();
            todo.pop_back();
            (n == 0 || nodes[n].has_children() ? inner : leaves).push_back(n);
            for (int q = 3; q >= 0; --q) {
                if (nodes[n].children[q] >= 0)
                    todo.push_back(nodes[n].children[q]);
            }
        }
    }

    // The tree, made again with larger or fuller buckets until the file
    // numbers its nodes and buckets.
    bool fit_tree()
    {
        // Room for the compact-header size word.
        const int end_word = xrqt::has_compact_end(version) ? int(xrqt::COMPACT_END_WORD) : 0;
        const std::uint32_t max_nodes = options.max_nodes > 0
                                            ? std::min(static_cast<std::uint32_t>(options.max_nodes), xrqt::MAX_NODES)
                                            : xrqt::MAX_NODES;
        const std::uint32_t most_buckets =
            options.max_buckets > 0 ? std::min(static_cast<std::uint32_t>(options.max_buckets), max_nodes) : max_nodes;
        for (;;) {
            nodes.clear();
            if (!xr_build_geom_tree(
                    boxes, sizes, options.bucket_bytes - end_word, nodes, error, options.pack_buckets, options.naming))
                return false;
            collect_nodes();
            if (inner.size() <= max_nodes / 2 && inner.size() + leaves.size() <= most_buckets) {
                if (!options.coded_sizes)
                    return true;
                const int fit = fit_coded_sizes(records, nodes, ro, table_words, static_cast<int>(table.size()),
                                                options.bucket_bytes - end_word, sizes, error);
                if (fit < 0)
                    return false;
                if (fit == 0)
                    return true;
                // Some records took more than they were sized for: the tree again.
                continue;
            }
            if (!grow_buckets(most_buckets))
                return false;
        }
    }

    // The next try when the tree has too many nodes: the largest buckets,
    // then packed, then filled by coded sizes, then larger as far as coded
    // sizes may go.
    bool grow_buckets(std::uint32_t most_buckets)
    {
        if (options.bucket_bytes >= options.largest_bucket_bytes && options.largest_bucket_bytes > 0 &&
            !options.pack_buckets) {
            options.pack_buckets = true;
            return true;
        }
        if (options.bucket_bytes >= options.largest_bucket_bytes && options.largest_bucket_bytes > 0 &&
            !options.coded_sizes) {
            options.coded_sizes = true;
            return code_sizes();
        }
        if (options.coded_sizes && options.largest_bucket_bytes > 0 &&
            options.bucket_bytes < options.largest_coded_bucket_bytes) {
            options.bucket_bytes = options.largest_coded_bucket_bytes;
            return true;
        }
        if (options.bucket_bytes >= options.largest_bucket_bytes) {
            error = options.largest_bucket_bytes > 0
                        ? "more records than a geometry file holds (" + std::to_string(most_buckets) + " buckets of " +
                              std::to_string(options.bucket_bytes) + " bytes)"
                        : "too many nodes: raise the bucket size";
            return false;
        }
        options.bucket_bytes = std::min(2 * options.bucket_bytes, options.largest_bucket_bytes);
        return true;
    }

    // The handles: inner nodes first, then the leaves in node order.
    void number_nodes()
    {
        std::sort(leaves.begin(), leaves.end());
        handle.resize(nodes.size());
        for (size_t i = 0; i < inner.size(); ++i)
            handle[inner[i]] = static_cast<int>(i);
        for (size_t i = 0; i < leaves.size(); ++i)
            handle[leaves[i]] = static_cast<int>(inner.size() + i);
    }

    // Buckets, in handle order, each with its records in their file order:
    // those with compact headers first.
    void order_buckets()
    {
        by_handle = inner;
        by_handle.insert(by_handle.end(), leaves.begin(), leaves.end());
        splits.resize(nodes.size());
        for (int n : inner)
            splits[n] = node_split(nodes, nodes[n]);
        compact.assign(records.size(), false);
        for (size_t r = 0; r < records.size(); ++r) {
            const int fw = record_format_words()[r];
            compact[r] = fw != -1 && std::find(table.begin(), table.end(), fw) != table.end();
        }
        orders.resize(by_handle.size());
        origins.resize(by_handle.size());
        for (size_t h = 0; h < by_handle.size(); ++h) {
            const XrGeomTreeNode& node = nodes[by_handle[h]];
            const Split& s = splits[h < inner.size() ? by_handle[h] : node.parent];
            origins[h] = XrPoint((s.x2s + s.x1e) / 2, (s.y1e + s.y2s) / 2);
            orders[h].reserve(node.records.size());
            for (int pass = 0; pass < 2; ++pass)
                for (int r : node.records)
                    if (compact[r] == (pass == 0))
                        orders[h].push_back(r);
        }
        std::vector<int>().swap(format_words);
        // The orders hold the records from here on.
        for (XrGeomTreeNode& node : nodes)
            std::vector<int>().swap(node.records);
        // The gid of each record (its bucket's handle and its offset in the
        // bucket) and each bucket's size before compression.
        gids.assign(records.size(), 0);
        raw_sizes.assign(by_handle.size(), 0);
        raws.resize(by_handle.size());
        buckets.resize(by_handle.size());
        failed.assign(by_handle.size(), 0);
    }

    // The stored form of bucket h from its bytes before compression.
    void pack(size_t h, const std::vector<BYTE>& raw)
    {
        const std::vector<BYTE> z = xr_zlib_stream(raw, options.zlib_level);
        if (z.empty() || z.size() + xrqt::BUCKET_SIZE_WORD > xrqt::MAX_BUCKET_LENGTH) {
            failed[h] = 1;
            return;
        }
        XrByteWriter bucket;
        bucket.u16_le(static_cast<std::uint16_t>(raw.size()));
        bucket.bytes(z.data(), z.size());
        buckets[h] = bucket.take();
    }

    // The buckets laid out since the last batch, compressed on all cores.
    void compress(size_t end)
    {
        xr_parallel_for(end - batch_first, batch_bytes, [&](size_t k) {
            const size_t h = batch_first + k;
            if (raws[h].empty())
                return;
            pack(h, raws[h]);
            std::vector<BYTE>().swap(raws[h]);
        });
        batch_first = end;
        batch_bytes = 0;
    }

    // Codes the records of bucket h: their gids and the bucket's size, and
    // its bytes before compression into raw where given; false with err
    // set when a record cannot be coded or the bucket grows too large.
    bool code_bucket(size_t h, std::vector<BYTE>* raw, std::string& err)
    {
        XrByteArray blob(4096, 4096);
        XrHash<XrPoint, int> first_points(64, false, 80);
        int compact_end = 0;
        for (int r : orders[h]) {
            gids[r] = static_cast<XrGid>(h << 16 | static_cast<unsigned int>(blob.get_num_items()));
            if (!xr_append_record(records, r, ro, origins[h], blob, options.share_first_points ? &first_points : nullptr,
                                  table_words, static_cast<int>(table.size()), err))
                return false;
            if (compact[r])
                compact_end = blob.get_num_items();
        }
        raw_sizes[h] = (xrqt::has_compact_end(version) ? xrqt::COMPACT_END_WORD : 0) +
                       static_cast<size_t>(blob.get_num_items());
        if (raw_sizes[h] > xrqt::MAX_BUCKET_LENGTH) {
            err = "a bucket outgrew 65535 bytes";
            return false;
        }
        if (raw == nullptr)
            return true;
        XrByteWriter w;
        if (xrqt::has_compact_end(version))
            w.u16_le(static_cast<std::uint16_t>(compact_end));
        w.bytes(blob.get_items(), static_cast<size_t>(blob.get_num_items()));
        *raw = w.take();
        return true;
    }

    // The records in their buckets: the gids and the bucket sizes, and the
    // buckets themselves to keep, compressed a batch at a time, so that
    // only a batch waits uncompressed.
    bool lay_out(bool keep)
    {
        if (records.concurrent())
            return lay_out_concurrently(keep);
        constexpr size_t BATCH_BYTES = size_t(8) << 20;
        for (size_t h = 0; h < by_handle.size(); ++h) {
            if (orders[h].empty())
                continue;
            if (!code_bucket(h, keep ? &raws[h] : nullptr, error))
                return false;
            if (!keep)
                continue;
            batch_bytes += raws[h].size();
            if (batch_bytes >= BATCH_BYTES)
                compress(h + 1);
        }
        if (keep)
            compress(by_handle.size());
        return true;
    }

    // The same with each bucket coded (and compressed) on a core of its
    // own, one after another as the cores are free: only the buckets at
    // work wait uncompressed. The error is that of the first bucket that
    // failed.
    bool lay_out_concurrently(bool keep)
    {
        std::mutex failing;
        size_t first_failed = by_handle.size();
        xr_parallel_for(by_handle.size(), records.size() * RECORD_WORK_BYTES, [&](size_t h) {
            if (orders[h].empty())
                return;
            std::vector<BYTE> raw;
            std::string err;
            if (!code_bucket(h, keep ? &raw : nullptr, err)) {
                const std::lock_guard<std::mutex> lock(failing);
                if (h < first_failed) {
                    first_failed = h;
                    error = err;
                }
                return;
            }
            if (keep)
                pack(h, raw);
        });
        return first_failed == by_handle.size();
    }

    // The header, the node table, then the buckets (each freed once
    // copied).
    bool write_file(std::vector<BYTE>& out)
    {
        const XrRectangle& box = nodes[0].box;
        const std::uint32_t inner_size = static_cast<std::uint32_t>(inner.size() * xrqt::INNER_NODE_SIZE);
        const std::uint32_t tree_size = inner_size + static_cast<std::uint32_t>(leaves.size() * xrqt::LEAF_NODE_SIZE);
        XrByteWriter w;
        size_t bucket_bytes_total = 0;
        for (const std::vector<BYTE>& bucket : buckets)
            bucket_bytes_total += bucket.size();
        w.bytes().reserve(xrqt::header_size(version) + tree_size + bucket_bytes_total);
        w.bytes(xrqt::MAGIC, xrqt::MAGIC_SIZE);
        w.u32_le(version);
        w.u32_le(static_cast<std::uint32_t>(options.kind));
        w.u32_le(tree_size);
        w.u32_le(inner_size);
        for (int v : {box.left, box.top, box.right, box.bottom})
            w.u32_le(static_cast<std::uint32_t>(v));
        xr_put_geom_coding(w, options);
        if (with_table) {
            for (int word : table_words)
                w.u16_le(static_cast<std::uint16_t>(word));
        }
        w.bytes(options.name.data(), options.name.size());
        w.zeros(xrqt::header_size(version) - w.size());
        std::uint64_t offset = w.size() + tree_size;
        for (size_t h = 0; h < by_handle.size(); ++h) {
            const XrGeomTreeNode& node = nodes[by_handle[h]];
            const std::vector<BYTE>& bucket = buckets[h];
            if (offset > 0xFFFFFFFFu) {
                error = "the file outgrew 4 GiB";
                return false;
            }
            w.u32_le(bucket.empty() ? 0 : static_cast<std::uint32_t>(offset));
            w.u16_le(static_cast<std::uint16_t>(bucket.size()));
            offset += bucket.size();
            if (h < inner.size()) {
                const Split& s = splits[by_handle[h]];
                for (int v : {s.x2s, s.x1e, s.y1e, s.y2s})
                    w.u24_le(static_cast<std::uint32_t>(v));
                for (int q = 0; q < 4; ++q)
                    w.u16_le(node.children[q] < 0 ? 0 : static_cast<std::uint16_t>(handle[node.children[q]]));
            } else {
                w.u16_le(static_cast<std::uint16_t>(handle[node.parent]));
            }
        }
        for (std::vector<BYTE>& bucket : buckets) {
            w.bytes(bucket);
            std::vector<BYTE>().swap(bucket);
        }
        out = w.take();
        return true;
    }

    XrGeomRecordList& records;
    XrGeomFileOptions options;
    std::string& error;
    XrRecDataOption ro;
    std::uint32_t version = 0;
    bool with_table = false;
    std::vector<XrRectangle> boxes;
    std::vector<int> sizes;
    std::vector<int> table;
    std::vector<int> format_words;
    int table_words[xrqt::FORMAT_TABLE_WORDS] = {};
    bool table_made = false;
    std::vector<XrGeomTreeNode> nodes;
    std::vector<int> inner, leaves, handle, by_handle;
    std::vector<Split> splits;
    std::vector<bool> compact;
    std::vector<std::vector<int>> orders;
    std::vector<XrPoint> origins;
    std::vector<XrGid> gids;
    std::vector<size_t> raw_sizes;
    std::vector<std::vector<BYTE>> raws, buckets;
    std::vector<char> failed;
    size_t batch_first = 0, batch_bytes = 0;
    // About the bytes a record's coding handles, for the cores' share.
    static constexpr size_t RECORD_WORK_BYTES = 64;
};

} // namespace

bool build_xrqt(const std::vector<XrGeomRec*>& records, const XrGeomFileOptions& opts, std::vector<BYTE>& out,
                std::string& error, const XrGeomRekey& rekey, std::vector<XrGid>* gids_out)
{
    XrGeomRecordVector list(records);
    return build_xrqt(list, opts, out, error, rekey, gids_out);
}

bool build_xrqt(XrGeomRecordList& records, const XrGeomFileOptions& opts, std::vector<BYTE>& out,
                std::string& error, const XrGeomRekey& rekey, std::vector<XrGid>* gids_out)
{
    XrqtBuilder builder(records, opts, error);
    return builder.build(out, rekey, gids_out);
}

bool write_xrqt(const std::string& path, const std::vector<XrGeomRec*>& records, const XrGeomFileOptions& options,
                std::string& error)
{
    std::vector<BYTE> bytes;
    return build_xrqt(records, options, bytes, error) && xr_write_file_atomic(path, bytes, error);
}
