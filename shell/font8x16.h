// The built-in 8x16 code page 437 font that both viewers draw their text with.
#pragma once

#include <cstdint>

namespace qn {

constexpr int32_t kFont8x16Width = 8;
constexpr int32_t kFont8x16Height = 16;

// 256 glyphs in character order, kFont8x16Height bytes each: one byte per row,
// top row first, bit 7 the leftmost pixel.
extern const uint8_t kFont8x16[256 * kFont8x16Height];

inline const uint8_t* Font8x16Glyph(uint8_t c) { return kFont8x16 + c * kFont8x16Height; }

} // namespace qn
