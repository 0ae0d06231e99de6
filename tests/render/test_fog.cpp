// Sky gradient, sky fill, cloud offset, density changes and cloud counting.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "engine/fixed.h"
#include "engine/render.h"
#include "render/synthetic_frame.h"

namespace qn::test {
namespace {

TEST(FillSky, GradientIsBrightestAtTheHorizonRows) {
    SyntheticFrame s(1, 480);
    ColumnFog fog{};
    fillsky(s.F, fog, 0, 0);
    EXPECT_EQ(s.Pixel(0, 479), 0x2A3846u);   // (42, 56, 70)
    EXPECT_EQ(s.Pixel(0, 0), 0x2A3745u);     // (42, 55, 69): the gradient is centred on row 240.5
    for (int32_t y : {238, 239, 240, 241}) EXPECT_EQ(s.Pixel(0, y), 0x99CCFFu) << y;   // (153, 204, 255)

    // A one-row frame gives a different colour at row 0 than the 480-row frame does.
    SyntheticFrame one(1, 1);
    fillsky(one.F, fog, 0, 0);
    EXPECT_EQ(one.Pixel(0, 0), 0x1E2832u);
}

TEST(FillSky, StartsAtTheColumnTopAndBlendsByDensity) {
    SyntheticFrame s(1, 8);
    // The light buffer holds queued density per row: 100 at row 3 and 300 at row 5 are picked up
    // as the fill passes them.
    s.LightBuffer[3] = 100;
    s.LightBuffer[5] = 300;
    ColumnFog fog{};
    // The column top 2 × 256 + 200, in 1/256 rows, is row 2, so rows 0 and 1 stay untouched; from
    // row 5 the density is 400, and those rows share one colour.
    fillsky(s.F, fog, 0, 2 * 256 + 200);
    const std::vector<uint32_t> expected = {SyntheticFrame::kUntouched, SyntheticFrame::kUntouched,
                                            0x36485A, 0x7C8B9B, 0x9DB7D2, 0xC8C8C8, 0xC8C8C8, 0xC8C8C8};
    EXPECT_EQ(s.Pixels, expected);
    EXPECT_EQ(fog.Density, 400);

    SyntheticFrame full(1, 8);
    fillsky(full.F, fog, 0, 8 * 256);        // nothing left above a full column
    EXPECT_EQ(full.Pixel(0, 7), SyntheticFrame::kUntouched);
}

TEST(CloudOffset, DriftsWithFogTimeRoundingHalvesToEven) {
    struct Case { float time; int32_t ox, oy; };
    // The x offset is -341 × time and the y offset is 1024 × time: 3 gives (-1023, 3072), 0.5
    // gives -170.5, which rounds to the even -170, and a negative time mirrors both.
    const Case cases[] = {{0.0f, 0, 0}, {3.0f, -1023, 3072}, {0.5f, -170, 512}, {-0.5f, 170, -512}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.time);
        WorldState w{};
        w.FogTime = c.time;
        setcloudoffset(w);
        EXPECT_EQ(w.CloudOffset[0], c.ox);
        EXPECT_EQ(w.CloudOffset[1], c.oy);
    }
}

TEST(AddDensity, ActsAtOnceBelowTheColumnTopQueuesAboveAndDropsOffScreen) {
    struct Case { const char* name; int32_t columnRow, r256; int32_t density; int32_t queuedRow; };
    // r256 is truncated toward zero to a row and compared with the truncated column top. A lower
    // row adds to Density at once, a row from the top to the port height queues in the light
    // buffer, and a row at or past the port height is dropped; -100 gives row 0 and queues, while
    // -600 gives row -2 and acts at once.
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
        EXPECT_EQ(s.LightBuffer, queued);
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
            // Each upper bound sits below its lower bound after the layer offsets, e.g. 30000 − 10
            // against −30000 + 1280, so every slab is empty.
            cell.CloudLayer[0] = 30000;     // every slab empty unless set below
            cell.CloudLayer[1] = -30000;
            cell.CloudLayer[2] = 30000;
            cell.CloudLayer[3] = -30000;
        }
        // Layer 0 reads (x + ox, y + oy), layer 1 (x − oy, y + ox), layer 2 (x + oy, y − ox) and
        // layer 3 (x − oy, y − ox), so with offsets of 2 and 3 cells from (100, 200) these are the
        // four cells read.
        s.Cells[CellIndexInt(102, 203)].CloudLayer[0] = 50;            // c0 40
        s.Cells[CellIndexInt(97, 202)].CloudLayer[1] = 60 - 1280;      // c1 60
        s.Cells[CellIndexInt(103, 198)].CloudLayer[2] = 100 - 640;     // c2 100
        s.Cells[CellIndexInt(97, 198)].CloudLayer[3] = 120 - 2560;     // c3 120
        // With grounds 30 and 90 and Frac at half way, the ground is 60; this lifts c0 from 40 to
        // 60, equal to c1, so the lower slab drops out.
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
        // At this Scale a height h becomes h × 4096 / 64 in 1/256 rows: 40 gives 2560, row 10, and
        // 60, 100 and 120 give rows 15, 25 and 30; a column top of 12 × 256 leaves only row 10
        // below it.
        sample.Scale = 1.0f / 64;
        sample.Offset = 0;

        ColumnFog fog{};
        countclouds(s.F, fog, sample, c.columnRow);
        countclouds(s.F, fog, sample, c.columnRow);   // the same cell again counts nothing
        EXPECT_EQ(fog.Density, c.density);
        // CountedTo moves to the next cell boundary past Dist: (3 × 4096 + 5 + 4096) & ~4095 = 4 ×
        // 4096.
        EXPECT_EQ(fog.CountedTo, 4 * 4096);
        std::vector<int32_t> queued(64, 0);
        for (const auto& [row, k] : c.queued) queued[row] = k;
        EXPECT_EQ(s.LightBuffer, queued);
    }
}

// countclouds step by step as the arithmetic reads, to hold the faster one to.
void CountCloudsAsWritten(const FrameContext& f, ColumnFog& fog, const RaySample& s, int32_t columnRow) {
    // A sample not past the counted distance adds nothing, which keeps a cell from being counted
    // twice.
    if (s.Dist <= fog.CountedTo) return;
    const MapCell& a = f.Cells[s.CellA];
    const MapCell& b = f.Cells[s.CellB];
    // The ground is interpolated linearly between the two cells by Frac / 4096.
    const int32_t g = (a.ShadowHeight * 4096 + (b.ShadowHeight - a.ShadowHeight) * s.Frac) / 4096;
    const int32_t ox = f.CloudOffset[0], oy = f.CloudOffset[1];
    // Each bound is raised to the ground, so a slab lying under it shrinks or vanishes.
    const int32_t c[4] = {
        std::max(f.Cells[CellIndex(WrapAdd(s.X, ox), WrapAdd(s.Y, oy))].CloudLayer[0] - 10, g),
        std::max(f.Cells[CellIndex(WrapSub(s.X, oy), WrapAdd(s.Y, ox))].CloudLayer[1] + 1280, g),
        std::max(f.Cells[CellIndex(WrapAdd(s.X, oy), WrapSub(s.Y, ox))].CloudLayer[2] + 640, g),
        std::max(f.Cells[CellIndex(WrapSub(s.X, oy), WrapSub(s.Y, ox))].CloudLayer[3] + 2560, g)};
    // n is the number of whole cells since the last count, plus one: Dist 3 × 4096 + 5 from 0
    // gives 4.
    const int32_t n = (s.Dist - fog.CountedTo) / 4096 + 1;
    // Some random scales and offsets push this product past the int32 range, so the fast form must
    // round those rows in the same way.
    auto row = [&s](int32_t h) { return RoundToInt32(F32(static_cast<double>(int64_t{h} * 4096 + s.Offset) * s.Scale)); };
    // A slab counts only when its top exceeds its bottom: +n enters at the lower row and -n leaves
    // at the upper row.
    if (c[1] > c[0]) {
        adddensity(f, fog, row(c[0]), n, columnRow);
        adddensity(f, fog, row(c[1]), -n, columnRow);
    }
    if (c[3] > c[2]) {
        adddensity(f, fog, row(c[2]), n, columnRow);
        adddensity(f, fog, row(c[3]), -n, columnRow);
    }
    fog.CountedTo = WrapAdd(s.Dist, 4096) & ~4095;
}

TEST(CountClouds, MatchesTheStepsAsWrittenOverRandomSamples) {
    TestRandom random(777);
    auto next = [&random] { return random.next(); };
    auto between = [&random](int32_t lo, int32_t hi) { return random.between(lo, hi); };
    constexpr int32_t kRows = 96;
    SyntheticFrame fast(1, kRows), written(1, kRows);
    // Cells are filled at random strides of 1 to 7, identically in both frames; the rest keep
    // their default values.
    for (int32_t i = 0; i < kMapCells; i += 1 + static_cast<int32_t>(next() % 7)) {
        MapCell cell{};
        cell.ShadowHeight = static_cast<int16_t>(between(-3000, 3000));
        for (int16_t& layer : cell.CloudLayer) layer = static_cast<int16_t>(between(-4000, 4000));
        fast.Cells[i] = written.Cells[i] = cell;
    }
    for (int32_t round = 0; round < 3000; ++round) {
        SCOPED_TRACE(round);
        const bool deferred = round % 2 == 0;
        // Density, CountedTo and the third field start equal for both forms; the third field
        // alternates each round.
        ColumnFog a{between(-10, 300), between(0, 8 * 4096), deferred};
        ColumnFog b = a;
        fast.F.CloudOffset[0] = written.F.CloudOffset[0] = static_cast<int32_t>(next());
        fast.F.CloudOffset[1] = written.F.CloudOffset[1] = static_cast<int32_t>(next());
        RaySample s{};
        s.X = static_cast<int32_t>(next());
        s.Y = static_cast<int32_t>(next());
        s.Dist = between(0, 40 * 4096);
        s.CellA = CellIndex(s.X, s.Y);
        s.CellB = static_cast<int32_t>(next() % kMapCells);
        s.Frac = between(0, 4095);
        // Near, far and extreme projections, some past the int32 range of a row.
        const float scales[] = {1.0f / 64, 0.0013f, 3.75f, 900.0f, 1e-7f};
        s.Scale = scales[next() % 5] * (0.5f + static_cast<float>(next() % 1000) / 1000.0f);
        s.Offset = (next() % 4 == 0) ? static_cast<int32_t>(next()) : between(-3000000, 3000000);
        const int32_t columnRow = between(0, kRows * 256 + 512);   // the column's top is never below row 0
        CountCloudsAsWritten(written.F, b, s, columnRow);
        countclouds(fast.F, a, s, columnRow);
        ASSERT_EQ(a.Density, b.Density);
        ASSERT_EQ(a.CountedTo, b.CountedTo);
        ASSERT_EQ(fast.LightBuffer, written.LightBuffer);
    }
}

TEST(ResetColumnFog, ClearsDeltasDensityAndCount) {
    SyntheticFrame s(1, 8);
    std::fill(s.LightBuffer.begin(), s.LightBuffer.end(), 9);
    ColumnFog fog{12, 4096, false};
    // The reset clears the buffer rows and zeroes Density and CountedTo; the third field is not
    // checked.
    resetcolumnfog(s.F, fog);
    EXPECT_EQ(s.LightBuffer, std::vector<int32_t>(8, 0));
    EXPECT_EQ(fog.Density, 0);
    EXPECT_EQ(fog.CountedTo, 0);
}

} // namespace
} // namespace qn::test
