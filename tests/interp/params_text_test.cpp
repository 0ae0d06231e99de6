// The WRITEPARAMS text: the 16-character float form and the whole block.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>
#include <string>

#include "interp/params_text.h"

namespace qn {
namespace {

// Each value must print as exactly sixteen characters: a sign column holding a space or a minus,
// one digit, a point, nine more digits and a signed two-digit exponent. Negative zero prints with
// a space, like positive zero. Infinities and NaN print as a word padded with spaces to the same
// width.
TEST(SavedFloatTest, SixteenCharacterForm) {
    struct Case {
        float value;
        const char* text;
    };
    // The digits are those of the stored float, not of the literal: 0.9f is held as about
    // 0.8999999762, so it prints as 8.999999762E-01.
    const Case cases[] = {
        {0.0f, " 0.000000000E+00"},
        {-0.0f, " 0.000000000E+00"},
        {1.0f, " 1.000000000E+00"},
        {256.0f, " 2.560000000E+02"},
        {0.9f, " 8.999999762E-01"},
        {0.85f, " 8.500000238E-01"},
        {0.8f, " 8.000000119E-01"},
        {static_cast<float>(200.0 / 255.0), " 7.843137383E-01"},
        {-1.5f, "-1.500000000E+00"},
        {123456789.0f, " 1.234567920E+08"},
        {1e-5f, " 9.999999747E-06"},
        {FLT_MAX, " 3.402823466E+38"},
        {-FLT_MAX, "-3.402823466E+38"},
        {std::numeric_limits<float>::denorm_min(), " 1.401298464E-45"},
        {std::numeric_limits<float>::infinity(), " INF            "},
        {-std::numeric_limits<float>::infinity(), "-INF            "},
        {std::numeric_limits<float>::quiet_NaN(), " NAN            "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::string text = FormatSavedFloat(c.value);
        EXPECT_EQ(text, c.text);
        EXPECT_EQ(text.size(), 16u);
    }
}

// Ten significant digits are more than the nine a float needs, so strtof on the printed text must
// give back the identical float; the check is exact equality, not nearness.
TEST(SavedFloatTest, TenDigitsReadBackToTheSameFloat) {
    for (float v : {0.1f, 0.12f, 0.14f, 3.14159265f, -2.5e-7f, 7.0e30f, 1023.999f}) {
        SCOPED_TRACE(v);
        EXPECT_EQ(std::strtof(FormatSavedFloat(v).c_str(), nullptr), v);
    }
}

// Each line is a lower-case command name, a space, then the values joined by commas, each with its
// own sign column, and a semicolon with CR LF.
TEST(ParamsBlockTest, DefaultsAndCrLf) {
    WorldState w{};
    w.Seed = 0;
    w.Camera.Far = 256.0f;
    w.FogTimeStep = 1.0f;
    // 51200 / 65280 equals 200 / 255 (both are divided by 256), so the fog colour prints as the
    // table's 7.843137383E-01.
    for (float& c : w.FogColorF) c = static_cast<float>(51200.0 / 65280.0);
    w.SunLightColor = RGBf{0.9f, 0.85f, 0.8f};
    w.AboveLightColor = RGBf{0.1f, 0.12f, 0.14f};
    w.ReverseLightColor = RGBf{0.14f, 0.12f, 0.1f};
    EXPECT_EQ(FormatParamsBlock(w),
              "// autosaved parameters ;\r\n"
              "setseed 0;\r\n"
              "camera  0.000000000E+00, 0.000000000E+00, 0.000000000E+00, 0.000000000E+00, 2.560000000E+02;\r\n"
              "fogt  0.000000000E+00;\r\n"
              "fogdt  1.000000000E+00;\r\n"
              "fogcolor  7.843137383E-01, 7.843137383E-01, 7.843137383E-01;\r\n"
              "sunlightcolor  8.999999762E-01, 8.500000238E-01, 8.000000119E-01;\r\n"
              "abovelightcolor  1.000000015E-01, 1.199999973E-01, 1.400000006E-01;\r\n"
              "reverselightcolor  1.400000006E-01, 1.199999973E-01, 1.000000015E-01;\r\n");
}

// The seed prints as a plain integer, and a negative value sits right after its comma with no
// space.
TEST(ParamsBlockTest, CameraOrderNegativesAndIntegerSeed) {
    WorldState w{};
    w.Seed = -42;
    w.Camera.X = 1.0f;
    w.Camera.Y = 2.0f;
    w.Camera.Z = 3.0f;
    w.Camera.Heading = -1.5f;
    w.Camera.Far = 99.0f;
    const std::string block = FormatParamsBlock(w);
    // Searching with the leading CR LF makes each match start at the beginning of a whole line.
    EXPECT_NE(block.find("\r\nsetseed -42;\r\n"), std::string::npos);
    EXPECT_NE(block.find("\r\ncamera  1.000000000E+00, 2.000000000E+00, 3.000000000E+00,-1.500000000E+00, "
                         "9.900000000E+01;\r\n"),
              std::string::npos);
}

} // namespace
} // namespace qn
