// Reading back what the sound daemon stand-in captured: the samples of each
// played WAV image, the play lines of its "esd.log", and cutting samples
// into the prompt files of a voice folder they were joined from.
#pragma once

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "apps/oggvorbis/xr_oggvorbisfile.h"
#include "common/audio/xr_audiofile.h"
#include "common/audio/xr_wavreader.h"
#include "support/xr_temp_root.h"

namespace prompt_capture {

using Bytes = std::vector<BYTE>;
using Sentence = std::vector<std::string>;

// The samples of a WAV image; empty when it is not one.
inline Bytes samples_of(const BYTE* data, std::size_t size)
{
    XrWavInfo info;
    if (data == nullptr || XrWavReader::parse(data, size, info) != XrWavReader::OK)
        return {};
    return Bytes(data + info.data_offset, data + info.data_offset + info.data_size);
}

// Every prompt of a voice folder as the navigator's player loads it
// (8 bits a sample), by base name.
inline std::map<std::string, Bytes> load_prompts(const std::string& folder)
{
    XrOggVorbisFile::install();
    std::map<std::string, Bytes> prompts;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        std::unique_ptr<XrAudioFile> file =
            XrAudioFile::create_for_file(XrString(entry.path().string().c_str()), 8);
        if (file == nullptr)
            continue;
        // Filled in place: GCC 12 warns falsely (free-nonheap-object) of a
        // moved temporary here.
        Bytes& samples = prompts[entry.path().stem().string()];
        samples = samples_of(file->get_data(), file->get_size());
        if (samples.empty())
            prompts.erase(entry.path().stem().string());
    }
    return prompts;
}

// Cuts samples from `at` on into whole prompts; false when they are not a
// run of prompts.
inline bool cut(const Bytes& samples, std::size_t at, const std::map<std::string, Bytes>& prompts, Sentence& out)
{
    if (at == samples.size())
        return true;
    for (const auto& [name, data] : prompts) {
        if (data.size() > samples.size() - at || !std::equal(data.begin(), data.end(), samples.begin() + at))
            continue;
        out.push_back(name);
        if (cut(samples, at + data.size(), prompts, out))
            return true;
        out.pop_back();
    }
    return false;
}

// The words of a sentence that do not depend on timing or chance: the
// silent lead-in ("delay") goes, which plays only after a quiet while; the
// variants the guidance picks at random count as their first form.
inline Sentence spoken(const Sentence& sentence)
{
    Sentence out;
    for (std::string name : sentence) {
        const std::size_t dot = name.rfind('.');
        if (dot != std::string::npos)
            name.erase(dot);
        if (name == "delay")
            continue;
        if (name.rfind("dest", 0) == 0)
            name = "dest";
        else if (name == "herel2" || name == "herel3")
            name = "herel";
        else if (name == "herer2" || name == "herer3")
            name = "herer";
        out.push_back(name);
    }
    return out;
}

// Sentences as one line: words, a bar after each sentence.
inline std::string text(const std::vector<Sentence>& sentences)
{
    std::string out;
    for (const Sentence& s : sentences) {
        for (const std::string& w : s)
            out += w + " ";
        out += "| ";
    }
    return out;
}

// The lines of "esd.log", each cut at its tabs.
inline std::vector<std::vector<std::string>> log_lines(const std::string& capture)
{
    std::vector<std::vector<std::string>> lines;
    std::istringstream log(XrTempRoot::read_file(capture + "/esd.log"));
    std::string line;
    while (std::getline(log, line)) {
        std::vector<std::string> fields;
        std::istringstream split(line);
        for (std::string f; std::getline(split, f, '\t');)
            fields.push_back(f);
        lines.push_back(fields);
    }
    return lines;
}

// The file names of "esd.log"'s play lines, in order; with after_ms, only
// those played later on the monotonic clock (milliseconds).
inline std::vector<std::string> played_files(const std::string& capture, long long after_ms = -1)
{
    std::vector<std::string> files;
    for (const std::vector<std::string>& fields : log_lines(capture))
        if (fields.size() == 7 && fields[1] == "play" && std::stoll(fields[0]) > after_ms)
            files.push_back(fields[2]);
    return files;
}

// A sample that the sound daemon was told to stop before its end: its
// file, how long it had played and how long it is (milliseconds).
struct Cut {
    std::string file;
    long long played_ms = 0;
    long long length_ms = 0;
};

// The samples of "esd.log" that were stopped before their end, in order.
inline std::vector<Cut> cut_samples(const std::string& capture)
{
    struct Play {
        long long at = 0;
        long long length = 0;
    };
    std::map<std::string, Play> plays;
    std::vector<Cut> cuts;
    for (const std::vector<std::string>& fields : log_lines(capture)) {
        if (fields.size() == 7 && fields[1] == "play") {
            plays[fields[2]] = Play{std::stoll(fields[0]), std::stoll(fields[6])};
        } else if (fields.size() >= 3 && fields[1] == "kill") {
            const auto it = plays.find(fields[2]);
            if (it != plays.end())
                cuts.push_back(Cut{fields[2], std::stoll(fields[0]) - it->second.at, it->second.length});
        }
    }
    return cuts;
}

} // namespace prompt_capture
