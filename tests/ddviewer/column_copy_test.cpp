// The column copy into the screen, the text colours and the lock without a display.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "ddviewer/column_copy.h"
#include "ddviewer/draw.h"
#include "ddviewer/graphics.h"
#include "ddviewer/grobj.h"
#include "engine/engine.h"
#include "support/capture.h"

namespace qn {
namespace {

// A screen of w x h 4-byte pixels in test memory, rows padded to show that
// RowBytes is used, and an engine ImageBuffer whose pixel (x, y) is x*1000 + y.
class ColumnCopyTest : public ::testing::Test {
protected:
    // Padding bytes at the end of each row, so that a copy that used width * 4 instead of RowBytes
    // would land in the wrong place; 12 keeps rows aligned to the 4-byte words of memory_.
    static constexpr int32_t kPad = 12;

    // Selects 4-byte pixels, fills the memory with 0xDEADBEEF so that pixels left untouched can be
    // detected, and points the global Screen() object at it; memory_ holds rowBytes_ * height / 4
    // words because each word is 4 bytes.
    void MakeScreen(int32_t width, int32_t height) {
        SetBpixMode(4);
        rowBytes_ = width * 4 + kPad;
        memory_.assign(size_t(rowBytes_) * height / 4, 0xDEADBEEF);
        GROBJ& screen = Screen();
        screen.Memory = reinterpret_cast<uint8_t*>(memory_.data());
        screen.RowBytes = rowBytes_;
        screen.MaxX = width - 1;
        screen.MaxY = height - 1;
    }

    // renderport sets the engine's picture size (its trace output is captured); every pixel then
    // encodes its own position, e.g. (3, 5) holds 3005.
    void MakeImage(int32_t width, int32_t height) {
        test::CaptureTrace([&] { renderport(0, width, height); });
        const ArrayView& image = state().ImageBuffer;
        auto* data = static_cast<uint8_t*>(image.Data);   // the engine's own (non-const) pixels
        for (int32_t x = 0; x < width; ++x)
            for (int32_t y = 0; y < height; ++y) {
                const uint32_t value = uint32_t(x * 1000 + y);
                // The position uses the image's XStep and YStep byte strides, so the test follows
                // the engine's own layout.
                std::memcpy(data + x * image.XStep + y * image.YStep, &value, 4);
            }
    }

    uint32_t ScreenPixel(int32_t x, int32_t y) const { return memory_[size_t(y) * rowBytes_ / 4 + x]; }

    // Clears the global screen so no later test finds it pointing at this fixture's memory.
    void TearDown() override { Screen() = GROBJ(); }

    std::vector<uint32_t> memory_;
    int32_t rowBytes_ = 0;
};

TEST_F(ColumnCopyTest, BottomRowOfTheImageLandsOnTheBottomRowOfTheScreen) {
    MakeScreen(8, 6);
    MakeImage(8, 6);
    // Columns from 3 up to 4, so only column 3 is copied; FlushColumnsToScreen sends the waiting
    // columns.
    CopyColumnToScreen(3, 4, nullptr);
FlushColumnsToScreen();
    for (int32_t y = 0; y < 6; ++y) {
        SCOPED_TRACE(y);
        // The image is flipped: screen row y shows image row 5 - y, so screen row 0 holds 3005.
        EXPECT_EQ(ScreenPixel(3, y), uint32_t(3000 + (5 - y)));
        EXPECT_EQ(ScreenPixel(2, y), 0xDEADBEEF);
        EXPECT_EQ(ScreenPixel(4, y), 0xDEADBEEF);
    }
}

TEST_F(ColumnCopyTest, ImageLowerThanTheScreenStartsAtItsTopRow) {
    MakeScreen(8, 6);
    MakeImage(8, 4);
    CopyColumnToScreen(0, 1, nullptr);
FlushColumnsToScreen();
    // Image row 3 lands on screen row 0, image row 0 on screen row 3; screen rows 4 and 5 keep the
    // fill.
    for (int32_t y = 0; y < 4; ++y) EXPECT_EQ(ScreenPixel(0, y), uint32_t(3 - y));
    EXPECT_EQ(ScreenPixel(0, 4), 0xDEADBEEF);
    EXPECT_EQ(ScreenPixel(0, 5), 0xDEADBEEF);
}

TEST_F(ColumnCopyTest, ImageTallerThanTheScreenLosesItsTopRows) {
    MakeScreen(8, 4);
    MakeImage(8, 6);
    CopyColumnToScreen(7, 8, nullptr);
FlushColumnsToScreen();
    // Screen row y shows image row 3 - y, so image rows 4 and 5 never appear.
    for (int32_t y = 0; y < 4; ++y) EXPECT_EQ(ScreenPixel(7, y), uint32_t(7000 + 3 - y));
}

TEST_F(ColumnCopyTest, ColumnsOutsideTheScreenOrTheImageAreIgnored) {
    MakeScreen(4, 4);
    MakeImage(6, 4);
    const std::vector<uint32_t> before = memory_;
    // 4 and 5 are inside the 6-wide image but outside the 4-wide screen; 1 << 30 checks huge
    // indices too.
    for (int32_t x : {-1, 4, 5, 6, 1 << 30}) {
        SCOPED_TRACE(x);
        CopyColumnToScreen(x, x + 1, nullptr);
        FlushColumnsToScreen();
        EXPECT_EQ(memory_, before);
    }
    MakeScreen(8, 4);
    MakeImage(6, 4);
    const std::vector<uint32_t> wide = memory_;
    // Column 6 lies inside the 8-wide screen but past the 6-wide image, so the screen stays
    // unchanged.
    CopyColumnToScreen(6, 7, nullptr);
FlushColumnsToScreen();
    EXPECT_EQ(memory_, wide);
}

// Columns wait in blocks; the picture's last column (for the frame's
// interlace step) sends the rest, so a frame needs no flush of its own. The
// screen then holds exactly the drawn columns, whatever the block boundaries.
TEST_F(ColumnCopyTest, FramesOfEveryWidthAndInterlaceStepReachTheScreenWhole) {
    struct Case { int32_t Width, Height, Step, Phase; };
    for (const Case c : {Case{1, 3, 1, 0}, Case{16, 4, 1, 0}, Case{37, 5, 1, 0}, Case{37, 5, 3, 1}, Case{40, 2, 4, 3},
                         Case{33, 4, 2, 0}}) {
        SCOPED_TRACE(testing::Message() << c.Width << "x" << c.Height << " step " << c.Step << " phase " << c.Phase);
        MakeScreen(c.Width, c.Height);
        MakeImage(c.Width, c.Height);
        // The interlace step decides which column is the picture's last one, and no
        // FlushColumnsToScreen is called: drawing that column must send the rest.
        test::CaptureTrace([&] { setinterlacing(c.Step); });
        for (int32_t x = c.Phase; x < c.Width; x += c.Step) CopyColumnToScreen(x, x + 1, nullptr);
        for (int32_t x = 0; x < c.Width; ++x)
            for (int32_t y = 0; y < c.Height; ++y) {
                // A column is drawn when it is Phase plus a multiple of Step, e.g. width 37, step
                // 3, phase 1 gives 1, 4, ..., 34.
                const bool drawn = x >= c.Phase && (x - c.Phase) % c.Step == 0;
                ASSERT_EQ(ScreenPixel(x, y), drawn ? uint32_t(x * 1000 + c.Height - 1 - y) : 0xDEADBEEF)
                    << "pixel " << x << "," << y;
            }
        // Back to step 1 so that later cases and tests start without interlacing.
        test::CaptureTrace([] { setinterlacing(1); });
    }
}

// Sixteen text colours for each depth: 32 bits gives half and full channel values, 8 bits spreads
// 0..255 in steps of 17, 16 bits spreads 0..65535 in steps of 257, and 24 bits gives zeros.
TEST(TextColorsTest, PixelValuesPerDepth) {
    uint32_t colors[16];
    FillTextColors(32, colors);
    const uint32_t expected32[16] = {0x000000, 0x000080, 0x008000, 0x008080, 0x800000, 0x800080, 0x808000, 0x808080,
                                     0x000000, 0x0000FF, 0x00FF00, 0x00FFFF, 0xFF0000, 0xFF00FF, 0xFFFF00, 0xFFFFFF};
    for (int i = 0; i < 16; ++i) EXPECT_EQ(colors[i], expected32[i]) << "32 bits, colour " << i;
    FillTextColors(8, colors);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(colors[i], uint32_t(i * 17)) << "8 bits, colour " << i;
    FillTextColors(16, colors);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(colors[i], uint32_t(i * 257)) << "16 bits, colour " << i;
    FillTextColors(24, colors);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(colors[i], 0u) << "24 bits, colour " << i;
}

// Without a display, unlocking reports success, locking fails and nothing counts as locked, and a
// second unlock still succeeds.
TEST(SurfaceLockTest, WithoutADisplayUnlockSucceedsAndLockFails) {
    EXPECT_TRUE(UnLockSurface());
    EXPECT_FALSE(LockSurface());
    EXPECT_FALSE(SurfaceLocked());
    EXPECT_TRUE(UnLockSurface());
}

// Result 0 is accepted silently; any other value returns false and prints a line that starts with
// "An error!   " and has more text after it.
TEST(CheckResultTest, ReportsFailuresOnly) {
    EXPECT_EQ(test::CaptureCout([] { EXPECT_TRUE(CheckResult(0)); }), "");
    const std::string report = test::CaptureCout([] { EXPECT_FALSE(CheckResult(5)); });
    EXPECT_EQ(report.rfind("An error!   ", 0), 0u) << report;
    EXPECT_GT(report.size(), std::string("An error!   \n").size());
}

} // namespace
} // namespace qn
