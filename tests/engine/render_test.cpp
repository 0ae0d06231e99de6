// The frame renderer on the synthesised seed-0 world: ports, interlacing, the
// ray set-up, the camera clearance, sky and fog, focal length, determinism,
// the timing line and degenerate settings. The golden pictures are the demo
// scenes' (tests/support/demo_pictures.h), and every form is held to the
// reference renderer in reference_test.cpp.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "engine/engine.h"
#include "engine/fixed.h"
#include "engine/render.h"
#include "engine/world.h"
#include "synthetic_frame.h"
#include "support/capture.h"

namespace qn::test {
namespace {

using Calls = std::vector<std::pair<int32_t, int32_t>>;

void RecordColumn(int32_t first, int32_t end, void* user) {
    static_cast<Calls*>(user)->emplace_back(first, end);
}

class FrameTest : public ::testing::Test {
protected:
    void SetUp() override {
        CaptureTrace([] { startup(); });
        World().InterlacePhase = 0;
        setcolumncallback(nullptr, nullptr);
    }
    void TearDown() override {
        setcolumncallback(nullptr, nullptr);
        CaptureTrace([] { init(); });
    }

    static void Port(int32_t width, int32_t height) {
        CaptureTrace([&] { renderport(0, width, height); });
    }
    // Synthesises the landscape (if stale) and puts the camera `above` units over the ground.
    static float CameraOverGround(float x, float y, float above, float heading) {
        CaptureTrace([] { synthesize(); });
        const float g = groundheight(x, y);
        setcamera(x, y, g + above, heading);
        return g;
    }
    static std::string Render() {
        return CaptureTrace([] { renderframe(); });
    }
    static uint32_t Pixel(int32_t x, int32_t y) {
        const WorldState& w = state();
        return w.ImagePixels[static_cast<size_t>(x) * w.ImageBuffer.Height + y];
    }
    static std::vector<uint32_t> Pixels() { return state().ImagePixels; }
};

TEST_F(FrameTest, WithoutAPortNothingIsDrawnPrintedOrAdvanced) {
    EXPECT_EQ(Render(), "");
    EXPECT_FALSE(state().Marks.LandscapePresent);   // no synthesis either
    EXPECT_EQ(state().FogTime, 0.0f);
    EXPECT_EQ(state().FogColorPacked, 0xC8C8C8u);  // the fog colour is packed first
}

TEST_F(FrameTest, OnePixelPortDrawsColumnZeroEveryFrame) {
    Port(1, 1);
    setfar(0);
    CaptureTrace([] { synthesize(); });
    Calls calls;
    setcolumncallback(RecordColumn, &calls);
    Render();
    Render();
    EXPECT_EQ(calls, (Calls{{0, 1}, {0, 1}}));
    EXPECT_EQ(Pixel(0, 0), 0x1E2832u);              // the one sky row
}

TEST_F(FrameTest, InterlaceStepThreeRefreshesEveryThirdColumnStartingOneFurtherEachFrame) {
    Port(9, 4);
    setinterlacing(3);
    setfar(0);
    CaptureTrace([] { synthesize(); });              // its preview calls the callback too
    Calls calls;
    setcolumncallback(RecordColumn, &calls);
    const std::vector<std::vector<int32_t>> expected = {{1, 4, 7}, {2, 5, 8}, {0, 3, 6}, {1, 4, 7}};
    for (const std::vector<int32_t>& columns : expected) {
        calls.clear();
        std::fill(World().ImagePixels.begin(), World().ImagePixels.end(), 0xFF000000u);
        Render();
        Calls wanted;
        for (int32_t x : columns) wanted.emplace_back(x, x + 1);
        EXPECT_EQ(calls, wanted);
        for (int32_t x = 0; x < 9; ++x) {
            const bool drawn = std::find(columns.begin(), columns.end(), x) != columns.end();
            EXPECT_EQ(Pixel(x, 0) != 0xFF000000u, drawn) << "column " << x;
        }
    }
}

TEST(RayDirection, CentreColumnRunsAlongTheHeading) {
    struct Case { float heading; int32_t rx, ry; };
    const Case cases[] = {
        {0.0f, 0, 4096},                            // along +y
        {static_cast<float>(M_PI / 2), -4095, 0},   // along -x (sin of the float just below 1)
        {static_cast<float>(M_PI), 0, -4095},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.heading);
        const RayDirection ray = ColumnRay(320, 640, 320, c.heading);
        EXPECT_EQ(ray.RX, c.rx);
        EXPECT_EQ(ray.RY, c.ry);
        EXPECT_EQ(ray.L, 320);
    }
    const RayDirection edge = ColumnRay(0, 640, 320, 0.0f);   // 45 degrees left
    EXPECT_EQ(edge.RX, -4096);
    EXPECT_EQ(edge.RY, 4096);
    EXPECT_EQ(edge.L, 453);                          // round(float32(√(320² + 320²)))
}

TEST(SetUpAxis, FollowsOnlyAxesTheRayCrossesAtMoreThan800) {
    struct Case {
        const char* name;
        int32_t along, other, p, q;
        AxisCrossing expected;
    };
    const Case cases[] = {
        {"parallel: not followed", 0, 4096, 6144, 9216, {0, 0, kNotFollowed, 6144, 9216, kNotFollowed}},
        {"800 is still parallel", 800, 4096, 6144, 9216, {0, 0, kNotFollowed, 6144, 9216, kNotFollowed}},
        {"forward", 4096, 0, 6144, 9216, {4096, 0, 4096, 8192, 9216, 2048}},
        {"backward, slanted", -4096, 2048, 6144, 9216, {-4096, 2048, 4579, 4096, 9216 + 1024, 2289}},
        {"negative position rounds down", 4096, 4096, -100, 0, {4096, 4096, 5793, 0, 100, 141}},
        {"on a grid line going back", -4096, 0, 8192, 0, {-4096, 0, 4096, 8192, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const AxisCrossing a = SetUpAxis(c.along, c.other, c.p, c.q);
        EXPECT_EQ(a.Step, c.expected.Step);
        EXPECT_EQ(a.Slope, c.expected.Slope);
        EXPECT_EQ(a.PerCrossing, c.expected.PerCrossing);
        EXPECT_EQ(a.Next, c.expected.Next);
        EXPECT_EQ(a.Other, c.expected.Other);
        EXPECT_EQ(a.DistNext, c.expected.DistNext);
    }
}

TEST(FocalLength, FollowsTheModeAndStaysAtLeastOne) {
    struct Case { int32_t mode; float scale; int32_t expected; };
    const Case cases[] = {
        {0, 1.0f, 480},
        {1, 0.5f, 320},
        {2, 0.5f, 400},
        {1, 0.0001f, 1},                                       // 180 degrees and beyond
        {1, -0.5f, 1},
        {1, std::numeric_limits<float>::quiet_NaN(), 1},
        {1, 1e30f, std::numeric_limits<int32_t>::max()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scale);
        WorldState w{};
        w.ImageBuffer.Width = 640;
        w.ImageBuffer.Height = 480;
        w.FovMode = c.mode;
        w.FovScale = c.scale;
        EXPECT_EQ(FocalLengthOf(w), c.expected);
    }
}

// The focal length of a port `width` pixels wide (one row, horizontal field of
// view) at the scale the last setfov stored.
int32_t FocalLengthAtWidth(int32_t width) {
    WorldState w{};
    w.ImageBuffer.Width = width;
    w.ImageBuffer.Height = 1;
    w.FovMode = 1;
    w.FovScale = state().FovScale;
    return FocalLengthOf(w);
}

// The default 90 degrees gives FovScale exactly 0.5 in single precision, so the
// focal length is half the width rounded half to even: 63 gives 32, 65 gives 32.
TEST(FocalLength, NinetyDegreesIsHalfTheWidthRoundedHalfToEven) {
    setfov(static_cast<float>(3.14159265358979323846 * 0.5), 1);
    for (int32_t width = 1; width <= 4096; ++width) {
        const int32_t half = width / 2 + ((width % 4 == 3) ? 1 : 0);  // x.5 goes to the even neighbour
        ASSERT_EQ(FocalLengthAtWidth(width), std::max(half, 1)) << "width " << width;
    }
}

// setfov in single precision: the half angle in float, its tangent rounded once to
// float, 1 / (2 t) in float; the focal length is round(float32(FovScale * s)).
TEST(FocalLength, FollowsTheSinglePrecisionScaleOverWidthsAndAngles) {
    const float angles[] = {0.3f, 1.0f, 1.0471976f, 1.2f, 1.5707964f, 2.0f, 2.5f, 3.0f};
    for (float angle : angles) {
        SCOPED_TRACE(angle);
        setfov(angle, 1);
        const float half = angle * 0.5f;
        const float t = static_cast<float>(std::tan(static_cast<double>(half)));
        const float scale = 1.0f / (2.0f * t);
        ASSERT_EQ(state().FovScale, scale);
        for (int32_t width = 1; width <= 3000; ++width) {
            const float product = static_cast<float>(static_cast<double>(scale) * width);
            const int32_t expected = std::max(static_cast<int32_t>(std::nearbyint(product)), 1);
            ASSERT_EQ(FocalLengthAtWidth(width), expected) << "width " << width;
        }
    }
}

// Worked out apart from the engine, by the single-precision rule; a scale taken
// in double and rounded once gives one pixel more or less in every case.
TEST(FocalLength, TableOfAnglesAndWidths) {
    struct Case { float angle; int32_t width; int32_t expected; };
    const Case cases[] = {
        {1.5707964f, 3, 2},         {1.5707964f, 63, 32},       {1.5707964f, 2047, 1024},
        {2.5575578f, 7854, 1181},   {0.18220769f, 2616, 14318}, {1.3550245f, 3462, 2152},
        {2.1924660f, 8637, 2219},   {1.2054923f, 3882, 2820},   {0.77594489f, 3999, 4893},
        {1.0648160f, 2032, 1724},   {2.8156776f, 17620, 1448},  {0.60172147f, 3118, 5024},
    };
    for (const Case& c : cases) {
        setfov(c.angle, 1);
        EXPECT_EQ(FocalLengthAtWidth(c.width), c.expected) << "angle " << c.angle << " width " << c.width;
    }
}

TEST_F(FrameTest, DefaultFieldOfViewIsNinetyDegreesHorizontally) {
    Port(640, 2);
    setfar(0);
    Render();
    EXPECT_TRUE(state().Marks.FovSet);
    EXPECT_EQ(state().FovMode, 1);
    EXPECT_EQ(state().FocalLength, 320);
}

TEST_F(FrameTest, CameraBelowTheGroundRendersFromThreeUnitsAboveIt) {
    Port(8, 8);
    const float g = CameraOverGround(512.5f, 512.5f, -20.0f, 0.3f);
    Render();
    EXPECT_EQ(state().ViewPoint.Z, RoundToInt32((static_cast<double>(g) + 3.0) * 4096.0));
    EXPECT_EQ(state().Camera.Z, g + -20.0f);

    CameraOverGround(512.5f, 512.5f, 10.0f, 0.3f);  // high enough: left alone
    const int32_t z = state().ViewPoint.Z;
    Render();
    EXPECT_EQ(state().ViewPoint.Z, z);
}

TEST_F(FrameTest, FarZeroIsSkyFromTheBottomRow) {
    Port(16, 480);
    CameraOverGround(512.5f, 512.5f, 10.0f, 0.3f);
    setfar(0);
    Render();
    for (int32_t x = 0; x < 16; ++x) {
        SCOPED_TRACE(x);
        EXPECT_EQ(Pixel(x, 0), 0x2A3745u);
        EXPECT_EQ(Pixel(x, 239), 0x99CCFFu);
        EXPECT_EQ(Pixel(x, 240), 0x99CCFFu);
        EXPECT_EQ(Pixel(x, 479), 0x2A3846u);
        for (int32_t y = 0; y < 480; ++y) ASSERT_EQ(Pixel(x, y), Pixel(0, y)) << y;
    }
}

// Clouds that never fog anything, and a colour map that paints the ground black:
// what is not black is sky.
void ClearSkyOverBlackGround() {
    for (int32_t i = 0; i < kMapCells; ++i) {
        heightmap()[i].CloudLayer[0] = heightmap()[i].CloudLayer[2] = 32767;
        heightmap()[i].CloudLayer[1] = heightmap()[i].CloudLayer[3] = -32768;
    }
    setcolormap(std::vector<uint32_t>(kColorMapEntries, 0u).data());
}

// The lowest row of column x from which every row up is sky (the height when there is none).
int32_t SkyFrom(const std::vector<uint32_t>& pixels, int32_t height, int32_t x) {
    int32_t r = height;
    while (r > 0 && pixels[static_cast<size_t>(x) * height + r - 1] != 0u) --r;
    return r;
}

// Looking up (a positive offset) moves the horizon, the hills' outline and the
// sky's gradient down by the offset's rows; looking down moves them up.
TEST_F(FrameTest, HorizonOffsetMovesTheOutlineAndTheSkyByItsRows) {
    constexpr int32_t kWidth = 48, kHeight = 120;
    Port(kWidth, kHeight);
    CameraOverGround(512.5f, 512.5f, 10.0f, 0.3f);
    ClearSkyOverBlackGround();
    setfar(256);
    Render();
    const std::vector<uint32_t> level = Pixels();
    setfar(0);
    Render();
    const std::vector<uint32_t> levelSky = Pixels();
    for (int32_t offset : {1, -1, 17, -23, 45}) {
        SCOPED_TRACE(offset);
        sethorizonoffset(offset);
        setfar(256);
        Render();
        const std::vector<uint32_t> moved = Pixels();
        int32_t compared = 0;
        for (int32_t x = 0; x < kWidth; ++x) {
            const int32_t before = SkyFrom(level, kHeight, x), after = SkyFrom(moved, kHeight, x);
            if (before - offset <= 0 || before - offset >= kHeight || after <= 0 || after >= kHeight) continue;
            ++compared;
            EXPECT_NEAR(after, before - offset, 1) << "column " << x;   // the projection rounds once more
        }
        EXPECT_GT(compared, kWidth / 2);
        setfar(0);                                  // nothing but sky: the gradient moved exactly
        Render();
        for (int32_t x = 0; x < kWidth; ++x)
            for (int32_t y = std::max(0, -offset); y < std::min(kHeight, kHeight - offset); ++y)
                ASSERT_EQ(Pixel(x, y), levelSky[static_cast<size_t>(x) * kHeight + y + offset]) << x << ", " << y;
        sethorizonoffset(0);
    }
}

// A horizon far outside the picture leaves a picture of nothing but sky or
// nothing but ground, every column drawn.
TEST_F(FrameTest, HorizonOffsetsBeyondThePictureGiveAllSkyOrAllGround) {
    struct Case { const char* name; int32_t offset; bool sky; };
    const Case cases[] = {
        {"looking up past the bottom row", 61, true},
        {"looking up as far as it goes", kMaxHorizonOffset, true},
        {"looking down past the top row", -200, false},
        {"looking down as far as it goes", -kMaxHorizonOffset, false},
    };
    Port(32, 40);
    CameraOverGround(512.5f, 512.5f, 10.0f, 0.3f);
    ClearSkyOverBlackGround();
    setfar(4095);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sethorizonoffset(c.offset);
        Calls calls;
        setcolumncallback(RecordColumn, &calls);
        Render();
        setcolumncallback(nullptr, nullptr);
        EXPECT_EQ(calls.size(), 32u);
        std::vector<RGBf> sky(40);
        FillSkyTable(sky.data(), 40, c.offset);
        for (int32_t x = 0; x < 32; ++x)
            for (int32_t y = 0; y < 40; ++y) {
                const RGBf& s = sky[static_cast<size_t>(y)];
                const uint32_t skyPixel = static_cast<uint32_t>(std::nearbyint(s.R * 255.0)) << 16 |
                                          static_cast<uint32_t>(std::nearbyint(s.G * 255.0)) << 8 |
                                          static_cast<uint32_t>(std::nearbyint(s.B * 255.0));
                ASSERT_EQ(Pixel(x, y), c.sky ? skyPixel : 0u) << x << ", " << y;
            }
    }
}

TEST_F(FrameTest, WithEmptySlabsTheSkyAboveTheHillsIsUnfogged) {
    Port(64, 480);
    CameraOverGround(512.5f, 512.5f, 10.0f, 0.3f);
    setfar(256);
    setfogtime(40);
    Render();
    bool fogged = false;                             // the synthesised clouds do fog the top row
    for (int32_t x = 0; x < 64; ++x) fogged |= Pixel(x, 479) != 0x2A3846u;
    EXPECT_TRUE(fogged);

    for (int32_t i = 0; i < kMapCells; ++i) {       // c1 <= c0 and c3 <= c2 everywhere
        heightmap()[i].CloudLayer[0] = 32767;
        heightmap()[i].CloudLayer[1] = -32768;
        heightmap()[i].CloudLayer[2] = 32767;
        heightmap()[i].CloudLayer[3] = -32768;
    }
    setfogtime(40);
    Render();
    for (int32_t x = 0; x < 64; ++x) EXPECT_EQ(Pixel(x, 479), 0x2A3846u) << x;
}

TEST_F(FrameTest, FramesRepeatExactlyWhileFogTimeStandsStill) {
    Port(96, 72);
    CameraOverGround(512.5f, 512.5f, 10.0f, 0.3f);
    setfar(128);
    setfogtimestep(0);
    Render();
    const std::vector<uint32_t> first = Pixels();
    Render();
    EXPECT_EQ(Pixels(), first);
    EXPECT_EQ(state().FogTime, 0.0f);

    setfogtimestep(1);
    Render();                                        // still drawn at time 0
    EXPECT_EQ(Pixels(), first);
    EXPECT_EQ(state().FogTime, 1.0f);
    EXPECT_EQ(state().CloudOffset[0], 0);
    Render();                                        // drawn at time 1: the fog has moved
    EXPECT_NE(Pixels(), first);
    EXPECT_EQ(state().CloudOffset[0], -341);
    EXPECT_EQ(state().CloudOffset[1], 1024);
}

TEST_F(FrameTest, FogColourIsPackedFromTheHighBytes) {
    Port(4, 4);
    setfar(0);
    setfogcolor(1.0f, 0.5f, 0.0f);
    Render();
    EXPECT_EQ(state().FogColorPacked, 0xFF7F00u);
}

TEST_F(FrameTest, TimingLineGivesClocksPerFrameAndPerDrawnPixel) {
    struct Case { int32_t width, height, step; };
    const Case cases[] = {{40, 30, 1}, {40, 30, 4}, {1, 1, 5}};   // 1·1 div 5 is 0: counted as one pixel
    for (const Case& c : cases) {
        SCOPED_TRACE(c.step);
        Port(c.width, c.height);
        setinterlacing(c.step);
        setfar(64);
        CaptureTrace([] { synthesize(); });
        const std::string out = Render();
        // "\nClocks per frame:" N " per pixel:" M "\n", the empty line from the synthesis pass first
        const std::string head = "\nClocks per frame:", middle = " per pixel:";
        const size_t split = out.find(middle);
        ASSERT_EQ(out.compare(0, head.size(), head), 0) << out;
        ASSERT_NE(split, std::string::npos) << out;
        ASSERT_EQ(out.back(), '\n');
        const std::string clocks = out.substr(head.size(), split - head.size());
        const std::string perPixel = out.substr(split + middle.size(), out.size() - split - middle.size() - 1);
        auto digits = [](const std::string& t) { return !t.empty() && t.find_first_not_of("0123456789") == std::string::npos; };
        ASSERT_TRUE(digits(clocks) && digits(perPixel)) << out;
        const uint64_t pixels = std::max<uint64_t>(uint64_t(c.width) * c.height / c.step, 1);
        EXPECT_GT(std::stoull(clocks), 0u);
        EXPECT_EQ(std::stoull(perPixel), std::stoull(clocks) / pixels);
    }
}

TEST_F(FrameTest, DegenerateSettingsStillEndEveryColumn) {
    struct Case { const char* name; float far, heading, fovScale; };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {
        {"far beyond what 32-bit distances hold", 2e9f, 0.3f, 0.5f},
        {"far not a number", nan, 0.3f, 0.5f},
        {"heading not a number", 256.0f, nan, 0.5f},
        {"infinite heading", 256.0f, std::numeric_limits<float>::infinity(), 0.5f},
        {"field of view of 180 degrees or more", 256.0f, 0.3f, -0.25f},
        {"field of view not a number", 256.0f, 0.3f, nan},
        {"tiny field of view", 256.0f, 0.3f, 1e30f},
        {"far negative", -300.0f, 0.3f, 0.5f},
    };
    Port(12, 9);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CameraOverGround(512.5f, 512.5f, 200.0f, c.heading);
        World().Camera.Far = c.far;
        World().FovScale = c.fovScale;
        World().Marks.FovSet = true;
        Calls calls;
        setcolumncallback(RecordColumn, &calls);
        Render();
        setcolumncallback(nullptr, nullptr);
        EXPECT_EQ(calls.size(), 12u);
    }
}

TEST_F(FrameTest, FarBeyond4095CellsDrawsAs4095) {
    Port(24, 18);
    CameraOverGround(200.5f, 800.5f, 150.0f, 2.0f);
    setfogtimestep(0);
    setfar(4095);
    Render();
    const std::vector<uint32_t> limited = Pixels();
    setfar(100000);
    Render();
    EXPECT_EQ(Pixels(), limited);
    setfar(1000);
    Render();
    EXPECT_NE(Pixels(), limited);                    // the far distance does matter here
}

// The batched column path renderframe uses, with and without AVX2, against the plain path.
TEST_F(FrameTest, BatchedShadingPaintsWhatThePlainPathPaints) {
    struct Case {
        const char* name;
        int32_t width, height;
        float x, y, above, heading, far, fogTime;
        int32_t texShift;
        int32_t horizon = 0;
    };
    const Case cases[] = {
        {"over the hills", 200, 150, 512.0f, 512.0f, 10.0f, 0.0f, 256.0f, 0.0f, 10},
        {"low in thick fog", 120, 200, 100.5f, 900.25f, 3.5f, 4.0f, 400.0f, 37.0f, 12},
        {"high and far", 160, 90, 700.0f, 60.0f, 120.0f, 2.5f, 1500.0f, 5.0f, 6},
        {"wrapping map edge", 90, 60, 1023.9f, 0.1f, 20.0f, -1.0f, 256.0f, 11.0f, 14},
        {"looking up in the fog", 120, 200, 100.5f, 900.25f, 3.5f, 4.0f, 400.0f, 37.0f, 12, 70},
        {"looking down from high and far", 160, 90, 700.0f, 60.0f, 120.0f, 2.5f, 1500.0f, 5.0f, 6, -33},
        {"horizon on the bottom row", 90, 61, 512.0f, 512.0f, 10.0f, 0.0f, 256.0f, 3.0f, 10, 30},
        {"horizon just below the bottom", 90, 61, 512.0f, 512.0f, 10.0f, 0.0f, 256.0f, 3.0f, 10, 31},
        {"horizon on the top row", 90, 61, 512.0f, 512.0f, 10.0f, 0.0f, 256.0f, 3.0f, 10, -30},
        {"horizon just above the top", 90, 61, 512.0f, 512.0f, 10.0f, 0.0f, 256.0f, 3.0f, 10, -31},
        {"looking up as far as it goes", 64, 48, 300.0f, 200.0f, 2.0f, 5.5f, 4095.0f, 9.0f, 10, kMaxHorizonOffset},
        {"looking down as far as it goes", 64, 48, 300.0f, 200.0f, 200.0f, 5.5f, 4095.0f, 9.0f, 10, -kMaxHorizonOffset},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Port(c.width, c.height);
        CameraOverGround(c.x, c.y, c.above, c.heading);
        World().Camera.Far = c.far;
        settexparam(c.texShift);
        sethorizonoffset(c.horizon);
        setfogtime(c.fogTime);
        CaptureTrace([] { RenderFrameWith(ColumnShading::PerSpan); });
        const std::vector<uint32_t> plain = Pixels();
        for (bool avx2 : {true, false}) {
            std::fill(World().ImagePixels.begin(), World().ImagePixels.end(), 0u);
            CameraOverGround(c.x, c.y, c.above, c.heading);
            setfogtime(c.fogTime);
            const Avx2Setting setting(avx2);
            CaptureTrace([] { RenderFrameWith(ColumnShading::Batched); });
            EXPECT_EQ(Pixels(), plain) << (avx2 ? "with" : "without") << " AVX2";
        }
    }
}

// CLOUDS 0 draws the world as if every slab were empty; a thinned density
// draws the same bytes on every column path and lies between the two.
TEST_F(FrameTest, CloudDensityThinsTheSlabsAndZeroRemovesThem) {
    Port(120, 90);
    const auto draw = [](ColumnShading shading) {
        CameraOverGround(100.5f, 900.25f, 3.5f, 4.0f);
        setfar(400);
        setfogtime(37.0f);
        CaptureTrace([shading] { RenderFrameWith(shading); });
        return Pixels();
    };
    const std::vector<uint32_t> whole = draw(ColumnShading::Batched);
    setclouds(0.0f);
    const std::vector<uint32_t> none = draw(ColumnShading::Batched);
    setclouds(0.45f);
    const std::vector<uint32_t> thinned = draw(ColumnShading::PerSpan);
    for (bool avx2 : {true, false}) {
        const Avx2Setting setting(avx2);
        EXPECT_EQ(draw(ColumnShading::Batched), thinned) << (avx2 ? "with" : "without") << " AVX2";
    }
    EXPECT_NE(thinned, whole);
    EXPECT_NE(thinned, none);

    setclouds(1.0f);
    EXPECT_EQ(draw(ColumnShading::Batched), whole);
    MapCell* map = heightmap();
    for (int32_t i = 0; i < kMapCells; ++i) {
        map[i].CloudLayer[0] = map[i].CloudLayer[2] = 32767;     // every bottom above every top
        map[i].CloudLayer[1] = map[i].CloudLayer[3] = -32768;
    }
    EXPECT_EQ(draw(ColumnShading::PerSpan), none);
    EXPECT_NE(none, whole);
}

// A colour per cell, lit and unlit: every column path paints the same bytes;
// lit, a map of one colour paints what the colour table of that one colour
// paints; unlit and without cloud, the ground is the cells' colour itself.
TEST_F(FrameTest, GroundColoursPerCellOnEveryPath) {
    Port(150, 100);
    const auto draw = [](ColumnShading shading, bool avx2 = true) {
        const Avx2Setting setting(avx2);
        CameraOverGround(300.5f, 700.25f, 25.0f, 0.7f);
        setfar(500);
        setfogtime(9.0f);
        CaptureTrace([shading] { RenderFrameWith(shading); });
        return Pixels();
    };
    CaptureTrace([] { synthesize(); });
    std::vector<uint32_t> colors(kMapCells);
    for (int32_t i = 0; i < kMapCells; ++i) {   // stripes of changing colour, so that the blends show
        const int32_t x = i % kMapSize, y = i / kMapSize;
        colors[i] = static_cast<uint32_t>((x * 7) & 255) << 16 | static_cast<uint32_t>((y * 3) & 255) << 8 | 0x40;
    }
    for (bool lit : {true, false}) {
        SCOPED_TRACE(lit ? "lit" : "unlit");
        setgroundcolors(colors.data(), lit);
        const std::vector<uint32_t> plain = draw(ColumnShading::PerSpan);
        EXPECT_EQ(draw(ColumnShading::Batched, true), plain) << "with AVX2";
        EXPECT_EQ(draw(ColumnShading::Batched, false), plain) << "without AVX2";
    }

    // One colour everywhere, lit: the colour table filled with it gives the same picture.
    // (The engine's own table fills only its first rows: the rest is put back after.)
    const std::vector<uint32_t> saved(colormap(), colormap() + kColorMapEntries);
    std::fill(colors.begin(), colors.end(), 0x336699u);
    setgroundcolors(colors.data(), true);
    const std::vector<uint32_t> perCell = draw(ColumnShading::Batched);
    const std::vector<uint32_t> table(kColorMapEntries, 0x336699u);
    setcolormap(table.data());
    EXPECT_EQ(state().GroundColorMode, kGroundFromColorMap);
    EXPECT_EQ(draw(ColumnShading::Batched), perCell);

    // Unlit without cloud: every ground pixel is the colour itself.
    setgroundcolors(colors.data(), false);
    setclouds(0.0f);
    const std::vector<uint32_t> unlit = draw(ColumnShading::PerSpan);
    size_t ground = 0;
    for (int32_t x = 0; x < 150; ++x) {
        if (Pixel(x, 0) != 0x336699u) continue;
        ++ground;
        EXPECT_EQ(Pixel(x, 1), 0x336699u) << x;
    }
    EXPECT_EQ(ground, 150u);
    EXPECT_EQ(draw(ColumnShading::Batched), unlit);
    setcolormap(saved.data());
}

} // namespace
} // namespace qn::test
