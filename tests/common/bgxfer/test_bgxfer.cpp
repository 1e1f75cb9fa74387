// Background transfers against the loopback update server: whole files,
// resumption with Range after the process was killed, hostile answers, and
// the job control files.
#include "common/bgxfer/updatesim_server.h"
#include "common/bgxfer/xr_bgxfer.h"
#include "common/bgxfer/xr_bgxferimpl.h"
#include "common/config/xr_configuration.h"
#include "common/fsm/xr_fsm.h"
#include "common/os/main_loop_pump.h"
#include "common/os/xr_eventloop.h"
#include "common/os/xr_inet.h"
#include "platform/conic/conic.h"
#include "support/xr_command_run.h"
#include "support/xr_temp_root.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

// Every sync of this program is counted.
std::atomic<int> g_syncs{0};

extern "C" int fsync(int fd)
{
    ++g_syncs;
    return static_cast<int>(syscall(SYS_fsync, fd));
}

extern "C" int fdatasync(int fd)
{
    ++g_syncs;
    return static_cast<int>(syscall(SYS_fdatasync, fd));
}

namespace {

namespace fs = std::filesystem;

std::string read(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void write(const std::string& path, const std::string& bytes)
{
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

XrString x(const std::string& s)
{
    return XrString(s.c_str());
}

std::string random_bytes(size_t n, unsigned seed)
{
    std::mt19937 gen(seed);
    std::string s(n, '\0');
    for (auto& c : s)
        c = static_cast<char>(gen());
    return s;
}

class BgxferTest : public ::testing::Test, public XrBgxferListener {
protected:
    void SetUp() override
    {
        con_ic_standin_reset();
        unsetenv("http_proxy");
        content = root.make_dirs("/srv/content/");
        work = root.make_dirs("/media/mmc1/kestrova/update/");
        jobs_dir = work + "bgxfer";
        ASSERT_TRUE(XrInet::create_inet(&loop));
    }
    void TearDown() override
    {
        close_service();
        XrInet::destroy_inet();
        pump_pending();
        con_ic_standin_reset();
    }

    void job_ended(XrBgxferJob* job) override { ended.push_back({job->get_id(), job->get_status()}); }
    void service_stopped() override { stopped = true; }

    XrBgxferService* open_service()
    {
        service = XrBgxferService::create(&fsm, &loop, XrString(jobs_dir.c_str()));
        service->add_listener(this);
        EXPECT_TRUE(service->init());
        return service;
    }
    void close_service()
    {
        if (service == nullptr)
            return;
        // The owner deletes ended jobs; the service stops once none is left.
        service->stop();
        fsm.run();
        service->delete_all_jobs();
        EXPECT_TRUE(pump_until([&] { return stopped; }, 10000));
        service->destroy();
        service = nullptr;
        pump_pending();
    }
    // Runs until a job has ended; its status (-1 when none ended in time).
    int run_to_end(int limit_ms = 20000)
    {
        const size_t before = ended.size();
        fsm.run();
        if (!pump_until([&] { return ended.size() > before; }, limit_ms))
            return -1;
        return ended.back().second;
    }
    XrBgxferJob* job_of(const UpdatesimServer& server, const std::vector<std::pair<std::string, int>>& files)
    {
        XrBgxferJob* job = service->create_job(7);
        if (job == nullptr)
            return nullptr;
        for (const auto& [name, size] : files)
            EXPECT_TRUE(job->add_file(XrString(server.url("/files/" + name).c_str()),
                                      XrString((work + "target/" + name).c_str()), size));
        return job;
    }

    XrTempRoot root;
    std::string content, work, jobs_dir;
    XrEventLoop loop;
    XrFsm fsm;
    XrBgxferService* service = nullptr;
    std::vector<std::pair<int, int>> ended;
    bool stopped = false;
};

TEST(BgxferResume, OffsetRefetchesTheLastBlock)
{
    const struct {
        unsigned size, offset;
    } cases[] = {{0, 0}, {1, 0}, {8192, 0}, {8193, 8192}, {20000, 16384}, {16384, 8192}};
    for (const auto& c : cases)
        EXPECT_EQ(xr_bgxfer_resume_offset(c.size), c.offset) << c.size;
}

// A file written in pieces from its start or from a resume point: every byte
// is sent on once and in order, at most a chunk waits unsent, the bytes not
// yet waited for stay within the bound, and nothing from before the resume
// point is waited for.
TEST(BgxferWriteBack, SendsInOrderBoundsTheDirtyBytesAndSkipsTheResumedPart)
{
    constexpr std::uint32_t chunk = XrBgxferWriteBack::chunk_size;
    constexpr std::uint32_t piece = XrBgxferJobImpl::write_size;
    const std::uint32_t starts[] = {0, 99999744, 3 * chunk + 5};
    for (const std::uint32_t start : starts) {
        XrBgxferWriteBack write_back;
        write_back.start(start);
        std::uint32_t sent = start, waited = start;
        for (std::uint32_t offset = start + piece; offset <= start + 40 * chunk; offset += piece) {
            const XrBgxferWriteBack::Step step = write_back.advance(offset);
            if (step.wait_length > 0) {
                EXPECT_EQ(step.wait_from, waited) << start;
                waited += step.wait_length;
            }
            if (step.send_length > 0) {
                EXPECT_EQ(step.send_from, sent) << start;
                sent += step.send_length;
            }
            EXPECT_LE(waited, sent) << start;
            EXPECT_LT(offset - sent, chunk) << start;
            EXPECT_LE(offset - waited, (XrBgxferWriteBack::chunks + 1) * chunk) << start;
        }
        EXPECT_GT(waited, start + 30 * chunk) << start;
    }
}

TEST_F(BgxferTest, JobFetchesEveryFileWholeAndRecordsItsEnd)
{
    const std::string big = random_bytes(300000, 1), small = "voice prompt";
    write(content + "map/roads.qt", big);
    write(content + "small.txt", small);
    UpdatesimServer server(content, root.dir());
    ASSERT_GT(server.port(), 0);
    open_service();
    XrBgxferJob* job = job_of(server, {{"map/roads.qt", static_cast<int>(big.size())}, {"small.txt", -1}});
    ASSERT_NE(job, nullptr);
    EXPECT_EQ(job->get_id(), 0);
    job->start();
    EXPECT_FALSE(job->add_file(XrString("http://127.0.0.1/x"), XrString("/tmp/x"), 1));
    EXPECT_EQ(run_to_end(), XrBgxferJob::Completed);
    EXPECT_EQ(read(work + "target/map/roads.qt"), big);
    EXPECT_EQ(read(work + "target/small.txt"), small);
    long long received = 0, total = 0;
    service->get_progress(received, total);
    EXPECT_EQ(total, -1); // one size was unknown
    EXPECT_EQ(received, static_cast<long long>(big.size() + small.size()));
    for (const auto& line : server.requests())
        EXPECT_EQ(line.substr(line.rfind(' ')), " -") << line; // fresh files: no Range
    EXPECT_NE(read(jobs_dir + "/0_done").find("status=2"), std::string::npos) << read(jobs_dir + "/0_done");

    // A finished job is found again and reported once more; its end stays as it was.
    const std::string done_before = read(jobs_dir + "/0_done");
    // The next start of the program finds the job directory as it is now.
    fs::copy(jobs_dir, work + "saved", fs::copy_options::recursive);
    close_service();
    fs::remove_all(jobs_dir);
    fs::rename(work + "saved", jobs_dir);
    stopped = false;
    ended.clear();
    open_service();
    ASSERT_EQ(service->get_job_count(), 1);
    EXPECT_EQ(run_to_end(), XrBgxferJob::Completed);
    EXPECT_EQ(read(jobs_dir + "/0_done"), done_before);
    service->delete_job(5); // no such job: nothing changes
    EXPECT_EQ(service->get_job_count(), 1);
    service->delete_all_jobs();
    EXPECT_FALSE(fs::exists(jobs_dir + "/0_alloc"));
    EXPECT_FALSE(fs::exists(jobs_dir + "/0_file_1_info"));
    EXPECT_TRUE(fs::exists(work + "target/small.txt")); // targets are the owner's
}

TEST_F(BgxferTest, ComponentUrlsReachWholeAndCompressedFiles)
{
    // The update manager's URLs: "/components/ID/a.b.c.d[/%2Bz]/NAME".
    write(content + "components/map_b/1.2.0.3/roads.qt", "whole");
    write(content + "components/map_b/1.2.0.3/+z/roads.qt", "packed");
    UpdatesimServer server(content, root.dir());
    ASSERT_GT(server.port(), 0);
    open_service();
    XrBgxferJob* job = service->create_job(0);
    ASSERT_NE(job, nullptr);
    for (const char* suffix : {"", "/%2Bz"})
        ASSERT_TRUE(job->add_file(x(server.url(std::string("/components/map_b/1.2.0.3") + suffix + "/roads.qt")),
                                  x(work + "target/map_b" + (*suffix ? "/+z" : "") + "/roads.qt"), -1));
    job->start();
    EXPECT_EQ(run_to_end(), XrBgxferJob::Completed);
    EXPECT_EQ(read(work + "target/map_b/roads.qt"), "whole");
    EXPECT_EQ(read(work + "target/map_b/+z/roads.qt"), "packed");
}

TEST_F(BgxferTest, KilledTransfersResumeFromTheirOffsetsWithRange)
{
    const std::string big = random_bytes(3 * 1024 * 1024 + 1234, 2);
    write(content + "comp/big.bin", big);
    UpdatesimServer server(content, root.dir(), {"--chunk-delay", "0.01"});
    ASSERT_GT(server.port(), 0);
    const std::string target = work + "target/comp/big.bin";
    // Each child opens the service, makes the job when there is none, and
    // runs it; once it has written at least a block more of the target than
    // the last one left, it is killed at a random moment, until one
    // finishes.
    std::mt19937 gen(38);
    int kills = 0;
    bool child_finished = false;
    const auto target_size = [&] {
        std::error_code ec;
        const auto size = fs::file_size(target, ec);
        return ec ? std::uintmax_t{0} : size;
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!child_finished && kills < 12 && std::chrono::steady_clock::now() < deadline) {
        const std::uintmax_t left = target_size();
        const pid_t pid = fork();
        if (pid == 0) {
            open_service();
            if (service->get_job_count() == 0) {
                XrBgxferJob* job = job_of(server, {{"comp/big.bin", static_cast<int>(big.size())}});
                if (job == nullptr)
                    _exit(3);
                job->start();
            }
            _exit(run_to_end(30000) == XrBgxferJob::Completed ? 0 : 4);
        }
        ASSERT_GT(pid, 0);
        int status = 0;
        bool ended = false;
        while (!ended && target_size() < left + 8192 && std::chrono::steady_clock::now() < deadline) {
            ended = waitpid(pid, &status, WNOHANG) == pid;
            if (!ended)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        if (!ended) {
            // Somewhere in the transfer: the kill's moment is drawn at random.
            std::this_thread::sleep_for(std::chrono::milliseconds(std::uniform_int_distribution<int>(0, 100)(gen)));
            ended = waitpid(pid, &status, WNOHANG) == pid;
        }
        if (ended) {
            ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
            child_finished = true;
        } else {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            ++kills;
        }
    }
    EXPECT_GT(kills, 2);
    open_service();
    ASSERT_EQ(service->get_job_count(), 1);
    EXPECT_EQ(run_to_end(), XrBgxferJob::Completed);
    EXPECT_TRUE(read(target) == big) << "target differs from the server's file";
    int resumed = 0;
    for (const auto& line : server.requests()) {
        const std::string range = line.substr(line.rfind(' ') + 1);
        if (range == "-")
            continue;
        ASSERT_EQ(range.rfind("bytes=", 0), 0u) << line;
        const long offset = std::stol(range.substr(6));
        EXPECT_EQ(offset % 8192, 0) << line;
        if (offset > 0)
            ++resumed;
    }
    EXPECT_GT(resumed, 0);
}

// A target already on disk is continued from the start of its last block:
// whatever lies past that point (a torn tail) is fetched again, never kept,
// and the file grows whole across the chunks handed to the disk while the
// body arrives.
TEST_F(BgxferTest, ExistingTargetContinuesAndItsTailIsFetchedAgain)
{
    const std::string big = random_bytes(17 * 1024 * 1024 + 123, 3);
    write(content + "comp/big.bin", big);
    UpdatesimServer server(content, root.dir());
    ASSERT_GT(server.port(), 0);
    const struct {
        size_t kept;           // bytes of the server's file already there
        size_t stale;          // wrong bytes after them, within the last block
        const char* range;     // the request's Range
    } cases[] = {
        {0, 5000, "-"},                      // all stale: fetched whole
        {3 * 8192, 100, "bytes=24576-"},     // a torn tail after whole blocks
        {2 * 8192, 0, "bytes=8192-"},        // whole blocks: the last fetched again
        {9 * 1024 * 1024 + 17, 100, "bytes=9437184-"},
    };
    const std::string target = work + "target/comp/big.bin";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.range);
        write(target, big.substr(0, c.kept) + std::string(c.stale, '\x5a'));
        open_service();
        const size_t before = server.requests().size();
        XrBgxferJob* job = job_of(server, {{"comp/big.bin", static_cast<int>(big.size())}});
        ASSERT_NE(job, nullptr);
        job->start();
        EXPECT_EQ(run_to_end(), XrBgxferJob::Completed);
        EXPECT_TRUE(read(target) == big) << "target differs from the server's file";
        const std::vector<std::string> lines = server.requests();
        ASSERT_EQ(lines.size(), before + 1);
        EXPECT_EQ(lines.back().substr(lines.back().rfind(' ') + 1), c.range) << lines.back();
        close_service();
        stopped = false;
        ended.clear();
    }
}

// A server that answers a Range with the whole file (200): the bytes before
// the offset are dropped and the target ends as the server's file, not as
// what it held followed by the whole file.
TEST_F(BgxferTest, AWholeAnswerToARangeContinuesTheTarget)
{
    const std::string big = random_bytes(300000, 5);
    write(content + "comp/big.bin", big);
    UpdatesimServer server(content, root.dir(), {"--no-ranges"});
    ASSERT_GT(server.port(), 0);
    const std::string target = work + "target/comp/big.bin";
    for (const int size : {static_cast<int>(big.size()), -1}) {
        SCOPED_TRACE(size);
        write(target, big.substr(0, 5 * 8192 + 10));
        open_service();
        XrBgxferJob* job = job_of(server, {{"comp/big.bin", size}});
        ASSERT_NE(job, nullptr);
        job->start();
        EXPECT_EQ(run_to_end(), XrBgxferJob::Completed);
        EXPECT_TRUE(read(target) == big) << "the target holds " << read(target).size() << " bytes";
        const std::string line = server.requests().back();
        EXPECT_EQ(line.substr(line.rfind(' ') + 1), "bytes=40960-") << line;
        close_service();
        stopped = false;
        ended.clear();
    }
}

// An error answer's body (a page) is not the file's: a failed fetch keeps
// the target as it was, and a later job that continues it ends with the
// server's file.
TEST_F(BgxferTest, AnErrorPageIsNotStoredInTheTarget)
{
    const std::string big = random_bytes(100000, 7);
    const std::string target = work + "target/comp/big.bin";
    write(target, big.substr(0, 3 * 8192 + 10));
    const struct {
        const char* what;
        std::vector<std::string> options;
        int status;
        std::string after;
    } runs[] = {
        {"the file missing, a page instead", {"--error-page", "30000"}, XrBgxferJob::Failed, big.substr(0, 3 * 8192)},
        {"the file there", {}, XrBgxferJob::Completed, big},
    };
    for (const auto& r : runs) {
        SCOPED_TRACE(r.what);
        if (r.status == XrBgxferJob::Completed)
            write(content + "comp/big.bin", big);
        UpdatesimServer server(content, root.dir(), r.options);
        ASSERT_GT(server.port(), 0);
        open_service();
        XrBgxferJob* job = job_of(server, {{"comp/big.bin", static_cast<int>(big.size())}});
        ASSERT_NE(job, nullptr);
        job->start();
        EXPECT_EQ(run_to_end(), r.status);
        EXPECT_TRUE(read(target) == r.after) << "the target holds " << read(target).size() << " bytes";
        close_service();
        stopped = false;
        ended.clear();
    }
}

TEST_F(BgxferTest, HostileAnswersFailTheJob)
{
    const std::string body = random_bytes(200000, 3);
    write(content + "f.bin", body);
    const struct {
        const char* what;
        std::vector<std::string> options;
        std::string file;
        int size;
    } cases[] = {
        {"connection dropped mid-body", {"--drop-after", "70000"}, "f.bin", 200000},
        {"connection dropped at once", {"--drop-after", "0"}, "f.bin", 200000},
        {"endless body", {"--endless", "/files/endless"}, "endless", 100000},
        {"redirect with an endless body", {"--redirect-endless", "/files/moved.bin=/files/f.bin"}, "moved.bin",
         200000},
        {"missing file", {}, "absent.bin", 10},
        {"fewer bytes than announced", {}, "f.bin", 300000},
        {"more bytes than announced", {}, "f.bin", 100000},
    };
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        UpdatesimServer server(content, root.dir(), c.options);
        ASSERT_GT(server.port(), 0);
        jobs_dir = work + "bgxfer" + std::to_string(index++);
        open_service();
        XrBgxferJob* job = job_of(server, {{c.file, c.size}});
        ASSERT_NE(job, nullptr);
        job->start();
        EXPECT_EQ(run_to_end(), XrBgxferJob::Failed);
        EXPECT_EQ(job->get_error_message(), XrString("File HTTP transfer failed."));
        EXPECT_NE(read(jobs_dir + "/0_file_0_done").find("success=0"), std::string::npos);
        close_service();
        stopped = false;
        fs::remove(work + "target/" + c.file);
    }
}

// A component file is taken from where its URL points or from a redirect
// on the same host and port; one to another server fails the job, and that
// server is never asked.
TEST_F(BgxferTest, ARedirectOffTheHostFailsTheJob)
{
    const std::string body = random_bytes(50000, 5);
    write(content + "f.bin", body);
    const std::string other_content = root.make_dirs("/srv/other/");
    write(other_content + "f.bin", body);
    UpdatesimServer other(other_content, root.make_dirs("/srv/other-work/"), {"--host", "127.0.0.2"});
    ASSERT_GT(other.port(), 0);
    const std::string there = "http://127.0.0.2:" + std::to_string(other.port()) + "/files/f.bin";
    UpdatesimServer server(content, root.dir(), {"--redirect", "/files/away.bin=" + there, "--redirect",
                                                 "/files/near.bin=/files/f.bin"});
    ASSERT_GT(server.port(), 0);
    const struct {
        const char* file;
        int status;
    } cases[] = {
        {"away.bin", XrBgxferJob::Failed},
        {"near.bin", XrBgxferJob::Completed},
    };
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        jobs_dir = work + "bgxfer" + std::to_string(index++);
        open_service();
        XrBgxferJob* job = job_of(server, {{c.file, static_cast<int>(body.size())}});
        ASSERT_NE(job, nullptr);
        job->start();
        EXPECT_EQ(run_to_end(), c.status);
        EXPECT_EQ(read(work + "target/" + c.file), c.status == XrBgxferJob::Completed ? body : "");
        close_service();
        stopped = false;
    }
    EXPECT_TRUE(other.requests().empty());
}

// A transfer that gets too little for too long ends as failed: a server
// that sends one byte every 200 ms fails the job at the stall bound (here
// 4 KiB in 1 s), long before the file would be whole; a steady slow one
// completes under its bound.
TEST_F(BgxferTest, ATricklingServerFailsTheJobAtTheStallBound)
{
    const std::string body = random_bytes(1 << 20, 9);
    write(content + "f.bin", body);
    const struct {
        const char* what;
        std::vector<std::string> options;
        XrBgxferStallBound bound;
        int status;
    } cases[] = {
        {"a byte every 200 ms", {"--trickle", "0.2"}, {1000, 4096}, XrBgxferJob::Failed},
        {"64 KiB every 50 ms", {"--chunk-delay", "0.05"}, {30000, 4096}, XrBgxferJob::Completed},
    };
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        UpdatesimServer server(content, root.dir(), c.options);
        ASSERT_GT(server.port(), 0);
        jobs_dir = work + "bgxfer" + std::to_string(index++);
        open_service();
        static_cast<XrBgxferServiceImpl*>(service)->set_stall_bound(c.bound);
        XrBgxferJob* job = job_of(server, {{"f.bin", static_cast<int>(body.size())}});
        ASSERT_NE(job, nullptr);
        const auto start = std::chrono::steady_clock::now();
        job->start();
        EXPECT_EQ(run_to_end(600000), c.status);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const std::string target = read(work + "target/f.bin");
        if (c.status == XrBgxferJob::Failed) {
            EXPECT_EQ(job->get_error_message(), XrString("File HTTP transfer failed."));
            EXPECT_LT(target.size(), body.size());
        } else {
            EXPECT_TRUE(target == body);
        }
        std::printf("%s: status %d after %.1f s, %zu bytes in the target\n", c.what, job->get_status(), seconds,
                    target.size());
        close_service();
        stopped = false;
        fs::remove(work + "target/f.bin");
    }
}

TEST_F(BgxferTest, CancelEndsTheJobCancelled)
{
    write(content + "slow.bin", random_bytes(1 << 20, 4));
    UpdatesimServer server(content, root.dir(), {"--chunk-delay", "0.05"});
    open_service();
    XrBgxferJob* job = job_of(server, {{"slow.bin", 1 << 20}});
    ASSERT_NE(job, nullptr);
    job->start();
    fsm.run();
    pump_for(150);
    job->cancel();
    EXPECT_EQ(run_to_end(), XrBgxferJob::Cancelled);
}

TEST_F(BgxferTest, JobIdsAndIncompleteJobsOnDisk)
{
    // Only well-formed "N_alloc" names make jobs; a job lacking its start
    // file is deleted with its control files; new ids take the first free N.
    fs::create_directories(jobs_dir);
    for (const char* name : {"1_alloc", "3_alloc_x", "x_alloc", "4_start"})
        write(jobs_dir + "/" + name, "REGEDIT4\n\n[\\default]\n\"time\"=\"1\"\n");
    open_service();
    EXPECT_EQ(service->get_job_count(), 0);
    EXPECT_FALSE(fs::exists(jobs_dir + "/1_alloc"));
    EXPECT_TRUE(fs::exists(jobs_dir + "/3_alloc_x"));
    XrBgxferJob* a = service->create_job(1);
    XrBgxferJob* b = service->create_job(2);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(a->get_id(), 0);
    EXPECT_EQ(b->get_id(), 1);
    EXPECT_EQ(service->find_job(1), b);
    service->delete_job(0);
    EXPECT_EQ(service->create_job(3)->get_id(), 0);
}

// Starting a job of many files waits for the disk about as often as one of
// a single file: its file list is written unsynced and made durable by the
// job's start file, so the main loop is not held for two syncs a file.
TEST_F(BgxferTest, StartingAJobOfManyFilesSyncsOnce)
{
    UpdatesimServer server(content, root.dir());
    open_service();
    for (const int count : {1, 18}) {
        std::vector<std::pair<std::string, int>> files;
        for (int k = 0; k < count; ++k)
            files.push_back({"f" + std::to_string(k) + ".bin", 100 + k});
        XrBgxferJob* job = job_of(server, files);
        ASSERT_NE(job, nullptr);
        const int before = g_syncs;
        job->start();
        EXPECT_LE(g_syncs - before, 2) << count << " files";
        EXPECT_EQ(job->get_status(), XrBgxferJob::Running);
        // The list on disk is the job's.
        for (int k = 0; k < count; ++k) {
            const std::string info = jobs_dir + "/" + std::to_string(job->get_id()) + "_file_" + std::to_string(k) + "_info";
            auto config = xr_bgxfer_open_control(x(info));
            ASSERT_NE(config, nullptr) << info;
            XrString source, target;
            int size = 0;
            EXPECT_EQ(config->get_string(L"source", source), XrConfiguration::OK);
            EXPECT_EQ(config->get_string(L"target", target), XrConfiguration::OK);
            EXPECT_EQ(config->get_int(L"size", &size), XrConfiguration::OK);
            EXPECT_EQ(source, x(server.url("/files/f" + std::to_string(k) + ".bin")));
            EXPECT_EQ(target, x(work + "target/f" + std::to_string(k) + ".bin"));
            EXPECT_EQ(size, 100 + k);
        }
        job->cancel();
        EXPECT_EQ(run_to_end(), XrBgxferJob::Cancelled);
    }
}

// A job whose deletion was cut off leaves control files without its
// "alloc" file; the next job of that number starts and ends as its own.
TEST_F(BgxferTest, LeftoversOfAJobDeletedHalfwayDoNotHoldTheNextOne)
{
    write(content + "a.bin", random_bytes(3000, 9));
    UpdatesimServer server(content, root.dir());
    fs::create_directories(jobs_dir);
    const std::string old_info = "REGEDIT4\n\n[\\default]\nsource=\"http://127.0.0.1:9/x\"\ntarget=\"/x\"\nsize=1\n";
    write(jobs_dir + "/0_start", "REGEDIT4\n\n[\\default]\ntime=1\nnumfiles=1\n");
    write(jobs_dir + "/0_file_0_info", old_info);
    write(jobs_dir + "/0_done", "REGEDIT4\n\n[\\default]\ntime=1\nstatus=3\n");
    open_service();
    XrBgxferJob* job = job_of(server, {{"a.bin", 3000}});
    ASSERT_NE(job, nullptr);
    ASSERT_EQ(job->get_id(), 0);
    job->start();
    ASSERT_EQ(job->get_status(), XrBgxferJob::Running);
    EXPECT_EQ(run_to_end(), XrBgxferJob::Completed);
    EXPECT_EQ(read(work + "target/a.bin"), read(content + "a.bin"));
    // What a later run finds is this job, completed.
    auto done = xr_bgxfer_open_control(x(jobs_dir + "/0_done"));
    ASSERT_NE(done, nullptr);
    int status = 0;
    EXPECT_EQ(done->get_int(L"status", &status), XrConfiguration::OK);
    EXPECT_EQ(status, XrBgxferJob::Completed);
}

// A deletion cut off after the first file's control files went leaves the
// later files' ones, whose ends would be taken for the next job's: that
// job completes, and what a later run finds are its own ends.
TEST_F(BgxferTest, LeftoverFileEndsOfAJobDeletedHalfwayAreNotTheNextOnes)
{
    const std::string a = random_bytes(3000, 10), b = random_bytes(5000, 11);
    write(content + "a.bin", a);
    write(content + "b.bin", b);
    UpdatesimServer server(content, root.dir());
    fs::create_directories(jobs_dir);
    const std::string done = "REGEDIT4\n\n[\\default]\ntime=1\nsuccess=1\nsize=7\n";
    write(jobs_dir + "/0_file_0_done", done);
    write(jobs_dir + "/0_file_1_info", "REGEDIT4\n\n[\\default]\nsource=\"http://127.0.0.1:9/x\"\ntarget=\"/x\"\nsize=7\n");
    write(jobs_dir + "/0_file_1_done", done);
    open_service();
    XrBgxferJob* job = job_of(server, {{"a.bin", 3000}, {"b.bin", 5000}});
    ASSERT_NE(job, nullptr);
    ASSERT_EQ(job->get_id(), 0);
    job->start();
    EXPECT_EQ(run_to_end(), XrBgxferJob::Completed);
    EXPECT_TRUE(read(work + "target/a.bin") == a);
    EXPECT_TRUE(read(work + "target/b.bin") == b);
    for (int k = 0; k < 2; ++k) {
        auto end = xr_bgxfer_open_control(x(jobs_dir + "/0_file_" + std::to_string(k) + "_done"));
        ASSERT_NE(end, nullptr) << k;
        int size = 0;
        EXPECT_EQ(end->get_int(L"size", &size), XrConfiguration::OK);
        EXPECT_EQ(size, k == 0 ? 3000 : 5000);
    }
}

// A program that starts a job of 18 files, killed at each of its write
// points: the next run finds no job or the whole job, and starts the next
// one.
TEST_F(BgxferTest, AJobKilledWhileStartingIsAbsentOrWhole)
{
    const int count = 18;
    const std::string log = root.dir() + "/points.log";
    const std::string env = "KESTROVA_ROOT=" + root.dir() + " XR_KILL_PROGRAM=" +
                            fs::path(XR_BGXFER_START_JOB).filename().string() + " XR_KILL_LOG=" + log +
                            " LD_PRELOAD=" XR_TEST_BINARY_DIR "/tests/libxr_killpoint_shim.so"
                            " ASAN_OPTIONS=detect_leaks=0:verify_asan_link_order=0 ";
    const std::string command = std::string(XR_BGXFER_START_JOB) + " " + jobs_dir + " " + std::to_string(count);
    fs::remove_all(work + "target");
    const XrCommandRun whole = xr_run_command(env + command);
    ASSERT_EQ(whole.status, 0) << whole.out;
    // The write points, and the one that names the start file: from it on
    // the job exists.
    size_t points = 0, start_point = 0;
    {
        std::istringstream in(read(log));
        for (std::string line; std::getline(in, line);)
            if (++points, line == "r " + jobs_dir + "/0_start")
                start_point = points;
    }
    ASSERT_GT(points, static_cast<size_t>(count));
    ASSERT_GT(start_point, 0u) << read(log);
    for (size_t at = 1; at <= points + 1; ++at) {
        fs::remove_all(jobs_dir);
        fs::remove_all(work + "target");
        fs::remove(log);
        const XrCommandRun killed = xr_run_command(env + "XR_KILL_AT=" + std::to_string(at) + " " + command);
        if (at <= points) {
            EXPECT_NE(killed.status, 0) << "not killed at point " << at;
        }
        stopped = false;
        open_service();
        if (service->get_job_count() == 0) {
            EXPECT_LE(at, start_point) << "no job after its start file was in place";
            // Nothing of it is left but unfinished temporary files.
            for (const auto& e : fs::directory_iterator(jobs_dir))
                EXPECT_NE(e.path().filename().string().find('.'), std::string::npos)
                    << e.path() << " after a kill at point " << at;
        } else {
            ASSERT_EQ(service->get_job_count(), 1) << "after a kill at point " << at;
            XrBgxferJob* found = service->find_job(0);
            ASSERT_NE(found, nullptr);
            EXPECT_EQ(found->get_file_count(), count) << "after a kill at point " << at;
            long long received = 0, total = 0;
            service->get_progress(received, total);
            EXPECT_EQ(total, count * 1000LL + count * (count - 1) / 2) << "after a kill at point " << at;
            EXPECT_GT(at, start_point) << "a job before its start file was in place";
        }
        // The next job starts.
        XrBgxferJob* next = service->create_job(1);
        ASSERT_NE(next, nullptr);
        next->add_file(x("http://127.0.0.1:9/n"), x(work + "target/n"), 1);
        next->start();
        EXPECT_EQ(next->get_status(), XrBgxferJob::Running) << "after a kill at point " << at;
        service->cancel_all();
        fsm.run();
        close_service();
    }
}

} // namespace
