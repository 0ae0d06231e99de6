// Supersampling's price: a 2x2 (and 3x3) supersampled frame of the main demo
// scene (default.qns's view) against a plain frame of the same final size, on
// one thread and on all. The bound is 4.2 times the plain frame for
// 2x2: four times the pixels plus the reduction.
#include <benchmark/benchmark.h>

#include <thread>

#include "base/trace.h"
#include "engine/engine.h"
#include "engine/supersample.h"
#include "engine/workers.h"

namespace {

void SetUpMainScene() {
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

// range: width, height, factor (1 is a plain frame), threads (0: all).
void SupersampledFrame(benchmark::State& st) {
    const auto width = static_cast<int32_t>(st.range(0));
    const auto height = static_cast<int32_t>(st.range(1));
    const auto factor = static_cast<int32_t>(st.range(2));
    const int threads = st.range(3) > 0 ? static_cast<int>(st.range(3)) : static_cast<int>(std::thread::hardware_concurrency());
    const qn::ScopedTraceKinds quiet(0);
    const int savedThreads = qn::workercount();
    qn::startup();
    qn::setworkercount(threads);
    qn::renderport(0, width, height);
    qn::clearsupersample();
    SetUpMainScene();
    qn::rendersupersampled(factor);          // tables, threads and the large picture made before timing
    for (auto _ : st) qn::rendersupersampled(factor);
    qn::setworkercount(savedThreads);
    qn::clearsupersample();
}

void Cases(benchmark::internal::Benchmark* b) {
    b->ArgNames({"w", "h", "factor", "threads"})->Unit(benchmark::kMillisecond)->UseRealTime();
    for (int threads : {1, 0})
        for (int factor : {1, 2, 3}) b->Args({640, 360, factor, threads});
}

BENCHMARK(SupersampledFrame)->Apply(Cases);

} // namespace
