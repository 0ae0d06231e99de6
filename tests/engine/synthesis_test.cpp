// Landscape synthesis: progress lines, determinism, and the derived tables on
// maps small enough to work out by hand.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <regex>
#include <string>
#include <vector>

#include "engine/cpu.h"
#include "engine/workers.h"
#include "engine_fixture.h"

namespace qn::test {
namespace {

// The whole trace of a pass that runs every stage, in the order the stages print. The lone empty
// line falls between the clouds line and the light-table line, and the colour-map notice comes
// last. The frame test and the worker test compare against this text as well.
const std::string kFirstPass =
    "generating landscape done.\n"
    "shading landscape\n"
    "Generating surface bumpness map\n"
    "preparing clouds simulator 4 3 2 1 0 ,done\n"
    "\n"
    "Calculating lightness tables,done.\n"
    "generating textures...done.\n"
    "Colormap unspecified,using default colormap.\n";

// This is 64-bit FNV-1a: each byte is XORed into the hash, which is then multiplied by the FNV
// prime. Passing an earlier result as h chains several fields or tables into one hash. A size of 0
// returns h unchanged.
uint64_t Fnv(const void* data, size_t size, uint64_t h = 14695981039346656037ull) {
    const auto* p = static_cast<const unsigned char*>(data);
    for (size_t i = 0; i < size; ++i) h = (h ^ p[i]) * 1099511628211ull;
    return h;
}

// One hash per derived table.
struct Tables {
    uint64_t Heights, ColorValues, Shadows, Bumpness, Clouds, Texture, Slopes, ColorMap, Light;
    // The defaulted comparison checks every hash, so a single EXPECT_EQ on two Tables compares all
    // nine tables at once.
    bool operator==(const Tables&) const = default;
};

Tables HashTables() {
    Tables t{};
    // Each per-cell field keeps its own running hash, all starting from the FNV offset basis. A
    // change in one field then leaves the other fields' hashes equal, which the seed and sun tests
    // rely on.
    uint64_t h = 14695981039346656037ull, c = h, s = h, b = h, cl = h;
    const MapCell* map = heightmap();
    for (int32_t i = 0; i < kMapCells; ++i) {
        // Height, ColorValue and ShadowHeight are hashed as two bytes each, Bumpness as one and
        // CloudLayer as eight. ShadeMark is left out here and hashed separately in RunPass.
        h = Fnv(&map[i].Height, 2, h);
        c = Fnv(&map[i].ColorValue, 2, c);
        s = Fnv(&map[i].ShadowHeight, 2, s);
        b = Fnv(&map[i].Bumpness, 1, b);
        cl = Fnv(map[i].CloudLayer, 8, cl);
    }
    t.Heights = h;
    t.ColorValues = c;
    t.Shadows = s;
    t.Bumpness = b;
    t.Clouds = cl;
    t.Texture = Fnv(detailtexture(), sizeof(DetailTexel) * kMapCells);
    t.Slopes = Fnv(detailslopes(), sizeof(DetailSlope) * kMapCells);
    t.ColorMap = Fnv(colormap(), sizeof(uint32_t) * kColorMapEntries);
    // The sun table's hash seeds the sky table's hash, so a change in either table changes Light.
    t.Light = Fnv(skylighttable(), sizeof(RGBf) * kLightTableEntries,
                  Fnv(sunlighttable(), sizeof(RGBf) * kLightTableEntries));
    return t;
}

class SynthesisTest : public EngineTest {
protected:
    static std::string Synthesize() { return CaptureTrace([] { synthesize(); }); }

    // A landscape already present, with only the given stages left to run.
    static void OnlyStale(bool shadows, bool bumpness, bool lightTables) {
        // A set mark means the stage is done. Passing true for a stage clears its mark so that the
        // next Synthesize reruns it. The landscape, clouds, textures, colour map and FOV marks
        // stay set.
        World().Marks = StageMarks{true, !shadows, !bumpness, true, !lightTables, true, true, true};
    }
};

TEST_F(SynthesisTest, FirstPassRunsEveryStageThenOnlyPrintsTheEmptyLine) {
    // The colour map is zeroed first, so the pass starts from an empty one and ends with the
    // default-colour-map notice.
    std::memset(WorldTables().ColorMap, 0, sizeof(uint32_t) * kColorMapEntries);
    EXPECT_EQ(Synthesize(), kFirstPass);
    const StageMarks& m = state().Marks;
    EXPECT_TRUE(m.LandscapePresent && m.ShadowsDone && m.BumpnessDone && m.CloudsDone && m.LightTablesDone &&
                m.TexturesDone && m.ColorMapPresent);
    // The pass sets every stage mark but leaves FovSet clear.
    EXPECT_FALSE(m.FovSet);
    // With every mark set, a second pass runs no stage and prints only the empty line. Any stage
    // that reran would add its own line here.
    EXPECT_EQ(Synthesize(), "\n");

    // The seed-0 tables, checked once cell by cell against an independent model of the generator.
    const Tables t = HashTables();
    // Each constant pins one table for seed 0, so a failure shows which table's bytes moved.
    EXPECT_EQ(t.Heights, 0x716ad00a92ecfe34ull);
    EXPECT_EQ(t.ColorValues, 0x4625a3c15f684f51ull);
    EXPECT_EQ(t.Shadows, 0x29cb287740de2489ull);
    EXPECT_EQ(t.Bumpness, 0xebb9516af0ed1df3ull);
    EXPECT_EQ(t.Clouds, 0x8cb4f66bc10bb84bull);
    EXPECT_EQ(t.Texture, 0x53541787f3d7c905ull);
    EXPECT_EQ(t.Slopes, 0x57881f425e6f13a3ull);
    EXPECT_EQ(t.ColorMap, 0x9cdfd39641ca1bcdull);
    EXPECT_EQ(t.Light, 0x52b62cce3a768b00ull);

    // The colour field spans exactly 0..16320; every cell is marked and lies under its shadow line.
    int32_t least = 1 << 20, greatest = -(1 << 20);
    for (int32_t i = 0; i < kMapCells; ++i) {
        const MapCell& cell = heightmap()[i];
        least = std::min<int32_t>(least, cell.ColorValue);
        greatest = std::max<int32_t>(greatest, cell.ColorValue);
        ASSERT_GE(cell.ShadowHeight, cell.Height) << i;
        ASSERT_EQ(cell.ShadeMark, 255) << i;
    }
    // The colour field reaches both ends of its range: 0 at the least and 16320 (255 · 64) at the
    // greatest.
    EXPECT_EQ(least, 0);
    EXPECT_EQ(greatest, 16320);

    // Slopes are the wrapped central differences of the texture, a quarter of them, in bytes.
    const DetailTexel* tex = detailtexture();
    // Every 97th row is sampled across all its columns. At x = 0 and at the last column,
    // CellIndexInt is handed x - 1 and x + 1, so the test also checks that the neighbours wrap.
    // The difference times 32 / 128 truncates toward zero before narrowing: 10 gives 2, and -10
    // gives -2.
    for (int32_t y = 0; y < kMapSize; y += 97)
        for (int32_t x = 0; x < kMapSize; ++x) {
            const DetailSlope& s = detailslopes()[CellIndexInt(x, y)];
            // Two of the slope fields are checked: BaseX along x from Base, and AmpY along y from
            // Amplitude.
            EXPECT_EQ(s.BaseX, static_cast<int8_t>((tex[CellIndexInt(x + 1, y)].Base - tex[CellIndexInt(x - 1, y)].Base) * 32 / 128));
            EXPECT_EQ(s.AmpY, static_cast<int8_t>((tex[CellIndexInt(x, y + 1)].Amplitude - tex[CellIndexInt(x, y - 1)].Amplitude) * 32 / 128));
        }
}

// Every line of a frame has the kind a program's --quiet chooses by: the
// stages' lines are progress and the missing colour map a notice, which a
// viewer keeps; the empty line of every pass and the timing line are the
// frame's own, which it drops.
TEST_F(SynthesisTest, EveryLineOfAFrameHasItsKind) {
    // The port is 8 columns by 4 rows. Its own trace is discarded.
    CaptureTrace([] { renderport(0, 8, 4); });
    // The two counts vary from run to run, so the timing line is matched by pattern rather than by
    // text.
    const std::regex timing("Clocks per frame:[0-9]+ per pixel:[0-9]+\n");
    for (int frame = 0; frame < 2; ++frame) {
        SCOPED_TRACE(frame);
        // The capture collects every line printed while it lives. str() with no argument returns
        // all of them in order, and str(kind) returns only those of one TraceKind.
        TraceCapture capture;
        renderframe();
        const std::string all = capture.str();
        // The first frame synthesises every stage. The second finds every mark set and prints only
        // the empty line before its timing.
        const std::string before = frame == 0 ? kFirstPass : "\n";
        ASSERT_EQ(all.substr(0, before.size()), before);
        EXPECT_TRUE(std::regex_match(all.substr(before.size()), timing)) << all;
        const std::string frameLines = capture.str(TraceKind::Frame);
        ASSERT_EQ(frameLines.substr(0, 1), "\n");
        EXPECT_TRUE(std::regex_match(frameLines.substr(1), timing)) << frameLines;
        // The progress lines are kFirstPass without its empty line and without the notice.
        EXPECT_EQ(capture.str(TraceKind::Progress),
                  frame == 0 ? "generating landscape done.\nshading landscape\nGenerating surface bumpness map\n"
                               "preparing clouds simulator 4 3 2 1 0 ,done\nCalculating lightness tables,done.\n"
                               "generating textures...done.\n"
                             : "");
        EXPECT_EQ(capture.str(TraceKind::Notice), frame == 0 ? "Colormap unspecified,using default colormap.\n" : "");
        // Neither frame prints any guard, info or message line.
        EXPECT_EQ(capture.str(TraceKind::Guard) + capture.str(TraceKind::Info) + capture.str(TraceKind::Message), "");
    }
}

// The renderer's paired tables follow the ones they are made from.
void ExpectPairedTablesMatch() {
    // Each pair must hold its cell's texel and slope byte for byte.
    const DetailPair* pairs = WorldTables().DetailPairs;
    for (int32_t i = 0; i < kMapCells; ++i) {
        ASSERT_EQ(std::memcmp(&pairs[i].Texel, &detailtexture()[i], sizeof(DetailTexel)), 0) << i;
        ASSERT_EQ(std::memcmp(&pairs[i].Slope, &detailslopes()[i], sizeof(DetailSlope)), 0) << i;
    }
    const LightSum* sums = WorldTables().LightSums;
    for (int32_t i = 0; i < kLightTableEntries; ++i) {
        const RGBf sun = sunlighttable()[i], sky = skylighttable()[i];
        // The sums store blue, green and red in that order, the reverse of RGBf, with the fourth
        // channel 0. Each sum is formed in double from the two floats, and the exact comparison
        // needs the same additions.
        ASSERT_EQ(sums[i].Channel[0], static_cast<double>(sun.B) + sky.B) << i;
        ASSERT_EQ(sums[i].Channel[1], static_cast<double>(sun.G) + sky.G) << i;
        ASSERT_EQ(sums[i].Channel[2], static_cast<double>(sun.R) + sky.R) << i;
        ASSERT_EQ(sums[i].Channel[3], 0.0) << i;
    }
}

TEST_F(SynthesisTest, SeedDecidesTheLandscapeAndTheSunRebuildsOnlyItsStages) {
    std::memset(WorldTables().ColorMap, 0, sizeof(uint32_t) * kColorMapEntries);
    Synthesize();
    const Tables seed0 = HashTables();

    // A new seed with every mark cleared but the colour map's, as the r key does.
    CaptureTrace([] { setseed(1); });
    invalidateall();
    // The colour-map mark is restored after invalidateall, so the pass prints every stage line but
    // not the notice.
    World().Marks.ColorMapPresent = true;
    EXPECT_EQ(Synthesize(),
              "generating landscape done.\nshading landscape\nGenerating surface bumpness map\n"
              "preparing clouds simulator 4 3 2 1 0 ,done\n\nCalculating lightness tables,done.\n"
              "generating textures...done.\n");
    const Tables seed1 = HashTables();
    ExpectPairedTablesMatch();
    EXPECT_NE(seed1.Heights, seed0.Heights);
    EXPECT_NE(seed1.Clouds, seed0.Clouds);
    EXPECT_NE(seed1.Texture, seed0.Texture);
    // The colour map and the light tables come out the same under the new seed, while the
    // landscape, clouds and texture change.
    EXPECT_EQ(seed1.ColorMap, seed0.ColorMap);
    EXPECT_EQ(seed1.Light, seed0.Light);

    CaptureTrace([] { setseed(0); });
    invalidateall();
    Synthesize();
    // Going back to seed 0 reproduces every hash, which shows that synthesis is deterministic.
    EXPECT_EQ(HashTables(), seed0);

    // A new sun: shadows and light tables only.
    setsunpos(0, 0.6f);
    // After the sun moves, only the shadow and light-table stages print, with the empty line
    // between them.
    EXPECT_EQ(Synthesize(), "shading landscape\n\nCalculating lightness tables,done.\n");
    const Tables sun = HashTables();
    ExpectPairedTablesMatch();
    EXPECT_NE(sun.Shadows, seed0.Shadows);
    EXPECT_NE(sun.Light, seed0.Light);
    EXPECT_EQ(sun.Heights, seed0.Heights);
    EXPECT_EQ(sun.ColorValues, seed0.ColorValues);
    EXPECT_EQ(sun.Bumpness, seed0.Bumpness);
    EXPECT_EQ(sun.Clouds, seed0.Clouds);
    EXPECT_EQ(sun.Texture, seed0.Texture);
    EXPECT_EQ(sun.ColorMap, seed0.ColorMap);
}

// Everything a pass leaves behind: its output, its tables, the paired ones and the generator.
struct PassResult {
    std::string Output;
    Tables Hashes;
    // Pairs and Sums hash the paired tables. ShadeMarks hashes the one per-cell field that
    // HashTables skips.
    uint64_t Pairs, Sums, ShadeMarks;
    // The generator's state after the pass is included, so a worker count that drew a different
    // number of values would show up here even if the tables matched.
    uint32_t RandomState;
    bool operator==(const PassResult&) const = default;
};

// The order is fixed: worker count, then seed, then marks, then the pass. setseed comes before the
// marks are written.
PassResult RunPass(int workers, int32_t seed, const StageMarks& marks) {
    setworkercount(workers);
    CaptureTrace([seed] { setseed(seed); });
    World().Marks = marks;
    PassResult r;
    r.Output = CaptureTrace([] { synthesize(); });
    r.Hashes = HashTables();
    r.Pairs = Fnv(WorldTables().DetailPairs, sizeof(DetailPair) * kMapCells);
    r.Sums = Fnv(WorldTables().LightSums, sizeof(LightSum) * kLightTableEntries);
    uint64_t marksHash = 14695981039346656037ull;
    for (int32_t i = 0; i < kMapCells; ++i) marksHash = Fnv(&heightmap()[i].ShadeMark, 1, marksHash);
    r.ShadeMarks = marksHash;
    r.RandomState = state().RandomState;
    return r;
}

// The stages share their work out over the worker pool; what they make must
// not depend on how many workers there are, nor on whether the finest fractal
// level runs in AVX2. The partial passes start their fractal runs at other
// points of the generator's sequence.
TEST_F(SynthesisTest, EveryWorkerCountAndFormMakesTheSameTables) {
    // The worker count is restored at the end, so later tests run with the count they started
    // with.
    const int saved = workercount();
    // A value-initialised StageMarks has every mark false, so every stage runs.
    const StageMarks all{};
    const StageMarks cloudsAndTextures{true, true, true, false, true, false, true, true};
    const StageMarks landscapeAndColorMap{false, false, false, true, true, true, false, true};
    struct Row {
        int32_t Seed;
        const StageMarks* Marks;
    };
    std::vector<Row> rows = {{0, &all}, {3, &cloudsAndTextures}, {7, &all}, {-123456789, &all},
                             {3, &landscapeAndColorMap}};
    std::vector<int> counts = {2, 3, 7};
#if defined(__SANITIZE_THREAD__)
    // Twenty times slower under ThreadSanitizer, which needs only the threads' interplay.
    rows.resize(2);
    counts = {3};
#endif
    for (const Row& row : rows) {
        SCOPED_TRACE(row.Seed);
        // The single-worker pass is the reference that every other count and form must match
        // exactly.
        const PassResult one = RunPass(1, row.Seed, *row.Marks);
        for (int workers : counts) {
            SCOPED_TRACE(workers);
            EXPECT_EQ(RunPass(workers, row.Seed, *row.Marks), one);
        }
        // AVX2 is turned off for two passes and then back on, so later rows and tests see it
        // allowed again.
        AllowAvx2(false);
        EXPECT_EQ(RunPass(1, row.Seed, *row.Marks), one) << "without AVX2";
        EXPECT_EQ(RunPass(2, row.Seed, *row.Marks), one) << "without AVX2";
        AllowAvx2(true);
    }
    setworkercount(saved);
    // After the count is restored, a full seed-0 pass still prints exactly kFirstPass.
    EXPECT_EQ(RunPass(2, 0, all).Output, kFirstPass);
}

// Heights from the whole 16-bit range, extremes side by side: roughness that
// wraps in 16 bits and bumpness below 0 or above 255 come out the same from
// the vector form as from the plain one.
TEST_F(SynthesisTest, BumpnessOfWildHeightsIsTheSameInEveryForm) {
    uint32_t r = 12345;
    for (int32_t i = 0; i < kMapCells; ++i) {
        r = r * 1103515245u + 12345u;
        // The top four bits choose the height: 0..2 give the greatest int16, 3..5 the least, and
        // 6..15 take bits 8..23. About three cells in eight are extremes, so extremes often sit
        // side by side.
        const int32_t pick = static_cast<int32_t>(r >> 28);
        const int16_t h = pick < 3 ? int16_t{32767} : pick < 6 ? int16_t{-32768} : static_cast<int16_t>(r >> 8);
        // Height and the next field both take h, and every other field is zeroed.
        heightmap()[i] = MapCell{h, h, 0, {0, 0, 0, 0}, 0, 0};
    }
    // bumps[1] holds the AVX2 result and bumps[0] the plain one.
    std::vector<uint8_t> bumps[2];
    for (bool vector : {true, false}) {
        AllowAvx2(vector);
        OnlyStale(false, true, false);
        Synthesize();
        for (int32_t i = 0; i < kMapCells; ++i) bumps[vector].push_back(heightmap()[i].Bumpness);
    }
    AllowAvx2(true);
    EXPECT_TRUE(bumps[0] == bumps[1]);
    // More than 1000 cells at 255 shows that the upper clamp was reached, not merely allowed for.
    EXPECT_GT(std::count(bumps[0].begin(), bumps[0].end(), uint8_t{255}), 1000);
}

TEST_F(SynthesisTest, FlatMapIsLitSmoothAndEvenlyLit) {
    FlattenMap(640);
    // Setting every shadow to -1 means the stage must rewrite each cell. A flat map at 640 should
    // shade each cell at its own height.
    for (int32_t i = 0; i < kMapCells; ++i) heightmap()[i].ShadowHeight = -1;
    OnlyStale(true, true, true);
    EXPECT_EQ(Synthesize(), "shading landscape\nGenerating surface bumpness map\n\nCalculating lightness tables,done.\n");
    for (int32_t i = 0; i < kMapCells; ++i) {
        const MapCell& cell = heightmap()[i];
        ASSERT_EQ(cell.ShadowHeight, 640) << i;
        ASSERT_EQ(cell.Bumpness, 0) << i;
        ASSERT_EQ(cell.ShadeMark, 255) << i;
    }
    const double e = state().SunElevation;
    const RGBf& sun = sunlighttable()[0];
    const RGBf& sky = skylighttable()[0];
    // The expected value is sin(e) in double, times the float factor, cast to float. The exact
    // comparison requires the engine to round the same way.
    EXPECT_EQ(sun.R, static_cast<float>(std::sin(e) * 0.9f));
    EXPECT_EQ(sun.G, static_cast<float>(std::sin(e) * 0.85f));
    EXPECT_EQ(sun.B, static_cast<float>(std::sin(e) * 0.8f));
    EXPECT_EQ(sky.R, 0.1f);
    EXPECT_EQ(sky.G, 0.12f);
    EXPECT_EQ(sky.B, 0.14f);
}

TEST_F(SynthesisTest, LightTablesFollowTheSlope) {
    // All three light colours are white, so the tables show the geometry alone.
    setsunlightcolor(1, 1, 1);
    setreverselightcolor(1, 1, 1);
    setabovelightcolor(1, 1, 1);
    OnlyStale(false, false, true);
    Synthesize();
    const double e = state().SunElevation;
    // The index packs the slopes' low bytes: (ny & 255) · 256 + (nx & 255). For example, nx = -20
    // and ny = 90 give 90 · 256 + 236 = 23276.
    auto entry = [](int32_t nx, int32_t ny) { return ((ny & 255) << 8) + (nx & 255); };
    struct Row {
        int32_t NX, NY;
    };
    for (const Row& row : {Row{32, 0}, Row{-128, 0}, Row{-20, 90}, Row{127, -128}, Row{0, 64}}) {
        SCOPED_TRACE(row.NX);
        // The normal is (nx, ny, 32), and q is its length, since 32² = 1024. The sun direction is
        // (cos e, 0, sin e). Sun light is that cosine clamped at 0. Sky light is the normal's
        // upward part 32 / q, plus the clamped light from the opposite side.
        const double q = std::sqrt(row.NX * row.NX + row.NY * row.NY + 1024.0);
        const double towardsSun = (row.NX * std::cos(e) + 32 * std::sin(e)) / q;
        const int32_t i = entry(row.NX, row.NY);
        EXPECT_NEAR(sunlighttable()[i].R, std::max(0.0, towardsSun), 1e-6);
        EXPECT_NEAR(skylighttable()[i].G, 32 / q + std::max(0.0, -towardsSun), 1e-6);
    }
    // Ground rising along +x leans towards the sun, which stands on the side of decreasing x.
    EXPECT_GT(sunlighttable()[entry(32, 0)].R, sunlighttable()[entry(0, 0)].R);
    EXPECT_EQ(sunlighttable()[entry(-128, 0)].R, 0.0f);
}

TEST_F(SynthesisTest, APeakCastsAFallingShadowAlongX) {
    FlattenMap(0);
    // A height unit is 64, so 640 is ten units. A slope of 0.5 drops 32 per cell: 640 - 32k
    // reaches 0 at k = 20. The row below stays at 0, so the shadow runs along x only.
    Cell(100, 200).Height = 640;  // 10 height units
    setsunpos(0, static_cast<float>(std::atan(0.5)));  // the shadow line falls half a unit per cell
    OnlyStale(true, false, false);
    EXPECT_EQ(Synthesize(), "shading landscape\n\n");
    for (int32_t x = 0; x < kMapSize; ++x) {
        SCOPED_TRACE(x);
        const int32_t k = x - 100;
        const int32_t expected = k >= 0 && k < 20 ? 640 - 32 * k : 0;
        ASSERT_EQ(Cell(x, 200).ShadowHeight, expected);
        ASSERT_EQ(Cell(x, 201).ShadowHeight, 0);
    }
}

TEST_F(SynthesisTest, ShadowsWrapAroundTheRow) {
    FlattenMap(0);
    // 320 is five units, so the shadow falls 32 per cell over ten cells. Past x = 1023 the row
    // continues from its start, which Cell is handed as x values beyond the row.
    Cell(1020, 7).Height = 320;  // five units: shadows ten cells, six of them past the edge
    setsunpos(0, static_cast<float>(std::atan(0.5)));
    OnlyStale(true, false, false);
    Synthesize();
    for (int32_t x = 1020; x < 1030; ++x) EXPECT_EQ(Cell(x, 7).ShadowHeight, 320 - 32 * (x - 1020)) << x;
    EXPECT_EQ(Cell(1030, 7).ShadowHeight, 0);
}

TEST_F(SynthesisTest, VerticalSunsDoNotOverflow) {
    FlattenMap(0);
    // Next to each other are a very high and a very low cell. With a near-vertical sun, no cell
    // shadows another, so every shadow equals its own height.
    Cell(5, 5).Height = 30000;
    Cell(6, 5).Height = -30000;
    OnlyStale(true, false, false);
    setsunpos(0, std::nextafter(1.5707964f, 0.0f));  // just below a right angle: the slope saturates
    Synthesize();
    for (int32_t i = 0; i < kMapCells; ++i) ASSERT_EQ(heightmap()[i].ShadowHeight, heightmap()[i].Height) << i;
    // Degenerate elevations are checked only for the pass finishing.
    for (float e : {-1.5707964f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), 1e30f}) {
        setsunpos(0, e);
        Synthesize();
    }
}

TEST_F(SynthesisTest, BumpnessOfASpike) {
    FlattenMap(0);
    Cell(500, 500).Height = 64;
    OnlyStale(false, true, false);
    EXPECT_EQ(Synthesize(), "Generating surface bumpness map\n\n");
    // Roughness: 849 at the spike, 212 at its diagonal neighbours, 0 elsewhere.
    EXPECT_EQ(Cell(500, 500).Bumpness, 255);  // 424 + 848 / 24, capped
    EXPECT_EQ(Cell(501, 500).Bumpness, 106);  // (0 + 1273 / 6) / 2
    EXPECT_EQ(Cell(501, 501).Bumpness, 141);  // 212 / 2 + 849 / 24
    EXPECT_EQ(Cell(502, 502).Bumpness, 8);    // 212 / 24
    EXPECT_EQ(Cell(503, 500).Bumpness, 0);
}

TEST_F(SynthesisTest, BumpnessPreviewShowsTheColourFieldColumnByColumn) {
    FlattenMap(0);
    for (int32_t y = 0; y < 4; ++y)
        for (int32_t x = 0; x < 1024; ++x) Cell(x, y).ColorValue = static_cast<int16_t>(64 * (x + 10 * y) + 63);
    CaptureTrace([] { renderport(0, 6, 3); });
    std::vector<int32_t> columns;
    setcolumncallback(
        [](int32_t first, int32_t end, void* user) {
            // Each callback covers a single column, and the user pointer carries the vector that
            // records it.
            EXPECT_EQ(end, first + 1);
            static_cast<std::vector<int32_t>*>(user)->push_back(first);
        },
        &columns);
    OnlyStale(false, true, false);
    Synthesize();
    EXPECT_EQ(columns, (std::vector<int32_t>{0, 1, 2, 3, 4, 5}));
    for (int32_t x = 0; x < 6; ++x)
        for (int32_t y = 0; y < 3; ++y) {
            const uint32_t g = static_cast<uint32_t>(x + 10 * y);
            // The pixels are stored column by column: column x, row y sits at x · height + y.
            EXPECT_EQ(state().ImagePixels[x * 3 + y], g * 0x010101u) << x << "," << y;
        }
}

TEST_F(SynthesisTest, PreviewOfAPortWiderThanTheMapStopsAtTheMap) {
    FlattenMap(0);
    CaptureTrace([] { renderport(0, 1030, 2); });
    // The last pixel, column 1029 of row 1, carries a marker. The callback still fires for all
    // 1030 columns, but that pixel must be left untouched.
    World().ImagePixels.back() = 0xABCDEF;
    int calls = 0;
    setcolumncallback([](int32_t, int32_t, void* user) { ++*static_cast<int*>(user); }, &calls);
    OnlyStale(false, true, false);
    Synthesize();
    EXPECT_EQ(calls, 1030);
    EXPECT_EQ(state().ImagePixels.back(), 0xABCDEFu);
}

TEST_F(SynthesisTest, NormalizeSpreadsTheDifferenceOverTheBands) {
    FlattenMap(0);
    for (int32_t y = 0; y < kMapSize; ++y)
        for (int32_t x = 0; x < kMapSize; ++x) {
            Cell(x, y).Height = static_cast<int16_t>(x);
            // The difference between the two is x - x / 2, which runs from 0 at x = 0 to 512 at x
            // = 1023. It is scaled by 16320 / 512 = 31.875, so x = 512 gives 256 · 31.875 = 8160.
            Cell(x, y).ColorValue = static_cast<int16_t>(x / 2);
        }
    normalizecolorfield();  // differences 0..512
    EXPECT_EQ(Cell(0, 0).ColorValue, 0);
    EXPECT_EQ(Cell(1023, 5).ColorValue, 16320);
    EXPECT_EQ(Cell(512, 5).ColorValue, 8160);
    EXPECT_EQ(Cell(3, 5).ColorValue, 64);  // difference 2: 2 * 31.875 rounds to 64
}

TEST_F(SynthesisTest, NormalizeSubtractsIn16Bits) {
    FlattenMap(0);
    Cell(9, 9).Height = 32767;
    // Every other cell has difference 0, which makes 0 the greatest difference, so those cells
    // take 16320.
    Cell(9, 9).ColorValue = -1;  // 32768 wraps to the least value
    normalizecolorfield();
    EXPECT_EQ(Cell(9, 9).ColorValue, 0);
    EXPECT_EQ(Cell(10, 9).ColorValue, 16320);
}

TEST_F(SynthesisTest, NormalizeWithoutSpreadGivesTheLowestBand) {
    FlattenMap(300);
    // Every difference is 200, so the field has no spread, and every cell takes the lowest band,
    // 0.
    for (int32_t i = 0; i < kMapCells; ++i) heightmap()[i].ColorValue = 100;
    normalizecolorfield();
    for (int32_t i = 0; i < kMapCells; ++i) ASSERT_EQ(heightmap()[i].ColorValue, 0) << i;
}

TEST_F(SynthesisTest, DefaultColorMapIsWhiteWhenFlatAndNoisyGreyWhenSteep) {
    // A marker fills the whole table, so any entry the default map does not write keeps 0x5A5A5A.
    std::vector<uint32_t> sentinel(kColorMapEntries, 0x5A5A5Au);
    setcolormap(sentinel.data());
    CaptureTrace([] { setseed(12345); });
    // Only the colour-map mark is clear, so the pass prints the empty line followed by the notice.
    World().Marks = StageMarks{true, true, true, true, true, true, false, true};
    EXPECT_EQ(Synthesize(), "\nColormap unspecified,using default colormap.\n");
    EXPECT_TRUE(state().Marks.ColorMapPresent);

    // Resetting the generator to the seed replays the draws. Each steep entry takes three draws,
    // for blue, green and red in that order.
    World().RandomState = 12345;  // the same draws, in the same order
    for (uint32_t r = 0; r < 256; ++r)
        for (uint32_t c = 0; c < 256; ++c) {
            uint32_t expected = 0xFFFFFFu;
            // Column c counts as steep once it passes r / 4 + 5. For example, in row 40 columns up
            // to 15 are white and noise starts at 16.
            if (c > r / 4 + 5) {
                const uint32_t b = randomint(5), g = randomint(5), red = randomint(5);
                expected = 0x808080u + b + 256 * g + 65536 * red;
            }
            ASSERT_EQ(colormap()[r * 256 + c], expected) << r << "," << c;
        }
    // Entries beyond the first 256 · 256 keep the marker.
    for (int32_t i = 256 * 256; i < kColorMapEntries; ++i) ASSERT_EQ(colormap()[i], 0x5A5A5Au) << i;
}

} // namespace
} // namespace qn::test
