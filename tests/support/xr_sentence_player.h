// A player for tests that keeps every sentence the route layer hands it, as
// the names of its prompts, and plays nothing.
#pragma once

#include <algorithm>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "common/audio/xr_audioplayer.h"
#include "common/misc/xr_text.h"

class XrSentencePlayer : public XrAudioPlayer {
public:
    XrSentencePlayer() : XrAudioPlayer(1) {}
    // Each sentence as its prompt names without ".wav", a blank between;
    // the lead-in "delay", which plays by the time since the last prompt,
    // is left out.
    bool make_wav_buffer(const XrSimpleArray<XrString>& names, std::unique_ptr<BYTE[]>&, std::uint32_t&) override
    {
        std::string sentence;
        for (int i = 0; i < names.get_count(); ++i) {
            XrString n;
            names.get_item(i, n);
            const std::string path = xr_utf8(n);
            std::string name = path.substr(path.find_last_of("/\\") + 1);
            if (name.size() > 4 && name.compare(name.size() - 4, 4, ".wav") == 0)
                name.erase(name.size() - 4);
            if (name != "delay")
                sentence += (sentence.empty() ? "" : " ") + name;
        }
        if (!sentence.empty())
            sentences.push_back(sentence);
        return false;
    }
    // How many times the prompt was handed over, in all sentences.
    int said(const std::string& prompt) const
    {
        int n = 0;
        for (const std::string& s : sentences) {
            std::istringstream words(s);
            for (std::string w; words >> w;)
                n += w == prompt;
        }
        return n;
    }

    std::vector<std::string> sentences;
};
