// InitGraph, the surface lock and the pointer on a real display (run under Xvfb).
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>

#include "ddviewer/draw.h"
#include "ddviewer/graphics.h"
#include "ddviewer/grobj.h"
#include "ddviewer/input.h"
#include "ddviewer/platform.h"
#include "support/capture.h"

namespace qn {
namespace {

// InitGraph connects the standard streams to the screen; each test gets them back.
class DisplayTest : public ::testing::Test {
protected:
    // The key queue, pointer and drawing state are global and outlive each test, so every test
    // starts them afresh.
    void SetUp() override {
        KeyQueueStartUp();
        PointerStartUp();
        DrawingStartUp();
    }
    void TearDown() override { RestoreStreams(); }

    // The graphics channels belong to the streams for good; here they end with each mode.
    void RestoreStreams() {
        // rdbuf swaps the saved buffer back and returns the one in use; only a buffer InitGraph
        // installed differs from the saved one and is deleted, so a second call deletes nothing.
        if (std::streambuf* out = std::cout.rdbuf(savedOut_); out != savedOut_) delete out;
        if (std::streambuf* in = std::cin.rdbuf(savedIn_); in != savedIn_) delete in;
    }

    // The trace lines of InitGraph, without the platform's warnings (a virtual
    // display offers no full-screen modes of these sizes).
    std::string InitGraphTrace(int16_t width, int16_t height, int16_t bits, bool& result) {
        // Captures cout for the whole of InitGraph; rfind at position 0 is a prefix test that
        // drops the warning lines.
        test::CoutCapture capture;
        result = InitGraph(width, height, bits);
        std::istringstream lines(capture.str());
        std::string trace, line;
        while (std::getline(lines, line))
            if (line.rfind("Warning: ", 0) != 0) trace += line + "\n";
        return trace;
    }

    std::streambuf* savedOut_ = std::cout.rdbuf();
    std::streambuf* savedIn_ = std::cin.rdbuf();
};

TEST_F(DisplayTest, ZeroSizeOpensA640x480PalettedMode) {
    bool ok = false;
    // A width of 0 leads to 640x480 with one byte per pixel, although 32 bits were asked for.
    const std::string trace = InitGraphTrace(0, 480, 32, ok);
    ASSERT_TRUE(ok) << trace;
    // Only the start of the trace is compared, since the pointer value printed after "ram
    // pointer:" varies from run to run.
    EXPECT_EQ(trace.rfind("directDraw init Entered\nCreating surface\nFirst part passed!\n"
                          "Getting Attached Surface:\nChecking DDS\nGetting description&lock:\nram pointer:",
                          0),
              0u)
        << trace;
    EXPECT_NE(trace.find("\nlen of line:640\n"), std::string::npos) << trace;
    const GROBJ& screen = Screen();
    EXPECT_EQ(screen.MaxX, 639);
    EXPECT_EQ(screen.MaxY, 479);
    EXPECT_EQ(BytesPerPixel(), 1);
    EXPECT_TRUE(SurfaceLocked());
    // Sixteen text colours step through 0 to 255 in 17s, so colour 15 is 255.
    for (int i = 0; i < 16; ++i) EXPECT_EQ(TextColor(i), uint32_t(i * 17));
    EXPECT_EQ(screen.DrawColor, 255u);

    // In this mode the palette equals the system palette, entry by entry.
    PlatformColor system[256];
    PlatformSystemPalette(system);
    const PaletteEntry* palette = PaletteEntries();
    for (int i = 0; i < 256; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(palette[i].Red, system[i].Red);
        EXPECT_EQ(palette[i].Green, system[i].Green);
        EXPECT_EQ(palette[i].Blue, system[i].Blue);
    }
}

TEST_F(DisplayTest, ThirtyTwoBitModeHandsOutTheWindowPixels) {
    bool ok = false;
    const std::string trace = InitGraphTrace(800, 600, 32, ok);
    ASSERT_TRUE(ok) << trace;
    GROBJ& screen = Screen();
    EXPECT_EQ(screen.MaxX, 799);
    EXPECT_EQ(screen.MaxY, 599);
    EXPECT_GE(screen.RowBytes, 800 * 4);
    EXPECT_EQ(BytesPerPixel(), 4);
    EXPECT_EQ(screen.DrawColor, 0xFFFFFFu);
    EXPECT_EQ(screen.Memory, LockedMemory());
    // The whole area is writable while locked.
    for (int32_t y = 0; y <= screen.MaxY; ++y)
        for (int32_t x = 0; x <= screen.MaxX; ++x)
            reinterpret_cast<uint32_t*>(screen.Memory + y * screen.RowBytes)[x] = 0x00336699;
    // Unlocking presents the pixels; locking again checks that the surface can be taken back
    // afterwards.
    EXPECT_TRUE(UnLockSurface());
    EXPECT_TRUE(LockSurface());
}

TEST_F(DisplayTest, EveryDepthGivesAWritableAreaThatIsPresentedOnUnlock) {
    for (int16_t bits : {8, 16, 32}) {
        SCOPED_TRACE(bits);
        bool ok = false;
        const std::string trace = InitGraphTrace(320, 200, bits, ok);
        ASSERT_TRUE(ok) << trace;
        const GROBJ& screen = Screen();
        EXPECT_EQ(BytesPerPixel(), bits / 8);
        EXPECT_GE(screen.RowBytes, 320 * bits / 8);
        // Colour 15 is 255 at 8 bits, 15 * 257 = 0x0F0F at 16 bits and 0xFFFFFF at 32 bits.
        EXPECT_EQ(TextColor(15), bits == 8 ? 255u : bits == 16 ? 15u * 257 : 0xFFFFFFu);
        // Filled row by row, because RowBytes may exceed the visible width and only the visible
        // bytes of each row are written.
        for (int32_t y = 0; y <= screen.MaxY; ++y) std::memset(screen.Memory + y * screen.RowBytes, 0x5A, 320 * bits / 8);
        EXPECT_TRUE(UnLockSurface());
        EXPECT_TRUE(LockSurface());
        // Each InitGraph installs new stream buffers, so they are restored before the next depth.
        RestoreStreams();
    }
}

TEST_F(DisplayTest, LockingTwiceLocksOnceAndUnlockingTwiceSucceeds) {
    bool ok = false;
    InitGraphTrace(640, 480, 32, ok);
    ASSERT_TRUE(ok);
    // Locks are not counted: one unlock releases two locks, and a further unlock still reports
    // success.
    EXPECT_TRUE(LockSurface());
    EXPECT_TRUE(LockSurface());
    EXPECT_TRUE(SurfaceLocked());
    EXPECT_TRUE(UnLockSurface());
    EXPECT_FALSE(SurfaceLocked());
    EXPECT_TRUE(UnLockSurface());
    EXPECT_TRUE(LockSurface());
}

TEST_F(DisplayTest, UnsupportedDepthIsReportedAndMayBeRetried) {
    bool ok = true;
    // 24 bits is refused with the error line in the trace, and the following 32-bit call shows the
    // failure leaves nothing blocking a retry.
    const std::string trace = InitGraphTrace(640, 480, 24, ok);
    EXPECT_FALSE(ok);
    EXPECT_NE(trace.find("An error!   "), std::string::npos) << trace;
    InitGraphTrace(640, 480, 32, ok);
    EXPECT_TRUE(ok);
}

// The placed pointer shows in GetMouseState once its pointer event has come in.
bool PointerReaches(int32_t wantX, int32_t wantY) {
    SetMousePos(wantX, wantY);
    // Up to 200 tries 10 ms apart, about 2 seconds, because the pointer event arrives
    // asynchronously.
    for (int i = 0; i < 200; ++i) {
        int32_t x, y, buttons;
        GetMouseState(x, y, buttons);
        if (x == wantX && y == wantY) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

TEST_F(DisplayTest, PlacedPointerIsReadBack) {
    bool ok = false;
    InitGraphTrace(640, 480, 32, ok);
    ASSERT_TRUE(ok);
    EXPECT_TRUE(PointerReaches(0, 0));
    EXPECT_TRUE(PointerReaches(319, 239));
    EXPECT_TRUE(PointerReaches(639, 479));
    // Hiding twice and showing once must leave the surface locked.
    HideMouse();
    HideMouse();
    ShowMouse();
    EXPECT_TRUE(SurfaceLocked());
}

} // namespace
} // namespace qn
