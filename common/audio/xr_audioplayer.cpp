/*
 * Turns lists of prompt names into spoken sentences, heard one at a time through the sound daemon.
 * play_files starts a sentence or queues it; start gathers its prompts from the cache into a job,
 * which is decoded and joined by the caller or, given an event loop, on the worker thread. A
 * finished job is announced through a pipe to finish_jobs on the loop, which returns the prompts
 * to the cache and plays the image. The worker's job queues are guarded by its mutex, and an
 * atomic serial tells it which sentences to abandon.
 */
#include "common/audio/xr_audioplayer.h"

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "common/base/xr_loopwork.h"
#include "common/misc/xr_path_resolver.h"
#include "common/os/xr_eventloopbase.h"
#include "common/os/xr_linewatch.h"
#include "platform/esd/esd.h"
#include "platform/esd/xr_wavformat.h"

// ---------------------------------------------------------------- worker

// A sentence decoded off the loop. The names are private copies, so the
// worker's string handling shares nothing with the loop's.
struct XrPromptJob {
    // Zero for a job run on the caller's thread, where wanted is zero too, so that it is not
    // abandoned; jobs for the worker count from 1.
    unsigned serial = 0;
    unsigned cache_epoch = 0;
    std::vector<XrString> names;                     // the distinct prompts
    std::vector<std::unique_ptr<XrAudioFile>> files; // per name: from the cache, or loaded by the worker
    std::vector<std::size_t> sentence;               // per prompt spoken: index into names
    // Points into files and owns nothing; keep_prompts leaves this prompt out of the cache.
    XrAudioFile* unreadable = nullptr;
    // Stays null when the job was abandoned or failed, which is how the receiver tells that there
    // is nothing to play.
    std::unique_ptr<BYTE[]> image;
    std::uint32_t size = 0;
};

namespace {

// Works in two passes: the first checks the prompts and adds up their sample bytes, the second
// copies them behind one new header. Prompts with 8000 and 4000 sample bytes give an image of
// 12000 bytes plus the header. On failure buffer stays null; unreadable is set when a prompt
// itself cannot be read, not when formats differ.
bool join_images(const std::vector<XrAudioFile*>& sentence, std::unique_ptr<BYTE[]>& buffer, std::uint32_t& size,
                 XrAudioFile*& unreadable)
{
    buffer.reset();
    size = 0;
    // Every image is read back through its header: the samples of all must
    // share the first one's format.
    std::vector<XrWavInfo> infos;
    // 64 bits wide, so that many long prompts cannot wrap the sum before it is compared with the
    // limit.
    std::uint64_t total = 0;
    for (std::size_t i = 0; i < sentence.size(); ++i) {
        const BYTE* data = sentence[i]->get_data();
        XrWavInfo info;
        if (data == nullptr || XrWavReader::parse(data, sentence[i]->get_size(), info) != XrWavReader::OK) {
            unreadable = sentence[i];
            return false;
        }
        if (i > 0 && (info.channels != infos[0].channels || info.rate != infos[0].rate || info.bits != infos[0].bits))
            return false;
        infos.push_back(info);
        total += info.data_size;
    }
    if (total == 0 || total > XrAudioFile::max_image_size)
        return false;
    const std::uint32_t image_size = static_cast<std::uint32_t>(xr_wav::HEADER_SIZE + total);
    std::unique_ptr<BYTE[]> image(new BYTE[image_size]);
    xr_wav::put_header(image.get(), infos[0].channels, infos[0].rate, infos[0].bits, static_cast<std::uint32_t>(total));
    std::size_t at = xr_wav::SAMPLES;
    for (std::size_t i = 0; i < sentence.size(); ++i) {
        std::memcpy(image.get() + at, sentence[i]->get_data() + infos[i].data_offset, infos[i].data_size);
        at += infos[i].data_size;
    }
    buffer = std::move(image);
    size = image_size;
    return true;
}

// Loads what the cache did not hold and joins the images; stops early once
// the sentence is no longer wanted (its serial is below wanted).
void decode_job(XrPromptJob& job, int width, const std::atomic<unsigned>& wanted)
{
    for (std::size_t i = 0; i < job.names.size(); ++i) {
        // Checked between prompts, as a load under way is not interrupted.
        if (job.serial < wanted.load())
            return;
        if (!job.files[i]) {
            job.files[i] = XrAudioFile::create_for_file(job.names[i], width);
            // The sentence fails as a whole, but the prompts loaded so far stay in files and can
            // still be cached.
            if (!job.files[i])
                return;
        }
    }
    if (job.serial < wanted.load())
        return;
    std::vector<XrAudioFile*> sentence;
    for (std::size_t at : job.sentence)
        sentence.push_back(job.files[at].get());
    join_images(sentence, job.image, job.size, job.unreadable);
}

} // namespace

// The decoding thread and the pipe that wakes the loop when a job is done.
class XrPromptWorker : public XrLineWatchListener {
public:
    XrPromptWorker(XrAudioPlayerBase* player, XrEventloopBase* loop) : m_player(player), m_loop(loop) {}
    XrPromptWorker(const XrPromptWorker&) = delete;
    XrPromptWorker& operator=(const XrPromptWorker&) = delete;

    // The pipe is closed only after the join, because run writes to it, and after the watch on it
    // is removed. This also runs after a failed start, hence the checks on thread, watch and
    // descriptors. Jobs still queued are dropped undecoded.
    ~XrPromptWorker() override
    {
        if (m_thread.joinable()) {
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                // Set under the mutex, so that it cannot fall between the worker's test of m_quit
                // and its going to sleep, where the notification would be lost.
                m_quit = true;
            }
            m_wake.notify_one();
            m_thread.join();
        }
        if (m_watching)
            m_loop->remove_fd_watch(&m_watch);
        for (int fd : m_pipe) {
            if (fd >= 0)
                ::close(fd);
        }
    }

    bool start()
    {
        if (pipe2(m_pipe, O_CLOEXEC) != 0) {
            m_pipe[0] = m_pipe[1] = -1;
            return false;
        }
        // The worker never blocks on a full pipe: the loop has wake-ups to read then.
        fcntl(m_pipe[1], F_SETFL, fcntl(m_pipe[1], F_GETFL) | O_NONBLOCK);
        m_watch.fd = m_pipe[0];
        m_watch.listener = this;
        m_watching = m_loop->add_fd_watch(&m_watch);
        if (!m_watching)
            return false;
        // Started last, when the pipe and its watch are ready, so that a failure above leaves no
        // thread behind.
        m_thread = std::thread([this] { run(); });
        return true;
    }

    // Sentences below serial are not decoded (or no further).
    void drop_below(unsigned serial) { m_wanted.store(serial); }

    // Storing the new serial first makes the worker give up an older sentence at its next check
    // and reach this one sooner.
    void submit(std::unique_ptr<XrPromptJob> job)
    {
        m_wanted.store(job->serial);
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_todo.push_back(std::move(job));
        }
        m_wake.notify_one();
    }

    // Swaps the whole queue out, so that the loop handles the jobs without holding the lock. One
    // call may take several jobs; a later wake-up then finds none and finish_jobs just goes on to
    // play_next.
    std::deque<std::unique_ptr<XrPromptJob>> take_done()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::deque<std::unique_ptr<XrPromptJob>> done;
        done.swap(m_done);
        return done;
    }

    void line_received(const TCHAR* /*line*/) override { m_player->finish_jobs(); }

private:
    void run()
    {
        for (;;) {
            std::unique_ptr<XrPromptJob> job;
            {
                std::unique_lock<std::mutex> lock(m_mutex);
                m_wake.wait(lock, [this] { return m_quit || !m_todo.empty(); });
                if (m_quit)
                    return;
                job = std::move(m_todo.front());
                m_todo.pop_front();
            }
            // Runs without the lock: the job belongs to this thread until it is put in m_done, and
            // the loop can submit or cancel meanwhile.
            decode_job(*job, m_player->get_sample_width(), m_wanted);
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                // Abandoned and failed jobs go back as well, since they carry prompts taken out of
                // the cache. The job is queued before the pipe is written, or the loop could wake,
                // find nothing and miss it.
                m_done.push_back(std::move(job));
            }
            const char wake[] = "\n";
            ssize_t n;
            do
                n = ::write(m_pipe[1], wake, 1);
            while (n < 0 && errno == EINTR);
        }
    }

    XrAudioPlayerBase* m_player;
    XrEventloopBase* m_loop;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::unique_ptr<XrPromptJob>> m_todo; // guarded by m_mutex
    std::deque<std::unique_ptr<XrPromptJob>> m_done; // guarded by m_mutex
    bool m_quit = false;                              // guarded by m_mutex
    std::atomic<unsigned> m_wanted{0};
    int m_pipe[2] = {-1, -1};
    XrLineWatch m_watch;
    bool m_watching = false;
    std::thread m_thread;
};

// ---------------------------------------------------------------- base

XrAudioPlayerBase::XrAudioPlayerBase(int mode) : m_sample_width(mode == 1 ? 16 : 8), m_volume(100)
{
    if (mode != 1)
        register_client();
}

XrAudioPlayerBase::~XrAudioPlayerBase()
{
    // The worker goes first, because its thread still reads this player's sample width.
    m_worker.reset();
    if (m_end_armed)
        m_loop->remove_timeout(this, nullptr);
    clear_cache();
}

// The old worker, queue and timeout are taken down while m_loop still names the loop they belong
// to. Cancelling first shortens the wait for the thread to end. When the new worker fails to
// start, m_loop stays set: sentences still queue, but start decodes them on the caller's thread.
bool XrAudioPlayerBase::set_event_loop(XrEventloopBase* loop)
{
    cancel_decode();
    m_worker.reset();
    m_waiting.clear();
    if (m_end_armed)
        m_loop->remove_timeout(this, nullptr);
    m_end_armed = false;
    m_loop = loop;
    if (loop == nullptr)
        return true;
    auto worker = std::make_unique<XrPromptWorker>(this, loop);
    if (!worker->start())
        return false;
    m_worker = std::move(worker);
    return true;
}

// One above the last serial given out covers the jobs submitted so far: with m_serial at 7, jobs
// up to 7 stop, while the next sentence gets 8 and is decoded.
void XrAudioPlayerBase::cancel_decode()
{
    m_decoding_serial = 0;
    if (m_worker)
        m_worker->drop_below(m_serial + 1);
}

void XrAudioPlayerBase::finish_jobs()
{
    if (!m_worker)
        return;
    for (std::unique_ptr<XrPromptJob>& job : m_worker->take_done()) {
        // Comes before the serial test, because the prompts of an abandoned sentence belong back
        // in the cache too.
        keep_prompts(*job);
        // A job may have been decoded to the end just before it was cancelled, so the serial
        // decides here whether it still plays.
        if (job->serial != m_decoding_serial)
            continue;
        // Cleared even when there is no image, or sounding would stay true and hold up the waiting
        // sentences.
        m_decoding_serial = 0;
        if (job->image && !m_muted) {
            XrLoopWork work("prompt", "play");
            play_buffer(std::move(job->image), job->size);
        }
    }
    play_next();
}

void XrAudioPlayerBase::execute(XrEventloopBase* /*loop*/, void* /*data*/)
{
    m_end_armed = false;
    play_next();
}

// Goes on until a sentence is being decoded, an end timeout is armed or the queue is empty, so a
// sentence that fails to start gives way to the next at once. m_waiting is filled only while a
// loop is set and emptied when the loop changes, so m_loop is not null inside.
void XrAudioPlayerBase::play_next()
{
    while (!m_waiting.empty() && !is_decoding()) {
        const std::uint32_t left = sample_left_ms();
        if (left > 0) {
            if (m_end_armed)
                m_loop->remove_timeout(this, nullptr);
            // Passed as whole seconds and the remaining milliseconds: 2350 ms left gives 2 and
            // 350.
            m_end_armed = m_loop->add_timeout(static_cast<int>(left / 1000), static_cast<int>(left % 1000), this,
                                              nullptr);
            if (m_end_armed)
                return;
            // Nothing can wake us at its end: the next one takes its place.
            stop();
        }
        Waiting next = std::move(m_waiting.front());
        m_waiting.pop_front();
        // While muted, waiting sentences are used up unplayed rather than kept for later.
        if (m_muted)
            continue;
        XrSimpleArray<XrString> names(static_cast<int>(next.names.size()));
        for (const XrString& n : next.names)
            names.append(n);
        start(names, next.urgency);
    }
}

void XrAudioPlayerBase::drop_waiting_below(Urgency urgency)
{
    for (auto it = m_waiting.begin(); it != m_waiting.end();)
        it = it->urgency < urgency ? m_waiting.erase(it) : it + 1;
}

// Takes effect when the next image is played; a sample already playing keeps its volume.
void XrAudioPlayerBase::set_volume_level(int level)
{
    static const int percent[] = {0, 15, 50, 100};
    if (level >= 0 && level <= 3)
        m_volume = percent[level];
}

int XrAudioPlayerBase::get_volume_level() const
{
    switch (m_volume) {
    case 0:
        return 0;
    case 15:
        return 1;
    case 50:
        return 2;
    default:
        return 3;
    }
}

// The file must be in the list: a null link is taken to mean head or tail, and the count is
// lowered regardless. Nothing is deleted, so the caller owns the file afterwards.
void XrAudioPlayerBase::unlink(XrAudioFile* file)
{
    if (file->m_prev != nullptr)
        file->m_prev->m_next = file->m_next;
    else
        m_audio_lru_head = file->m_next;
    if (file->m_next != nullptr)
        file->m_next->m_prev = file->m_prev;
    else
        m_audio_lru_tail = file->m_prev;
    file->m_next = nullptr;
    file->m_prev = nullptr;
    --m_cache_count;
}

// Moves ownership from the list to the caller. A prompt in use is therefore outside the cache, and
// neither trimming nor clear_cache can delete it while the worker reads it.
std::unique_ptr<XrAudioFile> XrAudioPlayerBase::take_cached(const XrString& key)
{
    for (XrAudioFile* f = m_audio_lru_head; f != nullptr; f = f->m_next) {
        if (f->m_name == key) {
            unlink(f);
            return std::unique_ptr<XrAudioFile>(f);
        }
    }
    return nullptr;
}

// Takes nothing out and leaves the order of use alone. A prompt held by a running job is not in
// the list, so its files are checked instead.
bool XrAudioPlayerBase::prompts_present(const XrSimpleArray<XrString>& names) const
{
    for (int i = 0; i < names.get_count(); ++i) {
        const XrString key = backslashes_to_slashes(names.get_items()[i]);
        bool cached = false;
        for (const XrAudioFile* f = m_audio_lru_head; f != nullptr && !cached; f = f->m_next)
            cached = f->m_name == key;
        if (!cached && !XrAudioFile::files_present(key))
            return false;
    }
    return true;
}

std::unique_ptr<XrAudioFile> XrAudioPlayerBase::take(const XrString& name)
{
    const XrString key = backslashes_to_slashes(name);
    std::unique_ptr<XrAudioFile> cached = take_cached(key);
    if (cached)
        return cached;
    return XrAudioFile::create_for_file(key, m_sample_width);
}

void XrAudioPlayerBase::return_to_cache(std::unique_ptr<XrAudioFile> file)
{
    // A prompt preloaded or played while the job ran is cached already.
    for (XrAudioFile* f = m_audio_lru_head; f != nullptr; f = f->m_next) {
        if (f->m_name == file->m_name) {
            // The second copy is dropped, but its pin carries over, so that a preloaded prompt
            // stays pinned.
            f->m_pinned = f->m_pinned || file->m_pinned;
            return;
        }
    }
    put_back(std::move(file));
}

// Trimming passes over pinned prompts, so the count can stay above the limit. With ten pinned
// prompts cached, an unpinned eleventh is deleted right here, so callers must not use the file
// afterwards.
void XrAudioPlayerBase::put_back(std::unique_ptr<XrAudioFile> file)
{
    XrAudioFile* f = file.release();
    f->m_prev = nullptr;
    f->m_next = m_audio_lru_head;
    if (m_audio_lru_head != nullptr)
        m_audio_lru_head->m_prev = f;
    else
        m_audio_lru_tail = f;
    m_audio_lru_head = f;
    ++m_cache_count;

    // Least recently used first; pinned prompts stay.
    XrAudioFile* e = m_audio_lru_tail;
    while (m_cache_count > cache_limit && e != nullptr) {
        XrAudioFile* prev = e->m_prev;
        if (!e->m_pinned) {
            unlink(e);
            delete e;
        }
        e = prev;
    }
}

// Unlike clear_cache this leaves the epoch alone, so prompts held by a running job still return to
// the cache.
void XrAudioPlayerBase::free_memory()
{
    XrAudioFile* e = m_audio_lru_head;
    while (e != nullptr) {
        XrAudioFile* next = e->m_next;
        if (!e->m_pinned) {
            unlink(e);
            delete e;
        }
        e = next;
    }
}

void XrAudioPlayerBase::clear_cache()
{
    // Prompts held by the worker cannot be deleted here; the new epoch makes keep_prompts leave
    // them out when their job returns.
    ++m_cache_epoch;
    while (m_audio_lru_head != nullptr) {
        XrAudioFile* e = m_audio_lru_head;
        unlink(e);
        delete e;
    }
}

bool XrAudioPlayerBase::preload(const XrString& name)
{
    std::unique_ptr<XrAudioFile> file = take(name);
    if (!file)
        return false;
    // Pinned before put_back, whose trimming could otherwise delete it at once.
    file->m_pinned = true;
    put_back(std::move(file));
    return true;
}

// Each distinct prompt is taken once, since take_cached removes it and a second request would load
// the file again. Prompts a, b, a give names a, b and sentence 0, 1, 0. A null entry in files is
// left for decode_job to load.
std::unique_ptr<XrPromptJob> XrAudioPlayerBase::make_job(const XrSimpleArray<XrString>& names)
{
    auto job = std::make_unique<XrPromptJob>();
    job->cache_epoch = m_cache_epoch;
    for (int i = 0; i < names.get_count(); ++i) {
        const XrString key = backslashes_to_slashes(names.get_items()[i]);
        std::size_t at = 0;
        while (at < job->names.size() && job->names[at] != key)
            ++at;
        if (at == job->names.size()) {
            job->names.emplace_back(key.c_str());
            job->files.push_back(take_cached(key));
        }
        job->sentence.push_back(at);
    }
    return job;
}

void XrAudioPlayerBase::keep_prompts(XrPromptJob& job)
{
    // A prompt that could not be read is loaded afresh next time; after
    // clear_cache none of the job's prompts are kept.
    if (job.cache_epoch != m_cache_epoch)
        return;
    for (std::unique_ptr<XrAudioFile>& f : job.files) {
        if (f && f.get() != job.unreadable)
            return_to_cache(std::move(f));
    }
}

// Runs the worker's steps to the end on the calling thread. The prompts go back to the cache even
// when the join failed.
bool XrAudioPlayerBase::make_wav_buffer(const XrSimpleArray<XrString>& names, std::unique_ptr<BYTE[]>& buffer,
                                        std::uint32_t& size)
{
    buffer.reset();
    size = 0;
    if (names.get_count() == 0)
        return false;
    std::unique_ptr<XrPromptJob> job = make_job(names);
    const std::atomic<unsigned> wanted{0};
    decode_job(*job, m_sample_width, wanted);
    keep_prompts(*job);
    buffer = std::move(job->image);
    size = buffer != nullptr ? job->size : 0;
    return buffer != nullptr;
}

XrAudioPlayerBase::Status XrAudioPlayerBase::play_files(const XrSimpleArray<XrString>& names, Urgency urgency)
{
    // Nothing is looked up while muted, so even a missing prompt is answered with PLAYED.
    if (m_muted)
        return PLAYED;
    // With a loop the prompts load later, off the caller's thread: a missing
    // one is found now, so that the answer is the same as without a loop.
    if (m_loop != nullptr && !prompts_present(names))
        return FAILED;
    // The queue must be empty too: a sample may have ended while its timeout is still to come, and
    // a new sentence must not overtake those waiting.
    if (m_loop == nullptr || (m_waiting.empty() && !sounding()))
        return start(names, urgency);
    if (names.get_count() == 0)
        return FAILED;
    if (urgency == LEAD_IN)
        return PLAYED;
    // Dropping comes before the count: with four normal sentences waiting, an urgent one empties
    // the queue and is accepted, while a fifth normal one is refused.
    if (urgency == URGENT)
        drop_waiting_below(URGENT);
    if (get_waiting_count() >= max_waiting)
        return FAILED;
    // Behind the waiting sentences that are at least as urgent.
    auto at = m_waiting.begin();
    while (at != m_waiting.end() && at->urgency >= urgency)
        ++at;
    Waiting w;
    w.urgency = urgency;
    w.names = names_of(names);
    m_waiting.insert(at, std::move(w));
    // m_heard outlives its sentence, so its urgency counts only while something is sounding.
    if (urgency > m_heard.urgency && sounding())
        stop();
    play_next();
    return PLAYED;
}

// stop comes first, because it cancels by serial and would otherwise drop the new sentence as
// well. Prompts of a cancelled job may not be back in the cache yet and are then loaded again;
// return_to_cache drops the doubles.
XrAudioPlayerBase::Status XrAudioPlayerBase::start(const XrSimpleArray<XrString>& names, Urgency urgency)
{
    if (sounding())
        stop();
    m_heard.urgency = urgency;
    m_heard.names = names_of(names);
    if (m_worker) {
        if (names.get_count() == 0)
            return FAILED;
        std::unique_ptr<XrPromptJob> job = make_job(names);
        // Skips 0 on wrap-around, as m_decoding_serial uses it for none.
        if (++m_serial == 0)
            m_serial = 1;
        job->serial = m_serial;
        // From here the sentence counts as sounding although nothing is heard yet, so that later
        // ones queue behind it.
        m_decoding_serial = job->serial;
        m_worker->submit(std::move(job));
        return PLAYED;
    }
    std::unique_ptr<BYTE[]> buffer;
    std::uint32_t size = 0;
    {
        XrLoopWork work("prompt", "decode");
        if (!make_wav_buffer(names, buffer, size))
            return FAILED;
    }
    XrLoopWork work("prompt", "play");
    return play_buffer(std::move(buffer), size);
}

std::vector<XrString> XrAudioPlayerBase::names_of(const XrSimpleArray<XrString>& names)
{
    return std::vector<XrString>(names.get_items(), names.get_items() + names.get_count());
}

// The same prompts in the same order make the same sentence. m_heard keeps its names after the
// end, hence the test of sounding.
bool XrAudioPlayerBase::is_heard_or_waiting(const XrSimpleArray<XrString>& names)
{
    const std::vector<XrString> n = names_of(names);
    if (sounding() && n == m_heard.names)
        return true;
    for (const Waiting& w : m_waiting) {
        if (w.names == n)
            return true;
    }
    return false;
}

XrAudioPlayerBase::Status XrAudioPlayerBase::play_file(const XrString& name, Urgency urgency)
{
    XrSimpleArray<XrString> names(1);
    names.append(name);
    return play_files(names, urgency);
}

// ---------------------------------------------------------------- daemon

XrAudioPlayer::XrAudioPlayer(int mode) : XrAudioPlayerBase(mode) {}

XrAudioPlayer::~XrAudioPlayer()
{
    close_connection();
}

void XrAudioPlayer::close_connection()
{
    if (m_esd_fd >= 0)
        esd_close(m_esd_fd);
    m_esd_fd = -1;
    m_sample_id = -1;
}

bool XrAudioPlayer::is_playing()
{
    return get_waiting_count() > 0 || sounding();
}

std::uint32_t XrAudioPlayer::sample_left_ms()
{
    const std::int32_t left = static_cast<std::int32_t>(m_play_end - get_tick_count_ms());
    return left > 0 ? static_cast<std::uint32_t>(left) : 0;
}

// Mono 8-bit samples at 8000 Hz take 8000 bytes per second, so 8000 bytes give 1000 ms and 8001
// bytes give 1001.
std::uint32_t XrAudioPlayer::duration_ms(std::uint32_t sample_bytes, unsigned channels, std::uint32_t rate,
                                         unsigned bits)
{
    const std::uint64_t per_second = static_cast<std::uint64_t>(channels) * rate * (bits / 8);
    if (per_second == 0)
        return 0;
    // Rounded up: the sentence counts as playing until its last sample has
    // been heard, so that the next one starts after it.
    const std::uint64_t ms = (static_cast<std::uint64_t>(sample_bytes) * 1000 + per_second - 1) / per_second;
    return static_cast<std::uint32_t>(ms);
}

XrAudioPlayer::Status XrAudioPlayer::play_buffer(std::unique_ptr<BYTE[]> image, std::uint32_t size)
{
    XrWavInfo info;
    if (!image || size < xr_wav::HEADER_SIZE || XrWavReader::parse(image.get(), size, info) != XrWavReader::OK ||
        info.data_offset != xr_wav::SAMPLES)
        return FAILED;
    if (m_esd_fd < 0) {
        m_esd_fd = esd_open_sound(nullptr);
        if (m_esd_fd < 0)
            return FAILED;
    }
    const esd_format_t format =
        ESD_SAMPLE | ESD_PLAY | (info.channels == 1 ? ESD_MONO : ESD_STEREO) | (info.bits == 8 ? ESD_BITS8 : ESD_BITS16);
    // Announces the length, after which the samples follow on the same connection. Breaking off
    // midway would leave the two sides out of step, so failures up to the confirmation close the
    // connection and the next sentence opens a new one.
    const int id = esd_sample_cache(m_esd_fd, format, static_cast<int>(info.rate), static_cast<int>(info.data_size),
                                    nullptr);
    if (id < 0) {
        close_connection();
        return FAILED;
    }
    const BYTE* p = image.get() + xr_wav::SAMPLES;
    std::uint32_t left = info.data_size;
    while (left > 0) {
        ssize_t n = ::write(m_esd_fd, p, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            close_connection();
            return FAILED;
        }
        p += n;
        left -= static_cast<std::uint32_t>(n);
    }
    image.reset();
    if (esd_confirm_sample_cache(m_esd_fd) != id) {
        close_connection();
        return FAILED;
    }
    m_sample_id = id;
    // 50 % gives 127 and 100 % gives 255, the same for left and right.
    const int pan = get_volume() * 255 / 100;
    esd_set_default_sample_pan(m_esd_fd, id, pan, pan);
    const int played = esd_sample_play(m_esd_fd, id);
    fsync(m_esd_fd);
    // Each sentence is cached for a single playing; m_sample_id keeps its number so that stop can
    // still kill it.
    esd_sample_free(m_esd_fd, id);
    if (played < 0) {
        m_sample_id = -1;
        return FAILED;
    }
    // The play request does not wait for the sound, so the end is reckoned from now.
    m_play_end = get_tick_count_ms() + duration_ms(info.data_size, info.channels, info.rate, info.bits);
    return PLAYED;
}

// Ends decoding and playing but leaves the queue alone: an armed end timeout, or the wake-up of
// the abandoned job, still leads to play_next.
void XrAudioPlayer::stop()
{
    cancel_decode();
    if (m_sample_id >= 0 && m_esd_fd >= 0) {
        if (esd_sample_kill(m_esd_fd, m_sample_id) < 0)
            close_connection();
    }
    m_sample_id = -1;
    // Moving the end to now makes sounding false at once, so that the next sentence need not wait
    // out the killed sample.
    if (sample_left_ms() > 0)
        m_play_end = get_tick_count_ms();
}
