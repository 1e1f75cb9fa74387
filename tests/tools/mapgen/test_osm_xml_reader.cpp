// The streaming reader of plain OSM XML against libosmium's own: the same
// data, the same compiled maps and the same errors.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <bzlib.h>
#include <zlib.h>

#include <osmium/io/reader.hpp>
#include <osmium/io/xml_input.hpp>
#include <osmium/osm/item_type.hpp>
#include <osmium/osm/location.hpp>
#include <osmium/osm/node.hpp>
#include <osmium/osm/object.hpp>
#include <osmium/osm/relation.hpp>
#include <osmium/osm/way.hpp>

#include "support/xr_temp_root.h"
#include "tools/mapgen/compile_osm.h"
#include "tools/mapgen/osm_limits.h"
#include "tools/mapgen/osm_xml_reader.h"
#include "tools/mapgen/xr_osm_text_test.h"

namespace fs = std::filesystem;

namespace {

// Everything a read keeps, one line per item.
std::string dump(const XrOsmData& d)
{
    // The text made here is compared whole between readers, so each kept field needs a place in
    // it: one that is left out could differ without a test noticing.
    std::ostringstream out;
    // A tag block holds keys and values in turn, each ended by a NUL. Turning the NULs into bars
    // makes it printable, so place=town comes out as "place|town|" with a bar at the end as well.
    auto tags = [](const XrOsmTags& t) {
        std::string s = t.block();
        for (char& c : s)
            if (c == '\0')
                c = '|';
        return s;
    };
    // Seventeen significant digits tell any two doubles apart, so positions that differ only in
    // the last bit still give different text.
    out.precision(17);
    // The ids and the positions are parallel arrays: entry i of one belongs to entry i of the
    // other.
    for (size_t i = 0; i < d.nodes.ids.size(); ++i)
        out << "node " << d.nodes.ids[i] << ' ' << d.nodes.at[i].lon << ' ' << d.nodes.at[i].lat << '\n';
    // The tags end in a bar and each reference brings its own leading space, which gives lines
    // like "way 10 highway|primary|name|X| 1 2". The tests search for such text, so a change of
    // layout here breaks them.
    for (const XrOsmWay& w : d.ways) {
        out << "way " << w.id << ' ' << tags(w.tags);
        for (std::int64_t r : w.refs)
            out << ' ' << r;
        out << '\n';
    }
    for (const XrOsmPoint& p : d.points)
        out << "point " << p.id << ' ' << p.at.lon << ' ' << p.at.lat << ' ' << tags(p.tags) << '\n';
    // The last number is the flag that tells the two kinds apart: an only_straight_on relation
    // ends in 1, a no_u_turn relation in 0.
    for (const XrOsmRestriction& r : d.restrictions)
        out << "restriction " << r.id << ' ' << r.from << ' ' << r.via << ' ' << r.to << ' ' << r.only << '\n';
    for (const XrOsmArea& a : d.areas) {
        out << "area " << a.id << ' ' << tags(a.tags) << '\n';
        // Outer ring o owns the inner rings at the same index, so they are written straight after
        // it. A hole moved to another outer ring changes the text.
        for (size_t o = 0; o < a.outers.size(); ++o) {
            out << " outer";
            for (const XrOsmLocation& l : a.outers[o])
                out << ' ' << l.lon << ',' << l.lat;
            out << '\n';
            for (const auto& inner : a.inners[o]) {
                out << " inner";
                for (const XrOsmLocation& l : inner)
                    out << ' ' << l.lon << ',' << l.lat;
                out << '\n';
            }
        }
    }
    return out.str();
}

std::map<std::string, std::string> folder_bytes(const std::string& dir)
{
    // Directory iteration has no fixed order. Keying the contents by file name sorts them, so two
    // folders compare equal when names and bytes match.
    std::map<std::string, std::string> files;
    for (const auto& e : fs::directory_iterator(dir))
        files[e.path().filename().string()] = XrTempRoot::read_file(e.path().string());
    return files;
}

// Two lines, with the osm element left open: whoever appends to this also closes the element,
// unless the text is meant to be cut off.
const char* const HEAD = "<?xml version=\"1.0\"?>\n<osm version=\"0.6\">\n";

// A grid of roads with long names and many tags, a lake and a turn
// restriction: several pieces of the streaming reader's reads.
OsmText road_grid(int size)
{
    // Ids are kept in separate ranges: grid nodes from 1, rows from 100000, columns from 200000,
    // the lake's ways from 300000 and relations from 400000. The tests name objects by these
    // numbers.
    OsmText o;
    // Row r, column c has id 1 + size * r + c: with size 6, row 2 and column 3 make node 16. Nodes
    // where r + c is a multiple of 7 carry tags, the others none.
    for (int r = 0; r < size; ++r)
        for (int c = 0; c < size; ++c)
            o.node(1 + size * r + c, c * 150.0, r * 150.0,
                   (r + c) % 7 == 0 ? std::map<std::string, std::string>{{"amenity", "cafe"},
                                                                          {"name", "Cafe " + std::to_string(r)}}
                                    : std::map<std::string, std::string>{});
    // One way along each row. The padded names and the extra tags make the text longer, which the
    // tests that need a file of several hundred kilobytes rely on.
    for (int r = 0; r < size; ++r) {
        std::vector<int> refs;
        for (int c = 0; c < size; ++c)
            refs.push_back(1 + size * r + c);
        o.way(100000 + r, refs,
              {{"highway", r % 5 == 0 ? "secondary" : "residential"},
               {"name", "Long Street Name Number " + std::to_string(r) + std::string(40, 'x')},
               {"maxspeed", "50"},
               {"surface", "asphalt"}});
    }
    // One way down each column, through the same nodes as the rows, so that each grid node is
    // shared by a row and a column.
    for (int c = 0; c < size; ++c) {
        std::vector<int> refs;
        for (int r = 0; r < size; ++r)
            refs.push_back(1 + size * r + c);
        o.way(200000 + c, refs, {{"highway", "residential"}, {"name", "Column " + std::to_string(c)}});
    }
    // The first id well past the grid's last one, size * size: with size 6 the grid ends at 36 and
    // the lake takes 46 to 49.
    const int lake = size * size + 10;
    o.node(lake, -300, -300);
    o.node(lake + 1, -100, -300);
    o.node(lake + 2, -100, -100);
    o.node(lake + 3, -300, -100);
    // The shore is cut into two open ways, which form a ring only when joined at the ends they
    // share, the first and the third lake node. Reading the lake thus takes the assembling of
    // rings too.
    o.way(300000, {lake, lake + 1, lake + 2}, {});
    o.way(300001, {lake + 2, lake + 3, lake}, {});
    o.multipolygon(400000, {300000, 300001}, {}, {{"natural", "water"}, {"name", "Lake"}});
    // From row 0 into column 1 at node 2, which is where they cross: 1 + size * 0 + 1 is 2 for
    // each grid size above 1.
    o.restriction(400001, 100000, 2, 200001, "no_left_turn");
    return o;
}

// Files that no reader takes, each with a part of the reason.
struct BadFile {
    // Also used as the file's name and as an output folder's name, so it must be unique in the
    // list and free of slashes.
    const char* name;
    std::string text;
    // A piece of the message, not the whole of it. An empty string marks a file that reads without
    // an error, which ReadInPartsAsReadWhole uses for the files it adds.
    const char* error;
};

std::vector<BadFile> bad_files()
{
    // Long enough that an error in its second half has many good objects before it, which matters
    // when the file is read in parts.
    const std::string big = road_grid(30).text();
    // There must be a node past the middle: were none found, the substr from this position below
    // would throw.
    const size_t deep = big.find("<node", big.size() / 2);
    // The tag is left open on purpose: a case goes on with ">" and children, or with a wrong end
    // tag.
    const std::string node = "<node id=\"1\" lat=\"1\" lon=\"1\"";
    // Puts the snippet inside a well-formed osm element, so that the snippet is the only thing
    // wrong with the file.
    auto doc = [](const std::string& inner) { return std::string(HEAD) + inner + "</osm>\n"; };
    // The cases go from broken XML through wrong root elements and wrong nesting to bad attribute
    // values and overlong strings. Several sit just past a limit: a key, value or role of 1025
    // bytes fails while 1024 read in long.osm, and changeset 4294967295 fails while 4294967294
    // reads in BuildsTheObjectsLibosmiumBuilds.
    return {
        {"empty", "", "no element found"},
        {"binary", "\x01\x02 not XML", "XML parsing error at line 1"},
        {"cut", big.substr(0, big.size() * 3 / 4), "XML parsing error"},
        {"twice", "<osm version=\"0.6\"/><osm version=\"0.6\"/>", "junk after document element"},
        {"mismatched", doc(node + "></way>"), "mismatched tag"},
        {"duplicate attribute deep in the file",
         big.substr(0, deep) + "<node id=\"1\" id=\"2\"/>" + big.substr(deep), "duplicate attribute"},
        {"root", "<map version=\"0.6\"/>", "Unknown top-level element: map"},
        {"no version", "<osm generator=\"x\"/>", "without version"},
        {"old version", "<osm version=\"0.5\"/>", "Can not read file with version 0.5"},
        {"entity", "<!DOCTYPE osm [<!ENTITY a \"b\">]><osm version=\"0.6\"/>", "XML entities are not supported"},
        {"create outside a change", doc("<create/>"), "<create> only allowed in OSM change files"},
        {"bounds in a change",
         "<osmChange version=\"0.6\"><modify><bounds/></modify></osmChange>",
         "sections can only contain nodes, ways, and relations"},
        {"nested unknown", doc("<foo><bar/></foo>"), "xml file nested too deep"},
        {"bad bounds", doc("<bounds minlat=\"q\"/>"), "wrong format for coordinate"},
        {"inside bounds", doc("<bounds><x/></bounds>"), "No element in <bounds> allowed"},
        {"nd in node", doc(node + "><nd ref=\"1\"/></node>"), "Unknown element in <node>: nd"},
        {"inside tag", doc(node + "><tag k=\"a\" v=\"b\"><x/></tag></node>"), "No element inside <tag> allowed"},
        {"inside nd", doc("<way id=\"1\"><nd ref=\"1\"><x/></nd></way>"), "No element inside <nd> allowed"},
        {"way child", doc("<way id=\"1\"><member ref=\"1\"/></way>"), "Unknown element in <way>: member"},
        {"inside way bbox", doc("<way id=\"1\"><bbox><x/></bbox></way>"), "No element in <bbox>/<bounds> allowed"},
        {"relation child", doc("<relation id=\"1\"><nd ref=\"1\"/></relation>"),
         "Unknown element in <relation>: nd"},
        {"member type", doc("<relation id=\"1\"><member type=\"area\" ref=\"1\"/></relation>"),
         "Unknown type on relation <member>"},
        {"member ref", doc("<relation id=\"1\"><member type=\"way\" role=\"outer\"/></relation>"),
         "Missing ref on relation <member>"},
        {"inside member", doc("<relation id=\"1\"><member type=\"way\" ref=\"1\"><x/></member></relation>"),
         "No element inside <member> allowed"},
        {"changeset child", doc("<changeset id=\"1\"><nd/></changeset>"), "Unknown element in <changeset>: nd"},
        {"discussion child", doc("<changeset><discussion><text/></discussion></changeset>"),
         "Unknown element in <discussion>: text"},
        {"comment child", doc("<changeset><discussion><comment><tag/></comment></discussion></changeset>"),
         "Unknown element in <comment>: tag"},
        {"text child",
         doc("<changeset><discussion><comment><text><b/></text></comment></discussion></changeset>"),
         "No element in <text> allowed"},
        {"id", doc("<node id=\"abc\" lat=\"1\" lon=\"1\"/>"), "illegal id"},
        {"nd ref", doc("<way id=\"1\"><nd ref=\"12x\"/></way>"), "illegal id"},
        {"latitude", doc("<node id=\"1\" lat=\"1.2.3\" lon=\"1\"/>"), "characters after coordinate"},
        {"longitude", doc("<node id=\"1\" lat=\"1\" lon=\"east\"/>"), "wrong format for coordinate"},
        {"nd position", doc("<way id=\"1\"><nd ref=\"1\" lat=\"--1\"/></way>"), "wrong format for coordinate"},
        {"plus sign", doc("<node id=\"1\" lat=\"+1\" lon=\"1\"/>"), "wrong format for coordinate"},
        {"way position", doc("<way id=\"1\" lon=\"1x\"/>"), "characters after coordinate"},
        {"visible", doc("<node id=\"1\" visible=\"maybe\"/>"), "Unknown value for visible attribute"},
        {"version", doc("<node id=\"1\" version=\"v2\"/>"), "illegal version"},
        {"timestamp", doc("<way id=\"1\" timestamp=\"yesterday\"/>"), "can not parse timestamp"},
        {"month 13", doc("<way id=\"1\" timestamp=\"2020-13-01T00:00:00Z\"/>"), "can not parse timestamp"},
        {"before 1900", doc("<way id=\"1\" timestamp=\"1899-12-31T23:59:59Z\"/>"), "can not parse timestamp"},
        {"day 30 of February", doc("<way id=\"1\" timestamp=\"2020-02-30T00:00:00Z\"/>"), "can not parse timestamp"},
        {"cut timestamp", doc("<way id=\"1\" timestamp=\"2020-02-0\"/>"), "can not parse timestamp"},
        {"timestamp and more", doc("<way id=\"1\" timestamp=\"2020-02-01T00:00:00Zx\"/>"), "garbage after timestamp"},
        {"changeset", doc("<way id=\"1\" changeset=\"4294967295\"/>"), "illegal changeset"},
        {"user id", doc("<way id=\"1\" uid=\" 5\"/>"), "illegal user id"},
        {"tag value", doc(node + "><tag k=\"name\" v=\"" + std::string(1025, 'v') + "\"/></node>"),
         "OSM tag value is too long"},
        {"tag key", doc("<way id=\"1\"><tag k=\"" + std::string(1025, 'k') + "\" v=\"v\"/></way>"),
         "OSM tag key is too long"},
        {"role",
         doc("<relation id=\"1\"><member type=\"way\" ref=\"1\" role=\"" + std::string(1025, 'r') +
             "\"/></relation>"),
         "OSM relation member role is too long"},
    };
}

// An object, one line: its attributes, tags, nodes and members.
std::string describe(const osmium::OSMObject& o)
{
    std::ostringstream out;
    // The fields have fixed places and the user, which may hold spaces, comes last of them. The
    // time stamp is written as seconds since 1970, so a test can look for a number instead of a
    // date.
    out << osmium::item_type_to_name(o.type()) << ' ' << o.id() << ' ' << o.version() << ' ' << o.visible() << ' '
        << o.changeset() << ' ' << o.uid() << ' ' << o.timestamp().seconds_since_epoch() << ' ' << o.user();
    // The casts in this function are valid only because the item's type has been checked first.
    if (o.type() == osmium::item_type::node)
        out << ' ' << static_cast<const osmium::Node&>(o).location();
    for (const osmium::Tag& t : o.tags())
        out << ' ' << t.key() << '=' << t.value();
    // A node reference is written with its own position, so a lat and lon given on an nd element
    // are compared as well.
    if (o.type() == osmium::item_type::way)
        for (const osmium::NodeRef& r : static_cast<const osmium::Way&>(o).nodes())
            out << " n" << r.ref() << r.location();
    // The member's type is a single letter before its reference, so node 7 and way 7 differ in the
    // text. The order of members is kept, as it carries meaning.
    if (o.type() == osmium::item_type::relation)
        for (const osmium::RelationMember& m : static_cast<const osmium::Relation&>(o).members())
            out << ' ' << osmium::item_type_to_char(m.type()) << m.ref() << ':' << m.role();
    out << '\n';
    return out.str();
}

// The objects a read hands on, one line each, and the error that ends it
// (empty when none); every hand-on comes on the calling thread.
struct ReadObjects {
    std::string objects, error;
};

ReadObjects read_objects(const std::string& path, size_t part_bytes)
{
    // Declared outside the try block, so that the objects handed on before an error are still
    // there to return with it.
    std::ostringstream out;
    ReadObjects read;
    const std::thread::id caller = std::this_thread::get_id();
    try {
        xr_read_osm_xml(
            path,
            [&](osmium::memory::Buffer& buffer) {
                // The reader may work on several threads, but the callback writes to a stream
                // without a lock. That is sound only while each call comes on the thread that
                // started the read.
                EXPECT_EQ(std::this_thread::get_id(), caller);
                // Objects must be described before the callback returns; only the text is kept,
                // never a reference into the buffer.
                for (const osmium::OSMObject& o : buffer.select<osmium::OSMObject>())
                    out << describe(o);
            },
            part_bytes);
    } catch (const std::exception& e) {
        // This is the bare reason. The path and "is not valid OSM data" stand in front of it only
        // in errors that come through xr_read_osm_with or xr_read_osm.
        read.error = e.what();
    }
    read.objects = out.str();
    return read;
}

class OsmXmlReader : public ::testing::Test {
protected:
    // Reads with both readers; the streaming one's dump.
    std::string read_both(const std::string& path)
    {
        XrOsmData streamed, osmium;
        std::string error;
        // EXPECT and not ASSERT, since a fatal assertion cannot be used in a function that returns
        // a value. After a failed read the comparison below still runs.
        EXPECT_TRUE(xr_read_osm_with(path, XrOsmXmlReader::streaming, streamed, error)) << error;
        EXPECT_TRUE(xr_read_osm_with(path, XrOsmXmlReader::osmium, osmium, error)) << error;
        const std::string a = dump(streamed), b = dump(osmium);
        // Comparing inside EXPECT_TRUE keeps a failure short: EXPECT_EQ would print both dumps in
        // full, and they can run to hundreds of kilobytes.
        EXPECT_TRUE(a == b) << "streaming:\n" << a.substr(0, 2000) << "\nosmium:\n" << b.substr(0, 2000);
        return a;
    }
    // Compiles the file through each reader; the two folders' bytes match.
    void compile_both(const std::string& path, const std::string& name)
    {
        // One entry for each reader, in the order of the readers array.
        std::map<std::string, std::string> folders[2];
        const XrOsmXmlReader readers[] = {XrOsmXmlReader::streaming, XrOsmXmlReader::osmium};
        for (int i = 0; i < 2; ++i) {
            XrOsmData data;
            std::string error;
            ASSERT_TRUE(xr_read_osm_with(path, readers[i], data, error)) << error;
            // The index keeps the folders apart, as in grid0 and grid1, while options.name is the
            // same for both, so the name gives the compiled bytes no reason to differ.
            const std::string out = root.dir() + "/out/" + name + std::to_string(i);
            XrCompileOptions options;
            options.name = name;
            XrCompileStats stats;
            ASSERT_TRUE(xr_compile_map(data, out, options, stats, error)) << error;
            folders[i] = folder_bytes(out);
        }
        // Without this, two compiles that wrote nothing would pass as equal.
        EXPECT_FALSE(folders[0].empty());
        EXPECT_TRUE(folders[0] == folders[1]) << name;
    }

    // GoogleTest builds a new fixture for each test, so each test has a root of its own and may
    // reuse names such as /in/grid.osm.
    XrTempRoot root;
};

TEST_F(OsmXmlReader, ReadsWhatLibosmiumReads)
{
    OsmText grid = road_grid(6);
    // The grid's text without its opening lines, to be put behind another opening. This holds only
    // while OsmText opens its text with as many bytes as HEAD has.
    const std::string body = grid.text().substr(std::string(HEAD).size());
    struct Case {
        const char* name;
        std::string text;
    };
    // The differences between the readers are looked for file by file; what is checked is that
    // both give the same dump, not what the dump is, apart from the odd file below.
    const Case cases[] = {
        {"grid.osm", grid.text()},
        // Attributes of every kind, entities and character references,
        // comments, a processing instruction, bounds, a changeset with its
        // discussion, an element of no known kind; nodes without a
        // position or with half of one, a later copy of an
        // id; tags before, between and after a way's nodes and a
        // relation's members.
        {"odd.osm",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!-- remark -->\n<?pi data?>\n"
         "<osm version=\"0.6\" generator=\"x\" upload=\"false\" other=\"1\">\n"
         " <bounds minlat=\"59.9\" minlon=\"24.9\" maxlat=\"60.1\" maxlon=\"25.1\"/>\n"
         " <changeset id=\"5\" min_lat=\"bad\"><tag k=\"a\" v=\"b\"/><discussion><comment date=\"x\">"
         "<text>hello</text></comment></discussion></changeset>\n"
         " <whatever a=\"b\">some text</whatever>\n"
         " <node id=\"1\" version=\"3\" changeset=\"9\" timestamp=\"2020-01-02T03:04:05Z\" uid=\"7\" user=\"me\""
         " visible=\"true\" lat=\"60.0000001\" lon=\"25.0000001\"><tag k=\"name\" v=\"A &amp; B &lt;&#x4E2D;&#65;\"/>"
         "<tag k=\"place\" v=\"town\"/><tag k=\"place\" v=\"city\"/></node>\n"
         " <node id=\"2\" lat=\"60.001\" lon=\"25.001\" visible=\"false\"/>\n"
         " <node id=\"4\"/>\n <node id=\"5\" lat=\"60\"/>\n <node id=\"-6\" lat=\"-60.5\" lon=\"-179.9999999\"/>\n"
         " <node id=\"7\" lat=\"60.002\" lon=\"25.002\"/>\n <node id=\"8\" lat=\"60.003\" lon=\"25.003\"/>\n"
         " <node id=\"2\" lat=\"60.004\" lon=\"25.004\"/>\n <node id=\"9\" lat=\"6.0e1\" lon=\"25.005\"/>\n"
         " <way id=\"10\"><tag k=\"highway\" v=\"residential\"/><nd ref=\"1\"/><nd ref=\"2\" lat=\"1\" lon=\"2\"/>"
         "<tag k=\"name\" v=\"Split\"/><nd ref=\"7\"/><bbox/></way>\n"
         " <way id=\"11\"><nd ref=\"7\"/><nd ref=\"8\"/></way>\n"
         " <way id=\"12\"><nd ref=\"8\"/><nd ref=\"9\"/><nd ref=\"1\"/><nd ref=\"8\"/></way>\n"
         " <relation id=\"20\"><member type=\"way\" ref=\"11\" role=\"outer\"/><tag k=\"type\" v=\"multipolygon\"/>"
         "<member type=\"way\" ref=\"12\" role=\"outer\"/><tag k=\"natural\" v=\"water\"/><bounds/></relation>\n"
         " <relation id=\"21\"><member type=\"w\" ref=\"10\" role=\"from\"/><member type=\"n\" ref=\"7\" role=\"via\"/>"
         "<member type=\"relation\" ref=\"20\"/><member type=\"way\" ref=\"10\" role=\"to\"/>"
         "<tag k=\"type\" v=\"restriction\"/><tag k=\"restriction\" v=\"only_straight_on\"/></relation>\n"
         "</osm>\n"},
        // A change file: its deleted objects are read as well.
        {"change.osm",
         "<osmChange version=\"0.6\"><create><node id=\"1\" lat=\"1\" lon=\"2\"><tag k=\"place\" v=\"town\"/></node>"
         "</create><modify><way id=\"3\"><nd ref=\"1\"/><tag k=\"highway\" v=\"primary\"/></way></modify>"
         "<delete><node id=\"2\" lat=\"1.5\" lon=\"2.5\"/></delete></osmChange>"},
        // The same data laid out without line breaks and with long runs of
        // space, so that elements straddle the reader's pieces.
        {"spaced.osm", std::string(HEAD) + std::string(70000, ' ') + body},
        {"empty.osm", "<osm version=\"0.6\"/>"},
        // Names as long as the builders take, and a user name longer.
        {"long.osm", std::string(HEAD) + "<way id=\"1\" user=\"" + std::string(5000, 'u') + "\"><tag k=\"" +
                         std::string(1024, 'k') + "\" v=\"" + std::string(1024, 'v') +
                         "\"/><tag k=\"highway\" v=\"primary\"/><nd ref=\"1\"/></way></osm>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The files stay in the root after the loop, and odd.osm is read again from there.
        read_both(root.write_file(std::string("/in/") + c.name, c.text));
    }
    // What the odd file gives, beyond being the same for both readers.
    const std::string odd = read_both(root.dir() + "/in/odd.osm");
    // Node 1 has a place tag and so comes out as a point as well as a node.
    EXPECT_NE(odd.find("point 1 "), std::string::npos) << odd;
    // The value "A &amp; B &lt;&#x4E2D;&#65;" has to arrive decoded, U+4E2D as its three UTF-8
    // bytes. The place is city because the later of two equal keys wins. The literal is split
    // before the A, which would otherwise be taken as another digit of the hex escape.
    EXPECT_NE(odd.find("A & B <\xE4\xB8\xAD" "A|place|city|"), std::string::npos) << odd;
    // Node 4 has neither lat nor lon, and a node without a position is not kept.
    EXPECT_EQ(odd.find("node 4 "), std::string::npos) << odd;
    // From way 10 over node 7 to way 10, with 1 for an "only" restriction. Two of the relation's
    // members give their type as the single letters w and n, so this also shows that the short
    // form is read.
    EXPECT_NE(odd.find("restriction 21 10 7 10 1"), std::string::npos) << odd;
}

// Ways and tagged nodes come out in id order, the later copy of an id
// winning, whether the file lists them in order or not.
TEST_F(OsmXmlReader, KeepsObjectsInIdOrderTheLaterCopyOfAnIdWinning)
{
    // The two nodes that each road below runs between. They carry no tags, so they add no point
    // lines.
    const std::string nodes = " <node id=\"1\" lat=\"60\" lon=\"25\"/>\n <node id=\"2\" lat=\"60.1\" lon=\"25\"/>\n";
    auto cafe = [](int id, const char* name) {
        return " <node id=\"" + std::to_string(id) + "\" lat=\"60\" lon=\"25.5\"><tag k=\"amenity\" v=\"cafe\"/>" +
               "<tag k=\"name\" v=\"" + name + "\"/></node>\n";
    };
    auto road = [](int id, const char* name) {
        return " <way id=\"" + std::to_string(id) + "\"><nd ref=\"1\"/><nd ref=\"2\"/>" +
               "<tag k=\"highway\" v=\"primary\"/><tag k=\"name\" v=\"" + name + "\"/></way>\n";
    };
    const std::string in_order = std::string(HEAD) + nodes + cafe(5, "A") + cafe(7, "B") + road(10, "X") +
                                 road(12, "Y") + "</osm>\n";
    const std::string expected = read_both(root.write_file("/in/ordered.osm", in_order));
    // The text spans a line break, so it is found only if way 12 comes directly after way 10.
    EXPECT_NE(expected.find("way 10 highway|primary|name|X| 1 2\nway 12 highway|primary|name|Y| 1 2\n"),
              std::string::npos)
        << expected;
    EXPECT_NE(expected.find("point 5 25.5 60 amenity|cafe|name|A|\npoint 7 25.5 60 amenity|cafe|name|B|\n"),
              std::string::npos)
        << expected;
    // The same objects with ids falling and with ids 7 and 12 given twice. The early copies are
    // named "old", so a dump equal to the ordered file's proves both the sorting and that nothing
    // of the first copies is left.
    const std::string shuffled = std::string(HEAD) + nodes + cafe(7, "old") + cafe(5, "A") + cafe(7, "B") +
                                 road(12, "old") + road(10, "X") + road(12, "Y") + "</osm>\n";
    EXPECT_EQ(read_both(root.write_file("/in/shuffled.osm", shuffled)), expected);
}

// Tags come out in key order with a key's later value, however many an
// object has.
TEST_F(OsmXmlReader, KeepsTagsInKeyOrderHoweverMany)
{
    // The counts lie on both sides of 32 and well beyond it, so a change of method for objects
    // with many tags would show here.
    for (const int count : {2, 31, 32, 33, 80}) {
        SCOPED_TRACE(count);
        // Keys in falling order, the first repeated last with another value.
        std::string tags, expected = "amenity|cafe|";
        // Adding 100 gives all keys three digits, from key100 to key179 at most. The order of the
        // text is then the order of the numbers, which key9 and key10 would break.
        for (int k = count - 1; k >= 0; --k)
            tags += "<tag k=\"key" + std::to_string(100 + k) + "\" v=\"" + std::to_string(k) + "\"/>";
        // The highest key was written first and is now written again, far from its first copy.
        // With a count of 2 the keys come as key101, key100, key101, amenity and have to end as
        // amenity=cafe, key100=0, key101=last.
        tags += "<tag k=\"key" + std::to_string(100 + count - 1) + "\" v=\"last\"/><tag k=\"amenity\" v=\"cafe\"/>";
        // Builds the expected block in rising order, behind amenity, which sorts before the other
        // keys.
        for (int k = 0; k < count; ++k)
            expected += "key" + std::to_string(100 + k) + "|" + (k == count - 1 ? "last" : std::to_string(k)) + "|";
        const std::string text =
            std::string(HEAD) + " <node id=\"1\" lat=\"60\" lon=\"25\">" + tags + "</node>\n</osm>\n";
        const std::string dumped = read_both(root.write_file("/in/tags.osm", text));
        // The line break at the end is part of the search, so a tag too many at the end of the
        // block fails as well.
        EXPECT_NE(dumped.find("point 1 25 60 " + expected + "\n"), std::string::npos) << dumped;
    }
}

// The objects are those libosmium's reader builds, with every attribute
// (time stamps, versions, changesets, users), whether the file is read
// whole or in parts by the quick reader or expat.
TEST_F(OsmXmlReader, BuildsTheObjectsLibosmiumBuilds)
{
    std::string text = std::string(HEAD);
    // Dates at the edges of what is taken: a leap second, a date before 1970, a 29 February in a
    // year that has none, and 2106-02-07T06:28:16Z, which is 2 to the power of 32 seconds after
    // 1970 and so one more than 32 bits hold.
    const char* const stamps[] = {"2020-02-29T23:59:60Z", "1900-01-01T00:00:00Z", "2106-02-07T06:28:16Z",
                                  "2021-02-29T12:00:00Z", "2020-01-02T03:04:05Z", "1970-01-01T00:00:00Z",
                                  "2000-12-31T23:59:59Z", "2024-03-01T00:00:00Z"};
    // Spellings of numbers that a quick parser could take differently: leading zeros, a plus sign,
    // -1, the largest value taken, and numbers of nine and of ten digits.
    const char* const numbers[] = {"0", "007", "+5", "4294967294", "-1", "123456789", "1234567890", "999999999"};
    for (int i = 0; i < 8; ++i) {
        const std::string n = std::to_string(i + 1);
        // The three indexes run through the table from different starts, so each spelling is used
        // once as a version, once as a changeset and once as a user id.
        text += " <node id=\"" + n + "\" version=\"" + numbers[i] + "\" changeset=\"" + numbers[7 - i] + "\" uid=\"" +
                numbers[(i + 3) % 8] + "\" timestamp=\"" + stamps[i] + "\" user=\"J&#xFC;rgen &amp; \xD0\x94 " + n +
                "\" visible=\"" + (i % 2 != 0 ? "true" : "false") + "\" lat=\"" + std::to_string(i) + ".5\" lon=\"-" +
                std::to_string(i) + ".25e0\"><tag k=\"name\" v=\"a\tb\r\nc &#x1F600;\"/></node>\n";
    }
    // A negative id, an empty tag value, a reference with a position next to one without, and a
    // member without a role.
    text += " <way id=\"-9\" version=\"3\"><nd ref=\"1\" lat=\"1\" lon=\"2\"/><nd ref=\"2\"/>"
            "<tag k=\"k\" v=\"\"/></way>\n"
            " <relation id=\"10\" timestamp=\"2010-10-10T10:10:10Z\"><member type=\"node\" ref=\"1\" role=\"r\"/>"
            "<member type=\"w\" ref=\"-9\"/></relation>\n</osm>\n";
    // Large enough to be read in parts.
    std::string big = text.substr(0, text.rfind(" <way"));
    // Fills up to 300 KiB with plain nodes. The months run from 01 to 09 and the days from 10 to
    // 19, so the dates are all real ones whatever i is.
    for (int i = 0; big.size() < (size_t(300) << 10); ++i)
        big += " <node id=\"" + std::to_string(100 + i) + "\" version=\"1\" changeset=\"" + std::to_string(i) +
               "\" timestamp=\"2019-0" + std::to_string(1 + i % 9) + "-1" + std::to_string(i % 10) +
               "T01:02:03Z\" user=\"u\" uid=\"" + std::to_string(i) + "\" lat=\"1\" lon=\"1\"/>\n";
    big += text.substr(text.rfind(" <way"));
    for (const std::string& t : {text, big}) {
        const std::string path = root.write_file("/in/attributes.osm", t);
        std::string expected;
        // The expectation comes straight from libosmium's reader, with the format named, and is
        // written by the same describe as the objects under test.
        osmium::io::Reader reader(osmium::io::File(path, "osm"));
        // The reader returns an invalid buffer at the end of the data, which tests as false and
        // ends the loop.
        while (osmium::memory::Buffer buffer = reader.read())
            for (const osmium::OSMObject& o : buffer.select<osmium::OSMObject>())
                expected += describe(o);
        // Closed by hand because close can throw an error that the destructor would have to
        // swallow.
        reader.close();
        // Pins what the odd spellings become for node 4, where i is 3. Version 4294967294 loses
        // its top bit and gives 2147483646, changeset -1 gives 0, and 2021-02-29T12:00:00Z rolls
        // over to noon on 1 March, 1614600000. Should libosmium change this, the test stops here
        // and not in a comparison further down.
        ASSERT_NE(expected.find("node 4 2147483646 1 0 1234567890 1614600000 "), std::string::npos)
            << expected.substr(0, 2000);
        // A size of 0 reads the file whole. Parts of 64 bytes are shorter than most of the
        // elements, so cuts fall inside them again and again.
        for (const size_t part_bytes : {size_t(0), size_t(64), size_t(4096)}) {
            const ReadObjects read = read_objects(path, part_bytes);
            EXPECT_EQ(read.error, "");
            EXPECT_TRUE(read.objects == expected) << part_bytes << "\n" << read.objects.substr(0, 3000) << "\n"
                                                   << expected.substr(0, 3000);
        }
    }
}

TEST_F(OsmXmlReader, CompiledMapsAreTheSameThroughBothReaders)
{
    // Both compiles put their folders in here.
    fs::create_directories(root.dir() + "/out");
    const OsmText grid = road_grid(60);
    // Guards the premise of the test: should the grid shrink below 256 KiB, this fails instead of
    // letting the test check less than it says.
    ASSERT_GT(grid.text().size(), size_t(256) << 10); // several pieces of the streaming reader
    compile_both(root.write_file("/in/grid.osm", grid.text()), "grid");
    compile_both(XR_ATLANTIS_OSM, "atlantis");
}

TEST_F(OsmXmlReader, HandsOnObjectsAFewAtATimeInFileOrder)
{
    const std::string text = road_grid(60).text();
    const std::string path = root.write_file("/in/grid.osm", text);
    // How often the callback ran and the most bytes it was handed at once.
    size_t calls = 0, largest = 0;
    std::vector<std::int64_t> ids;
    xr_read_osm_xml(path, [&](osmium::memory::Buffer& buffer) {
        ++calls;
        // committed() counts the bytes of the finished objects in the buffer, which is the memory
        // one hand-on holds.
        largest = std::max(largest, buffer.committed());
        // Nodes count as positive, ways and relations as negative, so that a node and a way with
        // the same number are not mistaken for each other. This works because the grid's ids are
        // all above zero.
        for (const osmium::OSMObject& o : buffer.select<osmium::OSMObject>())
            ids.push_back(o.type() == osmium::item_type::node ? o.id() : -o.id());
    });
    // What the file holds, in its order.
    std::vector<std::int64_t> expected;
    // A plain text search finds what the file holds, independently of any XML reader. End tags do
    // not match, since a slash follows their bracket.
    for (size_t at = text.find('<'); at != std::string::npos; at = text.find('<', at + 1)) {
        const bool node = text.compare(at, 6, "<node ") == 0;
        if (node || text.compare(at, 5, "<way ") == 0 || text.compare(at, 10, "<relation ") == 0) {
            // Skips the four characters of id=" and lets strtoll stop at the closing quote. The
            // search starts at the element, so it relies on each of these elements having an id.
            const std::int64_t id = std::strtoll(text.c_str() + text.find("id=\"", at) + 4, nullptr, 10);
            expected.push_back(node ? id : -id);
        }
    }
    EXPECT_EQ(ids, expected);
    // Together these two say that the file comes in several small pieces: a reader that collected
    // all objects and handed them on at once would fail both.
    EXPECT_GT(calls, 3u);
    EXPECT_LT(largest, size_t(64) << 10);
}

TEST_F(OsmXmlReader, BadFilesFailAlikeThroughBothReaders)
{
    // Made beforehand, so that a missing parent folder is not why a compile fails, and so that the
    // last check of the test has a folder to look at.
    fs::create_directories(root.dir() + "/out");
    for (const BadFile& c : bad_files()) {
        SCOPED_TRACE(c.name);
        const std::string path = root.write_file(std::string("/in/") + c.name + ".osm", c.text);
        XrOsmData a, b;
        std::string streamed, osmium;
        EXPECT_FALSE(xr_read_osm_with(path, XrOsmXmlReader::streaming, a, streamed));
        EXPECT_FALSE(xr_read_osm_with(path, XrOsmXmlReader::osmium, b, osmium));
        // The messages have to be equal to the letter, including any position in the file that
        // they name.
        EXPECT_EQ(streamed, osmium);
        // Searching backwards from position 0 can match only at the very start, so this tests for
        // a prefix.
        EXPECT_EQ(streamed.rfind(path + " is not valid OSM data: ", 0), 0u) << streamed;
        EXPECT_NE(streamed.find(c.error), std::string::npos) << streamed;
        // The compile fails with the reader's reason and leaves no folder.
        const std::string out = root.dir() + "/out/" + c.name;
        std::string error;
        XrCompileStats stats;
        // The compile's own error may say more than the reader's, so the reader's message is only
        // looked for inside it.
        EXPECT_FALSE(xr_compile_osm_file(path, out, XrCompileOptions(), stats, error));
        EXPECT_NE(error.find(streamed), std::string::npos) << error;
        EXPECT_FALSE(fs::exists(out));
    }
    // Catches what the check of each folder cannot: anything left behind under some other name.
    EXPECT_TRUE(fs::is_empty(root.dir() + "/out"));
}

// A file read in parts on several cores gives what it gives read whole:
// the same objects in the same order, also where a cut falls inside a
// comment whose lines begin like objects, and a bad file the same error
// (after at least the objects that a whole read hands on before it).
TEST_F(OsmXmlReader, ReadInPartsAsReadWhole)
{
    const std::string grid = road_grid(60).text();
    // Goes from a way in the second half back to the line break before it. The comment is then put
    // in between two elements and never inside a tag.
    const size_t middle = grid.rfind('\n', grid.find("<way", grid.size() / 2));
    ASSERT_NE(middle, std::string::npos);
    // The bad files, joined by two good ones whose empty error marks them as such.
    std::vector<BadFile> files = bad_files();
    files.push_back({"grid", grid, ""});
    // If a part began at the node line inside the comment and took it for an object, there would
    // be one node 7 more than in the whole read, and the comparison would fail.
    files.push_back({"comment", grid.substr(0, middle) + "\n<!--\n<node id=\"7\" lat=\"1\" lon=\"1\"/>\n-->" +
                                    grid.substr(middle),
                     ""});
    for (const BadFile& f : files) {
        SCOPED_TRACE(f.name);
        const std::string path = root.write_file(std::string("/in/") + f.name + ".osm", f.text);
        // The read of the whole file is the measure for the reads in parts.
        const ReadObjects whole = read_objects(path, 0);
        EXPECT_EQ(whole.error.empty(), *f.error == 0) << whole.error;
        for (const size_t part_bytes : {size_t(64), size_t(4096)}) {
            const ReadObjects parts = read_objects(path, part_bytes);
            EXPECT_EQ(parts.error, whole.error) << part_bytes;
            if (whole.error.empty()) {
                EXPECT_TRUE(parts.objects == whole.objects) << part_bytes;
            } else {
                // The objects of the whole read must be the beginning of what the parts gave. More
                // may follow, since the parts can hand on objects that a whole read does not reach
                // before its error.
                EXPECT_EQ(parts.objects.compare(0, whole.objects.size(), whole.objects), 0) << part_bytes;
            }
        }
        if (*f.error == 0) {
            // Way 200059 is the grid's last column, 200000 + 59. Finding it shows that the equal
            // results are full ones and not both cut short or empty.
            EXPECT_NE(whole.objects.find("way 200059 "), std::string::npos);
        }
    }
}

// Where libosmium's reader fails, the streaming one does not: ids at the
// ends of the 64-bit range are read, and a coordinate past the 32-bit range
// (which libosmium wraps round) is refused naming its object.
TEST_F(OsmXmlReader, ReadsExtremeIdsAndNamesTheObjectOfAHugeCoordinate)
{
    // The largest and the smallest signed 64-bit number, each used as an id and as a reference, so
    // that neither parsing nor sorting may overflow on them.
    const std::string ids = std::string(HEAD) +
                            " <node id=\"9223372036854775807\" lat=\"60\" lon=\"25\"/>\n"
                            " <node id=\"-9223372036854775808\" lat=\"60.001\" lon=\"25\"/>\n"
                            " <way id=\"9223372036854775807\"><nd ref=\"-9223372036854775808\"/>"
                            "<nd ref=\"9223372036854775807\"/><tag k=\"highway\" v=\"primary\"/></way>\n"
                            " <relation id=\"9223372036854775807\"><member type=\"way\" ref=\"9223372036854775807\""
                            " role=\"from\"/><member type=\"node\" ref=\"9223372036854775807\" role=\"via\"/>"
                            "<member type=\"way\" ref=\"9223372036854775807\" role=\"to\"/>"
                            "<tag k=\"type\" v=\"restriction\"/><tag k=\"restriction\" v=\"no_u_turn\"/></relation>\n"
                            "</osm>\n";
    const std::string path = root.write_file("/in/ids.osm", ids);
    XrOsmData data;
    std::string error;
    ASSERT_TRUE(xr_read_osm(path, data, error)) << error;
    // The smallest id comes first although the file gives it second. Node positions are whole
    // numbers of ten-millionths of a degree, so latitude 60.001 is 600010000.
    EXPECT_EQ(dump(data), "node -9223372036854775808 250000000 600010000\n"
                          "node 9223372036854775807 250000000 600000000\n"
                          "way 9223372036854775807 highway|primary| -9223372036854775808 9223372036854775807\n"
                          "restriction 9223372036854775807 9223372036854775807 9223372036854775807 "
                          "9223372036854775807 0\n");
    // One past is still no id.
    const std::string past =
        root.write_file("/in/past.osm", std::string(HEAD) + "<node id=\"9223372036854775808\" lat=\"1\" lon=\"1\"/>"
                                                             "</osm>");
    EXPECT_FALSE(xr_read_osm(past, data, error));
    // The number is quoted as it stands in the file; a wrapped or clamped value would not match.
    EXPECT_NE(error.find("illegal id: '9223372036854775808'"), std::string::npos) << error;

    struct Case {
        const char* name;
        const char* element;
        // The full reason, compared for equality below and not just searched for.
        const char* error;
    };
    // The message repeats the number as written, even 60.0E26949, whose exponent no double holds.
    // 214.7483648 degrees times ten million is 2147483648, the first value past a signed 32-bit
    // number. In the second case the id comes after the bad longitude and must still be named, and
    // the range is reported although the version is no number either. A reference is named
    // together with its way.
    const Case cases[] = {
        {"latitude", "<node id=\"7\" lat=\"1e308\" lon=\"25\"/>", "node 7: latitude 1e308 is not between -90 and 90"},
        {"longitude named by a later id", "<node lon=\"-9999999999e9\" lat=\"60\" id=\"8\" version=\"x\"/>",
         "node 8: longitude -9999999999e9 is not between -180 and 180"},
        {"past 32 bits", "<node id=\"9\" lat=\"214.7483648\" lon=\"25\"/>",
         "node 9: latitude 214.7483648 is not between -90 and 90"},
        {"way", "<way id=\"5\" lat=\"60.0E26949\"/>", "way 5: latitude 60.0E26949 is not between -90 and 90"},
        {"nd", "<way id=\"5\"><nd lon=\"1e10\" ref=\"3\"/></way>",
         "way 5, node 3: longitude 1e10 is not between -180 and 180"},
        {"bounds", "<bounds minlat=\"1\" maxlat=\"1e99\"/>", "bounds: latitude 1e99 is not between -90 and 90"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case writes over the same file; the previous one has been read by then.
        const std::string bad = root.write_file("/in/bad.osm", std::string(HEAD) + c.element + "\n</osm>\n");
        EXPECT_FALSE(xr_read_osm(bad, data, error));
        EXPECT_EQ(error, bad + " is not valid OSM data: " + c.error);
    }
}

// Markup that goes on (an attribute, a comment) is refused once it passes
// a megabyte, as it comes in: a writer that would go on for 64 MiB is
// stopped after a few.
TEST_F(OsmXmlReader, RefusesOverlongMarkupAsItComesIn)
{
    // A named pipe holds little and makes its writer wait, so the number of bytes written shows
    // how far the reader went before it gave up.
    const std::string fifo = root.dir() + "/in/endless.osm";
    fs::create_directories(root.dir() + "/in");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    struct Case {
        const char* name;
        const char* head;
    };
    // Each opening leaves a quote or a comment without an end, so the block of letters that
    // follows, however often repeated, stays one piece of markup.
    const Case cases[] = {
        {"tag value", "<node id=\"1\" lat=\"1\" lon=\"1\"><tag k=\"name\" v=\""},
        {"unknown attribute", "<node id=\"1\" lat=\"1\" lon=\"1\" note=\""},
        {"comment", "<node id=\"1\" lat=\"1\" lon=\"1\"/>\n<!-- "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Changed only by the writer thread and looked at only after the join, so it needs no
        // lock.
        size_t written = 0;
        std::thread writer([&] {
            // A reader that has gone makes the write fail, not the process.
            sigset_t pipe;
            // The mask belongs to the calling thread alone. With SIGPIPE blocked, a write to a
            // pipe without a reader returns an error, and the loop ends on it.
            sigemptyset(&pipe);
            sigaddset(&pipe, SIGPIPE);
            pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
            // Opening a pipe for writing waits until someone opens it for reading. The writer
            // therefore needs a thread of its own, next to the read below.
            const int fd = ::open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
            ASSERT_GE(fd, 0);
            const std::string head = std::string(HEAD) + c.head;
            written += static_cast<size_t>(::write(fd, head.data(), head.size()));
            const std::string block(64 << 10, 'x');
            // The end for the case that the reader never stops: the writer then finishes by itself
            // and the size check below fails, instead of the test hanging.
            while (written < (size_t(64) << 20)) {
                const ssize_t n = ::write(fd, block.data(), block.size());
                // An interrupted write has written nothing and is simply tried again.
                if (n < 0 && errno == EINTR)
                    continue;
                if (n <= 0)
                    break;
                written += static_cast<size_t>(n);
            }
            ::close(fd);
        });
        const ReadObjects read = read_objects(fifo, 0);
        // The join makes the final count visible here, and it leaves the pipe free for the next
        // case.
        writer.join();
        EXPECT_NE(read.error.find("markup longer than 1048576 bytes"), std::string::npos) << read.error;
        // Eight megabytes leave room, above the limit of one, for what the pipe and the reader's
        // own buffers take in before the error.
        EXPECT_LT(written, size_t(8) << 20);
    }

    // A regular file, read in parts or whole, fails the same way.
    const std::string value(3 << 20, 'v');
    // Good nodes come first: everything in the grid before its first way. The overlong node then
    // stands well inside the file.
    const std::string file = root.write_file(
        "/in/long.osm", road_grid(30).text().substr(0, road_grid(30).text().find("<way")) +
                            "<node id=\"1\" lat=\"1\" lon=\"1\" note=\"" + value + "\"/>\n</osm>\n");
    XrOsmData data;
    std::string error;
    // Whole, in tiny parts, and in parts of the size named by the program's own constant. The cuts
    // must not hide how long the attribute is.
    for (const size_t part_bytes : {size_t(0), size_t(64), XR_OSM_XML_PART_BYTES}) {
        EXPECT_FALSE(xr_read_osm_with(file, XrOsmXmlReader::streaming, data, error, part_bytes));
        EXPECT_NE(error.find("markup longer than 1048576 bytes"), std::string::npos) << error;
    }
}

} // namespace

namespace {

// A compressed stream written to a file descriptor as it comes: gzip or
// bzip2, by the name's ending.
class CompressedWriter {
public:
    CompressedWriter(int fd, const std::string& name) : bzip2(name.size() > 4 && name.ends_with(".bz2"))
    {
        if (bzip2) {
            // Only on the bzip2 path does this class write to the descriptor and close it itself.
            // On the gzip path gzdopen takes it over and out stays at -1, so that it is not closed
            // twice.
            out = fd;
            // Blocks of 900 kB, no messages and the default work factor. bz_open remembers whether
            // there is a state to release later.
            bz_open = BZ2_bzCompressInit(&bz, 9, 0, 0) == BZ_OK;
        } else {
            gz = gzdopen(fd, "wb");
        }
    }
    // Leaving the scope finishes the file, which tests that look at it afterwards count on.
    // Calling close before is fine, as it does nothing the second time.
    ~CompressedWriter() { close(); }
    // A copy would finish and close the same stream and descriptor again.
    CompressedWriter(const CompressedWriter&) = delete;
    CompressedWriter& operator=(const CompressedWriter&) = delete;

    // False once the reader has gone.
    bool write(const std::string& text)
    {
        if (bzip2) {
            // bzlib's input pointer is not const, although the library only reads through it.
            bz.next_in = const_cast<char*>(text.data());
            bz.avail_in = static_cast<unsigned>(text.size());
            // One step may stop with input left once its output buffer is full, so the steps go on
            // until all input is taken or a write fails.
            while (!failed && bz.avail_in > 0)
                failed = !compress(BZ_RUN);
            return !failed;
        }
        // gzwrite returns the number of uncompressed bytes it took, or 0 on an error, so anything
        // but the full size counts as a failure.
        return gzwrite(gz, text.data(), static_cast<unsigned>(text.size())) == static_cast<int>(text.size());
    }

    void close()
    {
        // The order matters: the last compressed bytes must be written out before the descriptor
        // is closed below.
        if (bz_open) {
            // After a failed write the stream is abandoned.
            while (!failed && !compress(BZ_FINISH)) {
            }
            // Frees the compressor's memory, which is needed after a failed write too.
            BZ2_bzCompressEnd(&bz);
            bz_open = false;
        }
        if (out >= 0)
            ::close(out);
        out = -1;
        // gzclose writes what is still buffered and the trailer, then closes the descriptor.
        if (gz != nullptr)
            gzclose(gz);
        gz = nullptr;
    }

private:
    // One step of the compressor, its output written on; false while a
    // finish is still under way or after a failure (failed set).
    bool compress(int action)
    {
        char buf[1 << 16];
        // The output space starts afresh at each step, since everything from the step before has
        // already been written.
        bz.next_out = buf;
        bz.avail_out = sizeof buf;
        const int r = BZ2_bzCompress(&bz, action);
        // What the step produced, often nothing: the compressor collects a whole block before it
        // puts any out.
        const size_t n = sizeof buf - bz.avail_out;
        // A write to a pipe may take only some of the bytes, so it goes on from where the last one
        // stopped.
        for (size_t done = 0; done < n;) {
            const ssize_t w = ::write(out, buf + done, n - done);
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0) {
                failed = true;
                return false;
            }
            done += static_cast<size_t>(w);
        }
        if (r == BZ_RUN_OK || r == BZ_STREAM_END)
            return true;
        // BZ_FINISH_OK means that more output is to come: the result is false but failed stays
        // unset, and close calls again. Any other code left here is a real error and ends the
        // loops.
        failed = r != BZ_FINISH_OK;
        return false;
    }

    // Chooses the path: with it set, bz, bz_open, out and failed are in use, otherwise only gz.
    bool bzip2;
    bool failed = false;
    int out = -1;
    // Zeroed, so that bzlib finds null allocation functions and uses its own.
    bz_stream bz{};
    bool bz_open = false;
    gzFile gz = nullptr;
};

// Letters that compress little, so that a pipe holds few of them.
std::string letters(size_t size, std::uint32_t seed)
{
    // A xorshift generator: the same seed gives the same letters. The seed must not be 0, which
    // would stay 0 and give nothing but the letter a.
    std::string out(size, 'a');
    for (char& c : out) {
        seed ^= seed << 13;
        seed ^= seed >> 17;
        seed ^= seed << 5;
        c = static_cast<char>('a' + seed % 26);
    }
    return out;
}

} // namespace

// Compressed XML has the plain file's bound on markup, whatever the
// compression: refused once the markup passes a megabyte as the text
// inflates (a writer that would go on for 64 MiB is stopped after a few),
// and a small file that inflates to a 64 MiB attribute is refused as the
// plain file is.
TEST_F(OsmXmlReader, CompressedXmlHasTheSameBoundOnMarkup)
{
    fs::create_directories(root.dir() + "/in");
    struct Case {
        const char* name;
        const char* head;
    };
    const Case cases[] = {
        {"tag value", "<node id=\"1\" lat=\"1\" lon=\"1\"><tag k=\"name\" v=\""},
        {"unknown attribute", "<node id=\"1\" lat=\"1\" lon=\"1\" note=\""},
        {"comment", "<node id=\"1\" lat=\"1\" lon=\"1\"/>\n<!-- "},
    };
    for (const char* suffix : {".osm.gz", ".osm.bz2"}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(suffix) + " " + c.name);
            const std::string fifo = root.dir() + "/in/endless" + suffix;
            // The pipe is made anew for each case, and removing one that is not there is no error.
            fs::remove(fifo);
            ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
            size_t written = 0;
            std::thread writer([&] {
                sigset_t pipe;
                sigemptyset(&pipe);
                sigaddset(&pipe, SIGPIPE);
                pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
                const int fd = ::open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
                ASSERT_GE(fd, 0);
                // The name's ending picks the compression, and the writer now owns the descriptor.
                CompressedWriter out(fd, fifo);
                const std::string head = std::string(HEAD) + c.head;
                out.write(head);
                // Counts the text before compression, because the limit on markup applies to the
                // inflated text.
                written += head.size();
                // A new seed for each block. Repeated blocks would shrink to almost nothing, and
                // megabytes of text would fit into the pipe before the reader's refusal could stop
                // the writer.
                for (std::uint32_t seed = 1; written < (size_t(64) << 20); ++seed) {
                    if (!out.write(letters(64 << 10, seed)))
                        break;
                    written += 64 << 10;
                }
                out.close();
            });
            const ReadObjects read = read_objects(fifo, 0);
            writer.join();
            EXPECT_NE(read.error.find("markup longer than 1048576 bytes"), std::string::npos) << read.error;
            EXPECT_LT(written, size_t(8) << 20);
        }

        // A small file of a 64 MiB attribute after a node: the same words
        // through the compiler's reading, the same as the plain file's.
        SCOPED_TRACE(suffix);
        // A good node before the overlong one, so that there is an object to compare in the last
        // check below.
        const std::string text = std::string(HEAD) + "<node id=\"5\" lat=\"1\" lon=\"1\"/>\n" +
                                 "<node id=\"1\" lat=\"1\" lon=\"1\" note=\"" + std::string(size_t(64) << 20, 'x') +
                                 "\"/>\n</osm>\n";
        const std::string file = root.dir() + "/in/long" + suffix;
        {
            const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            ASSERT_GE(fd, 0);
            // The writer lives only in this block: its destructor finishes the file before the
            // size is taken.
            CompressedWriter out(fd, file);
            ASSERT_TRUE(out.write(text));
        }
        // The compressed file is itself smaller than the limit on markup, so a check of the file's
        // size could not refuse it.
        EXPECT_LT(fs::file_size(file), size_t(1) << 20);
        const std::string plain = root.write_file("/in/long.osm", text);
        XrOsmData data;
        std::string error, plain_error;
        EXPECT_FALSE(xr_read_osm(file, data, error));
        EXPECT_FALSE(xr_read_osm_with(plain, XrOsmXmlReader::streaming, data, plain_error, 0));
        // Cuts the plain file's path from its error and puts the compressed file's in front:
        // beyond the path, the messages must be the same.
        EXPECT_EQ(error, file + plain_error.substr(plain.size())) << plain_error;
        // Both reads hand on the node before the overlong one, and neither hands on more than the
        // other.
        EXPECT_EQ(read_objects(file, 0).objects, read_objects(plain, 0).objects);
    }
}

// An element past the bound on references is refused as the PBF reader
// refuses it, the same by every reader: the streaming one whole and in
// parts, libosmium's, and the streaming one compressed; of such an element
// the streaming reader builds one reference past the bound, however many
// follow. An element at the bound reads (a way of as many nodes, each
// once: one back and forth is kept as the steps it takes).
TEST_F(OsmXmlReader, AnElementPastTheBoundOnReferencesIsRefusedByEveryReader)
{
    struct Case {
        const char* name;
        size_t refs, members;
        const char* refusal; // null: the file reads
        bool distinct = false; // the way's nodes: each once, else back and forth between nodes 1 and 2
    };
    const Case cases[] = {
        {"a way of 110,000 references", 110000, 0, "way 10 has more than the 100000 nodes a way may have"},
        {"a way at the bound", 100000, 0, nullptr, true},
        {"a relation of 100,001 members", 2, 100001, "relation 20 has more than the 100000 members a relation may have"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The file has only nodes 1 and 2. In the case of distinct references, those from 3 on
        // name nodes that are not there, and the way must still keep them all.
        std::string text = std::string(HEAD) + "<node id=\"1\" lat=\"60\" lon=\"25\"/>\n" +
                           "<node id=\"2\" lat=\"60.01\" lon=\"25.01\"/>\n<way id=\"10\">\n";
        // Back and forth gives 1, 2, 1, 2; distinct gives 1, 2, 3 and so on up to the number of
        // references.
        for (size_t i = 0; i < c.refs; ++i)
            text += "<nd ref=\"" + std::to_string(c.distinct ? i + 1 : i % 2 + 1) + "\"/>\n";
        // The highway tag makes this a road, so a way that reads is found among the kept ways. The
        // relation is written in each case, without members where the case asks for none.
        text += "<tag k=\"highway\" v=\"residential\"/>\n</way>\n<relation id=\"20\">\n";
        for (size_t i = 0; i < c.members; ++i)
            text += "<member type=\"way\" ref=\"10\" role=\"outer\"/>\n";
        text += "<tag k=\"type\" v=\"route\"/>\n</relation>\n</osm>\n";
        const std::string plain = root.write_file("/in/bound.osm", text);
        std::vector<std::string> compressed;
        for (const char* suffix : {".osm.gz", ".osm.bz2"}) {
            compressed.push_back(root.dir() + "/in/bound" + suffix);
            const int fd = ::open(compressed.back().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            ASSERT_GE(fd, 0);
            // Destroyed at the end of each pass, which finishes the compressed file before it is
            // read.
            CompressedWriter out(fd, compressed.back());
            ASSERT_TRUE(out.write(text));
        }
        struct Reader {
            const char* name;
            // A reference into strings declared above. The vector of compressed paths must not
            // grow once the readers are listed, or these would dangle.
            const std::string& path;
            XrOsmXmlReader reader;
            size_t part_bytes;
        };
        const Reader readers[] = {
            {"streaming, whole", plain, XrOsmXmlReader::streaming, 0},
            {"streaming, in parts", plain, XrOsmXmlReader::streaming, size_t(64) << 10},
            {"libosmium's", plain, XrOsmXmlReader::osmium, 0},
            {"gzip", compressed[0], XrOsmXmlReader::streaming, 0},
            {"bzip2", compressed[1], XrOsmXmlReader::streaming, 0},
        };
        for (const Reader& r : readers) {
            SCOPED_TRACE(r.name);
            XrOsmData data;
            std::string error;
            const bool read = xr_read_osm_with(r.path, r.reader, data, error, r.part_bytes);
            if (c.refusal != nullptr) {
                EXPECT_FALSE(read);
                // Equal in full for all readers but for the path, so the wording cannot drift
                // apart between them.
                EXPECT_EQ(error, r.path + " is not valid OSM data: " + c.refusal);
                continue;
            }
            ASSERT_TRUE(read) << error;
            ASSERT_EQ(data.ways.size(), 1u);
            // None of the references may be dropped or merged at the bound itself.
            EXPECT_EQ(data.ways[0].refs.size(), c.refs);
        }
        if (c.refusal == nullptr)
            continue;
        size_t built = 0;
        // Called without a try block: the streaming reader hands on the element cut short and does
        // not throw. The refusal seen above comes from the reading built on top of it.
        xr_read_osm_xml(
            plain,
            [&](osmium::memory::Buffer& buffer) {
                for (const osmium::Way& w : buffer.select<osmium::Way>())
                    built = std::max(built, w.nodes().size());
                for (const osmium::Relation& r : buffer.select<osmium::Relation>())
                    built = std::max(built, r.members().size());
            },
            0);
        // One reference past the bound is enough to tell that it was passed: of the 110,000 in the
        // first case 100,001 are built and the rest take no memory.
        EXPECT_EQ(built, XR_OSM_MAX_REFERENCES + 1);
    }
}

