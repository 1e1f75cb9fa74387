// The quick reader of OSM files' XML against expat: what it reads gives
// expat's events; what it does not read, well-formed or not, it leaves to
// expat.
#include <gtest/gtest.h>

#include <string>

#include "tools/mapgen/xr_xml_events_test.h"

namespace {

// Runs two tables of named XML texts through the helpers xr_expat_events and xr_quick_events,
// which return whether the text was read and fill a string with its events. The first test takes
// expat's string as the expected result, then reads each text again in pieces. The second test
// looks only at the quick reader's return value, which must be false.
struct Case {
    const char* name;
    // A string rather than a pointer, so that entries can be joined from parts. A literal converts
    // only up to its first zero byte, so a raw zero byte would cut the text there.
    std::string text;
};

const char* const DECL = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";

TEST(QuickXml, ReadsWhatOsmFilesHoldAsExpatDoes)
{
    // No expected events are written out here, so a new entry needs only a text that expat
    // accepts. A hex escape takes in every hex digit after it: the literal is split after \x9F
    // because the following e would otherwise belong to the escape.
    const Case cases[] = {
        {"osm file", std::string(DECL) +
                         "<osm version=\"0.6\" generator=\"x\">\n <bounds minlat=\"1\" maxlat=\"2\"/>\n"
                         " <node id=\"1\" visible=\"true\" version=\"2\" timestamp=\"2020-01-02T03:04:05Z\" "
                         "user=\"me\" lat=\"-60.5\" lon=\"25\">\n  <tag k=\"name\" v=\"A-B\"/>\n </node>\n"
                         " <way id=\"2\"><nd ref=\"1\"/><tag k=\"highway\" v=\"primary\"/></way>\n"
                         " <relation id=\"3\"><member type=\"way\" ref=\"2\" role=\"\"/></relation>\n</osm>\n"},
        {"no declaration", "<osm/>"},
        {"declaration without encoding", "<?xml version='1.0'?><osm/>"},
        {"declaration standing alone", "<?xml version=\"1.0\"  encoding='utf-8' standalone=\"yes\" ?><osm/>"},
        {"entities and characters",
         "<osm a=\"&amp;&lt;&gt;&quot;&apos;\" b=\"&#65;&#x4e2D;&#x1F600;&#9;&#10;&#13;&#32;\"/>"},
        {"white space in values", "<osm a=\"x\ty\nz\r\nw\rv  u\" b='\"' c=\"'>\"/>"},
        {"letters of every length",
         "<osm v=\"Stra\xC3\x9F" "e \xD0\x94 \xE4\xB8\xAD \xF0\x9F\x98\x80 \xEF\xBF\xBD\"/>"},
        {"space around equals and before the end", "<osm  a = \"1\"\n\tb\r\n=\r\n'2' ></osm >"},
        {"comments everywhere",
         "<!-- a - b --><osm><!-- <node> & \"x\" \xC3\xA4 --><n/>\n<!----></osm>\n<!-- after -->\n"},
        {"names", "<o_s-m.1 A_b-c.9=\"1\"><_x/></o_s-m.1>"},
        {"deep", "<osm><a><b><c/></b></a><a/></osm>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string expat, quick;
        // A text that expat refuses gives nothing to compare with, so this ends the whole test and
        // the cases after it do not run.
        ASSERT_TRUE(xr_expat_events(c.text, expat)) << "expat refuses it";
        EXPECT_TRUE(xr_quick_events(c.text, quick));
        EXPECT_EQ(quick, expat);
        // Cut between any two pieces of markup, the same.
        for (size_t cut = c.text.find('<', 1); cut != std::string::npos; cut = c.text.find('<', cut + 1)) {
            std::string pieces;
            // The search for cuts starts at offset 1, so the first piece is never empty: "<osm/>"
            // gets no cut, and "<?xml version='1.0'?><osm/>" gets one at 21.
            const bool read = xr_quick_events(c.text, pieces, size_t(1) << 20, cut);
            // A cut can also fall inside a comment, as before the <node> in "comments everywhere".
            // Refusing a cut text is allowed; reading it with other events is not.
            if (read) {
                EXPECT_EQ(pieces, expat) << cut;
            }
        }
    }
}

TEST(QuickXml, LeavesEverythingElseToExpat)
{
    // Several entries sit just past a limit: U+FFFD is read in the test above, while U+FFFE and
    // U+FFFF are refused here, and F4 90 80 80 would encode U+110000, one past the last character.
    const Case cases[] = {
        // Well-formed, but not what it reads.
        {"document type", "<!DOCTYPE osm><osm/>"},
        {"character data section", "<osm><![CDATA[x]]></osm>"},
        {"processing instruction", "<?pi x?><osm/>"},
        {"text", "<osm>text</osm>"},
        {"byte order mark", "\xEF\xBB\xBF<osm/>"},
        {"name with a colon", "<osm:x/>"},
        {"attribute with a colon", "<osm x:y=\"1\"/>"},
        {"name beyond ASCII", "<\xC3\xA4/>"},
        {"other encoding", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><osm/>"},
        {"encoding of other letters", "<?xml version=\"1.0\" encoding=\"Utf-8\"?><osm/>"},
        {"other version", "<?xml version=\"1.1\"?><osm/>"},
        {"declaration in another order", "<?xml version=\"1.0\" standalone=\"yes\" encoding=\"UTF-8\"?><osm/>"},
        {"markup past the longest", "<osm a=\"" + std::string(100, 'x') + "\"/>"},
        // Not well-formed.
        {"declaration not first", " <?xml version=\"1.0\"?><osm/>"},
        {"declaration unended", "<?xml version=\"1.0\"<osm/>"},
        {"double hyphen in a comment", "<osm><!-- a -- b --></osm>"},
        {"comment ending in three hyphens", "<osm><!-- a ---></osm>"},
        {"undefined entity", "<osm a=\"&nbsp;\"/>"},
        {"unended reference", "<osm a=\"&amp\"/>"},
        {"character zero", "<osm a=\"&#0;\"/>"},
        {"surrogate", "<osm a=\"&#xD800;\"/>"},
        {"past the last character", "<osm a=\"&#x110000;\"/>"},
        {"capital x", "<osm a=\"&#X41;\"/>"},
        {"empty reference", "<osm a=\"&#;\"/>"},
        {"overlong UTF-8", "<osm a=\"\xC0\x80\"/>"},
        {"UTF-8 surrogate", "<osm a=\"\xED\xA0\x80\"/>"},
        {"U+FFFE", "<osm a=\"\xEF\xBF\xBE\"/>"},
        {"U+FFFF", "<osm a=\"\xEF\xBF\xBF\"/>"},
        {"past U+10FFFF", "<osm a=\"\xF4\x90\x80\x80\"/>"},
        {"lone continuation byte", "<osm a=\"\x80\"/>"},
        {"cut letter", "<osm a=\"\xE4\xB8\"/>"},
        {"control character", "<osm a=\"\x01\"/>"},
        {"control character in a comment", "<osm><!-- \x01 --></osm>"},
        {"less-than in a value", "<osm a=\"<\"/>"},
        {"duplicate attribute", "<osm a=\"1\" b=\"2\" a=\"3\"/>"},
        {"duplicate attribute of the same length and letters", "<osm ab=\"1\" ab=\"2\"/>"},
        {"no space between attributes", "<osm a=\"1\"b=\"2\"/>"},
        {"unquoted value", "<osm a=1/>"},
        {"no value", "<osm a/>"},
        {"mismatched end", "<osm><a></b></osm>"},
        {"end of another length", "<osm><ab></a></osm>"},
        {"unended root", "<osm><a/>"},
        {"second root", "<osm/><osm/>"},
        {"junk after the root", "<osm/>x"},
        {"end without start", "</osm>"},
        {"nothing", ""},
        {"cut tag", "<osm a=\"1\""},
        {"slash without end", "<osm/ >"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string quick;
        // The limit of 96 is for "markup past the longest", whose tag is 8 + 100 + 3 = 111 bytes.
        // Every other text is shorter than 96, so it must be refused for its own reason; keep new
        // entries below that too. Events gathered before the refusal are only printed, not
        // checked.
        EXPECT_FALSE(xr_quick_events(c.text, quick, 96)) << quick;
    }
}

} // namespace
