// The demo data and tools: the shipped island has the shape the scenes rely on,
// the colour-map generator's map loads without a message, ppm2png writes PNG
// files that an independent reader decodes to the same pixels, and every
// program answers --help.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/demo_support.h"

namespace qn::test {
namespace {

constexpr int kIslandSide = 512;

int16_t Sample(const std::string& bytes, int x, int y) {
    const size_t at = (static_cast<size_t>(y) * kIslandSide + x) * 2;
    return static_cast<int16_t>(static_cast<uint8_t>(bytes[at]) | static_cast<uint8_t>(bytes[at + 1]) << 8);
}

// scenes/imported.qns relies on this shape: the island meets the flat rest of
// the map at height 0 on every border, and its summit rises above the fog.
TEST(Heightgen, IslandMeetsTheFlatMapAtItsBorder) {
    const std::string island = ReadBytes(fs::path(QN_SOURCE_DIR) / "maps/island.raw");
    ASSERT_EQ(island.size(), 2u * kIslandSide * kIslandSide);
    for (int i = 0; i < kIslandSide; ++i) {
        SCOPED_TRACE(i);
        ASSERT_EQ(Sample(island, i, 0), 0);
        ASSERT_EQ(Sample(island, i, kIslandSide - 1), 0);
        ASSERT_EQ(Sample(island, 0, i), 0);
        ASSERT_EQ(Sample(island, kIslandSide - 1, i), 0);
    }
    int16_t highest = 0, lowest = 0;
    for (int y = 0; y < kIslandSide; ++y)
        for (int x = 0; x < kIslandSide; ++x) {
            highest = std::max(highest, Sample(island, x, y));
            lowest = std::min(lowest, Sample(island, x, y));
        }
    EXPECT_EQ(lowest, 0);
    EXPECT_GT(highest, 100 * 64);   // height units of 64 stored steps
    EXPECT_LT(highest, 200 * 64);
}

// LOADCOLORMAP of a freshly generated map prints its trace lines and nothing else.
TEST(Colormapgen, MapLoadsWithoutAnyMessage) {
    const fs::path folder = ScratchFolder("colormapgen");
    ASSERT_EQ(RunIn(folder, Quote(QN_COLORMAPGEN) + " natural.ppm").Status, 0);
    std::ofstream(folder / "load.qns") << "LOADCOLORMAP 'natural.ppm';\n";

    const RunResult run = RunIn(folder, Quote(QN_QUARLEN) + " load.qns");
    ASSERT_EQ(run.Status, 0) << run.Output;
    const std::vector<std::string> lines = Lines(run.Output);
    const auto start = std::find(lines.begin(), lines.end(), "\"load.qns\" found,executing");
    ASSERT_NE(start, lines.end()) << run.Output;
    const std::vector<std::string> statement(start + 1, lines.end());
    const std::vector<std::string> expected = {
        "reading params",
        "interpreter debug: RunProcLoadColorMap was called",
        "Parameters:",
        "string, value=\"natural.ppm\"",
        ".",
        "Statistics:",
        "no errors,no warnings",
    };
    ASSERT_GE(statement.size(), expected.size()) << run.Output;
    EXPECT_EQ(std::vector<std::string>(statement.begin(), statement.begin() + expected.size()), expected);
}

// A picture with smooth gradients on the left and noise on the right, so that
// rows choose different PNG filters.
std::string TestPixels(int width, int height) {
    std::string pixels;
    uint32_t state = 12345;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            state = state * 1664525u + 1013904223u;
            const bool noisy = x >= width / 2 || y % 7 == 3;
            pixels += static_cast<char>(noisy ? state >> 24 : x * 4);
            pixels += static_cast<char>(noisy ? state >> 16 : y * 6);
            pixels += static_cast<char>(noisy ? state >> 8 : (x + y) * 3);
        }
    return pixels;
}

struct PpmCase {
    const char* Name;
    const char* HeaderFormat;   // %d %d for width and height
};

TEST(Ppm2png, IndependentReaderSeesTheSamePixels) {
    const PpmCase cases[] = {
        {"render", "P6 %d %d 255\n"},                      // as RENDER writes it
        {"comment", "P6\n# made by hand\n%d\t%d\r\n255\n"},  // other white space, a comment
    };
    const int width = 64, height = 41;
    const std::string pixels = TestPixels(width, height);
    const fs::path folder = ScratchFolder("ppm2png");
    for (const PpmCase& c : cases) {
        SCOPED_TRACE(c.Name);
        char header[64];
        std::snprintf(header, sizeof header, c.HeaderFormat, width, height);
        const std::string ppm = std::string(c.Name) + ".ppm", png = std::string(c.Name) + ".png";
        std::ofstream(folder / ppm, std::ios::binary) << header << pixels;

        RunResult run = RunIn(folder, Quote(QN_PPM2PNG) + " " + ppm + " " + png);
        ASSERT_EQ(run.Status, 0) << run.Output;
        run = RunIn(folder,
                    "/usr/bin/python3 -c \"import sys; from PIL import Image; im = Image.open(sys.argv[1]); "
                    "print(im.format, im.mode, im.size[0], im.size[1]); "
                    "open(sys.argv[2], 'wb').write(im.tobytes())\" " + png + " decoded.bin");
        ASSERT_EQ(run.Status, 0) << run.Output;
        EXPECT_EQ(run.Output, "PNG RGB 64 41\n");
        EXPECT_TRUE(ReadBytes(folder / "decoded.bin") == pixels);
    }
}

TEST(Ppm2png, RefusesWhatIsNotAP6Picture) {
    const fs::path folder = ScratchFolder("ppm2png_bad");
    const struct {
        const char* Name;
        std::string Bytes;
    } cases[] = {
        {"ascii", "P3 1 1 255\n1 2 3\n"},
        {"short", std::string("P6 2 2 255\n") + "abcdef"},
        {"deep", std::string("P6 1 1 65535\n") + "abcdef"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        std::ofstream(folder / "in.ppm", std::ios::binary) << c.Bytes;
        const RunResult run = RunIn(folder, Quote(QN_PPM2PNG) + " in.ppm out.png");
        EXPECT_EQ(run.Status, 1) << run.Output;
        EXPECT_NE(run.Output.find("ppm2png: in.ppm: "), std::string::npos) << run.Output;
        EXPECT_FALSE(fs::exists(folder / "out.png"));
    }
}

// --help prints the usage and ends with status 0, without a display.
void ExpectHelp(const char* name, const char* path) {
    const RunResult run = RunIn(ScratchFolder(std::string("help_") + name), "env -u DISPLAY " + Quote(path) + " --help");
    EXPECT_EQ(run.Status, 0) << run.Output;
    EXPECT_EQ(run.Output.rfind(std::string("usage: ") + name + " ", 0), 0u) << run.Output;
}

TEST(Help, Quarlen) { ExpectHelp("quarlen", QN_QUARLEN); }

TEST(Help, Glviewer) {
#ifdef QN_GLVIEWER
    ExpectHelp("glviewer", QN_GLVIEWER);
#else
    GTEST_SKIP() << "glviewer is not built";
#endif
}

TEST(Help, Ddviewer) {
#ifdef QN_DDVIEWER
    ExpectHelp("ddviewer", QN_DDVIEWER);
#else
    GTEST_SKIP() << "ddviewer is not built";
#endif
}

} // namespace
} // namespace qn::test
