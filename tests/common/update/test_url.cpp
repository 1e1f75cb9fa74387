/*
 * Checks how URL text is split, how a location is resolved against a base URL, and which
 * characters URL text may hold. The first two run through tables; parts() flattens a parsed URL
 * into one string, so a single comparison covers every field. Some cases pass deliberately bad
 * text to see that it is refused.
 */
#include "common/update/xr_url.h"
#include "common/misc/xr_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The parts as one text: scheme|user|password|host|port|path|query, with
// "-" for an absent user, password or query.
std::string parts(const XrUrl& u)
{
    // The flags decide between "-" and the text, so "p?" with its empty query differs from "p"
    // without one.
    return xr_utf8(u.scheme) + "|" + (u.has_user ? xr_utf8(u.user) : "-") + "|" +
           (u.has_password ? xr_utf8(u.password) : "-") + "|" + xr_utf8(u.host) + "|" + std::to_string(u.port) + "|" +
           xr_utf8(u.path) + "|" + (u.has_query ? xr_utf8(u.query) : "-");
}

} // namespace

// Port 0 stands for no port and also for a written :0; the upper limit is 65535. The path loses
// its leading slash, a fragment is dropped, and IPv6 brackets are removed from the host. A colon
// or @ after the first slash belongs to the path.
TEST(ParseUrl, Table)
{
    struct Case {
        const char* text;
        const char* parts; // null: rejected
    } cases[] = {
        {"http://host", "http|-|-|host|0||-"},
        {"http://host/", "http|-|-|host|0||-"},
        {"http://u:p@h:8080/a/b?x=1", "http|u|p|h|8080|a/b|x=1"},
        {"http://u@h/", "http|u|-|h|0||-"},
        {"http://host:0/x", "http|-|-|host|0|x|-"},
        {"http://host:65535/x", "http|-|-|host|65535|x|-"},
        {"http://[fe80::1]:81/v6", "http|-|-|fe80::1|81|v6|-"},
        {"http://host/a:b", "http|-|-|host|0|a:b|-"},
        {"http://host/a@b", "http|-|-|host|0|a@b|-"},
        {"http://host/p?", "http|-|-|host|0|p|"},
        {"http://host?q=1", "http|-|-|host|0||q=1"},
        {"http://host/p#frag", "http|-|-|host|0|p|-"},
        {"ftp://files.example/pub", "ftp|-|-|files.example|0|pub|-"},
        {"http://host:", nullptr},
        {"http://host:x/", nullptr},
        {"http://host:70000/", nullptr},
        {"http://host:65536/", nullptr},
        {"http://[fe80::1/", nullptr},
        {"http://host:80x/", nullptr},
        {"http:/host", nullptr},
        {"host/path", nullptr},
        {"", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        XrUrl url;
        // A rejected text must not leave old data behind, so the expected parts of a failure have
        // an empty host.
        url.host = L"stale";
        bool ok = parse_url(XrString(c.text), url);
        EXPECT_EQ(ok, c.parts != nullptr);
        EXPECT_EQ(parts(url), c.parts != nullptr ? c.parts : "|-|-||0||-");
    }
}

// A relative location replaces the base path after its last slash: "d" turns /a/b/c into /a/b/d.
// Surplus ".." steps stop at the root. "?only" keeps the path, and an empty location keeps path
// and query. A location with its own host takes no user or port from the base.
TEST(ResolveUrl, Table)
{
    const char* base = "http://u@h:81/a/b/c?q#f";
    struct Case {
        const char* location;
        const char* expected; // null: refused
    } cases[] = {
        {"http://other/x", "http://other/x"},
        {"HTTPS://other/x", "HTTPS://other/x"},
        {"//other:82/y", "http://other:82/y"},
        {"/abs/path?z=1", "http://u@h:81/abs/path?z=1"},
        {"?only", "http://u@h:81/a/b/c?only"},
        {"d", "http://u@h:81/a/b/d"},
        {"./d/", "http://u@h:81/a/b/d/"},
        {"../d", "http://u@h:81/a/d"},
        {"../../../../d", "http://u@h:81/d"},
        {"/a/./b/../c", "http://u@h:81/a/c"},
        {"d#frag", "http://u@h:81/a/b/d"},
        {"", "http://u@h:81/a/b/c?q"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.location);
        XrString out;
        EXPECT_TRUE(resolve_url(XrString(base), XrString(c.location), out));
        EXPECT_EQ(xr_utf8(out), c.expected);
    }
    XrString out;
    // A base without a path still gets a slash before the added name.
    EXPECT_TRUE(resolve_url(XrString("http://h"), XrString("x"), out));
    EXPECT_EQ(xr_utf8(out), "http://h/x");
    EXPECT_FALSE(resolve_url(XrString("not a url"), XrString("x"), out));
    // One character more than max_url_length is refused rather than shortened.
    EXPECT_FALSE(resolve_url(XrString("http://h/"), XrString(std::string(max_url_length + 1, 'a').c_str()), out));
}

// Spaces, control characters, 7F and anything above FF are turned down, while the byte E9 is
// accepted.
TEST(UrlText, SafeCharacters)
{
    EXPECT_TRUE(url_text_is_safe(XrString("http://h/a%20b?x=\xe9")));
    EXPECT_FALSE(url_text_is_safe(XrString("http://h/a b")));
    EXPECT_FALSE(url_text_is_safe(XrString("http://h/a\tb")));
    EXPECT_FALSE(url_text_is_safe(XrString("http://h/\x7f")));
    const TCHAR wide[] = {L'h', 0x0100, 0};
    EXPECT_FALSE(url_text_is_safe(XrString(wide)));
}
