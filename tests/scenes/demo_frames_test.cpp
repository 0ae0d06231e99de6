// The demo scenes in every form of the frame: each scene runs in-process, at
// its own sizes and settings, once with the reference renderer and once with
// each fast form (the plain per-span path, the batched path with and without
// AVX2, on one thread and on several), and every picture it writes must be the
// golden one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "engine/cpu.h"
#include "engine/engine.h"
#include "engine/render.h"
#include "engine/workers.h"
#include "engine/world.h"
#include "interp/interp.h"
#include "interp/params.h"
#include "script/diagnostics.h"
#include "support/capture.h"
#include "support/demo_pictures.h"

namespace qn::test {
namespace {

namespace fs = std::filesystem;

struct Form {
    const char* Name;
    ColumnShading Shading;
    bool Avx2;
    int Threads;
};

const Form kForms[] = {
    {"reference", ColumnShading::Reference, false, 1},
    {"plain per span", ColumnShading::PerSpan, false, 1},
    {"batched", ColumnShading::Batched, false, 1},
    {"batched with AVX2", ColumnShading::Batched, true, 1},
    {"batched with AVX2 on 3 threads", ColumnShading::Batched, true, 3},
    {"batched on 2 threads", ColumnShading::Batched, false, 2},
};

std::string ReadBytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class DemoFramesTest : public ::testing::TestWithParam<Form> {
protected:
    static void SetUpTestSuite() {
        CaptureTrace([] {
            startup();
            StartInterpreter();
        });
    }
    void SetUp() override { saved_ = fs::current_path(); }
    void TearDown() override {
        fs::current_path(saved_);
        SetFrameShading(ColumnShading::Batched);
        AllowAvx2(true);
        setworkercount(threads_);
    }

    // Runs the scene in a fresh folder holding a copy of maps/ and an empty out/.
    static void RunScene(const DemoScene& scene, const fs::path& folder) {
        fs::remove_all(folder);
        fs::create_directories(folder / "out");
        fs::copy(fs::path(QN_SOURCE_DIR) / "maps", folder / "maps", fs::copy_options::recursive);
        fs::current_path(folder);
        ResetDiagnostics();
        ClearParams();
        CaptureTrace([] {
            startup();               // as a fresh program: the engine's start, which init alone does not redo
            ResetInterpreter();
        });
        // A fresh program's tables are zero: its map is flat at 0, and the
        // engine's own colour map fills only the first rows of a zeroed table.
        LargeTables& tables = WorldTables();
        std::fill(std::begin(tables.HeightMap), std::end(tables.HeightMap), MapCell{});
        std::fill(std::begin(tables.ColorMap), std::end(tables.ColorMap), 0u);
        std::ifstream file(fs::path(QN_SOURCE_DIR) / scene.Script);
        ASSERT_TRUE(file) << scene.Script;
        CaptureTrace([&] { RunScriptFile(file, scene.Script); });
    }

private:
    fs::path saved_;
    int threads_ = workercount();
};

TEST_P(DemoFramesTest, WritesTheGoldenPictures) {
    const Form& form = GetParam();
    SetFrameShading(form.Shading);
    AllowAvx2(form.Avx2);
    setworkercount(form.Threads);
    for (const DemoScene& scene : DemoScenes()) {
        SCOPED_TRACE(scene.Script);
        std::string name = scene.Script;
        for (char& c : name)
            if (c == '/' || c == '.') c = '_';
        const fs::path folder = fs::path(QN_SCRATCH_DIR) / "demo_frames" / name;
        RunScene(scene, folder);
        for (const DemoPicture& picture : scene.Pictures) {
            const std::string bytes = ReadBytes(folder / "out" / picture.Name);
            EXPECT_FALSE(bytes.empty()) << picture.Name << " not written";
            EXPECT_EQ(Fnv1a64(bytes), picture.Hash) << picture.Name << " is not the golden picture";
        }
        fs::current_path(QN_SCRATCH_DIR);
    }
}

INSTANTIATE_TEST_SUITE_P(Forms, DemoFramesTest, ::testing::ValuesIn(kForms),
                         [](const ::testing::TestParamInfo<Form>& info) {
                             std::string name;
                             for (const char* c = info.param.Name; *c; ++c) name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                             return name;
                         });

} // namespace
} // namespace qn::test
