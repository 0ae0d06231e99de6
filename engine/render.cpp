// Frame renderer: one ray per screen column over the height map, stopping at
// every grid line it crosses; each stop that rises above the drawn part of the
// column becomes a span from the previous stop. renderframe queues a column's
// spans and shades the column at once (queuespan, shadecolumn); the plain path
// paints each span as it comes with fillspan, and both paint the same bytes.
#include <algorithm>
#include <cmath>
#include <iostream>
#include <limits>
#include <vector>

#include "engine/fixed.h"
#include "engine/render.h"
#include "engine/world.h"

namespace qn {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kTwoPi = 2.0 * kPi;
constexpr int32_t kDetailDistance = 327680;         // 80 cells: from here on one axis is dropped
constexpr int32_t kParallelLimit = 800;              // ray components up to this follow no crossings

int32_t Saturate(int64_t v) {
    return static_cast<int32_t>(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(),
                                                    std::numeric_limits<int32_t>::max()));
}

int32_t Interp(int32_t a, int32_t b, int32_t frac) {
    return a * 4096 + (b - a) * frac;
}

// Height differences across a cell in row order; indices wrap over the whole map.
int32_t SlopeAlongX(const MapCell* cells, int32_t i) {
    return (cells[(i + 1) & (kMapCells - 1)].Height - cells[(i - 1) & (kMapCells - 1)].Height) / 2;
}

int32_t SlopeAlongY(const MapCell* cells, int32_t i) {
    return (cells[(i + kMapSize) & (kMapCells - 1)].Height - cells[(i - kMapSize) & (kMapCells - 1)].Height) / 2;
}

// Everything the columns of one frame share.
struct FrameView {
    int32_t X0, Y0, Z;       // view point
    int32_t Focal;
    float Heading;
    int64_t FarLimit;        // far · 4096, kept below kNotFollowed
    uint32_t TexShift;
};

void Project(RaySample& s, int32_t L, int32_t height, int32_t z) {
    s.Scale = static_cast<float>(L * 4.0 / (s.Dist + 100.0));
    s.Offset = RoundToInt32Fast(F32(128.0 * height / s.Scale - 64.0 * z));
}

int32_t GroundRow(const RaySample& s) {
    return RoundToInt32Fast(F32(static_cast<double>(int64_t{s.Ground} + s.Offset) * s.Scale));
}

int32_t GroundOf(const MapCell* cells, const RaySample& s) {
    return Interp(cells[s.CellA].Height, cells[s.CellB].Height, s.Frac);
}

void ComputeAttributes(const MapCell* cells, uint32_t texShift, RaySample& s) {
    const MapCell& a = cells[s.CellA];
    const MapCell& b = cells[s.CellB];
    s.Color = Interp(a.ColorValue, b.ColorValue, s.Frac);
    s.Bump = Interp(a.Bumpness, b.Bumpness, s.Frac);
    s.SlopeX = Interp(SlopeAlongX(cells, s.CellA), SlopeAlongX(cells, s.CellB), s.Frac);
    s.SlopeY = Interp(SlopeAlongY(cells, s.CellA), SlopeAlongY(cells, s.CellB), s.Frac);
    s.TexU = static_cast<int32_t>(static_cast<uint32_t>(s.X) << texShift);
    s.TexV = static_cast<int32_t>(static_cast<uint32_t>(s.Y) << texShift);
    s.Computed = true;
}

SpanAttributes AttributesOf(const RaySample& s) {
    return SpanAttributes{s.TexU, s.TexV, s.SlopeX, s.SlopeY, s.Bump, s.Color};
}

// Moves a value of the previous sample the fraction t towards the current one.
int32_t Towards(int32_t previous, int32_t current, double t) {
    return WrapAdd(previous, RoundToInt32Fast(F32(static_cast<double>(WrapSub(current, previous)) * t)));
}

// The shading path of a frame and the rows a batched column queues.
struct ColumnPainter {
    ColumnShading Shading;
    ColumnRows Rows;
};

// Paints (or queues) the stretch between the previous sample and the current
// one, which rises at least a pixel above the column's top `row`.
void DrawSample(const FrameContext& f, const FrameView& v, ColumnPainter& painter, ColumnFog& fog, int32_t x,
                int32_t row, RaySample& prev, RaySample& cur) {
    ComputeAttributes(f.Cells, v.TexShift, cur);
    if (!prev.Computed) {            // the camera's foot, or a sample that stayed hidden
        prev.Ground = GroundOf(f.Cells, prev);
        prev.Row = GroundRow(prev);
        ComputeAttributes(f.Cells, v.TexShift, prev);
    }
    if (prev.Row < row) {            // start the span where the drawn part ends
        const double t = F32((static_cast<double>(prev.Row) - row) / (static_cast<double>(prev.Row) - cur.Row));
        prev.TexU = Towards(prev.TexU, cur.TexU, t);
        prev.TexV = Towards(prev.TexV, cur.TexV, t);
        prev.Ground = Towards(prev.Ground, cur.Ground, t);
        prev.Color = Towards(prev.Color, cur.Color, t);
        prev.Bump = Towards(prev.Bump, cur.Bump, t);
        prev.Row = row;
    }
    if (painter.Shading == ColumnShading::PerSpan) fillspan(f, fog, x, row, cur.Row, AttributesOf(prev), AttributesOf(cur));
    else queuespan(f, painter.Rows, x, row, cur.Row, AttributesOf(prev), AttributesOf(cur));
}

// The column's end: sky above `row` when the ray passed the far distance.
void EndColumn(const FrameContext& f, ColumnPainter& painter, ColumnFog& fog, int32_t x, int32_t row, bool sky) {
    if (painter.Shading == ColumnShading::PerSpan) {
        if (sky) fillsky(f, fog, x, row);
    } else {
        shadecolumn(f, fog, painter.Rows, x, sky);
    }
}

// The ray's crossings, in order, a batch at a time. Where the ray crosses the
// grid does not depend on the ground, so the samples (and their projections)
// are worked out ahead of the drawing, and their cells are fetched meanwhile.
class CrossingWalk {
public:
    static constexpr int32_t kBatch = 32;

    CrossingWalk(const FrameContext& f, const FrameView& v, const RayDirection& ray)
        : f_(f), v_(v), ray_(ray), ax_(setupaxis(ray.RX, ray.RY, v.X0, v.Y0)), ay_(setupaxis(ray.RY, ray.RX, v.Y0, v.X0)) {}

    // Fills batch with up to kBatch samples; PastFar() tells whether the walk ended at the far limit.
    int32_t Next(RaySample* batch) {
        int32_t count = 0;
        while (count < kBatch) {
            const bool onX = ax_.DistNext < ay_.DistNext;
            AxisCrossing& crossed = onX ? ax_ : ay_;
            // Beyond far nothing but sky. The far limit stays below kNotFollowed,
            // so every ray passes it and the column ends.
            if (crossed.DistNext > v_.FarLimit) {
                pastFar_ = true;
                break;
            }
            RaySample& s = batch[count++];
            if (onX) {
                s.X = ax_.Next;
                s.Y = ax_.Other;
                s.CellB = CellIndex(s.X, WrapAdd(s.Y, 4096));
                s.Frac = s.Y & 4095;
            } else {
                s.X = ay_.Other;
                s.Y = ay_.Next;
                s.CellB = CellIndex(WrapAdd(s.X, 4096), s.Y);
                s.Frac = s.X & 4095;
            }
            s.CellA = CellIndex(s.X, s.Y);
            s.Dist = static_cast<int32_t>(crossed.DistNext);
            s.Computed = false;
            Project(s, ray_.L, f_.Height, v_.Z);
            Prefetch(s);

            if ((s.Dist & ~4095) >= kDetailDistance) {   // far away only the denser crossings count
                if (ax_.PerCrossing > ay_.PerCrossing) ax_.DistNext = kNotFollowed;
                else ay_.DistNext = kNotFollowed;
            }
            crossed.Next = WrapAdd(crossed.Next, crossed.Step);
            crossed.Other = WrapAdd(crossed.Other, crossed.Slope);
            crossed.DistNext += crossed.PerCrossing;
        }
        return count;
    }

    bool PastFar() const { return pastFar_; }

private:
    // The two ground cells the sample will read.
    void Prefetch(const RaySample& s) const {
        __builtin_prefetch(f_.Cells + s.CellA);
        __builtin_prefetch(f_.Cells + s.CellB);
    }

    const FrameContext& f_;
    const FrameView& v_;
    const RayDirection ray_;
    AxisCrossing ax_;
    AxisCrossing ay_;
    bool pastFar_ = false;
};

void DrawColumn(const FrameContext& f, const FrameView& v, ColumnPainter& painter, ColumnFog& fog, int32_t x) {
    const RayDirection ray = raydirection(x, f.Width, v.Focal, v.Heading);
    CrossingWalk walk(f, v, ray);
    resetcolumnfog(f, fog);
    painter.Rows.Filled = 0;

    const int64_t full = int64_t{f.Height} * 256;
    int32_t row = 0;

    // batch[0] is the previous sample of batch[1]; it starts as the camera's foot.
    RaySample batch[CrossingWalk::kBatch + 1];
    RaySample& foot = batch[0];
    foot = RaySample{};
    foot.X = v.X0;
    foot.Y = v.Y0;
    foot.CellA = foot.CellB = CellIndex(v.X0, v.Y0);
    foot.Scale = static_cast<float>(4.0 * ray.L);   // no distance term at the foot
    foot.Offset = RoundToInt32Fast(F32(128.0 * f.Height / foot.Scale - 64.0 * v.Z));
    foot.Computed = false;

    for (;;) {
        const int32_t count = walk.Next(batch + 1);
        for (int32_t j = 1; j <= count; ++j) {
            RaySample& cur = batch[j];
            cur.Ground = GroundOf(f.Cells, cur);
            cur.Row = GroundRow(cur);
            if (cur.Dist > fog.CountedTo) countcloudsinline(f, fog, cur, row);   // at most once per cell

            if (int64_t{row} + 256 > cur.Row) {
                cur.Computed = false;   // hidden: its attributes wait until a span starts from it
                continue;
            }
            DrawSample(f, v, painter, fog, x, row, batch[j - 1], cur);
            row = cur.Row;
            if (row >= full) {
                EndColumn(f, painter, fog, x, row, false);
                return;
            }
        }
        if (walk.PastFar()) {
            EndColumn(f, painter, fog, x, row, true);
            return;
        }
        batch[0] = batch[count];   // a batch short of kBatch ends at the far limit, so count > 0 here
    }
}

// Rows of the batched path, kept from frame to frame so that a frame allocates nothing.
struct ColumnScratch {
    std::vector<int32_t> Work;
};

ColumnScratch& Scratch() {
    static ColumnScratch scratch;
    return scratch;
}

void DrawColumns(WorldState& w, ColumnShading shading) {
    const int32_t far = RoundToInt32(w.Camera.Far);
    const int32_t step = std::max(w.InterlaceStep, 1);
    w.InterlacePhase = (w.InterlacePhase + 1) % step;
    if (w.InterlacePhase < 0) w.InterlacePhase += step;

    const double turns = static_cast<double>(w.ViewPoint.Heading) / kTwoPi;
    double heading = std::fmod(turns, 1.0) * kTwoPi;
    if (heading < 0) heading += kTwoPi;
    w.ViewPoint.Heading = static_cast<float>(heading);

    const uint64_t t0 = readtickcounter();
    fillskytable(w.Port.SkyTable.data(), w.ImageBuffer.Height);

    const FrameContext f = framecontext();
    ColumnScratch& scratch = Scratch();
    FrameView v{};
    v.X0 = w.ViewPoint.X;
    v.Y0 = w.ViewPoint.Y;
    v.Z = w.ViewPoint.Z;
    v.Focal = w.FocalLength;
    v.Heading = w.ViewPoint.Heading;
    v.FarLimit = std::min<int64_t>(int64_t{far} * 4096, int64_t{kMaxFarCells} * 4096);
    v.TexShift = w.TexShift & 31u;

    if (scratch.Work.size() < columnrowswork(f.Height)) scratch.Work.resize(columnrowswork(f.Height));
    ColumnPainter painter{shading, ColumnRows{scratch.Work.data(), 0}};
    ColumnFog fog{};
    fog.Deferred = shading == ColumnShading::Batched;
    for (int64_t x = w.InterlacePhase; x < f.Width; x += step) {
        DrawColumn(f, v, painter, fog, static_cast<int32_t>(x));
        if (w.ColumnDone) w.ColumnDone(static_cast<int32_t>(x), static_cast<int32_t>(x + 1), w.ColumnDoneUser);
    }

    const uint64_t t1 = readtickcounter();
    const int64_t drawn = std::max<int64_t>(int64_t{f.Width} * f.Height / step, 1);
    std::cout << "Clocks per frame:" << (t1 - t0) << " per pixel:" << (t1 - t0) / static_cast<uint64_t>(drawn) << '\n';
}

} // namespace

FrameContext framecontext() {
    WorldState& w = world();
    FrameContext f{};
    f.Pixels = static_cast<uint32_t*>(w.ImageBuffer.Data);
    f.Width = w.ImageBuffer.Width;
    f.Height = w.ImageBuffer.Height;
    f.Cells = cells();
    f.Texture = detailtexturetable();
    f.Slopes = detailslopestable();
    f.SunLight = sunlighttabletable();
    f.SkyLight = skylighttabletable();
    f.ColorMap = colormaptable();
    f.Sky = w.Port.SkyTable.data();
    f.LightBuffer = w.Port.LightBuffer.data();
    for (int n = 0; n < 3; ++n) f.FogColor[n] = w.FogColor[n];
    f.FogColorPacked = w.FogColorPacked;
    f.CloudOffset[0] = w.CloudOffset[0];
    f.CloudOffset[1] = w.CloudOffset[1];
    return f;
}

int32_t focallength(const WorldState& w) {
    const double width = w.ImageBuffer.Width;
    const double height = w.ImageBuffer.Height;
    double s = height;
    if (w.FovMode == 1) s = width;
    else if (w.FovMode == 2) s = std::sqrt(width * width + height * height);
    // A focal length below 1 (a field of view of 180 degrees or more) would divide by zero.
    return std::max(RoundToInt32(F32(static_cast<double>(w.FovScale) * s)), 1);
}

RayDirection raydirection(int32_t x, int32_t width, int32_t focal, float heading) {
    const int64_t c = int64_t{x} - width / 2;
    const int64_t dx = c * 4096 / focal;
    const double a = heading;
    RayDirection ray;
    ray.L = RoundToInt32(F32(std::sqrt(static_cast<double>(focal) * focal + static_cast<double>(c) * c)));
    ray.RX = TruncToInt32(static_cast<double>(dx) * std::cos(a) - 4096.0 * std::sin(a));
    ray.RY = TruncToInt32(static_cast<double>(dx) * std::sin(a) + 4096.0 * std::cos(a));
    return ray;
}

AxisCrossing setupaxis(int32_t along, int32_t other, int32_t p, int32_t q) {
    AxisCrossing a{};
    if (along >= -kParallelLimit && along <= kParallelLimit) {   // nearly parallel to the other axis
        a.PerCrossing = kNotFollowed;
        a.Next = p;
        a.Other = q;
        a.DistNext = kNotFollowed;
        return a;
    }
    // 64-bit: with extreme fields of view the components times 4096 exceed 32 bits.
    int64_t gap;
    if (along > 0) {
        a.Step = 4096;
        a.Slope = Saturate(int64_t{other} * 4096 / along);
        a.Next = WrapAdd(p, 4096) & ~4095;
        gap = WrapSub(a.Next, p);
    } else {
        a.Step = -4096;
        a.Slope = Saturate(-int64_t{other} * 4096 / along);
        a.Next = p & ~4095;
        gap = WrapSub(p, a.Next);
    }
    a.PerCrossing = RoundToInt32(F32(std::sqrt(static_cast<double>(a.Slope) * a.Slope + 16777216.0)));
    a.Other = WrapAdd(q, static_cast<int32_t>(gap * a.Slope / 4096));
    a.DistNext = gap * a.PerCrossing / 4096;
    return a;
}

void renderframe() {
    renderframewith(ColumnShading::Batched);
}

void renderframewith(ColumnShading shading) {
    WorldState& w = world();
    w.FogColorPacked = ((static_cast<uint32_t>(w.FogColor[0]) >> 8 & 255) << 16) |
                       ((static_cast<uint32_t>(w.FogColor[1]) >> 8 & 255) << 8) |
                       (static_cast<uint32_t>(w.FogColor[2]) >> 8 & 255);
    if (w.ImageBuffer.Data == nullptr || w.ImageBuffer.Width < 1 || w.ImageBuffer.Height < 1) return;

    if (!w.Marks.FovSet) setfov(static_cast<float>(kPi * 0.5), 1);
    synthesize();

    // Never render from less than 3 height units above the ground; the Camera keeps its z.
    const float g = groundheight(static_cast<float>(w.ViewPoint.X / 4096.0), static_cast<float>(w.ViewPoint.Y / 4096.0));
    const double clear = (static_cast<double>(g) + 3.0) * 4096.0;
    if (clear > w.ViewPoint.Z) w.ViewPoint.Z = RoundToInt32(clear);

    w.FocalLength = focallength(w);
    setcloudoffset(w);

    const size_t rows = static_cast<size_t>(w.ImageBuffer.Height);
    if (w.Port.SkyTable.size() < rows) w.Port.SkyTable.resize(rows);
    if (w.Port.LightBuffer.size() < rows) w.Port.LightBuffer.resize(rows);
    DrawColumns(w, shading);

    w.FogTime = static_cast<float>(static_cast<double>(w.FogTime) + w.FogTimeStep);
}

} // namespace qn
