// The glyph table holds the code page 437 shapes at their codes.
#include "shell/font8x16.h"

#include <gtest/gtest.h>

namespace qn {
namespace {

// A few glyphs whose shape code page 437 fixes: blank cells, the full block,
// the half blocks, and a letter that stays inside its cell's 8 columns.
TEST(Font8x16, GlyphsHaveTheirCodePageShapes) {
    for (uint8_t blank : {uint8_t(0), uint8_t(' '), uint8_t(255)}) {
        for (int row = 0; row < kFont8x16Height; ++row) EXPECT_EQ(Font8x16Glyph(blank)[row], 0) << int(blank);
    }
    for (int row = 0; row < kFont8x16Height; ++row) {
        EXPECT_EQ(Font8x16Glyph(219)[row], 0xFF) << row;                   // full block
        EXPECT_EQ(Font8x16Glyph(221)[row], 0xF0) << row;                   // left half
        EXPECT_EQ(Font8x16Glyph(222)[row], 0x0F) << row;                   // right half
        EXPECT_EQ(Font8x16Glyph(223)[row], row < 7 ? 0xFF : 0x00) << row;  // upper half
    }
    int lit = 0;
    for (int row = 0; row < kFont8x16Height; ++row) lit += __builtin_popcount(Font8x16Glyph('A')[row]);
    EXPECT_GT(lit, 10);
}

} // namespace
} // namespace qn
