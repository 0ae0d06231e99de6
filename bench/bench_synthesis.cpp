// Landscape synthesis: one full pass from seed 0, and each stage on its own,
// on 1 and 2 threads (the argument). Wall-clock time: the work of the other
// threads is not in the calling thread's CPU time.
#include <benchmark/benchmark.h>

#include <iostream>

#include "base/trace.h"
#include "engine/cpu.h"
#include "engine/engine.h"
#include "engine/workers.h"
#include "engine/world.h"

namespace {

// Swallows the progress lines while a benchmark runs.
struct QuietCout : qn::ScopedTraceKinds {
    QuietCout() : qn::ScopedTraceKinds(0) {}
};

// Runs the benchmark on state.range(0) threads, then restores the count.
class Threads {
public:
    explicit Threads(const benchmark::State& state) : saved_(qn::workercount()) {
        qn::setworkercount(static_cast<int>(state.range(0)));
    }
    ~Threads() { qn::setworkercount(saved_); }

private:
    int saved_;
};

void BM_FullPass(benchmark::State& state) {
    QuietCout quiet;
    Threads threads(state);
    qn::startup();
    for (auto _ : state) {
        qn::invalidateall();
        qn::synthesize();
    }
    benchmark::DoNotOptimize(qn::heightmap()[12345].Height);
}
BENCHMARK(BM_FullPass)->ArgName("threads")->Arg(1)->Arg(2)->UseRealTime()->Unit(benchmark::kMillisecond);

// The same without the AVX2 forms: the plain loops they must match byte for byte.
void BM_FullPassPlain(benchmark::State& state) {
    qn::AllowAvx2(false);
    BM_FullPass(state);
    qn::AllowAvx2(true);
}
BENCHMARK(BM_FullPassPlain)->ArgName("threads")->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond);

// Runs one pass with only the mark chosen by `stale` cleared (stages that the
// landscape stales run with it, as they do in a frame).
void RunStage(benchmark::State& state, bool qn::StageMarks::*stale) {
    QuietCout quiet;
    Threads threads(state);
    qn::startup();
    qn::synthesize();
    for (auto _ : state) {
        qn::World().Marks.*stale = false;
        qn::synthesize();
    }
    benchmark::DoNotOptimize(qn::heightmap()[12345].Height);
}

void BM_StageLandscapeWithShadowsAndBumpness(benchmark::State& state) { RunStage(state, &qn::StageMarks::LandscapePresent); }
void BM_StageShadows(benchmark::State& state) { RunStage(state, &qn::StageMarks::ShadowsDone); }
void BM_StageBumpness(benchmark::State& state) { RunStage(state, &qn::StageMarks::BumpnessDone); }
void BM_StageClouds(benchmark::State& state) { RunStage(state, &qn::StageMarks::CloudsDone); }
void BM_StageLightTables(benchmark::State& state) { RunStage(state, &qn::StageMarks::LightTablesDone); }
void BM_StageTextures(benchmark::State& state) { RunStage(state, &qn::StageMarks::TexturesDone); }
void BM_StageDefaultColorMap(benchmark::State& state) { RunStage(state, &qn::StageMarks::ColorMapPresent); }
BENCHMARK(BM_StageLandscapeWithShadowsAndBumpness)->ArgName("threads")->Arg(1)->Arg(2)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StageShadows)->ArgName("threads")->Arg(1)->Arg(2)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StageBumpness)->ArgName("threads")->Arg(1)->Arg(2)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StageClouds)->ArgName("threads")->Arg(1)->Arg(2)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StageLightTables)->ArgName("threads")->Arg(1)->Arg(2)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StageTextures)->ArgName("threads")->Arg(1)->Arg(2)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StageDefaultColorMap)->ArgName("threads")->Arg(1)->Arg(2)->UseRealTime()->Unit(benchmark::kMillisecond);

// The normalisation that follows every landscape and heightfield import.
void BM_NormalizeColorField(benchmark::State& state) {
    QuietCout quiet;
    Threads threads(state);
    qn::startup();
    qn::synthesize();
    for (auto _ : state) qn::normalizecolorfield();
}
BENCHMARK(BM_NormalizeColorField)->ArgName("threads")->Arg(1)->Arg(2)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace
