// WRITEPARAMS and WRITETERRAGENRAW through the interpreter.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "engine/engine.h"
#include "files_support.h"

namespace qn {
namespace {

using test::Bytes;
using test::ReadFile;
using test::ReadText;
using test::Reports;
using test::RunMore;
using test::RunScript;

// Every test here writes or reads files by relative name in the current directory, and one test
// checks that the directory is still empty afterwards.
class AutosaveTest : public test::ScratchDirTest {};

// Covers every field the saved block records, with negative, fractional and above-one values; the
// expected block shows FOGCOLOR's 1.5 saved as 1, while REVERSELIGHTCOLOR keeps -0.5 and 2.
const char* kScene =
    "SETSEED -17; CAMERA 12.5, -3.25, 40, -1.5, 300; FOGT 2.75; FOGDT 0.125; FOGCOLOR 0.25, 1.5, 0.5;"
    "SUNLIGHTCOLOR 1, 0.5, 0.25; ABOVELIGHTCOLOR 0.3, 0.2, 0.1; REVERSELIGHTCOLOR -0.5, 2, 0;";

// Expected text of one saved block: lowercase statement names, CRLF line ends, and numbers with
// nine decimals. 0.3 appears as 3.000000119E-01 because the light colour is held as a float and
// printed at full precision; 12.5 and 0.125 are exact in float and print exactly.
const char* kSceneBlock =
    "// autosaved parameters ;\r\n"
    "setseed -17;\r\n"
    "camera  1.250000000E+01,-3.250000000E+00, 4.000000000E+01,-1.500000000E+00, 3.000000000E+02;\r\n"
    "fogt  2.750000000E+00;\r\n"
    "fogdt  1.250000000E-01;\r\n"
    "fogcolor  2.500000000E-01, 1.000000000E+00, 5.000000000E-01;\r\n"
    "sunlightcolor  1.000000000E+00, 5.000000000E-01, 2.500000000E-01;\r\n"
    "abovelightcolor  3.000000119E-01, 2.000000030E-01, 1.000000015E-01;\r\n"
    "reverselightcolor -5.000000000E-01, 2.000000000E+00, 0.000000000E+00;\r\n";

// The second WRITEPARAMS to the same name adds a second identical block after the first instead of
// replacing the file.
TEST_F(AutosaveTest, BlocksAreAppended) {
    const std::string output = RunScript(std::string(kScene) + "WRITEPARAMS 'saved.qns'; WRITEPARAMS 'saved.qns';");
    EXPECT_EQ(Reports(output), "");
    EXPECT_NE(output.find("interpreter debug: RunProcWritePara,s was called\n"), std::string::npos);
    EXPECT_EQ(ReadText("saved.qns"), std::string(kSceneBlock) + kSceneBlock);
}

// The saved text is placed inside a larger script after contrary settings, so it must parse as
// ordinary statements. Writing it again must give the identical block, so the round trip loses
// nothing at the printed precision.
TEST_F(AutosaveTest, RunningTheFileBackRestoresTheSettings) {
    RunScript(std::string(kScene) + "WRITEPARAMS 'saved.qns';");
    const std::string saved = ReadText("saved.qns");
    // Other settings, then the saved file as a script, then a second save.
    const std::string output = RunScript("SETSEED 3; CAMERA 1, 2, 3, 4, 5; FOGT 9; FOGDT 9; FOGCOLOR 0, 0, 0;"
                                         "SUNLIGHTCOLOR 0, 0, 0; ABOVELIGHTCOLOR 0, 0, 0; REVERSELIGHTCOLOR 0, 0, 0;" +
                                         saved + "WRITEPARAMS 'again.qns';");
    EXPECT_EQ(Reports(output), "");
    EXPECT_EQ(ReadText("again.qns"), kSceneBlock);
    const WorldState& w = state();
    EXPECT_EQ(w.Seed, -17);
    EXPECT_EQ(w.Camera.X, 12.5f);
    EXPECT_EQ(w.Camera.Heading, -1.5f);
    EXPECT_EQ(w.Camera.Far, 300.0f);
    EXPECT_EQ(w.FogTimeStep, 0.125f);
    // 0.3f compares equal because "3.000000119E-01" parses back to the same float that 0.3 gave.
    EXPECT_EQ(w.AboveLightColor.R, 0.3f);
}

// A missing name, a number, an unquoted word and two names all give the same error. The
// empty-directory check afterwards shows that none of them created a file, not even an empty one.
TEST_F(AutosaveTest, WrongParametersWriteNothing) {
    for (const char* statement : {"WRITEPARAMS;", "WRITEPARAMS 5;", "WRITEPARAMS saved;", "WRITEPARAMS 'a', 'b';"}) {
        SCOPED_TRACE(statement);
        EXPECT_EQ(Reports(RunScript(statement)), "Error [No. 1]  :illegal parameters list\n");
    }
    EXPECT_TRUE(std::filesystem::is_empty("."));
}

// AT sets a path prefix and OUT AT a name pattern, so 'p' becomes out/p.qns. WRITETERRAGENRAW
// still writes terra.raw in the current directory.
TEST_F(AutosaveTest, TemplatesApplyToWriteParamsButNotToTerraRaw) {
    // The template does not create the directory, so the test makes it first.
    std::filesystem::create_directory("out");
    const std::string output = RunScript("AT 'out/'; OUT AT '%.qns'; WRITEPARAMS 'p'; WRITETERRAGENRAW;");
    EXPECT_EQ(Reports(output), "");
    EXPECT_TRUE(std::filesystem::exists("out/p.qns"));
    EXPECT_TRUE(std::filesystem::exists("terra.raw"));
    EXPECT_FALSE(std::filesystem::exists("out/terra.raw"));
}

// Expected bytes follow 127 + height / 64, truncated toward zero and clamped to 0..255. For
// example, 640 gives 137, -6400 gives 27, -63 gives 127, 16384 clamps to 255 and -32768 clamps to
// 0. Every fourth cell in each direction is sampled, so cell row 8, column 4 is sample row 2,
// column 1.
TEST_F(AutosaveTest, TerraRawBytes) {
    MapCell* map = heightmap();
    for (int32_t k = 0; k < kMapCells; ++k) map[k].Height = 0;
    const int16_t heights[] = {640, -6400, -64, -63, 16384, 63, -32768, 32767};
    for (int32_t i = 0; i < 8; ++i) map[4 * i].Height = heights[i];  // row 0, every fourth column
    map[3].Height = 5000;                                            // between samples: not in the file
    map[8 * kMapSize + 4].Height = 1280;                             // sample (1, 2)
    map[1020 * kMapSize + 1020].Height = -640;                       // sample (255, 255)

    const std::string output = RunMore("WRITETERRAGENRAW 5;");
    // The parameter is reported as wrong, yet the checks below expect the full file to be written
    // anyway.
    EXPECT_EQ(Reports(output), "Error [No. 1]  :illegal parameters list for WriteTerragenRaw;\n");
    const Bytes file = ReadFile("terra.raw");
    // 257 x 257 samples: 256 per side plus one repeated edge.
    ASSERT_EQ(file.size(), 66049u);
    // 127 is the byte for height 0, which fills every cell not set above.
    Bytes expected(66049, 127);
    const uint8_t row0[] = {137, 27, 126, 127, 255, 127, 0, 255};
    for (int32_t i = 0; i < 8; ++i) expected[i] = row0[i];
    expected[256] = 137;                 // column 256 repeats column 0
    for (int32_t i = 0; i < 257; ++i) expected[256 * 257 + i] = expected[i];  // row 256 repeats row 0
    expected[2 * 257 + 1] = 147;
    expected[255 * 257 + 255] = 117;
    EXPECT_EQ(file, expected);
}

} // namespace
} // namespace qn
