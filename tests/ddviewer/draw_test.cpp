// The pixel routines: every write mode, pixel sizes, clipped lines and rectangle copies on memory screens.
#include <climits>
#include <iostream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "ddviewer/draw.h"
#include "memory_screen.h"

namespace qn {
namespace {

using test::MemoryScreen;
using Points = std::vector<std::pair<int32_t, int32_t>>;

// For each write mode, the table gives the pixel after writing colour over the old pixel and
// DrawColor afterwards: 0 replaces; 1 and 4 XOR (0x0F ^ 0x3C = 0x33); 2 ORs; 3 ANDs; 5 adds within
// the byte (200 + 100 = 300 gives 44); 6 subtracts the colour from the pixel (10 - 20 gives 246);
// 7 replaces and returns the old pixel; 8 adds and returns the old pixel; 9 replaces and then
// steps the colour by one.
TEST(WriteModes, EachModeOnOneBytePixels) {
    struct Row {
        int32_t mode;
        uint8_t old;
        uint32_t color;
        uint8_t pixel;
        uint32_t returned;
    };
    const Row rows[] = {
        {0, 0x0F, 0x3C, 0x3C, 0x3C}, {1, 0x0F, 0x3C, 0x33, 0x3C}, {2, 0x0F, 0x3C, 0x3F, 0x3C},
        {3, 0x0F, 0x3C, 0x0C, 0x3C}, {4, 0x0F, 0x3C, 0x33, 0x3C}, {5, 200, 100, 44, 100},
        {6, 10, 20, 246, 20},        {7, 0x0F, 0x3C, 0x3C, 0x0F}, {8, 200, 100, 44, 200},
        {9, 0x0F, 0x3C, 0x3C, 0x3D},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE("mode " + std::to_string(row.mode));
        // Each row gets a fresh screen, so no mode or pixel carries over to the next.
        MemoryScreen s(4, 4, 1);
        s.Set(1, 2, row.old);
        SetWriteMode(s.obj, row.mode);
        s.obj.DrawColor = row.color;
        PutPixel(s.obj, 1, 2);
        EXPECT_EQ(s.At(1, 2), row.pixel);
        EXPECT_EQ(s.obj.DrawColor, row.returned);
    }
}

TEST(WriteModes, AddWrapsInThePixelWidth) {
    const std::pair<int32_t, uint32_t> sizes[] = {{1, 0x00}, {2, 0x0000}, {4, 0x00000000}};
    for (auto [size, expected] : sizes) {
        SCOPED_TRACE("bytes per pixel " + std::to_string(size));
        MemoryScreen s(2, 2, size);
        // The pixel is set to all ones within its width; adding 1 must wrap to zero without
        // carrying into the neighbour at (1, 0).
        s.Set(0, 0, 0xFFFFFFFF);
        SetWriteMode(s.obj, 5);
        s.obj.DrawColor = 1;
        PutPixel(s.obj, 0, 0);
        EXPECT_EQ(s.At(0, 0), expected);
        EXPECT_EQ(s.At(1, 0), 0u) << "the neighbour must stay untouched";
    }
}

TEST(WriteModes, Mode9StepsTheColourAlongALine) {
    MemoryScreen s(8, 1);
    SetWriteMode(s.obj, 9);
    s.obj.DrawColor = 0x100;
    DrawLine(s.obj, 0, 0, 5, 0);
    // Mode 9 raises DrawColor after each pixel, so six pixels get 0x100..0x105 and the colour ends
    // at 0x106.
    for (int32_t x = 0; x <= 5; ++x) EXPECT_EQ(s.At(x, 0), 0x100u + x) << "x " << x;
    EXPECT_EQ(s.At(6, 0), 0u);
    EXPECT_EQ(s.obj.DrawColor, 0x106u);
}

TEST(WriteModes, Mode10AddsChannelsWithSaturation) {
    MemoryScreen s(2, 1);
    s.Set(0, 0, 0xAAF0F0F0);
    s.Set(1, 0, 0x00102030);
    SetWriteMode(s.obj, 10);
    s.obj.DrawColor = 0x00202020;
    PutPixel(s.obj, 0, 0);
    PutPixel(s.obj, 1, 0);
    // Each of the three low channels is added and capped at 0xFF (0xF0 + 0x20 gives 0xFF); the
    // bytes are read directly, and the top byte is not checked.
    EXPECT_EQ(s.pixels[0] | s.pixels[1] << 8 | s.pixels[2] << 16, 0xFFFFFF);
    EXPECT_EQ(s.At(1, 0), 0x00304050u);
    EXPECT_EQ(s.obj.DrawColor, 0x00202020u);
}

TEST(WriteModes, Mode10NeedsFourBytePixels) {
    MemoryScreen s(2, 1, 2);
    SetWriteMode(s.obj, 5);
    // On 2-byte pixels, mode 10 is recorded in WriteMode but the mode-5 routine keeps running, so
    // 7 + 3 gives 10.
    SetWriteMode(s.obj, 10);
    EXPECT_EQ(s.obj.WriteMode, 10);
    s.Set(0, 0, 7);
    s.obj.DrawColor = 3;
    PutPixel(s.obj, 0, 0);
    EXPECT_EQ(s.At(0, 0), 10u) << "the mode-5 routine stays";
}

TEST(SetBpixMode, OtherSizesStopTheProgram) {
    EXPECT_EXIT(
        {
            std::cout.rdbuf(std::cerr.rdbuf());
            SetBpixMode(3);
        },
        testing::ExitedWithCode(255), "Error in SetBpixMode:3 not 1,2,4");
}

TEST(GetPixel, OutsideReadsZeroAndInsideIsMasked) {
    MemoryScreen s(4, 3);
    for (int32_t y = 0; y < 3; ++y)
        for (int32_t x = 0; x < 4; ++x) s.Set(x, y, 0xFF123456);
    // Reads are masked to the low 24 bits: 0xFF123456 reads back as 0x123456.
    EXPECT_EQ(s.At(3, 2), 0x123456u);
    const std::pair<int32_t, int32_t> outside[] = {{4, 0}, {0, 3}, {-1, 0}, {0, -1}, {INT_MIN, 0}, {INT_MAX, INT_MAX}};
    for (auto [x, y] : outside) EXPECT_EQ(s.At(x, y), 0u) << x << "," << y;
}

TEST(DrawLine, BothEndsIncluded) {
    MemoryScreen s(10, 6);
    DrawLine(s.obj, 1, 1, 7, 4);
    // Six steps in x cover seven pixels, one per column, and y rises after every second column.
    EXPECT_EQ(s.Marked(), (Points{{1, 1}, {2, 1}, {3, 2}, {4, 2}, {5, 3}, {6, 3}, {7, 4}}));
    MemoryScreen t(10, 6);
    DrawLine(t.obj, 7, 4, 7, 4);
    EXPECT_EQ(t.Marked(), (Points{{7, 4}}));
}

TEST(DrawLine, ClippedToTheObject) {
    struct Row {
        const char* name;
        int32_t x1, y1, x2, y2;
        Points expected;
    };
    Points row3, diagonal;
    for (int32_t x = 0; x < 8; ++x) row3.emplace_back(x, 3);
    for (int32_t i = 0; i < 5; ++i) diagonal.emplace_back(i, i);
    const Row rows[] = {
        {"horizontal through both sides", -20, 3, 30, 3, row3},
        {"diagonal from outside the corner", -5, -5, 20, 20, diagonal},
        {"wholly left", -9, 0, -1, 4, {}},
        {"wholly below", 0, 5, 7, 9, {}},
        {"crossing beside the corner", -3, 2, 2, -3, {}},
        {"extreme coordinates", INT_MIN, 3, INT_MAX, 3, row3},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        MemoryScreen s(8, 5);
        DrawLine(s.obj, row.x1, row.y1, row.x2, row.y2);
        EXPECT_EQ(s.Marked(), row.expected);
    }
}

TEST(DrawLine, SteepClippedLinesStayOnTheSegment) {
    MemoryScreen s(8, 5);
    // Between INT_MIN and INT_MAX, the visible rows 0..4 lie near the middle of the segment, where
    // x is 4.
    DrawLine(s.obj, 2, INT_MIN, 6, INT_MAX);
    const Points marked = s.Marked();
    ASSERT_EQ(marked.size(), 5u) << "one pixel per row";
    for (auto [x, y] : marked) EXPECT_EQ(x, 4) << "y " << y;
}

TEST(Images, GetImageCopiesTheClippedRectangle) {
    MemoryScreen s(6, 4);
    for (int32_t y = 0; y < 4; ++y)
        for (int32_t x = 0; x < 6; ++x) s.Set(x, y, uint32_t(10 * y + x));
    GROBJ image;
    // Clipped to x 3..5 and y 0..1, the copy is 3 x 2 pixels with 12-byte rows (3 pixels of 4
    // bytes); its pixel (0, 0) is the source's (3, 0), holding 3.
    GetImage(s.obj, image, 3, -2, 9, 1);
    ASSERT_NE(image.Memory, nullptr);
    EXPECT_EQ(image.MaxX, 2);
    EXPECT_EQ(image.MaxY, 1);
    EXPECT_EQ(image.RowBytes, 12);
    for (int32_t y = 0; y <= 1; ++y)
        for (int32_t x = 0; x <= 2; ++x) EXPECT_EQ(GetPixel(image, x, y), uint32_t(10 * y + x + 3));
    FreeImage(image);
    EXPECT_EQ(image.Memory, nullptr);

    GROBJ untouched;
    // x 6..9 lies wholly past the 6-wide screen, so no memory is allocated.
    GetImage(s.obj, untouched, 6, 0, 9, 3);
    EXPECT_EQ(untouched.Memory, nullptr) << "a rectangle wholly outside gives nothing";
}

TEST(Images, PutImageAtANegativeCursorIsCutAtBothEdges) {
    MemoryScreen src(4, 4), dst(3, 3);
    for (int32_t y = 0; y < 4; ++y)
        for (int32_t x = 0; x < 4; ++x) src.Set(x, y, uint32_t(1 + 10 * y + x));
    GotoXY(dst.obj, -1, 1);
    // With the cursor at (-1, 1), source column 0 lands left of the screen; source rows 0 and 1
    // fill destination rows 1 and 2, and row 0 stays zero.
    PutImage(src.obj, dst.obj, 0, 0, 3, 3);
    // Column 0 of the source falls left of the destination; rows past MaxY are cut.
    const uint32_t expected[3][3] = {{0, 0, 0}, {2, 3, 4}, {12, 13, 14}};
    for (int32_t y = 0; y < 3; ++y)
        for (int32_t x = 0; x < 3; ++x) EXPECT_EQ(dst.At(x, y), expected[y][x]) << x << "," << y;
}

TEST(Images, OtherModesWriteTheReturnedColourBackIntoTheSource) {
    MemoryScreen src(2, 1), dst(2, 1);
    src.Set(0, 0, 0x11);
    src.Set(1, 0, 0x22);
    dst.Set(0, 0, 0xAA);
    dst.Set(1, 0, 0xBB);
    SetWriteMode(dst.obj, 7);   // replace, returning the old pixel: a swap
    // Each source pixel is written with mode 7, and the returned old destination pixel goes back
    // into the source, swapping the two rows.
    PutImage(src.obj, dst.obj, 0, 0, 1, 0);
    EXPECT_EQ(dst.At(0, 0), 0x11u);
    EXPECT_EQ(dst.At(1, 0), 0x22u);
    EXPECT_EQ(src.At(0, 0), 0xAAu);
    EXPECT_EQ(src.At(1, 0), 0xBBu);
}

TEST(Images, FreeImageLeavesForeignMemoryAlone) {
    MemoryScreen s(2, 2);
    // These pixels belong to the MemoryScreen's own vector, and FreeImage leaves the pointer to
    // them in place.
    FreeImage(s.obj);
    EXPECT_EQ(s.obj.Memory, s.pixels.data());
}

TEST(RGBColor, DependsOnThePixelSize) {
    // RGBColor takes no screen, so it follows the pixel size chosen when the latest MemoryScreen
    // was made: 4 bytes pack all three channels, 1 byte keeps only the first.
    MemoryScreen four(1, 1, 4);
    EXPECT_EQ(RGBColor(0x12, 0x34, 0x56), 0x123456u);
    MemoryScreen one(1, 1, 1);
    EXPECT_EQ(RGBColor(0x12, 0x34, 0x56), 0x12u);
}

} // namespace
} // namespace qn
