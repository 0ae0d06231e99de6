// RENDER through the interpreter: names, numbering and the P6 bytes of the frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "files_support.h"

namespace qn {
namespace {

using test::Bytes;
using test::ReadFile;
using test::Reports;
using test::RunScript;

// The file RENDER should have written for the frame now in the ImageBuffer:
// pixels stored column by column, row 0 at the bottom; the file starts at the top.
Bytes ExpectedPicture() {
    // Row k of the file is stored row height - 1 - k of column x, at ImagePixels[x * height +
    // row]. For a 4 × 2 port the file is 11 header bytes plus 4 × 2 × 3 pixel bytes, 35 bytes in
    // all.
    const WorldState& w = state();
    const int32_t width = w.ImageBuffer.Width, height = w.ImageBuffer.Height;
    const std::string header = "P6 " + std::to_string(width) + " " + std::to_string(height) + " 255\n";
    Bytes bytes(header.begin(), header.end());
    for (int32_t k = 0; k < height; ++k)
        for (int32_t x = 0; x < width; ++x) {
            const uint32_t p = w.ImagePixels[static_cast<size_t>(x) * height + (height - 1 - k)];
            bytes.insert(bytes.end(), {uint8_t(p >> 16), uint8_t(p >> 8), uint8_t(p)});
        }
    return bytes;
}

// Collects the relative paths of every regular file under the current directory, such as
// out/x.ppm, so a case can compare the exact set of files written; directories are left out.
std::set<std::string> FilesHere() {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::recursive_directory_iterator("."))
        if (entry.is_regular_file()) names.insert(entry.path().lexically_relative(".").string());
    return names;
}

class RenderCommandTest : public test::ScratchDirTest {};

TEST_F(RenderCommandTest, NumberedFilesHoldTheFrameTopRowFirst) {
    // With no name, RENDER uses the render number, 0 at the start, as the file name and then
    // raises it by one.
    const std::string output = RunScript("RENDERPORT 4, 2; RENDER;");
    EXPECT_EQ(Reports(output), "");
    EXPECT_NE(output.find("Rendering image,name=\"0\"\n"), std::string::npos);
    // 35 bytes count as 0 whole kilobytes.
    EXPECT_NE(output.find("Transponing and saving image 0 Kbytes total\n"), std::string::npos);
    const Bytes first = ReadFile("0");
    ASSERT_EQ(first.size(), 35u);
    EXPECT_EQ(std::string(first.begin(), first.begin() + 11), "P6 4 2 255\n");
    EXPECT_EQ(first, ExpectedPicture());
    EXPECT_EQ(RenderNumber(), 1);

    test::RunMore("RENDER;");
    EXPECT_EQ(ReadFile("1"), ExpectedPicture());
    EXPECT_EQ(RenderNumber(), 2);
}

TEST_F(RenderCommandTest, CornersOfALargerPicture) {
    RunScript("RENDERPORT 37, 23; CAMERA 100, 200, 40, 0.3; RENDER 'c.ppm';");
    const Bytes file = ReadFile("c.ppm");
    EXPECT_EQ(file, ExpectedPicture());
    const WorldState& w = state();
    // With 23 rows, element 22 is column 0's top row, which is the file's first pixel. Element 36
    // × 23 is column 36's bottom row, which is the file's last pixel.
    const uint32_t topLeft = w.ImagePixels[22], bottomRight = w.ImagePixels[36 * 23];
    const size_t header = std::string("P6 37 23 255\n").size();
    EXPECT_EQ(file[header], uint8_t(topLeft >> 16));
    EXPECT_EQ(file[header + 2], uint8_t(topLeft));
    EXPECT_EQ(file[file.size() - 3], uint8_t(bottomRight >> 16));
    EXPECT_EQ(file.back(), uint8_t(bottomRight));
}

// Holds the script run after RENDERPORT 3, 2, the exact set of files it must leave, the render
// number afterwards and the error reports.
struct NameCase {
    const char* script;
    std::set<std::string> files;
    int32_t renderNumber;
    const char* reports;
};

// A whole number names the file, and the next number follows it. A string name leaves the number
// alone, and a rejected parameter still writes the frame as 0 and advances. OUT's template puts
// the name where % is, and AT's template prefixes a directory. FRAMEDIGITS zero-pads numbers after
// any minus sign and does not cut 12345 to four digits; a rejected FRAMEDIGITS keeps the width set
// before it.
TEST_F(RenderCommandTest, NamesAndNumbering) {
    const NameCase cases[] = {
        {"RENDER 7;", {"7"}, 8, ""},
        {"RENDER -3; RENDER;", {"-3", "-2"}, -1, ""},
        {"RENDER 'shot.ppm';", {"shot.ppm"}, 0, ""},
        {"RENDER 1.5;", {"0"}, 1, "Error [No. 1]  :Illegal Parameter\n"},
        {"RENDER pic;", {"0"}, 1, "Error [No. 1]  :Illegal Parameter\n"},
        {"RENDER 'a', 'b';", {"0"}, 1, "Error [No. 1]  :illegal parameters list for Render\n"},
        {"OUT @ 'frame%.ppm'; RENDER; RENDER;", {"frame0.ppm", "frame1.ppm"}, 2, ""},
        {"AT 'out/'; OUT AT '%.ppm'; RENDER 'x'; RENDER;", {"out/x.ppm", "out/0.ppm"}, 1, ""},
        // FRAMEDIGITS pads numbers only; names given as strings stay as they are
        {"FRAMEDIGITS 4; OUT @ 'f%.ppm'; RENDER; RENDER 'a'; RENDER 12345;", {"f0000.ppm", "fa.ppm", "f12345.ppm"}, 12346,
         ""},
        {"FRAMEDIGITS 3; RENDER -7; RENDER 8; FRAMEDIGITS 0; RENDER;", {"-007", "008", "9"}, 10, ""},
        {"FRAMEDIGITS 10; RENDER -2147483647; RENDER 1;", {"-2147483647", "0000000001"}, 2, ""},
        {"FRAMEDIGITS 2; FRAMEDIGITS 11; RENDER 5;", {"05"}, 6,
         "Error [No. 1]  :FRAMEDIGITS 11 is out of range: give 0 (no padding) to 10\n"},
        {"FRAMEDIGITS 2; FRAMEDIGITS -1; FRAMEDIGITS 1.5; FRAMEDIGITS; RENDER 5;", {"05"}, 6,
         "Error [No. 1]  :FRAMEDIGITS -1 is out of range: give 0 (no padding) to 10\n"
         "Error [No. 2]  :FRAMEDIGITS needs one whole number of digits, 0 to 10\n"
         "Error [No. 3]  :FRAMEDIGITS needs one whole number of digits, 0 to 10\n"},
    };
    for (const NameCase& c : cases) {
        SCOPED_TRACE(c.script);
        // Each case starts with no files and an empty out directory, which AT 'out/' writes into;
        // FilesHere skips directories, so the empty out never shows.
        std::filesystem::remove_all("out");
        for (const auto& name : FilesHere()) std::filesystem::remove(name);
        std::filesystem::create_directory("out");
        const std::string output = RunScript(std::string("RENDERPORT 3, 2; ") + c.script);
        EXPECT_EQ(Reports(output), c.reports);
        EXPECT_EQ(FilesHere(), c.files);
        EXPECT_EQ(RenderNumber(), c.renderNumber);
        for (const auto& name : c.files) EXPECT_EQ(ReadFile(name), ExpectedPicture()) << name;
    }
}

// Without RENDERPORT, no file is written and no error report counts, yet the render number still
// goes from 0 to 1.
TEST_F(RenderCommandTest, WithoutAPortNothingIsWritten) {
    const std::string output = RunScript("RENDER;");
    EXPECT_NE(output.find("Rendering image,name=\"0\"\nTransponing and saving image 0 Kbytes total\nInternal bug!\n"),
              std::string::npos)
        << output;
    EXPECT_EQ(Reports(output), "");
    EXPECT_TRUE(FilesHere().empty());
    EXPECT_EQ(RenderNumber(), 1);
}

TEST_F(RenderCommandTest, KbytesLineOfA640By480Picture) {
    const std::string output = RunScript("RENDERPORT 640, 480; RENDER 'big.ppm';");
    // 640 × 480 × 3 = 921600 pixel bytes, which is exactly 900 × 1024.
    EXPECT_NE(output.find("\nTransponing and saving image 900 Kbytes total\n"), std::string::npos);
    // The file is the 15-byte header plus those pixel bytes.
    EXPECT_EQ(ReadFile("big.ppm").size(), 15u + 640u * 480u * 3u);
}

} // namespace
} // namespace qn
