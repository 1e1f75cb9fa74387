// Test helper: PBF files made block by block (protozero), small and
// hostile ones too.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <protozero/pbf_writer.hpp>
#include <zlib.h>

inline std::string xr_pbf_big_endian(std::uint32_t n)
{
    return {static_cast<char>(n >> 24), static_cast<char>(n >> 16), static_cast<char>(n >> 8), static_cast<char>(n)};
}

// A block: its length, its header (type, data size) and its data; the
// header may declare another size than the data's.
inline std::string xr_pbf_block(const std::string& type, const std::string& data, std::int64_t declared = -1)
{
    std::string header;
    protozero::pbf_writer h{header};
    h.add_string(1, type);
    h.add_int32(3, static_cast<std::int32_t>(declared < 0 ? static_cast<std::int64_t>(data.size()) : declared));
    return xr_pbf_big_endian(static_cast<std::uint32_t>(header.size())) + header + data;
}

// Block data compressed with zlib, declaring raw_size bytes inflated.
inline std::string xr_pbf_zlib_data(const std::string& raw, std::int64_t raw_size)
{
    uLongf size = compressBound(static_cast<uLong>(raw.size()));
    std::string z(size, '\0');
    EXPECT_EQ(compress2(reinterpret_cast<Bytef*>(z.data()), &size, reinterpret_cast<const Bytef*>(raw.data()),
                  static_cast<uLong>(raw.size()), 9),
        Z_OK);
    z.resize(size);
    std::string data;
    protozero::pbf_writer d{data};
    d.add_int32(2, static_cast<std::int32_t>(raw_size));
    d.add_bytes(3, z);
    return data;
}

inline std::string xr_pbf_raw_data(const std::string& raw)
{
    std::string data;
    protozero::pbf_writer d{data};
    d.add_bytes(1, raw);
    return data;
}

// The header block every file starts with.
inline std::string xr_pbf_header_block()
{
    std::string header;
    protozero::pbf_writer h{header};
    h.add_string(4, "OsmSchema-V0.6");
    h.add_string(4, "DenseNodes");
    return xr_pbf_block("OSMHeader", xr_pbf_raw_data(header));
}

// A data block of nodes 1 and 2, a kilometre apart, residential ways from
// 10 on (ways of them) each going back and forth between the two over refs
// references, and a relation 20 of members members, each way 10 (none when
// 0): delta-coded, each reference takes a byte or two.
inline std::string xr_pbf_back_and_forth_block(size_t refs, size_t members, size_t ways = 1)
{
    std::string raw;
    protozero::pbf_writer data{raw};
    {
        protozero::pbf_writer strings{data, 1};
        for (const char* s : {"", "highway", "residential", "outer"})
            strings.add_bytes(1, s);
    }
    {
        protozero::pbf_writer group{data, 2};
        protozero::pbf_writer dense{group, 2};
        for (const auto& [field, values] :
            {std::pair{1, std::pair{1, 1}}, {8, {600000000, 100000}}, {9, {250000000, 100000}}}) {
            protozero::packed_field_sint64 packed{dense, static_cast<protozero::pbf_tag_type>(field)};
            packed.add_element(values.first);
            packed.add_element(values.second);
        }
    }
    for (size_t w = 0; w < ways; ++w) {
        protozero::pbf_writer group{data, 2};
        protozero::pbf_writer way{group, 3};
        way.add_int64(1, static_cast<std::int64_t>(10 + w));
        for (const std::uint32_t field : {2, 3}) { // the tag: keys, values
            protozero::packed_field_uint32 tag{way, static_cast<protozero::pbf_tag_type>(field)};
            tag.add_element(field - 1);
        }
        protozero::packed_field_sint64 packed{way, 8};
        for (size_t i = 0; i < refs; ++i)
            packed.add_element(i == 0 ? 1 : (i % 2 != 0 ? 1 : -1));
    }
    if (members > 0) {
        protozero::pbf_writer group{data, 2};
        protozero::pbf_writer relation{group, 4};
        relation.add_int64(1, 20);
        {
            protozero::packed_field_int32 roles{relation, 8};
            for (size_t i = 0; i < members; ++i)
                roles.add_element(3);
        }
        {
            protozero::packed_field_sint64 ids{relation, 9};
            for (size_t i = 0; i < members; ++i)
                ids.add_element(i == 0 ? 10 : 0);
        }
        protozero::packed_field_int32 types{relation, 10};
        for (size_t i = 0; i < members; ++i)
            types.add_element(1);
    }
    return xr_pbf_block("OSMData", xr_pbf_zlib_data(raw, static_cast<std::int64_t>(raw.size())));
}

// A node of a data block: its id and place, in units of 1e-7 degrees.
struct XrPbfNode {
    std::int64_t id;
    std::int32_t lat, lon;
};

// A data block of dense nodes.
inline std::string xr_pbf_nodes_block(const std::vector<XrPbfNode>& nodes)
{
    std::string raw;
    protozero::pbf_writer data{raw};
    {
        protozero::pbf_writer strings{data, 1};
        strings.add_bytes(1, "");
    }
    {
        protozero::pbf_writer group{data, 2};
        protozero::pbf_writer dense{group, 2};
        for (const std::uint32_t field : {1, 8, 9}) {
            protozero::packed_field_sint64 packed{dense, static_cast<protozero::pbf_tag_type>(field)};
            std::int64_t before = 0;
            for (const XrPbfNode& n : nodes) {
                const std::int64_t v = field == 1 ? n.id : field == 8 ? n.lat : n.lon;
                packed.add_element(v - before);
                before = v;
            }
        }
    }
    return xr_pbf_block("OSMData", xr_pbf_zlib_data(raw, static_cast<std::int64_t>(raw.size())));
}

// The references of a way packed as a block holds them (delta-coded),
// the i-th ref(i) for i < count.
template <class Ref>
std::string xr_pbf_packed_refs(size_t count, Ref&& ref)
{
    std::string packed;
    std::int64_t before = 0;
    for (size_t i = 0; i < count; ++i) {
        const std::int64_t r = ref(i);
        const std::uint64_t z = protozero::encode_zigzag64(r - before);
        protozero::add_varint_to_buffer(&packed, z);
        before = r;
    }
    return packed;
}

// A data block of ways ways with ids from first_id on, each tagged
// highway=residential (and, when name is given, with that name), way w's
// (from 0) references packed as refs(w) gives them (xr_pbf_packed_refs).
template <class Refs>
std::string xr_pbf_ways_block(std::int64_t first_id, size_t ways, Refs&& refs, const std::string& name = "")
{
    std::string raw;
    protozero::pbf_writer data{raw};
    {
        protozero::pbf_writer strings{data, 1};
        for (const std::string& s : {std::string(), std::string("highway"), std::string("residential"),
                 std::string("name"), name})
            strings.add_bytes(1, s);
    }
    {
        protozero::pbf_writer group{data, 2};
        for (size_t w = 0; w < ways; ++w) {
            protozero::pbf_writer way{group, 3};
            way.add_int64(1, first_id + static_cast<std::int64_t>(w));
            for (const std::uint32_t field : {2, 3}) { // the tags: keys, values
                protozero::packed_field_uint32 tag{way, static_cast<protozero::pbf_tag_type>(field)};
                tag.add_element(field - 1);
                if (!name.empty())
                    tag.add_element(field + 1);
            }
            way.add_bytes(8, refs(w));
        }
    }
    return xr_pbf_block("OSMData", xr_pbf_zlib_data(raw, static_cast<std::int64_t>(raw.size())));
}
