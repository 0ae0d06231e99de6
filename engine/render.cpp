// Frame renderer: one ray per screen column over the height map, stopping at
// every grid line it crosses; each stop that rises above the drawn part of the
// column becomes a span from the previous stop. renderframe works on stretches
// of samples (ProjectSamples), queues a column's spans and shades the column at
// once (QueueSpan, ShadeColumn); the plain path takes one sample at a time and
// paints each span as it comes with fillspan. Both paint the same bytes.
#include "engine/render.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <iostream>
#include <limits>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

#include "base/saturate.h"
#include "engine/column_batch.h"
#include "engine/fixed.h"
#include "engine/fog.h"
#include "engine/sample_pass.h"
#include "engine/span.h"
#include "engine/workers.h"
#include "engine/world.h"

namespace qn {

namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;
constexpr CellFixed kDetailDistance = 80 * kOneCell;   // from here on one axis is dropped
constexpr int32_t kParallelLimit = 800;                 // ray components up to this follow no crossings

// Everything the columns of one frame share.
struct FrameView {
    CellFixed X0, Y0;        // view point
    HeightFixed Z;
    int32_t Focal;
    float Heading;
    int64_t FarLimit;        // far (CellFixed, in 64 bits), kept below kNotFollowed
    uint32_t TexShift;
};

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

// The plain path, one sample at a time as the steps read: project, count the
// clouds, test, paint the span with fillspan; sky above with fillsky.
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

// What the batched path works in, kept from frame to frame so that a frame
// allocates nothing: rows and a LightBuffer for two columns, as a column is
// shaded while the next one is traced, and the sky pixels kept for the frame.
// One for each thread that draws columns.
struct ColumnScratch {
    std::vector<int32_t> Work[2];
    std::vector<int32_t> LightBuffer[2];  // the single-thread path uses the port's in place of the first
    std::vector<int32_t> SkyDensity;
    std::vector<uint32_t> SkyPixel;

    // Sized for a port of `height` rows; the sky kept from an earlier frame forgotten.
    void Ready(int32_t height) {
        const size_t rows = static_cast<size_t>(height);
        for (int k = 0; k < 2; ++k) {
            if (Work[k].size() < ColumnRowsWork(height)) Work[k].resize(ColumnRowsWork(height));
            LightBuffer[k].resize(rows + 1);
        }
        SkyDensity.assign(rows, -1);
        SkyPixel.resize(rows);
    }
};

std::vector<ColumnScratch>& Scratches() {
    static std::vector<ColumnScratch> scratch(1);
    return scratch;
}

// A traced column waiting to be shaded.
struct TracedColumn {
    int32_t X;
    ColumnFog Fog;
    bool SkyAbove;
};

// The batched path over columns first, first + step, ... below end, in
// f.LightBuffer and the second of scratch's; done(x) after column x is
// painted. A column's rows are shaded only after the next column is traced:
// its texels, fetched as its spans were queued, have then arrived.
template <class Done>
void DrawColumnsBatched(const FrameContext& f, const FrameView& v, ColumnScratch& scratch, int64_t first, int32_t step,
                        int64_t end, Done done) {
    FrameContext context[2] = {f, f};
    context[1].LightBuffer = scratch.LightBuffer[1].data();
    ColumnRows rows[2] = {{scratch.Work[0].data(), 0}, {scratch.Work[1].data(), 0}};
    SampleBatch batch{};             // every slot a valid cell from the start
    const auto shade = [&](int k, TracedColumn& c) {
        ShadeColumn(context[k], c.Fog, rows[k], c.X, c.SkyAbove);
        done(c.X);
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

// A run of consecutive drawn columns that one thread draws, and whether it is
// done; a cache line each, as neighbouring chunks are finished by different threads.
struct alignas(64) ColumnChunk {
    int64_t From, To;                // drawn columns From..To-1 (counted from the frame's first)
    std::atomic<int> Done{0};
    std::string Messages;            // what the span guards said, in column order
};

// The drawn columns of a frame over the worker pool. They are cut into chunks
// of neighbouring columns, handed out in column order as threads ask for them,
// so that the chunks end roughly in order; each takes a share of the columns
// left, so they shrink towards the end and the threads finish together. The
// calling thread draws chunks too, and between them (and at the end) reports
// the finished ones in column order: their messages, then ColumnDone for each
// column. Every thread has its own scratch; the columns read the
// world's tables and write only their own pixels, so the bytes do not depend
// on which thread drew which column.
void DrawColumnsParallel(WorldState& w, FrameContext f, const FrameView& v, int64_t first, int32_t step,
                         int64_t columns, int workers) {
    // A chunk takes 1/(4 · workers) of the columns left, between 2 and 16:
    // at most a few hundred chunks, the last ones two columns wide.
    constexpr int64_t kShare = 4, kFewest = 2, kMost = 16;
    static std::vector<ColumnChunk> state;
    const size_t most = static_cast<size_t>(columns);   // a bound: no chunk is empty
    if (state.size() < most) state = std::vector<ColumnChunk>(most);
    int64_t chunks = 0;
    for (int64_t from = 0; from < columns; ++chunks) {
        const int64_t size = std::clamp<int64_t>((columns - from) / (kShare * workers), kFewest, kMost);
        ColumnChunk& chunk = state[static_cast<size_t>(chunks)];
        chunk.From = from;
        chunk.To = std::min(from + size, columns);
        chunk.Done.store(0, std::memory_order_relaxed);
        chunk.Messages.clear();
        from = chunk.To;
    }
    const int tasks = static_cast<int>(std::min<int64_t>(workers, chunks));

    std::vector<ColumnScratch>& scratch = Scratches();
    if (scratch.size() < static_cast<size_t>(tasks)) scratch.resize(static_cast<size_t>(tasks));
    for (int t = 0; t < tasks; ++t) scratch[t].Ready(f.Height);
    f.Blends = FogBlends(f);         // made here, only read by the threads

    int64_t reported = 0;            // chunks reported so far (the calling thread's alone)
    const auto report = [&](bool wait) {
        while (reported < chunks) {
            ColumnChunk& chunk = state[reported];
            if (chunk.Done.load(std::memory_order_acquire) == 0) {
                if (!wait) return;
                chunk.Done.wait(0, std::memory_order_acquire);
                continue;
            }
            std::cout << chunk.Messages;
            for (int64_t i = chunk.From; i < chunk.To; ++i) {
                const int32_t x = static_cast<int32_t>(first + i * step);
                if (w.ColumnDone) w.ColumnDone(x, x + 1, w.ColumnDoneUser);
            }
            ++reported;
        }
    };

    std::atomic<int64_t> next{0};
    const std::thread::id caller = std::this_thread::get_id();
    RunParallel(tasks, [&](int task) {
        ColumnScratch& mine = scratch[task];
        FrameContext c = f;
        c.LightBuffer = mine.LightBuffer[0].data();
        c.SkyCache = SkyRowCache{mine.SkyDensity.data(), mine.SkyPixel.data()};
        const bool reporter = std::this_thread::get_id() == caller;
        for (;;) {
            const int64_t k = next.fetch_add(1, std::memory_order_relaxed);
            if (k >= chunks) break;
            ColumnChunk& chunk = state[k];
            c.Messages = &chunk.Messages;
            DrawColumnsBatched(c, v, mine, first + chunk.From * step, step, first + chunk.To * step, [](int32_t) {});
            chunk.Done.store(1, std::memory_order_release);
            chunk.Done.notify_one();
            if (reporter) report(false);
        }
        if (reporter) report(true);
    });
    report(true);                    // all done by now; left when the caller took no task
}

// The interlace phase and the heading's wrap, which every frame moves on.
void AdvanceColumnState(WorldState& w) {
    const int32_t step = std::max(w.InterlaceStep, 1);
    w.InterlacePhase = (w.InterlacePhase + 1) % step;
    if (w.InterlacePhase < 0) w.InterlacePhase += step;

    const double turns = static_cast<double>(w.ViewPoint.Heading) / kTwoPi;
    double heading = std::fmod(turns, 1.0) * kTwoPi;
    if (heading < 0) heading += kTwoPi;
    w.ViewPoint.Heading = static_cast<float>(heading);
}

void DrawColumns(WorldState& w, ColumnShading shading) {
    const int32_t far = RoundToInt32(w.Camera.Far);
    const int32_t step = std::max(w.InterlaceStep, 1);
    AdvanceColumnState(w);

    const uint64_t t0 = ReadTickCounter();
    FillSkyTable(w.Port.SkyTable.data(), w.ImageBuffer.Height, w.HorizonOffset);

    FrameContext f = WorldFrameContext();
    FrameView v{};
    v.X0 = w.ViewPoint.X;
    v.Y0 = w.ViewPoint.Y;
    v.Z = w.ViewPoint.Z;
    v.Focal = w.FocalLength;
    v.Heading = w.ViewPoint.Heading;
    v.FarLimit = std::min<int64_t>(int64_t{far} * kOneCell, int64_t{kMaxFarCells} * kOneCell);
    v.TexShift = w.TexShift & 31u;

    const int64_t first = w.InterlacePhase;
    const int64_t columns = (f.Width - first + step - 1) / step;   // drawn columns
    const int workers = workercount();
    if (shading == ColumnShading::Batched && workers > 1 && columns > 1) {
        DrawColumnsParallel(w, f, v, first, step, columns, workers);
    } else if (shading == ColumnShading::Batched) {
        ColumnScratch& scratch = Scratches()[0];
        scratch.Ready(f.Height);
        f.SkyCache = SkyRowCache{scratch.SkyDensity.data(), scratch.SkyPixel.data()};
        DrawColumnsBatched(f, v, scratch, first, step, f.Width, [&w](int32_t x) {
            if (w.ColumnDone) w.ColumnDone(x, x + 1, w.ColumnDoneUser);
        });
    } else {
        ColumnFog fog{};
        SampleBatch batch{};
        for (int64_t x = w.InterlacePhase; x < f.Width; x += step) {
            DrawColumnPlain(f, v, batch, fog, static_cast<int32_t>(x));
            if (w.ColumnDone) w.ColumnDone(static_cast<int32_t>(x), static_cast<int32_t>(x + 1), w.ColumnDoneUser);
        }
    }

    const uint64_t t1 = ReadTickCounter();
    const int64_t drawn = std::max<int64_t>(int64_t{f.Width} * f.Height / step, 1);
    std::cout << "Clocks per frame:" << (t1 - t0) << " per pixel:" << (t1 - t0) / static_cast<uint64_t>(drawn) << '\n';
}

} // namespace

FrameContext WorldFrameContext() {
    WorldState& w = World();
    FrameContext f{};
    f.Pixels = static_cast<uint32_t*>(w.ImageBuffer.Data);
    f.Width = w.ImageBuffer.Width;
    f.Height = w.ImageBuffer.Height;
    f.HorizonOffset = w.HorizonOffset;
    const LargeTables& t = WorldTables();
    f.Cells = t.HeightMap;
    f.Texture = t.DetailTexture;
    f.Slopes = t.DetailSlopes;
    f.Detail = t.DetailPairs;
    f.SunLight = t.SunLightTable;
    f.SkyLight = t.SkyLightTable;
    f.LightSums = t.LightSums;
    f.ColorMap = t.ColorMap;
    if (w.GroundColorMode != kGroundFromColorMap) f.GroundColors = t.GroundColors;
    if (w.GroundColorMode == kGroundColorsUnlit) {   // every light entry 1: the colours as they are
        const UnlitTables& unlit = UnlitLights();
        f.SunLight = unlit.Sun;
        f.SkyLight = unlit.Sky;
        f.LightSums = unlit.Sums;
    }
    f.Sky = w.Port.SkyTable.data();
    f.LightBuffer = w.Port.LightBuffer.data();
    for (int n = 0; n < 3; ++n) f.FogColor[n] = w.FogColor[n];
    f.FogColorPacked = w.FogColorPacked;
    f.CloudOffset[0] = w.CloudOffset[0];
    f.CloudOffset[1] = w.CloudOffset[1];
    f.CloudDensity = w.CloudDensity;
    return f;
}

int32_t FocalLengthOf(const WorldState& w) {
    const double width = w.ImageBuffer.Width;
    const double height = w.ImageBuffer.Height;
    double s = height;
    if (w.FovMode == 1) s = width;
    else if (w.FovMode == 2) s = std::sqrt(width * width + height * height);
    // A focal length below 1 (a field of view of 180 degrees or more) would divide by zero.
    return std::max(RoundToInt32(F32(static_cast<double>(w.FovScale) * s)), 1);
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

void renderframe() {
    RenderFrameWith(ColumnShading::Batched);
}

namespace {

// What a frame sets before its columns: false without a picture to draw into.
bool BeginFrame(WorldState& w) {
    w.FogColorPacked = ((static_cast<uint32_t>(w.FogColor[0]) >> 8 & 255) << 16) |
                       ((static_cast<uint32_t>(w.FogColor[1]) >> 8 & 255) << 8) |
                       (static_cast<uint32_t>(w.FogColor[2]) >> 8 & 255);
    if (w.ImageBuffer.Data == nullptr || w.ImageBuffer.Width < 1 || w.ImageBuffer.Height < 1) return false;

    if (!w.Marks.FovSet) setfov(static_cast<float>(std::numbers::pi * 0.5), 1);
    synthesize();

    // Never render from less than 3 height units above the ground; the Camera keeps its z.
    const float g = groundheight(static_cast<float>(w.ViewPoint.X / double{kOneCell}),
                                 static_cast<float>(w.ViewPoint.Y / double{kOneCell}));
    const double clear = (static_cast<double>(g) + 3.0) * double{kFracUnit};   // HeightFixed
    if (clear > w.ViewPoint.Z) w.ViewPoint.Z = RoundToInt32(clear);

    w.FocalLength = FocalLengthOf(w);
    SetCloudOffset(w);
    return true;
}

void EndFrame(WorldState& w) { w.FogTime = static_cast<float>(static_cast<double>(w.FogTime) + w.FogTimeStep); }

} // namespace

void RenderFrameWith(ColumnShading shading) {
    WorldState& w = World();
    if (!BeginFrame(w)) return;
    const size_t rows = static_cast<size_t>(w.ImageBuffer.Height);
    if (w.Port.SkyTable.size() < rows) w.Port.SkyTable.resize(rows);
    if (w.Port.LightBuffer.size() < rows + 1) w.Port.LightBuffer.resize(rows + 1);
    DrawColumns(w, shading);
    EndFrame(w);
}

void skipframe() {
    WorldState& w = World();
    if (!BeginFrame(w)) return;
    AdvanceColumnState(w);
    EndFrame(w);
}

} // namespace qn
