// OSM PBF read block by block: each block's header and data checked
// against the format's bounds as they are read, data blocks inflated and
// decoded on libosmium's pool, and the first bad block stops the reading.
#include "tools/mapgen/osm_pbf_reader.h"

#include <osmium/io/detail/pbf.hpp>
#include <osmium/io/detail/pbf_decoder.hpp>
#include <osmium/io/detail/protobuf_tags.hpp>
#include <osmium/io/error.hpp>
#include <osmium/osm/entity_bits.hpp>
#include <osmium/thread/pool.hpp>
#include <protozero/exception.hpp>
#include <protozero/pbf_message.hpp>

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <exception>
#include <fcntl.h>
#include <future>
#include <memory>
#include <mutex>
#include <system_error>
#include <unistd.h>
#include <vector>

#include "tools/mapgen/osm_limits.h"

namespace {

using osmium::io::detail::FileFormat::Blob;
using osmium::io::detail::FileFormat::BlobHeader;

// The bytes of the file, read in order.
class Input {
public:
    explicit Input(const std::string& path) : fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC))
    {
        if (fd < 0)
            throw std::system_error(errno, std::system_category(), "Open failed for '" + path + "'");
    }
    ~Input() { ::close(fd); }
    Input(const Input&) = delete;
    Input& operator=(const Input&) = delete;

    // Up to size bytes into to: fewer only at the end of the file.
    size_t read(char* to, size_t size)
    {
        size_t done = 0;
        while (done < size) {
            const ssize_t n = ::read(fd, to + done, size - done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                throw std::system_error(errno, std::system_category(), "Read failed");
            if (n == 0)
                break;
            done += static_cast<size_t>(n);
        }
        at += done;
        return done;
    }

    // Where the next read starts.
    std::uint64_t offset() const { return at; }

private:
    int fd;
    std::uint64_t at = 0;
};

// A refusal of a block, named by its number and the byte it starts at.
[[noreturn]] void refuse(const std::string& block, const std::string& why)
{
    throw osmium::pbf_error{block + ": " + why};
}

// What an error of libosmium's decoder says, without its "PBF error: ".
std::string reason_of(const std::exception& e)
{
    const std::string what = e.what();
    const std::string prefix = "PBF error: ";
    return what.compare(0, prefix.size(), prefix) == 0 ? what.substr(prefix.size()) : what;
}

// A block's data: stored as it is, or compressed with zlib to raw_size.
struct Data {
    protozero::data_view bytes;
    bool compressed = false;
    std::uint32_t raw_size = 0;
};

// Reads a Blob message, its declared size held to the format's bound.
Data data_of(const std::string& blob, const std::string& block)
{
    Data data;
    bool raw = false;
    std::int64_t raw_size = -1;
    protozero::pbf_message<Blob> message{blob};
    try {
        while (message.next()) {
            switch (message.tag_and_type()) {
            case protozero::tag_and_type(Blob::optional_bytes_raw, protozero::pbf_wire_type::length_delimited):
                data.bytes = message.get_view();
                raw = true;
                break;
            case protozero::tag_and_type(Blob::optional_int32_raw_size, protozero::pbf_wire_type::varint):
                raw_size = message.get_int32();
                break;
            case protozero::tag_and_type(Blob::optional_bytes_zlib_data, protozero::pbf_wire_type::length_delimited):
                data.bytes = message.get_view();
                data.compressed = true;
                break;
            case protozero::tag_and_type(Blob::optional_bytes_lzma_data, protozero::pbf_wire_type::length_delimited):
                refuse(block, "its data is compressed with lzma, which is not read");
            case protozero::tag_and_type(Blob::optional_bytes_lz4_data, protozero::pbf_wire_type::length_delimited):
                refuse(block, "its data is compressed with lz4, which is not read");
            case protozero::tag_and_type(Blob::optional_bytes_zstd_data, protozero::pbf_wire_type::length_delimited):
                refuse(block, "its data is compressed with zstd, which is not read");
            default:
                refuse(block, "its data is stored in an unknown way (field " +
                                  std::to_string(static_cast<unsigned>(message.tag())) + ")");
            }
        }
    } catch (const protozero::exception& e) {
        refuse(block, "its data does not read (" + reason_of(e) + ")");
    }
    if (raw == data.compressed)
        refuse(block, raw ? "it holds its data both stored and compressed" : "it holds no data");
    if (data.compressed) {
        if (raw_size <= 0 || static_cast<std::uint64_t>(raw_size) > XR_PBF_MAX_BLOCK_BYTES)
            refuse(block, raw_size < 0 ? std::string("its compressed data declares no size")
                                       : "its data declares " + std::to_string(raw_size) +
                                             " bytes inflated, not between 1 and the " +
                                             std::to_string(XR_PBF_MAX_BLOCK_BYTES) + " the format allows");
        data.raw_size = static_cast<std::uint32_t>(raw_size);
    }
    return data;
}

// Whether bytes start with a protocol buffer field's key (a field number
// from 1 and a wire type that exists), as every block does.
bool starts_a_message(const unsigned char* bytes, size_t size)
{
    std::uint64_t key = 0;
    for (size_t i = 0; i < size && i < 5; ++i) {
        key |= static_cast<std::uint64_t>(bytes[i] & 0x7F) << (7 * i);
        if ((bytes[i] & 0x80) == 0) {
            const std::uint64_t wire_type = key & 7;
            return (key >> 3) != 0 && (wire_type == 0 || wire_type == 1 || wire_type == 2 || wire_type == 5);
        }
    }
    return false;
}

// Inflates the data of a block into out: its first bytes first, checked to
// start a block, then the rest, which must end at the declared size.
protozero::data_view inflated(const Data& data, const std::string& block, std::string& out)
{
    if (!data.compressed) {
        if (!starts_a_message(reinterpret_cast<const unsigned char*>(data.bytes.data()), data.bytes.size()))
            refuse(block, "its data does not start as a block");
        return data.bytes;
    }
    z_stream z{};
    if (inflateInit(&z) != Z_OK)
        throw std::bad_alloc();
    const std::unique_ptr<z_stream, int (*)(z_stream*)> end(&z, inflateEnd);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.bytes.data()));
    z.avail_in = static_cast<uInt>(data.bytes.size());
    auto failed = [&](int result) {
        refuse(block, "its data does not inflate (" + std::string(z.msg != nullptr ? z.msg : zError(result)) + ")");
    };
    // A few bytes first, enough for the key of the block's first field,
    // before the room for all of it is taken.
    unsigned char first[8];
    const uLong first_size = std::min<uLong>(sizeof first, data.raw_size);
    z.next_out = first;
    int result = Z_OK;
    while (z.total_out < first_size && result == Z_OK) {
        z.avail_out = static_cast<uInt>(first_size - z.total_out);
        result = inflate(&z, Z_SYNC_FLUSH);
    }
    if (result == Z_BUF_ERROR && z.avail_in == 0)
        refuse(block, "its compressed data ends early");
    if (result != Z_OK && result != Z_STREAM_END)
        failed(result);
    if (!starts_a_message(first, z.total_out))
        refuse(block, "its data, inflated, does not start as a block");
    out.resize(data.raw_size);
    auto* const to = reinterpret_cast<unsigned char*>(out.data());
    std::memcpy(to, first, z.total_out);
    z.next_out = to + z.total_out;
    if (result == Z_OK) {
        z.avail_out = static_cast<uInt>(data.raw_size - z.total_out);
        result = inflate(&z, Z_FINISH);
    }
    if (result == Z_STREAM_END && z.total_out == data.raw_size)
        return protozero::data_view{out.data(), out.size()};
    if (result == Z_STREAM_END)
        refuse(block, "its data inflates to " + std::to_string(z.total_out) + " bytes, not the " +
                          std::to_string(data.raw_size) + " it declares");
    if (result == Z_BUF_ERROR && z.avail_out == 0) {
        // Full: the stream may still end here, or go on.
        unsigned char more = 0;
        z.next_out = &more;
        z.avail_out = 1;
        result = inflate(&z, Z_FINISH);
        if (result == Z_STREAM_END && z.avail_out == 1)
            return protozero::data_view{out.data(), out.size()};
        if (z.avail_out == 0)
            refuse(block, "its data inflates to more than the " + std::to_string(data.raw_size) + " bytes it declares");
    }
    if (result == Z_BUF_ERROR && z.avail_in == 0)
        refuse(block, "its compressed data ends early");
    failed(result);
    return {};
}

// The number of values in a packed field of varints: each ends in a byte
// below 0x80.
size_t packed_count(protozero::data_view values)
{
    return static_cast<size_t>(std::count_if(values.data(), values.data() + values.size(),
                                             [](char c) { return (static_cast<unsigned char>(c) & 0x80) == 0; }));
}

// The id of a way or relation (the last its fields give, as the decoder
// takes it) and the number of values in each of three packed fields.
template <typename Fields>
std::pair<std::int64_t, std::array<size_t, 3>> packed_counts(protozero::data_view bytes, Fields id,
                                                              const std::array<Fields, 3>& packed)
{
    std::int64_t value = 0;
    std::array<size_t, 3> counts{};
    protozero::pbf_message<Fields> message{bytes};
    while (message.next()) {
        const auto tag = message.tag_and_type();
        if (tag == protozero::tag_and_type(id, protozero::pbf_wire_type::varint)) {
            value = message.get_int64();
            continue;
        }
        size_t i = 0;
        while (i < packed.size() && tag != protozero::tag_and_type(packed[i], protozero::pbf_wire_type::length_delimited))
            ++i;
        if (i < packed.size())
            counts[i] = packed_count(message.get_view());
        else
            message.skip();
    }
    return {value, counts};
}

// The id of a way and the number of nodes the decoder gives it: its refs,
// or while it carries positions as many as all three lists hold.
std::pair<std::int64_t, size_t> way_references(protozero::data_view bytes)
{
    using Way = osmium::io::detail::OSMFormat::Way;
    const auto [id, n] = packed_counts(bytes, Way::required_int64_id,
                                       {Way::packed_sint64_refs, Way::packed_sint64_lat, Way::packed_sint64_lon});
    return {id, n[1] == 0 ? n[0] : std::min({n[0], n[1], n[2]})};
}

// The id of a relation and the number of members the decoder gives it:
// as many as its roles, ids and types all hold.
std::pair<std::int64_t, size_t> relation_references(protozero::data_view bytes)
{
    using Relation = osmium::io::detail::OSMFormat::Relation;
    const auto [id, n] =
        packed_counts(bytes, Relation::required_int64_id,
                      {Relation::packed_int32_roles_sid, Relation::packed_sint64_memids, Relation::packed_MemberType_types});
    return {id, std::min({n[0], n[1], n[2]})};
}

// About how many bytes the decoder builds of each thing a block holds: a
// node (its object, of dense nodes too), a way's reference, a relation's
// member; and of each byte of an object as stored (its tags, names).
constexpr size_t NODE_COST = 64;
constexpr size_t REFERENCE_COST = 16;
constexpr size_t MEMBER_COST = 24;
constexpr size_t STORED_COST = 2;
// A block whose objects would take more than this is decoded in pieces of
// whole objects of about this much each, one at a time as they are handed
// on: a block of a few KiB stored can hold 32 MiB of references, 512 MiB
// decoded.
constexpr size_t PIECE_COST = size_t(16) << 20;
// The most that the blocks read ahead of the one handed on may take
// together, inflated and decoded (the one next handed on is read whatever
// it takes).
constexpr size_t AHEAD_COST = size_t(64) << 20;

// The key and length of a field of a message (wire type 2).
void put_field_head(std::string& out, std::uint32_t field, size_t length)
{
    auto varint = [&out](std::uint64_t v) {
        for (; v >= 0x80; v >>= 7)
            out.push_back(static_cast<char>(v | 0x80));
        out.push_back(static_cast<char>(v));
    };
    varint(std::uint64_t(field) << 3 | 2);
    varint(length);
}

// Calls visit(group, field, cost) for each object of a data block: the
// number of its group, its field as stored (key, length and bytes) and
// about what the decoder builds of it; settings (when given) gets the
// block's fields other than its groups. Refuses the block when one of its
// ways or relations refers to more than the bound allows, before the
// decoder builds it whole (16 bytes a reference, of one or two bytes each
// in the block). Throws protozero's exception where the block does not
// read.
template <class Visit>
void each_object(protozero::data_view bytes, const std::string& block, Visit&& visit, std::string* settings)
{
    using osmium::io::detail::OSMFormat::DenseNodes;
    using osmium::io::detail::OSMFormat::PrimitiveBlock;
    using osmium::io::detail::OSMFormat::PrimitiveGroup;
    constexpr auto length_delimited = protozero::pbf_wire_type::length_delimited;
    auto field_of = [](const char* begin, const protozero::data_view& rest) {
        return protozero::data_view{begin, static_cast<size_t>(rest.data() - begin)};
    };
    protozero::pbf_message<PrimitiveBlock> data{bytes};
    size_t groups = 0;
    for (const char* at = data.data().data(); data.next(); at = data.data().data()) {
        if (data.tag_and_type() !=
            protozero::tag_and_type(PrimitiveBlock::repeated_PrimitiveGroup_primitivegroup, length_delimited)) {
            data.skip();
            if (settings != nullptr) {
                const protozero::data_view field = field_of(at, data.data());
                settings->append(field.data(), field.size());
            }
            continue;
        }
        protozero::pbf_message<PrimitiveGroup> group = data.get_message();
        for (const char* object = group.data().data(); group.next(); object = group.data().data()) {
            const auto tag = group.tag_and_type();
            const bool way = tag == protozero::tag_and_type(PrimitiveGroup::repeated_Way_ways, length_delimited);
            size_t cost = NODE_COST;
            if (way || tag == protozero::tag_and_type(PrimitiveGroup::repeated_Relation_relations, length_delimited)) {
                const auto [id, count] = way ? way_references(group.get_view()) : relation_references(group.get_view());
                if (!xr_osm_references_within(count))
                    refuse(block, xr_osm_too_many_references(!way, id));
                cost += count * (way ? REFERENCE_COST : MEMBER_COST);
            } else if (tag == protozero::tag_and_type(PrimitiveGroup::optional_DenseNodes_dense, length_delimited)) {
                protozero::pbf_message<DenseNodes> dense = group.get_message();
                size_t nodes = 0;
                while (dense.next(DenseNodes::packed_sint64_id, length_delimited))
                    nodes = packed_count(dense.get_view());
                cost = nodes * NODE_COST;
            } else {
                group.skip();
            }
            const protozero::data_view field = field_of(object, group.data());
            visit(groups, field, cost + field.size() * STORED_COST);
        }
        ++groups;
    }
}

// A data block looked through before it is decoded (refused when one of
// its elements is past the bound): when its objects would take more than
// a piece, the block cut into pieces, each a block of the same string
// table and settings and of whole objects in their order, a piece's worth
// of them; else none. total gets what its objects would take. What does
// not read is left to the decoder, whole.
std::vector<std::string> pieces_of(protozero::data_view bytes, const std::string& block, size_t& total)
{
    using osmium::io::detail::OSMFormat::PrimitiveBlock;
    constexpr auto GROUP = static_cast<std::uint32_t>(PrimitiveBlock::repeated_PrimitiveGroup_primitivegroup);
    std::vector<std::string> pieces;
    total = 0;
    try {
        each_object(bytes, block, [&total](size_t, protozero::data_view, size_t cost) { total += cost; }, nullptr);
        if (total <= PIECE_COST)
            return pieces;
        // Each piece: the settings, then the objects of each group of the
        // block in a group of their own.
        std::string settings, piece, group;
        size_t piece_cost = 0, group_of = 0;
        auto close_group = [&] {
            if (group.empty())
                return;
            put_field_head(piece, GROUP, group.size());
            piece += group;
            group.clear();
        };
        auto close_piece = [&] {
            close_group();
            pieces.push_back(std::move(piece));
            piece = settings;
            piece_cost = 0;
        };
        bool first = true;
        each_object(
            bytes, block,
            [&](size_t g, protozero::data_view field, size_t cost) {
                if (first) {
                    piece = settings;
                    first = false;
                } else if (piece_cost + cost > PIECE_COST) {
                    close_piece();
                } else if (g != group_of) {
                    close_group();
                }
                group_of = g;
                group.append(field.data(), field.size());
                piece_cost += cost;
            },
            &settings);
        if (!first)
            close_piece();
    } catch (const protozero::exception&) {
        pieces.clear();
    }
    return pieces;
}

// Room for the blocks read ahead: a block takes what its inflated bytes
// and its decoding will take, waiting while the others hold too much,
// except the block next to be handed on, which never waits (the blocks are
// handed on in order).
class Budget {
public:
    // False when the reading has stopped.
    bool take(std::uint64_t number, size_t cost)
    {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return stopped || number == next || held + cost <= AHEAD_COST; });
        held += cost;
        return !stopped;
    }

    // A block handed on, with what it held.
    void handed_on(size_t cost)
    {
        {
            const std::lock_guard<std::mutex> lock(mutex);
            held -= std::min(held, cost);
            ++next;
        }
        changed.notify_all();
    }

    // No block waits any more.
    void stop()
    {
        {
            const std::lock_guard<std::mutex> lock(mutex);
            stopped = true;
        }
        changed.notify_all();
    }

private:
    std::mutex mutex;
    std::condition_variable changed;
    size_t held = 0;
    std::uint64_t next = 1; // the number of the data block next handed on
    bool stopped = false;
};

// A data block as the pool gives it: its objects, or its pieces to decode
// as they are handed on; and what it holds of the budget.
struct Decoded {
    osmium::memory::Buffer buffer;
    std::vector<std::string> pieces;
    size_t cost = 0;
};

osmium::memory::Buffer decode(protozero::data_view bytes, const std::string& block)
{
    try {
        osmium::io::detail::PBFPrimitiveBlockDecoder decoder{bytes,
            osmium::osm_entity_bits::node | osmium::osm_entity_bits::way | osmium::osm_entity_bits::relation,
            osmium::io::read_meta::yes};
        return decoder();
    } catch (const std::exception& e) {
        refuse(block, reason_of(e));
    }
}

// The type and data size a block header declares.
std::pair<std::string, std::uint64_t> header_of(const std::string& header, const std::string& block)
{
    std::string type;
    std::int64_t size = 0;
    try {
        protozero::pbf_message<BlobHeader> message{header};
        while (message.next()) {
            switch (message.tag_and_type()) {
            case protozero::tag_and_type(BlobHeader::required_string_type, protozero::pbf_wire_type::length_delimited):
                type = message.get_string();
                break;
            case protozero::tag_and_type(BlobHeader::required_int32_datasize, protozero::pbf_wire_type::varint):
                size = message.get_int32();
                break;
            default:
                message.skip();
            }
        }
    } catch (const protozero::exception& e) {
        refuse(block, "its header does not read (" + reason_of(e) + ")");
    }
    if (size <= 0)
        refuse(block, "its header declares no data");
    return {type, static_cast<std::uint64_t>(size)};
}

} // namespace

void xr_read_osm_pbf(const std::string& path, const std::function<void(osmium::memory::Buffer&)>& sink)
{
    Input input(path);
    osmium::thread::Pool& pool = osmium::thread::Pool::default_instance();
    // Blocks decoded ahead of the one handed on: enough to keep the pool
    // busy, within the budget.
    const size_t ahead = static_cast<size_t>(std::max(1, pool.num_threads())) * 2;
    Budget budget;
    std::deque<std::pair<std::string, std::future<Decoded>>> decoding; // each block's name, and its decoding
    auto hand_on = [&sink](osmium::memory::Buffer& buffer) {
        // A block's objects past the decoder's first buffer are in buffers
        // nested in it, the deepest one first.
        while (buffer.has_nested_buffers()) {
            const std::unique_ptr<osmium::memory::Buffer> earlier = buffer.get_last_nested();
            sink(*earlier);
        }
        sink(buffer);
    };
    auto hand_on_first = [&] {
        Decoded decoded = decoding.front().second.get();
        const std::string block = std::move(decoding.front().first);
        decoding.pop_front();
        if (decoded.pieces.empty()) {
            hand_on(decoded.buffer);
        } else {
            for (std::string& piece : decoded.pieces) {
                osmium::memory::Buffer buffer = decode(protozero::data_view{piece.data(), piece.size()}, block);
                std::string().swap(piece);
                hand_on(buffer);
            }
        }
        budget.handed_on(decoded.cost);
    };
    try {
        for (std::uint64_t number = 0;; ++number) {
            const std::string block = "block " + std::to_string(number) + " at byte " + std::to_string(input.offset());
            unsigned char length[4];
            const size_t got = input.read(reinterpret_cast<char*>(length), sizeof length);
            if (got == 0 && number > 0)
                break;
            if (got < sizeof length)
                refuse(block, number == 0 && got == 0 ? "the file holds no block" : "the file ends inside its length");
            const std::uint32_t header_bytes = std::uint32_t(length[0]) << 24 | std::uint32_t(length[1]) << 16 |
                                               std::uint32_t(length[2]) << 8 | length[3];
            if (header_bytes > XR_PBF_MAX_HEADER_BYTES)
                refuse(block, "its header of " + std::to_string(header_bytes) + " bytes is over the " +
                                  std::to_string(XR_PBF_MAX_HEADER_BYTES) + " the format allows");
            std::string header(header_bytes, '\0');
            if (input.read(header.data(), header.size()) < header.size())
                refuse(block, "the file ends inside its header");
            const auto [type, data_bytes] = header_of(header, block);
            const char* const expected = number == 0 ? "OSMHeader" : "OSMData";
            if (type != expected)
                refuse(block, "it is of type \"" + type + "\", not \"" + expected + "\"");
            if (data_bytes > XR_PBF_MAX_BLOCK_BYTES)
                refuse(block, "its data of " + std::to_string(data_bytes) + " bytes is over the " +
                                  std::to_string(XR_PBF_MAX_BLOCK_BYTES) + " the format allows");
            auto blob = std::make_shared<std::string>(data_bytes, '\0');
            if (input.read(blob->data(), blob->size()) < blob->size())
                refuse(block, "the file ends inside its data");
            const Data data = data_of(*blob, block);
            if (number == 0) {
                std::string out;
                const protozero::data_view bytes = inflated(data, block, out);
                try {
                    osmium::io::detail::decode_header_block(bytes); // refuses features not read
                } catch (const std::exception& e) {
                    refuse(block, reason_of(e));
                }
                continue;
            }
            if (decoding.size() >= ahead)
                hand_on_first();
            decoding.emplace_back(block, pool.submit([blob, data, block, number, &budget] {
                // Room for the inflated bytes first, then (a block decoded
                // whole) for what the decoder builds of them; a block in
                // pieces holds their bytes until it is handed on.
                Decoded d;
                d.cost = data.compressed ? data.raw_size : data.bytes.size();
                if (!budget.take(number, d.cost))
                    return d;
                std::string out;
                const protozero::data_view bytes = inflated(data, block, out);
                size_t objects = 0;
                d.pieces = pieces_of(bytes, block, objects);
                if (!d.pieces.empty() || !budget.take(number, objects))
                    return d;
                d.cost += objects;
                d.buffer = decode(bytes, block);
                return d;
            }));
        }
        while (!decoding.empty())
            hand_on_first();
    } catch (...) {
        // The blocks already on the pool end before their data goes.
        budget.stop();
        for (auto& [block, f] : decoding)
            if (f.valid())
                f.wait();
        throw;
    }
}
