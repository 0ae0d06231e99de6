// The viewer's handlers against a fake window (fake_window.h): the column copy,
// the keys, the mouse buttons, the steering by time, pitch, the overlay switch,
// the console key and what reaches the window. The real window is tested end to end.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <iostream>
#include <sstream>
#include <vector>

#include "engine/engine.h"
#include "glviewer/overlay.h"
#include "glviewer/fake_window.h"
#include "glviewer/viewer.h"
#include "interp/interp.h"
#include "script/diagnostics.h"
#include "support/capture.h"

namespace qn::test {
namespace {

class ViewerTest : public ::testing::Test {
protected:
    void SetUp() override {
        CaptureCout([] {
            startup();
            startmotion();
            ResetDiagnostics();
            StartInterpreter();
            ResetInterpreter();
        });
        ResetFakeWindow();
        ResetViewer();
        setcolumncallback(CopyColumn, nullptr);
    }
    void TearDown() override {
        setcolumncallback(nullptr, nullptr);
        ResetViewer();
        CaptureCout([] { init(); });
    }

    static void Port(int32_t width, int32_t height) {
        CaptureCout([&] { renderport(0, width, height); });
    }
    // Writes ImageBuffer element (x, y), row 0 at the bottom.
    static void SetImagePixel(int32_t x, int32_t y, uint32_t value) {
        const ArrayView& image = state().ImageBuffer;
        std::memcpy(static_cast<unsigned char*>(image.Data) + x * image.XStep + y * image.YStep, &value, 4);
    }
    static uint32_t ImagePixel(int32_t x, int32_t y) {
        const ArrayView& image = state().ImageBuffer;
        uint32_t value;
        std::memcpy(&value, static_cast<const unsigned char*>(image.Data) + x * image.XStep + y * image.YStep, 4);
        return value;
    }
    static uint32_t DisplayPixel(int32_t x, int32_t row) {
        return DisplayPixels()[row * DisplayWidthNow() + x];
    }
    static void CopyAllColumns(int32_t width) {
        for (int32_t x = 0; x < width; ++x) CopyColumn(x, x + 1, nullptr);
    }
};

// The window is handed GL_BGRA / GL_UNSIGNED_INT_8_8_8_8_REV pixels: the
// engine's own values, whose bytes in memory are B, G, R, A.
TEST_F(ViewerTest, ColumnCopyHandsOpenGlBlueGreenRedAlphaBytes) {
    struct Case {
        uint32_t engine;
        unsigned char bytes[4];  // B, G, R, A in memory
    };
    const Case cases[] = {
        {0x00123456, {0x56, 0x34, 0x12, 0x00}},
        {0x00FF0000, {0x00, 0x00, 0xFF, 0x00}},
        {0x000000FF, {0xFF, 0x00, 0x00, 0x00}},
        {0xAB00FF00, {0x00, 0xFF, 0x00, 0xAB}},  // bits 24-31 are kept
    };
    Port(1, 1);
    AllocateDisplay(1, 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.engine);
        SetImagePixel(0, 0, c.engine);
        CopyColumn(0, 1, nullptr);
        unsigned char bytes[4];
        std::memcpy(bytes, DisplayPixels(), 4);
        EXPECT_EQ(0, std::memcmp(bytes, c.bytes, 4));
    }
}

TEST_F(ViewerTest, PictureShorterAndWiderThanTheWindow) {
    Port(4, 3);
    for (int32_t x = 0; x < 4; ++x)
        for (int32_t y = 0; y < 3; ++y) SetImagePixel(x, y, 0x00010000u * (x + 1) + y);
    AllocateDisplay(3, 5);
    CopyAllColumns(4);  // column 3 lies outside the window and is dropped

    for (int32_t x = 0; x < 3; ++x) {
        for (int32_t row = 0; row < 5; ++row) {
            SCOPED_TRACE(testing::Message() << "x=" << x << " row=" << row);
            // Bottom picture row on display row 2; rows 3 and 4 keep the reshape's white.
            const uint32_t expected = row <= 2 ? ImagePixel(x, 2 - row) : 0xFFFFFFFFu;
            EXPECT_EQ(DisplayPixel(x, row), expected);
        }
    }
}

TEST_F(ViewerTest, PictureTallerThanTheWindowLosesItsTopRows) {
    Port(2, 4);
    for (int32_t x = 0; x < 2; ++x)
        for (int32_t y = 0; y < 4; ++y) SetImagePixel(x, y, 0x00100000u * (x + 1) + 0x100u * y);
    AllocateDisplay(2, 2);
    CopyAllColumns(2);
    for (int32_t x = 0; x < 2; ++x) {
        SCOPED_TRACE(x);
        EXPECT_EQ(DisplayPixel(x, 0), ImagePixel(x, 1));
        EXPECT_EQ(DisplayPixel(x, 1), ImagePixel(x, 0));
    }
}

TEST_F(ViewerTest, ColumnBeforeTheFirstReshapeIsIgnored) {
    Port(2, 2);
    CopyColumn(0, 1, nullptr);
    EXPECT_EQ(DisplayPixels(), nullptr);
    AllocateDisplay(2, 2);
    CopyColumn(-1, 0, nullptr);  // negative columns compare as large unsigned numbers
    CopyColumn(2, 3, nullptr);
    for (int32_t i = 0; i < 4; ++i) EXPECT_EQ(DisplayPixels()[i], 0xFFFFFFFFu);
}

// A real frame: the engine calls CopyColumn per column, and when renderframe
// returns the window's picture is complete without any further pass.
TEST_F(ViewerTest, FrameArrivesInTheDisplayColumnByColumn) {
    const int32_t width = 48, height = 32;
    Port(width, height);
    AllocateDisplay(width, height);
    CaptureCout([] {
        setcamera(300.5f, 200.25f, 40.0f, 0.7f);
        renderframe();
    });
    int32_t notWhite = 0;
    for (int32_t x = 0; x < width; ++x) {
        for (int32_t y = 0; y < height; ++y) {
            ASSERT_EQ(DisplayPixel(x, height - 1 - y), ImagePixel(x, y)) << x << "," << y;
            notWhite += DisplayPixel(x, height - 1 - y) != 0xFFFFFFFFu;
        }
    }
    EXPECT_GT(notWhite, 0);
}

TEST_F(ViewerTest, ReshapeBufferIsWhite) {
    AllocateDisplay(7, 3);
    ASSERT_NE(DisplayPixels(), nullptr);
    EXPECT_EQ(DisplayWidthNow(), 7);
    EXPECT_EQ(DisplayHeightNow(), 3);
    for (int32_t i = 0; i < 21; ++i) EXPECT_EQ(DisplayPixels()[i], 0xFFFFFFFFu);
}

TEST_F(ViewerTest, SpecialKeysSteerTheCameraAndUnknownOnesChangeNothing) {
    CaptureCout([] { setcamera(10.0f, 10.0f, 600.0f, 0.0f); });
    struct Case {
        int32_t code;
        float x, y, heading;
    };
    const Case cases[] = {
        {72, 10.0f, 10.8f, 0.0f},                  // Up: forward 0.8 cells
        {0, 10.0f, 10.8f, 0.0f},                   // a key without a code
        {82, 10.0f, 10.8f, 0.0f},                  // Insert: keypress ignores code 82
        {75, 10.0f, 10.8f, 0.08726646259971647f},  // Left: 5 degrees
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        CaptureCout([&] { OnKey(c.code); });
        EXPECT_NEAR(state().Camera.X, c.x, 1e-5);
        EXPECT_NEAR(state().Camera.Y, c.y, 1e-5);
        EXPECT_NEAR(state().Camera.Heading, c.heading, 1e-7);
        EXPECT_EQ(state().Camera.Z, 600.0f);
    }
}

TEST_F(ViewerTest, MouseButtonsFormTheBitSet) {
    using B = PointerButton;
    struct Event {
        PointerButton button;
        bool down;
        int32_t x, y;
        int32_t buttons;
    };
    const Event events[] = {
        {B::Left, true, 10, 20, 1},
        {B::Right, true, 11, 21, 3},
        {B::Middle, true, 12, 22, 7},
        {B::Left, false, 13, 23, 6},
        {B::WheelAway, true, 14, 24, 6},   // wheel: only the position (and the pitch)
        {B::Other, true, 15, 25, 6},       // a further button: only the position
        {B::Other, false, 15, 25, 6},
        {B::Right, false, 16, 26, 4},
        {B::Middle, false, 17, 27, 0},
    };
    for (const Event& e : events) {
        SCOPED_TRACE(testing::Message() << int(e.button) << "/" << e.down);
        OnButton(e.button, e.down, e.x, e.y);
        EXPECT_EQ(MouseButtonsNow(), e.buttons);
    }
}

// Enter runs a console run on standard input, then the engine gets character 13.
TEST_F(ViewerTest, EnterRunsStatementsFromStandardInput) {
    std::istringstream input("FAR 77;\n#eof\nFAR 99;\n");
    std::streambuf* saved = std::cin.rdbuf(input.rdbuf());
    const std::string out = CaptureCout([] { OnCharacter(13); });
    std::cin.rdbuf(saved);

    EXPECT_EQ(state().Camera.Far, 77.0f);
    EXPECT_NE(out.find("Enter \"#eof\" to close input\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Statistics:"), std::string::npos) << out;
    std::string rest;
    std::getline(input, rest);
    EXPECT_EQ(rest, "FAR 99;");  // the console run stops at "#eof"
}


// Gathered columns are copied in blocks: for every interlace step and widths
// around the block size, the display ends up with exactly the engine's picture.
TEST_F(ViewerTest, BlockCopyGivesThePictureForEveryWidthAndInterlaceStep) {
    struct Case {
        int32_t width, height, displayWidth, displayHeight;
    };
    const Case cases[] = {
        {1, 5, 1, 5}, {15, 9, 15, 9}, {16, 4, 16, 4}, {17, 6, 17, 6}, {40, 12, 40, 12},
        {40, 12, 33, 20},  // port wider and shorter than the window
        {20, 12, 40, 8},   // port narrower and taller
    };
    CaptureCout([] { setfogtimestep(0.0f); });  // every frame the same picture
    for (int32_t step = 1; step <= 3; ++step) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << "step " << step << ", " << c.width << "x" << c.height << " in "
                                            << c.displayWidth << "x" << c.displayHeight);
            Port(c.width, c.height);
            AllocateDisplay(c.displayWidth, c.displayHeight);
            CaptureCout([&] {
                setinterlacing(step);
                setcamera(300.5f, 200.25f, 40.0f, 0.7f);
                for (int32_t frame = 0; frame < step; ++frame) renderframe();  // every phase once
            });
            const int32_t m = std::min(c.displayHeight, c.height) - 1;
            for (int32_t x = 0; x < c.displayWidth; ++x) {
                for (int32_t row = 0; row < c.displayHeight; ++row) {
                    const uint32_t expected =
                        x < c.width && row <= m ? ImagePixel(x, m - row) : 0xFFFFFFFFu;
                    ASSERT_EQ(DisplayPixel(x, row), expected) << x << "," << row;
                }
            }
        }
    }
}

double fakeNow = 0.0;
double FakeClock() { return fakeNow; }

// A pointer held for one second turns the camera by the same angle whether the
// frames come every 10 ms or every 200 ms; at the reference rate one step is
// pointermove's own figure; a long gap counts as kSteerLongestGap.
TEST_F(ViewerTest, PointerSteeringFollowsTheTimeHeldNotTheFrames) {
    EXPECT_EQ(SteerScale(0.1), 1.0);
    EXPECT_EQ(SteerScale(0.05), 0.5);
    EXPECT_EQ(SteerScale(0.5), 5.0);
    EXPECT_EQ(SteerScale(-1.0), 0.0);
    EXPECT_EQ(SteerScale(60.0), kSteerLongestGap * kSteerReferenceRate);

    SetViewerClock(FakeClock);
    AllocateDisplay(100, 100);
    struct Case {
        double frameSeconds;
        PointerButton button;
        float x, y, heading;  // after a second held 25 pixels right of the centre, or above it
    };
    const float turn = static_cast<float>(-0.5 * (3.14159265358979323846 / 6) * 10.0);
    const Case cases[] = {
        {0.01, PointerButton::Left, 10.0f, 10.0f, turn},
        {0.2, PointerButton::Left, 10.0f, 10.0f, turn},
        {0.1, PointerButton::Left, 10.0f, 10.0f, turn},
        {0.5, PointerButton::Left, 10.0f, 10.0f, turn},   // 2 frames a second: the longest gap still counted whole
        // no frame: the second held up to the release counts as half
        {2.0, PointerButton::Left, 10.0f, 10.0f, 0.5f * turn},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.frameSeconds);
        CaptureCout([] { setcamera(10.0f, 10.0f, 600.0f, 0.0f); });
        fakeNow = 100.0;
        CaptureCout([&] {
            OnButton(c.button, true, 75, 50);  // fx = 0.5
            for (double t = c.frameSeconds; t < 1.0 - 1e-9; t += c.frameSeconds) {
                fakeNow = 100.0 + t;
                SteerPointer(fakeNow);
            }
            fakeNow = 101.0;
            OnButton(c.button, false, 80, 50);  // the release steers the rest of the second
        });
        EXPECT_NEAR(state().Camera.Heading, c.heading, 1e-4);
        EXPECT_NEAR(state().Camera.X, c.x, 1e-4);
        EXPECT_NEAR(state().Camera.Y, c.y, 1e-4);
        EXPECT_EQ(MouseButtonsNow(), 0);
    }
    // One reference step with the pointer at the top edge: pointermove's full 10 cells forward.
    CaptureCout([] { setcamera(10.0f, 10.0f, 600.0f, 0.0f); });
    fakeNow = 200.0;
    CaptureCout([] {
        OnButton(PointerButton::Left, true, 50, 0);
        fakeNow = 200.1;
        SteerPointer(fakeNow);
        OnButton(PointerButton::Left, false, 50, 0);  // no time since: no further motion
    });
    EXPECT_NEAR(state().Camera.Y, 20.0f, 1e-4);
    SetViewerClock(nullptr);
}

// The letters of the alternative set fly as the cursor block does; i, k and o
// move the horizon by PitchStep and level it, as the wheel does.
TEST_F(ViewerTest, AlternativeKeysAndPitch) {
    AllocateDisplay(100, 200);
    ASSERT_EQ(PitchStep(), 10);
    struct Case {
        unsigned char key;
        int32_t special;  // the extended key code it stands for, 0 for none
        int32_t pitch;
    };
    const Case cases[] = {
        {'w', 72, 0}, {'s', 80, 0}, {'a', 75, 0}, {'d', 77, 0}, {'q', 79, 0},
        {'e', 81, 0}, {' ', 73, 0}, {'c', 71, 0},
        {'i', 0, 10}, {'i', 0, 20}, {'k', 0, 10}, {'o', 0, 0}, {'k', 0, -10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        CaptureCout([] { setcamera(10.0f, 10.0f, 600.0f, 0.3f); });
        CaptureCout([&] { OnCharacter(c.key); });
        const auto byKey = state().Camera;
        if (c.special != 0) {
            CaptureCout([] { setcamera(10.0f, 10.0f, 600.0f, 0.3f); });
            CaptureCout([&] { OnKey(c.special); });
            EXPECT_EQ(byKey.X, state().Camera.X);
            EXPECT_EQ(byKey.Y, state().Camera.Y);
            EXPECT_EQ(byKey.Z, state().Camera.Z);
            EXPECT_EQ(byKey.Heading, state().Camera.Heading);
            EXPECT_TRUE(byKey.X != 10.0f || byKey.Y != 10.0f || byKey.Z != 600.0f || byKey.Heading != 0.3f);
        } else {
            EXPECT_EQ(byKey.X, 10.0f);
            EXPECT_EQ(byKey.Heading, 0.3f);
        }
        EXPECT_EQ(horizonoffset(), c.pitch);
    }
    // The wheel: button 3 looks up, 4 down, on the press only; no button bit changes.
    CaptureCout([] {
        OnButton(PointerButton::WheelAway, true, 5, 5);
        OnButton(PointerButton::WheelAway, false, 5, 5);
    });
    EXPECT_EQ(horizonoffset(), 0);
    CaptureCout([] {
        OnButton(PointerButton::WheelToward, true, 5, 5);
        OnButton(PointerButton::WheelToward, false, 5, 5);
        OnButton(PointerButton::WheelToward, true, 5, 5);
    });
    EXPECT_EQ(horizonoffset(), -20);
    EXPECT_EQ(MouseButtonsNow(), 0);
}

TEST_F(ViewerTest, F1TogglesTheOverlayAndItShowsTheStatus) {
    AllocateDisplay(500, 500);
    EXPECT_FALSE(OverlayShown());
    CaptureCout([] { OnKey(59); });
    EXPECT_TRUE(OverlayShown());
    const auto lines = OverlayLines();
    ASSERT_GT(lines.size(), 2u);
    EXPECT_NE(lines[0].find(" fps  x "), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find("  pitch 0"), std::string::npos) << lines[0];
    EXPECT_EQ(lines[1], "flight speed 1x (- / +)");
    CaptureCout([] { OnKey(59); });
    EXPECT_FALSE(OverlayShown());
}

// The overlay fits the window: the full help where there is room, the short
// one in a 320 x 240 window, every line whole inside the box.
TEST_F(ViewerTest, OverlayFitsTheWindow) {
    struct Case {
        int32_t width, height;
        const char* shown;  // a line only that help has
    };
    const Case cases[] = {{500, 500, "Keys (letters"}, {320, 240, "Enter console, Esc quit, F1 help"},
                          {640, 260, "Enter console, Esc quit, F1 help"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
        AllocateDisplay(c.width, c.height);
        const auto lines = OverlayLines();
        ASSERT_FALSE(lines.empty());
        EXPECT_LE(lines.size(), size_t(TextBox::RowsFor(c.height)));
        std::string all;
        for (const std::string& line : lines) {
            EXPECT_LE(line.size(), size_t(TextBox::ColumnsFor(c.width))) << line;
            all += line + "\n";
        }
        EXPECT_NE(all.find(c.shown), std::string::npos) << all;
        for (const char* part : {" fps  x ", "heading", "flight speed 1x", "F11", "-/+", "F1 help"}) {
            if (std::string(part) == "-/+" && c.width == 500) part = "- / +";
            if (std::string(part) == "F1 help" && c.width == 500) part = "F1 shows";
            EXPECT_NE(all.find(part), std::string::npos) << part << "\n" << all;
        }
    }
}

// - and + halve and double the distance a key flies, three steps either way
// of the plain 0.8 cells; the overlay names the setting.
TEST_F(ViewerTest, SpeedKeysStepTheDistanceFlown) {
    AllocateDisplay(500, 500);
    struct Case {
        const char* keys;
        float forward;
        const char* shown;
    };
    const Case cases[] = {
        {"", 0.8f, "speed 1x"},       {"+", 1.6f, "speed 2x"},    {"=+", 3.2f, "speed 4x"},
        {"+++++", 6.4f, "speed 8x"},  {"-", 0.4f, "speed 1/2x"},  {"------", 0.1f, "speed 1/8x"},
        {"---+", 0.2f, "speed 1/4x"}, {"+-", 0.8f, "speed 1x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        ResetViewer();
        AllocateDisplay(500, 500);
        CaptureCout([] { setcamera(10.0f, 10.0f, 600.0f, 0.0f); });
        for (const char* k = c.keys; *k; ++k) CaptureCout([&] { OnCharacter(static_cast<unsigned char>(*k)); });
        EXPECT_EQ(state().Camera.Y, 10.0f) << "a speed key moved the camera";
        CaptureCout([] { OnCharacter('w'); });
        EXPECT_NEAR(state().Camera.Y - 10.0f, c.forward, 1e-5);
        EXPECT_EQ(OverlayLines()[1], std::string("flight ") + c.shown + " (- / +)");
    }
}

// The pitch keys and the wheel stop at the window's height either way.
TEST_F(ViewerTest, PitchStaysWithinTheWindowsHeight) {
    AllocateDisplay(100, 200);
    for (int i = 0; i < 25; ++i) CaptureCout([] { OnCharacter('i'); });
    EXPECT_EQ(horizonoffset(), 200);
    for (int i = 0; i < 50; ++i) CaptureCout([] { OnButton(PointerButton::WheelToward, true, 5, 5); });
    EXPECT_EQ(horizonoffset(), -200);
    AllocateDisplay(100, 60);  // a smaller window: the next step comes back within it
    CaptureCout([] { OnCharacter('k'); });
    EXPECT_EQ(horizonoffset(), -60);
}

// A frame drawn for the window reaches it whole: the engine's picture with its
// row 0 at the bottom, the pointer's cross at the centre while a button is
// held, and the status in the title, renewed every half second of frames.
TEST_F(ViewerTest, DrawHandsTheWindowTheFrameTheCrossAndTheStatusTitle) {
    const int32_t width = 40, height = 30;
    CaptureCout([&] {
        setfogtimestep(0.0f);
        setcamera(300.5f, 200.25f, 40.0f, 0.7f);
        OnResized(width, height);
    });
    OnButton(PointerButton::Left, true, 20, 15);  // at the centre, no time held: no steering
    const std::string out = CaptureCout([] { OnDisplay(); });
    EXPECT_NE(out.find("redrawing...\n"), std::string::npos) << out;
    ASSERT_EQ(Fake().Presents, 1);
    ASSERT_EQ(Fake().ShownWidth, width);
    ASSERT_EQ(Fake().ShownHeight, height);
    const auto cross = [](int32_t x, int32_t row) {
        return (x == 20 && (row == 14 || row == 16)) || (row == 15 && (x == 19 || x == 21));
    };
    int32_t notWhite = 0;
    for (int32_t row = 0; row < height; ++row) {
        for (int32_t x = 0; x < width; ++x) {
            const uint32_t shown = Fake().Shown[static_cast<size_t>(row * width + x)];
            ASSERT_EQ(shown, cross(x, row) ? 0xFFFFFFFFu : ImagePixel(x, height - 1 - row)) << x << "," << row;
            notWhite += shown != 0xFFFFFFFFu;
        }
    }
    EXPECT_GT(notWhite, width * height / 2);
    ASSERT_EQ(Fake().Titles.size(), 1u);
    const std::string& title = Fake().Titles[0];
    EXPECT_EQ(title.rfind("Quarlen - ", 0), 0u) << title;
    EXPECT_NE(title.find("  pitch 0  (F1 help)"), std::string::npos) << title;

    // Released: the next frame is the engine's picture alone; the title waits
    // for half a second of frames, then shows their rate.
    OnButton(PointerButton::Left, false, 20, 15);
    for (const double now : {0.1, 0.2, 0.3, 0.4}) {
        Fake().Now = now;
        CaptureCout([] { OnDisplay(); });
    }
    EXPECT_EQ(Fake().Presents, 5);
    EXPECT_EQ(Fake().Shown[static_cast<size_t>(14 * width + 20)], ImagePixel(20, height - 1 - 14));
    EXPECT_EQ(Fake().Titles.size(), 1u);
    Fake().Now = 0.5;
    CaptureCout([] { OnDisplay(); });
    ASSERT_EQ(Fake().Titles.size(), 2u);
    EXPECT_EQ(Fake().Titles[1].rfind("Quarlen - 10.0 fps", 0), 0u) << Fake().Titles[1];
}

// Enter: the console's notice is shown over the picture with its title; once
// the console returns, what was typed at the window meanwhile is dropped and
// the buttons held are the window's own again, and the status title is back.
TEST_F(ViewerTest, ConsoleDropsWhatWasTypedAtTheWindowAndTakesThePointerAnew) {
    CaptureCout([] { OnResized(320, 240); });
    OnButton(PointerButton::Left, true, 5, 5);  // held when Enter came; released during the console
    Fake().PointerKnown = true;
    Fake().Pointer = PointerState{100, 120, 2};
    std::istringstream input("FAR 55;\n#eof\n");
    std::streambuf* saved = std::cin.rdbuf(input.rdbuf());
    CaptureCout([] { OnCharacter(13); });
    std::cin.rdbuf(saved);

    EXPECT_EQ(state().Camera.Far, 55.0f);
    EXPECT_EQ(Fake().Drops, 1);
    EXPECT_EQ(MouseButtonsNow(), 2);
    ASSERT_EQ(Fake().Presents, 1);  // the notice, at once
    int32_t notWhite = 0;
    for (const uint32_t pixel : Fake().Shown) notWhite += pixel != 0xFFFFFFFFu;
    EXPECT_GT(notWhite, 0) << "the notice is not in the picture shown";
    ASSERT_EQ(Fake().Titles.size(), 2u);
    EXPECT_EQ(Fake().Titles[0], "Quarlen - console: type statements in the terminal, #eof or Ctrl-D to return");
    EXPECT_EQ(Fake().Titles[1].rfind("Quarlen - ", 0), 0u);
    EXPECT_NE(Fake().Titles[1].find("(F1 help)"), std::string::npos) << Fake().Titles[1];

    // A window that cannot tell the pointer leaves the viewer's own.
    Fake().PointerKnown = false;
    std::istringstream again("#eof\n");
    saved = std::cin.rdbuf(again.rdbuf());
    CaptureCout([] { OnCharacter(13); });
    std::cin.rdbuf(saved);
    EXPECT_EQ(Fake().Drops, 2);
    EXPECT_EQ(MouseButtonsNow(), 2);
}

// F11 asks the window for full screen and flies nowhere; F1 and F12 do not ask.
TEST_F(ViewerTest, F11TogglesFullScreenAlone) {
    CaptureCout([] { setcamera(10.0f, 10.0f, 600.0f, 0.3f); });
    const auto before = state().Camera;
    for (const int32_t code : {133, 133, 59, 134}) CaptureCout([&] { OnKey(code); });
    EXPECT_EQ(Fake().FullScreenToggles, 2);
    EXPECT_EQ(state().Camera.X, before.X);
    EXPECT_EQ(state().Camera.Y, before.Y);
    EXPECT_EQ(state().Camera.Heading, before.Heading);
}

} // namespace
} // namespace qn::test
