// The font block, glyph drawing, control characters and wrap-around on memory screens.
#include <string>

#include <gtest/gtest.h>

#include "ddviewer/font.h"
#include "ddviewer/text.h"
#include "memory_screen.h"

namespace qn {
namespace {

using test::MemoryScreen;

// The block starts with a 0 byte and holds 8 x 16 glyphs. 0xDB is a solid block (every row 0xFF)
// and 255 is blank.
TEST(Font, BlockHeaderAndKnownGlyphs) {
    BuildFontBlock();
    const uint8_t* font = FontBlock();
    EXPECT_EQ(font[0], 0);
    EXPECT_EQ(GlyphWidth(font), 8);
    EXPECT_EQ(GlyphHeight(font), 16);
    const uint8_t a[16] = {0x00, 0x00, 0x10, 0x38, 0x6C, 0xC6, 0xC6, 0xFE, 0xC6, 0xC6, 0xC6, 0xC6, 0, 0, 0, 0};
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(GlyphRows(font, 0x41)), 16),
              std::string(reinterpret_cast<const char*>(a), 16));
    for (int r = 0; r < 16; ++r) {
        EXPECT_EQ(GlyphRows(font, 0xDB)[r], 0xFF) << "full block, row " << r;
        EXPECT_EQ(GlyphRows(font, 0xFF)[r], 0x00) << "character 255, row " << r;
    }
}

// The glyph rows of the character cell at (x, y) as read back from the screen.
std::string CellRows(const MemoryScreen& s, int32_t x, int32_t y, uint32_t ink) {
    std::string rows;
    for (int32_t r = 0; r < 16; ++r) {
        uint8_t bits = 0;
        for (int32_t k = 0; k < 8; ++k)
            if (s.At(x + k, y + r) == ink) bits |= uint8_t(0x80 >> k);
        rows += char(bits);
    }
    return rows;
}

std::string GlyphOf(uint8_t c) { return std::string(reinterpret_cast<const char*>(GlyphRows(FontBlock(), c)), 16); }

// In the default transparent mode only set bits are drawn, in DrawColor 0xFFFFFF, and the 0x445566
// background stays. The 'A' rows hold 1+3+4+4+4+7+4*4 = 39 set bits. The cursor moves one 8-pixel
// cell.
TEST(DrawChar, TransparentTextChangesOnlyGlyphPixels) {
    MemoryScreen s(16, 16);
    for (int32_t y = 0; y < 16; ++y)
        for (int32_t x = 0; x < 16; ++x) s.Set(x, y, 0x445566);
    DrawChar(s.obj, 'A');
    EXPECT_EQ(CellRows(s, 0, 0, 0xFFFFFF), GlyphOf('A'));
    EXPECT_EQ(s.Marked(0x445566).size(), size_t(39)) << "the A has 39 set bits";
    EXPECT_EQ(s.obj.CursorX, 8);
}

TEST(DrawChar, OpaqueTextFillsTheCellAndKeepsDrawColor) {
    MemoryScreen s(16, 16);
    for (int32_t y = 0; y < 16; ++y)
        for (int32_t x = 0; x < 16; ++x) s.Set(x, y, 0x445566);
    s.obj.OpaqueText = true;
    s.obj.BackColor = 0x000080;
    SetWriteMode(s.obj, 9);   // steps the colour per pixel, which must not outlive the character
    s.obj.DrawColor = 0x100;
    DrawChar(s.obj, 0xDB);
    // In mode 9 the solid block's first pixel gets 0x100 and its last, 127 pixels later, gets
    // 0x100 + 127, while DrawColor itself ends where it started.
    EXPECT_EQ(s.At(0, 0), 0x100u);
    EXPECT_EQ(s.At(7, 15), 0x100u + 127);
    EXPECT_EQ(s.obj.DrawColor, 0x100u);
    SetWriteMode(s.obj, 0);
    // The cursor is now at x 8, and the opaque space fills that whole cell with BackColor.
    DrawChar(s.obj, ' ');
    for (int32_t y = 0; y < 16; ++y)
        for (int32_t x = 8; x < 16; ++x) EXPECT_EQ(s.At(x, y), 0x000080u) << x << "," << y;
}

TEST(DrawChar, PixelsOutsideAreSkipped) {
    MemoryScreen s(12, 10);
    s.obj.OpaqueText = true;
    s.obj.BackColor = 0x80;
    // The cell spans x 6..13 and y -4..11. On a 12 x 10 screen only x 6..11 and y 0..9 remain, 6 *
    // 10 = 60 pixels. The cursor still advances to 14, past MaxX.
    GotoXY(s.obj, 6, -4);
    DrawChar(s.obj, 0xDB);
    EXPECT_EQ(s.Marked(0).size(), size_t(6 * 10));
    EXPECT_EQ(s.obj.CursorX, 14);
}

TEST(PutChar, ControlCharactersMoveWithoutDrawing) {
    struct Row {
        uint8_t c;
        int32_t x, y, expectedX, expectedY;
    };
    // Tab goes to the next multiple of 32 (0 and 31 go to 32, 33 to 64), but only 8 from 600 to
    // 608. At 608 it goes to the start of the next line. Line feed keeps x and moves 16 down,
    // except from 448, where it goes to y 1. Carriage return sets x to 0.
    const Row rows[] = {
        {9, 0, 0, 32, 0},   {9, 33, 16, 64, 16}, {9, 31, 0, 32, 0},    {9, 600, 0, 608, 0},
        {9, 608, 0, 0, 16}, {10, 40, 32, 40, 48}, {10, 5, 448, 5, 1},  {13, 100, 48, 0, 48},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE("character " + std::to_string(row.c) + " at " + std::to_string(row.x) + "," + std::to_string(row.y));
        MemoryScreen s(640, 480);
        GotoXY(s.obj, row.x, row.y);
        PutChar(s.obj, row.c);
        EXPECT_EQ(s.obj.CursorX, row.expectedX);
        EXPECT_EQ(s.obj.CursorY, row.expectedY);
        EXPECT_TRUE(s.Marked().empty());
    }
}

// Every other code, 0 and 255 included, fills its whole 8 x 16 cell because OpaqueText is on, and
// advances 8.
TEST(PutChar, EveryOtherCodeDrawsItsGlyph) {
    MemoryScreen s(640, 480);
    s.obj.OpaqueText = true;
    s.obj.BackColor = 0x000080;
    for (int c = 0; c < 256; ++c) {
        if (c == 9 || c == 10 || c == 13) continue;
        SCOPED_TRACE("character " + std::to_string(c));
        GotoXY(s.obj, 24, 32);
        PutChar(s.obj, uint8_t(c));
        EXPECT_EQ(s.obj.CursorX, 32);
        EXPECT_EQ(CellRows(s, 24, 32, 0xFFFFFF), GlyphOf(uint8_t(c)));
        for (int32_t y = 32; y < 48; ++y)
            for (int32_t x = 24; x < 32; ++x) ASSERT_NE(s.At(x, y), 0u) << "the whole cell is written";
    }
}

TEST(PutChar, LongLinesWrapAndTextContinuesNearTheTop) {
    MemoryScreen s(640, 480);
    // The wrap comes once the cursor passes MaxX - 8 = 631: 79 characters per line.
    std::vector<std::pair<int32_t, int32_t>> lineStarts;
    for (int i = 0; i < 31 * 79; ++i) {
        if (s.obj.CursorX == 0) lineStarts.emplace_back(i, s.obj.CursorY);
        PutChar(s.obj, 'x');
    }
    ASSERT_EQ(lineStarts.size(), size_t(31));
    for (int i = 0; i < 29; ++i) EXPECT_EQ(lineStarts[i], std::make_pair(79 * i, 16 * i));
    EXPECT_EQ(lineStarts[29].second, 1) << "the line after 448";
    EXPECT_EQ(lineStarts[30].second, 17);
}

TEST(PutChar, LineStepsOnAnObjectOneLineHigh) {
    MemoryScreen s(64, 16);
    GotoXY(s.obj, 8, 0);
    PutChar(s.obj, 10);
    EXPECT_EQ(s.obj.CursorY, 0) << "no line below: stays on line 0";
    PutString(s.obj, "abcdefgh");   // wraps after the f
    EXPECT_EQ(s.obj.CursorX, 16);
    EXPECT_EQ(s.obj.CursorY, 0);
}

// Without a font PutString neither draws nor moves the cursor.
TEST(PutString, NothingWithoutAFont) {
    MemoryScreen s(64, 32);
    s.obj.Font = nullptr;
    PutString(s.obj, "abc");
    EXPECT_EQ(s.obj.CursorX, 0);
    EXPECT_TRUE(s.Marked().empty());
}

} // namespace
} // namespace qn
