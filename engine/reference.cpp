// The reference renderer. It reads like the arithmetic it follows, step by
// step, so that the two can be read side by side: the ray and its crossings,
// the projection, the clouds, the span set-up and its pixels, the sky.
//
// It shares nothing with the fast forms (render.cpp, span.cpp, fog.cpp, the
// batched column and its AVX2 form) but the frame's context and view
// (frame.h) and the exact helpers of fixed.h: no intrinsics, no batches, no
// tables of its own. A fault in the fast forms' shared half therefore shows
// as a difference from this file's pictures, which the tests compare frame
// for frame. It is allowed to be slow.
//
// Rounding is to nearest with halves to even (RoundToInt32), F32 rounds once
// to a 32-bit float, integer division truncates toward zero, and the 32-bit
// sums and differences the arithmetic lets wrap are WrapAdd and WrapSub.
// Where a value can leave the 32-bit range (extreme fields of view, far
// limits) it is formed in 64 bits and saturated, as the engine does everywhere.
#include "engine/reference.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "base/saturate.h"
#include "base/trace.h"
#include "engine/fixed.h"

namespace qn {

namespace {

constexpr int32_t kNotTaken = 16777216;          // distance at next of an axis whose crossings are not taken
constexpr int32_t kDetailCells = 80;             // from here on only one axis is followed
constexpr int32_t kNearlyParallel = 800;         // a ray component up to this crosses no lines of its axis
constexpr int32_t kMaxColor = 66846720;          // 16320 · 4096

// ---------------------------------------------------------------------------
// The column's state
// ---------------------------------------------------------------------------

// One stop of the ray on a grid line, field by field as the sample record reads.
struct Sample {
    int32_t X = 0, Y = 0;
    int32_t Dist = 0;
    int32_t CellA = 0, CellB = 0;
    int32_t Frac = 0;
    float Scale = 0;
    int32_t Offset = 0;
    int32_t Row = 0;
    int32_t Ground = 0;
    int32_t TexU = 0, TexV = 0;
    int32_t SlopeX = 0, SlopeY = 0;
    int32_t Bump = 0;
    int32_t Color = 0;
    int32_t Red = 0, Green = 0, Blue = 0;   // with a colour per cell
    bool Computed = false;
};

// The crossing state of one axis.
struct Axis {
    int32_t Step = 0;            // +4096 or -4096
    int32_t Slope = 0;           // other coordinate per crossing
    int32_t PerCrossing = 0;     // ray length per crossing
    int32_t Next = 0;            // the next grid line
    int32_t Other = 0;           // the other coordinate there
    int64_t DistNext = 0;        // ray length to it (64 bits: it may pass the 32-bit range by a crossing)
};

// The fog of the column being drawn.
struct Fog {
    int32_t* LightBuffer;        // Height entries
    int32_t Density = 0;
    int32_t CountedTo = 0;
};

// ---------------------------------------------------------------------------
// Column step 1: the ray
// ---------------------------------------------------------------------------

struct Ray {
    int32_t RX, RY;              // along the map axes, 4096 along the view axis
    int32_t L;                   // projection length, pixels
};

Ray RayOfColumn(int32_t x, int32_t width, int32_t focal, float heading) {
    const int64_t c = int64_t{x} - width / 2;
    const int64_t dx = c * 4096 / focal;
    const double a = heading;
    Ray ray;
    ray.L = RoundToInt32(F32(std::sqrt(static_cast<double>(focal) * focal + static_cast<double>(c) * c)));
    ray.RX = TruncToInt32(static_cast<double>(dx) * std::cos(a) - 4096.0 * std::sin(a));
    ray.RY = TruncToInt32(static_cast<double>(dx) * std::sin(a) + 4096.0 * std::cos(a));
    return ray;
}

// ---------------------------------------------------------------------------
// Column step 2: the crossing state of an axis. along is the ray component
// along this axis, across the other one; p and q the view point along and across.
// ---------------------------------------------------------------------------

Axis AxisOf(int32_t along, int32_t across, int32_t p, int32_t q) {
    Axis a;
    int64_t gap = 0;                             // N - p going up, p - N going down
    if (along > kNearlyParallel) {
        a.Step = 4096;
        a.Slope = Saturate(int64_t{across} * 4096 / along);
        a.Next = WrapAdd(p, 4096) & ~4095;
        gap = WrapSub(a.Next, p);
    } else if (along < -kNearlyParallel) {
        a.Step = -4096;
        a.Slope = Saturate(-int64_t{across} * 4096 / along);
        a.Next = p & ~4095;
        gap = WrapSub(p, a.Next);
    } else {                                     // never crossed
        a.PerCrossing = kNotTaken;
        a.Next = p;
        a.Other = q;
        a.DistNext = kNotTaken;
        return a;
    }
    a.PerCrossing = RoundToInt32(F32(std::sqrt(static_cast<double>(a.Slope) * a.Slope + 16777216.0)));
    a.Other = WrapAdd(q, static_cast<int32_t>(gap * a.Slope / 4096));
    a.DistNext = gap * a.PerCrossing / 4096;
    return a;
}

// ---------------------------------------------------------------------------
// Projection (column step 5.3 and 5.6), the same for ground and clouds
// ---------------------------------------------------------------------------

float ScaleAt(int32_t L, int32_t dist) {
    return static_cast<float>(L * 4.0 / (dist + 100.0));
}

// 128 · (the horizon's row, twice) / Scale − 64 · Z. The horizon row, twice, is
// the port height when the horizon is the middle row; an offset moves it.
int32_t OffsetAt(const FrameContext& f, const FrameView& v, float scale) {
    const double horizonTwice = static_cast<double>(f.Height) - 2.0 * f.HorizonOffset;
    return RoundToInt32(F32(128.0 * horizonTwice / scale - 64.0 * v.Z));
}

// Screen row (1/256 pixel) of a height in 1/4096 height steps.
int32_t RowOf(int64_t height, int32_t offset, float scale) {
    return RoundToInt32(F32(static_cast<double>(height + offset) * scale));
}

int32_t Interp(int32_t a, int32_t b, int32_t frac) {
    return a * 4096 + (b - a) * frac;
}

void Project(const FrameContext& f, const FrameView& v, int32_t L, Sample& s) {
    s.Scale = ScaleAt(L, s.Dist);
    s.Offset = OffsetAt(f, v, s.Scale);
}

void GroundAndRow(const FrameContext& f, Sample& s) {
    s.Ground = Interp(f.Cells[s.CellA].Height, f.Cells[s.CellB].Height, s.Frac);
    s.Row = RowOf(s.Ground, s.Offset, s.Scale);
}

// ---------------------------------------------------------------------------
// Clouds: countclouds and adddensity
// ---------------------------------------------------------------------------

void AddDensity(const FrameContext& f, Fog& fog, int32_t row256, int32_t k, int32_t columnRow) {
    const int32_t r = row256 / 256;
    if (r >= f.Height) return;                   // above the screen
    if (columnRow / 256 > r || r < 0) fog.Density = WrapAdd(fog.Density, k);
    else fog.LightBuffer[r] = WrapAdd(fog.LightBuffer[r], k);
}

void CountClouds(const FrameContext& f, Fog& fog, const Sample& s, int32_t columnRow) {
    if (s.Dist <= fog.CountedTo) return;
    const MapCell& a = f.Cells[s.CellA];
    const MapCell& b = f.Cells[s.CellB];
    const int32_t g = Interp(a.ShadowHeight, b.ShadowHeight, s.Frac) / 4096;
    const int32_t ox = f.CloudOffset[0], oy = f.CloudOffset[1];
    int32_t c0 = f.Cells[CellIndex(WrapAdd(s.X, ox), WrapAdd(s.Y, oy))].CloudLayer[0] - 10;
    int32_t c1 = f.Cells[CellIndex(WrapSub(s.X, oy), WrapAdd(s.Y, ox))].CloudLayer[1] + 1280;
    int32_t c2 = f.Cells[CellIndex(WrapAdd(s.X, oy), WrapSub(s.Y, ox))].CloudLayer[2] + 640;
    int32_t c3 = f.Cells[CellIndex(WrapSub(s.X, oy), WrapSub(s.Y, ox))].CloudLayer[3] + 2560;
    c0 = std::max(c0, g);
    c1 = std::max(c1, g);
    c2 = std::max(c2, g);
    c3 = std::max(c3, g);
    // Each top thinned to the frame's cloud density, in 256ths of the slab (256: whole).
    if (f.CloudDensity != 256) {
        c1 = c0 + ((c1 - c0) * f.CloudDensity >> 8);
        c3 = c2 + ((c3 - c2) * f.CloudDensity >> 8);
    }
    const int32_t n = (s.Dist - fog.CountedTo) / 4096 + 1;
    const auto row = [&s](int32_t h) { return RowOf(int64_t{h} * 4096, s.Offset, s.Scale); };
    if (c1 > c0) {
        AddDensity(f, fog, row(c0), n, columnRow);
        AddDensity(f, fog, row(c1), -n, columnRow);
    }
    if (c3 > c2) {
        AddDensity(f, fog, row(c2), n, columnRow);
        AddDensity(f, fog, row(c3), -n, columnRow);
    }
    fog.CountedTo = WrapAdd(s.Dist, 4096) & ~4095;
}

// ---------------------------------------------------------------------------
// Pixels: the fog term, a shaded ground pixel, the sky
// ---------------------------------------------------------------------------

int64_t FogOf(int32_t density, int32_t fogChannel) {
    return (static_cast<uint32_t>(density) * static_cast<uint32_t>(fogChannel)) >> 16;
}

uint32_t Channel(int64_t value) {
    return static_cast<uint32_t>(std::clamp<int64_t>(value, 0, 255));
}

// The surface's colour: the colour-map entry, or with a colour per cell the
// interpolated channels' whole parts, each limited to 0..255.
uint32_t GroundPixel(const FrameContext& f, int32_t texU, int32_t texV, int32_t slopeX, int32_t slopeY,
                     int32_t bump, int32_t color, const int32_t rgb[3], int32_t density) {
    // 1. texture entry
    const uint32_t t = ((static_cast<uint32_t>(texV) >> 16) & 1023) * 1024 + ((static_cast<uint32_t>(texU) >> 16) & 1023);
    const int64_t base = f.Texture[t].Base, amp = f.Texture[t].Amplitude;
    const int64_t bx = f.Slopes[t].BaseX, by = f.Slopes[t].BaseY;
    const int64_t ax = f.Slopes[t].AmpX, ay = f.Slopes[t].AmpY;
    // 2. detail bump, the product in 64 bits
    const int64_t b = base + amp * bump / 1048576;
    // 3. surface slope
    const int64_t nx = (bx * 4096 + ax * bump / 256 + slopeX / 2) / 4096;
    const int64_t ny = (by * 4096 + ay * bump / 256 + slopeY / 2) / 4096;
    // 4. light: the two components as wrapped signed bytes
    const int64_t i = ((ny & 255) << 8) + (nx & 255);
    const double light[3] = {static_cast<double>(f.SunLight[i].R) + f.SkyLight[i].R,
                             static_cast<double>(f.SunLight[i].G) + f.SkyLight[i].G,
                             static_cast<double>(f.SunLight[i].B) + f.SkyLight[i].B};
    // 5. colour-map entry; past the table's end its last entry is read
    const int64_t q = (std::llabs(b) * 256 + color) / 256;
    const int64_t ci = std::min<int64_t>((q & 0x3FF00) + std::llabs(nx) + std::llabs(ny), kColorMapEntries - 1);
    uint32_t c = f.ColorMap[ci];
    if (f.GroundColors != nullptr) {
        c = 0;
        for (int n = 0; n < 3; ++n) c = c << 8 | static_cast<uint32_t>(std::clamp(rgb[n] >> 12, 0, 255));
    }
    // 6. the kept share of the surface
    const double keep = F32((255.0 - density) / 255.0);
    // 7. and 8. each channel lit, fogged and clamped
    const int32_t channel[3] = {static_cast<int32_t>(c >> 16 & 255), static_cast<int32_t>(c >> 8 & 255),
                                static_cast<int32_t>(c & 255)};
    uint32_t pixel = 0;
    for (int n = 0; n < 3; ++n) {
        const int64_t lit = RoundToInt32(F32(F32(channel[n] * keep) * light[n]));
        pixel = pixel << 8 | Channel(lit + FogOf(density, f.FogColor[n]));
    }
    return pixel;
}

// fillsky: the rows from `row` up to the top of column x.
void FillSky(const FrameContext& f, Fog& fog, uint32_t* column, int32_t row) {
    for (int32_t r = std::max(row / 256, 0); r < f.Height; ++r) {
        fog.Density = WrapAdd(fog.Density, fog.LightBuffer[r]);
        if (fog.Density >= 255) {
            column[r] = f.FogColorPacked;
            continue;
        }
        const double keep = 255.0 - fog.Density;
        const double factor[3] = {f.Sky[r].R, f.Sky[r].G, f.Sky[r].B};
        uint32_t pixel = 0;
        for (int n = 0; n < 3; ++n)
            pixel = pixel << 8 | Channel(int64_t{RoundToInt32(factor[n] * keep)} + FogOf(fog.Density, f.FogColor[n]));
        column[r] = pixel;
    }
}

// ---------------------------------------------------------------------------
// fillspan
// ---------------------------------------------------------------------------

void Say(const FrameContext& f, const char* line) {
    if (f.Messages != nullptr) f.Messages->append(line).push_back('\n');
    else TraceLine(TraceKind::Guard, line);
}

int32_t ColorInRange(const FrameContext& f, int32_t color, const char* below, const char* above) {
    if (color < 0) {
        Say(f, below);
        return 0;
    }
    if (color > kMaxColor) {
        Say(f, above);
        return kMaxColor;
    }
    return color;
}

int32_t StepOf(int32_t start, int32_t end, double k) {
    return RoundToInt32(F32(static_cast<double>(WrapSub(end, start)) * k));
}

void FillSpan(const FrameContext& f, Fog& fog, int32_t x, int32_t from, int32_t to, const Sample& start, const Sample& end) {
    // 1. the column
    if (x < 0 || x >= f.Width) {
        Say(f, "chezachert:X outside of range.");
        return;
    }
    // 2. the start row onto the column
    const int64_t topRow = std::min<int64_t>((int64_t{f.Height} - 1) * 256, INT32_MAX);
    if (from < 0) from = 0;
    else if (from > topRow) from = static_cast<int32_t>(topRow);
    // 3. the colour range
    const int32_t startColor = ColorInRange(f, start.Color, "Wooops[ h1<0] !", "Wooops[ h1>max] !");
    const int32_t endColor = ColorInRange(f, end.Color, "Wooops[h2<0] !", "Wooops[h2>max] !");
    // 4. steps per pixel row, the end row not yet limited
    const double k = F32(256.0 / (static_cast<double>(to) - static_cast<double>(from)));
    const int32_t stepU = StepOf(start.TexU, end.TexU, k), stepV = StepOf(start.TexV, end.TexV, k);
    const int32_t stepSX = StepOf(start.SlopeX, end.SlopeX, k), stepSY = StepOf(start.SlopeY, end.SlopeY, k);
    const int32_t stepBump = StepOf(start.Bump, end.Bump, k), stepColor = StepOf(startColor, endColor, k);
    int32_t stepRGB[3] = {0, 0, 0};
    if (f.GroundColors != nullptr) {
        stepRGB[0] = StepOf(start.Red, end.Red, k);
        stepRGB[1] = StepOf(start.Green, end.Green, k);
        stepRGB[2] = StepOf(start.Blue, end.Blue, k);
    }
    // 5. the rows painted
    const int32_t r0 = from / 256;
    const int32_t r1 = std::clamp(to / 256, 0, f.Height);
    // 6. bottom to top
    int32_t u = start.TexU, v = start.TexV, sx = start.SlopeX, sy = start.SlopeY, bump = start.Bump, color = startColor;
    int32_t rgb[3] = {start.Red, start.Green, start.Blue};
    uint32_t* column = f.Pixels + static_cast<size_t>(x) * static_cast<size_t>(f.Height);
    for (int32_t r = r0; r < r1; ++r) {
        fog.Density = WrapAdd(fog.Density, fog.LightBuffer[r]);
        column[r] = fog.Density >= 255 ? f.FogColorPacked : GroundPixel(f, u, v, sx, sy, bump, color, rgb, fog.Density);
        u = WrapAdd(u, stepU);
        v = WrapAdd(v, stepV);
        sx = WrapAdd(sx, stepSX);
        sy = WrapAdd(sy, stepSY);
        bump = WrapAdd(bump, stepBump);
        color = WrapAdd(color, stepColor);
        for (int n = 0; n < 3; ++n) rgb[n] = WrapAdd(rgb[n], stepRGB[n]);
    }
}

// ---------------------------------------------------------------------------
// Drawing a sample
// ---------------------------------------------------------------------------

// Height differences across cell i, its neighbours in row order (indices
// modulo 2^20), and one map row up and down.
int32_t SlopeXOf(const MapCell* cells, int32_t i) {
    return (cells[(i + 1) & (kMapCells - 1)].Height - cells[(i - 1) & (kMapCells - 1)].Height) / 2;
}
int32_t SlopeYOf(const MapCell* cells, int32_t i) {
    return (cells[(i + 1024) & (kMapCells - 1)].Height - cells[(i - 1024) & (kMapCells - 1)].Height) / 2;
}

// Step 1 of drawing a sample.
void Attributes(const FrameContext& f, const FrameView& v, Sample& s) {
    const MapCell& a = f.Cells[s.CellA];
    const MapCell& b = f.Cells[s.CellB];
    s.Color = Interp(a.ColorValue, b.ColorValue, s.Frac);
    s.Bump = Interp(a.Bumpness, b.Bumpness, s.Frac);
    s.SlopeX = Interp(SlopeXOf(f.Cells, s.CellA), SlopeXOf(f.Cells, s.CellB), s.Frac);
    s.SlopeY = Interp(SlopeYOf(f.Cells, s.CellA), SlopeYOf(f.Cells, s.CellB), s.Frac);
    s.TexU = static_cast<int32_t>(static_cast<uint32_t>(s.X) << v.TexShift);
    s.TexV = static_cast<int32_t>(static_cast<uint32_t>(s.Y) << v.TexShift);
    if (f.GroundColors != nullptr) {
        const uint32_t ca = f.GroundColors[s.CellA], cb = f.GroundColors[s.CellB];
        const auto channel = [&](int shift) {
            return Interp(static_cast<int32_t>(ca >> shift & 255), static_cast<int32_t>(cb >> shift & 255), s.Frac);
        };
        s.Red = channel(16);
        s.Green = channel(8);
        s.Blue = channel(0);
    }
    s.Computed = true;
}

// previous + round(float32((current - previous) · t)), the difference as a signed 32-bit value.
int32_t MovedTowards(int32_t previous, int32_t current, double t) {
    return WrapAdd(previous, RoundToInt32(F32(static_cast<double>(WrapSub(current, previous)) * t)));
}

void DrawSample(const FrameContext& f, const FrameView& v, Fog& fog, int32_t x, int32_t row, Sample prev, Sample& cur) {
    // 1. the current sample's attributes
    Attributes(f, v, cur);
    // 2. the previous sample's, when it has none yet
    if (!prev.Computed) {
        GroundAndRow(f, prev);
        Attributes(f, v, prev);
    }
    // 3. clipping: the previous sample moved up to the column's row
    if (prev.Row < row) {
        const double t = F32((static_cast<double>(prev.Row) - row) / (static_cast<double>(prev.Row) - cur.Row));
        prev.TexU = MovedTowards(prev.TexU, cur.TexU, t);
        prev.TexV = MovedTowards(prev.TexV, cur.TexV, t);
        prev.Ground = MovedTowards(prev.Ground, cur.Ground, t);
        prev.Color = MovedTowards(prev.Color, cur.Color, t);
        prev.Bump = MovedTowards(prev.Bump, cur.Bump, t);
        if (f.GroundColors != nullptr) {
            prev.Red = MovedTowards(prev.Red, cur.Red, t);
            prev.Green = MovedTowards(prev.Green, cur.Green, t);
            prev.Blue = MovedTowards(prev.Blue, cur.Blue, t);
        }
        prev.Row = row;
    }
    // 4. the span
    FillSpan(f, fog, x, row, cur.Row, prev, cur);
}

} // namespace

// ---------------------------------------------------------------------------
// Column x
// ---------------------------------------------------------------------------

void DrawColumnReference(const FrameContext& f, const FrameView& v, int32_t x) {
    // 1. and 2. the ray and the crossing state of both axes
    const Ray ray = RayOfColumn(x, f.Width, v.Focal, v.Heading);
    Axis axis[2] = {AxisOf(ray.RX, ray.RY, v.X0, v.Y0), AxisOf(ray.RY, ray.RX, v.Y0, v.X0)};
    // 3. the column's fog
    Fog fog{f.LightBuffer};
    std::fill(f.LightBuffer, f.LightBuffer + f.Height, 0);
    // 4. the camera's foot, its scale without the distance term
    int32_t row = 0;
    Sample cur;
    cur.X = v.X0;
    cur.Y = v.Y0;
    cur.CellA = cur.CellB = CellIndex(v.X0, v.Y0);
    cur.Scale = static_cast<float>(4.0 * ray.L);
    cur.Offset = OffsetAt(f, v, cur.Scale);
    uint32_t* column = f.Pixels + static_cast<size_t>(x) * static_cast<size_t>(f.Height);
    const int64_t full = int64_t{f.Height} * 256;
    // 5.
    for (;;) {
        // 5.1
        const Sample prev = cur;
        // 5.2 the nearer crossing, a tie to the y grid line. Beyond the far
        // limit (5.5) nothing is read: the rest is sky.
        const int k = axis[0].DistNext < axis[1].DistNext ? 0 : 1;
        Axis& crossed = axis[k];
        if (crossed.DistNext > v.FarLimit) {
            FillSky(f, fog, column, row);
            return;
        }
        cur = Sample{};
        cur.Dist = static_cast<int32_t>(crossed.DistNext);
        if (k == 0) {                            // on an x grid line: between the cells at y and y + 1
            cur.X = crossed.Next;
            cur.Y = crossed.Other;
            cur.CellA = CellIndex(cur.X, cur.Y);
            cur.CellB = CellIndex(cur.X, WrapAdd(cur.Y, 4096));
            cur.Frac = cur.Y & 4095;
        } else {                                 // on a y grid line: between x and x + 1
            cur.X = crossed.Other;
            cur.Y = crossed.Next;
            cur.CellA = CellIndex(cur.X, cur.Y);
            cur.CellB = CellIndex(WrapAdd(cur.X, 4096), cur.Y);
            cur.Frac = cur.X & 4095;
        }
        // 5.3
        Project(f, v, ray.L, cur);
        // 5.4 far away only the denser crossings
        if ((cur.Dist & ~4095) >= kDetailCells * 4096) {
            if (axis[0].PerCrossing > axis[1].PerCrossing) axis[0].DistNext = kNotTaken;
            else axis[1].DistNext = kNotTaken;
        }
        // 5.6
        GroundAndRow(f, cur);
        // 5.7
        CountClouds(f, fog, cur, row);
        // 5.8 and 5.9
        if (int64_t{row} + 256 > cur.Row) {
            cur.Computed = false;
        } else {
            DrawSample(f, v, fog, x, row, prev, cur);
            row = cur.Row;
            if (row >= full) return;
        }
        // 5.10
        crossed.Next = WrapAdd(crossed.Next, crossed.Step);
        crossed.Other = WrapAdd(crossed.Other, crossed.Slope);
        crossed.DistNext += crossed.PerCrossing;
    }
}

} // namespace qn
