/*
 * Turns plain-text record lists into record objects and options, and writes a stored storage back
 * in the same notation. The parser splits each line into words and hands it, by its first word, to
 * record_line or option_line; both explain a refusal through why, to which the parser adds the
 * line number. Records are built without looking at the options, so option lines may stand before
 * or after them. The dump walks a cursor over the storage, and the standard input entry point
 * joins the parser to one of two file writers and frees the records afterwards.
 */
#include "tools/mapgen/geom_text.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <sstream>

#include "common/db/xr_heapgeomstorage.h"
#include "common/misc/xr_utf8.h"
#include "tools/mapgen/heapgeom_writer.h"
#include "tools/mapgen/xrqt_writer.h"

namespace {

// Indexed by the kind number. Both 0 and 5 read as mixed; option_line searches from 1, so the word
// "mixed" gives 5.
const char* const kind_names[] = {"mixed", "points", "polylines", "polygons", "texts", "mixed"};

// Succeeds only if the whole string is one number from lo to hi; out is left alone otherwise.
bool parse_long(const std::string& s, long long lo, long long hi, long long& out)
{
    if (s.empty())
        return false;
    // strtoll sets errno on overflow but does not clear it on success, so an old value would look
    // like a failure.
    errno = 0;
    char* end = nullptr;
    // Base 0 lets the prefix choose the base: "0x10" gives 16, "10" gives 10.
    long long v = std::strtoll(s.c_str(), &end, 0);
    if (errno != 0 || *end != 0 || v < lo || v > hi)
        return false;
    out = v;
    return true;
}

// The cast keeps the value only while lo and hi themselves lie within int, so callers must pass
// such bounds.
bool parse_int(const std::string& s, long long lo, long long hi, int& out)
{
    long long v = 0;
    if (!parse_long(s, lo, hi, v))
        return false;
    out = static_cast<int>(v);
    return true;
}

// Splits at the first comma: "12,-5" gives 12 and -5, while "1,2,3" fails because "2,3" is not a
// number. p.x may already be set when y is refused.
bool parse_point(const std::string& s, XrPoint& p)
{
    size_t comma = s.find(',');
    return comma != std::string::npos && parse_int(s.substr(0, comma), INT_MIN, INT_MAX, p.x) &&
           parse_int(s.substr(comma + 1), INT_MIN, INT_MAX, p.y);
}

// Two digits make a byte: "0aff" gives 10 and 255. An empty string or an odd number of digits is
// refused.
bool parse_hex_bytes(const std::string& s, std::vector<BYTE>& out)
{
    if (s.empty() || s.size() % 2 != 0)
        return false;
    out.clear();
    for (size_t i = 0; i < s.size(); i += 2) {
        int v = 0;
        // The added prefix makes strtoll read each pair in base 16, so "10" is 16 and not 10.
        if (!parse_int("0x" + s.substr(i, 2), 0, 255, v) || s[i] == '-' || s[i] == '+')
            return false;
        out.push_back(static_cast<BYTE>(v));
    }
    return true;
}

// The words of a line; the position after each word is kept for texts.
struct Words {
    std::vector<std::string> words;
    std::vector<size_t> ends;
};

// A run of blanks and tabs counts as one separator. A blank line gives no words, so callers must
// test for that before they use words[0].
Words split(const std::string& line)
{
    Words w;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t'))
            ++i;
        // Blanks at the line end would otherwise add an empty last word.
        if (i >= line.size())
            break;
        size_t j = i;
        while (j < line.size() && line[j] != ' ' && line[j] != '\t')
            ++j;
        w.words.push_back(line.substr(i, j - i));
        w.ends.push_back(j);
        i = j;
    }
    return w;
}

// Applies one option to o; the line must have at least one word. Apart from name, an option takes
// exactly one value, which ok records.
bool option_line(const Words& w, const std::string& line, XrGeomFileOptions& o, std::string& why)
{
    const std::string& key = w.words[0];
    const std::string value = w.words.size() > 1 ? w.words[1] : "";
    bool ok = w.words.size() == 2;
    if (key == "name") {
        // The name is cut from the raw line and not from the words, so blanks inside it survive:
        // "name My  map" keeps both spaces. Only blanks stand before the keyword, so find() meets
        // the keyword itself first.
        size_t at = line.find("name") + 4;
        while (at < line.size() && (line[at] == ' ' || line[at] == '\t'))
            ++at;
        o.name = line.substr(at);
        return true;
    }
    if (key == "kind") {
        for (int k = 1; k <= 5; ++k) {
            if (ok && value == kind_names[k]) {
                o.kind = k;
                return true;
            }
        }
        why = "kind is points, polylines, polygons, texts or mixed";
        return false;
    }
    if (key == "ids") {
        o.with_id = value == "on";
        if (ok && (value == "on" || value == "off"))
            return true;
        why = "ids on or off";
        return false;
    }
    if (key == "coords") {
        o.three_byte_coords = value == "3";
        if (ok && (value == "3" || value == "4"))
            return true;
        why = "coords 3 or 4";
        return false;
    }
    // One row for each plain number: the keyword, the field it sets and the range allowed. The
    // range serves both the test and the message, so a further number needs only a row here.
    struct Numeric {
        const char* key;
        int* field;
        long long lo, hi;
    } numeric[] = {
        {"version", &o.version, 0x10004, 0x10007}, {"aux_width", &o.aux_width, 0, 2},
        {"default_aux", &o.default_aux, -32768, 32767}, {"type_width", &o.type_width, 0, 2},
        {"default_type", &o.default_type, 0, 255}, {"attributes", &o.attr_count, 0, 255},
        {"bucket", &o.bucket_bytes, 64, 65533},
    };
    for (const Numeric& n : numeric) {
        if (key != n.key)
            continue;
        if (ok && parse_int(value, n.lo, n.hi, *n.field))
            return true;
        char range[64];
        // Limits from 0x10000 up are shown in hexadecimal, so version reads "0x10004 to 0x10007"
        // while bucket reads "64 to 65533".
        std::snprintf(range, sizeof range, n.lo >= 0x10000 ? "%#llx to %#llx" : "%lld to %lld", n.lo, n.hi);
        why = std::string(n.key) + " takes a number from " + range;
        return false;
    }
    why = "unknown item \"" + key + "\"";
    return false;
}

// Takes an "attr=" word at index i when there is one.
bool take_attr(const Words& w, size_t& i, std::vector<BYTE>& attr, std::string& why)
{
    attr.clear();
    // A missing attr= word is no error: attr stays empty and i does not move, so the caller goes
    // on with the same word.
    if (i >= w.words.size() || w.words[i].compare(0, 5, "attr=") != 0)
        return true;
    if (!parse_hex_bytes(w.words[i].substr(5), attr)) {
        why = "attr= takes hexadecimal bytes";
        return false;
    }
    ++i;
    return true;
}

// Returns a new record that the caller owns, or null with why filled in. Until release() a
// unique_ptr holds the record, so the early returns free it.
XrGeomRec* record_line(const Words& w, const std::string& line, std::string& why)
{
    const std::string& key = w.words[0];
    const std::vector<std::string>& a = w.words;
    int id = 0, type = 0, aux = 0;
    std::vector<BYTE> attr;
    if (key == "point" || key == "text") {
        XrPoint p;
        size_t i = 6;
        // The aux range takes both the signed and the unsigned spelling of 16 bits: for a point
        // 65535 and -1 both become -1, for a text both become 65535.
        if (a.size() < 6 || !parse_int(a[1], INT_MIN, INT_MAX, id) || !parse_int(a[2], 0, 0xFFFF, type) ||
            !parse_int(a[3], -32768, 0xFFFF, aux) || !parse_int(a[4], INT_MIN, INT_MAX, p.x) ||
            !parse_int(a[5], INT_MIN, INT_MAX, p.y)) {
            why = key + " takes an id, a type, an aux value, x and y";
            return nullptr;
        }
        if (!take_attr(w, i, attr, why))
            return nullptr;
        std::unique_ptr<XrGeomRec> rec;
        if (key == "point") {
            // i now stands behind the y value or the attr= word, and a point line must end there.
            if (i != a.size()) {
                why = "unexpected \"" + a[i] + "\"";
                return nullptr;
            }
            rec = std::make_unique<XrPointGeomRec>(id, p.x, p.y, static_cast<unsigned short>(type),
                                                   static_cast<short>(aux));
        } else {
            // The text starts after the last word used, which is y or attr=. It is taken from the
            // raw line to keep the blanks between its words; only those before it are dropped.
            size_t at = w.ends[i - 1];
            while (at < line.size() && (line[at] == ' ' || line[at] == '\t'))
                ++at;
            rec = std::make_unique<XrTextGeomRec>(id, p.x, p.y, static_cast<unsigned short>(type),
                                                  static_cast<unsigned short>(aux), line.c_str() + at);
        }
        rec->set_attributes(attr.data(), static_cast<int>(attr.size()));
        return rec.release();
    }
    if (key == "polyline" || key == "polygon") {
        if (a.size() < 3 || !parse_int(a[1], INT_MIN, INT_MAX, id) || !parse_int(a[2], 0, 0xFFFF, type)) {
            why = key + " takes an id, a type and points x,y";
            return nullptr;
        }
        size_t i = 3;
        if (!take_attr(w, i, attr, why))
            return nullptr;
        std::unique_ptr<XrPolypointGeomRec> rec(
            new XrPolypointGeomRec(key == "polygon", id, static_cast<unsigned short>(type)));
        // Each word left must be a point; one bad word refuses the whole record.
        for (; i < a.size(); ++i) {
            XrPoint p;
            if (!parse_point(a[i], p)) {
                why = "\"" + a[i] + "\" is not a point x,y";
                return nullptr;
            }
            rec->add_point(p);
        }
        // The word count above cannot catch this: "polygon 1 2 attr=0a" has four words but no
        // point.
        if (rec->get_point_count() == 0) {
            why = key + " without points";
            return nullptr;
        }
        rec->set_attributes(attr.data(), static_cast<int>(attr.size()));
        return rec.release();
    }
    return nullptr;
}

// Two lowercase digits a byte, the form parse_hex_bytes reads back.
std::string hex(const BYTE* p, int n)
{
    std::string s;
    char buf[3];
    for (int i = 0; i < n; ++i) {
        std::snprintf(buf, sizeof buf, "%02x", p[i]);
        s += buf;
    }
    return s;
}

} // namespace

// When a line is refused, the records of the lines before it stay in the list and the options
// before it stay applied, so the caller has records to free after a failure too.
bool xr_parse_geom_text(std::istream& in, std::vector<XrGeomRec*>& records, XrGeomFileOptions& options,
                        std::string& error)
{
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        // Lines ending in CR LF would otherwise carry the CR into a name, a text or the last
        // number.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        Words w = split(line);
        // The test for no words must come first, as words[0] is used right after it. Only a '#' at
        // the start of the first word makes a comment; further on it is part of the text.
        if (w.words.empty() || w.words[0][0] == '#')
            continue;
        std::string why;
        const std::string& key = w.words[0];
        // These must be the same keywords that record_line knows; all others go to option_line,
        // which reports the unknown ones.
        bool is_record = key == "point" || key == "text" || key == "polyline" || key == "polygon";
        if (is_record) {
            XrGeomRec* rec = record_line(w, line, why);
            if (rec != nullptr) {
                records.push_back(rec);
                continue;
            }
        } else if (option_line(w, line, options, why)) {
            continue;
        }
        error = "line " + std::to_string(number) + ": " + why;
        return false;
    }
    return true;
}

// Writes to out as it reads, so after a failure among the records the lines before it are already
// there.
bool xr_dump_geom_storage(XrStoredGeomStorage& storage, const XrRectangle* rect, std::ostream& out,
                          std::string& error)
{
    std::unique_ptr<XrGeomCursor> cursor(storage.get_cursor(rect, 0));
    if (cursor == nullptr) {
        error = "cannot read the node table";
        return false;
    }
    XrString name;
    // The description serves as the name where it can be read, the storage's own name otherwise.
    const XrString& n = storage.get_description(name) == XrGeomStorage::OK ? name : storage.get_name();
    XrByteArray utf8;
    XrUTF8::encode_utf8(n.c_str(), -1, utf8);
    out << "name " << std::string(reinterpret_cast<const char*>(utf8.get_items()), utf8.get_num_items()) << "\n";
    // The storage's type is used as an index, so it has to lie from 0 to 5.
    out << "kind " << kind_names[storage.get_type()] << "\n";
    out << "ids " << (storage.has_ids() ? "on" : "off") << "\n";
    out << "coords " << (storage.has_three_byte_coords() ? 3 : 4) << "\n";
    out << "aux_width " << storage.get_aux_width() << "\ndefault_aux " << storage.get_default_aux() << "\n";
    out << "type_width " << storage.get_type_width() << "\ndefault_type " << storage.get_default_type() << "\n";
    out << "attributes " << storage.get_attr_count() << "\n";
    const int attr_count = storage.get_attr_count();
    for (;;) {
        const BYTE* rec = nullptr;
        XrGeomStorage::XrRecordType kind = XrGeomStorage::RecPoint;
        XrGeomCursor::Status s = cursor->get_next_record(rec, kind);
        if (s == XrGeomCursor::END)
            return true;
        if (s != XrGeomCursor::OK) {
            error = "a damaged node or bucket";
            return false;
        }
        int id = 0, x = 0, y = 0;
        short type = 0, aux = 0;
        const BYTE* attributes = nullptr;
        std::string attr_word;
        if (kind == XrGeomStorage::RecPoint || kind == XrGeomStorage::RecText) {
            const TCHAR* text = nullptr;
            bool ok = kind == XrGeomStorage::RecPoint ? cursor->get_pt(rec, id, x, y, type, aux, attributes)
                                                      : cursor->get_txt(rec, id, x, y, type, aux, text, attributes,
                                                                        0, nullptr);
            if (!ok) {
                error = "an unreadable record";
                return false;
            }
            // The cursor hands out every point and text of a bucket it reads.
            if (rect != nullptr && (x < rect->left || x > rect->right || y < rect->top || y > rect->bottom))
                continue;
            if (attributes != nullptr && attr_count > 0)
                attr_word = " attr=" + hex(attributes, attr_count);
            // The cursor returns aux as a signed short for both kinds, but a text's aux is
            // unsigned: the same bits print as 65535 for a text and as -1 for a point.
            int aux_value = kind == XrGeomStorage::RecText ? static_cast<unsigned short>(aux) : aux;
            out << (kind == XrGeomStorage::RecPoint ? "point " : "text ") << id << " "
                << static_cast<unsigned short>(type) << " " << aux_value << " " << x << " " << y << attr_word;
            if (text != nullptr) {
                // The array still holds the name or the text written before.
                utf8.remove_all();
                XrUTF8::encode_utf8(text, -1, utf8);
                out << " " << std::string(reinterpret_cast<const char*>(utf8.get_items()), utf8.get_num_items());
            }
            out << "\n";
            continue;
        }
        const BYTE* points = nullptr;
        BYTE coding = 0;
        int count = cursor->get_pp(rec, id, x, y, type, aux, points, coding, attributes);
        if (count <= 0) {
            error = "an unreadable record";
            return false;
        }
        if (attributes != nullptr && attr_count > 0)
            attr_word = " attr=" + hex(attributes, attr_count);
        out << (kind == XrGeomStorage::RecPolyline ? "polyline " : "polygon ") << id << " "
            << static_cast<unsigned short>(type) << attr_word << " " << x << "," << y;
        // The first point came with get_pp and is already written, so count - 1 are left. The
        // calls share x, y and points, and nothing else may change these in between.
        for (int i = 1; i < count; ++i) {
            cursor->get_pp_next_pt(coding, x, y, points);
            out << " " << x << "," << y;
        }
        out << "\n";
    }
}

bool xr_write_geom_from_stdin(const std::string& path, bool heap)
{
    std::vector<XrGeomRec*> records;
    XrGeomFileOptions options;
    std::string error;
    const bool parsed = xr_parse_geom_text(std::cin, records, options, error);
    // Ownership is taken whether or not parsing succeeded, so records read before a bad line are
    // freed as well. The writers get the plain pointers, which stay valid until this function
    // returns.
    std::vector<std::unique_ptr<XrGeomRec>> owned; // what records points to
    for (XrGeomRec* r : records)
        owned.emplace_back(r);
    // No file writer runs after a failed parse. Parser and writers report through the same error
    // string, which is printed once below.
    const bool ok = parsed && (heap ? write_heap_geom(path, records, options, error)
                                    : write_xrqt(path, records, options, error));
    if (!ok)
        std::fprintf(stderr, "mapgen: %s\n", error.c_str());
    return ok;
}
