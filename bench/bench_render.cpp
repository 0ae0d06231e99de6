// Frame renderer speed. Two scenes: the bench scene, the seed-0 landscape seen
// from 10 units over the ground at (512, 512), far 256; and the main demo
// scene (default.qns: seed 3, its light, haze and last camera, far 700). Fog
// drifts as in a viewer. Reports milliseconds per frame (wall clock, as the
// columns are spread over threads) and processor ticks per drawn pixel, for
// renderframe on 1, 2 and all hardware threads (the third argument; 0 is all),
// its batched column path without the AVX2 forms, and the plain per-span path
// it must match; the reference renderer every form must match (slow on
// purpose: for information); and the bench scene with a colour per cell (every cell its
// own), lit and unlit, against the colour-table path.
#include <benchmark/benchmark.h>

#include <ctime>
#include <iostream>
#include <thread>
#include <vector>

#include "base/trace.h"
#include "engine/cpu.h"
#include "engine/engine.h"
#include "engine/render.h"
#include "engine/workers.h"
#include "engine/world.h"

namespace {

// Processor time of the whole process, every thread's, in milliseconds.
double ProcessMilliseconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) * 1e-6;
}

enum class Scene { Bench, Main, BenchCellColors, BenchCellColorsUnlit };

void SetUpScene(Scene scene) {
    if (scene != Scene::Main) {
        qn::synthesize();
        qn::setcamera(512.0f, 512.0f, qn::groundheight(512.0f, 512.0f) + 10.0f, 0.0f);
        qn::setfar(256);
        if (scene != Scene::Bench) {   // every cell its own colour, as an orthophoto has them
            std::vector<uint32_t> colors(qn::kMapCells);
            for (int32_t i = 0; i < qn::kMapCells; ++i) colors[i] = (static_cast<uint32_t>(i) * 2654435761u) >> 8;
            qn::setgroundcolors(colors.data(), scene == Scene::BenchCellColors);
        }
        return;
    }
    // default.qns up to its last camera (its colour map aside, which changes no work).
    qn::setseed(3);
    qn::setfov(1.25f, 1);
    qn::setsunpos(1.2f, 0.45f);
    qn::setsunlightcolor(1.15f, 1.0f, 0.85f);
    qn::setabovelightcolor(0.25f, 0.3f, 0.38f);
    qn::setreverselightcolor(0.15f, 0.12f, 0.1f);
    qn::setfogcolor(0.8f, 0.86f, 0.93f);
    qn::synthesize();
    qn::setcamera(560.0f, 520.0f, 90.0f, -1.3f);
    qn::setfar(700);
}

void RenderFrames(benchmark::State& st, Scene scene, qn::ColumnShading shading) {
    const int32_t width = static_cast<int32_t>(st.range(0));
    const int32_t height = static_cast<int32_t>(st.range(1));
    const int threads = st.range(2) > 0 ? static_cast<int>(st.range(2)) : static_cast<int>(std::thread::hardware_concurrency());
    const qn::ScopedTraceKinds quiet(0);  // renderframe prints a timing line per frame
    const int savedThreads = qn::workercount();

    qn::startup();
    qn::setworkercount(threads);
    qn::renderport(0, width, height);
    SetUpScene(scene);
    qn::RenderFrameWith(shading);            // the first frame warms the tables and starts the threads

    uint64_t ticks = 0;
    const double cpu0 = ProcessMilliseconds();
    for (auto _ : st) {
        const uint64_t t0 = qn::ReadTickCounter();
        qn::RenderFrameWith(shading);
        ticks += qn::ReadTickCounter() - t0;
    }
    // On a busy machine the wall time of a frame says little of what threads
    // gain; the processor time of all threads, next to the caller's own (the
    // CPU column), shows the work added and how it was shared.
    st.counters["all_threads_cpu_ms"] = benchmark::Counter((ProcessMilliseconds() - cpu0) / static_cast<double>(st.iterations()));
    qn::setworkercount(savedThreads);
    st.counters["ticks_per_pixel"] =
        benchmark::Counter(static_cast<double>(ticks) / (static_cast<double>(st.iterations()) * width * height));
}

void RenderFrame(benchmark::State& st) { RenderFrames(st, Scene::Bench, qn::ColumnShading::Batched); }
void RenderFrameCellColors(benchmark::State& st) { RenderFrames(st, Scene::BenchCellColors, qn::ColumnShading::Batched); }
void RenderFrameCellColorsUnlit(benchmark::State& st) {
    RenderFrames(st, Scene::BenchCellColorsUnlit, qn::ColumnShading::Batched);
}
void RenderMainScene(benchmark::State& st) { RenderFrames(st, Scene::Main, qn::ColumnShading::Batched); }
void RenderFrameWithoutAvx2(benchmark::State& st) {
    qn::AllowAvx2(false);
    RenderFrames(st, Scene::Bench, qn::ColumnShading::Batched);
    qn::AllowAvx2(true);
}
// The main scene without AVX2 on one thread: what the web build's frames are measured against.
void RenderMainSceneWithoutAvx2(benchmark::State& st) {
    qn::AllowAvx2(false);
    RenderFrames(st, Scene::Main, qn::ColumnShading::Batched);
    qn::AllowAvx2(true);
}
void RenderFramePlainSpans(benchmark::State& st) { RenderFrames(st, Scene::Bench, qn::ColumnShading::PerSpan); }
void RenderFrameReference(benchmark::State& st) { RenderFrames(st, Scene::Bench, qn::ColumnShading::Reference); }

// width, height, threads (0: all)
void Sizes(benchmark::internal::Benchmark* b) {
    for (int threads : {1, 2, 0}) b->Args({640, 480, threads});
    for (int threads : {1, 2, 0}) b->Args({1920, 1080, threads});
    b->ArgNames({"w", "h", "threads"})->Unit(benchmark::kMillisecond)->UseRealTime();
}

} // namespace

BENCHMARK(RenderFrame)->Apply(Sizes)->Args({1280, 1024, 1});
BENCHMARK(RenderFrameCellColors)->Apply(Sizes);
BENCHMARK(RenderFrameCellColorsUnlit)->Args({640, 480, 1})->Args({1920, 1080, 1})->ArgNames({"w", "h", "threads"})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(RenderMainScene)->Apply(Sizes);
BENCHMARK(RenderFrameWithoutAvx2)->Args({640, 480, 1})->ArgNames({"w", "h", "threads"})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(RenderMainSceneWithoutAvx2)->Args({640, 480, 1})->ArgNames({"w", "h", "threads"})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(RenderFramePlainSpans)->Args({640, 480, 1})->ArgNames({"w", "h", "threads"})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(RenderFrameReference)->Args({640, 480, 1})->ArgNames({"w", "h", "threads"})->Unit(benchmark::kMillisecond)->UseRealTime();
