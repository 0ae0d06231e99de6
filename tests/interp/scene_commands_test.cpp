// Scene commands run as scripts; their effect is read back from the world state.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <sstream>
#include <string>

#include "engine/engine.h"
#include "interp/interp.h"
#include "interp/params.h"
#include "script/diagnostics.h"
#include "support/capture.h"

namespace qn {
namespace {

using test::CaptureTrace;

// Runs the script from a fresh interpreter and engine; returns the output
// between the start and the statistics block.
std::string RunScene(const std::string& script) {
    // Diagnostics and parameters are cleared first, so every expected report below can start at
    // "No. 1" and no parameter from an earlier case leaks into this run.
    ResetDiagnostics();
    ClearParams();
    std::istringstream file(script);
    // The interpreter reset runs in its own capture, whose text is dropped, so only the script's
    // trace is returned.
    CaptureTrace([] { ResetInterpreter(); });
    std::string output = CaptureTrace([&] { RunScriptFile(file); });
    // rfind finds the last "Statistics:" header; if there is none it yields npos, and substr then
    // keeps the whole output.
    return output.substr(0, output.rfind("Statistics:\n"));
}

// The report lines of an output, without the trace blocks.
std::string Reports(const std::string& output) {
    std::istringstream lines(output);
    std::string line, reports;
    while (std::getline(lines, line))
        if (line.rfind("Error [", 0) == 0 || line.rfind("Warning [", 0) == 0) reports += line + "\n";
    return reports;
}

// One table row: the script, the exact report text it must produce (empty when none), and a check
// on the world state after the run.
struct SceneCase {
    const char* script;
    const char* reports;
    std::function<void(const WorldState&)> check;
};

TEST(SceneCommandsTest, EffectsAndReports) {
    const SceneCase cases[] = {
        {"SUNLIGHTCOLOR 1, 1;",
         "Error [No. 1]  :illegal parameters list for sunlightcolor\n"
         "Error [No. 2]  :Floating value expected,DANGER,using default=1\n",
         [](const WorldState& w) {
             // Two values where three are needed: the count error is reported, and blue, having no
             // value, converts to the default 1 with a second error, so the colour ends at 1, 1,
             // 1.
             EXPECT_EQ(w.SunLightColor.R, 1.0f);
             EXPECT_EQ(w.SunLightColor.G, 1.0f);
             EXPECT_EQ(w.SunLightColor.B, 1.0f);
         }},
        {"ABOVELIGHTCOLOR 0.5, 2, -3;", "",
         [](const WorldState& w) {
             // Values outside 0 to 1 are stored as written, with no clamp and no report.
             EXPECT_EQ(w.AboveLightColor.R, 0.5f);
             EXPECT_EQ(w.AboveLightColor.G, 2.0f);
             EXPECT_EQ(w.AboveLightColor.B, -3.0f);
         }},
        // blue is converted first, so its error comes first
        {"REVERSELIGHTCOLOR a, 0.25, b;",
         "Error [No. 1]  :Floating value expected,DANGER,using default=1\n"
         "Error [No. 2]  :Floating value expected,DANGER,using default=1\n",
         [](const WorldState& w) {
             // Each letter fails to convert and takes the default 1, while the numeric green
             // passes through, giving 1, 0.25, 1 and two numbered errors.
             EXPECT_EQ(w.ReverseLightColor.R, 1.0f);
             EXPECT_EQ(w.ReverseLightColor.G, 0.25f);
             EXPECT_EQ(w.ReverseLightColor.B, 1.0f);
         }},
        {"FOGDT 0.25; FOGT;", "Error [No. 1]  :illegal parameters list for Fogt\n",
         [](const WorldState& w) {
             // After FOGDT 0.25 and the rejected bare FOGT, both the fog time and its step read
             // 0.25.
             EXPECT_EQ(w.FogTime, 0.25f);
             EXPECT_EQ(w.FogTimeStep, 0.25f);
         }},
        {"CAMERA 5, 6, 7, 0.5; CAMERA 1, 2, 3;", "Error [No. 1]  :invalid parameters list\n",
         [](const WorldState& w) {
             // A three-value CAMERA is rejected as a whole, so the four values of the first call
             // remain.
             EXPECT_EQ(w.Camera.X, 5.0f);
             EXPECT_EQ(w.Camera.Y, 6.0f);
             EXPECT_EQ(w.Camera.Z, 7.0f);
             EXPECT_EQ(w.Camera.Heading, 0.5f);
         }},
        {"CAMERA 10, 20, 30, 0.5, 99.5;", "",
         [](const WorldState& w) {
             EXPECT_EQ(w.Camera.X, 10.0f);
             // A fifth value sets Far, rounded to a whole number with halves to even: 99.5 gives
             // 100 here, and the FAR cases below give 2 for 2.5, 4 for 3.5 and 301 for 300.7; with
             // six values or a bare FAR, Far reads 256.
             EXPECT_EQ(w.Camera.Far, 100.0f);
         }},
        {"CAMERA 1, 2, 3, 4, 5, 6;", "Error [No. 1]  :invalid parameters list\n",
         [](const WorldState& w) { EXPECT_EQ(w.Camera.Far, 256.0f); }},
        {"FAR 2.5;", "", [](const WorldState& w) { EXPECT_EQ(w.Camera.Far, 2.0f); }},
        {"FAR 3.5;", "", [](const WorldState& w) { EXPECT_EQ(w.Camera.Far, 4.0f); }},
        {"FAR 300.7;", "", [](const WorldState& w) { EXPECT_EQ(w.Camera.Far, 301.0f); }},
        {"FAR 1e30;", "", [](const WorldState& w) { EXPECT_EQ(w.Camera.Far, 2147483647.0f); }},  // saturates
        {"FAR;", "Error [No. 1]  :invalid parameters list\n",
         [](const WorldState& w) { EXPECT_EQ(w.Camera.Far, 256.0f); }},
        {"FOGCOLOR 0.5, 0.5, 2;", "",
         [](const WorldState& w) {
             // Each channel is clamped to 0..1 and scaled by 65280: 0.5 gives 32640, 2 clamps to 1
             // and gives 65280 with the float copy at 1.0, and -1 in the next case gives 0.
             EXPECT_EQ(w.FogColor[0], 32640);
             EXPECT_EQ(w.FogColor[1], 32640);
             EXPECT_EQ(w.FogColor[2], 65280);
             EXPECT_EQ(w.FogColorF[2], 1.0f);
         }},
        {"FOGCOLOR -1, 0, 0;", "", [](const WorldState& w) { EXPECT_EQ(w.FogColor[0], 0); }},
        {"TEXPARAM 20;", "", [](const WorldState& w) { EXPECT_EQ(w.TexShift, 14); }},
        {"TEXPARAM -3;", "", [](const WorldState& w) { EXPECT_EQ(w.TexShift, 0); }},
        {"TEXPARAM 2.0;", "Error [No. 1]  :Integer value expected,DANGER,using default=1\n",
         [](const WorldState& w) { EXPECT_EQ(w.TexShift, 1); }},
        {"INTERLACING 3; INTERLACING 0; INTERLACING -5;", "",
         [](const WorldState& w) { EXPECT_EQ(w.InterlaceStep, 3); }},
        {"INTERLACING 2, 9;", "Error [No. 1]  :illegal parameters list for Interlacing\n",
         [](const WorldState& w) { EXPECT_EQ(w.InterlaceStep, 2); }},
        {"HORIZON 120;", "", [](const WorldState& w) { EXPECT_EQ(w.HorizonOffset, 120); }},
        {"HORIZON -40000;", "", [](const WorldState& w) { EXPECT_EQ(w.HorizonOffset, -32767); }},
        {"HORIZON 2.5;", "Error [No. 1]  :Integer value expected,DANGER,using default=1\n",
         [](const WorldState& w) { EXPECT_EQ(w.HorizonOffset, 1); }},
        // a wrong count changes nothing, whatever the slots hold
        {"HORIZON 5; HORIZON 1, 2;", "Error [No. 1]  :illegal parameters list for Horizon\n",
         [](const WorldState& w) { EXPECT_EQ(w.HorizonOffset, 5); }},
        {"FOGT -9; HORIZON;", "Error [No. 1]  :illegal parameters list for Horizon\n",
         [](const WorldState& w) { EXPECT_EQ(w.HorizonOffset, 0); }},
        {"CLOUDS 0;", "", [](const WorldState& w) { EXPECT_EQ(w.CloudDensity, 0); }},
        {"CLOUDS 0.5;", "", [](const WorldState& w) { EXPECT_EQ(w.CloudDensity, 128); }},
        // 1/256 steps, halves to even: 0.5/256 and 1.5/256
        {"CLOUDS 0.001953125;", "", [](const WorldState& w) { EXPECT_EQ(w.CloudDensity, 0); }},
        {"CLOUDS 0.005859375;", "", [](const WorldState& w) { EXPECT_EQ(w.CloudDensity, 2); }},
        {"CLOUDS -3;", "", [](const WorldState& w) { EXPECT_EQ(w.CloudDensity, 0); }},
        {"CLOUDS 100;", "", [](const WorldState& w) { EXPECT_EQ(w.CloudDensity, 2048); }},
        {"CLOUDS 0; CLOUDS 1, 2;", "Error [No. 1]  :illegal parameters list for Clouds\n",
         [](const WorldState& w) { EXPECT_EQ(w.CloudDensity, 0); }},
        {"CLOUDS;", "Error [No. 1]  :illegal parameters list for Clouds\n",
         [](const WorldState& w) { EXPECT_EQ(w.CloudDensity, 256); }},
        {"SETSEED 7;", "", [](const WorldState& w) { EXPECT_EQ(w.Seed, 7); }},
        {"SETSEED;", "Error [No. 1]  :illegal parameters list for SetSeed\n"
                     "Error [No. 2]  :Integer value expected,DANGER,using default=1\n",
         [](const WorldState& w) { EXPECT_EQ(w.Seed, 1); }},
        {"SUNPOS 1, 0.5;", "",
         [](const WorldState& w) {
             // SUNPOS stores the angle, then the elevation, and leaves the ShadowsDone mark
             // cleared.
             EXPECT_EQ(w.SunAngle, 1.0f);
             EXPECT_EQ(w.SunElevation, 0.5f);
             EXPECT_FALSE(w.Marks.ShadowsDone);
         }},
        {"SUNPOS 0.25;", "Error [No. 1]  :illegal parameters list\n"
                         "Error [No. 2]  :Floating value expected,DANGER,using default=1\n",
         [](const WorldState& w) {
             // With one value the count error is reported, and the missing elevation converts to
             // the default 1.
             EXPECT_EQ(w.SunAngle, 0.25f);
             EXPECT_EQ(w.SunElevation, 1.0f);
         }},
        {"RENDERPORT 320, 200;", "",
         [](const WorldState& w) {
             // Two values set width and height with projection 0. With three, the first names the
             // projection: 'STD' and the unquoted bicone pass silently, while the quoted 'bicone'
             // is reported unknown and falls back to 0. One value, or a zero width, leaves the
             // earlier port unchanged, and a 3-wide port brings an INTERLACING of 4 down to 2.
             EXPECT_EQ(w.Port.Width, 320);
             EXPECT_EQ(w.Port.Height, 200);
             EXPECT_EQ(w.Port.Projection, 0);
         }},
        {"RENDERPORT bicone, 320, 200;", "", [](const WorldState& w) { EXPECT_EQ(w.Port.Width, 320); }},
        {"RENDERPORT 'STD', 32, 20;", "", [](const WorldState& w) { EXPECT_EQ(w.Port.Width, 32); }},
        {"RENDERPORT 'bicone', 320, 200;", "Error [No. 1]  :Unknown projection:\"bicone\" ,stdPerspective used\n",
         [](const WorldState& w) { EXPECT_EQ(w.Port.Projection, 0); }},
        // the projection is reported before the sizes, which convert first to last
        {"RENDERPORT 1, a, b;",
         "Error [No. 1]  :Unknown projection:\"\" ,stdPerspective used\n"
         "Error [No. 2]  :Integer value expected,DANGER,using default=1\n"
         "Error [No. 3]  :Integer value expected,DANGER,using default=1\n",
         [](const WorldState& w) { EXPECT_EQ(w.Port.Width, 1); }},
        {"RENDERPORT 64, 48; RENDERPORT 320;", "Error [No. 1]  :Invalid parameters for RenderPort\n",
         [](const WorldState& w) { EXPECT_EQ(w.Port.Width, 64); }},
        {"RENDERPORT 64, 48; RENDERPORT 0, 200;", "", [](const WorldState& w) { EXPECT_EQ(w.Port.Width, 64); }},
        {"INTERLACING 4; RENDERPORT 3, 100;", "", [](const WorldState& w) { EXPECT_EQ(w.InterlaceStep, 2); }},
        {"ASSIGN a, b, 'c'; TEST 1;", "", [](const WorldState&) {}},
        {"FOV_V 1;", "", [](const WorldState& w) { EXPECT_EQ(w.FovMode, 0); }},
        {"FOV_D 1, 2;", "Error [No. 1]  :illegal parameters list for FOV_D\n",
         [](const WorldState& w) { EXPECT_EQ(w.FovMode, 2); }},
    };
    // Cases run in order through RunScene, which resets diagnostics, parameters and the
    // interpreter each time; SCOPED_TRACE attaches the script to any failure.
    for (const SceneCase& c : cases) {
        SCOPED_TRACE(c.script);
        std::string output = RunScene(c.script);
        EXPECT_EQ(Reports(output), c.reports);
        // state() is read after the whole script, so the check also sees that any rejected later
        // call left the earlier values in place.
        c.check(state());
    }
}

TEST(SceneCommandsTest, FovScaleGivesTheFocalLength) {
    // A right angle has tan(π/4) = 1, so the focal length is half the side: FovScale × 640 ≈ 320
    // in horizontal mode 1, and FovScale × 480 ≈ 240 in vertical mode 0.
    RunScene("FOV_H 1.5707963267948966;");
    EXPECT_EQ(state().FovMode, 1);
    EXPECT_NEAR(state().FovScale * 640.0, 320.0, 1e-3);
    RunScene("FOV_V 1.5707963267948966;");
    EXPECT_EQ(state().FovMode, 0);
    EXPECT_NEAR(state().FovScale * 480.0, 240.0, 1e-3);
    EXPECT_TRUE(state().Marks.FovSet);
}

TEST(SceneCommandsTest, TraceBlockComesBeforeTheCountCheck) {
    // The trace block is "reading params", the called procedure, one typed line per parameter and
    // a closing "." line. It is printed before the count is checked, so a rejected call still
    // echoes all its values before its error.
    EXPECT_EQ(RunScene("FOGT 0.5;"),
              "reading params\n"
              "interpreter debug: RunProcFogt was called\n"
              "Parameters:\n"
              "flt,value= 5.000000000000000E-001\n"
              ".\n");
    EXPECT_EQ(RunScene("HORIZON -12, 3;"),
              "reading params\n"
              "interpreter debug: RunProcHorizon was called\n"
              "Parameters:\n"
              "int,value=-12\n"
              "int,value=3\n"
              ".\n"
              "Error [No. 1]  :illegal parameters list for Horizon\n");
    // RENDERPORT's count report is worded differently from the other commands' reports, but it
    // follows the same block.
    EXPECT_EQ(RunScene("RENDERPORT 320;"),
              "reading params\n"
              "interpreter debug: RunProcRenderPort was called\n"
              "Parameters:\n"
              "int,value=320\n"
              ".\n"
              "Error [No. 1]  :Invalid parameters for RenderPort\n");
}

} // namespace
} // namespace qn
