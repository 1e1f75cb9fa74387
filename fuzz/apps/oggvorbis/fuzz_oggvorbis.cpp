// Ogg Vorbis voice prompts as announcements play them. The input is a few
// control bytes, then the bytes of an Ogg file.
//
// The Ogg bytes are decoded directly first: a stream that opens decodes into
// an image no larger than announced, with a consistent header. Then a voice
// set is laid out in a folder (WAV prompts of a format the control bytes
// choose, optional and arrival prompts, the Ogg bytes as the Ogg twin of
// some of its prompts), a route instruction the control bytes describe is
// turned into a sentence by the guidance's prompt builders, and the route
// layer's speaker plays it twice through a real player (8 or 16 bit, a
// volume, its cache, pinned prompts, interruption) and the sound daemon into
// a capture folder.
//
// The mutator works below the page layer: it changes packets (bytes, order,
// granule positions, copies) and frames them into pages again with correct
// checksums, or changes the control bytes, so that mutations reach the
// Vorbis headers and the audio packets.
#include <fstream>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <dirent.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "apps/oggvorbis/xr_ogg_pages.h"
#include "apps/oggvorbis/xr_oggvorbisfile.h"
#include "common/audio/xr_audioplayer.h"
#include "common/audio/xr_wavreader.h"
#include "common/map/xr_routelayer_prompts.h"
#include "common/map/xr_routelayer_speaker.h"
#include "common/misc/xr_path_resolver.h"
#include "common/misc/xr_text.h"
#include "fuzz/apps/oggvorbis/ogg_packets.h"
#include "platform/esd/esd.h"
#include "platform/esd/xr_wavformat.h"
#include "tools/mapgen/wav_writer.h"

extern "C" std::size_t LLVMFuzzerMutate(std::uint8_t* data, std::size_t size, std::size_t max_size);

namespace {

namespace P = xr_prompts;

// ---------------------------------------------------------------- control

constexpr std::size_t CONTROL_SIZE = 16;

// What the control bytes choose.
struct Control {
    explicit Control(const std::uint8_t* c)
        : width16((c[0] & 1) != 0),
          volume((c[0] >> 1) & 3),
          muted_first((c[0] & 8) != 0),
          lead_in((c[0] & 16) != 0),
          preload((c[0] & 32) != 0),
          free_between((c[0] & 64) != 0),
          voice_twice((c[0] & 128) != 0),
          code(c[1] % 22),
          variant(static_cast<std::int8_t>(c[2])),
          word3(c[3] & 1),
          word10((c[3] >> 1) & 1),
          sentence((c[3] >> 2) % 6),
          first((c[3] & 32) != 0),
          only_with_distance((c[3] & 64) != 0),
          quiet_below_350((c[3] & 128) != 0),
          distance(c[4] | c[5] << 8),
          junction(c[6] * 8),
          after(c[7] * 8),
          next_code(c[8] % 22),
          gap(c[9] * 4),
          close((c[10] & 1) != 0),
          announced((c[10] & 2) != 0),
          chain((c[10] & 4) != 0),
          exit_rule((c[10] & 8) != 0),
          uturn_announced((c[10] & 16) != 0),
          announced_near((c[10] & 32) != 0),
          announced_far((c[10] & 64) != 0),
          allow_variants((c[10] & 128) != 0),
          speed(c[11] & 63),
          units_setting((c[11] >> 6) % 3),
          optional(c[12] & 63),
          arrivals(c[12] >> 6),
          wav_rate(c[13] % 5),
          wav_stereo((c[13] & 8) != 0),
          wav_bits8((c[13] & 16) != 0),
          wav_layout(c[13] >> 5),
          twins(c[14]),
          tick(static_cast<std::uint32_t>(c[15]) * 997u)
    {
    }

    bool width16;
    int volume;
    bool muted_first, lead_in, preload, free_between, voice_twice;
    int code, variant, word3, word10, sentence;
    bool first, only_with_distance, quiet_below_350;
    int distance, junction, after, next_code, gap;
    bool close, announced, chain, exit_rule, uturn_announced, announced_near, announced_far, allow_variants;
    int speed, units_setting, optional, arrivals;
    int wav_rate;
    bool wav_stereo, wav_bits8;
    int wav_layout, twins;
    std::uint32_t tick;
};

// ---------------------------------------------------------------- files

// The voice root, the set's folder in it and the daemon's capture folder.
std::string g_root;
std::string g_set_folder;
std::string g_capture;
const wchar_t* const SET = L"fuzzvoice";

void put_file(const std::string& path, const std::uint8_t* data, std::size_t size)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    out.close();
    if (!out)
        std::abort();
}

// Removes every file of a folder; the number of files that were not named
// skip.
int empty_folder(const std::string& folder, const char* skip)
{
    int removed = 0;
    DIR* d = opendir(folder.c_str());
    if (d == nullptr)
        std::abort();
    std::vector<std::string> names;
    while (const dirent* e = readdir(d)) {
        const std::string name = e->d_name;
        if (name != "." && name != ".." && name != "capture")
            names.push_back(name);
    }
    closedir(d);
    for (const std::string& name : names) {
        if (skip == nullptr || name != skip)
            ++removed;
        unlink((folder + "/" + name).c_str());
    }
    return removed;
}

// A WAV prompt of the format and layout the control bytes choose, written by
// the prompt writer: plain, with chunks around the samples, samples first,
// an extensible or longer format chunk, or sizes that lie.
void put_wav_prompt(const std::string& name, const Control& c, unsigned salt)
{
    static const std::uint32_t rates[] = {8000, 11025, 16000, 22050, 44100};
    XrWavDef def;
    def.rate = rates[c.wav_rate];
    def.channels = c.wav_stereo ? 2 : 1;
    def.bits = c.wav_bits8 ? 8 : 16;
    const std::uint32_t frames = def.rate / 50 + salt;
    def.samples = c.wav_bits8 ? wav_tone8(def.rate, def.channels, frames, 440.0 + salt)
                              : wav_tone16(def.rate, def.channels, frames, 440.0 + salt);
    switch (c.wav_layout) {
    case 1:
        def.before_data.push_back({"LIST", {'I', 'N', 'F', 'O', 'x'}});
        def.after_data.push_back({"cue ", {1, 2, 3, 4}});
        break;
    case 2:
        def.data_first = true;
        break;
    case 3:
        def.fmt_body_size = 18;
        break;
    case 4:
        def.declared_data_size = static_cast<std::int64_t>(def.samples.size()) + 1000;
        break;
    case 5:
        def.samples.push_back(0x7f);    // half a frame at the end
        def.declared_riff_size = 4;
        break;
    case 6:
        def.format_tag = xr_wav::FORMAT_EXTENSIBLE;
        def.fmt_body_size = xr_wav::FMT_EXTENSIBLE_BODY_SIZE;
        break;
    default:
        break;
    }
    write_wav_file(g_set_folder + "/" + name, def);
}

// ---------------------------------------------------------------- sentence

using Directive = XrRouteInstructions::XrRouteDirective;

// The sentence the guidance builds for the instruction the control bytes
// describe (the lead-in alone when it is due and chosen).
void build_sentence(const Control& c, XrPromptSpeaker& speaker, XrPromptList& list, bool& lead_in_only)
{
    Directive d;
    d.words[0] = static_cast<std::uint32_t>(c.code);
    d.words[1] = static_cast<std::uint32_t>(c.variant);
    d.words[2] = static_cast<std::uint32_t>(c.word3);
    d.words[3] = 100;
    d.words[4] = static_cast<std::uint32_t>(100 + c.distance / 2);
    d.words[7] = static_cast<std::uint32_t>(c.junction);
    d.words[8] = static_cast<std::uint32_t>(c.after);
    d.words[9] = static_cast<std::uint32_t>(c.word10);
    Directive next;
    next.words[0] = static_cast<std::uint32_t>(c.next_code);
    next.words[1] = static_cast<std::uint32_t>(c.variant & 3);
    next.words[2] = static_cast<std::uint32_t>(c.word10);
    next.words[4] = d.words[4] + static_cast<std::uint32_t>(c.gap);
    next.words[7] = static_cast<std::uint32_t>(c.junction / 2);

    const XrPromptSpeaker::XrVoiceFlags& flags = speaker.get_flags();
    P::XrPromptState s;
    s.units = P::detect_units(c.units_setting, true, flags.has_01mile, (c.optional & 32) != 0);
    s.has_after = flags.has_after;
    s.has_herel2 = flags.has_herel2;
    s.has_700 = flags.has_700;
    s.has_700y = flags.has_700y;
    s.speed = c.speed;
    s.exit_announcement = c.exit_rule;
    s.current = &d;
    s.tick = c.tick;
    s.uturn_announced = c.uturn_announced;
    s.announced_far = c.announced_far;

    P::XrFollowUp f;
    f.next = c.next_code != 0 ? &next : nullptr;
    f.gap = c.gap;
    f.close = c.close;
    f.announced = c.announced;
    f.chain = c.chain;
    bool follow_up_spoken = false;
    switch (c.sentence) {
    case 0:
        P::build_turn_prompt(d, list, c.first, c.allow_variants, s);
        break;
    case 1:
        P::build_distance_prompt(d, list, c.distance, c.only_with_distance, c.quiet_below_350, c.allow_variants, s);
        break;
    case 2:
        P::build_near_sentence(d, f, list, s, follow_up_spoken);
        break;
    case 3:
        P::build_far_sentence(d, c.distance, f, list, s);
        break;
    case 4: {
        const XrArray<XrString>& arrivals = speaker.get_arrival_prompts();
        std::vector<const TCHAR*> names;
        for (int i = 0; i < arrivals.get_num_items(); ++i)
            names.push_back(arrivals.get_item_ptr(i)->c_str());
        P::add(list, P::choose_prompt(names.data(), static_cast<int>(names.size()), nullptr, c.tick));
        break;
    }
    default: {
        P::XrLeadInInput in;
        in.current = &d;
        in.stored_before = f.next;
        in.distance = c.distance;
        in.speed = c.speed;
        in.near_distance = c.junction;
        in.announce_distance = c.after * 4;
        in.announced_far = c.announced_far;
        in.announced_near = c.announced_near;
        in.uturn_announced = c.uturn_announced;
        in.second_far_pending = c.close;
        in.chain = c.chain;
        in.chain_before = c.announced;
        lead_in_only = P::lead_in_due(in);
        break;
    }
    }
}

// ---------------------------------------------------------------- voice set

// Adds to the set what the sentence needs: every prompt of it, the lead-in tone,
// the optional and arrival prompts the control bytes choose as WAV files,
// and the Ogg bytes as the twin of the prompts the control bytes pick.
void lay_out_voice_set(const Control& c, const std::uint8_t* ogg, std::size_t ogg_size, const XrPromptList& list)
{
    std::vector<std::string> names = {"delay.wav"};
    static const char* const optional[] = {"01mile.wav", "after.wav", "herel2.wav", "700.wav", "700y.wav", "100y.wav"};
    for (int i = 0; i < 6; ++i)
        if ((c.optional & (1 << i)) != 0)
            names.push_back(optional[i]);
    static const char* const arrivals[] = {"dest1.wav", "DEST2.ogg", "destab.wav"};
    for (int i = 0; i < c.arrivals; ++i)
        names.push_back(arrivals[i]);
    for (int i = 0; i < list.get_num_items(); ++i)
        names.push_back(xr_utf8(*list.get_item_ptr(i)));

    int twin = 0;
    for (std::size_t i = 0; i < names.size(); ++i) {
        const std::string& name = names[i];
        const std::string path = g_set_folder + "/" + name;
        if (access(path.c_str(), F_OK) == 0)
            continue;
        const std::string base = name.substr(0, name.rfind('.'));
        if (name.size() > 4 && name.compare(name.size() - 4, 4, ".ogg") == 0) {
            put_file(path, ogg, ogg_size);
            continue;
        }
        put_wav_prompt(name, c, static_cast<unsigned>(i));
        // Bit 7 picks the lead-in tone, bits 0 to 6 the other prompts.
        const bool pick = i == 0 ? (c.twins & 128) != 0 : (c.twins & (1 << (twin++ % 7))) != 0;
        if (pick)
            put_file(g_set_folder + "/" + base + ".ogg", ogg, ogg_size);
    }
}

// ---------------------------------------------------------------- playing

void check_decoding(const std::uint8_t* ogg, std::size_t size, int width)
{
    const int fd = memfd_create("prompt", MFD_CLOEXEC);
    if (fd < 0 || (size > 0 && write(fd, ogg, size) != static_cast<ssize_t>(size)))
        std::abort();
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    XrOggVorbisFile f;
    if (f.open(from_platform_path(path.c_str()), width)) {
        std::unique_ptr<BYTE[]> image = f.get_wav_data();
        if (image) {
            const std::uint32_t d = xr_bytes::get_u32_le(image.get() + xr_wav::DATA_SIZE);
            if (d + xr_wav::HEADER_SIZE > f.get_size() ||
                xr_bytes::get_u32_le(image.get() + xr_wav::RIFF_SIZE) != d + xr_wav::RIFF_SIZE_BIAS)
                std::abort();
            XrWavInfo info;
            if (d > 0 && XrWavReader::parse(image.get(), f.get_size(), info) != XrWavReader::OK)
                std::abort();
        }
    }
    close(fd);
}

void play_as_announcement(const Control& c, const std::uint8_t* ogg, std::size_t ogg_size)
{
    XrAudioPlayer player(c.width16 ? 1 : 0);
    player.set_volume_level(c.volume);
    XrPromptSpeaker speaker(&player);
    const XrString root = from_platform_path(g_root.c_str());

    // The set's folder must exist when the speaker takes it: its arrival
    // prompts are listed then, and the optional prompts looked for when
    // the sentence is built.
    XrPromptList list;
    bool lead_in_only = false;
    empty_folder(g_set_folder, nullptr);
    lay_out_voice_set(c, ogg, ogg_size, list);
    speaker.set_voice(root, XrString(SET));
    build_sentence(c, speaker, list, lead_in_only);
    lay_out_voice_set(c, ogg, ogg_size, list);
    if (c.voice_twice)
        speaker.set_voice(root, XrString(SET));

    speaker.set_lead_in_on(c.lead_in);
    if (c.preload && list.get_num_items() > 0)
        player.preload(speaker.path(*list.get_item_ptr(0)));
    int rounds = 0;
    for (int round = 0; round < 2; ++round) {
        player.set_muted(round == 0 && c.muted_first);
        if (lead_in_only && speaker.lead_in_allowed())
            speaker.play_lead_in(c.tick + round * 100u);
        else
            speaker.play_list(list, c.tick + round * 100u);
        if (!player.is_muted())
            ++rounds;
        if (round == 0 && c.free_between)
            player.free_memory();
    }
    player.stop();
    // One sample at most per sentence played; nothing while muted.
    if (empty_folder(g_capture, ESD_CAPTURE_LOG) > rounds)
        std::abort();
}

// ---------------------------------------------------------------- mutator

// Mutates the packets of the Ogg part and frames them again; false when
// there is no packet or the result does not fit.
bool mutate_packets(std::uint8_t* ogg, std::size_t& size, std::size_t max_size, std::minstd_rand& rng)
{
    std::vector<ogg_packets::Packet> packets = ogg_packets::split(ogg, size);
    if (packets.empty())
        return false;
    const std::size_t n = packets.size();
    // Half of the time one of the header packets (the first three).
    const std::size_t i = rng() % 2 == 0 ? rng() % std::min<std::size_t>(n, 3) : rng() % n;
    ogg_packets::Packet& p = packets[i];
    switch (rng() % 8) {
    case 0:
        packets.insert(packets.begin() + static_cast<std::ptrdiff_t>(i), p);
        break;
    case 1:
        packets.erase(packets.begin() + static_cast<std::ptrdiff_t>(i));
        break;
    case 2:
        std::swap(p, packets[rng() % n]);
        break;
    case 3:
        p.granule = p.granule < 0 || rng() % 2 == 0 ? static_cast<std::int64_t>(rng() % 100000)
                                                    : p.granule + static_cast<std::int64_t>(rng() % 2001) - 1000;
        p.closes_page = true;
        break;
    case 4:
        p.bytes = packets[rng() % n].bytes;
        break;
    default: {
        const std::size_t old = p.bytes.size();
        const std::size_t capacity = old * 2 + 64;
        p.bytes.resize(capacity);
        p.bytes.resize(LLVMFuzzerMutate(p.bytes.data(), old, capacity));
        break;
    }
    }
    const std::vector<std::uint8_t> framed = ogg_packets::frame(packets);
    if (framed.empty() || framed.size() > max_size)
        return false;
    std::memcpy(ogg, framed.data(), framed.size());
    size = framed.size();
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    const char* shm = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    g_root = std::string(shm) + "/fuzz_oggvorbis-" + std::to_string(getpid());
    g_set_folder = g_root + "/" + xr_utf8(XrString(SET));
    g_capture = g_root + "/capture";
    for (const std::string& f : {g_root, g_set_folder, g_capture})
        if (mkdir(f.c_str(), 0700) != 0 && errno != EEXIST)
            std::abort();
    setenv(ESD_CAPTURE_ENV, g_capture.c_str(), 1);
    XrOggVorbisFile::install();
    std::atexit([] {
        empty_folder(g_capture, nullptr);
        empty_folder(g_set_folder, nullptr);
        rmdir(g_capture.c_str());
        rmdir(g_set_folder.c_str());
        rmdir(g_root.c_str());
    });
    return 0;
}

// The system decoder library leaks a few bytes on some broken setup headers;
// that is its own fault, not the reader's.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libvorbisidec.so\n";
}

extern "C" std::size_t LLVMFuzzerCustomMutator(std::uint8_t* data, std::size_t size, std::size_t max_size,
                                               unsigned int seed)
{
    std::minstd_rand rng(seed);
    const unsigned choice = rng() % 8;
    if (size < CONTROL_SIZE || max_size <= CONTROL_SIZE || choice == 0) {
        size = LLVMFuzzerMutate(data, size, max_size);
    } else if (choice == 1) {
        LLVMFuzzerMutate(data, CONTROL_SIZE, CONTROL_SIZE);
    } else {
        std::size_t ogg_size = size - CONTROL_SIZE;
        if (!mutate_packets(data + CONTROL_SIZE, ogg_size, max_size - CONTROL_SIZE, rng))
            size = LLVMFuzzerMutate(data, size, max_size);
        else
            size = CONTROL_SIZE + ogg_size;
    }
    if (size > CONTROL_SIZE)
        xr_ogg_pages::fix_crcs(data + CONTROL_SIZE, size - CONTROL_SIZE);
    return size;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < CONTROL_SIZE || size > (1u << 18))
        return 0;
    const Control c(data);
    const std::uint8_t* ogg = data + CONTROL_SIZE;
    const std::size_t ogg_size = size - CONTROL_SIZE;
    check_decoding(ogg, ogg_size, c.width16 ? 16 : 8);
    play_as_announcement(c, ogg, ogg_size);
    return 0;
}
