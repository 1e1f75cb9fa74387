// The voice-prompt player: prompts are loaded through a small cache of the
// most recently used ones, the prompts of one announcement are joined into
// one WAV image, and the image is played through the sound daemon as a
// cached sample. Given an event loop, the loading and joining run on a worker
// thread and the loop plays the image when it is ready, and a sentence asked
// for while another is heard waits for its end (a timeout of the loop at the
// end of the sample) unless it is more urgent.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "common/audio/xr_audiofile.h"
#include "common/base/xr_memorynotifier.h"
#include "common/container/xr_defs.h"
#include "common/container/xr_simplearray.h"
#include "common/container/xr_string.h"
#include "common/os/xr_eventhandler.h"

class XrEventloopBase;
class XrPromptWorker;
struct XrPromptJob;

class XrAudioPlayerBase : public XrMemoryNotifierClient, private XrEventHandler {
public:
    enum Status {
        PLAYED = 0, // played, or muted
        FAILED = 1,
    };

    // How a sentence asked for while another one is heard is treated. A
    // more urgent sentence cuts the one heard; any other waits for its end.
    enum Urgency {
        // The lead-in tone alone: played only in silence; anything cuts it.
        LEAD_IN = 0,
        // Heard whole: waits for the sentence heard and those waiting before.
        NORMAL = 1,
        // The instruction at the turn: it cuts a less urgent sentence, and
        // the less urgent ones waiting, which it makes stale, are dropped.
        URGENT = 2,
    };
    // Sentences that may wait at once; a further one is refused.
    static constexpr int max_waiting = 4;

    // Unpinned prompts kept beyond the ones in use.
    static constexpr int cache_limit = 10;

    // mode 0: 8-bit samples, registered with the memory notifier; mode 1:
    // 16-bit samples, not registered. The volume starts at level 3 (100 %),
    // the settings' default, until the owner sets the settings' level.
    explicit XrAudioPlayerBase(int mode);
    ~XrAudioPlayerBase() override;

    // Drops every unpinned cached prompt.
    void free_memory() override;
    virtual bool is_playing() = 0;
    // Joins the prompts into one WAV image; false when a prompt cannot be
    // loaded, the prompts differ in rate or channels, or there is nothing
    // to play (buffer is then null).
    virtual bool make_wav_buffer(const XrSimpleArray<XrString>& names, std::unique_ptr<BYTE[]>& buffer,
                                 std::uint32_t& size);
    // Plays a WAV image of size bytes, taking it over.
    virtual Status play_buffer(std::unique_ptr<BYTE[]> image, std::uint32_t size) = 0;
    virtual void stop() = 0;

    // Plays the prompts as one sentence. Without an event loop it stops what
    // plays and plays at once. With one, a sentence heard is cut only by a
    // more urgent one; otherwise the new sentence waits (PLAYED: it is on
    // its way) and plays when those before it have ended, a lead-in tone
    // asked for then is dropped, and one that finds max_waiting sentences
    // waiting is refused (FAILED). While decoding runs off the loop, PLAYED
    // also means the sentence plays when decoded unless cut first, and
    // nothing plays when a prompt fails to load (the next waiting goes on);
    // a prompt whose files are missing or shorter than a WAV header fails
    // the sentence at once (FAILED), as it does without a loop.
    Status play_files(const XrSimpleArray<XrString>& names, Urgency urgency = NORMAL);
    Status play_file(const XrString& name, Urgency urgency = NORMAL);
    // Sentences waiting for the one heard to end.
    int get_waiting_count() const { return static_cast<int>(m_waiting.size()); }
    // The sentence of these prompts is being heard (or decoded to be), or
    // waits.
    bool is_heard_or_waiting(const XrSimpleArray<XrString>& names);

    // Loads a prompt into the cache and pins it there; false when it cannot
    // be loaded.
    bool preload(const XrString& name);
    // Drops every cached prompt, pinned or not.
    void clear_cache();
    int get_cache_count() const { return m_cache_count; }

    // Levels 0 to 3 set 0, 15, 50 and 100 %; other levels are ignored.
    void set_volume_level(int level);
    // 0 % -> 0, 15 % -> 1, 50 % -> 2, anything else -> 3.
    int get_volume_level() const;
    int get_volume() const { return m_volume; }
    void set_muted(bool muted) { m_muted = muted; }
    bool is_muted() const { return m_muted; }
    int get_sample_width() const { return m_sample_width; }

    // Sentences wait for the end of the one heard on this loop from now on,
    // and are decoded on a worker thread; the loop is woken through a pipe it
    // watches and plays each image when it is ready. False (decoding stays
    // on the caller's thread; sentences still wait) when the loop cannot
    // watch the pipe. Null goes back to decoding on the caller's thread and
    // to playing at once: the worker ends, and a sentence still being
    // decoded and those waiting are dropped. Call it with null before the
    // loop goes away.
    bool set_event_loop(XrEventloopBase* loop);
    // A sentence is being decoded off the loop and will play.
    bool is_decoding() const { return m_decoding_serial != 0; }

protected:
    // Drops the sentence being decoded off the loop: it will not play.
    void cancel_decode();
    // Milliseconds until the sample playing now ends; 0 when none plays.
    virtual std::uint32_t sample_left_ms() { return 0; }
    // A sentence is heard: its sample plays, or it is being decoded to play.
    bool sounding() { return is_decoding() || sample_left_ms() > 0; }

private:
    friend class XrPromptWorker;

    struct Waiting {
        std::vector<XrString> names;
        Urgency urgency = NORMAL;
    };
    static std::vector<XrString> names_of(const XrSimpleArray<XrString>& names);

    // Stops what is heard (when anything is) and plays the sentence now.
    Status start(const XrSimpleArray<XrString>& names, Urgency urgency);
    // The loop's timeout at the end of the sample heard: the next waiting
    // sentence plays.
    void execute(XrEventloopBase* loop, void* data) override;
    // Plays the next waiting sentence when nothing is heard any more, or
    // waits for the end of what is heard.
    void play_next();
    void drop_waiting_below(Urgency urgency);

    // On the loop: takes the finished jobs, returns their prompts to the cache
    // and plays the image of the current sentence.
    void finish_jobs();
    // The sentence's distinct prompts, with those the cache holds taken out
    // of it.
    std::unique_ptr<XrPromptJob> make_job(const XrSimpleArray<XrString>& names);
    // Returns a finished job's readable prompts to the cache.
    void keep_prompts(XrPromptJob& job);
    // Caches a prompt unless one of its name is cached already.
    void return_to_cache(std::unique_ptr<XrAudioFile> file);
    // The cached prompt of that name, taken out of the cache, or null.
    std::unique_ptr<XrAudioFile> take_cached(const XrString& key);
    // Every prompt of the sentence is cached or has its files there.
    bool prompts_present(const XrSimpleArray<XrString>& names) const;

    // The cached prompt of that name, taken out of the cache, or the prompt
    // freshly loaded; null when it cannot be loaded.
    std::unique_ptr<XrAudioFile> take(const XrString& name);
    // Puts a prompt back at the head of the cache and trims the cache.
    void put_back(std::unique_ptr<XrAudioFile> file);
    void unlink(XrAudioFile* file);

    int m_sample_width;
    int m_volume;
    bool m_muted = false;
    XrAudioFile* m_audio_lru_head = nullptr; // owned, most recently used first
    XrAudioFile* m_audio_lru_tail = nullptr;
    int m_cache_count = 0;

    XrEventloopBase* m_loop = nullptr;
    std::deque<Waiting> m_waiting; // oldest first, the urgent ones ahead
    Waiting m_heard;               // the sentence started last
    bool m_end_armed = false;      // the end timeout is pending
    std::unique_ptr<XrPromptWorker> m_worker;
    unsigned m_serial = 0;          // of the last sentence handed to the worker
    unsigned m_decoding_serial = 0; // of the sentence that plays when decoded, 0 = none
    unsigned m_cache_epoch = 0;     // raised by clear_cache: prompts of older jobs are not cached
};

// The player on the sound daemon (platform/esd).
class XrAudioPlayer : public XrAudioPlayerBase {
public:
    explicit XrAudioPlayer(int mode = 0);
    // Closes the connection to the daemon.
    ~XrAudioPlayer() override;

    // True until the last prompt's end, and while sentences wait.
    bool is_playing() override;
    // Refuses images whose header is not a canonical one the daemon can
    // play; connects to the daemon on first use.
    Status play_buffer(std::unique_ptr<BYTE[]> image, std::uint32_t size) override;
    void stop() override;

    // How long sample_bytes of frames of that format play, in milliseconds
    // rounded up.
    static std::uint32_t duration_ms(std::uint32_t sample_bytes, unsigned channels, std::uint32_t rate,
                                     unsigned bits);

protected:
    std::uint32_t sample_left_ms() override;

private:
    void close_connection();

    int m_esd_fd = -1;
    int m_sample_id = -1;
    std::uint32_t m_play_end = 0; // tick time in ms
};
