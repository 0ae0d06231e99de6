// Sky gradient, sky fill, cloud offset, density changes and cloud counting.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <map>
#include <string>
#include <vector>

#include "engine/fixed.h"
#include "engine/fog.h"
#include "engine/sample_pass.h"
#include "synthetic_frame.h"

namespace qn::test {
namespace {

// The gradient peaks at 0x99CCFF on rows 238..241 of 480. Row 0 and row 479 differ by one in green
// and blue, as the centre is 240.5. A one-row frame gets 0x1E2832.
TEST(FillSky, GradientIsBrightestAtTheHorizonRows) {
    SyntheticFrame s(1, 480);
    ColumnFog fog{};
    fillsky(s.F, fog, 0, 0);
    EXPECT_EQ(s.Pixel(0, 479), 0x2A3846u);   // (42, 56, 70)
    EXPECT_EQ(s.Pixel(0, 0), 0x2A3745u);     // (42, 55, 69): the gradient is centred on row 240.5
    for (int32_t y : {238, 239, 240, 241}) EXPECT_EQ(s.Pixel(0, y), 0x99CCFFu) << y;   // (153, 204, 255)

    SyntheticFrame one(1, 1);
    fillsky(one.F, fog, 0, 0);
    EXPECT_EQ(one.Pixel(0, 0), 0x1E2832u);
}

TEST(FillSky, StartsAtTheColumnTopAndBlendsByDensity) {
    SyntheticFrame s(1, 8);
    s.LightBuffer[3] = 100;
    s.LightBuffer[5] = 300;
    ColumnFog fog{};
    // The column top is in 1/256 rows: 2 * 256 + 200 starts the fill at row 2, and the rows below
    // stay untouched. The queued changes at rows 3 and 5 (100 and 300) add up to a density of 400.
    // From row 5 on, the colour is flat 0xC8C8C8.
    fillsky(s.F, fog, 0, 2 * 256 + 200);
    const std::vector<uint32_t> expected = {SyntheticFrame::kUntouched, SyntheticFrame::kUntouched,
                                            0x36485A, 0x7C8B9B, 0x9DB7D2, 0xC8C8C8, 0xC8C8C8, 0xC8C8C8};
    EXPECT_EQ(s.Pixels, expected);
    EXPECT_EQ(fog.Density, 400);

    SyntheticFrame full(1, 8);
    // A top at 8 * 256 is the full height of an 8-row frame, so nothing is filled.
    fillsky(full.F, fog, 0, 8 * 256);        // nothing left above a full column
    EXPECT_EQ(full.Pixel(0, 7), SyntheticFrame::kUntouched);
}

TEST(CloudOffset, DriftsWithFogTimeRoundingHalvesToEven) {
    struct Case { float time; int32_t ox, oy; };
    // 3.0 gives x -1023 and y 3072, that is -341 and 1024 per unit. At 0.5, x is -170.5, which
    // rounds half to even, to -170; -0.5 mirrors this.
    const Case cases[] = {{0.0f, 0, 0}, {3.0f, -1023, 3072}, {0.5f, -170, 512}, {-0.5f, 170, -512}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.time);
        WorldState w{};
        w.FogTime = c.time;
        SetCloudOffset(w);
        EXPECT_EQ(w.CloudOffset[0], c.ox);
        EXPECT_EQ(w.CloudOffset[1], c.oy);
    }
}

TEST(AddDensity, ActsAtOnceBelowTheColumnTopQueuesAboveAndDropsOffScreen) {
    struct Case { const char* name; int32_t columnRow, r256; int32_t density; int32_t queuedRow; };
    // adddensity takes its row in 1/256 units, truncated toward zero (-100 gives row 0). A row
    // under the column top's row adds 5 to the density at once, as do negative rows. A row at or
    // above the top queues 5 there. Rows at or past the 8-row height are dropped.
    const Case cases[] = {
        {"above the top: queued", 0, 3 * 256 + 10, 0, 3},
        {"below the top: at once", 4 * 256, 3 * 256, 5, -1},
        {"in the top row: queued", 4 * 256 + 100, 4 * 256 + 255, 0, 4},
        {"at the port height: dropped", 0, 8 * 256, 0, -1},
        {"far above: dropped", 0, 100000, 0, -1},
        {"below the screen: at once", 256, -600, 5, -1},
        {"below the screen, empty column: at once", 0, -600, 5, -1},
        {"row truncates towards zero", 0, -100, 0, 0},
        {"negative column top never indexes below the buffer", -3 * 256, -2 * 256, 5, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SyntheticFrame s(1, 8);
        ColumnFog fog{};
        adddensity(s.F, fog, c.r256, 5, c.columnRow);
        EXPECT_EQ(fog.Density, c.density);
        std::vector<int32_t> queued(8, 0);
        if (c.queuedRow >= 0) queued[c.queuedRow] = 5;
        EXPECT_EQ(s.Queued(), queued);
    }
}

TEST(CountClouds, AddsBothSlabsOfTheDriftedLayersOncePerCell) {
    struct Case {
        const char* name;
        int16_t shadowA, shadowB;     // ground of the two cells under the sample
        int32_t columnRow;
        int32_t density;
        std::map<int32_t, int32_t> queued;
    };
    // Layers read 2 cells along x and 3 along y away, turned per layer; rows at Scale 1/64 are h / 4.
    const Case cases[] = {
        {"both slabs above the column", 0, 0, 0, 0, {{10, 4}, {15, -4}, {25, 4}, {30, -4}}},
        {"lower slab straddles the top", 0, 0, 12 * 256, 4, {{15, -4}, {25, 4}, {30, -4}}},
        {"lower slab under the ground is empty", 30, 90, 0, 0, {{25, 4}, {30, -4}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SyntheticFrame s(1, 64);
        for (MapCell& cell : s.Cells) {
            // Sets each layer to 30000 or -30000 so that no slab in any cell holds cloud.
            cell.CloudLayer[0] = 30000;     // every slab empty unless set below
            cell.CloudLayer[1] = -30000;
            cell.CloudLayer[2] = 30000;
            cell.CloudLayer[3] = -30000;
        }
        // The four cells named here are the ones each layer reads for the sample, after the drift
        // of 2 and 3 cells.
        s.Cells[CellIndexInt(102, 203)].CloudLayer[0] = 50;            // c0 40
        s.Cells[CellIndexInt(97, 202)].CloudLayer[1] = 60 - 1280;      // c1 60
        s.Cells[CellIndexInt(103, 198)].CloudLayer[2] = 100 - 640;     // c2 100
        s.Cells[CellIndexInt(97, 198)].CloudLayer[3] = 120 - 2560;     // c3 120
        s.Cells[CellIndexInt(100, 200)].ShadowHeight = c.shadowA;
        s.Cells[CellIndexInt(101, 200)].ShadowHeight = c.shadowB;
        s.F.CloudOffset[0] = 2 * 4096;
        s.F.CloudOffset[1] = 3 * 4096;

        RaySample sample{};
        sample.X = 100 * 4096 + 50;
        sample.Y = 200 * 4096 + 70;
        sample.Dist = 3 * 4096 + 5;          // weight 4: three whole cells and one more
        sample.CellA = CellIndexInt(100, 200);
        sample.CellB = CellIndexInt(101, 200);
        sample.Frac = 2048;
        sample.Scale = 1.0f / 64;
        sample.Offset = 0;

        // Each slab queues +4 at its bottom row and -4 at its top row; rows are h / 4, so the
        // slabs 40..60 and 100..120 become rows 10/15 and 25/30. With the column top at 12 * 256,
        // row 10 lies below it, so its +4 goes into Density at once. Grounds 30 and 90 at Frac
        // 2048 bury the lower slab.
        ColumnFog fog{};
        countclouds(s.F, fog, sample, c.columnRow);
        // CountedTo is already at 4 * 4096, so the repeated call adds nothing.
        countclouds(s.F, fog, sample, c.columnRow);   // the same cell again counts nothing
        EXPECT_EQ(fog.Density, c.density);
        EXPECT_EQ(fog.CountedTo, 4 * 4096);
        std::vector<int32_t> queued(64, 0);
        for (const auto& [row, k] : c.queued) queued[row] = k;
        EXPECT_EQ(s.Queued(), queued);
    }
}

TEST(ThinnedSlabTop, KeepsTheBottomAndScalesTheThickness) {
    struct Case {
        int32_t bottom, top, density, wanted;
    };
    // The bottom stays and the thickness scales with density: 128 halves 20 to 10, giving 50. 383
    // gives 69, the 69.9 rounded down. -100..-51 at 128 gives -76. An inverted slab 40..30 becomes
    // 35, still under its bottom. 2048 makes the thickness of 68105 eight times larger, past the
    // int16 range.
    const Case cases[] = {
        {40, 60, kCloudDensityOne, 60}, {40, 60, 0, 40},     {40, 60, 128, 50},    {40, 60, 383, 69},
        {-100, -50, 128, -75},          {-100, -51, 128, -76}, {40, 30, 128, 35},  {40, 40, 2048, 40},
        {-32778, 35327, 2048, -32778 + 68105 * 8},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ThinnedSlabTop(c.bottom, c.top, c.density), c.wanted) << c.bottom << " " << c.top << " " << c.density;
        // an empty slab (top not above bottom) stays empty
        if (c.top <= c.bottom) {
            EXPECT_LE(ThinnedSlabTop(c.bottom, c.top, c.density), c.bottom);
        }
    }
}

// The sky's gradient follows the horizon: with the horizon k rows lower, row y
// holds what row y + k holds with the horizon in the middle.
TEST(FillSky, GradientFollowsTheHorizonOffset) {
    constexpr int32_t kHeight = 121;
    std::vector<RGBf> level(kHeight);
    FillSkyTable(level.data(), kHeight);
    for (int32_t offset : {1, -1, 60, -60, 100, -130}) {
        SCOPED_TRACE(offset);
        std::vector<RGBf> moved(kHeight);
        FillSkyTable(moved.data(), kHeight, offset);
        // Only rows whose shifted row y + offset exists are compared. For -130 the range is empty
        // on 121 rows, so that case only checks that the fill stays within the table.
        for (int32_t y = std::max(0, -offset); y < std::min(kHeight, kHeight - offset); ++y) {
            ASSERT_EQ(std::bit_cast<uint32_t>(moved[y].B), std::bit_cast<uint32_t>(level[y + offset].B)) << y;
            ASSERT_EQ(std::bit_cast<uint32_t>(moved[y].R), std::bit_cast<uint32_t>(level[y + offset].R)) << y;
        }
    }
    // Far from the horizon the sky only darkens, towards 0.2 / √1.04 of the full blue.
    for (int32_t offset : {kMaxHorizonOffset, -kMaxHorizonOffset}) {
        // At the largest offsets, every row's blue lies above 0.196 and below the level sky's top
        // row.
        std::vector<RGBf> far(kHeight);
        FillSkyTable(far.data(), kHeight, offset);
        for (int32_t y = 0; y < kHeight; ++y) {
            ASSERT_GT(far[y].B, 0.196f) << y;
            ASSERT_LT(far[y].B, level[0].B) << y;
        }
    }
}

// A batch of random samples over random cells, with projections near, far and
// extreme (some rows past the int32 range), and horizons anywhere.
struct RandomSamples {
    SyntheticFrame Frame{1, 96};
    SampleBatch Batch{};
    int32_t L = 0, Z = 0;

    explicit RandomSamples(TestRandom& random) {
        for (int32_t i = 0; i < kMapCells; i += 1 + static_cast<int32_t>(random.next() % 7)) {
            MapCell cell{};
            cell.Height = static_cast<int16_t>(random.between(-3000, 3000));
            cell.ShadowHeight = static_cast<int16_t>(random.between(-3000, 3000));
            for (int16_t& layer : cell.CloudLayer) layer = static_cast<int16_t>(random.between(-4000, 4000));
            Frame.Cells[i] = cell;
        }
        Frame.Cells[5] = MapCell{32767, 32767, 0, {32767, 32767, 32767, 32767}, 0, 0};
        Frame.Cells[6] = MapCell{-32768, -32768, 0, {-32768, -32768, -32768, -32768}, 0, 0};
    }

    void Draw(TestRandom& random) {
        Frame.F.CloudOffset[0] = static_cast<int32_t>(random.next());
        Frame.F.CloudOffset[1] = static_cast<int32_t>(random.next());
        // Mostly whole slabs; thinned, removed and thickened to the limit too.
        const int32_t densities[] = {kCloudDensityOne, kCloudDensityOne, 0, 1, 128, 383, 2048};
        Frame.F.CloudDensity = densities[random.next() % 7];
        const int32_t lengths[] = {1, 320, 900, 40000, INT32_MAX};
        L = lengths[random.next() % 5];
        const int32_t horizons[] = {0, random.between(-200, 200), kMaxHorizonOffset, -kMaxHorizonOffset};
        Frame.F.HorizonOffset = horizons[random.next() % 4];
        // One draw in four takes any int32 as Z; the rest stay within ±20,000,000.
        Z = random.next() % 4 == 0 ? static_cast<int32_t>(random.next()) : random.between(-20000000, 20000000);
        for (int32_t j = 0; j < SampleBatch::kSlots; ++j) {
            Batch.X[j] = static_cast<int32_t>(random.next());
            Batch.Y[j] = static_cast<int32_t>(random.next());
            Batch.Dist[j] = random.between(1, 4095 * 4096);
            // One slot in eight reads an extreme cell; the rest read the cell under X, Y.
            Batch.CellA[j] = random.next() % 8 == 0 ? random.between(5, 6) : CellIndex(Batch.X[j], Batch.Y[j]);
            Batch.CellB[j] = random.next() % 8 == 0 ? random.between(5, 6) : static_cast<int32_t>(random.next() % kMapCells);
            Batch.Frac[j] = random.between(0, 4095);
        }
    }
};

// The sample pass eight at a time gives the same bits as one at a time.
TEST(SamplePass, VectorAndScalarAgreeBitForBit) {
    if (!UseAvx2()) GTEST_SKIP() << "this processor has no AVX2";
    TestRandom random(4242);
    RandomSamples s(random);
    for (int32_t round = 0; round < 400; ++round) {
        SCOPED_TRACE(round);
        s.Draw(random);
        // first is 0..8 and count keeps first + count within kSlots - 8, so partial batches at
        // varying starts are covered.
        const int32_t first = random.between(0, 8), count = random.between(0, SampleBatch::kSlots - 8 - first);
        SampleBatch vector = s.Batch, scalar = s.Batch;
        ProjectSamples(s.Frame.F, s.L, s.Z, vector, first, count);
        {
            // The setting lives only inside these braces, so just this call takes the scalar path.
            const Avx2Setting off(false);
            ProjectSamples(s.Frame.F, s.L, s.Z, scalar, first, count);
        }
        for (int32_t j = first; j < first + count; ++j) {
            SCOPED_TRACE(j);
            // Scale is compared by bits, so a differing sign of zero or NaN payload also fails.
            ASSERT_EQ(std::bit_cast<uint32_t>(vector.Scale[j]), std::bit_cast<uint32_t>(scalar.Scale[j]));
            ASSERT_EQ(vector.Offset[j], scalar.Offset[j]);
            ASSERT_EQ(vector.Ground[j], scalar.Ground[j]);
            ASSERT_EQ(vector.Row[j], scalar.Row[j]);
            for (int i = 0; i < 4; ++i) ASSERT_EQ(vector.Slab[i][j], scalar.Slab[i][j]) << "slab row " << i;
        }
    }
}

// Counting a sample's slabs through the sample pass and AddSlabs gives every
// row from the column top up the same density as countclouds does, whose
// changes "at once" count from the top row.
TEST(SamplePass, SlabsCountAsCountCloudsCounts) {
    TestRandom random(777);
    RandomSamples s(random);
    // A second frame with the same cells, run through countclouds; its per-round fields are copied
    // from the sample frame each round.
    SyntheticFrame written(1, 96);
    written.Cells = s.Frame.Cells;
    written.F.Cells = written.Cells.data();
    for (int32_t round = 0; round < 200; ++round) {
        SCOPED_TRACE(round);
        s.Draw(random);
        written.F.CloudOffset[0] = s.Frame.F.CloudOffset[0];
        written.F.CloudOffset[1] = s.Frame.F.CloudOffset[1];
        written.F.HorizonOffset = s.Frame.F.HorizonOffset;
        written.F.CloudDensity = s.Frame.F.CloudDensity;
        {
            // Even rounds project with AVX2 and odd rounds without, so both paths feed AddSlabs.
            const Avx2Setting setting(round % 2 == 0);
            ProjectSamples(s.Frame.F, s.L, s.Z, s.Batch, 1, SampleBatch::kStretch);
        }
        for (int32_t j = 1; j <= SampleBatch::kStretch; ++j) {
            const int32_t top = random.between(0, 95), n = random.between(1, 300);
            std::fill(s.Frame.LightBuffer.begin(), s.Frame.LightBuffer.end(), 0);
            std::fill(written.LightBuffer.begin(), written.LightBuffer.end(), 0);
            AddSlabs(s.Frame.F, s.Batch, j, top, n);

            RaySample sample{};
            sample.X = s.Batch.X[j];
            sample.Y = s.Batch.Y[j];
            sample.CellA = s.Batch.CellA[j];
            sample.CellB = s.Batch.CellB[j];
            sample.Frac = s.Batch.Frac[j];
            sample.Scale = s.Batch.Scale[j];
            sample.Offset = s.Batch.Offset[j];
            // CountedTo starts at 4096. A Dist of n * 4096 + 1 then gives a weight of n, the n
            // that AddSlabs received.
            ColumnFog fog{0, 4096};
            sample.Dist = 4096 + (n - 1) * 4096 + 1;   // weight n
            countclouds(written.F, fog, sample, top * 256 + random.between(0, 255));

            std::vector<int32_t> expected = written.Queued();
            // countclouds puts changes below the column top into Density rather than queuing them,
            // and AddSlabs writes them at the top row, so they are added there before comparing.
            expected[top] += fog.Density;
            ASSERT_EQ(s.Frame.Queued(), expected) << "slot " << j;
        }
    }
}

// The ground's and the cloud slabs' rows move with the horizon: k rows down
// when looking up by k (to within the one rounding of the projection).
TEST(SamplePass, RowsAndSlabsFollowTheHorizonOffset) {
    TestRandom random(99);
    RandomSamples s(random);
    for (int32_t round = 0; round < 40; ++round) {
        SCOPED_TRACE(round);
        s.Draw(random);
        // L = 48 and z in whole cells give a usual ray for 96 rows. Distances run from 1 to 600
        // cells.
        const int32_t L = 48, z = random.between(-40, 100) * 4096;   // a 96-row port's usual ray
        for (int32_t j = 1; j <= SampleBatch::kStretch; ++j) s.Batch.Dist[j] = random.between(4096, 600 * 4096);
        for (int32_t offset : {1, -1, 30, -45}) {
            SCOPED_TRACE(offset);
            SampleBatch level = s.Batch, moved = s.Batch;
            s.Frame.F.HorizonOffset = 0;
            ProjectSamples(s.Frame.F, L, z, level, 1, SampleBatch::kStretch);
            s.Frame.F.HorizonOffset = offset;
            ProjectSamples(s.Frame.F, L, z, moved, 1, SampleBatch::kStretch);
            for (int32_t j = 1; j <= SampleBatch::kStretch; ++j) {
                if (std::abs(level.Row[j]) > (1 << 22)) continue;   // the extreme cells: float rows too coarse
                // Row is in 1/256 rows, so raising the horizon offset by k lowers it by 256 * k,
                // give or take one for rounding.
                ASSERT_NEAR(moved.Row[j], int64_t{level.Row[j]} - 256 * offset, 1) << "slot " << j;
                for (int i = 0; i < 4; ++i) {
                    const int32_t before = level.Slab[i][j], after = moved.Slab[i][j];
                    // Slab rows are whole rows and move by -offset, but only where both lie inside
                    // the 96-row port.
                    if (before < 0 || before >= 96 || after < 0 || after >= 96) continue;   // off the port, or clamped
                    ASSERT_NEAR(after, before - offset, 1) << "slot " << j << ", slab row " << i;
                }
            }
        }
    }
}

// Every queued row, the density and the count start again from zero, whatever they held.
TEST(ResetColumnFog, ClearsDeltasDensityAndCount) {
    SyntheticFrame s(1, 8);
    std::fill(s.LightBuffer.begin(), s.LightBuffer.end(), 9);
    ColumnFog fog{12, 4096};
    ResetColumnFog(s.F, fog);
    EXPECT_EQ(s.Queued(), std::vector<int32_t>(8, 0));
    EXPECT_EQ(fog.Density, 0);
    EXPECT_EQ(fog.CountedTo, 0);
}

} // namespace
} // namespace qn::test
