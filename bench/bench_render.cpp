// Frame renderer speed: the seed-0 landscape seen from 10 units over the ground
// at (512, 512), far 256, fog drifting as in a viewer. Reports milliseconds per
// frame and processor ticks per drawn pixel, for renderframe (batched column
// path, with and without its AVX2 forms) and for the plain per-span path it
// must match.
#include <benchmark/benchmark.h>

#include <iostream>
#include <streambuf>

#include "engine/cpu.h"
#include "engine/engine.h"
#include "engine/render.h"
#include "engine/world.h"

namespace {

// renderframe prints a timing line per frame; the benchmark discards it.
class NullBuffer : public std::streambuf {
protected:
    int overflow(int c) override { return c; }
};

void RenderFrames(benchmark::State& st, qn::ColumnShading shading) {
    const int32_t width = static_cast<int32_t>(st.range(0));
    const int32_t height = static_cast<int32_t>(st.range(1));
    NullBuffer null;
    std::streambuf* saved = std::cout.rdbuf(&null);

    qn::startup();
    qn::renderport(0, width, height);
    qn::synthesize();
    qn::setcamera(512.0f, 512.0f, qn::groundheight(512.0f, 512.0f) + 10.0f, 0.0f);
    qn::setfar(256);
    qn::renderframewith(shading);            // the first frame warms the tables

    uint64_t ticks = 0;
    for (auto _ : st) {
        const uint64_t t0 = qn::readtickcounter();
        qn::renderframewith(shading);
        ticks += qn::readtickcounter() - t0;
    }
    std::cout.rdbuf(saved);
    st.counters["ticks_per_pixel"] =
        benchmark::Counter(static_cast<double>(ticks) / (static_cast<double>(st.iterations()) * width * height));
}

void RenderFrame(benchmark::State& st) { RenderFrames(st, qn::ColumnShading::Batched); }
void RenderFrameWithoutAvx2(benchmark::State& st) {
    qn::allowavx2(false);
    RenderFrames(st, qn::ColumnShading::Batched);
    qn::allowavx2(true);
}
void RenderFramePlainSpans(benchmark::State& st) { RenderFrames(st, qn::ColumnShading::PerSpan); }

} // namespace

BENCHMARK(RenderFrame)->Args({640, 480})->Args({1280, 1024})->Unit(benchmark::kMillisecond);
BENCHMARK(RenderFrameWithoutAvx2)->Args({640, 480})->Unit(benchmark::kMillisecond);
BENCHMARK(RenderFramePlainSpans)->Args({640, 480})->Unit(benchmark::kMillisecond);
