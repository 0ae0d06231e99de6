// LOAD2DHEIGHTFIELD_LANDSCAPE through the interpreter, heights read back from the map.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "base/stop.h"
#include "engine/engine.h"
#include "files_support.h"

namespace qn {
namespace {

using test::Bytes;
using test::Reports;
using test::RunScript;
using test::WriteFile;

// 777 is not a multiple of 64, while an integer sample with an integer bias and scale 1 always
// lands on one (height = (sample + bias) * scale * 64), so an overwritten marked cell shows up as
// a changed value.
constexpr int16_t kUntouched = 777;

// The map is row-major with kMapSize cells per row, so cell (x, y) sits at y * kMapSize + x.
int16_t HeightAt(int32_t x, int32_t y) { return heightmap()[y * kMapSize + x].Height; }

// Rows 0 to 3, columns 0 to 15, and the far corner get a height no import below produces.
void MarkCorner() {
    for (int32_t y = 0; y < 4; ++y)
        for (int32_t x = 0; x < 16; ++x) heightmap()[y * kMapSize + x].Height = kUntouched;
    // The last cell of the whole map is marked too, so a write whose index runs past the end of
    // the map is caught as well as writes near the origin.
    heightmap()[kMapCells - 1].Height = kUntouched;
}

bool CornerUntouched() {
    for (int32_t y = 0; y < 4; ++y)
        for (int32_t x = 0; x < 16; ++x)
            if (HeightAt(x, y) != kUntouched) return false;
    return heightmap()[kMapCells - 1].Height == kUntouched;
}

// Reads cells (0, y) to (count - 1, y), so a case's expected row also checks the cell just after
// the last one it expects to be written.
std::vector<int16_t> Row(int32_t y, int32_t count) {
    std::vector<int16_t> heights;
    for (int32_t x = 0; x < count; ++x) heights.push_back(HeightAt(x, y));
    return heights;
}

std::string Load(const std::string& params) { return "LOAD2DHEIGHTFIELD_LANDSCAPE " + params + ";\n"; }

// The last byte is 9 and every other byte is 0, so only a read of byte 99 can yield the height 576
// (9 * 64).
Bytes Hundred() {
    Bytes bytes(100, 0);
    bytes[99] = 9;
    return bytes;
}


class HeightfieldImportTest : public test::ScratchDirTest {
protected:
    void SetUp() override {
        ScratchDirTest::SetUp();
        SetStopHandler(test::ThrowScriptStopped);  // the test sees what a refused import leaves behind
    }
    void TearDown() override {
        // Clears the handler installed in SetUp before the scratch directory is torn down.
        SetStopHandler(nullptr);
        ScratchDirTest::TearDown();
    }
};

struct ImportCase {
    const char* name;
    Bytes file;
    // Position, destination steps, counts, source strides, offset, type, bias and scale, in that
    // order, as the cases below use them.
    std::string params;         // all but the file name
    // Each list ends with one kUntouched entry, which checks that the import stops after the last
    // cell it should write.
    std::vector<int16_t> row0;  // heights of cells (0, 0), (1, 0), ...
};

TEST_F(HeightfieldImportTest, SamplesToHeights) {
    const int16_t u = kUntouched;
    const ImportCase cases[] = {
        {"uint8 row", {10, 20, 30, 40}, "0, 0, 1, 1, 4, 1, 1, 0, 0, UINT8, 0, 1", {640, 1280, 1920, 2560, u}},
        {"mirrored by a negative stride", {10, 20, 30, 40}, "0, 0, 1, 1, 4, 1, -1, 0, 3, UINT8, 0, 1",
         {2560, 1920, 1280, 640, u}},
        {"dx 2 leaves the cells between", {10, 20, 30, 40}, "0, 0, 2, 1, 4, 1, 1, 0, 0, UINT8, 0, 1",
         {640, u, 1280, u, 1920, u, 2560, u}},
        {"AUTO bias", {1, 2, 3, 6}, "0, 0, 1, 1, 4, 1, 1, 0, 0, UINT8, AUTO, 1", {-128, -64, 0, 192, u}},
        {"? bias", {1, 2, 3, 6}, "0, 0, 1, 1, 4, 1, 1, 0, 0, UINT8, ?, 1", {-128, -64, 0, 192, u}},
        {"bare lower-case words", {1, 2, 3, 6}, "0, 0, 1, 1, 4, 1, 1, 0, 0, uint8, auto, 1", {-128, -64, 0, 192, u}},
        {"16-bit wrap of the result", {200}, "0, 0, 1, 1, 1, 1, 1, 0, 0, UINT8, 0, 3", {-27136, u}},
        {"INT8", {0xFE, 0x7F, 0x80}, "0, 0, 1, 1, 3, 1, 1, 0, 0, INT8, 0, 1", {-128, 8128, -8192, u}},
        {"INT16 at an odd byte", {0x00, 0xFE, 0xFF}, "0, 0, 1, 1, 1, 1, 1, 0, 1, INT16, 0, 0.0078125", {-1, u}},
        {"UINT16 at an odd byte", {0x00, 0xFE, 0xFF}, "0, 0, 1, 1, 1, 1, 1, 0, 1, UINT16, 0, 0.0078125",
         {32767, u}},
        {"UINT16 is little-endian", {0x34, 0x12}, "0, 0, 1, 1, 1, 1, 1, 0, 0, UINT16, -4659, 1", {64, u}},
        {"halves round to even", {0, 1, 2}, "0, 0, 1, 1, 3, 1, 1, 0, 0, UINT8, 0.5, 0.015625", {0, 2, 2, u}},
        {"dx 0: the last sample of the row stays", {10, 20, 30}, "2, 0, 0, 1, 3, 1, 1, 0, 0, UINT8, 0, 1",
         {u, u, 1920, u}},
        {"zero stride repeats one sample", {5}, "0, 0, 1, 1, 3, 1, 0, 0, 0, UINT8, 0, 1", {320, 320, 320, u}},
        {"the last byte of a 100-byte file", Hundred(), "0, 0, 1, 1, 1, 1, 1, 0, 99, UINT8, 0, 1", {576, u}},
    };
    for (const ImportCase& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile("h.raw", c.file);
        MarkCorner();
        const std::string output = RunScript(Load(c.params + ", 'h.raw'"));
        EXPECT_EQ(Reports(output), "");
        // Only a run that went through with the import prints this sequence, which the refused and
        // empty imports below check is absent.
        EXPECT_NE(output.find(".\nCalling QN!\nStatistics:"), std::string::npos) << output;
        EXPECT_EQ(Row(0, static_cast<int32_t>(c.row0.size())), c.row0);
        // Row 1 lies below every import in this table, so all of it must keep the mark.
        EXPECT_EQ(Row(1, 8), std::vector<int16_t>(8, kUntouched));
    }
}

TEST_F(HeightfieldImportTest, RowsWithStridesAndDestinationSteps) {
    // A 3 x 2 grid of 2-byte records: the samples are the high bytes of a
    // UINT8 file with sx 2; sy -6 takes the rows bottom-up.
    WriteFile("grid.raw", Bytes{9, 1, 9, 2, 9, 3, 9, 4, 9, 5, 9, 6});
    MarkCorner();
    // Offset 7 reads bytes 7, 9 and 11 (values 4, 5, 6) into cells (1, 1), (3, 1) and (5, 1); the
    // second row starts at 7 - 6 = 1 and reads values 1, 2 and 3 into row 3, two rows down because
    // dy is 2.
    const std::string output = RunScript(Load("1, 1, 2, 2, 3, 2, 2, -6, 7, UINT8, 0, 1, 'grid.raw'"));
    EXPECT_EQ(Reports(output), "");
    const int16_t u = kUntouched;
    EXPECT_EQ(Row(0, 7), (std::vector<int16_t>{u, u, u, u, u, u, u}));
    EXPECT_EQ(Row(1, 7), (std::vector<int16_t>{u, 256, u, 320, u, 384, u}));
    EXPECT_EQ(Row(2, 7), (std::vector<int16_t>{u, u, u, u, u, u, u}));
    EXPECT_EQ(Row(3, 7), (std::vector<int16_t>{u, 64, u, 128, u, 192, u}));
}

TEST_F(HeightfieldImportTest, OnlyHeightsAndTheMarksOfTheImportChange) {
    WriteFile("h.raw", Bytes{10});
    // The render runs the shadow, bumpness and cloud stages, so the import is checked against
    // marks that are set beforehand.
    RunScript("RENDERPORT 4, 4; RENDER 'first.ppm';");
    ASSERT_TRUE(state().Marks.ShadowsDone && state().Marks.BumpnessDone && state().Marks.CloudsDone);
    // Cell (6, 5) is the one the import below writes: x 6, y 5, one sample.
    const MapCell before = heightmap()[5 * kMapSize + 6];
    test::RunMore(Load("6, 5, 1, 1, 1, 1, 1, 0, 0, UINT8, 0, 1, 'h.raw'"));
    const StageMarks marks = state().Marks;
    EXPECT_TRUE(marks.LandscapePresent);
    // A height change clears the shadow and bumpness marks and leaves every other mark listed here
    // set.
    EXPECT_FALSE(marks.ShadowsDone);
    EXPECT_FALSE(marks.BumpnessDone);
    EXPECT_TRUE(marks.CloudsDone);
    EXPECT_TRUE(marks.LightTablesDone);
    EXPECT_TRUE(marks.TexturesDone);
    EXPECT_TRUE(marks.ColorMapPresent);
    const MapCell after = heightmap()[5 * kMapSize + 6];
    EXPECT_EQ(after.Height, 640);
    // Besides the height, the fields of the written cell stay as the render left them.
    EXPECT_EQ(after.ShadowHeight, before.ShadowHeight);
    EXPECT_EQ(after.Bumpness, before.Bumpness);
    EXPECT_EQ(after.ShadeMark, before.ShadeMark);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(after.CloudLayer[k], before.CloudLayer[k]);
}

TEST_F(HeightfieldImportTest, NoSamplesImportNothing) {
    WriteFile("h.raw", Bytes{10, 20});
    // Each pair is the two sample counts nx and ny; a zero or negative count on either side means
    // no samples at all.
    for (const char* counts : {"0, 1", "1, 0", "-5, 2", "2, -2147483647"}) {
        SCOPED_TRACE(counts);
        MarkCorner();
        const std::string output =
            RunScript(Load(std::string("0, 0, 1, 1, ") + counts + ", 1, 0, 0, UINT8, AUTO, 1, 'h.raw'"));
        EXPECT_EQ(Reports(output), "");
        // An import with no samples reports nothing and writes no cell, and the run prints no sign
        // of having gone through with it.
        EXPECT_EQ(output.find("Calling QN!"), std::string::npos);
        EXPECT_FALSE(state().Marks.LandscapePresent);
        EXPECT_TRUE(CornerUntouched());
    }
}

TEST_F(HeightfieldImportTest, WrongCountIsNotFatal) {
    WriteFile("h.raw", Bytes{10});
    MarkCorner();
    // The file name is left out, so the list holds 12 parameters instead of 13.
    const std::string output = RunScript("LOAD2DHEIGHTFIELD_LANDSCAPE 0, 0, 1, 1, 1, 1, 1, 0, 0, UINT8, 0, 1;");
    EXPECT_EQ(Reports(output), "Error [No. 1]  :invalid parameters list\n");
    // A status of 0 means the script was not stopped as fatal: a wrong count is reported and the
    // run goes on, with no cell written.
    EXPECT_EQ(test::lastStopStatus, 0);
    EXPECT_TRUE(CornerUntouched());
}

struct RefusedCase {
    const char* name;
    Bytes file;
    std::string params;
    const char* message;
};

// Each refusal is a fatal error that stops the script before anything is read or written.
TEST_F(HeightfieldImportTest, RefusedImportsWriteNothing) {
    const char* before = "You can't read outside file (before file start)";
    const char* after = "You can't read outside file (after file end)";
    // The message bounds columns and rows to 0..1023, which the destination cases below step past
    // by one.
    const char* outside = "Destination outside the height map: every target cell must lie in 0..1023";
    const RefusedCase cases[] = {
        {"rows before the file start", Bytes(20, 1), "0, 0, 1, 1, 1, 2, 1, -10, 0, UINT8, 0, 1, 'h.raw'", before},
        {"negative offset", Bytes(20, 1), "0, 0, 1, 1, 1, 1, 1, 0, -1, UINT8, 0, 1, 'h.raw'", before},
        {"16-bit sample on the last byte", Hundred(), "0, 0, 1, 1, 1, 1, 1, 0, 99, UINT16, 0, 1, 'h.raw'", after},
        {"count times stride beyond 32 bits", Bytes(4, 1), "0, 0, 0, 1, 1073741825, 1, 4, 0, 0, UINT8, 0, 1, 'h.raw'",
         after},
        {"negative span beyond 32 bits", Bytes(4, 1),
         "0, 0, 0, 1, 1073741825, 1, -4, 0, 0, UINT8, 0, 1, 'h.raw'", before},
        {"two spans that wrap to a small range", Bytes(4, 1),
         "0, 0, 0, 0, 2, 2, 2147483647, -2147483647, 2147483647, UINT8, 0, 1, 'h.raw'", after},
        {"offset at the top of the 32-bit range", Bytes(4, 1),
         "0, 0, 1, 1, 1, 1, 1, 0, 2147483647, UINT16, 0, 1, 'h.raw'", after},
        {"negative x", Bytes(4, 1), "-1, 0, 1, 1, 2, 1, 1, 0, 0, UINT8, 0, 1, 'h.raw'", outside},
        {"past the last column", Bytes(4, 1), "1023, 0, 1, 1, 2, 1, 1, 0, 0, UINT8, 0, 1, 'h.raw'", outside},
        {"past the last row", Bytes(4, 1), "0, 1020, 1, 2, 1, 3, 1, 1, 0, UINT8, 0, 1, 'h.raw'", outside},
        {"negative step from column 0", Bytes(4, 1), "0, 0, -1, 1, 2, 1, 1, 0, 0, UINT8, 0, 1, 'h.raw'", outside},
        {"steps that wrap 32 bits back onto the map", Bytes(4, 1),
         "0, 0, 1073741824, 1, 5, 1, 0, 0, 0, UINT8, 0, 1, 'h.raw'", outside},
        {"type as a quoted lower-case string", Bytes(4, 1), "0, 0, 1, 1, 1, 1, 1, 0, 0, 'uint16', 0, 1, 'h.raw'",
         "Supported datatypes: UINT8,INT8,UINT16,INT16  "},
        {"unknown type", Bytes(4, 1), "0, 0, 1, 1, 1, 1, 1, 0, 0, UINT32, 0, 1, 'h.raw'",
         "Supported datatypes: UINT8,INT8,UINT16,INT16  "},
        {"file name not a string", Bytes(4, 1), "0, 0, 1, 1, 1, 1, 1, 0, 0, UINT8, 0, 1, hraw", "String expected"},
    };
    for (const RefusedCase& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile("h.raw", c.file);
        MarkCorner();
        const std::string output = RunScript(Load(c.params));
        // Each refusal is the first and only report of its run, so it is numbered 1.
        EXPECT_EQ(Reports(output), std::string("Error [No. 1]  :") + c.message + "\n");
        EXPECT_NE(output.find(std::string(c.message) + "\nIt was fatal error,exiting.\n"), std::string::npos);
        // A status of 1 marks the stop as fatal, unlike the status 0 of a wrong parameter count.
        EXPECT_EQ(test::lastStopStatus, 1);
        EXPECT_EQ(output.find("Calling QN!"), std::string::npos);
        EXPECT_TRUE(CornerUntouched());
    }
}

//----------------------------------------------------------------------------------
// The engine side
//----------------------------------------------------------------------------------

TEST(ImportEngineTest, TargetOutsideTheMapIsIgnored) {
    // The engine is set up directly, and whatever init prints is swallowed.
    test::CaptureTrace([] { init(); });
    MarkCorner();
    uint8_t bytes[4] = {1, 2, 3, 4};
    // Stride 1 across, a single row of four UINT8 samples.
    const ArrayView source{1, 0, 4, 1, bytes, kElementUInt8};
    // Columns 1021 to 1024, a start at row -1, and rows 0, 400, 800 and 1200 each place a target
    // cell off the map.
    for (const ImportTarget& t : {ImportTarget{1021, 0, 1, 1, 4, 1}, ImportTarget{0, -1, 1, 1, 4, 1},
                                  ImportTarget{0, 0, 1, 400, 4, 4}}) {
        test::CaptureTrace([&] { importheightfield(t, source, 0.0f, 1.0f); });
        EXPECT_TRUE(CornerUntouched());
        EXPECT_FALSE(state().Marks.LandscapePresent);
    }
}

TEST(ImportEngineTest, MeanOfEverySample) {
    const uint8_t bytes[6] = {0xFE, 0xFF, 0x02, 0x00, 0x10, 0x00};
    struct Case {
        const char* name;
        ArrayView source;
        double mean;
    };
    const Case cases[] = {
        {"INT16 row", {2, 0, 3, 1, const_cast<uint8_t*>(bytes), kElementInt16}, (-2.0 + 2.0 + 16.0) / 3.0},
        {"UINT16 row", {2, 0, 3, 1, const_cast<uint8_t*>(bytes), kElementUInt16}, (65534.0 + 2.0 + 16.0) / 3.0},
        {"INT8 column", {0, 1, 1, 2, const_cast<uint8_t*>(bytes), kElementInt8}, (-2.0 - 1.0) / 2.0},
        {"zero strides", {0, 0, 1000, 1000, const_cast<uint8_t*>(bytes + 4), kElementUInt8}, 16.0},
        {"zero x stride", {0, 1, 1000000, 2, const_cast<uint8_t*>(bytes + 2), kElementUInt8}, 1.0},
        {"mirrored", {-1, 0, 3, 1, const_cast<uint8_t*>(bytes + 2), kElementUInt8}, (2.0 + 255.0 + 254.0) / 3.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_DOUBLE_EQ(samplemean(c.source), c.mean);
    }
}

// With bias -100 and scale 5 a sample s is stored as (s - 100) * 320, which
// leaves the 16-bit range exactly when s >= 203 or s <= -3.
constexpr float kWrapBias = -100.0f;
constexpr float kWrapScale = 5.0f;
// (203 - 100) * 320 = 32960 exceeds 32767 while 202 gives 32640; (-3 - 100) * 320 = -32960 is
// below -32768 while -2 gives -32640.
bool WrapsAtBiasAndScale(int64_t s) { return s >= 203 || s <= -3; }

// The mean and the count of wrapped heights over overlapping strides equal the
// sums taken sample by sample, for every sample type, stride sign and size.
TEST(ImportEngineTest, MeanAndWrapCountOverOverlappingStridesAreTheDirectSums) {
    std::vector<uint8_t> buffer(4096);
    uint32_t state = 12345;
    for (uint8_t& b : buffer) {
        // A fixed linear congruential sequence, so the bytes are the same on every run; the top
        // byte of the state is taken.
        state = state * 1103515245u + 12345u;
        b = static_cast<uint8_t>(state >> 24);
    }
    // Starting in the middle of the 4096 bytes leaves room for negative strides: the farthest
    // reach is 39 * 4 + 59 * 9 = 687 bytes, plus one for a 16-bit sample.
    uint8_t* middle = buffer.data() + 2048;
    // Reads one sample little-endian, signed or unsigned by kind, as the import types are read.
    auto sample = [](const uint8_t* p, int32_t kind) -> int64_t {
        switch (kind) {
        case kElementUInt8: return p[0];
        case kElementInt8: return static_cast<int8_t>(p[0]);
        case kElementUInt16: return p[0] | (p[1] << 8);
        default: return static_cast<int16_t>(static_cast<uint16_t>(p[0] | (p[1] << 8)));
        }
    };
    for (int32_t kind : {kElementUInt8, kElementInt8, kElementUInt16, kElementInt16}) {
        for (int32_t sx = -4; sx <= 4; ++sx) {
            for (int32_t sy = -9; sy <= 9; sy += 3) {
                for (int32_t n : {1, 2, 5, 40}) {
                    for (int32_t ny : {1, 3, 60}) {
                        int64_t sum = 0, wrapped = 0;
                        for (int64_t j = 0; j < ny; ++j) {
                            for (int64_t i = 0; i < n; ++i) {
                                const int64_t s = sample(middle + i * sx + j * sy, kind);
                                sum += s;
                                wrapped += WrapsAtBiasAndScale(s);
                            }
                        }
                        const ArrayView source{sx, sy, n, ny, middle, kind};
                        // An exact comparison: the mean must equal the direct sum divided by the
                        // sample count, not just come close to it.
                        ASSERT_EQ(samplemean(source), static_cast<double>(sum) / (double(n) * ny))
                            << "kind " << kind << " strides " << sx << "," << sy << " size " << n << "x" << ny;
                        ASSERT_EQ(wrappedsamples(source, kWrapBias, kWrapScale), wrapped)
                            << "kind " << kind << " strides " << sx << "," << sy << " size " << n << "x" << ny;
                    }
                }
            }
        }
    }
}

// Two million rows of two million samples over a 4 MB window: every byte p is
// counted once for every (i, j) with i + j = p. Read sample by sample, the mean
// and the wrap count would take hours.
TEST(ImportEngineTest, MeanAndWrapCountOfAHugeOverlappingImport) {
    constexpr int64_t n = 2000000;
    // Sample (i, j) with both strides 1 reads byte i + j, so the bytes span 0 to 2n - 2, a window
    // of 2n - 1 bytes.
    std::vector<uint8_t> bytes(2 * n - 1);
    for (size_t p = 0; p < bytes.size(); ++p) bytes[p] = static_cast<uint8_t>((p * 7919) >> 3);
    __int128 sum = 0;
    int64_t wrapped = 0;
    for (int64_t p = 0; p < 2 * n - 1; ++p) {
        // The number of pairs (i, j) with 0 <= i, j < n and i + j = p: for example 1 at p = 0 and
        // at p = 2n - 2, and n at p = n - 1.
        const int64_t times = std::min(p, 2 * n - 2 - p) + 1;
        // Each byte is weighted by how many samples read it, so the sum needs no pass over the n *
        // n samples.
        sum += static_cast<__int128>(bytes[static_cast<size_t>(p)]) * times;
        if (WrapsAtBiasAndScale(bytes[static_cast<size_t>(p)])) wrapped += times;
    }
    const ArrayView source{1, 1, static_cast<int32_t>(n), static_cast<int32_t>(n), bytes.data(), kElementUInt8};
    EXPECT_EQ(samplemean(source), static_cast<double>(sum) / (static_cast<double>(n) * n));
    EXPECT_EQ(wrappedsamples(source, kWrapBias, kWrapScale), wrapped);
    // Upside down (both strides negative): the same samples.
    const ArrayView reversed{-1, -1, static_cast<int32_t>(n), static_cast<int32_t>(n), bytes.data() + 2 * n - 2,
                             kElementUInt8};
    EXPECT_EQ(wrappedsamples(reversed, kWrapBias, kWrapScale), wrapped);
}

} // namespace
} // namespace qn
