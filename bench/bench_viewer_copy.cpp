// What glviewer's copy of finished columns into its display buffer costs on
// top of the frame: the scene of glviewer's end-to-end tests (whose frame
// rate under a virtual X server their "fps" mode measures) rendered with no
// ColumnDone, with glviewer's CopyColumn (columns gathered and copied sixteen
// at a time along the display's rows), and with a copy of each column on its
// own down the display's rows, one pixel per row (the viewer's earlier way).
// Milliseconds per frame (wall clock) and the processor time of all threads.
#include <benchmark/benchmark.h>

#include <cstring>
#include <ctime>
#include <thread>
#include <vector>

#include "base/trace.h"
#include "engine/engine.h"
#include "engine/workers.h"
#include "glviewer/column_copy.h"

namespace {

double ProcessMilliseconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) * 1e-6;
}

std::vector<uint32_t> columnDisplay;  // the display of the column-at-a-time copy
int32_t columnDisplayWidth = 0;
int32_t columnDisplayHeight = 0;

void CopyOneColumn(int32_t first, int32_t, void*) {
    const qn::ArrayView& image = qn::state().ImageBuffer;
    if (first >= columnDisplayWidth || first >= image.Width) return;
    const int32_t m = std::min(columnDisplayHeight - 1, image.Height - 1);
    const auto* source = static_cast<const unsigned char*>(image.Data) + static_cast<ptrdiff_t>(first) * image.XStep;
    uint32_t* target = columnDisplay.data() + first;
    for (int32_t k = 0; k <= m; ++k) {
        std::memcpy(target + static_cast<ptrdiff_t>(m - k) * columnDisplayWidth,
                    source + static_cast<ptrdiff_t>(k) * image.YStep, sizeof(uint32_t));
    }
}

enum class Copy { None, Blocks, OneColumn };

void Frames(benchmark::State& st, Copy copy) {
    const int32_t width = static_cast<int32_t>(st.range(0));
    const int32_t height = static_cast<int32_t>(st.range(1));
    const int threads = st.range(2) > 0 ? static_cast<int>(st.range(2)) : static_cast<int>(std::thread::hardware_concurrency());
    const qn::ScopedTraceKinds quiet(0);   // renderframe traces a timing line per frame
    const int savedThreads = qn::workercount();

    qn::startup();
    qn::setworkercount(threads);
    qn::renderport(0, width, height);
    qn::setcamera(300.5f, 200.25f, 60.0f, 0.7f);  // CAMERA 300.5, 200.25, 60, 0.7; FAR 128; FOGDT 0;
    qn::setfar(128);
    qn::setfogtimestep(0.0f);
    qn::NewDisplay(width, height);
    columnDisplay.assign(static_cast<size_t>(width) * height, 0xFFFFFFFFu);
    columnDisplayWidth = width;
    columnDisplayHeight = height;
    qn::setcolumncallback(copy == Copy::Blocks ? qn::CopyColumn : copy == Copy::OneColumn ? CopyOneColumn : nullptr,
                          nullptr);
    qn::renderframe();  // warms the tables and starts the threads

    const double cpu0 = ProcessMilliseconds();
    for (auto _ : st) {
        qn::renderframe();
        qn::FlushColumns();
    }
    st.counters["all_threads_cpu_ms"] =
        benchmark::Counter((ProcessMilliseconds() - cpu0) / static_cast<double>(st.iterations()));
    qn::setcolumncallback(nullptr, nullptr);
    qn::FreeDisplay();
    qn::setworkercount(savedThreads);
}

void NoCopy(benchmark::State& st) { Frames(st, Copy::None); }
void BlockCopy(benchmark::State& st) { Frames(st, Copy::Blocks); }
void ColumnCopy(benchmark::State& st) { Frames(st, Copy::OneColumn); }

void Sizes(benchmark::internal::Benchmark* b) {
    for (int threads : {1, 0}) b->Args({1280, 1024, threads});
    b->Args({640, 480, 1});
    b->ArgNames({"w", "h", "threads"})->Unit(benchmark::kMillisecond)->UseRealTime();
}

} // namespace

BENCHMARK(NoCopy)->Apply(Sizes);
BENCHMARK(BlockCopy)->Apply(Sizes);
BENCHMARK(ColumnCopy)->Apply(Sizes);
