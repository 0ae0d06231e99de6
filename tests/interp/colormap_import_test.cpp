// LOADCOLORMAP through the interpreter; the engine's colour map read back.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "files_support.h"

namespace qn {
namespace {

using test::Bytes;
using test::Reports;
using test::RunScript;
using test::WriteFile;

using Pixel = std::function<uint32_t(int32_t column, int32_t row)>;  // 0x00RRGGBB, row 0 = top of the picture

// Writes width RGB triples per row, top row first, so a 256-wide row is 768 bytes of pixel data.
Bytes PixelRows(int32_t width, int32_t rows, const Pixel& pixel) {
    Bytes bytes;
    for (int32_t r = 0; r < rows; ++r)
        for (int32_t c = 0; c < width; ++c) {
            const uint32_t p = pixel(c, r);
            bytes.insert(bytes.end(), {uint8_t(p >> 16), uint8_t(p >> 8), uint8_t(p)});
        }
    return bytes;
}

Bytes Picture(const std::string& header, int32_t width, int32_t rows, const Pixel& pixel) {
    Bytes bytes(header.begin(), header.end());
    const Bytes data = PixelRows(width, rows, pixel);
    bytes.insert(bytes.end(), data.begin(), data.end());
    return bytes;
}

Bytes Picture(int32_t rows, const Pixel& pixel) {
    return Picture("P6\n256 " + std::to_string(rows) + "\n255\n", 256, rows, pixel);
}

// The colour table is stored row by row, kColorMapColumns entries per row.
uint32_t Entry(int32_t row, int32_t column) { return colormap()[row * kColorMapColumns + column]; }

// Pattern A packs the low eight bits of the row into red, the column into green and the row's high
// bits into blue. Every cell of a 1024 x 256 picture therefore has its own colour, and a misplaced
// row or column shows. Pattern B's green runs the other way, so it differs from A in the columns
// it is checked on.
const Pixel kPatternA = [](int32_t c, int32_t r) { return uint32_t(r & 255) << 16 | uint32_t(c) << 8 | uint32_t(r >> 8); };
const Pixel kPatternB = [](int32_t c, int32_t r) { return 0x800000u | uint32_t(255 - c) << 8 | uint32_t(r & 127); };

// Loads pattern A as a full picture, so that every table row is known.
void LoadBase() {
    WriteFile("base.ppm", Picture(1024, kPatternA));
    ASSERT_EQ(Reports(RunScript("LOADCOLORMAP 'base.ppm';")), "");
}

// Table row t holds picture row 1023 - t of pattern A.
bool RowIsBase(int32_t t) {
    for (int32_t c = 0; c < 256; ++c)
        if (Entry(t, c) != kPatternA(c, 1023 - t)) return false;
    return true;
}

class ColorMapImportTest : public test::ScratchDirTest {};

// The load flips vertically: picture row r lands in table row 1023 - r, so the red top row becomes
// table row 1023 and the blue bottom row becomes row 0.
TEST_F(ColorMapImportTest, TopRowOfThePictureIsTheLastTableRow) {
    const Pixel redTopBlueBottom = [](int32_t c, int32_t r) {
        return r == 0 ? 0xFF0000u : r == 1023 ? 0x0000FFu : kPatternA(c, r);
    };
    WriteFile("map.ppm", Picture(1024, redTopBlueBottom));
    const std::string output = RunScript("LOADCOLORMAP 'map.ppm';");
    EXPECT_EQ(Reports(output), "");
    EXPECT_TRUE(state().Marks.ColorMapPresent);
    for (int32_t c = 0; c < 256; ++c) {
        ASSERT_EQ(Entry(1023, c), 0xFF0000u);
        ASSERT_EQ(Entry(0, c), 0x0000FFu);
    }
    for (int32_t t = 1; t < 1023; ++t)
        for (int32_t c = 0; c < 256; ++c) ASSERT_EQ(Entry(t, c), kPatternA(c, 1023 - t)) << t << "," << c;
}

// Newlines, comments, commas, semicolons, CR, a '$' before a number and a trailing space are all
// accepted as the header's separators. In each case only four rows arrive, so rows 1023 to 1020
// are replaced, a warning is given, and row 1019 still holds the base pattern.
TEST_F(ColorMapImportTest, HeaderFormsThatAreAccepted) {
    const char* headers[] = {
        "P6\n256 4\n255\n",
        "P6\n# written by a test\n256 4\n255\n",
        "P6,256;4,255;",
        "P6\r\n256\r\n4\r\n255\r",
        "P6 256 $4 255 ",
    };
    for (const char* header : headers) {
        SCOPED_TRACE(header);
        LoadBase();
        WriteFile("map.ppm", Picture(header, 256, 4, kPatternB));
        EXPECT_EQ(Reports(RunScript("LOADCOLORMAP 'map.ppm';")),
                  "Warning [No. 1]  :wrong image dimensions\n");
        for (int32_t r = 0; r < 4; ++r)
            for (int32_t c = 0; c < 256; ++c) ASSERT_EQ(Entry(1023 - r, c), kPatternB(c, r));
        EXPECT_TRUE(RowIsBase(1019));
    }
}

TEST_F(ColorMapImportTest, ShorterPictureKeepsTheLowerRowsOfTheEarlierOne) {
    LoadBase();
    WriteFile("half.ppm", Picture(512, kPatternB));
    EXPECT_EQ(Reports(RunScript("LOADCOLORMAP 'half.ppm';")), "Warning [No. 1]  :wrong image dimensions\n");
    for (int32_t t = 512; t < 1024; ++t)
        for (int32_t c = 0; c < 256; ++c) ASSERT_EQ(Entry(t, c), kPatternB(c, 1023 - t)) << t;
    for (int32_t t = 0; t < 512; ++t) ASSERT_TRUE(RowIsBase(t)) << t;
}

// 2000 - 976 leaves 1024 full rows of 768 bytes plus 5 stray bytes. Reading stops after row 1024,
// so the missing data is never reached and brings no error.
TEST_F(ColorMapImportTest, TallerPictureReadsOnly1024Rows) {
    LoadBase();
    Bytes bytes = Picture(2000, kPatternB);
    // The 5 extra bytes start a row past 1024 that the load must ignore.
    bytes.resize(bytes.size() - 976 * 768 + 5);  // the rows past 1024 need not even be there
    WriteFile("tall.ppm", bytes);
    EXPECT_EQ(Reports(RunScript("LOADCOLORMAP 'tall.ppm';")), "Warning [No. 1]  :wrong image dimensions\n");
    for (int32_t t = 0; t < 1024; ++t)
        for (int32_t c = 0; c < 256; ++c) ASSERT_EQ(Entry(t, c), kPatternB(c, 1023 - t)) << t;
}

struct ReportCase {
    const char* name;
    Bytes file;
    const char* reports;
    bool engineGetsStaging;  // setcolormap called with the unchanged staging table
};

// The case data shows that a header that is too short, a run of 256 spaces or a P3 header stop the
// load with an error. A non-numeric, negative or zero height only warns, and the engine is still
// handed its table. In every case the table compared afterwards matches the snapshot.
TEST_F(ColorMapImportTest, RejectedAndOddHeaders) {
    const std::string p3 = "P3\n256 1024\n255\n";
    const ReportCase cases[] = {
        {"P3 magic", Bytes(p3.begin(), p3.end()),
         "Error [No. 1]  :BAD FILE FORMAT. Only P6 PBM images without comments in the header are supported.\n"
         "Error [No. 2]  :Illegal PBM P6 header\n",
         false},
        {"header ends early", Picture("P6 256 1024", 256, 0, kPatternB), "Error [No. 1]  :Illegal PBM P6 header\n",
         false},
        {"256 separators", Picture("P6" + std::string(256, ' ') + "256 1 255 ", 256, 1, kPatternB),
         "Error [No. 1]  :Illegal PBM P6 header\n", false},
        {"height not a number", Picture("P6 256 abc 255\n", 256, 0, kPatternB),
         "Error [No. 1]  :Illegal numeric \nWarning [No. 1]  :wrong image dimensions\n", true},
        {"negative height", Picture("P6 256 -5 255\n", 256, 0, kPatternB),
         "Warning [No. 1]  :wrong image dimensions\n", true},
        {"zero height", Picture("P6 256 0 255\n", 256, 0, kPatternB), "Warning [No. 1]  :wrong image dimensions\n",
         true},
    };
    for (const ReportCase& c : cases) {
        SCOPED_TRACE(c.name);
        LoadBase();
        // Snapshot of the full table, so any change by a refused or zero-row load is caught.
        const std::vector<uint32_t> before(colormap(), colormap() + kColorMapEntries);
        WriteFile("odd.ppm", c.file);
        EXPECT_EQ(Reports(RunScript("LOADCOLORMAP 'odd.ppm';")), c.reports);
        EXPECT_EQ(state().Marks.ColorMapPresent, c.engineGetsStaging);
        EXPECT_EQ(std::vector<uint32_t>(colormap(), colormap() + kColorMapEntries), before);
    }
}

// "0256" is refused as well, although its number is 256. Each of the three widths still loads two
// rows of 768 bytes into table rows 1023 and 1022, leaving row 1021 untouched.
TEST_F(ColorMapImportTest, WidthOtherThan256IsReportedAndReadAs768ByteRows) {
    for (const char* width : {"255", "0256", "512"}) {
        SCOPED_TRACE(width);
        LoadBase();
        WriteFile("wide.ppm", Picture(std::string("P6 ") + width + " 2 255\n", 256, 2, kPatternB));
        EXPECT_EQ(Reports(RunScript("LOADCOLORMAP 'wide.ppm';")),
                  "Error [No. 1]  :BAD FILE FORMAT. Image should have 256xXXX dimensions\n"
                  "Warning [No. 1]  :wrong image dimensions\n");
        for (int32_t c = 0; c < 256; ++c) {
            ASSERT_EQ(Entry(1023, c), kPatternB(c, 0));
            ASSERT_EQ(Entry(1022, c), kPatternB(c, 1));
        }
        EXPECT_TRUE(RowIsBase(1021));
    }
}

TEST_F(ColorMapImportTest, TabIsPartOfTheWidthField) {
    LoadBase();
    // Width "256<tab>1024", height "255", maximum value "AB"; the pixels start after "AB ".
    Bytes bytes = Picture("P6\n256\t1024 255\nAB ", 256, 255, kPatternB);
    WriteFile("tab.ppm", bytes);
    EXPECT_EQ(Reports(RunScript("LOADCOLORMAP 'tab.ppm';")),
              "Error [No. 1]  :BAD FILE FORMAT. Image should have 256xXXX dimensions\n"
              "Warning [No. 1]  :wrong image dimensions\n");
    for (int32_t c = 0; c < 256; ++c) ASSERT_EQ(Entry(1023, c), kPatternB(c, 0));
    EXPECT_TRUE(RowIsBase(1023 - 255));
}

// After each refused statement the mark is false, so the engine was not handed a table.
TEST_F(ColorMapImportTest, WrongParameters) {
    LoadBase();
    for (const char* statement : {"LOADCOLORMAP;", "LOADCOLORMAP 5;", "LOADCOLORMAP base;", "LOADCOLORMAP 'a', 'b';"}) {
        SCOPED_TRACE(statement);
        const std::string output = RunScript(statement);
        EXPECT_EQ(Reports(output), "Error [No. 1]  :illegal parameters list for LoadColorMap\n");
        EXPECT_FALSE(state().Marks.ColorMapPresent);
    }
}

// IN AT turns the name 'one' into maps/one.ppm. The single row of that picture lands in table row
// 1023, with a dimensions warning.
TEST_F(ColorMapImportTest, InTemplateNamesTheFile) {
    LoadBase();
    std::filesystem::create_directory("maps");
    WriteFile("maps/one.ppm", Picture(1, kPatternB));
    EXPECT_EQ(Reports(RunScript("IN AT 'maps/%.ppm'; LOADCOLORMAP 'one';")),
              "Warning [No. 1]  :wrong image dimensions\n");
    EXPECT_EQ(Entry(1023, 7), kPatternB(7, 0));
}

} // namespace
} // namespace qn
