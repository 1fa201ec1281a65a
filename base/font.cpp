#include "base/font.h"

#include "base/screen.h"
#include "data/font_glyphs.h"
#include "platform/pc.h"

void DrawGlyph(uint16_t x, uint16_t y, uint16_t ch, uint16_t shift, uint16_t seg) {
    if (ch < 'A' || ch > 'Z') return;  // space, and the characters that have no glyph
    // Levels are at most 15: from a shift of 4 on every pixel is 0 and nothing is drawn.
    const uint8_t s = uint8_t(shift);
    if (s >= 4) return;
    const uint8_t* glyph = fontGlyphs + (ch - 'A') * 128;
    uint8_t* target = pc::Seg(seg);
    uint16_t o = uint16_t(y * kScreenWidth + x);
    for (int row = 0; row < 16; ++row) {
        for (int i = 0; i < 8; ++i) {
            const uint8_t b = *glyph++;
            const uint8_t left = uint8_t((b & 15) >> s);
            const uint8_t right = uint8_t((b >> 4) >> s);
            if (left != 0) target[o] = uint8_t(left * 16 + (target[o] & 15));
            const uint16_t next = uint16_t(o + 1);
            if (right != 0) target[next] = uint8_t(right * 16 + (target[next] & 15));
            o = uint16_t(o + 2);
        }
        o = uint16_t(o + kScreenWidth - 16);  // the next row's first pixel
    }
}

void DrawText(uint16_t x, uint16_t y, uint16_t shift, std::string_view text, uint16_t seg) {
    for (size_t i = 1; i <= text.size(); ++i) {
        DrawGlyph(uint16_t(x + 16 * i), y, uint8_t(text[i - 1]), shift, seg);
    }
}
