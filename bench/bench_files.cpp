// File commands: the import of a full 1024 x 1024 UINT16 heightfield (the
// whole command, and the engine part alone), and RENDER of a 1280 x 1024
// picture with its frame rendering and its file writing timed apart.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "base/trace.h"
#include "engine/engine.h"
#include "base/byte_sink.h"
#include "interp/file_io.h"
#include "interp/interp.h"
#include "interp/ppm.h"

namespace {

// The commands print traces and timing lines; the benchmarks discard them.
struct QuietCout : qn::ScopedTraceKinds {
    // Kinds 0 drops every trace, Message included, while a benchmark runs. The kinds chosen before
    // come back when it returns.
    QuietCout() : qn::ScopedTraceKinds(0) {}
};

// Fixed names in the system's temporary folder; each benchmark removes its own file when it is
// done.
std::filesystem::path ScratchFile(const char* name) { return std::filesystem::temp_directory_path() / name; }

// Runs the text through the same path as a script file, from memory instead of a file.
void RunStatements(const std::string& text) {
    std::istringstream script(text);
    qn::RunScriptFile(script);
}

// A smooth 1024 x 1024 UINT16 surface, little-endian.
std::vector<uint8_t> HeightfieldBytes() {
    // Two bytes per cell, low byte first. Values run from 30000 to 49980, so they fit 16 bits. For
    // x = 1, y = 0 the value is 30000 + 20 * 7 = 30140.
    std::vector<uint8_t> bytes(size_t{2} * qn::kMapCells);
    for (int32_t y = 0; y < qn::kMapSize; ++y)
        for (int32_t x = 0; x < qn::kMapSize; ++x) {
            const uint16_t v = static_cast<uint16_t>(30000 + 20 * ((x * 7 + y * 3) % 1000));
            bytes[2 * (size_t(y) * qn::kMapSize + x)] = static_cast<uint8_t>(v);
            bytes[2 * (size_t(y) * qn::kMapSize + x) + 1] = static_cast<uint8_t>(v >> 8);
        }
    return bytes;
}

void ImportCommandUInt16(benchmark::State& st) {
    QuietCout quiet;
    const std::filesystem::path file = ScratchFile("qn_bench_height.raw");
    {
        const std::vector<uint8_t> bytes = HeightfieldBytes();
        // The temporary stream closes at the end of this statement, so the file is complete before
        // any iteration reads it.
        std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    }
    qn::StartInterpreter();
    qn::ResetInterpreter();
    const std::string statement = "LOAD2DHEIGHTFIELD_LANDSCAPE 0, 0, 1, 1, 1024, 1024, 2, 2048, 0, UINT16, AUTO, "
                                  "0.01, '" + file.string() + "';";
    // Each iteration times the whole command: parsing the statement, reading the file and
    // importing.
    for (auto _ : st) RunStatements(statement);
    std::filesystem::remove(file);
    st.SetBytesProcessed(int64_t(st.iterations()) * 2 * qn::kMapCells);
}

void ImportEngineUInt16(benchmark::State& st) {
    QuietCout quiet;
    std::vector<uint8_t> bytes = HeightfieldBytes();
    const qn::ArrayView source{2, 2048, 1024, 1024, bytes.data(), qn::kElementUInt16};
    const qn::ImportTarget target{0, 0, 1, 1, 1024, 1024};
    for (auto _ : st) {
        // The bias is recomputed every iteration, so the mean's pass over the data is timed along
        // with the import. No file is read.
        const float bias = static_cast<float>(-qn::samplemean(source));
        qn::importheightfield(target, source, bias, 0.01f);
    }
    st.SetBytesProcessed(int64_t(st.iterations()) * 2 * qn::kMapCells);
}

// The frame alone, the P6 encoding into memory, and the file written from the frame.
void SetUpFrame(int32_t width, int32_t height) {
    qn::StartInterpreter();
    qn::ResetInterpreter();
    RunStatements("RENDERPORT " + std::to_string(width) + ", " + std::to_string(height) +
                  "; CAMERA 512, 512, 80, 0.5;");
    // This first frame runs outside the timed loop, so its one-time building is not counted.
    qn::renderframe();  // the first frame builds the landscape and its tables
}

void RenderFrame1280x1024(benchmark::State& st) {
    QuietCout quiet;
    SetUpFrame(1280, 1024);
    for (auto _ : st) qn::renderframe();
}

void EncodeP6InMemory1280x1024(benchmark::State& st) {
    QuietCout quiet;
    SetUpFrame(1280, 1024);
    std::vector<uint8_t> out;
    // The buffer is reserved once. clear keeps that capacity, so the later iterations time
    // encoding, not allocation.
    out.reserve(16 + size_t{1280} * 1024 * 3);
    for (auto _ : st) {
        out.clear();
        qn::EncodeP6(qn::state().ImageBuffer, qn::AppendTo(out));
        benchmark::DoNotOptimize(out.data());
    }
    // Uses the size of the last encoding; every iteration encodes the same frame.
    st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(out.size()));
}

void WriteP6File1280x1024(benchmark::State& st) {
    QuietCout quiet;
    SetUpFrame(1280, 1024);
    const std::string name = ScratchFile("qn_bench_frame.ppm").string();
    for (auto _ : st) {
        // The file is created and closed in every iteration, so opening and closing are timed with
        // the writing.
        qn::OutputFile file(name, qn::OutputFile::kCreate);
        qn::EncodeP6(qn::state().ImageBuffer, file.Sink());
        file.Close();
    }
    std::filesystem::remove(name);
    st.SetBytesProcessed(int64_t(st.iterations()) * (16 + int64_t{1280} * 1024 * 3));
}

// The whole RENDER command: frame plus file.
void RenderCommand1280x1024(benchmark::State& st) {
    QuietCout quiet;
    SetUpFrame(1280, 1024);
    // The RENDER goes through the interpreter: a new frame and the file writing in each iteration.
    const std::string statement = "RENDER '" + ScratchFile("qn_bench_render.ppm").string() + "';";
    for (auto _ : st) RunStatements(statement);
    std::filesystem::remove(ScratchFile("qn_bench_render.ppm"));
}

} // namespace

BENCHMARK(ImportCommandUInt16)->Unit(benchmark::kMillisecond);
BENCHMARK(ImportEngineUInt16)->Unit(benchmark::kMillisecond);
BENCHMARK(RenderFrame1280x1024)->Unit(benchmark::kMillisecond);
BENCHMARK(EncodeP6InMemory1280x1024)->Unit(benchmark::kMillisecond);
BENCHMARK(WriteP6File1280x1024)->Unit(benchmark::kMillisecond);
BENCHMARK(RenderCommand1280x1024)->Unit(benchmark::kMillisecond);
