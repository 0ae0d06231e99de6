// Landscape synthesis: one full pass from seed 0, and each stage on its own.
#include <benchmark/benchmark.h>

#include <iostream>
#include <streambuf>

#include "engine/engine.h"
#include "engine/world.h"

namespace {

// Swallows the progress lines while a benchmark runs.
class NullBuffer : public std::streambuf {
protected:
    int overflow(int c) override { return traits_type::not_eof(c); }
    std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

class QuietCout {
public:
    QuietCout() : saved_(std::cout.rdbuf(&sink_)) {}
    ~QuietCout() { std::cout.rdbuf(saved_); }

private:
    NullBuffer sink_;
    std::streambuf* saved_;
};

void BM_FullPass(benchmark::State& state) {
    QuietCout quiet;
    qn::startup();
    for (auto _ : state) {
        qn::invalidateall();
        qn::synthesize();
    }
    benchmark::DoNotOptimize(qn::heightmap()[12345].Height);
}
BENCHMARK(BM_FullPass)->Unit(benchmark::kMillisecond);

// Runs one pass with only the mark chosen by `stale` cleared (stages that the
// landscape stales run with it, as they do in a frame).
void RunStage(benchmark::State& state, bool qn::StageMarks::*stale) {
    QuietCout quiet;
    qn::startup();
    qn::synthesize();
    for (auto _ : state) {
        qn::world().Marks.*stale = false;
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
BENCHMARK(BM_StageLandscapeWithShadowsAndBumpness)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StageShadows)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StageBumpness)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StageClouds)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StageLightTables)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StageTextures)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StageDefaultColorMap)->Unit(benchmark::kMillisecond);

// The normalisation that follows every landscape and heightfield import.
void BM_NormalizeColorField(benchmark::State& state) {
    QuietCout quiet;
    qn::startup();
    qn::synthesize();
    for (auto _ : state) qn::normalizecolorfield();
}
BENCHMARK(BM_NormalizeColorField)->Unit(benchmark::kMillisecond);

} // namespace
