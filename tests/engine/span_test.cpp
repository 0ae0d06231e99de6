// The span filler on tables of the test's own: which rows it paints, its
// guards, how it indexes texture, light and colour map, light and fog.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "engine/column_batch.h"
#include "engine/fog.h"
#include "engine/sample_pass.h"
#include "engine/span.h"
#include "synthetic_frame.h"
#include "support/capture.h"

namespace qn::test {
namespace {

constexpr int32_t kWidth = 3;
constexpr int32_t kHeight = 8;

SpanAttributes Flat(int32_t color) { return SpanAttributes{0, 0, 0, 0, 0, color}; }

std::vector<int32_t> PaintedRows(const SyntheticFrame& s, int32_t x) {
    std::vector<int32_t> rows;
    for (int32_t y = 0; y < s.F.Height; ++y)
        if (s.Pixel(x, y) != SyntheticFrame::kUntouched) rows.push_back(y);
    return rows;
}

TEST(FillSpan, PaintsRowsFromFromDiv256UpToToDiv256) {
    struct Case { int32_t from, to; std::vector<int32_t> rows; };
    const Case cases[] = {
        {512, 1280, {2, 3, 4}},
        {0, 300, {0}},
        {1280, kHeight * 256, {5, 6, 7}},        // ends at the top: through the top row
        {1280, 100000, {5, 6, 7}},               // ends beyond it
        {-1000, 300, {0}},                       // starts below the column
        {5000, 6000, {7}},                       // starts above it: moved onto the top row
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.from) + ".." + std::to_string(c.to));
        SyntheticFrame s(kWidth, kHeight);
        ColumnFog fog{};
        fillspan(s.F, fog, 1, c.from, c.to, Flat(0), Flat(0));
        EXPECT_EQ(PaintedRows(s, 1), c.rows);
        EXPECT_TRUE(PaintedRows(s, 0).empty());
        EXPECT_TRUE(PaintedRows(s, 2).empty());
    }
}

TEST(FillSpan, ColumnOutsideTheBufferIsReportedAndNothingChanges) {
    for (int32_t x : {-1, kWidth}) {
        SCOPED_TRACE(x);
        SyntheticFrame s(kWidth, kHeight);
        s.LightBuffer[0] = 7;
        ColumnFog fog{3, 0};
        const std::string out = CaptureTrace([&] { fillspan(s.F, fog, x, 0, 2048, Flat(0), Flat(0)); });
        EXPECT_EQ(out, "chezachert:X outside of range.\n");
        for (int32_t col = 0; col < kWidth; ++col) EXPECT_TRUE(PaintedRows(s, col).empty());
        EXPECT_EQ(fog.Density, 3);
    }
}

TEST(FillSpan, ColoursOutsideTheRangeAreReportedAndClamped) {
    constexpr int32_t kMax = 66846720;
    struct Case { int32_t start, end; const char* message; int32_t clampedStart, clampedEnd; };
    const Case cases[] = {
        {-5, 4096 * 640, "Wooops[ h1<0] !\n", 0, 4096 * 640},
        {70000000, 0, "Wooops[ h1>max] !\n", kMax, 0},
        {4096 * 640, -5, "Wooops[h2<0] !\n", 4096 * 640, 0},
        {0, 70000000, "Wooops[h2>max] !\n", 0, kMax},
        {kMax, 0, "", kMax, 0},                  // the limits themselves are fine
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        SyntheticFrame bad(kWidth, kHeight), good(kWidth, kHeight);
        ColumnFog fog{};
        const std::string out = CaptureTrace([&] { fillspan(bad.F, fog, 0, 0, 2048, Flat(c.start), Flat(c.end)); });
        EXPECT_EQ(out, c.message);
        const std::string quiet =
            CaptureTrace([&] { fillspan(good.F, fog, 0, 0, 2048, Flat(c.clampedStart), Flat(c.clampedEnd)); });
        EXPECT_EQ(quiet, "");
        EXPECT_EQ(bad.Pixels, good.Pixels);
    }
}

TEST(FillSpan, AttributesAdvanceByOneStepPerRow) {
    struct Case { int32_t to; int32_t endColor; std::vector<uint32_t> entries; };
    const Case cases[] = {
        // 4 rows, colour value 0 to 64: one colour-map row per pixel row.
        {1024, 4 * 65536, {0, 256, 512, 768, SyntheticFrame::kUntouched}},
        // The step comes from the span's full length even where the top cuts it off.
        {4096, 16 * 65536, {0, 256, 512, 768, 1024}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.to);
        SyntheticFrame s(1, 5);
        ColumnFog fog{};
        fillspan(s.F, fog, 0, 0, c.to, Flat(0), Flat(c.endColor));
        EXPECT_EQ(s.Pixels, c.entries);
    }
}

TEST(FillSpan, ShadingReadsTextureSlopesLightAndColourMapEntry) {
    struct Case {
        const char* name;
        SpanAttributes a;
        int32_t texel;                 // DetailTexture / DetailSlopes entry the coordinates select
        DetailTexel texture;
        DetailSlope slopes;
        int32_t lightIndex;            // the one light entry that is lit
        uint32_t entry;                // colour-map entry expected
    };
    const Case cases[] = {
        {"flat ground: column 0 of its row", {0, 0, 0, 0, 0, 192 * 4096}, 0, {0, 0}, {0, 0, 0, 0}, 0, 12 * 256},
        {"texture base and its slopes", {5 << 16, 7 << 16, 0, 0, 0, 0}, 7 * 1024 + 5, {300, 0}, {3, -4, 0, 0},
         0xFC03, 256 + 3 + 4},
        {"amplitude scaled by bump", {0, 0, 0, 0, 255 * 4096, 0}, 0, {0, 1024}, {0, 0, 16, -8}, 0xF90F,
         768 + 15 + 7},
        {"terrain slopes", {0, 0, 2 * 4096 * 5, -2 * 4096 * 3, 0, 0}, 0, {0, 0}, {0, 0, 0, 0}, 0xFD05, 8},
        {"texture coordinates use bits 16..25", {(3 << 26) | (9 << 16), (1 << 31) | (2 << 16), 0, 0, 0, 0},
         2 * 1024 + 9, {-600, 0}, {0, 0, 0, 0}, 0, 512},
        {"steep ground past the last entry reads the last entry", {0, 0, 2 * 4096 * 4000, 0, 0, 66846720}, 0,
         {0, 0}, {0, 0, 0, 0}, 4000 & 255, 262143},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SyntheticFrame s(1, 1);
        std::fill(s.SunLight.begin(), s.SunLight.end(), RGBf{0, 0, 0});
        std::fill(s.SkyLight.begin(), s.SkyLight.end(), RGBf{0, 0, 0});
        s.SunLight[c.lightIndex] = RGBf{0.25f, 0.25f, 0.25f};
        s.SkyLight[c.lightIndex] = RGBf{0.75f, 0.75f, 0.75f};
        s.Texture[c.texel] = c.texture;
        s.Slopes[c.texel] = c.slopes;
        ColumnFog fog{};
        fillspan(s.F, fog, 0, 0, 256, c.a, c.a);
        EXPECT_EQ(s.Pixel(0, 0), c.entry);
    }
}

TEST(FillSpan, LightScalesEachChannelAndClampsToAByte) {
    struct Case { float sun, sky; uint32_t pixel; };
    const Case cases[] = {
        {0.5f, 0.5f, 0x102030},
        {0.25f, 0.25f, 0x081018},
        {1.0f, 1.0f, 0x204060},
        {10.0f, 10.0f, 0xFFFFFF},
        {-1.0f, -1.0f, 0x000000},                // negative light colours darken to black, not wrap
        {-0.5f, 0.2f, 0x000000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sun);
        SyntheticFrame s(1, 1);
        std::fill(s.ColorMap.begin(), s.ColorMap.end(), 0x102030u);
        std::fill(s.SunLight.begin(), s.SunLight.end(), RGBf{c.sun, c.sun, c.sun});
        std::fill(s.SkyLight.begin(), s.SkyLight.end(), RGBf{c.sky, c.sky, c.sky});
        ColumnFog fog{};
        fillspan(s.F, fog, 0, 0, 256, Flat(0), Flat(0));
        EXPECT_EQ(s.Pixel(0, 0), c.pixel);
    }
}

TEST(FillSpan, FogDensityRunsUpTheColumnAndFullDensityIsThePackedFogColour) {
    SyntheticFrame s(1, kHeight);
    std::fill(s.ColorMap.begin(), s.ColorMap.end(), 0x646464u);
    s.LightBuffer[1] = 100;
    s.LightBuffer[3] = 155;
    s.LightBuffer[5] = -255;
    ColumnFog fog{};
    fillspan(s.F, fog, 0, 0, 6 * 256, Flat(0), Flat(0));
    // Density 100: round(100 · float32(155/255)) + (100 · 0xC800) >> 16 = 61 + 78.
    const std::vector<uint32_t> expected = {0x646464, 0x8B8B8B, 0x8B8B8B, 0xC8C8C8, 0xC8C8C8, 0x646464,
                                            SyntheticFrame::kUntouched, SyntheticFrame::kUntouched};
    EXPECT_EQ(s.Pixels, expected);
    EXPECT_EQ(fog.Density, 0);
}

// The renderer's batched column path against fillspan and fillsky, over random
// tables, spans and fog changes between them, including colours out of range,
// negative, huge and undefined lights and sky factors, and wrapping attributes.
// A density change as the batched column counts it: through AddSlabs, with
// the slab's top and the other slab at the spare entry above the screen.
void AddQueued(SyntheticFrame& s, int32_t r256, int32_t k, int32_t columnRow) {
    SampleBatch b{};
    b.Slab[0][0] = std::min(r256 >> 8, s.F.Height);
    b.Slab[1][0] = b.Slab[2][0] = b.Slab[3][0] = s.F.Height;
    AddSlabs(s.F, b, 0, columnRow / 256, k);
}

TEST(ShadeColumn, PaintsWhatFillspanAndFillskyPaintByteForByte) {
    TestRandom random(12345);
    auto next = [&random] { return random.next(); };
    auto between = [&random](int32_t lo, int32_t hi) { return random.between(lo, hi); };
    constexpr int32_t kRows = 64;
    SyntheticFrame batched(4, kRows), plain(4, kRows);
    for (SyntheticFrame* s : {&batched, &plain}) {
        const TestRandom saved = random;
        for (int32_t i = 0; i < kMapCells; ++i) {
            s->Texture[i] = DetailTexel{static_cast<int16_t>(next()), static_cast<int16_t>(next())};
            const uint32_t r = next();
            s->Slopes[i] = DetailSlope{static_cast<int8_t>(r), static_cast<int8_t>(r >> 8), static_cast<int8_t>(r >> 16),
                                       static_cast<int8_t>(r >> 24)};
        }
        s->PairDetail();
        for (int32_t i = 0; i < kLightTableEntries; ++i) {
            const float scale = (i % 97 == 0) ? 1e12f : 2.0f;
            s->SunLight[i] = RGBf{(between(-1000, 3000) / 1000.0f) * scale, between(-500, 1500) / 1000.0f,
                                  between(0, 1000) / 1000.0f};
            // Light that is not a number, in every channel: red and green have fog
            // (a wrongly converted NaN would then take their fog away), blue has none.
            const float nan = std::numeric_limits<float>::quiet_NaN();
            s->SkyLight[i] = RGBf{(i % 103 == 0) ? nan : between(-200, 800) / 1000.0f,
                                  (i % 107 == 0) ? nan : between(0, 500) / 1000.0f, (i % 101 == 0) ? nan : 0.1f};
        }
        s->SumLights();
        for (int32_t i = 0; i < kColorMapEntries; ++i) s->ColorMap[i] = next();   // the top byte is not a channel
        for (int32_t r = 0; r < kRows; ++r) {      // sky factors past 1, negative, huge and undefined
            const float odd = r % 9 == 0 ? std::numeric_limits<float>::quiet_NaN() : r % 7 == 0 ? -3e9f : 4e9f;
            s->Sky[r] = RGBf{between(-500, 3000) / 1000.0f, r % 5 == 0 ? odd : 0.8f, between(0, 1000) / 1000.0f};
        }
        s->F.FogColor[0] = 0xFF00;
        s->F.FogColor[1] = 0x1234;
        s->F.FogColor[2] = 0;
        s->F.FogColorPacked = 0xFF1200;
        if (s == &batched) random = saved;   // both frames get the same tables
    }
    std::vector<int32_t> work(ColumnRowsWork(kRows));
    // The batched side keeps its sky pixels across rounds, as across a frame's columns.
    std::vector<int32_t> skyDensity(kRows, -1);
    std::vector<uint32_t> skyPixel(kRows);
    batched.F.SkyCache = SkyRowCache{skyDensity.data(), skyPixel.data()};
    for (bool avx2 : {true, false}) {
        SCOPED_TRACE(avx2 ? "with AVX2" : "without AVX2");
        const Avx2Setting setting(avx2);
        for (int32_t round = 0; round < 1500; ++round) {
            SCOPED_TRACE(round);
            const int32_t x = between(-1, 4);
            for (int32_t r = 0; r < kRows; ++r) batched.LightBuffer[r] = plain.LightBuffer[r] = (next() % 8 == 0) ? between(-60, 120) : 0;
            const int32_t density = between(-50, 300);
            ColumnFog fogBatched{density, 0}, fogPlain{density, 0};
            ColumnRows rows{work.data(), 0};
            auto attributes = [&] {
                return SpanAttributes{static_cast<int32_t>(next()), static_cast<int32_t>(next()), between(-200000000, 200000000),
                                      between(-200000000, 200000000), between(-2000000, 2000000), between(-1000, 68000000)};
            };
            std::string outBatched, outPlain;
            int32_t row = 0;
            bool sky = false;
            while (row < kRows * 256) {
                for (int32_t n = between(0, 3); n > 0; --n) {      // fog changes below, at and above the top
                    const int32_t r256 = between(-1000, 70 * 256), k = between(-40, 80);
                    AddQueued(batched, r256, k, row);
                    adddensity(plain.F, fogPlain, r256, k, row);
                }
                if (next() % 10 == 0) {
                    sky = true;
                    break;
                }
                const SpanAttributes start = attributes(), end = attributes();
                const int32_t to = row + between(256, 20 * 256);
                outBatched += CaptureTrace([&] { QueueSpan(batched.F, rows, x, row, to, start, end); });
                outPlain += CaptureTrace([&] { fillspan(plain.F, fogPlain, x, row, to, start, end); });
                row = to;
            }
            ShadeColumn(batched.F, fogBatched, rows, x, sky);
            if (sky) fillsky(plain.F, fogPlain, x, row);
            ASSERT_EQ(outBatched, outPlain);
            ASSERT_EQ(batched.Pixels, plain.Pixels);
            if (sky && x >= 0 && x < 4) {
                ASSERT_EQ(fogBatched.Density, fogPlain.Density);
            }
        }
    }
}

// The batched sky keeps its fog term per density: density steps of one and
// back, from either side of 0 and of 255, must still be blended afresh.
TEST(ShadeColumn, SkyFollowsEveryDensityStep) {
    constexpr int32_t kRows = 300;
    for (int32_t start : {-3, -1, 0, 1, 2, 99, 180, 250, 253, 254, 255, 256}) {
        SCOPED_TRACE(start);
        SyntheticFrame batched(2, kRows), plain(2, kRows);
        uint32_t state = static_cast<uint32_t>(start + 1000);
        for (int32_t r = 0; r < kRows; ++r) {
            state = state * 1664525u + 1013904223u;
            const int32_t k = static_cast<int32_t>(state >> 29) % 5 - 2;   // -2..2
            batched.LightBuffer[r] = plain.LightBuffer[r] = k;
        }
        batched.LightBuffer[0] = plain.LightBuffer[0] = 1;   // the first row one above the start
        for (SyntheticFrame* s : {&batched, &plain}) {
            s->F.FogColor[0] = 0xFF00;
            s->F.FogColor[1] = 0x8000;
            s->F.FogColor[2] = 0x0100;
        }
        std::vector<int32_t> work(ColumnRowsWork(kRows));
        ColumnRows rows{work.data(), 0};
        ColumnFog fogBatched{start, 0}, fogPlain{start, 0};
        ShadeColumn(batched.F, fogBatched, rows, 1, true);
        fillsky(plain.F, fogPlain, 1, 0);
        EXPECT_EQ(batched.Pixels, plain.Pixels);
        EXPECT_EQ(fogBatched.Density, fogPlain.Density);
    }
}

} // namespace
} // namespace qn::test
