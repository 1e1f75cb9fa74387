// Response parsing of the HTTP client against a scripted server: status
// lines, heads, lengths, chunked bodies, transfer codings, HTTP/0.9 and the
// malformed or truncated cases.
#include "common/os/xr_file.h"
#include "common/update/http_script_server.h"
#include "common/update/http_test_client.h"
#include "support/xr_temp_root.h"

#include <algorithm>

namespace {

using Piece = HttpScriptServer::Piece;
using Reply = HttpScriptServer::Reply;

std::string repeat(char c, size_t n)
{
    return std::string(n, c);
}

// One scripted reply and what the recorder must hold once the request is over. The fields are
// judged apart, because a reply can fail after part of it was good: a body of 4 bytes under a
// length of 10 gives status 200, body "half" and an error all at once, while a bad head gives -1,
// an empty body and the error.
struct ResponseCase {
    const char* name;
    Reply reply;
    int status;       // -1: none reported
    std::string body;
    int error;        // no_http_error: no failure
};

class HttpResponseTest : public HttpClientFixture {};

// Appends the whole body to a file: pieces handed on by data_received
// itself, long ones through body_file while room (stored bytes) is left.
class FileRecorder : public HttpRecorder {
public:
    // room_ limits the bytes taken through body_file. With writable false the file must still
    // open, because the refusal wanted is that of a write in the middle of a body. EXPECT and not
    // ASSERT, since gtest's fatal assertions return a value-less expression and do not compile in
    // a constructor.
    FileRecorder(const std::string& path, std::uint32_t room_, bool writable)
        : room(room_)
    {
        EXPECT_EQ(file.create(XrString(path.c_str()), true, !writable), XrFile::OK);
    }
    // Records the piece as the base class does, then appends it to the file that body_file lends
    // out. Both ways write to one file, so its bytes stand in the body's order only if the client
    // delivers them in that order. The bytes are not added to stored, which counts what went
    // through body_file alone.
    void data_received(XrHttpRequest* request, const BYTE* bytes, int length) override
    {
        HttpRecorder::data_received(request, bytes, length);
        if (file.append(static_cast<std::uint32_t>(length), bytes) != XrFile::OK)
            failed_appends.push_back(length);
    }
    // Offers the file together with the room still left. With a room of 100000 and 40000 bytes
    // stored, left is 60000; once the room is used up the file is still returned, with left at 0,
    // and the client has to go on by data_received. After one failed store the answer is null for
    // the rest of the body.
    XrFile* body_file(XrHttpRequest*, std::uint32_t& left) override
    {
        if (!failed_stores.empty())
            return nullptr;
        // Both are unsigned, so this relies on stored not passing room: one byte too many would
        // wrap to nearly 4 GiB of room.
        left = room - stored;
        return &file;
    }
    // The client's report on bytes it wrote to the file itself. Adding up the good ones here is
    // what shrinks the room that the next body_file offers. A failed length is kept, since those
    // bytes do not come again by data_received and the test has to count them in.
    void data_stored(XrHttpRequest*, int length, bool written) override
    {
        if (written)
            stored += static_cast<std::uint32_t>(length);
        else
            failed_stores.push_back(length);
    }

    // The client gets a pointer to this member, so the recorder has to outlive the storing of the
    // body.
    XrFile file;
    // Upper limit of stored; UINT32_MAX is far beyond the 300000 bytes sent here and so means no
    // limit.
    std::uint32_t room;
    std::uint32_t stored = 0;
    // Its first entry makes body_file refuse from then on, so a file that fails is not offered
    // twice.
    std::vector<int> failed_stores;
    std::vector<int> failed_appends;
};

} // namespace

TEST_F(HttpResponseTest, TableOfResponses)
{
    // 26 bytes, because the chunk's size line says 1a: a reader that took the digits as decimal,
    // or stopped at the letter, would get another length.
    const std::string chunk26 = repeat('c', 26);
    // Rows with status -1 fail in the head, before a status is handed on; rows with 200 and an
    // error fail in the body and keep the bytes that came before the fault. Replies whose end
    // shows only in the closing of the connection ask for close_connection. The other malformed
    // ones leave the connection open, so the client has to fail on the bytes it has and not on the
    // end of the stream.
    const ResponseCase cases[] = {
        {"content length", HttpScriptServer::reply("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello"), 200, "hello",
         no_http_error},
        {"reason phrase missing", HttpScriptServer::reply("HTTP/1.1 204\r\n\r\n"), 204, "", no_http_error},
        {"status 404 with body", HttpScriptServer::reply("HTTP/1.1 404 Not Found\r\nContent-Length: 4\r\n\r\ngone"),
         404, "gone", no_http_error},
        {"chunked with extension",
         HttpScriptServer::reply("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n1a;name=value\r\n" + chunk26 +
                                 "\r\n3\r\nabc\r\n0\r\n\r\n"),
         200, chunk26 + "abc", no_http_error},
        {"chunked with trailer",
         HttpScriptServer::reply(
             "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nok\r\n0\r\nX-Trailer: 1\r\n\r\n"),
         200, "ok", no_http_error},
        {"chunked wins over length",
         HttpScriptServer::reply(
             "HTTP/1.1 200 OK\r\nContent-Length: 99\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nok\r\n0\r\n\r\n"),
         200, "ok", no_http_error},
        {"identity and chunked",
         HttpScriptServer::reply(
             "HTTP/1.1 200 OK\r\nTransfer-Encoding: identity, Chunked\r\n\r\n2\r\nok\r\n0\r\n\r\n"),
         200, "ok", no_http_error},
        {"gzip and chunked fail",
         HttpScriptServer::reply("HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip, chunked\r\n\r\n2\r\nok\r\n0\r\n\r\n"),
         -1, "", XR_HTTP_ERROR_TRANSFER_CODING},
        {"gzip alone fails", HttpScriptServer::reply("HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip\r\n\r\nxx"),
         -1, "", XR_HTTP_ERROR_TRANSFER_CODING},
        {"content coding is passed through",
         HttpScriptServer::reply("HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nContent-Length: 3\r\n\r\n\x1f\x8b\x08"),
         200, "\x1f\x8b\x08", no_http_error},
        {"100 continue then 200",
         HttpScriptServer::reply("HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nhi"), 200,
         "hi", no_http_error},
        {"103 early hints then 200",
         HttpScriptServer::reply(
             "HTTP/1.1 103 Early Hints\r\nLink: </a>\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nhi"),
         200, "hi", no_http_error},
        {"HTTP/0.9 body to the end",
         HttpScriptServer::reply("hello\r\nworld", HttpScriptServer::close_connection),
         200, "hello\r\nworld", no_http_error},
        {"HTTP/0.9 short line", HttpScriptServer::reply("ok\n", HttpScriptServer::close_connection),
         200, "ok\n", no_http_error},
        {"body to the end of the connection",
         HttpScriptServer::reply("HTTP/1.1 200 OK\r\n\r\nuntil close", HttpScriptServer::close_connection), 200,
         "until close", no_http_error},
        {"HTTP/1.0 without length",
         HttpScriptServer::reply("HTTP/1.0 200 OK\r\n\r\nold", HttpScriptServer::close_connection),
         200, "old", no_http_error},
        {"status line of 9 bytes fails", HttpScriptServer::reply("HTTP/1.1\r\n\r\n"),
         -1, "", XR_HTTP_ERROR_BAD_RESPONSE},
        {"status line HTTP/ only fails", HttpScriptServer::reply("HTTP/\r\n\r\n"), -1, "", XR_HTTP_ERROR_BAD_RESPONSE},
        {"status letters fail", HttpScriptServer::reply("HTTP/1.1 2x0 OK\r\n\r\n"), -1, "", XR_HTTP_ERROR_BAD_RESPONSE},
        {"status of four digits fails", HttpScriptServer::reply("HTTP/1.1 2000 OK\r\n\r\n"),
         -1, "", XR_HTTP_ERROR_BAD_RESPONSE},
        {"status below 100 fails", HttpScriptServer::reply("HTTP/1.1 032 OK\r\n\r\n"),
         -1, "", XR_HTTP_ERROR_BAD_RESPONSE},
        {"version without minor fails", HttpScriptServer::reply("HTTP/1 200 OK\r\n\r\n"),
         -1, "", XR_HTTP_ERROR_BAD_RESPONSE},
        {"header line without colon fails",
         HttpScriptServer::reply("HTTP/1.1 200 OK\r\nno colon here\r\n\r\n"), -1, "", XR_HTTP_ERROR_BAD_RESPONSE},
        {"continuation before any field fails",
         HttpScriptServer::reply("HTTP/1.1 200 OK\r\n folded\r\n\r\n"), -1, "", XR_HTTP_ERROR_BAD_RESPONSE},
        {"head cut by the end", HttpScriptServer::reply("HTTP/1.1 200 OK\r\nContent-", HttpScriptServer::close_connection),
         -1, "", XR_HTTP_ERROR_BAD_RESPONSE},
        {"nothing at all", HttpScriptServer::reply("", HttpScriptServer::close_connection),
         -1, "", XR_HTTP_ERROR_BAD_RESPONSE},
        {"body shorter than its length",
         HttpScriptServer::reply("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nhalf", HttpScriptServer::close_connection),
         200, "half", XR_HTTP_ERROR_BAD_RESPONSE},
        {"length that is not a number",
         HttpScriptServer::reply("HTTP/1.1 200 OK\r\nContent-Length: abc\r\n\r\nxyz"),
         -1, "", XR_HTTP_ERROR_BAD_RESPONSE},
        {"negative length", HttpScriptServer::reply("HTTP/1.1 200 OK\r\nContent-Length: -1\r\n\r\nxyz"),
         -1, "", XR_HTTP_ERROR_BAD_RESPONSE},
        {"two different lengths",
         HttpScriptServer::reply("HTTP/1.1 200 OK\r\nContent-Length: 3\r\nContent-Length: 4\r\n\r\nxyzw"),
         -1, "", XR_HTTP_ERROR_BAD_RESPONSE},
        {"two equal lengths",
         HttpScriptServer::reply("HTTP/1.1 200 OK\r\nContent-Length: 3\r\nContent-Length: 3\r\n\r\nxyz"), 200, "xyz",
         no_http_error},
        {"more than announced is cut",
         HttpScriptServer::reply("HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nabcdef"), 200, "abc", no_http_error},
        {"chunk size without digits fails",
         HttpScriptServer::reply("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\nxx\r\n0\r\n\r\n"), 200, "",
         XR_HTTP_ERROR_BAD_RESPONSE},
        {"empty chunk size line fails",
         HttpScriptServer::reply("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nok\r\n\r\n"),
         200, "ok", XR_HTTP_ERROR_BAD_RESPONSE},
        {"chunk size beyond the limit fails",
         HttpScriptServer::reply("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nfffffffffff\r\nxx"),
         200, "", XR_HTTP_ERROR_BAD_RESPONSE},
        {"chunk size with junk after the digits fails",
         HttpScriptServer::reply("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2x\r\nok\r\n0\r\n\r\n"), 200, "",
         XR_HTTP_ERROR_BAD_RESPONSE},
        {"chunk cut by the end",
         HttpScriptServer::reply("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n10\r\nshort",
                                 HttpScriptServer::close_connection),
         200, "short", XR_HTTP_ERROR_BAD_RESPONSE},
        {"chunk without its line break",
         HttpScriptServer::reply("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nokX\r\n0\r\n\r\n"), 200,
         "ok", XR_HTTP_ERROR_BAD_RESPONSE},
        {"chunked body without its last chunk",
         HttpScriptServer::reply("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nok\r\n",
                                 HttpScriptServer::close_connection),
         200, "ok", XR_HTTP_ERROR_BAD_RESPONSE},
        {"header line of 4096 bytes without LF",
         HttpScriptServer::reply("HTTP/1.1 200 OK\r\nX-Long: " + repeat('a', 4096)),
         -1, "", XR_HTTP_ERROR_LINE_TOO_LONG},
        {"head beyond 32 KiB",
         [] {
             std::string head = "HTTP/1.1 200 OK\r\n";
             // A line is 103 to 105 bytes long, far below what fails as a single line, so it is
             // the sum that must be refused: 400 of them make 41890 bytes, against a limit of
             // 32768.
             for (int i = 0; i < 400; ++i)
                 head += "X-Field-" + std::to_string(i) + ": " + repeat('v', 90) + "\r\n";
             return HttpScriptServer::reply(head + "\r\n");
         }(),
         -1, "", XR_HTTP_ERROR_LINE_TOO_LONG},
        {"304 is a final response",
         HttpScriptServer::reply("HTTP/1.1 304 Not Modified\r\nContent-Length: 50\r\n\r\n"), 304, "", no_http_error},
        {"redirect without Location fails", HttpScriptServer::reply("HTTP/1.1 302 Found\r\nContent-Length: 0\r\n\r\n"),
         -1, "", XR_HTTP_ERROR_BAD_RESPONSE},
        {"300 is a final response",
         HttpScriptServer::reply("HTTP/1.1 300 Multiple Choices\r\nContent-Length: 4\r\n\r\nlist"),
         300, "list", no_http_error},
    };
    for (const ResponseCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A server of its own for each row, so that no connection left half read by one row
        // carries the next. The handler holds c by reference, which is sound because the table
        // outlives the server.
        HttpScriptServer server([&](const HttpScriptServer::Request&) { return c.reply; });
        auto r = fetch(server.url("/case"));
        EXPECT_TRUE(r->done);
        EXPECT_EQ(r->status, c.status);
        EXPECT_EQ(r->body, c.body);
        EXPECT_EQ(r->error, c.error);
        // Failed requests too must end with done, and nothing may be reported after it.
        EXPECT_EQ(r->events.back(), "done");
    }
}

TEST_F(HttpResponseTest, BodyIsHandedOnWhenTheBufferIsFullOrTheLengthReached)
{
    // 200 body bytes come with the head, the other 4800 later at once.
    const std::string body = repeat('x', 5000);
    // The pause before the second piece keeps the two apart. If they arrived together, the first
    // read could take in more than 200 body bytes and the lengths checked below would not hold.
    HttpScriptServer server([&](const HttpScriptServer::Request&) {
        return Reply{{Piece{"HTTP/1.1 200 OK\r\nContent-Length: 5000\r\n\r\n" + body.substr(0, 200)},
                      Piece{body.substr(200), 150}}};
    });
    auto r = fetch(server.url());
    EXPECT_EQ(r->body, body);
    // The 200 bytes that came with the head are handed on at once and not held until the buffer is
    // full. Of the other 4800, 4096 fill the buffer and the last 704 go out because the length is
    // reached: 200 + 4096 + 704 = 5000.
    EXPECT_EQ(r->pieces, std::vector<int>({200, 4096, 704}));
}

// The same 100000 bytes (186a0 in hex) arrive in one go, in pieces with pauses, and cut at awkward
// places: within the digits of the chunk size, between CR and LF after the size, within the data,
// between CR and LF after the data, and before the empty line that ends the body. The parser must
// keep its state over each of these cuts.
TEST_F(HttpResponseTest, LargeChunkedAndSlowBodiesArriveInPiecesOfAtMost4096Bytes)
{
    std::string big;
    // The pattern of 26 letters does not divide 4096 (14 are left over), so neighbouring buffers
    // begin with different letters and a piece swapped or repeated changes the text.
    for (int i = 0; i < 100000; ++i)
        big += static_cast<char>('a' + i % 26);
    struct Case {
        const char* name;
        Reply reply;
    } cases[] = {
        {"one chunk of 100000",
         Reply{{Piece{"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n186a0\r\n" + big + "\r\n0\r\n\r\n"}}}},
        {"length in slow pieces",
         Reply{{Piece{"HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n" + big.substr(0, 3)},
                Piece{big.substr(3, 5000), 30}, Piece{big.substr(5003, 1), 30}, Piece{big.substr(5004), 30}}}},
        {"chunks split anywhere",
         Reply{{Piece{"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n1"},
                Piece{"86a0\r", 20}, Piece{"\n" + big.substr(0, 7), 20}, Piece{big.substr(7) + "\r", 20},
                Piece{"\n0\r\n", 20}, Piece{"\r\n", 20}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HttpScriptServer server([&](const HttpScriptServer::Request&) { return c.reply; });
        auto r = fetch(server.url());
        EXPECT_EQ(r->status, 200);
        EXPECT_EQ(r->error, no_http_error);
        // Compared with == inside EXPECT_TRUE, so that a failure prints the size and not two texts
        // of 100000 letters.
        EXPECT_TRUE(r->body == big) << r->body.size();
    }
}

TEST_F(HttpResponseTest, ALongBodyGoesToTheListenersFileWithinItsRoom)
{
    std::string big;
    // A period of 23 leaves 2 over from 4096, so blocks exchanged between the file's two writers
    // would show.
    for (int i = 0; i < 300000; ++i)
        big += static_cast<char>('a' + i % 23);
    XrTempRoot root;
    // 200 bytes come with the head; of the rest, the last 4096 bytes at
    // most are no long body any more.
    const std::uint32_t after_head = 300000 - 200;
    const struct {
        const char* name;
        std::uint32_t room;
        bool writable;
        // A range is needed just where the client chooses the split: with room for all, between
        // 295704 and 299800 bytes pass through the file. In the other rows the room or the refusal
        // settles the number, and the limits are equal; the room of 100000 must be used to its
        // last byte.
        std::uint32_t least, most; // bytes through the file
    } cases[] = {
        {"room for all", UINT32_MAX, true, after_head - 4096, after_head},
        {"room for a part", 100000, true, 100000, 100000},
        {"no room", 0, true, 0, 0},
        {"a file that refuses the bytes", UINT32_MAX, false, 0, 0},
    };
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HttpScriptServer server([&](const HttpScriptServer::Request&) {
            return Reply{{Piece{"HTTP/1.1 200 OK\r\nContent-Length: 300000\r\n\r\n" + big.substr(0, 200)},
                          Piece{big.substr(200), 20}}};
        });
        // A new empty file for each row, so that the contents read back at the end are those of
        // this row alone.
        const std::string path = root.write_file("/body" + std::to_string(index++), "");
        FileRecorder recorder(path, c.room, c.writable);
        XrHttpRequest* request = make(HttpFetch{server.url()}, recorder);
        ASSERT_NE(request, nullptr);
        request->start();
        ASSERT_TRUE(pump_until([&] { return recorder.done; }));
        EXPECT_EQ(recorder.violations, std::vector<std::string>());
        // Holds for the refusing file as well: a failed store is the listener's matter and does
        // not fail the request.
        EXPECT_EQ(recorder.error, no_http_error);
        EXPECT_GE(recorder.stored, c.least);
        EXPECT_LE(recorder.stored, c.most);
        if (c.writable) {
            EXPECT_TRUE(recorder.failed_stores.empty());
            // The whole body is in the file although part of it came by data_received, the first
            // 200 bytes for instance: the two ways must add up without a gap or an overlap.
            EXPECT_EQ(recorder.file.get_size(), 300000u);
            recorder.file.close();
            EXPECT_TRUE(XrTempRoot::read_file(path) == big);
        } else {
            // The refused piece is reported once and the body's rest comes
            // by data_received; the file stays as it was.
            ASSERT_EQ(recorder.failed_stores.size(), 1u);
            // The refused bytes are not delivered a second time. Were the refused piece 4096 bytes
            // long, the recorder's body would hold the other 295904, among them the 200 that came
            // with the head.
            EXPECT_EQ(recorder.failed_stores[0] + recorder.body.size(), 300000u);
            EXPECT_EQ(recorder.file.get_size(), 0u);
            EXPECT_EQ(XrTempRoot::read_file(path), "");
        }
    }
}

TEST_F(HttpResponseTest, ResponseHeadersAreFoundWithoutRegardToCase)
{
    // The continuation line has blanks before and after its text; folding must leave one space
    // between the parts and none at the end. The two Set-Thing fields differ in case and still
    // count as one field, their values joined with a comma.
    HttpScriptServer server([](const HttpScriptServer::Request&) {
        return HttpScriptServer::reply("HTTP/1.1 200 OK\r\nX-Folded: first\r\n   second  \r\nSet-Thing: a\r\n"
                                       "set-thing: b\r\nContent-Length: 0\r\n\r\n");
    });
    HttpRecorder recorder;
    std::vector<std::pair<std::string, std::string>> seen;
    // The headers are asked for from within the status event, so they must be complete by then.
    // Other events are passed over; otherwise the four answers would be added again for them.
    recorder.on_event = [&](XrHttpRequest* request, const std::string& e) {
        if (e != "status 200")
            return;
        for (const char* name : {"x-folded", "SET-THING", "Content-Length", "Missing"}) {
            XrString value;
            if (request->get_response_header(XrString(name), value))
                seen.emplace_back(name, wide_to_narrow_static(value.c_str()));
            else
                seen.emplace_back(name, "<none>");
        }
    };
    XrHttpRequest* request = make(HttpFetch{server.url()}, recorder);
    ASSERT_NE(request, nullptr);
    request->start();
    ASSERT_TRUE(pump_until([&] { return recorder.done; }));
    std::vector<std::pair<std::string, std::string>> expected = {
        {"x-folded", "first second"}, {"SET-THING", "a, b"}, {"Content-Length", "0"}, {"Missing", "<none>"}};
    EXPECT_EQ(seen, expected);
}

TEST_F(HttpResponseTest, ResponsesWithoutBodyEndAtTheHeadAndKeepTheConnection)
{
    // A HEAD answer announces a length but carries nothing; 204 and 304
    // never carry a body.
    HttpScriptServer server([](const HttpScriptServer::Request& request) {
        // rfind with position 0 tests only the start of the line, so the method decides here and a
        // path containing HEAD would not.
        if (request.request_line.rfind("HEAD", 0) == 0)
            return HttpScriptServer::reply("HTTP/1.1 200 OK\r\nContent-Length: 1234\r\n\r\n");
        if (request.request_line.find("/204") != std::string::npos)
            return HttpScriptServer::reply("HTTP/1.1 204 No Content\r\n\r\n");
        // Announces chunks that do not follow. A client that went by the header would wait for a
        // chunk size on a connection that stays open.
        return HttpScriptServer::reply("HTTP/1.1 304 Not Modified\r\nTransfer-Encoding: chunked\r\n\r\n");
    });
    HttpFetch head{server.url("/head")};
    head.method = XR_HTTP_HEAD;
    auto r1 = fetch(head);
    EXPECT_EQ(r1->status, 200);
    EXPECT_EQ(r1->error, no_http_error);
    auto r2 = fetch(server.url("/204"));
    EXPECT_EQ(r2->status, 204);
    EXPECT_EQ(r2->error, no_http_error);
    auto r3 = fetch(server.url("/304"));
    EXPECT_EQ(r3->status, 304);
    EXPECT_EQ(r3->error, no_http_error);
    // One connection for three requests shows that each answer was taken as finished at its head.
    // A client that waited for the 1234 bytes would not get done, and one that closed the
    // connection to be sure would have opened a second.
    EXPECT_EQ(server.connection_count(), 1);
}
