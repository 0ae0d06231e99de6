// The built-in 8x16 code page 437 font of the graphics screen.
#pragma once

#include <cstdint>

namespace qn {

// A font block: byte 0 is 0, byte 1 the glyph width, byte 2 the glyph height,
// byte 3 unused; then 256 glyphs in character order, one byte per row, top row
// first, bit 7 the leftmost pixel.
constexpr int32_t kFontHeaderBytes = 4;
constexpr int32_t kFontGlyphBytes = 256 * 16;
constexpr int32_t kFontBlockBytes = kFontHeaderBytes + kFontGlyphBytes;

void BuildFontBlock();              // copies the glyph table behind the header; may run again
const uint8_t* FontBlock();         // the block that every GROBJ's Font refers to

inline int32_t GlyphWidth(const uint8_t* font) { return font[1]; }
inline int32_t GlyphHeight(const uint8_t* font) { return font[2]; }
inline const uint8_t* GlyphRows(const uint8_t* font, uint8_t c) {
    return font + kFontHeaderBytes + c * GlyphHeight(font);
}

} // namespace qn
