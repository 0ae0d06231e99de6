// The files the world was loaded from, as the viewers' overlays name them:
// noted by the loads, the colours forgotten by LOADCOLORMAP, all by a reset.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "files_support.h"
#include "interp/loaded_files.h"

namespace qn::test {
namespace {

class LoadedFilesTest : public ScratchDirTest {};

void Write(const std::string& name, const std::string& bytes) { std::ofstream(name, std::ios::binary) << bytes; }

TEST_F(LoadedFilesTest, LoadsNameTheirFilesUntilReplacedOrReset) {
    Write("h.pgm", std::string("P5 2 2 255\n\x01\x02\x03\x04", 15));
    Write("c.ppm", std::string("P6 2 2 255\n", 11) + std::string(12, '\x40'));
    Write("map.ppm", "P6\n256 1024\n255\n" + std::string(256 * 1024 * 3, '\x10'));
    RunScript("");
    EXPECT_EQ(LoadedFileLines(), std::vector<std::string>{});
    RunMore("LOADHEIGHTMAP 'h.pgm';");
    EXPECT_EQ(LoadedFileLines(), (std::vector<std::string>{"heights: h.pgm"}));
    RunMore("LOADGROUNDCOLORS 'c.ppm';");
    EXPECT_EQ(LoadedFileLines(), (std::vector<std::string>{"heights: h.pgm", "colours: c.ppm"}));
    RunMore("LOADCOLORMAP 'map.ppm';");
    EXPECT_EQ(LoadedFileLines(), (std::vector<std::string>{"heights: h.pgm"}));
    std::filesystem::create_directory("x");
    RunMore("IN AT 'x/'; LOADMAP '../c.ppm', '../h.pgm';");
    EXPECT_EQ(LoadedFileLines(), (std::vector<std::string>{"heights: x/../h.pgm", "colours: x/../c.ppm"}));
    RunScript("");
    EXPECT_EQ(LoadedFileLines(), std::vector<std::string>{});
}

} // namespace
} // namespace qn::test
