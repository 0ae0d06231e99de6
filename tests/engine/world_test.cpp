// World state: defaults, the port, the setters' corrections, the ground query
// and the random generator.
#include <cmath>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

#include "engine_fixture.h"

namespace qn::test {
namespace {

// Non-finite inputs for the clamping and saturation rows below: the setters must map them into
// range, not store them.
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

using WorldTest = EngineTest;

// From state 0 the first call gives 1 and the second gives 134775814, so each step multiplies by
// 134775813 and adds 1. Each row's result is the new state times 100 shifted right by 32:
// 134775814 × 100 >> 32 = 3, and 1 × 100 >> 32 = 0.
TEST_F(WorldTest, RandomIntFollowsTheSixCallExample) {
    struct Row {
        uint32_t State;
        uint32_t Result;
    };
    const Row rows[] = {{1, 0}, {134775814, 3}, {3698175007u, 86}, {870078620, 20}, {1172187917, 27}, {2884733762u, 67}};
    World().RandomState = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.State);
        EXPECT_EQ(randomint(100), row.Result);
        EXPECT_EQ(state().RandomState, row.State);
    }
}

// An argument of 1 or 0 always yields 0, but the state still takes its normal step, so later draws
// stay in the same sequence.
TEST_F(WorldTest, RandomIntOfOneIsZeroAndStillAdvances) {
    World().RandomState = 0;
    EXPECT_EQ(randomint(1), 0u);
    EXPECT_EQ(state().RandomState, 1u);
    EXPECT_EQ(randomint(0), 0u);
    EXPECT_EQ(state().RandomState, 134775814u);
}

TEST_F(WorldTest, InitTwiceRestoresTheDefaultsAndKeepsTheRest) {
    setcamera(3, 4, 5, 6);
    setfar(77);
    setfogcolor(0.1f, 0.2f, 0.3f);
    setfogtime(12);
    setsunlightcolor(1, 1, 1);
    setsunpos(1, 1);
    settexparam(2);
    setinterlacing(5);
    sethorizonoffset(-40);
    // setseed prints a line; capturing it keeps that line out of the test output.
    CaptureTrace([] { setseed(9); });
    World().RandomState = 1234;
    World().Marks.FovSet = true;

    // init prints its four lines on each call, so two calls give the block twice.
    const std::string once = "qn.init called\nmemory freed\nfillbyte\nqn.init done\n";
    EXPECT_EQ(CaptureTrace([] {
                  init();
                  init();
              }),
              once + once);

    const WorldState& w = state();
    EXPECT_EQ(w.Camera.Far, 256.0f);
    // 2097152 is 512 on the 4096-per-unit scale shown by the setcamera rows, which is the middle
    // of the 1024-cell map. ViewPoint is reset here, but Camera (checked below) keeps the
    // setcamera values, so after init the two no longer agree.
    EXPECT_EQ(w.ViewPoint.X, 2097152);
    EXPECT_EQ(w.ViewPoint.Y, 2097152);
    EXPECT_EQ(w.ViewPoint.Z, 0);
    EXPECT_EQ(w.ViewPoint.Heading, static_cast<float>(-std::numbers::pi / 4));
    EXPECT_EQ(w.InterlaceStep, 1);
    EXPECT_EQ(horizonoffset(), 0);
    for (int i = 0; i < 3; ++i) {
        // 51200 is 0xC800, and the float form is that value over 65280, the integer scale of a fog
        // component of 1.
        EXPECT_EQ(w.FogColor[i], 51200);
        EXPECT_EQ(w.FogColorF[i], static_cast<float>(51200.0 / 65280.0));
    }
    EXPECT_EQ(w.SunLightColor.G, 0.85f);
    EXPECT_EQ(w.AboveLightColor.B, 0.14f);
    EXPECT_EQ(w.ReverseLightColor.R, 0.14f);
    EXPECT_EQ(w.SunAngle, static_cast<float>(std::numbers::pi / 2));
    EXPECT_EQ(w.SunElevation, 0.252f);
    EXPECT_EQ(w.RandomState, 0u);
    EXPECT_EQ(w.TexShift, 10);
    EXPECT_FALSE(w.Marks.FovSet || w.Marks.LandscapePresent || w.Marks.ColorMapPresent || w.Marks.ShadowsDone ||
                 w.Marks.LightTablesDone);
    // YStep 16384 is XStep 16 times the 1024-cell width, so the height map is laid out row by row.
    EXPECT_EQ(w.HeightMapView.XStep, 16);
    EXPECT_EQ(w.HeightMapView.YStep, 16384);
    EXPECT_EQ(w.HeightMapView.Width, 1024);
    EXPECT_EQ(w.HeightMapView.Height, 1024);
    EXPECT_EQ(w.HeightMapView.Data, static_cast<void*>(heightmap()));
    EXPECT_EQ(w.HeightMapView.ElementKind, kElementInt16);
    EXPECT_EQ(w.ImageBuffer.Data, nullptr);
    EXPECT_EQ(w.ImageBuffer.ElementKind, 0);

    // Not reset by init.
    EXPECT_EQ(w.Camera.X, 3.0f);
    EXPECT_EQ(w.Camera.Heading, 6.0f);
    EXPECT_EQ(w.FogTime, 12.0f);
    EXPECT_EQ(w.Seed, 9);
}

TEST_F(WorldTest, StartupSetsTimeStepAndSeedBeforeInit) {
    // These values are set before startup so the test can show that startup resets them to 0, 1
    // and 0.
    setfogtime(5);
    setfogtimestep(3);
    CaptureTrace([] { setseed(44); });
    EXPECT_EQ(CaptureTrace([] { startup(); }), "qn.init called\nmemory freed\nfillbyte\nqn.init done\n");
    EXPECT_EQ(state().FogTime, 0.0f);
    EXPECT_EQ(state().FogTimeStep, 1.0f);
    EXPECT_EQ(state().Seed, 0);
}

TEST_F(WorldTest, RenderPortBuildsAClearedColumnMajorBuffer) {
    // renderport cuts the step down to fit a small port: 8 becomes 4 for the 5-wide port, and 4
    // becomes 1 for the 1-wide port below.
    World().InterlaceStep = 8;
    EXPECT_EQ(CaptureTrace([] { renderport(0, 5, 4); }),
              "qn.renderport w=5 h=4 called\nallocating image buffer\nallocating light buffer\n");
    const WorldState& w = state();
    EXPECT_EQ(w.InterlaceStep, 4);
    EXPECT_EQ(w.Port.Width, 5);
    EXPECT_EQ(w.Port.Height, 4);
    EXPECT_EQ(w.Port.Projection, 0);
    EXPECT_EQ(w.Port.SkyTable.size(), 4u);
    EXPECT_EQ(w.Port.LightBuffer.size(), 4u);
    ASSERT_EQ(w.ImagePixels.size(), 20u);
    for (uint32_t p : w.ImagePixels) EXPECT_EQ(p, 0u);
    // The buffer is column-major: YStep 4 is one uint32 pixel, and XStep 16 is a whole 4-pixel
    // column in bytes.
    EXPECT_EQ(w.ImageBuffer.XStep, 16);
    EXPECT_EQ(w.ImageBuffer.YStep, 4);
    EXPECT_EQ(w.ImageBuffer.Width, 5);
    EXPECT_EQ(w.ImageBuffer.Height, 4);
    EXPECT_EQ(w.ImageBuffer.Data, static_cast<const void*>(w.ImagePixels.data()));
    EXPECT_EQ(w.ImageBuffer.ElementKind, kElementUInt32);

    CaptureTrace([] { renderport(0, 1, 4); });
    EXPECT_EQ(state().InterlaceStep, 1);
    EXPECT_EQ(state().Port.Width, 1);
}

// A width or height of zero or less only prints the called line. The old port and pixels stay, and
// the marked pixel proves nothing was cleared or rebuilt.
TEST_F(WorldTest, RenderPortWithoutSizeChangesOnlyTheInterlaceStep) {
    CaptureTrace([] { renderport(0, 6, 3); });
    World().ImagePixels[2] = 0x123456;
    setinterlacing(8);
    struct Row {
        int32_t Width, Height;
        std::string Line;
    };
    const Row rows[] = {{0, 480, "qn.renderport w=0 h=480 called\n"},
                        {640, 0, "qn.renderport w=640 h=0 called\n"},
                        {-3, -7, "qn.renderport w=-3 h=-7 called\n"}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.Line);
        EXPECT_EQ(CaptureTrace([&] { renderport(0, row.Width, row.Height); }), row.Line);
        EXPECT_EQ(state().Port.Width, 6);
        EXPECT_EQ(state().ImageBuffer.Height, 3);
        EXPECT_EQ(state().ImagePixels[2], 0x123456u);
    }
    // The step set to 8 still ends at 1 even though no buffer was rebuilt.
    EXPECT_EQ(state().InterlaceStep, 1);
}

TEST_F(WorldTest, RenderPortProjections) {
    // The panorama has no renderer: the caller gets a standard port of that size.
    EXPECT_EQ(CaptureTrace([] { renderport(1, 3, 2); }),
              "qn.renderport w=3 h=2 called\n"
              "qn.renderport: bicone panorama not available, using standard perspective\n"
              "allocating image buffer\nallocating light buffer\n");
    EXPECT_EQ(state().Port.Projection, 0);
    EXPECT_EQ(state().ImageBuffer.Width, 3);

    // Projection 7 only prints its line. The previous 3×2 buffer, with 6 pixels, stays in place.
    EXPECT_EQ(CaptureTrace([] { renderport(7, 9, 9); }), "qn.renderport w=9 h=9 called\n");
    EXPECT_EQ(state().ImageBuffer.Width, 3);
    EXPECT_EQ(state().ImagePixels.size(), 6u);
}

TEST_F(WorldTest, RenderPortTooLargeForItsViewEndsTheProgram) {
    // 65536 × 65536 is 2^32 pixels. The call exits the process with code 1, so it runs in a
    // death-test child.
    EXPECT_EXIT(renderport(0, 65536, 65536), ::testing::ExitedWithCode(1), "");
}

TEST_F(WorldTest, InitAndUninitFreeThePort) {
    CaptureTrace([] { renderport(0, 4, 3); });
    EXPECT_EQ(CaptureTrace([] { uninit(); }), "qn.uninit called\n");
    const WorldState& w = state();
    EXPECT_TRUE(w.ImagePixels.empty());
    // A capacity of 0 shows the memory is released, not just cleared. A second uninit on the empty
    // state is harmless.
    EXPECT_EQ(w.ImagePixels.capacity(), 0u);
    EXPECT_TRUE(w.Port.LightBuffer.empty());
    EXPECT_TRUE(w.Port.SkyTable.empty());
    EXPECT_EQ(w.ImageBuffer.Data, nullptr);
    EXPECT_EQ(w.ImageBuffer.Width, 0);
    EXPECT_EQ(w.ImageBuffer.XStep, 0);
    EXPECT_EQ(CaptureTrace([] { uninit(); }), "qn.uninit called\n");

    // init after renderport must also drop the port's buffers.
    CaptureTrace([] {
        renderport(0, 4, 3);
        init();
    });
    EXPECT_EQ(w.ImagePixels.capacity(), 0u);
    EXPECT_TRUE(w.Port.SkyTable.empty());
    EXPECT_EQ(w.ImageBuffer.Data, nullptr);
}

TEST_F(WorldTest, SetFogColorClampsEachComponent) {
    struct Row {
        float In[3];
        float F[3];
        int32_t I[3];
    };
    // Each component is clamped to [0, 1], and NaN goes to the top. The integer form is the float
    // times 65280: 0.5 gives 32640, 0.2 gives 13056, and 1e-9 gives 0.
    const Row rows[] = {
        {{2, -1, 0.5f}, {1, 0, 0.5f}, {65280, 0, 32640}},
        {{0.2f, 0.2f, 1.5f}, {0.2f, 0.2f, 1}, {13056, 13056, 65280}},
        {{kNaN, kInf, -kInf}, {1, 1, 0}, {65280, 65280, 0}},
        {{1e-9f, -0.0f, 1}, {1e-9f, 0, 1}, {0, 0, 65280}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.In[0]);
        setfogcolor(row.In[0], row.In[1], row.In[2]);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(state().FogColorF[i], row.F[i]) << i;
            EXPECT_EQ(state().FogColor[i], row.I[i]) << i;
        }
    }
}

TEST_F(WorldTest, SetTexParamClampsToFourteen) {
    // TexShift is clamped to [0, 14]. Even the int32 extremes land on a bound.
    const int32_t rows[][2] = {{20, 14}, {-3, 0}, {0, 0}, {14, 14}, {7, 7},
                               {std::numeric_limits<int32_t>::min(), 0}, {std::numeric_limits<int32_t>::max(), 14}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row[0]);
        settexparam(row[0]);
        EXPECT_EQ(state().TexShift, row[1]);
    }
}

TEST_F(WorldTest, SetHorizonOffsetClampsToItsRange) {
    // The clamp is symmetric, so INT32_MIN gives -kMaxHorizonOffset without overflowing on
    // negation.
    const int32_t rows[][2] = {{0, 0}, {120, 120}, {-7, -7}, {kMaxHorizonOffset, kMaxHorizonOffset},
                               {kMaxHorizonOffset + 1, kMaxHorizonOffset}, {-kMaxHorizonOffset - 1, -kMaxHorizonOffset},
                               {std::numeric_limits<int32_t>::min(), -kMaxHorizonOffset},
                               {std::numeric_limits<int32_t>::max(), kMaxHorizonOffset}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row[0]);
        sethorizonoffset(row[0]);
        EXPECT_EQ(horizonoffset(), row[1]);
        EXPECT_EQ(state().HorizonOffset, row[1]);
    }
}

TEST_F(WorldTest, SetCameraRoundsToTheFixedPointViewPoint) {
    struct Row {
        float X, Y, Z;
        int32_t VX, VY, VZ;
    };
    // The scale is 4096 per unit (1.5 gives 6144). Halfway cases round to even: 0.5 gives 0 and
    // 1.5 gives 2. NaN becomes 0, and values out of range saturate. 524288 × 4096 is 2^31, one
    // above INT32_MAX.
    const Row rows[] = {
        {1.5f, 2.25f, 10, 6144, 9216, 40960},
        {-0.5f, 1.0f / 8192, 3.0f / 8192, -2048, 0, 2},  // halves to even
        {kNaN, kInf, -kInf, 0, std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::min()},
        {1e30f, -1e30f, 524288, std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::min(),
         std::numeric_limits<int32_t>::max()},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.VX);
        setcamera(row.X, row.Y, row.Z, 0.25f);
        EXPECT_EQ(state().ViewPoint.X, row.VX);
        EXPECT_EQ(state().ViewPoint.Y, row.VY);
        EXPECT_EQ(state().ViewPoint.Z, row.VZ);
        EXPECT_EQ(state().ViewPoint.Heading, 0.25f);
        EXPECT_EQ(state().Camera.Heading, 0.25f);
    }
    // Camera keeps the raw float; only ViewPoint is converted.
    EXPECT_EQ(state().Camera.X, 1e30f);
}

TEST_F(WorldTest, GroundHeightOnFlatGroundIsTheHeightEverywhere) {
    // Height 640 reads as 10 units, so 64 height units make one world unit. Non-finite and far-off
    // coordinates still land on the flat map.
    FlattenMap(640);
    const float points[][2] = {{0, 0}, {512.3f, 77.9f}, {1023.5f, 1023.5f}, {-5.25f, 3000.75f}, {kNaN, kInf}, {-1e30f, 1e30f}};
    for (const auto& p : points) {
        SCOPED_TRACE(p[0]);
        EXPECT_EQ(groundheight(p[0], p[1]), 10.0f);
    }
}

TEST_F(WorldTest, GroundHeightInterpolatesAndWraps) {
    FlattenMap(0);
    for (int32_t y = 0; y < kMapSize; ++y) Cell(0, y).Height = 640;  // column 0 is 10 units high
    // 1023.5 lies halfway between column 1023 (height 0) and column 0 (10 units) through the wrap,
    // giving 5. -0.25 wraps to 1023.75, giving 7.5.
    EXPECT_EQ(groundheight(1023.5f, 17), 5.0f);
    EXPECT_EQ(groundheight(1023.75f, 400.5f), 7.5f);
    EXPECT_EQ(groundheight(-0.25f, 3), 7.5f);
    EXPECT_EQ(groundheight(0.5f, 9), 5.0f);

    FlattenMap(0);
    Cell(10, 20).Height = 64;
    Cell(10, 21).Height = 128;
    EXPECT_EQ(groundheight(10.25f, 20), 0.75f);
    EXPECT_EQ(groundheight(10, 20.5f), 1.5f);
    // Bilinear blend of the four corners 1, 0, 2 and 0 with equal weights of 0.25 gives 0.75.
    EXPECT_EQ(groundheight(10.5f, 20.5f), 0.75f);
    for (int32_t x = 0; x < kMapSize; ++x) Cell(x, 0).Height = 64;  // wrap along y
    EXPECT_EQ(groundheight(500, 1023.5f), 0.5f);
}

TEST_F(WorldTest, SetFovStoresScaleModeAndMark) {
    setfov(static_cast<float>(std::numbers::pi / 2), 1);
    // The three rows fit 0.5 over the tangent of half the angle: pi/2 gives 0.5/1, 0 gives 0.5/0,
    // which is infinity, and NaN stays NaN.
    EXPECT_EQ(state().FovScale, 0.5f);  // float tan of the float half angle rounds to exactly 1
    EXPECT_EQ(state().FovMode, 1);
    EXPECT_TRUE(state().Marks.FovSet);
    setfov(0, 2);
    EXPECT_EQ(state().FovScale, kInf);
    EXPECT_EQ(state().FovMode, 2);
    setfov(kNaN, 0);
    EXPECT_TRUE(std::isnan(state().FovScale));
}

TEST_F(WorldTest, SetInterlacingIgnoresStepsBelowOne) {
    // A step below 1 leaves the previous step in place rather than clamping it. INT32_MIN after 1
    // therefore keeps 1.
    const int32_t rows[][2] = {{3, 3}, {0, 3}, {-5, 3}, {1, 1}, {std::numeric_limits<int32_t>::min(), 1}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row[0]);
        setinterlacing(row[0]);
        EXPECT_EQ(state().InterlaceStep, row[1]);
    }
}

TEST_F(WorldTest, LightAndSunSettersStaleOnlyTheirStages) {
    auto allDone = [] {
        // All eight marks are set before each setter so that only the marks it clears show as
        // false.
        World().Marks = StageMarks{true, true, true, true, true, true, true, true};
    };
    allDone();
    setsunlightcolor(-1, kNaN, 1e30f);
    EXPECT_FALSE(state().Marks.LightTablesDone);
    EXPECT_TRUE(state().Marks.ShadowsDone);
    // Light colours are stored unclamped, unlike the fog colour.
    EXPECT_EQ(state().SunLightColor.R, -1.0f);
    allDone();
    setabovelightcolor(0.5f, 0.25f, 2);
    EXPECT_FALSE(state().Marks.LightTablesDone);
    EXPECT_EQ(state().AboveLightColor.B, 2.0f);
    allDone();
    setreverselightcolor(0, 0, 0);
    EXPECT_FALSE(state().Marks.LightTablesDone);
    allDone();
    setsunpos(2, 0.5f);
    // m refers into the live state, so the checks after invalidateall see its effect.
    const StageMarks& m = state().Marks;
    EXPECT_FALSE(m.ShadowsDone);
    EXPECT_FALSE(m.LightTablesDone);
    EXPECT_TRUE(m.LandscapePresent && m.BumpnessDone && m.CloudsDone && m.TexturesDone && m.ColorMapPresent && m.FovSet);
    EXPECT_EQ(state().SunAngle, 2.0f);
    EXPECT_EQ(state().SunElevation, 0.5f);

    invalidateall();
    EXPECT_FALSE(m.LandscapePresent || m.ShadowsDone || m.BumpnessDone || m.CloudsDone || m.LightTablesDone ||
                 m.TexturesDone || m.ColorMapPresent || m.FovSet);
}

TEST_F(WorldTest, SetSeedPrintsItsLineAndRegeneratesNothing) {
    World().Marks.LandscapePresent = true;
    // Changing the seed leaves the landscape mark set: nothing is regenerated until asked for.
    EXPECT_EQ(CaptureTrace([] { setseed(7); }), "qn.setseed 7 called\n");
    EXPECT_EQ(state().Seed, 7);
    EXPECT_TRUE(state().Marks.LandscapePresent);
    EXPECT_EQ(CaptureTrace([] { setseed(-2147483647 - 1); }), "qn.setseed -2147483648 called\n");
}

TEST_F(WorldTest, SetColorMapCopiesTheWholeTable) {
    std::vector<uint32_t> table(kColorMapEntries);
    // Multiplying by 2654435761 gives a spread of values, so a partial or shifted copy would not
    // match.
    for (int32_t i = 0; i < kColorMapEntries; ++i) table[i] = static_cast<uint32_t>(i) * 2654435761u;
    setcolormap(table.data());
    EXPECT_TRUE(state().Marks.ColorMapPresent);
    EXPECT_EQ(std::vector<uint32_t>(colormap(), colormap() + kColorMapEntries), table);

    invalidateall();
    // A null table leaves the earlier copy in place and does not set the mark.
    setcolormap(nullptr);  // nothing to copy: ignored
    EXPECT_FALSE(state().Marks.ColorMapPresent);
    EXPECT_EQ(colormap()[kColorMapEntries - 1], table.back());
}

TEST_F(WorldTest, ColumnCallbackIsStored) {
    int user = 0;
    auto callback = [](int32_t, int32_t, void*) {};
    setcolumncallback(callback, &user);
    // The callback and its user pointer are stored exactly as given.
    EXPECT_EQ(state().ColumnDone, static_cast<ColumnCallback>(callback));
    EXPECT_EQ(state().ColumnDoneUser, &user);
}

TEST_F(WorldTest, SettersAcceptAnyValueWithoutHarm) {
    // Extreme floats and ints for every setter, checked afterwards only for the invariants below
    // and for ground height staying on the flat map.
    const float floats[] = {kNaN, kInf, -kInf, 3.4e38f, -3.4e38f, -1.0f, 1e-45f};
    const int32_t ints[] = {std::numeric_limits<int32_t>::min(), -1, 0, std::numeric_limits<int32_t>::max()};
    FlattenMap(64);
    CaptureTrace([&] {
        for (float f : floats) {
            setcamera(f, f, f, f);
            setfogcolor(f, f, f);
            setfogtime(f);
            setfogtimestep(f);
            setfov(f, 1);
            setsunlightcolor(f, f, f);
            setabovelightcolor(f, f, f);
            setreverselightcolor(f, f, f);
            setsunpos(f, f);
            EXPECT_EQ(groundheight(f, f), 1.0f);
        }
        for (int32_t n : ints) {
            setfar(n);
            setinterlacing(n);
            setseed(n);
            settexparam(n);
            // Positive counts ask for a 1×1 port so the oversized-port exit is never reached.
            // Other values take the no-size path.
            renderport(n, n > 0 ? 1 : n, n > 0 ? 1 : n);
            setfov(1, n);
        }
    });
    EXPECT_GE(state().InterlaceStep, 1);
    for (int i = 0; i < 3; ++i) {
        EXPECT_GE(state().FogColor[i], 0);
        EXPECT_LE(state().FogColor[i], 0xFF00);
    }
    // The last setfar call passes INT32_MAX, which the float conversion rounds up to 2^31.
    EXPECT_EQ(state().Camera.Far, 2147483648.0f);
}

} // namespace
} // namespace qn::test
