// A reader of the XML that OSM files hold, several times faster than expat:
// an XML declaration of version 1.0 in UTF-8, elements and their
// attributes (names in ASCII letters, digits, '_', '-' and '.'), references
// to the five predefined entities and to characters, white space between
// elements, comments. For what it reads it gives expat's events: the start
// of an element with its attributes in document order, their values
// decoded and normalised as expat gives them, and the end of an element.
// At anything else, well-formed or not, it stops (false), for expat to read
// the document instead. Names and values are ended and decoded in place.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <vector>

class XrQuickXml {
public:
    // longest: the most bytes of a piece of markup (a tag, a comment) it
    // reads.
    explicit XrQuickXml(size_t longest) : longest(longest) {}

    // Reads the next piece of the document (pieces end between two pieces
    // of markup), calling start(name, attributes) with the attributes as
    // expat gives them (name, value, ..., null) and end() for each element;
    // last: the document ends with this piece. False at anything it does
    // not read (the events already given stand).
    template <typename Start, typename End>
    bool read(char* p, char* stop, bool last, Start&& start, End&& end)
    {
        if (fresh && p < stop) {
            fresh = false;
            if (stop - p >= 6 && std::memcmp(p, "<?xml", 5) == 0 && space(p[5])) {
                p = declaration(p + 6, stop);
                if (p == nullptr)
                    return false;
            }
        }
        for (;;) {
            while (p < stop && space(*p))
                ++p;
            if (p == stop)
                break;
            if (*p != '<' || stop - p < 2)
                return false; // text, or a piece that ends inside markup
            if (p[1] == '/') {
                p = end_tag(p + 2, stop);
                if (p == nullptr)
                    return false;
                end();
            } else if (p[1] == '!') {
                p = comment(p, stop);
                if (p == nullptr)
                    return false;
            } else if (p[1] == '?') {
                return false;
            } else {
                if (closed)
                    return false; // a second root
                bool empty = false;
                p = start_tag(p + 1, stop, empty);
                if (p == nullptr)
                    return false;
                start(open.back(), attributes.data());
                if (empty) {
                    open.pop_back();
                    closed = open.empty();
                    end();
                }
            }
        }
        return !last || closed;
    }

private:
    // What a byte can be.
    enum : unsigned char {
        SPACE = 1,
        NAME_START = 2,
        NAME = 4,
        PLAIN = 8, // in a value or a comment as it is: ASCII but for white space, controls, '&', '<', '"', '\''
    };
    static constexpr std::array<unsigned char, 256> KINDS = [] {
        std::array<unsigned char, 256> kinds{};
        for (int c = 0x20; c < 0x80; ++c)
            kinds[c] = PLAIN;
        for (const char c : {'&', '<', '"', '\''})
            kinds[static_cast<unsigned char>(c)] = 0;
        for (const char c : {' ', '\n', '\t', '\r'})
            kinds[static_cast<unsigned char>(c)] = SPACE;
        for (int c = 0; c < 26; ++c) {
            kinds['a' + c] |= NAME_START | NAME;
            kinds['A' + c] |= NAME_START | NAME;
        }
        for (int c = 0; c < 10; ++c)
            kinds['0' + c] |= NAME;
        kinds['_'] |= NAME_START | NAME;
        kinds['-'] |= NAME;
        kinds['.'] |= NAME;
        return kinds;
    }();
    static bool is(char c, unsigned char kind) { return (KINDS[static_cast<unsigned char>(c)] & kind) != 0; }
    static bool space(char c) { return is(c, SPACE); }

    // The end of a name from p, null when there is none.
    static char* name(char* p, char* stop)
    {
        if (p == stop || !is(*p, NAME_START))
            return nullptr;
        while (p < stop && is(*p, NAME))
            ++p;
        return p;
    }

    // The length of the character of UTF-8 at p that XML takes (not
    // U+FFFE or U+FFFF), 0 when there is none.
    static int character(const char* p, const char* stop)
    {
        const auto b = [p](int i) { return static_cast<unsigned char>(p[i]); };
        const auto tail = [&b](int i) { return (b(i) & 0xC0) == 0x80; };
        const long left = stop - p;
        if (b(0) < 0x80)
            return b(0) >= 0x20 || space(p[0]) ? 1 : 0;
        if (b(0) < 0xC2)
            return 0;
        if (b(0) < 0xE0)
            return left >= 2 && tail(1) ? 2 : 0;
        if (b(0) < 0xF0) {
            if (left < 3 || !tail(1) || !tail(2))
                return 0;
            if ((b(0) == 0xE0 && b(1) < 0xA0) || (b(0) == 0xED && b(1) > 0x9F) ||
                (b(0) == 0xEF && b(1) == 0xBF && b(2) > 0xBD))
                return 0;
            return 3;
        }
        if (b(0) < 0xF5) {
            if (left < 4 || !tail(1) || !tail(2) || !tail(3))
                return 0;
            if ((b(0) == 0xF0 && b(1) < 0x90) || (b(0) == 0xF4 && b(1) > 0x8F))
                return 0;
            return 4;
        }
        return 0;
    }

    // Writes the character c as UTF-8 at to; its length, 0 when XML does
    // not take it.
    static int put(char* to, std::uint32_t c)
    {
        const bool taken = c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) ||
                           (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
        if (!taken)
            return 0;
        if (c < 0x80) {
            to[0] = static_cast<char>(c);
            return 1;
        }
        if (c < 0x800) {
            to[0] = static_cast<char>(0xC0 | (c >> 6));
            to[1] = static_cast<char>(0x80 | (c & 0x3F));
            return 2;
        }
        if (c < 0x10000) {
            to[0] = static_cast<char>(0xE0 | (c >> 12));
            to[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            to[2] = static_cast<char>(0x80 | (c & 0x3F));
            return 3;
        }
        to[0] = static_cast<char>(0xF0 | (c >> 18));
        to[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        to[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        to[3] = static_cast<char>(0x80 | (c & 0x3F));
        return 4;
    }

    // Decodes the reference after the '&' at p into to; past it, null when
    // it is not one of the predefined entities or a character XML takes.
    static char* reference(char* p, char* stop, char*& to)
    {
        static const struct {
            const char* text;
            char c;
        } entities[] = {{"amp;", '&'}, {"lt;", '<'}, {"gt;", '>'}, {"quot;", '"'}, {"apos;", '\''}};
        ++p;
        if (p < stop && *p == '#') {
            ++p;
            const bool hex = p < stop && *p == 'x';
            p += hex ? 1 : 0;
            std::uint32_t c = 0;
            const char* digits = p;
            for (; p < stop && *p != ';'; ++p) {
                int d;
                if (*p >= '0' && *p <= '9')
                    d = *p - '0';
                else if (hex && *p >= 'a' && *p <= 'f')
                    d = *p - 'a' + 10;
                else if (hex && *p >= 'A' && *p <= 'F')
                    d = *p - 'A' + 10;
                else
                    return nullptr;
                c = c * (hex ? 16 : 10) + static_cast<std::uint32_t>(d);
                if (c > 0x10FFFF)
                    return nullptr;
            }
            if (p == stop || p == digits)
                return nullptr;
            const int n = put(to, c);
            if (n == 0)
                return nullptr;
            to += n;
            return p + 1;
        }
        for (const auto& e : entities) {
            const size_t n = std::strlen(e.text);
            if (static_cast<size_t>(stop - p) >= n && std::memcmp(p, e.text, n) == 0) {
                *to++ = e.c;
                return p + n;
            }
        }
        return nullptr;
    }

    // Reads and decodes an attribute value from just after its quote at p
    // in place; past its closing quote, null when it is not read.
    static char* value(char* p, char* stop, char quote)
    {
        char* to = p;
        while (p < stop) {
            // Bytes that stay as they are, moved only once something was
            // decoded.
            if (to == p) {
                while (p < stop && is(*p, PLAIN))
                    ++p;
                to = p;
            } else {
                while (p < stop && is(*p, PLAIN))
                    *to++ = *p++;
            }
            if (p == stop)
                break;
            const char c = *p;
            if (c == quote) {
                *to = '\0';
                return p + 1;
            }
            if (c == '&') {
                p = reference(p, stop, to);
                if (p == nullptr)
                    return nullptr;
            } else if (c == '<') {
                return nullptr;
            } else if (space(c)) {
                // Line ends and white space become one space each.
                p += c == '\r' && p + 1 < stop && p[1] == '\n' ? 2 : 1;
                *to++ = ' ';
            } else {
                const int n = character(p, stop);
                if (n == 0)
                    return nullptr;
                for (int i = 0; i < n; ++i)
                    *to++ = *p++;
            }
        }
        return nullptr;
    }

    // Reads a start tag from just after its '<'; past it, null when it is
    // not read. Its name is pushed on open, its attributes are in
    // attributes.
    char* start_tag(char* p, char* stop, bool& empty)
    {
        stop = limited(p - 1, stop);
        char* element = p;
        p = name(p, stop);
        if (p == nullptr)
            return nullptr;
        attributes.clear();
        ends.clear();
        ends.push_back(p);
        for (;;) {
            const char* before = p;
            while (p < stop && space(*p))
                ++p;
            if (p == stop)
                return nullptr;
            if (*p == '>' || *p == '/') {
                empty = *p == '/';
                if (empty && (p + 1 == stop || p[1] != '>'))
                    return nullptr;
                p += empty ? 2 : 1;
                break;
            }
            if (p == before)
                return nullptr; // no space before an attribute
            char* attribute = p;
            p = name(p, stop);
            if (p == nullptr)
                return nullptr;
            ends.push_back(p);
            while (p < stop && space(*p))
                ++p;
            if (p == stop || *p != '=')
                return nullptr;
            ++p;
            while (p < stop && space(*p))
                ++p;
            if (p == stop || (*p != '"' && *p != '\''))
                return nullptr;
            char* text = p + 1;
            p = value(text, stop, *p);
            if (p == nullptr)
                return nullptr;
            attributes.push_back(attribute);
            attributes.push_back(text);
        }
        // A name given twice is expat's to refuse: names are compared where
        // their length, first and last letters meet (the attributes of OSM
        // elements do not).
        std::uint64_t seen = 0;
        bool again = false;
        for (size_t i = 0; i < attributes.size(); i += 2) {
            const char* last = ends[i / 2 + 1] - 1;
            const size_t mix = static_cast<size_t>(last + 1 - attributes[i]) +
                               static_cast<unsigned char>(attributes[i][0]) + 4 * static_cast<unsigned char>(*last);
            const auto bit = std::uint64_t(1) << (mix & 63);
            again = again || (seen & bit) != 0;
            seen |= bit;
        }
        for (char* e : ends)
            *e = '\0';
        for (size_t i = 0; again && i < attributes.size(); i += 2)
            for (size_t j = i + 2; j < attributes.size(); j += 2)
                if (std::strcmp(attributes[i], attributes[j]) == 0)
                    return nullptr;
        attributes.push_back(nullptr);
        open.push_back(element);
        return p;
    }

    // Reads an end tag from just after its "</"; past it, null when it is
    // not read or does not end the open element.
    char* end_tag(char* p, char* stop)
    {
        stop = limited(p - 2, stop);
        char* e = name(p, stop);
        if (e == nullptr || open.empty())
            return nullptr;
        const size_t n = static_cast<size_t>(e - p);
        const char* element = open.back();
        if (std::strncmp(element, p, n) != 0 || element[n] != '\0')
            return nullptr;
        while (e < stop && space(*e))
            ++e;
        if (e == stop || *e != '>')
            return nullptr;
        open.pop_back();
        closed = open.empty();
        return e + 1;
    }

    // Reads a comment from its '<'; past it, null when it is not read.
    char* comment(char* p, char* stop)
    {
        stop = limited(p, stop);
        if (stop - p < 4 || std::memcmp(p, "<!--", 4) != 0)
            return nullptr;
        p += 4;
        while (p < stop) {
            while (p < stop && is(*p, PLAIN) && *p != '-')
                ++p;
            if (p == stop)
                break;
            if (*p == '-' && p + 1 < stop && p[1] == '-')
                return p + 2 < stop && p[2] == '>' ? p + 3 : nullptr;
            const int n = character(p, stop);
            if (n == 0)
                return nullptr;
            p += n;
        }
        return nullptr;
    }

    // The end of a piece of markup from p at the most: markup past the
    // longest is expat's to refuse.
    char* limited(char* p, char* stop) const
    {
        return static_cast<size_t>(stop - p) > longest ? p + longest : stop;
    }

    // Reads the rest of an XML declaration from just after "<?xml" and a
    // space: version 1.0 and, if named, the encoding UTF-8 and whether the
    // document stands alone, in that order; past it, null otherwise.
    char* declaration(char* p, char* stop)
    {
        stop = limited(p, stop);
        // Each of text, each of values quoted either way, with optional
        // space before; false otherwise.
        auto skip_space = [&p, stop] {
            const char* before = p;
            while (p < stop && space(*p))
                ++p;
            return p != before;
        };
        auto word = [&p, stop](const char* text) {
            const size_t n = std::strlen(text);
            if (static_cast<size_t>(stop - p) < n || std::memcmp(p, text, n) != 0)
                return false;
            p += n;
            return true;
        };
        auto pseudo_attribute = [&](const char* name, std::initializer_list<const char*> values) {
            if (!word(name))
                return false;
            skip_space();
            if (!word("="))
                return false;
            skip_space();
            if (p == stop || (*p != '"' && *p != '\''))
                return false;
            const char quote = *p++;
            for (const char* v : values)
                if (word(v))
                    return word(quote == '"' ? "\"" : "'");
            return false;
        };
        if (!pseudo_attribute("version", {"1.0"}))
            return nullptr;
        bool spaced = skip_space();
        if (spaced && p < stop && *p == 'e') {
            if (!pseudo_attribute("encoding", {"UTF-8", "utf-8"}))
                return nullptr;
            spaced = skip_space();
        }
        if (spaced && p < stop && *p == 's') {
            if (!pseudo_attribute("standalone", {"yes", "no"}))
                return nullptr;
            skip_space();
        }
        return word("?>") ? p : nullptr;
    }

private:
    std::vector<char*> open;             // the names of the open elements
    std::vector<const char*> attributes; // of the last start tag
    std::vector<char*> ends;             // of its names, ended once it is read
    size_t longest;
    bool fresh = true;   // nothing read yet
    bool closed = false; // the root has ended
};
