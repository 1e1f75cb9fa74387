// Heads built to cost the parser as much as they can within the head limit
// (32 KiB): folded continuation lines, one field repeated, many fields. The
// parser's work grows with the head's length only: a head four times as long
// costs about four times the client's processor time of a quarter, measured
// side by side in turns (quadratic work would cost sixteen times as much).
// The time itself is a benchmark row (bench_http, BM_HttpClientHostileHead);
// here only a cost that no machine but a broken parser reaches fails.
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "common/base/xr_sanitizer.h"
#include "common/update/http_script_server.h"
#include "common/update/http_test_client.h"

namespace {

double thread_cpu_ms()
{
    struct timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1000.0 + ts.tv_nsec / 1e6;
}

// Ten times what a whole head costs on a slow core (about 25 ms under the
// sanitizers on an idle machine, 60 ms on a loaded one; 2 ms optimised):
// per-line copies or searches of the head cost 260 ms and more, and grow
// with the square of its length.
#if XR_ADDRESS_SANITIZER
const double limit_ms = 600.0;
#else
const double limit_ms = 50.0;
#endif

// Lines made by line(i) after "X-First: a\r\n" until the head nearly
// reaches size bytes; the head ends and an empty body follows.
template <class Line>
std::string hostile_head(Line line, size_t size)
{
    std::string head = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\nX-First: a\r\n";
    for (int i = 0;; ++i) {
        const std::string next = line(i);
        if (head.size() + next.size() + 2 > size)
            break;
        head += next;
    }
    return head + "\r\n";
}

class HttpHostileHeadTest : public HttpClientFixture {
protected:
    struct Costs {
        double quarter = 1e9;
        double whole = 1e9;
    };
    // The client's CPU time for a reply with each head, the best of five (a
    // busy machine does not count). The two take turns, so that a busy spell
    // weighs on both alike.
    Costs cost(const std::string& quarter_head, const std::string& whole_head, const char* name)
    {
        HttpScriptServer quarter_server(
            [quarter_head](const HttpScriptServer::Request&) { return HttpScriptServer::reply(quarter_head); });
        HttpScriptServer whole_server(
            [whole_head](const HttpScriptServer::Request&) { return HttpScriptServer::reply(whole_head); });
        Costs best;
        for (int run = 0; run < 5; ++run) {
            best.quarter = std::min(best.quarter, cost_once(quarter_server, name));
            best.whole = std::min(best.whole, cost_once(whole_server, name));
        }
        return best;
    }

private:
    double cost_once(const HttpScriptServer& server, const char* name)
    {
        const double start = thread_cpu_ms();
        const auto r = fetch(server.url());
        const double spent = thread_cpu_ms() - start;
        EXPECT_EQ(r->status, 200) << name;
        EXPECT_EQ(r->error, no_http_error) << name;
        return spent;
    }
};

TEST_F(HttpHostileHeadTest, LongHeadsCostTimeInProportionToTheirLength)
{
    using Line = std::string (*)(int);
    struct Case {
        const char* name;
        Line line;
    };
    const Case cases[] = {
        {"one field folded over thousands of lines", [](int) { return std::string(" b\r\n"); }},
        {"one field repeated", [](int) { return std::string("X-First: b\r\n"); }},
        {"thousands of fields", [](int i) { return "X-" + std::to_string(i) + ": b\r\n"; }},
    };
    for (const Case& c : cases) {
        const Costs costs = cost(hostile_head(c.line, 8175), hostile_head(c.line, 32700), c.name);
        std::printf("%s: %.2f ms of processor time for a quarter, %.2f ms for the whole\n", c.name, costs.quarter,
                    costs.whole);
        EXPECT_LT(costs.whole, limit_ms) << c.name;
        // Quadratic work would cost sixteen times as much.
        EXPECT_LT(costs.whole, 8 * costs.quarter + 1.0)
            << c.name << ": " << costs.quarter << " ms for a quarter, " << costs.whole << " ms for the whole";
    }
}

} // namespace
