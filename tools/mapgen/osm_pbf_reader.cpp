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
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <exception>
#include <fcntl.h>
#include <future>
#include <memory>
#include <system_error>
#include <unistd.h>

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

// Refuses a data block one of whose ways or relations refers to more than
// the bound allows, before the decoder builds it whole (16 bytes a
// reference, of one or two bytes each in the block). What does not read is
// left to the decoder to refuse.
void check_references(protozero::data_view bytes, const std::string& block)
{
    using osmium::io::detail::OSMFormat::PrimitiveBlock;
    using osmium::io::detail::OSMFormat::PrimitiveGroup;
    try {
        protozero::pbf_message<PrimitiveBlock> data{bytes};
        while (data.next(PrimitiveBlock::repeated_PrimitiveGroup_primitivegroup,
                         protozero::pbf_wire_type::length_delimited)) {
            protozero::pbf_message<PrimitiveGroup> group = data.get_message();
            while (group.next()) {
                const auto tag = group.tag_and_type();
                const bool way =
                    tag == protozero::tag_and_type(PrimitiveGroup::repeated_Way_ways, protozero::pbf_wire_type::length_delimited);
                if (!way && tag != protozero::tag_and_type(PrimitiveGroup::repeated_Relation_relations,
                                                           protozero::pbf_wire_type::length_delimited)) {
                    group.skip();
                    continue;
                }
                const auto [id, count] = way ? way_references(group.get_view()) : relation_references(group.get_view());
                if (!xr_osm_references_within(count))
                    refuse(block, xr_osm_too_many_references(!way, id));
            }
        }
    } catch (const protozero::exception&) {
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
    // Blocks decoded ahead of the one handed on: enough to keep the pool busy.
    const size_t ahead = static_cast<size_t>(std::max(1, pool.num_threads())) * 2;
    std::deque<std::future<osmium::memory::Buffer>> decoding;
    auto hand_on_first = [&] {
        osmium::memory::Buffer buffer = decoding.front().get();
        decoding.pop_front();
        // A block's objects past the decoder's first buffer are in buffers
        // nested in it, the deepest one first.
        while (buffer.has_nested_buffers()) {
            const std::unique_ptr<osmium::memory::Buffer> earlier = buffer.get_last_nested();
            sink(*earlier);
        }
        sink(buffer);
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
            decoding.push_back(pool.submit([blob, data, block] {
                std::string out;
                const protozero::data_view bytes = inflated(data, block, out);
                check_references(bytes, block);
                try {
                    osmium::io::detail::PBFPrimitiveBlockDecoder decoder{bytes,
                        osmium::osm_entity_bits::node | osmium::osm_entity_bits::way |
                            osmium::osm_entity_bits::relation,
                        osmium::io::read_meta::yes};
                    return decoder();
                } catch (const std::exception& e) {
                    refuse(block, reason_of(e));
                }
            }));
        }
        while (!decoding.empty())
            hand_on_first();
    } catch (...) {
        // The blocks already on the pool end before their data goes.
        for (std::future<osmium::memory::Buffer>& f : decoding)
            if (f.valid())
                f.wait();
        throw;
    }
}
