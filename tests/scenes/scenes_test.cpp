// Every demo scene runs through the built quarlen, as a user would run it from
// the project folder: a scratch folder holding a copy of maps/ and an empty
// out/, the scene named by its absolute path. Its pictures are the golden ones.
#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/demo_pictures.h"
#include "support/demo_support.h"

namespace qn::test {
namespace {

struct SceneCase {
    const char* Scene;                 // relative to the project folder
    std::vector<std::string> Pictures; // expected in out/, nothing else
    int Width;
    int Height;
    bool Imports;                      // prints "Calling QN!"
    bool DefaultColorMap;              // the engine builds its own colour map
    std::vector<std::string> Exports = {};   // other files the scene writes in out/ (checked where it reads them)
};

std::vector<std::string> Numbered(const std::string& prefix, int count) {
    std::vector<std::string> names;
    for (int i = 0; i < count; ++i) names.push_back(prefix + std::to_string(i) + ".ppm");
    return names;
}

const SceneCase kScenes[] = {
    {"default.qns", {"valley.ppm", "massif.ppm", "mist.ppm"}, 640, 480, false, false},
    {"scenes/main.qns", {"valley.ppm", "massif.ppm", "mist.ppm"}, 640, 480, false, false},
    {"scenes/flyover.qns", Numbered("flyover", 10), 320, 240, false, false},
    {"scenes/imported.qns", {"island.ppm", "crater.ppm"}, 640, 480, true, false},
    {"scenes/defaultmap.qns", {"winter_snowfield.ppm", "winter_hills.ppm"}, 640, 480, false, true},
    {"scenes/ownworld.qns", {"ownworld.ppm"}, 640, 480, false, false, {"seed3-colours.png", "seed3-heights.png"}},
    {"scenes/elevation.qns", {"highlands.ppm"}, 640, 480, false, false},
};

bool HasLine(const std::vector<std::string>& lines, const std::string& wanted) {
    return std::find(lines.begin(), lines.end(), wanted) != lines.end();
}

std::set<std::string> FolderNames(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
    return names;
}

class SceneTest : public ::testing::TestWithParam<SceneCase> {};

TEST_P(SceneTest, RunsCleanAndWritesItsPictures) {
    const SceneCase& scene = GetParam();
    std::string name = scene.Scene;
    std::replace(name.begin(), name.end(), '/', '_');
    const fs::path folder = ScratchFolder(name);
    fs::copy(fs::path(QN_SOURCE_DIR) / "maps", folder / "maps", fs::copy_options::recursive);
    fs::create_directory(folder / "out");

    const fs::path script = fs::path(QN_SOURCE_DIR) / scene.Scene;
    const RunResult run = RunIn(folder, Quote(QN_QUARLEN) + " " + Quote(script.string()));
    ASSERT_EQ(run.Status, 0) << run.Output;
    const std::vector<std::string> lines = Lines(run.Output);

    // One statistics block, clean, and no numbered report anywhere.
    const auto stats = std::find(lines.begin(), lines.end(), "Statistics:");
    ASSERT_NE(stats, lines.end()) << run.Output;
    ASSERT_NE(stats + 1, lines.end());
    EXPECT_EQ(stats[1], "no errors,no warnings");
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Statistics:"), 1);
    for (const std::string& line : lines) {
        EXPECT_NE(line.rfind("Error [", 0), 0u) << line;
        EXPECT_NE(line.rfind("Warning [", 0), 0u) << line;
    }
    EXPECT_EQ(HasLine(lines, "Calling QN!"), scene.Imports);
    EXPECT_EQ(HasLine(lines, "Colormap unspecified,using default colormap."), scene.DefaultColorMap);

    // Exactly the expected pictures, each a whole P6 file of the port's size,
    // and nothing written beside maps/ and out/.
    std::set<std::string> expected(scene.Pictures.begin(), scene.Pictures.end());
    expected.insert(scene.Exports.begin(), scene.Exports.end());
    EXPECT_EQ(FolderNames(folder / "out"), expected);
    EXPECT_EQ(FolderNames(folder), (std::set<std::string>{"maps", "out"}));
    const std::string header =
        "P6 " + std::to_string(scene.Width) + " " + std::to_string(scene.Height) + " 255\n";
    std::string previous;
    for (const std::string& picture : scene.Pictures) {
        SCOPED_TRACE(picture);
        const std::string bytes = ReadBytes(folder / "out" / picture);
        ASSERT_EQ(bytes.size(), header.size() + 3u * scene.Width * scene.Height);
        EXPECT_EQ(bytes.substr(0, header.size()), header);
        EXPECT_NE(bytes, previous) << "two pictures in a row are the same";
        const uint64_t golden = GoldenHash(scene.Scene, picture);
        EXPECT_NE(golden, 0u) << "no golden hash";
        EXPECT_EQ(Fnv1a64(bytes), golden) << "not the golden picture (hash " << std::hex << Fnv1a64(bytes) << ")";
        previous = bytes;
    }
}

INSTANTIATE_TEST_SUITE_P(Demos, SceneTest, ::testing::ValuesIn(kScenes),
                         [](const ::testing::TestParamInfo<SceneCase>& info) {
                             return fs::path(info.param.Scene).stem().string();
                         });

// The programs run default.qns when no script is named: it is the main scene.
TEST(DefaultScene, IsTheMainScene) {
    const fs::path root(QN_SOURCE_DIR);
    const std::string main = ReadBytes(root / "scenes/main.qns");
    ASSERT_FALSE(main.empty());
    EXPECT_EQ(ReadBytes(root / "default.qns"), main);
}

} // namespace
} // namespace qn::test
