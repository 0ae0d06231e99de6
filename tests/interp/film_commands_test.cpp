// The film commands through the interpreter: paths flown into numbered
// pictures, keyframe files, and the located refusals of bad input.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <set>
#include <string>

#include "base/stop.h"
#include "files_support.h"
#include "interp/film.h"

namespace qn {
namespace {

using test::ReadFile;
using test::Reports;
using test::RunScript;

// Regular files only, so folders in the scratch directory are not counted as rendered output.
std::set<std::string> FilesHere() {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator("."))
        if (entry.is_regular_file()) names.insert(entry.path().filename().string());
    return names;
}

class FilmCommandTest : public test::ScratchDirTest {};

// The same scene text starts every run. Pictures from separate RunScript calls can then be
// compared byte for byte.
const char* kScene = "SETSEED 4; RENDERPORT 32, 24; FOGDT 0; ";
// Three keys at times 0, 1 and 2.5; only the middle one gives the optional horizon (-6) and far
// (300).
const char* kKeys = "KEYFRAME 0, 500, 500, 30, 3.0; KEYFRAME 1, 520, 510, 40, -3.0, -6, 300; "
                    "KEYFRAME 2.5, 530, 530, 35, -2.5; ";

// A frame that falls on a key is the picture CAMERA, HORIZON and FAR with
// the key's values give; the frames between differ from both neighbours.
TEST_F(FilmCommandTest, FramesOnKeysAreTheKeysPictures) {
    // FLY 11 with the template 'f%.ppm' writes f0.ppm to f10.ppm, putting each frame number where
    // the % stands.
    const std::string output = RunScript(std::string(kScene) + kKeys + "OUT AT 'f%.ppm'; FLY 11;");
    EXPECT_EQ(Reports(output), "");
    std::set<std::string> expected;
    for (int k = 0; k < 11; ++k) expected.insert("f" + std::to_string(k) + ".ppm");
    EXPECT_EQ(FilesHere(), expected);
    // After FLY 11 through the template, the picture number stands at 11.
    EXPECT_EQ(RenderNumber(), 11);
    // Stills with each later key's values put into CAMERA (x, y, height, heading, far) and
    // HORIZON, for comparison with the flown frames.
    RunScript(std::string(kScene) + "CAMERA 520, 510, 40, -3.0, 300; HORIZON -6; RENDER 'k1.ppm';"
                                    "CAMERA 530, 530, 35, -2.5, 300; RENDER 'k2.ppm';");
    // Eleven frames cover 0..2.5 in steps of 0.25, so frame 4 falls at time 1.0 and frame 10 at
    // 2.5.
    EXPECT_EQ(ReadFile("f4.ppm"), ReadFile("k1.ppm"));       // time 1 of 0..2.5 in 10 steps
    EXPECT_EQ(ReadFile("f10.ppm"), ReadFile("k2.ppm"));
    // Frame 5 is at time 1.25, between two keys, so it must not repeat the key picture.
    EXPECT_NE(ReadFile("f5.ppm"), ReadFile("k1.ppm"));
    EXPECT_NE(ReadFile("f3.ppm"), ReadFile("f4.ppm"));
}

TEST_F(FilmCommandTest, NamesNumbersAndTemplates) {
    // FRAMEDIGITS 3 pads numbers to three digits. RENDER 7 writes o_007, and FLY 2 goes on with
    // o_008 and o_009. The named FLY numbers its own frames from 0 inside the name, which also
    // goes through OUT's template.
    RunScript(std::string(kScene) + kKeys + "FRAMEDIGITS 3; OUT AT 'o_%'; RENDER 7; FLY 2; FLY 3, 'n%.png';");
    EXPECT_EQ(FilesHere(), (std::set<std::string>{"o_007", "o_008", "o_009", "o_n000.png", "o_n001.png", "o_n002.png"}));
    EXPECT_EQ(RenderNumber(), 10);    // only the unnamed path counted the picture number on
    // The .png ending gives a PNG file, whose signature has 'P' as its second byte.
    const auto png = ReadFile("o_n000.png");
    ASSERT_GE(png.size(), 8u);
    EXPECT_EQ(png[1], 'P');
}

// Five frames land at times 0, 0.625, 1.25, 1.875 and 2.5. Constant speed moves only the inner
// three, since both speeds start and end on the end keys.
TEST_F(FilmCommandTest, ConstantSpeedChangesOnlyTheFramesBetweenTheEnds) {
    RunScript(std::string(kScene) + kKeys + "FLY 5, 't%';");
    // PATHSPEED KEYS switches back, and its frames must match the default run t exactly.
    RunScript(std::string(kScene) + kKeys + "PATHSPEED CONSTANT; FLY 5, 'c%'; PATHSPEED KEYS; FLY 5, 'k%';");
    EXPECT_EQ(ReadFile("t0"), ReadFile("c0"));
    EXPECT_EQ(ReadFile("t4"), ReadFile("c4"));
    EXPECT_NE(ReadFile("t2"), ReadFile("c2"));
    for (const char* k : {"0", "1", "2", "3", "4"}) EXPECT_EQ(ReadFile(std::string("t") + k), ReadFile(std::string("k") + k));
}

TEST_F(FilmCommandTest, KeyframeFileGivesThePathItsStatementsDescribe) {
    // The file mixes a comment line, CRLF line endings, a trailing comment and a statement whose
    // semicolon is on the next line. The reader has to accept all of these.
    test::WriteFile("flight.qnp", std::string("// a recorded flight\r\nKEYFRAME 0, 500, 500, 30, 3.0;\n"
                                              "KEYFRAME 1, 520, 510, 40, -3.0, -6, 300; // horizon, far\n"
                                              "KEYFRAME 2.5, 530, 530, 35, -2.5\n;"));
    // The key set before LOADPATH must be gone afterwards: three keys, not four.
    const std::string output = RunScript(std::string(kScene) + "KEYFRAME 0, 1, 1, 1, 1; LOADPATH 'flight.qnp'; FLY 4, 'l%';");
    EXPECT_EQ(Reports(output), "");
    EXPECT_EQ(PathKeys().size(), 3u);   // the file's keys replace the path
    RunScript(std::string(kScene) + kKeys + "FLY 4, 's%';");
    for (const char* k : {"0", "1", "2", "3"}) EXPECT_EQ(ReadFile(std::string("l") + k), ReadFile(std::string("s") + k));

    // A RENDER between two keys is refused with one error. The keys around it are kept, and the
    // RENDER does not run.
    test::WriteFile("bad.qnp", std::string("KEYFRAME 0, 500, 500, 60, 3.0;\nRENDER 'x';\nKEYFRAME 1, 520, 510, 70, -3;\n"));
    const std::string bad = RunScript(std::string(kScene) + "LOADPATH 'bad.qnp'; FLY 2, 'b%';");
    EXPECT_EQ(Reports(bad),
              "Error [No. 1]  :a keyframe file holds only KEYFRAME and CLEARPATH statements, not \"RENDER\"\n");
    EXPECT_EQ(PathKeys().size(), 2u);
    EXPECT_FALSE(test::Exists("x"));
    // FLY still runs on the two keys kept, writing b0 and b1.
    EXPECT_TRUE(test::Exists("b1"));

    // The throwing handler ends the script, not the test process, when the missing file stops it.
    // The stop status is left in lastStopStatus.
    SetStopHandler(test::ThrowScriptStopped);
    RunScript("LOADPATH 'missing.qnp';");
    EXPECT_EQ(test::lastStopStatus, 2);
    // Uninstalls the throwing handler so that later tests get the handler they started with.
    SetStopHandler(nullptr);
}

// A P6 picture's pixels, each side shrunk by factor: every channel the mean
// of a block, in double precision, rounded to nearest with halves to even.
test::Bytes ShrinkP6(const test::Bytes& large, int32_t width, int32_t height, int32_t factor) {
    // The large picture's header is rebuilt in the same form. Its length is the offset of the
    // first pixel byte in the large file.
    const std::string header = "P6 " + std::to_string(width) + " " + std::to_string(height) + " 255\n";
    const std::string largeHeader = "P6 " + std::to_string(width * factor) + " " + std::to_string(height * factor) + " 255\n";
    test::Bytes small(header.begin(), header.end());
    // Bytes per large row: for example 30 x 2 x 3 = 180 at factor 2.
    const std::size_t rowBytes = static_cast<std::size_t>(width) * factor * 3;
    for (int32_t row = 0; row < height; ++row)
        for (int32_t x = 0; x < width; ++x)
            for (int32_t c = 0; c < 3; ++c) {
                double sum = 0;
                for (int32_t j = 0; j < factor; ++j)
                    for (int32_t i = 0; i < factor; ++i)
                        sum += large[largeHeader.size() + (row * factor + j) * rowBytes + (x * factor + i) * 3 + c];
                // nearbyint uses the default rounding mode, nearest with halves to even. A block
                // mean of 2.5 becomes 2, and 3.5 becomes 4.
                small.push_back(static_cast<uint8_t>(std::nearbyint(sum / (factor * factor))));
            }
    return small;
}

// SUPERSAMPLE n is the picture drawn plainly at n times each side (the
// horizon moved by n times its rows) and shrunk by block means.
TEST_F(FilmCommandTest, SupersampledFrameIsTheLargeFrameShrunk) {
    // Both factors are checked, since an odd factor places block centres differently from an even
    // one.
    for (int32_t factor : {2, 3}) {
        SCOPED_TRACE(factor);
        const std::string view = "SETSEED 4; FOV_H 1.3; CAMERA 520, 510, 40, -3.0, 300; FOGDT 0; ";
        // The same run renders the supersampled picture and then the plain one, so both share a
        // scene.
        const std::string output = RunScript(view + "RENDERPORT 30, 20; HORIZON -3; SUPERSAMPLE " + std::to_string(factor) +
                                             "; RENDER 's.ppm'; SUPERSAMPLE 1; RENDER 'p.ppm';");
        EXPECT_EQ(Reports(output), "");
        // The reference is drawn plainly at the enlarged size: at factor 2 that is RENDERPORT 60,
        // 40 with HORIZON -6.
        RunScript(view + "RENDERPORT " + std::to_string(30 * factor) + ", " + std::to_string(20 * factor) + "; HORIZON " +
                  std::to_string(-3 * factor) + "; RENDER 'l.ppm';");
        const test::Bytes shrunk = ShrinkP6(ReadFile("l.ppm"), 30, 20, factor);
        EXPECT_EQ(ReadFile("s.ppm"), shrunk);
        EXPECT_NE(ReadFile("p.ppm"), shrunk);    // SUPERSAMPLE 1 is the plain picture again
    }
}

// Each refusal names its reason and renders nothing.
TEST_F(FilmCommandTest, BadInputIsReportedAndRendersNothing) {
    struct Case {
        const char* script;
        const char* reports;
    };
    // A case with two errors gives its second header in its own text, because the loop adds only
    // the first.
    const Case cases[] = {
        {"FLY 3;", "FLY needs a path of at least two keys, and it has 0"},
        {"KEYFRAME 0, 1, 2, 3, 4; FLY 3;", "FLY needs a path of at least two keys, and it has 1"},
        {"KEYFRAME 1, 1, 2, 3, 4; KEYFRAME 1, 1, 2, 3, 4; FLY 3;",
         "KEYFRAME at time 1 is not after the previous key's time 1\n"
         "Error [No. 2]  :FLY needs a path of at least two keys, and it has 1"},
        {"KEYFRAME 2, 1, 2, 3, 4; KEYFRAME 1.5, 1, 2, 3, 4;", "KEYFRAME at time 1.5 is not after the previous key's time 2"},
        {"KEYFRAME 0, 1, 2, 3;", "KEYFRAME needs time, x, y, height, heading [, horizon [, far]]"},
        {"KEYFRAME 0, 1, 2, 3, 4, 5, 6, 7;", "KEYFRAME needs time, x, y, height, heading [, horizon [, far]]"},
        {"KEYFRAME 0, 1, 'a', 3, 4;", "KEYFRAME: the y must be a number within the float range"},
        {"KEYFRAME 0, 1, 2, 1e39, 4;", "KEYFRAME: the height must be a number within the float range"},
        {"KEYFRAME 0, 1, 2, 3, 4; KEYFRAME 1, 1, 2, 3, 4; FLY 0;", "FLY 0: the number of frames must be 1 to 1000000"},
        {"KEYFRAME 0, 1, 2, 3, 4; KEYFRAME 1, 1, 2, 3, 4; FLY 1000001;",
         "FLY 1000001: the number of frames must be 1 to 1000000"},
        {"KEYFRAME 0, 1, 2, 3, 4; KEYFRAME 1, 1, 2, 3, 4; FLY -2;", "FLY -2: the number of frames must be 1 to 1000000"},
        {"KEYFRAME 0, 1, 2, 3, 4; KEYFRAME 1, 1, 2, 3, 4; FLY 2.5;",
         "FLY needs a number of frames and optionally a name: FLY frames [, 'name']"},
        {"KEYFRAME 0, 1, 2, 3, 4; KEYFRAME 1, 1, 2, 3, 4; FLY 2, 'fly.avi';",
         "FLY's name \"fly.avi\" has neither a video ending (.mp4, .webm, .mkv, .gif) nor a \"%\" for the frame number"},
        {"FRAMERATE 0;", "FRAMERATE needs the frames a second of videos, more than 0 and at most 1000"},
        {"FRAMERATE 1001;", "FRAMERATE needs the frames a second of videos, more than 0 and at most 1000"},
        {"FRAMERATE 'x';", "FRAMERATE needs the frames a second of videos, more than 0 and at most 1000"},
        {"KEYFRAME 0, 1, 2, 3, 4; KEYFRAME 1, 1, 2, 3, 4; CLEARPATH; FLY 2;",
         "FLY needs a path of at least two keys, and it has 0"},
        {"CLEARPATH 1;", "CLEARPATH takes no parameters"},
        {"PATHSPEED FAST;", "PATHSPEED needs KEYS (the keys' own times) or CONSTANT (even speed along the path)"},
        {"LOADPATH;", "LOADPATH needs the keyframe file's name as a string"},
        {"SUPERSAMPLE 5;", "SUPERSAMPLE 5 is out of range: give 1 (off) to 4"},
        {"SUPERSAMPLE 0;", "SUPERSAMPLE 0 is out of range: give 1 (off) to 4"},
        {"SUPERSAMPLE 2.0;", "SUPERSAMPLE needs one whole number: 1 (off) to 4"},
        {"SUPERSAMPLE 2, 2;", "SUPERSAMPLE needs one whole number: 1 (off) to 4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        // The scratch directory is emptied before each case, so the empty check below judges that
        // case alone.
        for (const auto& name : FilesHere()) std::filesystem::remove(name);
        // A tiny render port keeps the rare accidental render cheap. It also makes every case run
        // from a fresh interpreter with the same size.
        const std::string output = RunScript(std::string("RENDERPORT 8, 6; ") + c.script);
        // Each case must report exactly the error lines listed, numbered from 1, and no warnings.
        EXPECT_EQ(Reports(output), "Error [No. 1]  :" + std::string(c.reports) + "\n");
        // No refused command leaves any file behind.
        EXPECT_TRUE(FilesHere().empty());
    }
}

} // namespace
} // namespace qn
