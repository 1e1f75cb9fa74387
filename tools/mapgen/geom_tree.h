// What the geometry writers share: the coding options of a geometry file and
// the quadtree that distributes records over buckets.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "common/container/xr_bytes.h"
#include "common/db/xr_datasource.h"

// What a record of a geometry file stands for where it came from: a kind
// ("way") and a number.
struct XrGeomSource {
    const char* kind;
    std::int64_t id;
};

// How a file's errors name its records and places, for a person who looks
// for them in the data they were made of; unset, a record is named by its
// number ("record 4") and a place in map units ("x 1200, y 3400").
struct XrGeomNaming {
    std::function<XrGeomSource(int record)> source;
    std::function<std::string(const XrPoint& at)> place;

    // The sources of some records, each once, the first three named in
    // the records' order: "way 10, way 11, way 12 and 97 others".
    std::string sources_of(std::vector<int> records) const;
    // A place: "latitude 60.170000, longitude 24.940000" as place tells.
    std::string place_of(const XrPoint& at) const;
};

struct XrGeomFileOptions {
    int version = 0x10007;      // 0x10004 .. 0x10007
    int kind = 0;               // 1 points, 2 polylines, 3 polygons, 4 texts, 5 mixed; 0: from the records
    bool with_id = true;        // ids of 30 bits; the file needs them for mixed records
    bool three_byte_coords = false;
    int aux_width = 2;          // 0 .. 2; aux width 1 keeps even values 0 .. 510
    int default_aux = 0;        // the aux of every record when aux_width is 0
    int type_width = 2;         // 0 .. 2
    int default_type = 0;       // the type of every record when type_width is 0
    int attr_count = 0;         // attribute bytes of the records that have them
    std::string name;           // 8-bit text: the storage name (geometry file) or layer name (heap)
    int bucket_bytes = 8192;    // records per bucket, in bytes before compression
    // Buckets double, up to this many bytes, while the file would need more
    // nodes than it can number (0: they keep bucket_bytes).
    int largest_bucket_bytes = 0;
    int max_nodes = 0;          // the nodes a file may number; 0: as many as its handles can
    int max_buckets = 0;        // the buckets that the records' gids may number; 0: every handle
    bool pack_buckets = false;  // every bucket full (see xr_build_geom_tree)
    // Buckets filled by the records' coded sizes (compact headers, the
    // first point near the origin) rather than their largest; taken where
    // the largest packed buckets are too few. Where a bucket's records,
    // coded from its origin, outgrow bucket_bytes, they keep those sizes
    // and the tree is made again.
    bool coded_sizes = false;
    // The bytes a bucket filled by coded sizes may grow to once those of
    // largest_bucket_bytes are too few (0: largest_bucket_bytes).
    int largest_coded_bucket_bytes = 0;
    bool format_table = true;   // compact headers for common polylines (0x10005 on)
    bool share_first_points = true;
    int zlib_level = 9;         // of the buckets
    XrGeomNaming naming; // of the records and places in errors
};

// The coding options of the records.
XrRecDataOption xr_record_options(const XrGeomFileOptions& options);

// The records of a file, which a list may make only when one is asked for:
// the record at(i) returns stays valid until the list is asked again (on
// the same thread, where the list is concurrent).
class XrGeomRecordList {
public:
    virtual ~XrGeomRecordList() = default;
    virtual size_t size() const = 0;
    virtual XrGeomRec& at(size_t index) = 0;
    // True when threads may ask for (and code) different records at once.
    virtual bool concurrent() const { return false; }
};

// The list of records that are all made already.
class XrGeomRecordVector : public XrGeomRecordList {
public:
    explicit XrGeomRecordVector(const std::vector<XrGeomRec*>& records) : records(records) {}
    size_t size() const override { return records.size(); }
    XrGeomRec& at(size_t index) override { return *records[index]; }

private:
    const std::vector<XrGeomRec*>& records;
};

// Called with each record found sound, its index and its size at most
// (without an origin); on several threads at once for a concurrent list.
using XrGeomRecordChecked = std::function<void(size_t, XrGeomRec&, int)>;

// Checks records against the options and settles the kind (0 becomes the
// records' common kind, or 5). Error texts name the record by its index.
bool xr_check_geom_records(XrGeomRecordList& records, XrGeomFileOptions& options, std::string& error,
                           const XrGeomRecordChecked& checked = {});
bool xr_check_geom_records(const std::vector<XrGeomRec*>& records, XrGeomFileOptions& options, std::string& error);

// A node of the bucket tree: its records, its children by quarter (0 left
// top, 1 right top, 2 left bottom, 3 right bottom; -1 none) and the box of
// everything below it.
struct XrGeomTreeNode {
    XrRectangle box;
    std::vector<int> records;
    int children[4] = {-1, -1, -1, -1};
    int parent = -1;
    bool has_children() const;
};

// Deeper trees are refused (and never read).
constexpr int XR_GEOM_TREE_MAX_DEPTH = 120;

// Splits the records over a quadtree whose buckets hold at most
// bucket_bytes of blobs (sizes[i] for record i) where records can be told
// apart; nodes[0] is the root. boxes[i] is the box of record i. Packed,
// every node's bucket is full (all but the last): the records along a Z
// curve of their centres, a run of them a node, with looser node boxes.
// Records piled at one place past what the tree can hold there are
// refused, named as naming tells: "too many records at one place: way 10,
// way 11, way 12 and 97 others at PLACE (1598400 bytes of records, where
// one place holds 991232 at most)", each source named once.
bool xr_build_geom_tree(const std::vector<XrRectangle>& boxes, const std::vector<int>& sizes, int bucket_bytes,
    std::vector<XrGeomTreeNode>& nodes, std::string& error, bool pack = false, const XrGeomNaming& naming = {});

// Appends the blob of records[index] to a bucket and, with ids, puts the
// record kind into the id's top bits.
bool xr_append_record(XrGeomRecordList& records, int index, const XrRecDataOption& options, const XrPoint& origin,
                      XrByteArray& bucket, XrHash<XrPoint, int>* first_points, const int* format_words,
                      int format_word_count, std::string& error);
bool xr_append_record(const std::vector<XrGeomRec*>& records, int index, const XrRecDataOption& options,
                      const XrPoint& origin, XrByteArray& bucket, XrHash<XrPoint, int>* first_points,
                      const int* format_words, int format_word_count, std::string& error);

// Appends the coding block of a geometry header and the attribute byte
// count (xrqt::coding).
void xr_put_geom_coding(XrByteWriter& w, const XrGeomFileOptions& options);
