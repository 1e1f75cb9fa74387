// The font repository of this platform: eight "Arial" fonts.
#pragma once

#include "common/ui/fonts/xr_fontrepository.h"

class XrFontRepositoryMaemo : public XrFontRepository {
public:
    enum Font { F10 = 0, F13, F14B, F15B, F18B, F22B, F26B, F30B, FontCount };

    XrFontRepositoryMaemo() = default;
    ~XrFontRepositoryMaemo() override;

    void initialize() override;
    XrFontHandleRec* get_font(XrFntCtx::FontContext context) override;

    // Measures a short text in every font, so that the fonts are loaded
    // before the first frame needs them.
    void warm_up();

    // Measures a short text in the next font not measured yet, so that it is
    // loaded before a frame needs it; false once every font is.
    bool warm_up_next();

    // The font that a context maps to.
    static Font font_of_context(XrFntCtx::FontContext context);

private:
    XrFontHandleRec* m_fonts[FontCount] = {};
    int m_warmed = 0;
};

// Sleeps ms milliseconds.
void sleep_ms(int ms);
