// WRITEPARAMS' text block: each value in the saved float format, CR LF line ends.
#include "interp/params_text.h"

#include <cmath>
#include <initializer_list>

#include "base/float_text.h"

namespace qn {

namespace {

constexpr const char* kLineEnd = "\r\n";

// Builds one script line such as "fogt  5.000000000E-01;" followed by CR LF: the keyword, one
// blank, then the values joined by commas with no blanks. The second blank in the example is the
// sign position of FormatSavedFloat, which is a blank for values that are not negative. An empty
// value list gives "keyword ;".
std::string Line(const char* keyword, std::initializer_list<float> values) {
    std::string line = keyword;
    line += ' ';
    bool first = true;
    for (float v : values) {
        if (!first) line += ',';
        line += FormatSavedFloat(v);
        first = false;
    }
    return line + ';' + kLineEnd;
}

std::string ColorLine(const char* keyword, const RGBf& c) { return Line(keyword, {c.R, c.G, c.B}); }

} // namespace

std::string FormatSavedFloat(float value) {
    constexpr size_t kWidth = 16;
    // NaN and infinity both come out as four visible characters plus twelve blanks, which keeps
    // the 16-character width.
    if (std::isnan(value)) return std::string(" NAN").append(kWidth - 4, ' ');
    if (std::isinf(value)) return std::string(value < 0 ? "-INF" : " INF").append(kWidth - 4, ' ');
    double v = value;
    // For -0.0, v < 0 is false, so it takes the blank sign.
    std::string text = v < 0 ? "-" : " ";
    v = std::fabs(v);  // the sign is written already; -0 takes the zero form
    // Only the exponent letter is changed to upper case; every other character of
    // WriteScientific's text is copied as it is.
    for (char c : WriteScientific(v, 9)) text += c == 'e' ? 'E' : c;
    return text;
}

std::string FormatParamsBlock(const WorldState& w) {
    std::string block = "// autosaved parameters ;";
    block += kLineEnd;
    // The seed is written as a plain decimal integer, not in the saved float format.
    block += "setseed " + std::to_string(w.Seed) + ';' + kLineEnd;
    block += Line("camera", {w.Camera.X, w.Camera.Y, w.Camera.Z, w.Camera.Heading, w.Camera.Far});
    block += Line("fogt", {w.FogTime});
    block += Line("fogdt", {w.FogTimeStep});
    block += Line("fogcolor", {w.FogColorF[0], w.FogColorF[1], w.FogColorF[2]});
    block += ColorLine("sunlightcolor", w.SunLightColor);
    block += ColorLine("abovelightcolor", w.AboveLightColor);
    block += ColorLine("reverselightcolor", w.ReverseLightColor);
    return block;
}

} // namespace qn
