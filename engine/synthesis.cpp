// Landscape synthesis: rebuilds every derived table whose stage mark is stale.
// Everything is deterministic: the random generator restarts from the seed on
// every pass and numbers are drawn in a fixed order. A stage's work is shared
// out over the worker pool (its fractal runs, its rows in bands) and the
// busiest loops have AVX2 forms (synthesis_avx2.cpp) beside the plain ones
// here; the progress lines are printed by the calling thread. No worker count
// and no form changes a byte.
#include <cmath>
#include <cstdint>

#include "base/trace.h"
#include "engine/cpu.h"
#include "engine/fixed.h"
#include "engine/simd.h"
#include "engine/synthesis_avx2.h"
#include "engine/synthesis_rows.h"
#include "engine/workers.h"
#include "engine/world.h"

namespace qn {

namespace {

using namespace synthesis;

using Amplitudes = float[10];  // one per level; level L has step 2^(L+1)

constexpr Amplitudes kHeightAmp = {0.2f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.0f, 0.0f, 0.0f};
constexpr Amplitudes kColorNoiseAmp = {0.0f, 0.2f, 0.2f, 0.2f, 0.2f, 0.3f, 0.1f, 0.05f, 0.0f, 0.0f};
constexpr Amplitudes kCloudAmp[4] = {
    {0.3f, 0.5f, 0.75f, 0.5f, 0.5f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f},
    {0.3f, 0.5f, 0.6f, 0.5f, 0.1f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f},
    {0.7f, 0.7f, 0.7f, 0.7f, 0.6f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f},
    {0.3f, 0.7f, 0.7f, 0.5f, 0.4f, 0.1f, 0.2f, 0.1f, 0.1f, 0.0f},
};
constexpr Amplitudes kDetailBaseAmp = {0.01f, 0.02f, 0.02f, 0.02f, 0.02f, 0.01f, 0.0f, 0.0f, 0.0f, 0.0f};
constexpr Amplitudes kDetailAmplitudeAmp = {0.4f, 0.45f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.0f, 0.0f};

// Work fields: a stage's fractal runs go one to a field, so that they can run
// at once; the bumpness stage borrows the first as its roughness grid, since no
// two stages run at once.
constexpr int kFields = 4;
using Field = int16_t[kMapCells];
Field* const Fields = static_cast<Field*>(HugePages(sizeof(Field) * kFields));
int16_t* const Scratch = Fields[0];

inline int32_t At(int32_t x, int32_t y) { return CellIndexInt(x, y); }

// The map's rows in bands of kBandRows, the unit of the row-by-row stages'
// parallel work: each band's cells are written by one task only. The bodies
// capture by reference: g++ 12 at -O2 was seen to drop the float32 rounding
// (F32) of a double that a lambda captured by copy.
constexpr int32_t kBandRows = 16;
constexpr int kBands = kMapSize / kBandRows;

template <typename Body>  // body(first row, end row)
void ForBands(const Body& body) {
    RunParallel(kBands, [&](int band) { body(band * kBandRows, (band + 1) * kBandRows); });
}



// One row of one fractal pass: points x0, x0 + step, ... of row y, each the
// mean of four neighbours at distance h (the diagonal ones or the axis ones)
// plus noise in -a..a. No point of a pass reads another point of the same
// pass, so the order of the arithmetic is free; the draws keep their order.
template <bool Diagonal>
void FractalRow(int16_t* f, int32_t y, int32_t x0, int32_t step, int32_t h, int32_t a, Lcg& rng) {
    const int16_t* up = f + ((y - h) & (kMapSize - 1)) * kMapSize;
    const int16_t* down = f + ((y + h) & (kMapSize - 1)) * kMapSize;
    int16_t* row = f + y * kMapSize;
    const uint32_t n = static_cast<uint32_t>(2 * a + 1);
    auto mean = [=](int32_t x) { return Mean<Diagonal>(up, row, down, x, h, a); };
    int32_t x = x0;
    uint32_t s = rng.State;
    for (; x + 3 * step < kMapSize; x += 4 * step) {
        const uint32_t s1 = Lcg::kMul1 * s + Lcg::kAdd1;
        const uint32_t s2 = Lcg::kMul2 * s + Lcg::kAdd2;
        const uint32_t s3 = Lcg::kMul3 * s + Lcg::kAdd3;
        s = Lcg::kMul4 * s + Lcg::kAdd4;
        row[x] = static_cast<int16_t>(mean(x) + Lcg::Scaled(s1, n));
        row[x + step] = static_cast<int16_t>(mean(x + step) + Lcg::Scaled(s2, n));
        row[x + 2 * step] = static_cast<int16_t>(mean(x + 2 * step) + Lcg::Scaled(s3, n));
        row[x + 3 * step] = static_cast<int16_t>(mean(x + 3 * step) + Lcg::Scaled(s, n));
    }
    for (; x < kMapSize; x += step) {
        s = Lcg::kMul1 * s + Lcg::kAdd1;
        row[x] = static_cast<int16_t>(mean(x) + Lcg::Scaled(s, n));
    }
    rng.State = s;
}





// Draws of one fractal run: each level, whatever its amplitudes, draws once
// for every point of its four passes, 6 (kMapSize / step)^2 in all. A run's
// start state is therefore known without running the ones before it.
constexpr uint64_t FractalDraws() {
    uint64_t draws = 0;
    for (int32_t step = kMapSize; step >= 2; step /= 2) {
        const uint64_t perRow = kMapSize / step;
        draws += 6 * perRow * perRow;
    }
    return draws;
}

// Diamond-square fractal on the 1024 x 1024 torus into f, from generator state `start`.
void Fractal(const Amplitudes& amp, int16_t* f, uint32_t start) {
    f[0] = 0;
    Lcg rng{start};
    for (int32_t step = kMapSize, level = 9; step >= 2; step /= 2, --level) {
        const int32_t half = step / 2;
        const double base = static_cast<double>(amp[level]) * kHeightSteps * step;
        const int32_t a = RoundToInt32(F32(base));
        const int32_t a2 = RoundToInt32(F32(base * 0.7071067811865476));

        // The two finest levels, seven eighths of the points, have vector forms.
        FractalRowForm diagonal = nullptr, axis = nullptr;
#if QN_AVX2_FORMS
        if (step <= 4 && UseAvx2()) {
            diagonal = FractalRowAvx2(true, step);
            axis = FractalRowAvx2(false, step);
        }
#endif
        auto rowOf = [&](auto form, auto plain, int32_t y, int32_t x0, int32_t amp) {
            if (form) form(f, y, x0, amp, rng);
            else plain(f, y, x0, step, half, amp, rng);
        };
        for (int32_t y = half; y < kMapSize; y += step) rowOf(diagonal, FractalRow<true>, y, half, a);   // centres
        for (int32_t y = 0; y < kMapSize; y += step) rowOf(diagonal, FractalRow<true>, y, 0, a2);        // corners
        for (int32_t y = 0; y < kMapSize; y += half)                                                      // edges
            rowOf(axis, FractalRow<false>, y, (y / half) % 2 == 0 ? half : 0, a2);
        for (int32_t y = 0; y < kMapSize; y += half)                                                      // corners and centres again
            rowOf(axis, FractalRow<false>, y, (y / half) % 2 == 0 ? 0 : half, a2);
    }
}

// The fractal runs amps[0..count) into Fields[0..count), at once: run i starts
// where the generator stands after the runs before it, as if they ran in turn.
void Fractals(const Amplitudes* const* amps, int count) {
    const uint32_t start = World().RandomState;
    RunParallel(count, [&](int i) { Fractal(*amps[i], Fields[i], Lcg::Jump(start, i * FractalDraws())); });
    World().RandomState = Lcg::Jump(start, count * FractalDraws());
}

// Halves to even without a library call, for values well inside the int32
// range: adding and taking away 1.5 * 2^52 leaves the double rounded to an
// integer in the default rounding mode.
inline int32_t RoundNear(double v) {
    constexpr double kShift = 6755399441055744.0;
    return static_cast<int32_t>((v + kShift) - kShift);
}

// High ground keeps its height; ground far below 0 is pulled up towards 0.
inline int16_t SoftFloor(int32_t h) {
    const double v = 0.5 * h * (1.0 + h / std::sqrt(static_cast<double>(h) * h + 3200.0 * 3200.0));
    return static_cast<int16_t>(RoundNear(F32(v)));
}



// Scales the colour values from least..greatest onto 0..16320.
void SpreadColorField(int32_t least, int32_t greatest) {
    MapCell* map = WorldTables().HeightMap;
    // A field without spread has no scale; it becomes the lowest colour band.
    if (greatest == least) {
        for (int32_t i = 0; i < kMapCells; ++i) map[i].ColorValue = 0;
        return;
    }
    const double scale = F32(16320.0 / (greatest - least));
    const double offset = F32(-scale * least);
    ForBands([&](int32_t first, int32_t end) {
        for (int32_t i = first * kMapSize; i < end * kMapSize; ++i)
            map[i].ColorValue = static_cast<int16_t>(RoundNear(map[i].ColorValue * scale + offset));
    });
}

// ColorValue := Height - noise(i) for every cell i, in 16 bits; returns the range.
template <typename Noise>
void SubtractColorNoise(Noise noise, int32_t& least, int32_t& greatest) {
    MapCell* map = WorldTables().HeightMap;
    int32_t bandLeast[kBands], bandGreatest[kBands];
    ForBands([&](int32_t first, int32_t end) {
        int32_t lo = 32767, hi = -32768;
        for (int32_t i = first * kMapSize; i < end * kMapSize; ++i) {
            const int16_t v = static_cast<int16_t>(map[i].Height - noise(i));
            map[i].ColorValue = v;
            lo = v < lo ? v : lo;
            hi = v > hi ? v : hi;
        }
        bandLeast[first / kBandRows] = lo;
        bandGreatest[first / kBandRows] = hi;
    });
    least = 32767;
    greatest = -32768;
    for (int band = 0; band < kBands; ++band) {
        least = bandLeast[band] < least ? bandLeast[band] : least;
        greatest = bandGreatest[band] > greatest ? bandGreatest[band] : greatest;
    }
}

void Landscape() {
    Trace(TraceKind::Progress, "generating landscape ", true);
    MapCell* map = WorldTables().HeightMap;
    const Amplitudes* const amps[] = {&kHeightAmp, &kColorNoiseAmp};
    Fractals(amps, 2);
    [[maybe_unused]] const bool vector = UseAvx2();   // no AVX2 forms off x86
    ForBands([&](int32_t first, int32_t end) {
        for (int32_t y = first; y < end; ++y) {
            const int32_t at = y * kMapSize;
#if QN_AVX2_FORMS
            if (vector) SoftFloorRowAvx2(Fields[0] + at, map + at);
            else
#endif
            for (int32_t x = 0; x < kMapSize; ++x) map[at + x].Height = SoftFloor(Fields[0][at + x]);
        }
    });
    int32_t least, greatest;
    SubtractColorNoise([](int32_t i) { return Fields[1][i]; }, least, greatest);
    SpreadColorField(least, greatest);
    Trace(TraceKind::Progress, "done.\n");
    StageMarks& marks = World().Marks;
    marks.LandscapePresent = true;
    marks.ShadowsDone = false;
    marks.BumpnessDone = false;
}

// The sun shines along +x: each row keeps a falling shadow line S (a
// StepFixed height, falling by slope per cell). S is 64-bit so that a near-vertical sun, whose slope
// saturates at the int32 range, cannot overflow it.
void Shadows() {
    Trace(TraceKind::Progress, "shading landscape\n");
    const int64_t slope =
        -static_cast<int64_t>(RoundToInt32(std::tan(static_cast<double>(World().SunElevation)) * kHeightUnitSteps));
    MapCell* map = WorldTables().HeightMap;
    ForBands([&](int32_t first, int32_t end) {
        for (int32_t y = first; y < end; ++y) {
            MapCell* row = map + y * kMapSize;
            int64_t s = -10000 * int64_t{kFracUnit};   // below every height
            // The sweep goes round the row up to twice; past the first lap a new
            // maximum means the rest matches the first lap already.
            for (int32_t x = 0; x < 2 * kMapSize; ++x) {
                MapCell& cell = row[x & (kMapSize - 1)];
                const int64_t h = static_cast<int64_t>(cell.Height) * kFracUnit;
                if (h > s) {
                    s = h;
                    if (x > 1025) break;
                }
                cell.ShadowHeight = static_cast<int16_t>(s / kFracUnit);
                s += slope;
                cell.ShadeMark = 255;
            }
        }
    });
    World().Marks.ShadowsDone = true;
}

void BumpnessPreview() {
    WorldState& w = World();
    if (w.ImagePixels.empty()) return;
    const int32_t width = w.Port.Width;
    const int32_t height = w.Port.Height;
    const MapCell* map = WorldTables().HeightMap;
    uint32_t* pixels = w.ImagePixels.data();
    const int32_t nx = width < kMapSize ? width : kMapSize;
    const int32_t ny = height < kMapSize ? height : kMapSize;
    for (int32_t y = 0; y < ny; ++y)
        for (int32_t x = 0; x < nx; ++x) {
            const int32_t g = map[At(x, y)].ColorValue / 64;
            pixels[static_cast<size_t>(x) * height + y] = static_cast<uint32_t>(g) * 0x010101u;
        }
    if (w.ColumnDone != nullptr)
        for (int32_t x = 0; x < width; ++x) w.ColumnDone(x, x + 1, w.ColumnDoneUser);
}

// Roughness of a cell whose height differs by d from the mean of its diagonal neighbours.
inline int16_t Roughness(double d) {
    const double p1 = F32(2.0 * d * d);
    const double p2 = F32(0.015625 * std::sqrt(p1));
    const double p3 = F32(600.0 * p2);
    return static_cast<int16_t>(RoundNear(p3));
}

// One row of roughness from the cell heights of the rows below, at and above it.
void RoughnessRow(const MapCell* up, const MapCell* row, const MapCell* down, int16_t* out) {
    constexpr int32_t kLast = kMapSize - 1;
    for (int32_t x = 0; x < kMapSize; ++x) {
        const int32_t left = (x - 1) & kLast;
        const int32_t right = (x + 1) & kLast;
        const double d = row[x].Height - 0.25 * (up[left].Height + up[right].Height + down[left].Height + down[right].Height);
        out[x] = Roughness(d);
    }
}


// One row of bumpness from the roughness of the rows below, at and above it.
void BumpnessRow(const int16_t* up, const int16_t* row, const int16_t* down, MapCell* out) {
    constexpr int32_t kLast = kMapSize - 1;
    for (int32_t x = 0; x < kMapSize; ++x) {
        const int32_t left = (x - 1) & kLast;
        const int32_t right = (x + 1) & kLast;
        out[x].Bumpness = Bump(row[x], up[x] + down[x] + row[left] + row[right],
                               up[left] + up[right] + down[left] + down[right]);
    }
}

#if QN_AVX2_FORMS
// The heights of a map row as a PaddedRow.
void PadHeights(const MapCell* row, int32_t* out) {
    out[0] = row[kMapSize - 1].Height;
    for (int32_t x = 0; x < kMapSize; ++x) out[x + 1] = row[x].Height;
    out[kMapSize + 1] = row[0].Height;
}
#endif // QN_AVX2_FORMS

void Bumpness() {
    Trace(TraceKind::Progress, "Generating surface bumpness map\n");
    MapCell* map = WorldTables().HeightMap;
    int16_t* t = Scratch;
    constexpr int32_t kLast = kMapSize - 1;
    const bool vector = UseAvx2();
    ForBands([&](int32_t first, int32_t end) {
        if (!vector) {
            for (int32_t y = first; y < end; ++y)
                RoughnessRow(map + ((y - 1) & kLast) * kMapSize, map + y * kMapSize, map + ((y + 1) & kLast) * kMapSize,
                             t + y * kMapSize);
            return;
        }
#if QN_AVX2_FORMS
        PaddedRow padded[3];  // rows y - 1, y and y + 1, in turn
        for (int32_t y = first - 1; y <= first; ++y) PadHeights(map + (y & kLast) * kMapSize, padded[(y + 3) % 3]);
        for (int32_t y = first; y < end; ++y) {
            PadHeights(map + ((y + 1) & kLast) * kMapSize, padded[(y + 4) % 3]);
            RoughnessRowAvx2(padded[(y + 2) % 3], padded[(y + 3) % 3], padded[(y + 4) % 3], t + y * kMapSize);
        }
#endif
    });
    ForBands([&](int32_t first, int32_t end) {
        for (int32_t y = first; y < end; ++y) {
            const int16_t* up = t + ((y - 1) & kLast) * kMapSize;
            const int16_t* down = t + ((y + 1) & kLast) * kMapSize;
#if QN_AVX2_FORMS
            if (vector) BumpnessRowAvx2(up, t + y * kMapSize, down, map + y * kMapSize);
            else
#endif
            BumpnessRow(up, t + y * kMapSize, down, map + y * kMapSize);
        }
    });
    BumpnessPreview();
    World().Marks.BumpnessDone = true;
}

void Clouds() {
    Trace(TraceKind::Progress, "preparing clouds simulator 4", true);
    MapCell* map = WorldTables().HeightMap;
    static const char* const kCountdown[4] = {" 3", " 2", " 1", " 0 ,done\n"};
    const Amplitudes* const amps[] = {&kCloudAmp[0], &kCloudAmp[1], &kCloudAmp[2], &kCloudAmp[3]};
    Fractals(amps, 4);
    ForBands([&](int32_t first, int32_t end) {
        for (int32_t i = first * kMapSize; i < end * kMapSize; ++i)
            for (int layer = 0; layer < 4; ++layer) map[i].CloudLayer[layer] = Fields[layer][i];
    });
    for (const char* count : kCountdown) Trace(TraceKind::Progress, count, true);
    World().Marks.CloudsDone = true;
}

void LightTables() {
    Trace(TraceKind::Progress, "Calculating lightness tables,", true);
    const WorldState& w = World();
    const double e = w.SunElevation;
    const double cosE = std::cos(e);
    const double sinE = std::sin(e);
    const RGBf sun = w.SunLightColor;
    const RGBf above = w.AboveLightColor;
    const RGBf reverse = w.ReverseLightColor;
    LargeTables& tables = WorldTables();
    RGBf* sunTable = tables.SunLightTable;
    RGBf* skyTable = tables.SkyLightTable;
    for (int32_t ny = -128; ny <= 127; ++ny)
        for (int32_t nx = -128; nx <= 127; ++nx) {
            const double q = std::sqrt(static_cast<double>(nx * nx + ny * ny + 1024));
            double d = (nx * cosE + 32.0 * sinE) / q;
            double u = 32.0 / q;
            double r = -d;
            if (d < 0.0) d = 0.0;
            if (u < 0.0) u = 0.0;
            if (r < 0.0) r = 0.0;
            const int32_t i = ((ny & 255) << 8) + (nx & 255);
            sunTable[i] = RGBf{static_cast<float>(d * sun.R), static_cast<float>(d * sun.G),
                               static_cast<float>(d * sun.B)};
            skyTable[i] = RGBf{static_cast<float>(u * above.R + r * reverse.R),
                               static_cast<float>(u * above.G + r * reverse.G),
                               static_cast<float>(u * above.B + r * reverse.B)};
        }
    SumLights(sunTable, skyTable, tables.LightSums);
    Trace(TraceKind::Progress, "done.\n");
    World().Marks.LightTablesDone = true;
}

void SlopeRow(const DetailTexel* south, const DetailTexel* row, const DetailTexel* north, DetailSlope* out) {
    for (int32_t x = 0; x < kMapSize; ++x) out[x] = SlopesAt(south, row, north, x);
}


void Textures() {
    Trace(TraceKind::Progress, "generating textures...", true);
    LargeTables& tables = WorldTables();
    DetailTexel* tex = tables.DetailTexture;
    const Amplitudes* const amps[] = {&kDetailBaseAmp, &kDetailAmplitudeAmp};
    Fractals(amps, 2);
    ForBands([&](int32_t first, int32_t end) {
        for (int32_t i = first * kMapSize; i < end * kMapSize; ++i) tex[i] = DetailTexel{Fields[0][i], Fields[1][i]};
    });
    DetailSlope* slopes = tables.DetailSlopes;
    DetailPair* pairs = tables.DetailPairs;
    constexpr int32_t kLast = kMapSize - 1;
    [[maybe_unused]] const bool vector = UseAvx2();   // no AVX2 forms off x86
    ForBands([&](int32_t first, int32_t end) {
        for (int32_t y = first; y < end; ++y) {
            const DetailTexel* south = tex + ((y - 1) & kLast) * kMapSize;
            const DetailTexel* north = tex + ((y + 1) & kLast) * kMapSize;
            const int32_t at = y * kMapSize;
#if QN_AVX2_FORMS
            if (vector) SlopeRowAvx2(south, tex + at, north, slopes + at);
            else
#endif
            SlopeRow(south, tex + at, north, slopes + at);
            // The renderer's paired layout is made here only, from the row just finished.
            PairDetail(tex + at, slopes + at, pairs + at, kMapSize);
        }
    });
    Trace(TraceKind::Progress, "done.\n");
    World().Marks.TexturesDone = true;
}

// Flat ground (low columns) is white; steeper ground a noisy grey. Only the
// first 256 rows are filled.
void DefaultColorMap() {
    uint32_t* map = WorldTables().ColorMap;
    for (uint32_t r = 0; r < 256; ++r)
        for (uint32_t c = 0; c < 256; ++c) {
            if (c <= r / 4 + 5) {
                map[r * 256 + c] = 0xFFFFFFu;
            } else {
                const uint32_t b = randomint(5);
                const uint32_t g = randomint(5);
                const uint32_t red = randomint(5);
                map[r * 256 + c] = 0x808080u + b + 256u * g + 65536u * red;
            }
        }
    World().Marks.ColorMapPresent = true;
    Trace(TraceKind::Notice, "Colormap unspecified,using default colormap.\n");
}

} // namespace

void normalizecolorfield() {
    const MapCell* map = WorldTables().HeightMap;
    int32_t least, greatest;
    SubtractColorNoise([map](int32_t i) { return map[i].ColorValue; }, least, greatest);
    SpreadColorField(least, greatest);
}

void synthesize() {
    WorldState& w = World();
    w.RandomState = static_cast<uint32_t>(w.Seed);
    if (!w.Marks.LandscapePresent) Landscape();
    if (!w.Marks.ShadowsDone) Shadows();
    if (!w.Marks.BumpnessDone) Bumpness();
    if (!w.Marks.CloudsDone) Clouds();
    Trace(TraceKind::Frame, "\n");   // every frame, whether or not a stage ran
    if (!w.Marks.LightTablesDone) LightTables();
    if (!w.Marks.TexturesDone) Textures();
    if (!w.Marks.ColorMapPresent) DefaultColorMap();
}

} // namespace qn
