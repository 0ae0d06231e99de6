// The columns' tracing: one ray per screen column over the height map,
// stopping at every grid line it crosses; each stop that rises above the drawn
// part of the column becomes a span from the previous stop. The batched path
// works on stretches of samples (ProjectSamples), queues a column's spans and
// shades the column at once (QueueSpan, ShadeColumn); the plain path takes one
// sample at a time and paints each span as it comes with fillspan. Both paint
// the same bytes. The frame driver (frame_driver.cpp) runs them.
#include "engine/render.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "base/saturate.h"
#include "engine/column_batch.h"
#include "engine/column_forms.h"
#include "engine/fixed.h"
#include "engine/projection.h"
#include "engine/fog.h"
#include "engine/sample_pass.h"
#include "engine/span.h"
#include "engine/world.h"

namespace qn {

namespace {

constexpr CellFixed kDetailDistance = 80 * kOneCell;   // from here on one axis is dropped
constexpr int32_t kParallelLimit = 800;                 // ray components up to this follow no crossings


StepFixed GroundOf(const MapCell* cells, const RaySample& s) {
    return GroundBetween(cells, s.CellA, s.CellB, s.Frac);
}

RowFixed GroundRow(const RaySample& s) {
    return ProjectedRow(s.Ground, s.Offset, s.Scale);
}

// A channel of two cells' colours, frac of the way.
fixed12_t ChannelBetween(uint32_t a, uint32_t b, int shift, CellFraction frac) {
    return Interpolate(static_cast<int32_t>(a >> shift & 255), static_cast<int32_t>(b >> shift & 255), frac);
}

void ComputeAttributes(const MapCell* cells, const uint32_t* groundColors, uint32_t texShift, RaySample& s) {
    const MapCell& a = cells[s.CellA];
    const MapCell& b = cells[s.CellB];
    if (groundColors != nullptr) {
        const uint32_t ca = groundColors[s.CellA], cb = groundColors[s.CellB];
        s.Red = ChannelBetween(ca, cb, 16, s.Frac);
        s.Green = ChannelBetween(ca, cb, 8, s.Frac);
        s.Blue = ChannelBetween(ca, cb, 0, s.Frac);
    }
    s.Color = Interpolate(a.ColorValue, b.ColorValue, s.Frac);
    s.Bump = Interpolate(a.Bumpness, b.Bumpness, s.Frac);
    s.SlopeX = Interpolate(SlopeAlongX(cells, s.CellA), SlopeAlongX(cells, s.CellB), s.Frac);
    s.SlopeY = Interpolate(SlopeAlongY(cells, s.CellA), SlopeAlongY(cells, s.CellB), s.Frac);
    s.TexU = static_cast<int32_t>(static_cast<uint32_t>(s.X) << texShift);
    s.TexV = static_cast<int32_t>(static_cast<uint32_t>(s.Y) << texShift);
    s.Computed = true;
}

SpanAttributes AttributesOf(const RaySample& s) {
    return SpanAttributes{s.TexU, s.TexV, s.SlopeX, s.SlopeY, s.Bump, s.Color, s.Red, s.Green, s.Blue};
}

// Moves a value of the previous sample the fraction t towards the current one.
int32_t Towards(int32_t previous, int32_t current, double t) {
    return WrapAdd(previous, RoundToInt32Fast(F32(static_cast<double>(WrapSub(current, previous)) * t)));
}

// Readies the span between the previous sample and the current one, which
// rises at least a pixel above the column's top `row`: attributes at both ends,
// the previous end moved up to where the drawn part of the column ends.
void PrepareSpan(const FrameContext& f, const FrameView& v, RowFixed row, RaySample& prev, RaySample& cur) {
    ComputeAttributes(f.Cells, f.GroundColors, v.TexShift, cur);
    if (!prev.Computed) {            // the camera's foot, or a sample that stayed hidden
        prev.Ground = GroundOf(f.Cells, prev);
        prev.Row = GroundRow(prev);
        ComputeAttributes(f.Cells, f.GroundColors, v.TexShift, prev);
    }
    if (prev.Row < row) {            // start the span where the drawn part ends
        const double t = F32((static_cast<double>(prev.Row) - row) / (static_cast<double>(prev.Row) - cur.Row));
        prev.TexU = Towards(prev.TexU, cur.TexU, t);
        prev.TexV = Towards(prev.TexV, cur.TexV, t);
        prev.Ground = Towards(prev.Ground, cur.Ground, t);
        prev.Color = Towards(prev.Color, cur.Color, t);
        prev.Bump = Towards(prev.Bump, cur.Bump, t);
        if (f.GroundColors != nullptr) {
            prev.Red = Towards(prev.Red, cur.Red, t);
            prev.Green = Towards(prev.Green, cur.Green, t);
            prev.Blue = Towards(prev.Blue, cur.Blue, t);
        }
        prev.Row = row;
    }
}

// The ray's crossings, in order, a stretch at a time.
class CrossingWalk {
public:
    // Past the detail distance only one axis is followed, and its crossings
    // lie at equal steps; with fillOneAxis they are then filled in as a
    // sequence (WalkOneAxis) instead of one by one.
    CrossingWalk(const FrameContext& f, const FrameView& v, const RayDirection& ray, bool fillOneAxis)
        : f_(f), v_(v), axis_{SetUpAxis(ray.RX, ray.RY, v.X0, v.Y0), SetUpAxis(ray.RY, ray.RX, v.Y0, v.X0)},
          fillOneAxis_(fillOneAxis) {}

    // Fills slots 1.. of b with up to kStretch crossings (position, length,
    // cells); PastFar() tells whether the walk ended at the far limit.
    int32_t Next(SampleBatch& b) {
        int32_t count = 0;
        while (count < SampleBatch::kStretch) {
            if (followed_ >= 0 && fillOneAxis_) return count + FillOneAxis(b, count);
            // Which grid line comes next is close to random where the ray runs
            // slanted, so the choice selects data instead of branching.
            const int k = axis_[1].DistNext <= axis_[0].DistNext ? 1 : 0;   // a tie goes to the y grid line
            AxisCrossing& crossed = axis_[k];
            // Beyond far nothing but sky. The far limit stays below kNotFollowed,
            // so every ray passes it and the column ends.
            if (crossed.DistNext > v_.FarLimit) {
                pastFar_ = true;
                break;
            }
            const int32_t j = ++count;
            // On an x crossing the ray is between the cells at y and y + 1, on a y crossing at x and x + 1.
            const CellFixed along = crossed.Next, other = crossed.Other;
            const CellFixed x = k == 0 ? along : other;
            const CellFixed y = k == 0 ? other : along;
            const CellFixed stepX = k == 0 ? 0 : kOneCell;
            b.X[j] = x;
            b.Y[j] = y;
            b.CellA[j] = CellIndex(x, y);
            b.CellB[j] = CellIndex(WrapAdd(x, stepX), WrapAdd(y, kOneCell - stepX));
            b.Frac[j] = FractionOf(other);
            b.Dist[j] = static_cast<int32_t>(crossed.DistNext);
            // The ground cells are read soon, by the sample pass.
            __builtin_prefetch(f_.Cells + b.CellA[j]);
            __builtin_prefetch(f_.Cells + b.CellB[j]);

            if (CellStart(b.Dist[j]) >= kDetailDistance) {   // far away only the denser crossings count
                const int dropped = axis_[0].PerCrossing > axis_[1].PerCrossing ? 0 : 1;
                axis_[dropped].DistNext = kNotFollowed;
                followed_ = 1 - dropped;
            }
            crossed.Next = WrapAdd(along, crossed.Step);
            crossed.Other = WrapAdd(other, crossed.Slope);
            crossed.DistNext += crossed.PerCrossing;
        }
        return count;
    }

    bool PastFar() const { return pastFar_; }

private:
    // The crossings of the followed axis from slot count + 1 on, as many as
    // the stretch takes before the far limit; returns how many.
    int32_t FillOneAxis(SampleBatch& b, int32_t count) {
        AxisCrossing& a = axis_[followed_];
        const int64_t left = a.DistNext > v_.FarLimit ? 0 : (v_.FarLimit - a.DistNext) / a.PerCrossing + 1;
        const int32_t n = static_cast<int32_t>(std::min<int64_t>(left, SampleBatch::kStretch - count));
        WalkOneAxis(f_, a, followed_, b, count + 1, n);
        a.Next = WrapAdd(a.Next, WrapMul(a.Step, n));
        a.Other = WrapAdd(a.Other, WrapMul(a.Slope, n));
        a.DistNext += int64_t{a.PerCrossing} * n;
        if (n == left) pastFar_ = true;
        return n;
    }

    const FrameContext& f_;
    const FrameView& v_;
    AxisCrossing axis_[2];   // crossings of the x grid lines, of the y grid lines
    const bool fillOneAxis_;
    int followed_ = -1;      // the one axis followed past the detail distance, once it is
    bool pastFar_ = false;
};

// Slot j into s, as a sample that has not been worked on beyond its
// projection (its attributes are left for ComputeAttributes).
void LoadSample(const SampleBatch& b, int32_t j, RaySample& s) {
    s.X = b.X[j];
    s.Y = b.Y[j];
    s.Dist = b.Dist[j];
    s.CellA = b.CellA[j];
    s.CellB = b.CellB[j];
    s.Frac = b.Frac[j];
    s.Scale = b.Scale[j];
    s.Offset = b.Offset[j];
    s.Ground = b.Ground[j];
    s.Row = b.Row[j];
    s.Computed = false;
}

RaySample SampleAt(const SampleBatch& b, int32_t j) {
    RaySample s{};
    LoadSample(b, j, s);
    return s;
}

// The camera's foot into slot 0: where a column's first span starts, with no distance term.
void PlaceFoot(const FrameContext& f, const FrameView& v, const RayDirection& ray, SampleBatch& b) {
    b.X[0] = v.X0;
    b.Y[0] = v.Y0;
    b.Dist[0] = 0;
    b.CellA[0] = b.CellB[0] = CellIndex(v.X0, v.Y0);
    b.Frac[0] = 0;
    b.Scale[0] = static_cast<float>(4.0 * ray.L);
    b.Offset[0] = ProjectionOffset(b.Scale[0], HorizonTwice(f), v.Z);
    b.Ground[0] = GroundBetween(f.Cells, b.CellA[0], b.CellB[0], 0);
    b.Row[0] = ProjectedRow(b.Ground[0], b.Offset[0], b.Scale[0]);
}

// Keeps the stretch's last sample in slot 0 as the next stretch's previous one.
void CarryLast(SampleBatch& b, int32_t last) {
    b.X[0] = b.X[last];
    b.Y[0] = b.Y[last];
    b.Dist[0] = b.Dist[last];
    b.CellA[0] = b.CellA[last];
    b.CellB[0] = b.CellB[last];
    b.Frac[0] = b.Frac[last];
    b.Scale[0] = b.Scale[last];
    b.Offset[0] = b.Offset[last];
    b.Ground[0] = b.Ground[last];
    b.Row[0] = b.Row[last];
}

} // namespace

void DrawColumnPlain(const FrameContext& f, const FrameView& v, SampleBatch& b, ColumnFog& fog, int32_t x) {
    const RayDirection ray = ColumnRay(x, f.Width, v.Focal, v.Heading);
    CrossingWalk walk(f, v, ray, false);
    ResetColumnFog(f, fog);
    PlaceFoot(f, v, ray, b);

    const int64_t full = int64_t{f.Height} * kRowUnit;
    RowFixed row = 0;
    RaySample prev = SampleAt(b, 0);
    for (;;) {
        const int32_t count = walk.Next(b);
        for (int32_t j = 1; j <= count; ++j) {
            RaySample cur = SampleAt(b, j);
            cur.Scale = ProjectionScale(ray.L, cur.Dist);
            cur.Offset = ProjectionOffset(cur.Scale, HorizonTwice(f), v.Z);
            cur.Ground = GroundOf(f.Cells, cur);
            cur.Row = GroundRow(cur);
            countclouds(f, fog, cur, row);
            if (int64_t{row} + kRowUnit > cur.Row) {   // hidden: its attributes wait until a span starts from it
                prev = cur;
                continue;
            }
            PrepareSpan(f, v, row, prev, cur);
            fillspan(f, fog, x, row, cur.Row, AttributesOf(prev), AttributesOf(cur));
            prev = cur;
            row = cur.Row;
            if (row >= full) return;
        }
        if (walk.PastFar()) {
            fillsky(f, fog, x, row);
            return;
        }
    }
}

namespace {

// The batched path's tracing of a column: a stretch of samples is walked, then
// projected and its cloud slabs worked out together (the sample pass), then the
// column takes the samples in order, counting the clouds into the LightBuffer
// and queueing the spans, until the ray is done; ShadeColumn paints them later.
// Returns whether the sky shows above the column; its fog is left in `fog`.
bool TraceColumnBatched(const FrameContext& f, const FrameView& v, SampleBatch& b, ColumnRows& rows, ColumnFog& fog,
                        int32_t x) {
    const RayDirection ray = ColumnRay(x, f.Width, v.Focal, v.Heading);
    CrossingWalk walk(f, v, ray, true);
    ResetColumnFog(f, fog);
    rows.Filled = 0;
    PlaceFoot(f, v, ray, b);

    const int64_t full = int64_t{f.Height} * kRowUnit;
    RowFixed row = 0;                // never below 0: it only rises
    CellFixed countedTo = 0;
    // The two ends of a span, in place: ends[drawn] is the last sample a span
    // ended at, with its attributes, the start of the next span when that
    // follows at once; the other end is loaded over the spent one.
    RaySample ends[2] = {};
    int drawn = 0;
    int32_t drawnSlot = -1;          // its slot, while it is still in the batch
    for (;;) {
        const int32_t count = walk.Next(b);
        ProjectSamples(f, ray.L, v.Z, b, 1, count);
        for (int32_t j = 1; j <= count; ++j) {
            const CellFixed dist = b.Dist[j];
            if (dist > countedTo) {      // clouds at most once per cell
                AddSlabs(f, b, j, row >> kRowBits, (dist - countedTo) / kOneCell + 1);
                countedTo = CellStart(dist + kOneCell);
            }
            if (int64_t{row} + kRowUnit > b.Row[j]) continue;
            RaySample& prev = ends[drawn];
            RaySample& cur = ends[1 - drawn];
            if (drawnSlot != j - 1) LoadSample(b, j - 1, prev);
            LoadSample(b, j, cur);
            drawn = 1 - drawn;
            drawnSlot = j;
            PrepareSpan(f, v, row, prev, cur);
            QueueSpan(f, rows, x, row, cur.Row, AttributesOf(prev), AttributesOf(cur));
            row = cur.Row;
            if (row >= full) return false;
        }
        if (walk.PastFar()) return true;
        CarryLast(b, count);   // a stretch short of kStretch ends at the far limit, so count > 0 here
        drawnSlot = drawnSlot == count ? 0 : -1;
    }
}

// A traced column waiting to be shaded.
struct TracedColumn {
    int32_t X;
    ColumnFog Fog;
    bool SkyAbove;
};

} // namespace

// A column's rows are shaded only after the next column is traced: its
// texels, fetched as its spans were queued, have then arrived.
void DrawColumnsBatched(const FrameContext& f, const FrameView& v, const BatchedWork& work, int64_t first, int32_t step,
                        int64_t end, ColumnCallback done, void* user) {
    FrameContext context[2] = {f, f};
    context[1].LightBuffer = work.LightBuffer;
    ColumnRows rows[2] = {{work.Rows[0], 0}, {work.Rows[1], 0}};
    SampleBatch batch{};             // every slot a valid cell from the start
    const auto shade = [&](int k, TracedColumn& c) {
        ShadeColumn(context[k], c.Fog, rows[k], c.X, c.SkyAbove);
        if (done) done(c.X, c.X + 1, user);
    };
    TracedColumn traced[2];
    int k = 0;
    bool waiting = false;            // traced[1 - k] is still to be shaded
    for (int64_t x = first; x < end; x += step) {
        TracedColumn& c = traced[k];
        c.X = static_cast<int32_t>(x);
        c.SkyAbove = TraceColumnBatched(context[k], v, batch, rows[k], c.Fog, c.X);
        if (waiting) shade(1 - k, traced[1 - k]);
        waiting = true;
        k = 1 - k;
    }
    if (waiting) shade(1 - k, traced[1 - k]);
}

RayDirection ColumnRay(int32_t x, int32_t width, int32_t focal, float heading) {
    const int64_t c = int64_t{x} - width / 2;
    const int64_t dx = c * kFracUnit / focal;
    const double a = heading;
    RayDirection ray;
    ray.L = RoundToInt32(F32(std::sqrt(static_cast<double>(focal) * focal + static_cast<double>(c) * c)));
    ray.RX = TruncToInt32(static_cast<double>(dx) * std::cos(a) - double{kFracUnit} * std::sin(a));
    ray.RY = TruncToInt32(static_cast<double>(dx) * std::sin(a) + double{kFracUnit} * std::cos(a));
    return ray;
}

AxisCrossing SetUpAxis(fixed12_t along, fixed12_t other, CellFixed p, CellFixed q) {
    AxisCrossing a{};
    if (along >= -kParallelLimit && along <= kParallelLimit) {   // nearly parallel to the other axis
        a.PerCrossing = kNotFollowed;
        a.Next = p;
        a.Other = q;
        a.DistNext = kNotFollowed;
        return a;
    }
    // 64-bit: with extreme fields of view the components times kFracUnit exceed 32 bits.
    int64_t gap;
    if (along > 0) {
        a.Step = kOneCell;
        a.Slope = Saturate(int64_t{other} * kFracUnit / along);
        a.Next = CellStart(WrapAdd(p, kOneCell));
        gap = WrapSub(a.Next, p);
    } else {
        a.Step = -kOneCell;
        a.Slope = Saturate(-int64_t{other} * kFracUnit / along);
        a.Next = CellStart(p);
        gap = WrapSub(p, a.Next);
    }
    // The length of a step of one cell along and Slope across.
    constexpr double kOneCellSquared = static_cast<double>(kOneCell) * kOneCell;
    a.PerCrossing = RoundToInt32(F32(std::sqrt(static_cast<double>(a.Slope) * a.Slope + kOneCellSquared)));
    a.Other = WrapAdd(q, static_cast<int32_t>(gap * a.Slope / kOneCell));
    a.DistNext = gap * a.PerCrossing / kOneCell;
    return a;
}

} // namespace qn
