// Frames drawn over the worker pool: every thread count paints the bytes one
// thread paints, leaves the same state, prints the same lines and reports its
// columns the same way (on the calling thread, in order, once each, with the
// column's pixels final when it is reported).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/engine.h"
#include "engine/workers.h"
#include "engine/world.h"
#include "support/capture.h"

namespace qn::test {
namespace {

// What ColumnDone saw: the columns in call order, a copy of each column's
// pixels as they were at the call, and whether any call came from another thread.
struct ColumnLog {
    std::thread::id Caller = std::this_thread::get_id();
    std::vector<int32_t> Columns;
    std::vector<std::vector<uint32_t>> Copies;
    bool OtherThread = false;

    static void Record(int32_t first, int32_t end, void* user) {
        ColumnLog& log = *static_cast<ColumnLog*>(user);
        const WorldState& w = state();
        if (std::this_thread::get_id() != log.Caller) log.OtherThread = true;
        for (int32_t x = first; x < end; ++x) {
            log.Columns.push_back(x);
            const auto column = w.ImagePixels.begin() + static_cast<ptrdiff_t>(x) * w.ImageBuffer.Height;
            log.Copies.emplace_back(column, column + w.ImageBuffer.Height);
        }
    }
};

// One frame as the caller sees it.
struct FrameRecord {
    std::vector<uint32_t> Pixels;
    std::string Output;                  // standard output without the timing line
    std::vector<int32_t> Columns;        // ColumnDone's columns, in call order
    // The state a frame leaves.
    int32_t X, Y, Z, Phase, FocalLength, CloudX, CloudY;
    float Heading, FogTime;

    bool operator==(const FrameRecord&) const = default;
};

std::string WithoutTimingLine(const std::string& out) {
    std::istringstream lines(out);
    std::string kept, line;
    while (std::getline(lines, line))
        if (line.rfind("Clocks per frame:", 0) != 0) kept += line + '\n';
    return kept;
}

struct Scene {
    const char* Name;
    int32_t Width, Height;
    float X, Y, Above, Heading, Far;
    int32_t Horizon = 0;
    float Clouds = 1.0f;
};

class FrameThreadsTest : public ::testing::Test {
protected:
    void SetUp() override {
        CaptureTrace([] { startup(); });
        CaptureTrace([] { synthesize(); });
    }
    void TearDown() override {
        setworkercount(saved_);
        setcolumncallback(nullptr, nullptr);
        CaptureTrace([] { init(); });
    }

    // `frames` frames of the scene from the same start, fog drifting, with
    // `threads` workers; checks the reporting rules on the way.
    static std::vector<FrameRecord> Draw(const Scene& s, int threads, int32_t step, int frames) {
        setworkercount(threads);
        CaptureTrace([&] { renderport(0, s.Width, s.Height); });
        setinterlacing(step);
        World().InterlacePhase = 0;
        setcamera(s.X, s.Y, groundheight(s.X, s.Y) + s.Above, s.Heading);
        setfar(static_cast<int32_t>(s.Far));
        sethorizonoffset(s.Horizon);
        setclouds(s.Clouds);
        setfogtime(3.0f);
        setfogtimestep(0.75f);
        std::vector<FrameRecord> records;
        for (int n = 0; n < frames; ++n) {
            ColumnLog log;
            setcolumncallback(ColumnLog::Record, &log);
            const std::string out = CaptureTrace([] { renderframe(); });
            setcolumncallback(nullptr, nullptr);
            const WorldState& w = state();
            EXPECT_FALSE(log.OtherThread) << "ColumnDone called off the calling thread";
            for (size_t i = 0; i < log.Columns.size(); ++i) {
                const auto column = w.ImagePixels.begin() + static_cast<ptrdiff_t>(log.Columns[i]) * s.Height;
                EXPECT_TRUE(std::equal(column, column + s.Height, log.Copies[i].begin()))
                    << "column " << log.Columns[i] << " changed after it was reported";
            }
            records.push_back(FrameRecord{w.ImagePixels, WithoutTimingLine(out), log.Columns, w.ViewPoint.X,
                                          w.ViewPoint.Y, w.ViewPoint.Z, w.InterlacePhase, w.FocalLength,
                                          w.CloudOffset[0], w.CloudOffset[1], w.ViewPoint.Heading, w.FogTime});
        }
        return records;
    }

private:
    int saved_ = workercount();
};

TEST_F(FrameThreadsTest, EveryThreadCountAndInterlaceStepDrawsWhatOneThreadDraws) {
    const Scene scenes[] = {
        {"odd width over the hills", 97, 61, 512.0f, 512.0f, 10.0f, 0.4f, 256.0f},
        {"wide and low in the fog", 161, 43, 100.5f, 900.25f, 3.5f, 4.0f, 700.0f},
        {"low in thinned fog", 161, 43, 100.5f, 900.25f, 3.5f, 4.0f, 700.0f, 0, 0.4f},
        {"looking down from high up", 97, 61, 512.0f, 512.0f, 60.0f, 0.4f, 256.0f, -25},
        {"narrow and far", 3, 50, 700.0f, 60.0f, 120.0f, 2.5f, 1500.0f},
        {"one pixel", 1, 1, 300.0f, 300.0f, 5.0f, 1.0f, 256.0f},
    };
    for (const Scene& s : scenes) {
        for (int32_t step = 1; step <= 5; ++step) {
            SCOPED_TRACE(std::string(s.Name) + ", interlace step " + std::to_string(step));
            const int frames = step + 2;       // every phase once, and on past it
            const std::vector<FrameRecord> one = Draw(s, 1, step, frames);
            for (int n = 0; n < frames; ++n) {
                std::vector<int32_t> wanted;
                for (int32_t x = (n + 1) % step; x < s.Width; x += step) wanted.push_back(x);
                EXPECT_EQ(one[n].Columns, wanted) << "frame " << n;
            }
            for (int threads : {2, 3, 7}) {
                const std::vector<FrameRecord> many = Draw(s, threads, step, frames);
                for (int n = 0; n < frames; ++n)
                    EXPECT_TRUE(many[n] == one[n]) << threads << " threads, frame " << n;
            }
        }
    }
}

// A colour per cell, lit and unlit, on every thread count.
TEST_F(FrameThreadsTest, GroundColoursPerCellOnEveryThreadCount) {
    std::vector<uint32_t> colors(kMapCells);
    for (int32_t i = 0; i < kMapCells; ++i) colors[i] = static_cast<uint32_t>(i * 2654435761u) >> 8;   // every cell its own
    const Scene s{"low over coloured cells", 97, 61, 100.5f, 900.25f, 6.0f, 4.0f, 500.0f};
    for (bool lit : {true, false}) {
        SCOPED_TRACE(lit ? "lit" : "unlit");
        setgroundcolors(colors.data(), lit);
        const std::vector<FrameRecord> one = Draw(s, 1, 1, 2);
        for (int threads : {2, 3, 7}) {
            const std::vector<FrameRecord> many = Draw(s, threads, 1, 2);
            for (int n = 0; n < 2; ++n) EXPECT_TRUE(many[n] == one[n]) << threads << " threads, frame " << n;
        }
    }
}

// The span guards' lines come out in column order, as one thread prints them.
TEST_F(FrameThreadsTest, SpanMessagesKeepTheirOrder) {
    // Colour values past either end of the range, scattered so that every column meets some.
    MapCell* map = heightmap();
    for (int32_t i = 0; i < kMapCells; i += 7) map[i].ColorValue = static_cast<int16_t>(i % 2 ? 30000 : -3000);
    const Scene s{"over scattered bad colours", 241, 90, 515.0f, 400.0f, 30.0f, 0.1f, 256.0f};
    const std::vector<FrameRecord> one = Draw(s, 1, 1, 2);
    ASSERT_NE(one[0].Output.find("Wooops"), std::string::npos);
    for (int threads : {2, 7}) {
        const std::vector<FrameRecord> many = Draw(s, threads, 1, 2);
        for (int n = 0; n < 2; ++n) EXPECT_TRUE(many[n] == one[n]) << threads << " threads, frame " << n;
    }
}

// Guards the arithmetic on every thread count: the same hash as the one-thread golden picture.
TEST_F(FrameThreadsTest, GoldenPictureOnEveryThreadCount) {
    const Scene s{"golden", 160, 120, 300.25f, 700.5f, 12.0f, 1.0f, 256.0f};
    for (int threads : {1, 2, 3, 7}) {
        SCOPED_TRACE(threads);
        setworkercount(threads);
        CaptureTrace([&] { renderport(0, s.Width, s.Height); });
        setcamera(s.X, s.Y, groundheight(s.X, s.Y) + s.Above, s.Heading);
        setfar(256);
        setfogtime(2);
        CaptureTrace([] { renderframe(); });
        uint64_t h = 14695981039346656037ull;
        for (uint32_t p : state().ImagePixels)
            for (int byte = 0; byte < 4; ++byte) {
                h ^= (p >> (8 * byte)) & 255;
                h *= 1099511628211ull;
            }
        EXPECT_EQ(h, 0xf01b851a4baeb8e4ull);
    }
}

} // namespace
} // namespace qn::test
