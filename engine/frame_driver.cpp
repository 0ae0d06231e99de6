// The frame driver: what a frame sets before its columns and after them, and
// how its drawn columns are handed out: on the calling thread in order, or
// over the worker pool in chunks with per-thread scratch, reported back in
// column order. The columns themselves are the tracing's (render.cpp) or the
// reference renderer's (reference.cpp).
#include "engine/render.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

#include "base/trace.h"
#include "engine/column_batch.h"
#include "engine/column_forms.h"
#include "engine/column_rows.h"
#include "engine/fixed.h"
#include "engine/fog.h"
#include "engine/reference.h"
#include "engine/sample_pass.h"
#include "engine/workers.h"
#include "engine/world.h"

namespace qn {

namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;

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

    BatchedWork Batched() { return BatchedWork{{Work[0].data(), Work[1].data()}, LightBuffer[1].data()}; }
};

// The threads that draw a frame's columns: no more than the port limit leaves
// room for after the picture and its tables, so that a thread count raised
// after RENDERPORT cannot take the port beyond what it was counted for.
int ScratchSetsWithinLimit(int32_t width, int32_t height, int tasks) {
    const int64_t room = int64_t{kMaxPortBytes} - PortBytes(width, height, 1) + ColumnScratchBytes(height);
    const int64_t each = std::max<int64_t>(ColumnScratchBytes(height), 1);
    return static_cast<int>(std::clamp<int64_t>(room / each, 1, tasks));
}

std::vector<ColumnScratch>& Scratches() {
    static std::vector<ColumnScratch> scratch(1);
    return scratch;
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
    const int tasks = ScratchSetsWithinLimit(f.Width, f.Height, static_cast<int>(std::min<int64_t>(workers, chunks)));

    // One scratch for each thread drawing now; those of threads no longer used go.
    std::vector<ColumnScratch>& scratch = Scratches();
    scratch.resize(static_cast<size_t>(tasks));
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
            Trace(TraceKind::Guard, chunk.Messages);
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
            DrawColumnsBatched(c, v, mine.Batched(), first + chunk.From * step, step, first + chunk.To * step, nullptr,
                               nullptr);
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
        Scratches().resize(1);
        ColumnScratch& scratch = Scratches()[0];
        scratch.Ready(f.Height);
        f.SkyCache = SkyRowCache{scratch.SkyDensity.data(), scratch.SkyPixel.data()};
        DrawColumnsBatched(f, v, scratch.Batched(), first, step, f.Width, w.ColumnDone, w.ColumnDoneUser);
    } else if (shading == ColumnShading::Reference) {
        for (int64_t x = w.InterlacePhase; x < f.Width; x += step) {
            DrawColumnReference(f, v, static_cast<int32_t>(x));
            if (w.ColumnDone) w.ColumnDone(static_cast<int32_t>(x), static_cast<int32_t>(x + 1), w.ColumnDoneUser);
        }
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
    TraceLine(TraceKind::Frame, "Clocks per frame:" + std::to_string(t1 - t0) +
                                    " per pixel:" + std::to_string((t1 - t0) / static_cast<uint64_t>(drawn)));
}


} // namespace

int64_t ColumnScratchBytes(int32_t height) {
    const int64_t rows = std::max(height, 0);
    return 2 * static_cast<int64_t>(ColumnRowsWork(height) * sizeof(int32_t)) +   // Work
           2 * (rows + 1) * int64_t{sizeof(int32_t)} +                            // LightBuffer
           rows * int64_t{sizeof(int32_t) + sizeof(uint32_t)};                     // SkyDensity, SkyPixel
}

int32_t ColumnScratchSets(int32_t width, int threads) {
    return static_cast<int32_t>(std::clamp<int64_t>(width, 1, std::max(threads, 1)));
}

int64_t PortBytes(int32_t width, int32_t height, int threads) {
    const int64_t rows = std::max(height, 0);
    return int64_t{4} * std::max(width, 0) * rows + (rows + 1) * int64_t{sizeof(int32_t)} +
           rows * int64_t{sizeof(RGBf)} + ColumnScratchBytes(height) * ColumnScratchSets(width, threads);
}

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

namespace {
ColumnShading frameShading = ColumnShading::Batched;
} // namespace

void renderframe() {
    RenderFrameWith(frameShading);
}

void SetFrameShading(ColumnShading shading) { frameShading = shading; }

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
