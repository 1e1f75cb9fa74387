// The in-process sound daemon behind esd.h: connections on memory files,
// a sample cache per connection, and two sinks (capture folder or
// PulseAudio).
#include "platform/esd/esd.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "platform/esd/xr_pulselibrary.h"
#include "platform/esd/xr_wavformat.h"

namespace {

// Largest sample the daemon takes (bytes).
constexpr std::int64_t max_sample_bytes = 64LL << 20;
constexpr int max_rate = 384000;
// Output latency of the sound server: also how late a kill takes effect.
constexpr unsigned pulse_latency_us = 100000;
// Rate of the stream opened at connect time, before any sample is known; a sample at another rate
// makes play_job open a new stream.
constexpr int pulse_default_rate = 22050;

// Monotonic time, so a change of the wall clock can't shorten or extend a sample's playing time.
// Results are compared with Sample::until and written to the log.
std::int64_t now_ms()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// Bytes of one frame: 1 for 8-bit mono, 4 for 16-bit stereo. Unknown bits count as 8-bit or mono,
// so esd_sample_cache checks the format before it relies on this.
int frame_bytes(esd_format_t format)
{
    const int channels = (format & ESD_MASK_CHAN) == ESD_STEREO ? 2 : 1;
    const int bytes = (format & ESD_MASK_BITS) == ESD_BITS16 ? 2 : 1;
    return channels * bytes;
}

// Goes on after short writes and interrupted calls until everything is out. On false, part of the
// data may already be in the file.
bool write_all(int fd, const void* data, std::size_t size)
{
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        ssize_t n = ::write(fd, p, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool is_folder(const char* path)
{
    struct stat st;
    return stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

// ---- PulseAudio: one playback stream per connection, fed by a thread ----

class PulseOutput {
public:
    // A stream to the sound server, or null when none can be reached (or
    // its library is missing).
    static std::unique_ptr<PulseOutput> connect()
    {
        const XrPulseLibrary* lib = XrPulseLibrary::get();
        if (lib == nullptr)
            return nullptr;
        pa_simple* pa = open_stream(*lib, pulse_default_rate);
        if (pa == nullptr)
            return nullptr;
        return std::unique_ptr<PulseOutput>(new PulseOutput(*lib, pa, pulse_default_rate));
    }

    // The order matters: the quit flag, the emptied queue and the cancel mark are set under one
    // lock, so the thread can neither start another job nor play the current one to its end. The
    // stream is freed only after the join, because until then the thread may be using or replacing
    // it.
    ~PulseOutput()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_quit = true;
            m_jobs.clear();
            m_cancel_id = m_playing_id;
        }
        m_wake.notify_all();
        m_thread.join();
        if (m_pa != nullptr)
            m_lib.simple_free(m_pa);
    }

    // Queues 16-bit stereo frames (native order) for playing.
    void play(int id, int rate, std::vector<std::int16_t> frames)
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_jobs.push_back(Job{id, rate, std::move(frames)});
        }
        m_wake.notify_all();
    }

    // True when the sample was queued or playing; it is dropped.
    bool cancel(int id)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (auto it = m_jobs.begin(); it != m_jobs.end(); ++it) {
            if (it->id == id) {
                m_jobs.erase(it);
                return true;
            }
        }
        // 0 in m_playing_id means that nothing plays, so an id of 0 must not match it. The thread
        // sees the mark before its next block of frames, and run() clears it after the job.
        if (m_playing_id == id && id != 0) {
            m_cancel_id = id;
            return true;
        }
        return false;
    }

private:
    struct Job {
        int id;
        int rate;
        std::vector<std::int16_t> frames;
    };

    // The thread starts inside the initialiser list, which works only because m_thread is the last
    // member: everything run() touches has been initialised by then.
    PulseOutput(const XrPulseLibrary& lib, pa_simple* pa, int rate)
        : m_lib(lib), m_pa(pa), m_rate(rate), m_thread([this] { run(); })
    {
    }

    static pa_simple* open_stream(const XrPulseLibrary& lib, int rate)
    {
        pa_sample_spec sample_format;
        sample_format.format = PA_SAMPLE_S16NE;
        sample_format.rate = static_cast<std::uint32_t>(rate);
        sample_format.channels = 2;
        pa_buffer_attr attr;
        attr.maxlength = static_cast<std::uint32_t>(-1);
        // Needs the format filled in above. At 22050 Hz, 100 ms are 2205 frames of 4 bytes, so
        // 8820 bytes. The other fields are set to -1, which leaves the choice to the sound server.
        attr.tlength = static_cast<std::uint32_t>(lib.usec_to_bytes(pulse_latency_us, &sample_format));
        attr.prebuf = static_cast<std::uint32_t>(-1);
        attr.minreq = static_cast<std::uint32_t>(-1);
        attr.fragsize = static_cast<std::uint32_t>(-1);
        int error = 0;
        return lib.simple_new(nullptr, "kestrova-navigator", PA_STREAM_PLAYBACK, nullptr, "voice prompt", &sample_format,
                             nullptr, &attr, &error);
    }

    // The thread's loop: takes one job at a time and plays it without holding the mutex, so play()
    // and cancel() don't wait for the sound.
    void run()
    {
        for (;;) {
            Job job;
            {
                std::unique_lock<std::mutex> lock(m_mutex);
                m_wake.wait(lock, [this] { return m_quit || !m_jobs.empty(); });
                if (m_quit)
                    return;
                job = std::move(m_jobs.front());
                m_jobs.pop_front();
                // Set under the same lock as the removal from the queue, so cancel() finds the job
                // either queued or playing, with no gap between.
                m_playing_id = job.id;
            }
            play_job(job);
            std::lock_guard<std::mutex> lock(m_mutex);
            m_playing_id = 0;
            // Clears a mark that came too late to stop this job; otherwise it would silence the
            // next play of the same sample.
            if (m_cancel_id == job.id)
                m_cancel_id = 0;
        }
    }

    void play_job(const Job& job)
    {
        // A stream has a fixed rate, so a job at another rate needs a new one. If opening fails,
        // m_pa stays null, this job is dropped and the next job tries again.
        if (m_pa == nullptr || job.rate != m_rate) {
            if (m_pa != nullptr)
                m_lib.simple_free(m_pa);
            m_pa = open_stream(m_lib, job.rate);
            m_rate = job.rate;
            if (m_pa == nullptr)
                return;
        }
        // 20 ms at a time, so that a kill is seen soon.
        const std::size_t step = static_cast<std::size_t>(job.rate / 50 + 1) * 2;
        int error = 0;
        for (std::size_t off = 0; off < job.frames.size(); off += step) {
            if (m_cancel_id.load() == job.id) {
                // Throws away what the server has buffered but not yet played; without it the
                // sound would go on for up to the stream's latency.
                m_lib.simple_flush(m_pa, &error);
                return;
            }
            const std::size_t n = std::min(step, job.frames.size() - off);
            if (m_lib.simple_write(m_pa, job.frames.data() + off, n * sizeof(std::int16_t), &error) < 0)
                return;
        }
        // Waits until the buffered end has been heard, so the job counts as playing until then.
        m_lib.simple_drain(m_pa, &error);
    }

    const XrPulseLibrary m_lib;
    pa_simple* m_pa;
    int m_rate;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Job> m_jobs;
    int m_playing_id = 0;
    // Atomic because play_job reads it between blocks without taking the mutex. The queue,
    // m_playing_id and m_quit are used under the mutex only.
    std::atomic<int> m_cancel_id{0};
    bool m_quit = false;
    std::thread m_thread;
};

// ---- Connections and their samples ---------------------------------------

struct Sample {
    esd_format_t format = 0;
    int rate = 0;
    std::vector<BYTE> data;
    std::string name;
    int left = ESD_VOLUME_BASE;
    int right = ESD_VOLUME_BASE;
    // Capture: the file it was written to and until when it plays.
    std::string file;
    // 0 until the first capture play, so a sample that was never played counts as finished. It
    // isn't set when the sound server plays.
    std::int64_t until = 0;
    // Set when a sample is freed while its capture still plays. From then on play, pan and free
    // treat the id as unknown; only a kill still finds it, until purge removes the entry.
    bool free_when_done = false;
};

// The sample announced by esd_sample_cache and not yet confirmed. A connection has one at most; a
// new announcement replaces it.
struct Pending {
    bool active = false;
    int id = 0;
    esd_format_t format = 0;
    int rate = 0;
    std::int64_t length = 0;
    std::string name;
};

// One client connection. Either capture is set or pulse is non-null, never both, and the calls
// tell the two sinks apart by whether capture is empty.
struct Connection {
    int fd = -1;
    std::string capture; // the capture folder, or "" for the sound server
    std::unique_ptr<PulseOutput> pulse;
    Pending pending;
    std::map<int, Sample> samples;

    ~Connection()
    {
        pulse.reset();
        if (fd >= 0)
            ::close(fd);
    }
};

// Keyed by the descriptor, which the system keeps unique while it is open. There is no lock here:
// the playing threads work only on their own PulseOutput.
std::map<int, std::unique_ptr<Connection>> g_connections;
// Shared by all connections, so an id handed out by one is never valid on another.
int g_next_id = 1;
unsigned g_capture_count = 0;

// The pointer is borrowed and holds until esd_close erases the connection.
Connection* find(int esd)
{
    auto it = g_connections.find(esd);
    return it == g_connections.end() ? nullptr : it->second.get();
}

// Forgets freed capture samples whose playing time is over.
void purge(Connection* c)
{
    const std::int64_t now = now_ms();
    for (auto it = c->samples.begin(); it != c->samples.end();) {
        if (it->second.free_when_done && it->second.until <= now)
            it = c->samples.erase(it);
        else
            ++it;
    }
}

// 44100 bytes of 16-bit mono at 22050 Hz give 44100 * 1000 / (22050 * 2) = 1000 ms. The product
// needs 64 bits for large samples; the divisor can't be 0 because esd_sample_cache refuses rates
// below 1.
std::int64_t duration_ms(const Sample& s)
{
    return static_cast<std::int64_t>(s.data.size()) * 1000 / (static_cast<std::int64_t>(s.rate) * frame_bytes(s.format));
}

void append_log(const std::string& folder, const std::string& line)
{
    const std::string path = folder + "/" + ESD_CAPTURE_LOG;
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    write_all(fd, line.data(), line.size());
    ::close(fd);
}

std::string log_name(const Sample& s)
{
    return s.name.empty() ? std::string("-") : s.name;
}

// Writes the sample as the next WAV file of the folder (under a temporary
// name first) and logs it.
bool capture_play(Connection* c, Sample& s)
{
    char name[32];
    // The number is used up even when writing fails, so the files may have gaps. The counter
    // covers the whole process, so two connections on one folder don't overwrite each other's
    // files.
    std::snprintf(name, sizeof(name), "%06u.wav", ++g_capture_count);
    const std::string path = c->capture + "/" + name;
    const std::string temp = path + ".part";

    const bool stereo = (s.format & ESD_MASK_CHAN) == ESD_STEREO;
    const bool wide = (s.format & ESD_MASK_BITS) == ESD_BITS16;
    BYTE header[xr_wav::HEADER_SIZE];
    xr_wav::put_header(header, stereo ? 2 : 1, static_cast<std::uint32_t>(s.rate), wide ? 16 : 8,
                       static_cast<std::uint32_t>(s.data.size()));
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    bool ok = write_all(fd, header, sizeof(header)) && write_all(fd, s.data.data(), s.data.size());
    ok = (::close(fd) == 0) && ok;
    // The rename makes the finished file appear in one step, so a reader of the folder never finds
    // a partial WAV. The log line comes later, so it names a file that exists.
    if (!ok || std::rename(temp.c_str(), path.c_str()) != 0) {
        ::unlink(temp.c_str());
        return false;
    }

    const std::int64_t now = now_ms();
    const std::int64_t duration = duration_ms(s);
    s.file = name;
    s.until = now + duration;
    char line[512];
    std::snprintf(line, sizeof(line), "%lld\tplay\t%s\t%s\t%d\t%d\t%lld\n", static_cast<long long>(now), name,
                  log_name(s).c_str(), s.left, s.right, static_cast<long long>(duration));
    append_log(c->capture, line);
    return true;
}

// 16-bit stereo frames of the sample with its pan applied.
std::vector<std::int16_t> pulse_frames(const Sample& s)
{
    const bool stereo = (s.format & ESD_MASK_CHAN) == ESD_STEREO;
    const bool wide = (s.format & ESD_MASK_BITS) == ESD_BITS16;
    const std::size_t bytes = wide ? 2 : 1;
    const std::size_t count = s.data.size() / bytes;
    std::vector<std::int16_t> out;
    out.reserve(stereo ? count : count * 2);
    for (std::size_t i = 0; i < count; ++i) {
        // 8-bit samples are unsigned around 128: 0 becomes -32768, 128 becomes 0 and 255 becomes
        // 32512.
        int v = wide ? xr_bytes::get_i16_le(s.data.data() + 2 * i) : (s.data[i] - 128) * 256;
        if (stereo) {
            const int pan = (i % 2 == 0) ? s.left : s.right;
            // Even values are left, odd ones right. A pan of 128 halves the value; since the pan
            // is clamped to 256, the result fits 16 bits again.
            out.push_back(static_cast<std::int16_t>(v * pan / ESD_VOLUME_BASE));
        } else {
            out.push_back(static_cast<std::int16_t>(v * s.left / ESD_VOLUME_BASE));
            out.push_back(static_cast<std::int16_t>(v * s.right / ESD_VOLUME_BASE));
        }
    }
    return out;
}

int clamp_pan(int v)
{
    return v < 0 ? 0 : (v > ESD_VOLUME_BASE ? ESD_VOLUME_BASE : v);
}

} // namespace

extern "C" {

int esd_open_sound(const char* host)
{
    if (host != nullptr && *host != '\0' && std::strcmp(host, "localhost") != 0)
        return -1;
    auto c = std::make_unique<Connection>();
    const char* capture = std::getenv(ESD_CAPTURE_ENV);
    if (capture != nullptr && *capture != '\0') {
        if (!is_folder(capture))
            return -1;
        c->capture = capture;
    } else {
        c->pulse = PulseOutput::connect();
        if (!c->pulse)
            return -1;
    }
    c->fd = memfd_create("esd-connection", MFD_CLOEXEC);
    if (c->fd < 0)
        return -1;
    // Read before the move, which leaves c null. The number is both the map key and what the
    // client writes to.
    const int fd = c->fd;
    g_connections[fd] = std::move(c);
    return fd;
}

int esd_close(int esd)
{
    auto it = g_connections.find(esd);
    if (it == g_connections.end())
        return -1;
    // Destroys the connection: its playing thread is stopped and joined first, then the descriptor
    // is closed.
    g_connections.erase(it);
    return 0;
}

int esd_sample_cache(int esd, esd_format_t format, int rate, int length, const char* name)
{
    Connection* c = find(esd);
    if (c == nullptr)
        return -1;
    // Cleared before any check, so a refused announcement can't leave an older one to be
    // confirmed.
    c->pending = Pending();
    // Bytes left over from an earlier announcement are dropped.
    if (ftruncate(c->fd, 0) != 0 || lseek(c->fd, 0, SEEK_SET) != 0)
        return -1;
    const int bits = format & ESD_MASK_BITS;
    const int chan = format & ESD_MASK_CHAN;
    if ((format & ESD_MASK_MODE) != ESD_SAMPLE || (bits != ESD_BITS8 && bits != ESD_BITS16) ||
        (chan != ESD_MONO && chan != ESD_STEREO))
        return -1;
    // The format was checked first, so frame_bytes is meaningful here. A length of 0 passes and
    // gives an empty sample; 3 bytes of 16-bit mono are refused as half a frame.
    if (rate <= 0 || rate > max_rate || length < 0 || length > max_sample_bytes || length % frame_bytes(format) != 0)
        return -1;
    c->pending.active = true;
    c->pending.id = g_next_id++;
    c->pending.format = format;
    c->pending.rate = rate;
    c->pending.length = length;
    c->pending.name = name != nullptr ? name : "";
    return c->pending.id;
}

int esd_confirm_sample_cache(int esd)
{
    Connection* c = find(esd);
    if (c == nullptr || !c->pending.active)
        return -1;
    Pending p = std::move(c->pending);
    c->pending = Pending();
    // The client writes through the same descriptor, so the file offset shows how many bytes
    // arrived. It must be read before the offset is reset below.
    const off_t written = lseek(c->fd, 0, SEEK_CUR);
    Sample s;
    bool ok = written == p.length;
    if (ok) {
        s.data.resize(static_cast<std::size_t>(p.length));
        std::size_t done = 0;
        while (ok && done < s.data.size()) {
            // pread takes an explicit position and leaves the offset alone. A result of 0 means
            // the file is shorter than the offset promised, and the sample is dropped.
            ssize_t n = pread(c->fd, s.data.data() + done, s.data.size() - done, static_cast<off_t>(done));
            if (n < 0 && errno == EINTR)
                continue;
            ok = n > 0;
            if (ok)
                done += static_cast<std::size_t>(n);
        }
    }
    if (ftruncate(c->fd, 0) != 0 || lseek(c->fd, 0, SEEK_SET) != 0)
        ok = false;
    if (!ok)
        return -1;
    s.format = p.format;
    s.rate = p.rate;
    s.name = std::move(p.name);
    purge(c);
    c->samples[p.id] = std::move(s);
    return p.id;
}

int esd_set_default_sample_pan(int esd, int sample_id, int left, int right)
{
    Connection* c = find(esd);
    if (c == nullptr)
        return -1;
    auto it = c->samples.find(sample_id);
    if (it == c->samples.end() || it->second.free_when_done)
        return -1;
    // Takes effect at the next play: frames already queued and log lines already written keep the
    // pan they had.
    it->second.left = clamp_pan(left);
    it->second.right = clamp_pan(right);
    return sample_id;
}

int esd_sample_play(int esd, int sample_id)
{
    Connection* c = find(esd);
    if (c == nullptr)
        return -1;
    purge(c);
    auto it = c->samples.find(sample_id);
    if (it == c->samples.end() || it->second.free_when_done)
        return -1;
    Sample& s = it->second;
    if (!c->capture.empty())
        return capture_play(c, s) ? sample_id : -1;
    // Returns at once; the id means that the sample is queued, not that it is already heard.
    c->pulse->play(sample_id, s.rate, pulse_frames(s));
    return sample_id;
}

int esd_sample_free(int esd, int sample_id)
{
    Connection* c = find(esd);
    if (c == nullptr)
        return -1;
    auto it = c->samples.find(sample_id);
    if (it == c->samples.end() || it->second.free_when_done)
        return -1;
    // The sound server's queue holds its own copy.
    if (!c->capture.empty() && it->second.until > now_ms())
        it->second.free_when_done = true;
    else
        c->samples.erase(it);
    return sample_id;
}

int esd_sample_kill(int esd, int sample_id)
{
    Connection* c = find(esd);
    if (c == nullptr)
        return -1;
    // The sound server's side looks only at the queue and the playing job, so a sample that was
    // already freed can still be stopped by its id.
    if (c->capture.empty())
        return c->pulse->cancel(sample_id) ? sample_id : 0;
    auto it = c->samples.find(sample_id);
    const std::int64_t now = now_ms();
    if (it == c->samples.end() || it->second.until <= now) {
        purge(c);
        return 0;
    }
    Sample& s = it->second;
    char line[512];
    std::snprintf(line, sizeof(line), "%lld\tkill\t%s\t%s\n", static_cast<long long>(now), s.file.c_str(),
                  log_name(s).c_str());
    append_log(c->capture, line);
    // Ending the playing time now lets purge erase a sample that was freed while playing. The log
    // line has to be built before that, since s may be gone afterwards.
    s.until = now;
    purge(c);
    return sample_id;
}

} // extern "C"
