// What the viewers write: files under the first free number, PNG screenshots
// of the engine's picture, and recorded flights as keyframe statements.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "engine/engine.h"
#include "interp/png.h"
#include "shell/flight_recorder.h"
#include "shell/numbered_file.h"
#include "shell/screenshot.h"
#include "support/capture.h"

namespace qn {
namespace {

using test::CaptureTrace;

// Each test gets its own empty folder from mkdtemp, and TearDown deletes it with everything in it,
// so numbered names always start from 0001.
class ViewerFilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The name must be a writable array because mkdtemp rewrites the trailing XXXXXX in place,
        // and the ASSERT stops the test if no folder could be made.
        char name[] = "/tmp/qn_viewer_files_XXXXXX";
        ASSERT_NE(::mkdtemp(name), nullptr);
        dir_ = name;
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    // Reads a file in the test folder back as raw bytes, so the PNG and text contents can be
    // compared byte for byte.
    std::string Read(const std::string& name) const {
        std::ifstream in(dir_ / name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    std::string Folder() const { return dir_.string(); }

    std::filesystem::path dir_;
};

// With 0001 and 0003 already present, the three calls fill the gap first (0002), then skip the
// taken 0003 and go on to 0004 and 0005; the two Read checks show the taken files kept their
// contents.
TEST_F(ViewerFilesTest, NumberedFilesTakeTheFirstFreeNumberAndNeverReplaceOne) {
    std::ofstream(dir_ / "shot-0001.png") << "taken";
    std::ofstream(dir_ / "shot-0003.png") << "taken too";
    std::vector<std::string> made;
    for (int i = 0; i < 3; ++i) {
        std::string path, problem;
        const int fd = CreateNumberedFile(Folder(), "shot", ".png", path, problem);
        ASSERT_GE(fd, 0) << problem;
        ::close(fd);
        made.push_back(std::filesystem::path(path).filename().string());
        EXPECT_TRUE(std::filesystem::path(path).is_absolute()) << path;
    }
    EXPECT_EQ(made, (std::vector<std::string>{"shot-0002.png", "shot-0004.png", "shot-0005.png"}));
    EXPECT_EQ(Read("shot-0001.png"), "taken");
    EXPECT_EQ(Read("shot-0003.png"), "taken too");
    // The number is padded to four digits, as 0001 shows, but a longer number keeps all its
    // digits.
    EXPECT_EQ(NumberedName("x", 12345, ".qnp"), "x-12345.qnp");

    std::string path, problem;
    // A folder that does not exist gives a negative descriptor, and the problem names the first
    // candidate path together with the system's error text.
    EXPECT_LT(CreateNumberedFile(Folder() + "/missing", "shot", ".png", path, problem), 0);
    EXPECT_EQ(problem, "cannot create \"" + Folder() + "/missing/shot-0001.png\": No such file or directory");
}

// The screenshot is the engine's picture, pixel for pixel, as an RGB PNG.
TEST_F(ViewerFilesTest, ScreenshotHoldsTheEnginesPicture) {
    CaptureTrace([] {
        startup();
        init();
    });
    // Before any render there is nothing to save; the next save still gets 0001, so this refusal
    // used no number.
    ScreenshotResult none = SaveScreenshot(Folder(), "shot");
    EXPECT_FALSE(none.Saved);
    EXPECT_EQ(none.Problem, "there is no picture yet");

    // Rendering a 7 x 5 port sizes the image buffer; the loop below then overwrites every pixel
    // with a known value.
    CaptureTrace([] { renderport(0, 7, 5); });
    const ArrayView& image = state().ImageBuffer;
    for (int32_t x = 0; x < 7; ++x)
        for (int32_t y = 0; y < 5; ++y) {
            // Red is x*30 and green is y*50, with blue fixed at 0x7F; for x 6 and y 4 the value is
            // 0xB4C87F, that is 180, 200 and 127.
            const uint32_t pixel = 0x010000u * (x * 30) + 0x0100u * (y * 50) + 0x7Fu;
            // XStep and YStep are byte strides, so the address is computed from Data taken as
            // bytes.
            std::memcpy(static_cast<unsigned char*>(image.Data) + x * image.XStep + y * image.YStep, &pixel, 4);
        }
    const ScreenshotResult result = SaveScreenshot(Folder(), "shot");
    ASSERT_TRUE(result.Saved) << result.Problem;
    EXPECT_EQ(result.Path, Folder() + "/shot-0001.png");
    const std::string bytes = Read("shot-0001.png");
    PngPicture picture;
    std::string problem;
    ASSERT_TRUE(ReadPng(std::vector<uint8_t>(bytes.begin(), bytes.end()), picture, problem)) << problem;
    ASSERT_EQ(picture.Width, 7u);
    ASSERT_EQ(picture.Height, 5u);
    for (int32_t row = 0; row < 5; ++row)  // the PNG's top row is the picture's row 4 (row 0 at the bottom)
        for (int32_t x = 0; x < 7; ++x) {
            // The samples are packed three bytes per pixel, row after row, so the pixel at row 2
            // and x 3 starts at (2*7+3)*3 = 51.
            const uint8_t* rgb = &picture.Samples[(static_cast<size_t>(row) * 7 + x) * 3];
            EXPECT_EQ(rgb[0], x * 30);
            // PNG row 0 holds picture row 4, so its green is (4-0)*50 = 200.
            EXPECT_EQ(rgb[1], (4 - row) * 50);
            EXPECT_EQ(rgb[2], 0x7F);
        }
    EXPECT_EQ(ScreenshotNotice(result), (std::vector<std::string>{"Screenshot saved:", result.Path}));
    CaptureTrace([] { init(); });
}

// Floats are printed with enough digits to read back the same value: 571.2f becomes 571.200012 and
// -1.08f becomes -1.08000004, while 648.75 is exact and stays short. The time always has three
// decimals.
TEST(KeyframeStatement, WritesEveryFloatBackExactly) {
    const RecordedKey key{1.25, 571.2f, 648.75f, 71.5f, -1.08f, -4, 600.0f};
    const std::string line = KeyframeStatement(key);
    EXPECT_EQ(line, "KEYFRAME 1.250, 571.200012, 648.75, 71.5, -1.08000004, -4, 600;");
    // Nine characters are skipped, the word KEYFRAME and its blank; the comma reads absorb the
    // separators, and the trailing semicolon is never read.
    std::istringstream values(line.substr(9));
    double time;
    float x, y, z, heading, far;
    int horizon;
    char comma;
    values >> time >> comma >> x >> comma >> y >> comma >> z >> comma >> heading >> comma >> horizon >> comma >> far;
    EXPECT_EQ(x, key.X);
    EXPECT_EQ(y, key.Y);
    EXPECT_EQ(z, key.Z);
    EXPECT_EQ(heading, key.Heading);
    EXPECT_EQ(far, key.Far);
}

// Keys at steady steps of a quarter of a second: a slow frame skips steps
// instead of repeating a camera, and the stop writes the camera at the next step.
TEST_F(ViewerFilesTest, RecorderWritesKeysAtSteadySteps) {
    CaptureTrace([] {
        startup();
        init();
        setcamera(100.0f, 200.0f, 600.0f, 0.5f);
        sethorizonoffset(0);
    });
    FlightRecorder recorder;
    std::string problem;
    // Key times are counted from the start time of 10.0, so the first key is 0.000 and holds the
    // camera at x 100.
    ASSERT_TRUE(recorder.Start(Folder(), "flight", 10.0, problem)) << problem;
    EXPECT_TRUE(recorder.Recording());
    EXPECT_EQ(recorder.Path(), Folder() + "/flight-0001.qnp");
    // 10.1 is 0.1 s after the start, before step 1 at 0.25.
    recorder.Step(10.1);  // before the first step: nothing
    CaptureTrace([] { setcamera(101.0f, 200.0f, 600.0f, 0.5f); });
    // 10.3 has passed step 1 at 10.25, so a key at 0.250 holds x 101.
    recorder.Step(10.3);
    CaptureTrace([] {
        setcamera(102.5f, 201.0f, 610.0f, -0.25f);
        sethorizonoffset(-12);
    });
    recorder.Step(11.2);  // steps 2 and 3 passed unseen: one key, at step 4
    // 11.21 is still before step 5 at 11.25, so no key is written.
    recorder.Step(11.21);
    CaptureTrace([] { setcamera(103.0f, 202.0f, 611.0f, -0.5f); });
    // The stop at 1.3 s writes the camera at the next step, 1.5, for four keys: 0, 0.25, 1.0 and
    // 1.5.
    ASSERT_TRUE(recorder.Stop(11.3, problem)) << problem;
    EXPECT_FALSE(recorder.Recording());
    EXPECT_EQ(recorder.Keys(), 4);
    // The test never sets Far, so the expected text takes the engine's value and prints it with
    // %.9g, the same round-trip form the keys use.
    const float far = state().Camera.Far;
    char farText[32];
    std::snprintf(farText, sizeof farText, "%.9g", static_cast<double>(far));
    const std::string f = farText;
    EXPECT_EQ(Read("flight-0001.qnp"),
              "// A flight recorded by a viewer: 4 keys a second; LOADPATH reads it, FLY renders it.\n"
              "KEYFRAME 0.000, 100, 200, 600, 0.5, 0, " + f + ";\n"
              "KEYFRAME 0.250, 101, 200, 600, 0.5, 0, " + f + ";\n"
              "KEYFRAME 1.000, 102.5, 201, 610, -0.25, -12, " + f + ";\n"
              "KEYFRAME 1.500, 103, 202, 611, -0.5, -12, " + f + ";\n");
    EXPECT_EQ(RecordingNotice(recorder),
              (std::vector<std::string>{"Flight recorded, 4 keys:", Folder() + "/flight-0001.qnp"}));

    // A stop right after the start still gives a path of two keys; the next file takes the next number.
    ASSERT_TRUE(recorder.Start(Folder(), "flight", 20.0, problem));
    EXPECT_EQ(RecordingNotice(recorder)[0], "Recording the flight (v stops):");
    // Stopping at the start time still gives the key at 0 plus the stop key at 0.25, two in all.
    ASSERT_TRUE(recorder.Stop(20.0, problem));
    // flight-0001.qnp is taken by the first recording, so this one gets 0002.
    EXPECT_EQ(recorder.Path(), Folder() + "/flight-0002.qnp");
    EXPECT_EQ(recorder.Keys(), 2);

    // A failed Start leaves the recorder idle and sets the problem text.
    EXPECT_FALSE(recorder.Start(Folder() + "/missing", "flight", 0.0, problem));
    EXPECT_FALSE(recorder.Recording());
    EXPECT_NE(problem.find("cannot create"), std::string::npos) << problem;
    CaptureTrace([] { init(); });
}

} // namespace
} // namespace qn
