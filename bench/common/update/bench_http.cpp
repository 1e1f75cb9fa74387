// Loopback download of 100 MB: the HTTP client on the main loop against
// curl, both from the same in-process server. Reported per download: the
// throughput (MB/s) and the CPU time of the downloading side (the client's
// main thread, or the curl process). Beside them, the client's CPU time for
// a reply whose head is built to cost the parser most within the head
// limit (32 KiB): one field folded over thousands of lines, one field
// repeated, thousands of fields (BM_HttpClientHostileHead/0..2).
#include "common/fsm/xr_fsm.h"
#include "common/os/xr_eventloop.h"
#include "common/os/xr_inet.h"
#include "common/update/xr_httpclient.h"
#include "platform/conic/conic.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <ctime>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

constexpr long long body_size = 100LL * 1000 * 1000;

// Answers every request on 127.0.0.1 with body_size bytes (Content-Length),
// or with the head given and no body, keeping the connection.
class BulkServer {
public:
    // An empty head selects the bulk reply; any other is sent as it stands.
    explicit BulkServer(std::string head = std::string()) : m_head(std::move(head))
    {
        m_listen = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr = {};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(m_listen, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
        listen(m_listen, 16);
        socklen_t len = sizeof(addr);
        // The port was left at 0, so bind picks a free one, and it has to be read back for url().
        getsockname(m_listen, reinterpret_cast<sockaddr*>(&addr), &len);
        m_port = ntohs(addr.sin_port);
        m_block.assign(1 << 20, 'k');
        // The thread starts last because run() uses the listening socket and the block set up
        // above.
        m_thread = std::thread([this] { run(); });
    }
    ~BulkServer()
    {
        // The flag comes first, since readable() looks at it between polls and join would
        // otherwise wait for ever. The socket is closed only after the thread has ended, so the
        // thread never polls a closed descriptor.
        m_stop = true;
        m_thread.join();
        close(m_listen);
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(m_port) + "/bulk"; }

private:
    // Waits in steps of 50 ms so that a stop is noticed soon; false means that the server is
    // stopping. A hang-up also counts as readable, and recv then reports the end.
    bool readable(int fd)
    {
        while (!m_stop) {
            pollfd p = {fd, POLLIN, 0};
            if (poll(&p, 1, 50) > 0)
                return true;
        }
        return false;
    }
    void run()
    {
        // One connection is served at a time: the next is accepted only after serve() returns.
        while (readable(m_listen)) {
            int fd = accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0)
                continue;
            serve(fd);
            close(fd);
        }
    }
    void serve(int fd)
    {
        std::string pending;
        char buf[4096];
        for (;;) {
            while (pending.find("\r\n\r\n") == std::string::npos) {
                if (!readable(fd))
                    return;
                ssize_t n = recv(fd, buf, sizeof(buf), 0);
                if (n <= 0)
                    return;
                pending.append(buf, static_cast<size_t>(n));
            }
            // Only the finished request head is removed, with its 4-byte blank-line ending. Bytes
            // of a following request that came in the same recv stay in pending for the next turn.
            pending.erase(0, pending.find("\r\n\r\n") + 4);
            if (!m_head.empty()) {
                // MSG_NOSIGNAL makes a send to a closed connection fail with an error instead of
                // raising SIGPIPE, which would end the whole benchmark process.
                if (send(fd, m_head.data(), m_head.size(), MSG_NOSIGNAL) < 0)
                    return;
                continue;
            }
            std::string head = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body_size) + "\r\n\r\n";
            if (send(fd, head.data(), head.size(), MSG_NOSIGNAL) < 0)
                return;
            for (long long left = body_size; left > 0;) {
                size_t n = left < static_cast<long long>(m_block.size()) ? static_cast<size_t>(left) : m_block.size();
                // send may take fewer bytes than offered, so left falls by what was really sent.
                // If every send is taken whole, the body is 95 full blocks of 1,048,576 bytes and
                // a last one of 385,280.
                ssize_t sent = send(fd, m_block.data(), n, MSG_NOSIGNAL);
                if (sent <= 0)
                    return;
                left -= sent;
            }
        }
    }

    std::string m_head;
    int m_listen = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::string m_block;
    std::thread m_thread;
};

// Collects the outcome of one request. An error of -1 means that no failure was reported; the
// waiting loops watch done alone, which only request_done sets.
class Sink : public XrHttpRequestListener {
public:
    void request_failed(XrHttpRequest*, XrHttpError e) override { error = e; }
    void status_received(XrHttpRequest*, int) override {}
    void data_received(XrHttpRequest*, const BYTE*, int length) override { bytes += length; }
    void request_done(XrHttpRequest*) override { done = true; }
    long long bytes = 0;
    int error = -1;
    bool done = false;
};

// Counts the calling thread only, which keeps the server thread's work in the same process out of
// the client's figure.
double thread_cpu_seconds()
{
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec + ts.tv_nsec / 1e9;
}

// Both arguments are totals in seconds over all downloads: 5 downloads in 2 s give 250 MB/s, and
// 0.5 s of CPU time gives 100 ms for each.
void report(benchmark::State& state, double wall, double cpu)
{
    state.counters["MB/s"] = benchmark::Counter(body_size / 1e6 * static_cast<double>(state.iterations()) / wall);
    state.counters["cpu_ms"] = benchmark::Counter(cpu * 1000 / static_cast<double>(state.iterations()));
}

void BM_HttpClientDownload(benchmark::State& state)
{
    BulkServer server;
    con_ic_standin_reset();
    XrEventLoop loop;
    XrFsm fsm;
    XrInet::create_inet(&loop);
    XrHttpClient* client = XrHttpClient::create(&fsm, &loop);
    double wall = 0, cpu = 0;
    for (auto _ : state) {
        // The request reports to this local object, so the loop below has to run until done before
        // it goes out of scope.
        Sink sink;
        auto start = std::chrono::steady_clock::now();
        double cpu_start = thread_cpu_seconds();
        XrHttpRequest* request = client->create_request(XrString(server.url().c_str()), XR_HTTP_GET, &sink, 0);
        request->start();
        while (!sink.done)
            g_main_context_iteration(nullptr, TRUE);
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        cpu += thread_cpu_seconds() - cpu_start;
        wall += seconds;
        state.SetIterationTime(seconds);
        if (sink.error != -1 || sink.bytes != body_size) {
            state.SkipWithError("download failed");
            break;
        }
    }
    report(state, wall, cpu);
    // The client goes before the network object that was created ahead of it. The turns that
    // follow handle what is still pending while loop and fsm exist.
    client->destroy();
    XrInet::destroy_inet();
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
}
BENCHMARK(BM_HttpClientDownload)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

void BM_CurlDownload(benchmark::State& state)
{
    BulkServer server;
    std::string url = server.url();
    double wall = 0, cpu = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        pid_t pid = fork();
        if (pid == 0) {
            execlp("curl", "curl", "-s", "--noproxy", "*", "-o", "/dev/null", url.c_str(), static_cast<char*>(nullptr));
            // Reached only if curl could not be started. _exit leaves the child without running
            // the exit handlers or flushing the buffers copied from the parent, and 127 then fails
            // the status check below.
            _exit(127);
        }
        int status = 0;
        rusage usage = {};
        // Reaps this child and returns its own resource usage, from which user and system time are
        // added up.
        wait4(pid, &status, 0, &usage);
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        wall += seconds;
        cpu += usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec +
               usage.ru_stime.tv_usec / 1e6;
        state.SetIterationTime(seconds);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("curl failed (is it installed?)");
            break;
        }
    }
    report(state, wall, cpu);
}
BENCHMARK(BM_CurlDownload)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

// A head of nearly 32 KiB made of lines line(i) after "X-First: a".
std::string hostile_head(int kind)
{
    std::string head = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\nX-First: a\r\n";
    for (int i = 0;; ++i) {
        // A line that starts with a space continues the field before it, so kind 0 grows the value
        // of X-First, kind 1 repeats the field, and kind 2 gives each field a new name.
        const std::string next = kind == 0 ? std::string(" b\r\n")
                                 : kind == 1 ? std::string("X-First: b\r\n")
                                             : "X-" + std::to_string(i) + ": b\r\n";
        // The 2 is for the closing blank line, so the finished head is at most 32,700 bytes, below
        // 32,768. Kind 0 starts from 48 bytes and takes 8,162 lines of 4 bytes, which makes 32,698
        // in all.
        if (head.size() + next.size() + 2 > 32700)
            break;
        head += next;
    }
    return head + "\r\n";
}

// range(0): the head's kind (0 folded, 1 repeated, 2 many fields).
void BM_HttpClientHostileHead(benchmark::State& state)
{
    BulkServer server(hostile_head(static_cast<int>(state.range(0))));
    con_ic_standin_reset();
    XrEventLoop loop;
    XrFsm fsm;
    XrInet::create_inet(&loop);
    XrHttpClient* client = XrHttpClient::create(&fsm, &loop);
    double cpu = 0;
    for (auto _ : state) {
        Sink sink;
        const double cpu_start = thread_cpu_seconds();
        XrHttpRequest* request = client->create_request(XrString(server.url().c_str()), XR_HTTP_GET, &sink, 0);
        request->start();
        while (!sink.done)
            g_main_context_iteration(nullptr, TRUE);
        const double spent = thread_cpu_seconds() - cpu_start;
        cpu += spent;
        // The iteration's time is the main thread's CPU time, not the wall clock, so waiting for
        // the server does not count.
        state.SetIterationTime(spent);
        if (sink.error != -1) {
            state.SkipWithError("the reply failed");
            break;
        }
    }
    state.counters["cpu_ms"] = benchmark::Counter(cpu * 1000 / static_cast<double>(state.iterations()));
    client->destroy();
    XrInet::destroy_inet();
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
}
BENCHMARK(BM_HttpClientHostileHead)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(20);

} // namespace
