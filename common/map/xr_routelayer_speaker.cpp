/*
 * Turns lists of prompt names into file paths in the current voice folder and hands them to the
 * audio player. A change of voice clears the player's cache, makes the optional-prompt flags stale
 * and rebuilds the arrival list from the folder. Playback remembers the last list and its paths,
 * so a repeated request is dropped while that list is still heard or waiting. The time of the last
 * prompt, shared by all the play methods, decides whether a lead-in tone goes first.
 */
#include "common/map/xr_routelayer_speaker.h"

#include <cwchar>
#include <cwctype>

#include "common/audio/xr_audiofile.h"
#include "common/audio/xr_audioplayer.h"
#include "common/container/xr_simplearray.h"
#include "common/map/xr_routelayer_prompts.h"
#include "common/misc/xr_path_resolver.h"
#include "common/os/xr_file.h"

namespace {

// The lead-in tone sounds before a prompt after this much quiet (ms).
constexpr std::uint32_t kLeadInQuiet = 3800;

// The base name (without the extension) of two names is the same, case
// ignored.
bool same_base(const XrString& a, const TCHAR* b)
{
    const TCHAR* x = a.c_str();
    // Equal total length and a four-character extension are assumed: "dest.wav" and "DEST.OGG"
    // match on their first four characters. A null or shorter name matches nothing.
    const std::size_t na = x != nullptr ? wcslen(x) : 0;
    const std::size_t nb = wcslen(b);
    if (na < 4 || na != nb)
        return false;
    for (std::size_t i = 0; i + 4 < na; ++i) {
        if (std::towlower(static_cast<wint_t>(x[i])) != std::towlower(static_cast<wint_t>(b[i])))
            return false;
    }
    return true;
}

bool same_list(const XrPromptList& a, const XrPromptList& b)
{
    if (a.get_num_items() != b.get_num_items())
        return false;
    for (int i = 0; i < a.get_num_items(); ++i) {
        if (*a.get_item_ptr(i) != *b.get_item_ptr(i))
            return false;
    }
    return true;
}

} // namespace

XrPromptSpeaker::XrPromptSpeaker(XrAudioPlayer* audio) : audio(audio), arrival_prompts(8, 8), last_list(8, 8), last_paths(8) {}

void XrPromptSpeaker::set_voice(const XrString& root, const XrString& set)
{
    voice_set = set;
    if (audio != nullptr)
        audio->clear_cache();
    voice_root = root;
    flags_known = false;
    // Must come last, since it lists the folder made from the new root and set.
    collect_arrival_prompts();
}

XrString XrPromptSpeaker::path(const XrString& name) const
{
    return XrAudioFile::prompt_path(voice_root, voice_set, name);
}

const XrPromptSpeaker::XrVoiceFlags& XrPromptSpeaker::get_flags() const
{
    if (flags_known)
        return flags;
    // The probes run once per voice and fill the mutable cache; set_voice makes the next call
    // probe again.
    flags_known = true;
    struct Probe {
        const wchar_t* file;
        bool* flag;
    } probes[] = {{L"01mile.wav", &flags.has_01mile},
                  {L"after.wav", &flags.has_after},
                  {L"herel2.wav", &flags.has_herel2},
                  {L"700.wav", &flags.has_700},
                  {L"700y.wav", &flags.has_700y}};
    for (Probe& p : probes) {
        XrString file = voice_root;
        file += L"/";
        file += voice_set;
        file += L"/";
        file += p.file;
        *p.flag = XrAudioFile::exists_for_file(file, 8);
    }
    return flags;
}

bool XrPromptSpeaker::is_playing() const { return audio != nullptr && audio->is_playing(); }

void XrPromptSpeaker::play_list(const XrPromptList& list, std::uint32_t t, XrAudioPlayerBase::Urgency urgency)
{
    if (!prompts_on || list.get_num_items() == 0)
        return;
    // This return leaves last_prompt_time alone, so a dropped repeat does not put off the next
    // lead-in tone.
    if (audio != nullptr && same_list(list, last_list) && audio->is_heard_or_waiting(last_paths))
        return;
    last_list.remove_all();
    for (int i = 0; i < list.get_num_items(); ++i)
        last_list.append(*list.get_item_ptr(i));
    XrSimpleArray<XrString>& paths = last_paths;
    paths.remove_all();
    // The unsigned difference stays right when the clock wraps. With the last prompt at 10000, a
    // list at 13800 gets no tone and one at 13801 does.
    if (audio != nullptr && lead_in_on && !audio->is_playing() && t - last_prompt_time > kLeadInQuiet)
        paths.append(path(XrString(L"delay.wav")));
    for (int i = 0; i < list.get_num_items(); ++i)
        paths.append(path(*list.get_item_ptr(i)));
    if (audio != nullptr)
        audio->play_files(paths, urgency);
    last_prompt_time = t;
}

void XrPromptSpeaker::play_lead_in(std::uint32_t t)
{
    // The player is used unchecked here, so lead_in_allowed() has to hold before the call.
    XrSimpleArray<XrString> paths(1);
    paths.append(path(XrString(L"delay.wav")));
    audio->play_files(paths, XrAudioPlayerBase::LEAD_IN);
    last_prompt_time = t;
}

void XrPromptSpeaker::collect_arrival_prompts()
{
    XrString folder = backslashes_to_slashes(voice_root);
    folder += L'/';
    folder += backslashes_to_slashes(voice_set);
    XrFileFinder finder;
    if (!finder.open(folder, XrFileFinder::FILES))
        return;
    arrival_prompts.remove_all();
    // Put in first, so that a dest file found in the folder counts as known and is not added
    // twice.
    arrival_prompts.append(XrString(L"dest.wav"));
    TCHAR name[256];
    int added = 0;
    // Only names really added count towards the 20, so the list holds at most 21 with "dest.wav".
    while (added < 20 && finder.get_next(name, 256)) {
        if (!xr_prompts::is_arrival_prompt_name(name))
            continue;
        // One entry per prompt: a WAV file and its Ogg Vorbis twin are one.
        bool known = false;
        for (int i = 0; i < arrival_prompts.get_num_items() && !known; ++i)
            known = same_base(*arrival_prompts.get_item_ptr(i), name);
        if (known)
            continue;
        arrival_prompts.append(XrString(name));
        ++added;
    }
}
