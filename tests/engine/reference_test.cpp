// Whole frames of every fast form against the reference renderer: the plain
// per-span path and the batched path, with and without AVX2, on one thread and
// on several, over a table of scenes (the ports from one pixel to wide and
// tall, interlacing, cameras below the ground, on grid lines, at the map's
// edges and high above it, drifting fog, horizon offsets, colours out of
// range). Each scene is drawn frame after frame from the same start in every
// form; pixels, the span guards' lines and the state a frame leaves must agree.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "engine/cpu.h"
#include "engine/engine.h"
#include "engine/render.h"
#include "engine/workers.h"
#include "engine/world.h"
#include "support/capture.h"
#include "synthetic_frame.h"

namespace qn::test {
namespace {

constexpr float kQuarterTurn = 1.5707964f;

struct Scene {
    const char* Name;
    int32_t Width, Height;
    float X, Y, Above, Heading, Far;
    float FogTime = 0.0f;
    int32_t TexShift = 10;
    int32_t Horizon = 0;
    int32_t Interlace = 1;
    int32_t Frames = 1;
    float FogTimeStep = 0.0f;
    float Fov = kQuarterTurn;                  // horizontal
    void (*Change)() = nullptr;                // changes the synthesised map (undone after the scene)
};

// Colour values past both ends of the range in a band of cells in front of the
// camera at (512, 512): the span guards clamp them and say so.
void ColorsOutOfRange() {
    for (int32_t y = 514; y < 530; ++y)
        for (int32_t x = 490; x < 535; ++x) heightmap()[CellIndexInt(x, y)].ColorValue = (x + y) % 3 == 0 ? -300 : 20000;
}

// A map of steep walls: every fourth row of cells towers over the rest, so
// columns end and restart at grid lines over and over.
void Walls() {
    for (int32_t y = 0; y < kMapSize; ++y)
        for (int32_t x = 0; x < kMapSize; ++x) {
            MapCell& c = heightmap()[CellIndexInt(x, y)];
            c.Height = static_cast<int16_t>(y % 4 == 0 ? 9000 : (x * 37 + y * 11) % 700);
            c.ShadowHeight = c.Height;
        }
}

// Slabs that are empty everywhere: nothing is fogged.
void NoClouds() {
    for (int32_t i = 0; i < kMapCells; ++i) {
        MapCell& c = heightmap()[i];
        c.CloudLayer[0] = c.CloudLayer[2] = 32767;
        c.CloudLayer[1] = c.CloudLayer[3] = -32768;
    }
}

const Scene kScenes[] = {
    // The twelve scenes the batched path was first checked on.
    {"over the hills", 200, 150, 512.0f, 512.0f, 10.0f, 0.0f, 256.0f, 0.0f, 10},
    {"low in thick fog", 120, 200, 100.5f, 900.25f, 3.5f, 4.0f, 400.0f, 37.0f, 12},
    {"high and far", 160, 90, 700.0f, 60.0f, 120.0f, 2.5f, 1500.0f, 5.0f, 6},
    {"wrapping map edge", 90, 60, 1023.9f, 0.1f, 20.0f, -1.0f, 256.0f, 11.0f, 14},
    {"looking up in the fog", 120, 200, 100.5f, 900.25f, 3.5f, 4.0f, 400.0f, 37.0f, 12, 70},
    {"looking down from high and far", 160, 90, 700.0f, 60.0f, 120.0f, 2.5f, 1500.0f, 5.0f, 6, -33},
    {"horizon on the bottom row", 90, 61, 512.0f, 512.0f, 10.0f, 0.0f, 256.0f, 3.0f, 10, 30},
    {"horizon just below the bottom", 90, 61, 512.0f, 512.0f, 10.0f, 0.0f, 256.0f, 3.0f, 10, 31},
    {"horizon on the top row", 90, 61, 512.0f, 512.0f, 10.0f, 0.0f, 256.0f, 3.0f, 10, -30},
    {"horizon just above the top", 90, 61, 512.0f, 512.0f, 10.0f, 0.0f, 256.0f, 3.0f, 10, -31},
    {"looking up as far as it goes", 64, 48, 300.0f, 200.0f, 2.0f, 5.5f, 4095.0f, 9.0f, 10, kMaxHorizonOffset},
    {"looking down as far as it goes", 64, 48, 300.0f, 200.0f, 200.0f, 5.5f, 4095.0f, 9.0f, 10, -kMaxHorizonOffset},
    // Ports.
    {"one pixel", 1, 1, 512.0f, 512.0f, 10.0f, 0.3f, 256.0f},
    {"one column, tall", 1, 700, 400.5f, 300.5f, 8.0f, 2.0f, 700.0f, 3.0f},
    {"one row, wide", 900, 1, 400.5f, 300.5f, 8.0f, 2.0f, 700.0f, 3.0f},
    {"two by three", 2, 3, 250.0f, 250.0f, 5.0f, -0.7f, 300.0f},
    {"wide", 1200, 40, 640.25f, 128.75f, 15.0f, 1.1f, 900.0f, 7.0f, 8},
    {"tall", 36, 640, 640.25f, 128.75f, 15.0f, 1.1f, 900.0f, 7.0f, 8},
    // Interlacing, frame after frame.
    {"interlace 2", 64, 48, 333.0f, 444.0f, 12.0f, 0.8f, 500.0f, 1.0f, 10, 0, 2, 3, 1.0f},
    {"interlace 3 on nine columns", 9, 30, 333.0f, 444.0f, 12.0f, 0.8f, 500.0f, 1.0f, 10, 0, 3, 4, 1.0f},
    {"interlace 7", 50, 40, 80.0f, 990.0f, 30.0f, 4.4f, 800.0f, 2.0f, 9, 5, 7, 8, 0.5f},
    // Cameras.
    {"below the ground", 80, 60, 512.5f, 512.5f, -20.0f, 0.3f, 256.0f, 2.0f},
    {"on the map's corner", 80, 60, 0.0f, 0.0f, 10.0f, 3.9f, 600.0f, 4.0f},
    {"on grid lines, along an axis", 80, 60, 512.0f, 512.0f, 10.0f, 0.0f, 400.0f, 4.0f},
    {"on grid lines, backwards", 80, 60, 512.0f, 512.0f, 10.0f, static_cast<float>(M_PI), 400.0f, 4.0f},
    {"cell centre, diagonal: crossings tie", 80, 60, 512.5f, 512.5f, 10.0f, -0.78539819f, 600.0f, 4.0f},
    {"cell centre, other diagonal", 81, 60, 300.5f, 700.5f, 6.0f, 2.3561945f, 600.0f, 4.0f},
    {"just short of the far edge", 70, 50, 1023.999f, 1023.999f, 25.0f, 0.6f, 500.0f, 8.0f},
    {"high above the map", 120, 90, 512.0f, 512.0f, 3000.0f, 1.0f, 4095.0f, 6.0f, 10, -40},
    {"very high, looking level", 100, 60, 100.0f, 100.0f, 20000.0f, 5.0f, 4095.0f, 6.0f},
    {"far 1", 40, 40, 512.0f, 512.0f, 10.0f, 0.0f, 1.0f},
    {"far 0", 40, 40, 512.0f, 512.0f, 10.0f, 0.0f, 0.0f, 3.0f},
    // Looking down from low over clear ground: the first span starts at the
    // camera's foot, whose set-up then shows in the bottom rows.
    {"looking down at the feet", 60, 80, 300.3f, 200.7f, 3.0f, 1.0f, 300.0f, 0.0f, 10, -60, 1, 1, 0.0f, kQuarterTurn,
     NoClouds},
    {"looking straight down", 60, 80, 700.6f, 100.2f, 3.0f, 4.0f, 300.0f, 0.0f, 10, -kMaxHorizonOffset, 1, 1, 0.0f,
     kQuarterTurn, NoClouds},
    {"looking down from a hill top", 60, 80, 512.9f, 600.1f, 40.0f, 2.0f, 300.0f, 0.0f, 12, -300, 1, 1, 0.0f,
     kQuarterTurn, NoClouds},
    // Off the cell centre on the diagonal: both axes cross as often, and past
    // the detail distance the choice of the one kept shows.
    {"off-centre diagonal", 80, 60, 512.25f, 512.75f, 10.0f, -0.78539819f, 600.0f, 0.0f, 10, 0, 1, 1, 0.0f,
     kQuarterTurn, NoClouds},
    {"off-centre diagonal, backwards", 81, 60, 300.75f, 700.25f, 6.0f, 2.3561945f, 600.0f, 4.0f},
    // Fields of view.
    {"narrow", 90, 70, 600.0f, 400.0f, 15.0f, 0.2f, 2000.0f, 1.0f, 10, 0, 1, 1, 0.0f, 0.05f},
    {"wide angle", 90, 70, 600.0f, 400.0f, 15.0f, 0.2f, 300.0f, 1.0f, 10, 0, 1, 1, 0.0f, 3.0f},
    // Fog drifting over frames.
    {"fog drifting", 96, 72, 512.0f, 512.0f, 10.0f, 0.3f, 500.0f, 30.0f, 10, 0, 1, 4, 1.0f},
    {"fog drifting fast, looking up", 96, 72, 150.0f, 850.0f, 4.0f, 2.7f, 500.0f, 30.0f, 12, 25, 1, 3, 7.5f},
    {"fog drifting backwards", 64, 64, 700.0f, 700.0f, 40.0f, 4.0f, 800.0f, 50.0f, 10, -12, 1, 3, -3.0f},
    // Changed maps.
    {"colours out of range", 100, 80, 512.5f, 512.5f, 6.0f, 0.0f, 200.0f, 0.0f, 10, 0, 1, 1, 0.0f, kQuarterTurn,
     ColorsOutOfRange},
    {"walls", 100, 80, 500.5f, 500.25f, 40.0f, 0.4f, 300.0f, 2.0f, 10, 0, 1, 1, 0.0f, kQuarterTurn, Walls},
};

// A way of drawing the frame other than the reference.
struct Form {
    const char* Name;
    ColumnShading Shading;
    bool Avx2;
    int Threads;
};

const Form kForms[] = {
    {"plain per span", ColumnShading::PerSpan, false, 1},
    {"batched", ColumnShading::Batched, false, 1},
    {"batched on 3 threads", ColumnShading::Batched, false, 3},
    {"batched with AVX2", ColumnShading::Batched, true, 1},
    {"batched with AVX2 on 2 threads", ColumnShading::Batched, true, 2},
    {"batched with AVX2 on 7 threads", ColumnShading::Batched, true, 7},
};

// One frame as its caller sees it.
struct Frame {
    std::vector<uint32_t> Pixels;
    std::string Output;                        // without the timing line
    int32_t Z, Phase;
    float Heading, FogTime;
};

std::string WithoutTimingLine(const std::string& out) {
    std::istringstream lines(out);
    std::string kept, line;
    while (std::getline(lines, line))
        if (line.rfind("Clocks per frame:", 0) != 0) kept += line + '\n';
    return kept;
}

class ReferenceTest : public ::testing::Test {
protected:
    void SetUp() override {
        CaptureTrace([] { startup(); });
        CaptureTrace([] { synthesize(); });
    }
    void TearDown() override {
        setworkercount(savedThreads_);
        AllowAvx2(true);
        CaptureTrace([] { init(); });
    }

    // The scene's frames in one form, from the same start every time.
    static std::vector<Frame> Draw(const Scene& s, ColumnShading shading) {
        CaptureTrace([&] { renderport(0, s.Width, s.Height); });
        World().InterlacePhase = 0;
        setinterlacing(s.Interlace);
        settexparam(s.TexShift);
        sethorizonoffset(s.Horizon);
        setfov(s.Fov, 1);
        setfogtime(s.FogTime);
        setfogtimestep(s.FogTimeStep);
        setcamera(s.X, s.Y, groundheight(s.X, s.Y) + s.Above, s.Heading);
        setfar(s.Far);
        std::vector<Frame> frames;
        for (int32_t n = 0; n < s.Frames; ++n) {
            Frame frame;
            frame.Output = WithoutTimingLine(CaptureTrace([&] { RenderFrameWith(shading); }));
            const WorldState& w = state();
            frame.Pixels = w.ImagePixels;
            frame.Z = w.ViewPoint.Z;
            frame.Phase = w.InterlacePhase;
            frame.Heading = w.ViewPoint.Heading;
            frame.FogTime = w.FogTime;
            frames.push_back(std::move(frame));
        }
        return frames;
    }

    static void ExpectSameFrames(const std::vector<Frame>& reference, const std::vector<Frame>& drawn) {
        ASSERT_EQ(drawn.size(), reference.size());
        for (size_t n = 0; n < drawn.size(); ++n) {
            SCOPED_TRACE("frame " + std::to_string(n));
            const Frame& a = reference[n];
            const Frame& b = drawn[n];
            ASSERT_EQ(b.Pixels.size(), a.Pixels.size());
            size_t differ = 0, first = 0;
            for (size_t i = a.Pixels.size(); i-- > 0;)
                if (a.Pixels[i] != b.Pixels[i]) ++differ, first = i;
            const int32_t height = state().ImageBuffer.Height;
            EXPECT_EQ(differ, 0u) << "pixels differ, the first at column " << first / height << " row " << first % height
                                  << ": " << std::hex << b.Pixels[first] << " for " << a.Pixels[first];
            EXPECT_EQ(b.Output, a.Output);
            EXPECT_EQ(b.Z, a.Z);
            EXPECT_EQ(b.Phase, a.Phase);
            EXPECT_EQ(b.Heading, a.Heading);
            EXPECT_EQ(b.FogTime, a.FogTime);
        }
    }

    int savedThreads_ = workercount();
};

TEST_F(ReferenceTest, EveryFormPaintsTheReferenceFrames) {
    const bool avx2 = UseAvx2();
    if (!avx2) std::cout << "this processor has no AVX2: its forms run without it\n";
    const std::vector<MapCell> synthesised(heightmap(), heightmap() + kMapCells);
    for (const Scene& s : kScenes) {
        SCOPED_TRACE(s.Name);
        if (s.Change) s.Change();
        setworkercount(1);
        const std::vector<Frame> reference = Draw(s, ColumnShading::Reference);
        for (const Form& form : kForms) {
            SCOPED_TRACE(form.Name);
            AllowAvx2(form.Avx2);
            setworkercount(form.Threads);
            ExpectSameFrames(reference, Draw(s, form.Shading));
        }
        AllowAvx2(true);
        std::copy(synthesised.begin(), synthesised.end(), heightmap());
    }
}

// The table reaches the cases it is there for.
TEST_F(ReferenceTest, TheScenesMeetTheirCases) {
    // The colour guards speak, and the tie scene has both kinds of crossing at
    // equal distances in its middle column.
    const Scene& colours = kScenes[std::size(kScenes) - 2];
    const std::vector<MapCell> synthesised(heightmap(), heightmap() + kMapCells);
    colours.Change();
    const std::vector<Frame> frames = Draw(colours, ColumnShading::Reference);
    std::copy(synthesised.begin(), synthesised.end(), heightmap());
    EXPECT_NE(frames[0].Output.find("Wooops[ h1>max] !\n"), std::string::npos) << frames[0].Output;
    EXPECT_NE(frames[0].Output.find("Wooops[h2<0] !\n"), std::string::npos) << frames[0].Output;

    const RayDirection diagonal = ColumnRay(40, 80, 40, -0.78539819f);
    EXPECT_EQ(diagonal.RX, diagonal.RY);
}

} // namespace
} // namespace qn::test
