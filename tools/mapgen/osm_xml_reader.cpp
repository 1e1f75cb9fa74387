// OSM XML read with expat (a large file in parts on all cores), objects built with
// osmium's builders and parsed with its own helpers, so that what is
// accepted, what is built and what is thrown are what libosmium's XML
// reader gives for nodes, ways and relations.
#include "tools/mapgen/osm_xml_reader.h"

#include <osmium/builder/osm_object_builder.hpp>
#include <osmium/io/any_compression.hpp>
#include <osmium/io/detail/xml_input_format.hpp>
#include <osmium/io/error.hpp>
#include <osmium/io/file.hpp>
#include <osmium/osm/item_type.hpp>
#include <osmium/osm/location.hpp>
#include <osmium/osm/node_ref.hpp>
#include <osmium/osm/types_from_string.hpp>

#include <expat.h>

#include "tools/mapgen/osm_limits.h"
#include "tools/mapgen/parallel.h"
#include "tools/mapgen/pbf_writer.h"
#include "tools/mapgen/quick_xml.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <exception>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <vector>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The size of each read from the file.
constexpr int CHUNK_BYTES = 64 << 10;
// Expat scans a piece of markup (a start tag with its attributes, a comment)
// from its start again with every piece fed while the markup is unfinished:
// longer markup is refused as it comes in, so that the time stays linear.
constexpr size_t MARKUP_BYTES = size_t(1) << 20;
// Objects are handed on once the buffer holds this much.
constexpr size_t HAND_ON_BYTES = 32 << 10;

// Where the XML text comes from, a piece at a time.
class Source {
public:
    virtual ~Source() = default;
    // Fills up to size bytes; 0 at the end of the text.
    virtual int read(void* to, int size) = 0;
};

class File final : public Source {
public:
    explicit File(const std::string& path) : fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC))
    {
        if (fd < 0)
            throw std::system_error(errno, std::system_category(), "Open failed for '" + path + "'");
    }
    ~File() { ::close(fd); }
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    int read(void* to, int size) override
    {
        for (;;) {
            const ssize_t n = ::read(fd, to, static_cast<size_t>(size));
            if (n >= 0)
                return static_cast<int>(n);
            if (errno != EINTR)
                throw std::system_error(errno, std::system_category(), "Read failed");
        }
    }

    // The bytes from at on, as many as there are up to size; false when
    // the file cannot be read.
    bool read_at(std::string& to, off_t at, size_t size) const
    {
        to.resize(size);
        size_t done = 0;
        while (done < size) {
            const ssize_t n = ::pread(fd, to.data() + done, size - done, at + static_cast<off_t>(done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                return false;
            if (n == 0)
                break;
            done += static_cast<size_t>(n);
        }
        to.resize(done);
        return true;
    }

    off_t size() const
    {
        struct stat st;
        return ::fstat(fd, &st) == 0 ? st.st_size : 0;
    }

    // Back to the start, for a read from the beginning.
    void rewind() { ::lseek(fd, 0, SEEK_SET); }

private:
    int fd;
};

// The text of a compressed file, as libosmium's decompressor for its
// compression gives it (about 1 MiB at a time).
class Decompressed final : public Source {
public:
    Decompressed(const std::string& path, osmium::io::file_compression compression)
    {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            throw std::system_error(errno, std::system_category(), "Open failed for '" + path + "'");
        // The decompressor owns the descriptor, closed even when it throws.
        decompressor = osmium::io::CompressionFactory::instance().create_decompressor(compression, fd);
    }

    int read(void* to, int size) override
    {
        if (at == text.size()) {
            text = decompressor->read();
            at = 0;
        }
        const size_t n = std::min(text.size() - at, static_cast<size_t>(size));
        std::memcpy(to, text.data() + at, n);
        at += n;
        return static_cast<int>(n);
    }

private:
    std::unique_ptr<osmium::io::Decompressor> decompressor;
    std::string text;
    size_t at = 0;
};

// Whether two texts are the same: for the short names of OSM files, no call
// of strcmp.
inline bool same(const char* a, const char* b)
{
    for (; *b != '\0'; ++a, ++b)
        if (*a != *b)
            return false;
    return *a == '\0';
}

// The number of up to max_digits digits (after a minus sign if minus)
// that text is, nullopt when it is not one.
std::optional<std::int64_t> plain_number(const char* text, int max_digits, bool minus)
{
    const bool negative = minus && *text == '-';
    text += negative ? 1 : 0;
    std::int64_t n = 0;
    int digits = 0;
    for (; *text >= '0' && *text <= '9'; ++text) {
        if (++digits > max_digits)
            return std::nullopt;
        n = n * 10 + (*text - '0');
    }
    if (digits == 0 || *text != '\0')
        return std::nullopt;
    return negative ? -n : n;
}

// The id of an object or a reference, as libosmium reads it, but the ends
// of the 64-bit range are ids too.
osmium::object_id_type object_id(const char* text)
{
    if (const std::optional<std::int64_t> id = plain_number(text, 18, true))
        return *id;
    if (*text != '\0' && std::isspace(static_cast<unsigned char>(*text)) == 0) {
        char* end = nullptr;
        errno = 0;
        const long long id = std::strtoll(text, &end, 10);
        if (errno == 0 && *end == '\0')
            return id;
    }
    throw std::range_error{std::string{"illegal id: '"} + text + "'"};
}

// A time stamp "yyyy-mm-ddThh:mm:ssZ" as osmium::OSMObject::set_timestamp
// reads it (the same checks, what timegm gives and the same errors),
// without timegm's time zone work.
osmium::Timestamp timestamp(const char* text)
{
    auto digits = [text](int at, int count) {
        int n = 0;
        for (int i = at; i < at + count; ++i) {
            if (text[i] < '0' || text[i] > '9')
                return -1;
            n = n * 10 + (text[i] - '0');
        }
        return n;
    };
    static const int month_days[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const int year = digits(0, 4);
    const int month = year < 0 || text[4] != '-' ? -1 : digits(5, 2);
    const int day = month < 0 || text[7] != '-' ? -1 : digits(8, 2);
    const int hour = day < 0 || text[10] != 'T' ? -1 : digits(11, 2);
    const int minute = hour < 0 || text[13] != ':' ? -1 : digits(14, 2);
    const int second = minute < 0 || text[16] != ':' ? -1 : digits(17, 2);
    if (second < 0 || text[19] != 'Z' || year < 1900 || month < 1 || month > 12 || day < 1 ||
        day > month_days[month - 1] || hour > 23 || minute > 59 || second > 60)
        throw std::invalid_argument{std::string{"can not parse timestamp: '"} + text + "'"};
    if (text[20] != '\0')
        throw std::invalid_argument{"can not parse timestamp: garbage after timestamp"};
    // Days since 1970-01-01 of the civil date (a day past the month's end
    // counts on, as timegm counts it).
    const std::int64_t y = year - (month <= 2 ? 1 : 0);
    const std::int64_t era = y / 400;
    const std::int64_t of_era = y - era * 400;
    const std::int64_t of_year = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const std::int64_t days = era * 146097 + of_era * 365 + of_era / 4 - of_era / 100 + of_year - 719468;
    const std::int64_t seconds = days * 86400 + hour * 3600 + minute * 60 + second;
    return osmium::Timestamp{static_cast<std::uint32_t>(seconds)};
}

// Sets an attribute of an object as osmium::OSMObject::set_attribute does
// (the numbers of up to nine digits and the time stamps that files hold
// read here, the same values).
void set_object_attribute(osmium::OSMObject& object, const char* name, const char* value)
{
    auto is = [name](const char* n) { return same(name, n); };
    // A number of up to nine digits read here, any other by read.
    auto number = [value](std::uint32_t (*read)(const char*)) {
        const std::optional<std::int64_t> n = plain_number(value, 9, false);
        return n ? static_cast<std::uint32_t>(*n) : read(value);
    };
    switch (name[0]) {
    case 'i':
        if (is("id")) {
            object.set_id(object_id(value));
            return;
        }
        break;
    case 'v':
        if (is("version")) {
            object.set_version(number(osmium::string_to_object_version));
            return;
        }
        break;
    case 'c':
        if (is("changeset")) {
            object.set_changeset(number(osmium::string_to_changeset_id));
            return;
        }
        break;
    case 'u':
        if (is("uid")) {
            object.set_uid(number(osmium::string_to_uid));
            return;
        }
        break;
    case 't':
        if (is("timestamp")) {
            object.set_timestamp(timestamp(value));
            return;
        }
        break;
    default:
        break;
    }
    object.set_attribute(name, value);
}

// A coordinate in units of 1e-7 degrees as libosmium reads one (the same
// forms, values and errors), but a number past the 32-bit range, which
// libosmium may wrap round, is nullopt.
std::optional<std::int32_t> coordinate(const char* text)
{
    auto wrong = [text] {
        return osmium::invalid_location{std::string{"wrong format for coordinate: '"} + text + "'"};
    };
    auto digit = [](char c) { return c >= '0' && c <= '9'; };
    const char* s = text;
    std::int64_t result = 0;
    std::int64_t scale = 8; // one digit more than kept, for the rounding
    const int sign = *s == '-' ? -1 : 1;
    if (sign < 0)
        ++s;
    if (*s != '.') {
        if (!digit(*s))
            throw wrong();
        for (int digits = 1; digit(*s); ++s, ++digits) {
            if (digits > 10)
                throw wrong();
            result = result * 10 + (*s - '0');
        }
    } else if (!digit(s[1])) {
        throw wrong();
    }
    if (*s == '.') {
        for (++s; scale > 0 && digit(*s); --scale, ++s)
            result = result * 10 + (*s - '0');
        for (int ignored = 1; digit(*s); ++s, ++ignored)
            if (ignored >= 20)
                throw wrong();
    }
    if (*s == 'e' || *s == 'E') {
        ++s;
        const int esign = *s == '-' ? -1 : 1;
        if (esign < 0)
            ++s;
        if (!digit(*s))
            throw wrong();
        std::int64_t exponent = 0;
        for (int digits = 1; digit(*s); ++s, ++digits) {
            if (digits > 5)
                throw wrong();
            exponent = exponent * 10 + (*s - '0');
        }
        scale += exponent * esign;
    }
    bool beyond = false;
    for (; scale < 0 && result > 0; ++scale)
        result /= 10;
    for (; scale > 0 && result > 0 && !beyond; --scale) {
        beyond = result > std::numeric_limits<std::int64_t>::max() / 10;
        result *= beyond ? 1 : 10;
    }
    result = (result + 5) / 10 * sign;
    beyond = beyond || result > std::numeric_limits<std::int32_t>::max() ||
             result < std::numeric_limits<std::int32_t>::min();
    if (beyond && *s != '\0')
        throw wrong();
    if (*s != '\0')
        throw osmium::invalid_location{std::string{"characters after coordinate: '"} + s + "'"};
    if (beyond)
        return std::nullopt;
    return static_cast<std::int32_t>(result);
}

// The value of an attribute, null when there is none.
const char* attribute(const XML_Char** attrs, const char* name)
{
    for (; *attrs != nullptr; attrs += 2)
        if (std::strcmp(attrs[0], name) == 0)
            return attrs[1];
    return nullptr;
}

// Sets the longitude (lon) or latitude from text; false when the number is
// beyond any degrees.
bool set_coordinate(osmium::Location& location, bool lon, const char* text)
{
    const std::optional<std::int32_t> value = coordinate(text);
    if (!value)
        return false;
    if (lon)
        location.set_x(*value);
    else
        location.set_y(*value);
    return true;
}

// The refusal of a coordinate beyond any degrees, naming what it belongs to.
osmium::invalid_location off_the_globe(const std::string& what, bool lon, const char* text)
{
    return osmium::invalid_location{what + ": " + (lon ? "longitude " : "latitude ") + text + " is not between " +
                                    (lon ? "-180 and 180" : "-90 and 90")};
}

// An object as an error names it: its kind and its id as the file gives it.
std::string named(const char* kind, const char* id)
{
    return std::string(kind) + (id != nullptr ? std::string(" ") + id : std::string(" without id"));
}

class Parser {
public:
    explicit Parser(const std::function<void(osmium::memory::Buffer&)>& sink) :
        sink(sink), expat(XML_ParserCreate(nullptr))
    {
        if (expat == nullptr)
            throw osmium::io_error{"Internal error: Can not create parser"};
        XML_SetUserData(expat, this);
        XML_SetElementHandler(expat, on_start, on_end);
        XML_SetEntityDeclHandler(expat, on_entity);
        XML_SetCommentHandler(expat, on_markup);
        XML_SetProcessingInstructionHandler(expat, on_instruction);
    }
    ~Parser()
    {
        // Builders before the buffer they write into.
        drop_builders();
        XML_ParserFree(expat);
    }
    Parser(const Parser&) = delete;
    Parser& operator=(const Parser&) = delete;

    // Reads the whole text of source, MARKUP_BYTES the longest markup.
    void read(Source& source)
    {
        for (;;) {
            void* to = XML_GetBuffer(expat, CHUNK_BYTES);
            if (to == nullptr)
                throw std::bad_alloc();
            const int n = source.read(to, CHUNK_BYTES);
            if (XML_ParseBuffer(expat, n, n == 0) == XML_STATUS_ERROR) {
                if (failure)
                    std::rethrow_exception(failure);
                throw osmium::xml_error{expat};
            }
            if (n == 0)
                break;
            fed(static_cast<size_t>(n));
        }
        hand_on();
    }

    // Parses the document made of head, the bytes and tail, whole.
    void read_document(const std::string& head, const char* bytes, size_t size, const std::string& tail)
    {
        feed(head.data(), head.size(), false);
        feed(bytes, size, false);
        feed(tail.data(), tail.size(), true);
        hand_on();
    }

    // The same without expat, changing the texts; false when the quick
    // reader leaves the document to expat (sink may have had some of its
    // objects).
    bool read_document_quickly(std::string& head, std::string& bytes, std::string& tail)
    {
        XrQuickXml quick(MARKUP_BYTES);
        auto start_element = [this](const char* element, const char** attrs) { start(element, attrs); };
        auto end_element = [this] { end(); };
        for (std::string* piece : {&head, &bytes, &tail})
            if (!quick.read(piece->data(), piece->data() + piece->size(), piece == &tail, start_element, end_element))
                return false;
        hand_on();
        return true;
    }

private:
    void feed(const char* bytes, size_t size, bool last)
    {
        do {
            const int n = static_cast<int>(std::min<size_t>(size, CHUNK_BYTES));
            const bool final = last && static_cast<size_t>(n) == size;
            if (XML_Parse(expat, bytes, n, final) == XML_STATUS_ERROR) {
                if (failure)
                    std::rethrow_exception(failure);
                throw osmium::xml_error{expat};
            }
            fed(static_cast<size_t>(n));
            bytes += n;
            size -= static_cast<size_t>(n);
        } while (size > 0);
    }

    // After size more bytes went to expat: refuses markup that is still
    // unfinished MARKUP_BYTES after its start (expat's position stays at
    // the start of what it has not finished).
    void fed(size_t size)
    {
        fed_bytes += size;
        const XML_Index at = XML_GetCurrentByteIndex(expat);
        if (at >= 0 && fed_bytes - static_cast<size_t>(at) > MARKUP_BYTES)
            throw_long_markup();
    }
    // In a handler: refuses the markup that it handles if it is longer than
    // MARKUP_BYTES (markup that ends between two checks above).
    void check_markup() const
    {
        if (static_cast<size_t>(XML_GetCurrentByteCount(expat)) > MARKUP_BYTES)
            throw_long_markup();
    }
    [[noreturn]] void throw_long_markup() const
    {
        throw osmium::xml_error{"XML parsing error at line " + std::to_string(XML_GetCurrentLineNumber(expat)) +
                                ", column " + std::to_string(XML_GetCurrentColumnNumber(expat)) +
                                ": markup longer than " + std::to_string(MARKUP_BYTES) + " bytes"};
    }

    enum class Context {
        osm,
        osm_change,
        bounds,
        create_section,
        modify_section,
        delete_section,
        node,
        way,
        relation,
        tag,
        nd,
        member,
        changeset,
        discussion,
        comment,
        text,
        obj_bbox,
        other,
    };

    template <typename F>
    static void guarded(void* self, F&& f) noexcept
    {
        Parser& p = *static_cast<Parser*>(self);
        if (p.failure)
            return;
        try {
            f(p);
        } catch (...) {
            p.failure = std::current_exception();
            XML_StopParser(p.expat, XML_FALSE);
        }
    }
    static void XMLCALL on_start(void* self, const XML_Char* element, const XML_Char** attrs)
    {
        guarded(self, [&](Parser& p) {
            p.check_markup();
            p.start(element, attrs);
        });
    }
    static void XMLCALL on_end(void* self, const XML_Char* /*element*/)
    {
        guarded(self, [](Parser& p) {
            p.check_markup();
            p.end();
        });
    }
    static void XMLCALL on_markup(void* self, const XML_Char*)
    {
        guarded(self, [](Parser& p) { p.check_markup(); });
    }
    static void XMLCALL on_instruction(void* self, const XML_Char*, const XML_Char*)
    {
        guarded(self, [](Parser& p) { p.check_markup(); });
    }
    // Entities could be misused (a few lines that expand without bound).
    static void XMLCALL on_entity(void* self, const XML_Char*, int, const XML_Char*, int, const XML_Char*,
                                  const XML_Char*, const XML_Char*, const XML_Char*)
    {
        guarded(self, [](Parser&) { throw osmium::xml_error{"XML entities are not supported"}; });
    }

    template <typename F>
    static void each_attribute(const XML_Char** attrs, F&& f)
    {
        for (; *attrs != nullptr; attrs += 2)
            f(attrs[0], attrs[1]);
    }

    static bool is(const XML_Char* a, const char* b) { return same(a, b); }

    // The object's attributes; its user name. Coordinates are parsed on
    // every object and kept on nodes.
    const char* init_object(osmium::OSMObject& object, const XML_Char** attrs) const
    {
        if (stack[stack.size() - 2] == Context::delete_section)
            object.set_visible(false);
        osmium::Location location;
        const char* user = "";
        each_attribute(attrs, [&](const XML_Char* name, const XML_Char* value) {
            if (is(name, "lon") || is(name, "lat")) {
                if (!set_coordinate(location, name[1] == 'o', value))
                    throw off_the_globe(named(osmium::item_type_to_name(object.type()), attribute(attrs, "id")),
                                        name[1] == 'o', value);
            } else if (is(name, "user")) {
                user = value;
            } else {
                set_object_attribute(object, name, value);
            }
        });
        if (static_cast<bool>(location) && object.type() == osmium::item_type::node)
            static_cast<osmium::Node&>(object).set_location(location);
        return user;
    }

    void add_tag(osmium::builder::Builder& parent, const XML_Char** attrs)
    {
        const char* k = "";
        const char* v = "";
        each_attribute(attrs, [&](const XML_Char* name, const XML_Char* value) {
            if (is(name, "k"))
                k = value;
            else if (is(name, "v"))
                v = value;
        });
        if (!tags)
            tags.emplace(parent);
        // Each length once (the call without them takes each twice).
        tags->add_tag(k, std::strlen(k), v, std::strlen(v));
    }

    void top_level(const XML_Char* element, const XML_Char** attrs)
    {
        if (is(element, "osm"))
            stack.push_back(Context::osm);
        else if (is(element, "osmChange"))
            stack.push_back(Context::osm_change);
        else
            throw osmium::xml_error{std::string{"Unknown top-level element: "} + element};
        bool version = false;
        each_attribute(attrs, [&](const XML_Char* name, const XML_Char* value) {
            if (is(name, "version")) {
                if (!is(value, "0.6"))
                    throw osmium::format_version_error{value};
                version = true;
            }
        });
        if (!version)
            throw osmium::format_version_error{};
    }

    void data_level(const XML_Char* element, const XML_Char** attrs, bool in_change_section)
    {
        if (is(element, "node")) {
            stack.push_back(Context::node);
            node.emplace(buffer);
            node->set_user(init_object(node->object(), attrs));
            return;
        }
        if (is(element, "way")) {
            stack.push_back(Context::way);
            way.emplace(buffer);
            way->set_user(init_object(way->object(), attrs));
            return;
        }
        if (is(element, "relation")) {
            stack.push_back(Context::relation);
            relation.emplace(buffer);
            relation->set_user(init_object(relation->object(), attrs));
            return;
        }
        if (in_change_section)
            throw osmium::xml_error{"create/modify/delete sections can only contain nodes, ways, and relations"};
        if (is(element, "changeset")) {
            stack.push_back(Context::changeset); // changesets are not read
        } else if (is(element, "create") || is(element, "modify") || is(element, "delete")) {
            if (stack.back() != Context::osm_change)
                throw osmium::xml_error{std::string{"<"} + element + "> only allowed in OSM change files"};
            stack.push_back(is(element, "create")   ? Context::create_section
                            : is(element, "modify") ? Context::modify_section
                                                    : Context::delete_section);
        } else if (is(element, "bounds")) {
            stack.push_back(Context::bounds);
            osmium::Location corner;
            each_attribute(attrs, [&](const XML_Char* name, const XML_Char* value) {
                const bool lon = is(name, "minlon") || is(name, "maxlon");
                const bool lat = is(name, "minlat") || is(name, "maxlat");
                if ((lon || lat) && !set_coordinate(corner, lon, value))
                    throw off_the_globe("bounds", lon, value);
            });
        } else {
            stack.push_back(Context::other);
        }
    }

    // An element inside a <way>: its node references, tags and box.
    void way_child(const XML_Char* element, const XML_Char** attrs)
    {
        if (is(element, "nd")) {
            stack.push_back(Context::nd);
            tags.reset();
            if (!way_nodes) {
                way_nodes.emplace(*way);
                listed = 0;
            }
            osmium::NodeRef ref;
            each_attribute(attrs, [&](const XML_Char* name, const XML_Char* value) {
                if (is(name, "ref")) {
                    ref.set_ref(object_id(value));
                } else if ((is(name, "lon") || is(name, "lat")) &&
                           !set_coordinate(ref.location(), name[1] == 'o', value)) {
                    throw off_the_globe("way " + std::to_string(way->object().id()) + ", " +
                                            named("node", attribute(attrs, "ref")),
                                        name[1] == 'o', value);
                }
            });
            // Past the bound one more is enough for the reader of the list
            // to refuse the way: the rest are read, not kept.
            if (xr_osm_references_within(listed++))
                way_nodes->add_node_ref(ref);
        } else if (is(element, "tag")) {
            stack.push_back(Context::tag);
            way_nodes.reset();
            add_tag(*way, attrs);
        } else if (is(element, "bbox") || is(element, "bounds")) {
            stack.push_back(Context::obj_bbox);
        } else {
            throw osmium::xml_error{std::string{"Unknown element in <way>: "} + element};
        }
    }

    // An element inside a <relation>: its members, tags and box.
    void relation_child(const XML_Char* element, const XML_Char** attrs)
    {
        if (is(element, "member")) {
            stack.push_back(Context::member);
            tags.reset();
            if (!members) {
                members.emplace(*relation);
                listed = 0;
            }
            osmium::item_type type = osmium::item_type::undefined;
            osmium::object_id_type ref = 0;
            bool has_ref = false;
            const char* role = "";
            each_attribute(attrs, [&](const XML_Char* name, const XML_Char* value) {
                if (is(name, "type")) {
                    type = osmium::char_to_item_type(value[0]);
                } else if (is(name, "ref")) {
                    ref = object_id(value);
                    has_ref = true;
                } else if (is(name, "role")) {
                    role = value;
                }
            });
            if (type != osmium::item_type::node && type != osmium::item_type::way &&
                type != osmium::item_type::relation)
                throw osmium::xml_error{"Unknown type on relation <member>"};
            if (!has_ref)
                throw osmium::xml_error{"Missing ref on relation <member>"};
            if (xr_osm_references_within(listed++))
                members->add_member(type, ref, role);
        } else if (is(element, "tag")) {
            stack.push_back(Context::tag);
            members.reset();
            add_tag(*relation, attrs);
        } else if (is(element, "bbox") || is(element, "bounds")) {
            stack.push_back(Context::obj_bbox);
        } else {
            throw osmium::xml_error{std::string{"Unknown element in <relation>: "} + element};
        }
    }

    void start(const XML_Char* element, const XML_Char** attrs)
    {
        if (stack.empty()) {
            top_level(element, attrs);
            return;
        }
        switch (stack.back()) {
        case Context::osm:
        case Context::osm_change:
            data_level(element, attrs, false);
            break;
        case Context::create_section:
        case Context::modify_section:
        case Context::delete_section:
            data_level(element, attrs, true);
            break;
        case Context::node:
            if (!is(element, "tag"))
                throw osmium::xml_error{std::string{"Unknown element in <node>: "} + element};
            stack.push_back(Context::tag);
            add_tag(*node, attrs);
            break;
        case Context::way:
            way_child(element, attrs);
            break;
        case Context::relation:
            relation_child(element, attrs);
            break;
        case Context::tag:
            throw osmium::xml_error{"No element inside <tag> allowed"};
        case Context::nd:
            throw osmium::xml_error{"No element inside <nd> allowed"};
        case Context::member:
            throw osmium::xml_error{"No element inside <member> allowed"};
        case Context::changeset:
            if (is(element, "discussion"))
                stack.push_back(Context::discussion);
            else if (is(element, "tag"))
                stack.push_back(Context::tag);
            else
                throw osmium::xml_error{std::string{"Unknown element in <changeset>: "} + element};
            break;
        case Context::discussion:
            if (!is(element, "comment"))
                throw osmium::xml_error{std::string{"Unknown element in <discussion>: "} + element};
            stack.push_back(Context::comment);
            break;
        case Context::comment:
            if (!is(element, "text"))
                throw osmium::xml_error{std::string{"Unknown element in <comment>: "} + element};
            stack.push_back(Context::text);
            break;
        case Context::text:
            throw osmium::xml_error{"No element in <text> allowed"};
        case Context::bounds:
            throw osmium::xml_error{"No element in <bounds> allowed"};
        case Context::obj_bbox:
            throw osmium::xml_error{"No element in <bbox>/<bounds> allowed"};
        case Context::other:
            throw osmium::xml_error{"xml file nested too deep"};
        }
    }

    void end()
    {
        const Context c = stack.back();
        stack.pop_back();
        if (c != Context::node && c != Context::way && c != Context::relation)
            return;
        drop_builders();
        buffer.commit();
        if (buffer.committed() >= HAND_ON_BYTES)
            hand_on();
    }

    // Inner builders first: each pads what it wrote on closing.
    void drop_builders()
    {
        tags.reset();
        way_nodes.reset();
        members.reset();
        node.reset();
        way.reset();
        relation.reset();
    }

    void hand_on()
    {
        if (buffer.committed() == 0)
            return;
        sink(buffer);
        buffer.clear();
    }

    const std::function<void(osmium::memory::Buffer&)>& sink;
    XML_Parser expat;
    size_t fed_bytes = 0;
    std::exception_ptr failure;
    std::vector<Context> stack;
    osmium::memory::Buffer buffer{HAND_ON_BYTES * 2, osmium::memory::Buffer::auto_grow::yes};
    std::optional<osmium::builder::NodeBuilder> node;
    std::optional<osmium::builder::WayBuilder> way;
    std::optional<osmium::builder::RelationBuilder> relation;
    std::optional<osmium::builder::TagListBuilder> tags;
    std::optional<osmium::builder::WayNodeListBuilder> way_nodes;
    std::optional<osmium::builder::RelationMemberListBuilder> members;
    // The references of the list being built, those not kept included.
    size_t listed = 0;
};

} // namespace

namespace {

// The start of a line that begins a top-level object.
bool object_starts(const std::string& bytes, size_t at)
{
    for (const char* name : {"<node", "<way", "<relation"}) {
        const size_t n = std::strlen(name);
        if (bytes.compare(at, n, name) == 0 && at + n < bytes.size() && bytes[at + n] != 0 &&
            std::strchr(" \t\r\n/>", bytes[at + n]) != nullptr)
            return true;
    }
    return false;
}

// The root start tag of a file (its bytes) when the file is UTF-8 with an
// <osm> root that parts can be read under: an XML declaration naming no
// other encoding, no document type, nothing but comments and white space
// before the root. Empty otherwise.
std::string osm_root_tag(const File& file)
{
    std::string head;
    if (!file.read_at(head, 0, 64 << 10))
        return {};
    size_t at = 0;
    auto skip_space = [&] {
        while (at < head.size() && std::strchr(" \t\r\n", head[at]) != nullptr && head[at] != 0)
            ++at;
    };
    if (head.compare(0, 5, "<?xml") == 0) {
        const size_t end = head.find("?>");
        if (end == std::string::npos)
            return {};
        std::string decl = head.substr(0, end);
        std::transform(decl.begin(), decl.end(), decl.begin(), [](char c) { return static_cast<char>(std::tolower(c)); });
        const size_t enc = decl.find("encoding");
        if (enc != std::string::npos && decl.find("utf-8", enc) == std::string::npos)
            return {};
        at = end + 2;
    }
    for (;;) {
        skip_space();
        if (head.compare(at, 4, "<!--") != 0)
            break;
        const size_t end = head.find("-->", at + 4);
        if (end == std::string::npos)
            return {};
        at = end + 3;
    }
    if (head.compare(at, 4, "<osm") != 0 || at + 4 >= head.size() || std::strchr(" \t\r\n>", head[at + 4]) == nullptr ||
        head[at + 4] == 0)
        return {};
    // The tag ends at the first '>' outside its attribute values.
    char quote = 0;
    for (size_t i = at + 4; i < head.size(); ++i) {
        const char c = head[i];
        if (quote != 0) {
            quote = c == quote ? 0 : quote;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '>') {
            return head[i - 1] == '/' ? std::string() : head.substr(at, i + 1 - at);
        }
    }
    return {};
}

// Where the parts begin: 0, then the start of the first line beginning a
// top-level object at or after every part_bytes. Only 0 when no line
// begins an object for PART_SEARCH_BYTES: a part is read whole into
// memory, and the file is then read on one thread instead.
constexpr off_t PART_SEARCH_BYTES = off_t(8) << 20;
std::vector<off_t> part_starts(const File& file, off_t size, size_t part_bytes)
{
    std::vector<off_t> starts{0};
    std::string window;
    for (off_t at = static_cast<off_t>(part_bytes); at < size;) {
        if (at - starts.back() - static_cast<off_t>(part_bytes) > PART_SEARCH_BYTES)
            return {0};
        if (!file.read_at(window, at, 64 << 10) || window.empty())
            break;
        off_t found = -1;
        for (size_t nl = window.find('\n'); nl != std::string::npos; nl = window.find('\n', nl + 1)) {
            size_t k = nl + 1;
            while (k < window.size() && (window[k] == ' ' || window[k] == '\t'))
                ++k;
            if (object_starts(window, k)) {
                found = at + static_cast<off_t>(nl + 1);
                break;
            }
        }
        if (found < 0) {
            at += static_cast<off_t>(window.size());
            continue;
        }
        starts.push_back(found);
        at = found + static_cast<off_t>(part_bytes);
    }
    return starts;
}

// Reads the parts on all cores, a few ahead of the calling thread, which
// hands each part's objects on in order; false when a part did not read
// (sink has then had the objects of the parts before it, counted in
// handed).
bool read_in_parts(const File& file, const std::string& root, const std::vector<off_t>& starts, off_t size,
                   const std::function<void(osmium::memory::Buffer&)>& sink, size_t& handed)
{
    struct Part {
        std::vector<osmium::memory::Buffer> buffers;
        bool done = false, ok = false;
    };
    const size_t count = starts.size();
    const size_t workers = std::min(xr_core_count(), count);
    // Parts read ahead of the one handed on, at most.
    const size_t ahead = workers + 1;
    std::deque<Part> parts(count);
    std::mutex mutex;
    std::condition_variable changed;
    size_t next = 0, handing = 0;
    bool stop = false;
    auto work = [&] {
        std::string bytes;
        for (;;) {
            size_t i;
            {
                std::unique_lock<std::mutex> lock(mutex);
                changed.wait(lock, [&] { return stop || next >= count || next < handing + ahead; });
                if (stop || next >= count)
                    return;
                i = next++;
            }
            const off_t end = i + 1 < count ? starts[i + 1] : size;
            const size_t length = static_cast<size_t>(end - starts[i]);
            std::vector<osmium::memory::Buffer> out;
            bool ok = file.read_at(bytes, starts[i], length);
            if (ok) {
                try {
                    const std::function<void(osmium::memory::Buffer&)> keep = [&out](osmium::memory::Buffer& b) {
                        osmium::memory::Buffer fresh{b.capacity(), osmium::memory::Buffer::auto_grow::yes};
                        using std::swap;
                        swap(b, fresh);
                        out.push_back(std::move(fresh));
                    };
                    // The first part holds the root's start, the last its end.
                    std::string head = i == 0 ? std::string() : root;
                    std::string tail = i + 1 < count ? std::string("</osm>") : std::string();
                    bool quick;
                    {
                        Parser parser(keep);
                        quick = parser.read_document_quickly(head, bytes, tail);
                    }
                    if (!quick) {
                        // expat reads what the quick reader does not, from the bytes as they were.
                        out.clear();
                        ok = file.read_at(bytes, starts[i], length);
                        Parser parser(keep);
                        if (ok)
                            parser.read_document(i == 0 ? std::string() : root, bytes.data(), bytes.size(),
                                                 i + 1 < count ? std::string("</osm>") : std::string());
                    }
                } catch (...) {
                    ok = false;
                }
            }
            const std::lock_guard<std::mutex> lock(mutex);
            parts[i].buffers = std::move(out);
            parts[i].ok = ok;
            parts[i].done = true;
            changed.notify_all();
        }
    };
    std::vector<std::thread> threads;
    threads.reserve(workers);
    auto end_work = [&] {
        {
            const std::lock_guard<std::mutex> lock(mutex);
            stop = true;
            changed.notify_all();
        }
        for (std::thread& t : threads)
            t.join();
    };
    try {
        for (size_t t = 0; t < workers; ++t)
            threads.emplace_back(work);
        for (size_t i = 0; i < count; ++i) {
            std::vector<osmium::memory::Buffer> buffers;
            {
                std::unique_lock<std::mutex> lock(mutex);
                changed.wait(lock, [&] { return parts[i].done; });
                if (!parts[i].ok) {
                    lock.unlock();
                    end_work();
                    return false;
                }
                buffers = std::move(parts[i].buffers);
                handing = i + 1;
                changed.notify_all();
            }
            for (osmium::memory::Buffer& b : buffers) {
                const size_t items = static_cast<size_t>(std::distance(b.begin(), b.end()));
                sink(b);
                handed += items;
            }
        }
    } catch (...) {
        end_work();
        throw;
    }
    end_work();
    return true;
}

} // namespace

void xr_read_osm_xml(const std::string& path, const std::function<void(osmium::memory::Buffer&)>& sink,
                     size_t part_bytes)
{
    // Compressed text on the calling thread, through the one bound on markup.
    const osmium::io::file_compression compression = osmium::io::File(xr_osm_local_name(path)).compression();
    if (compression != osmium::io::file_compression::none) {
        Decompressed text(path, compression);
        Parser parser(sink);
        parser.read(text);
        return;
    }
    File file(path);
    size_t handed = 0;
    const off_t size = file.size();
    if (part_bytes > 0 && static_cast<size_t>(size) > part_bytes) {
        const std::string root = osm_root_tag(file);
        const std::vector<off_t> starts = root.empty() ? std::vector<off_t>() : part_starts(file, size, part_bytes);
        if (starts.size() > 1 && read_in_parts(file, root, starts, size, sink, handed))
            return;
    }
    // On the calling thread, past the objects already handed on.
    file.rewind();
    if (handed == 0) {
        Parser parser(sink);
        parser.read(file);
        return;
    }
    size_t skip = handed;
    const std::function<void(osmium::memory::Buffer&)> past = [&](osmium::memory::Buffer& b) {
        if (skip == 0) {
            sink(b);
            return;
        }
        osmium::memory::Buffer rest{b.capacity(), osmium::memory::Buffer::auto_grow::yes};
        for (const osmium::memory::Item& item : b) {
            if (skip > 0) {
                --skip;
                continue;
            }
            rest.add_item(item);
            rest.commit();
        }
        if (rest.committed() > 0)
            sink(rest);
    };
    Parser parser(past);
    parser.read(file);
}
