// glviewer's command line by the shared rule: --quiet, --size and --screenshots
// taken out, GLUT's options left for GLUT with -geometry checked.
#include "glviewer/options.h"

#include <algorithm>
#include <charconv>
#include <string>
#include <vector>

namespace qn {

namespace {

// The first character must be a digit, so "-5" and " 5" fail here instead of reaching from_chars.
// The whole text must be used, so "800px" fails, and the value must be 1 to kLargestWindowSide.
// "08" passes as 8; a number too large for int32_t fails on from_chars's error.
bool ParseSide(std::string_view text, int32_t& side) {
    if (text.empty() || text[0] < '0' || text[0] > '9') return false;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), side);
    return error == std::errc() && end == text.data() + text.size() && side >= 1 && side <= kLargestWindowSide;
}

// Digits at the front of `text`, taken off it; false when there are none.
bool TakeDigits(std::string_view& text) {
    size_t n = 0;
    while (n < text.size() && text[n] >= '0' && text[n] <= '9') ++n;
    // The digits are only counted, never converted, so a position offset of any length passes.
    text.remove_prefix(n);
    return n > 0;
}

} // namespace

// Splits at the first x or X: "800X600" gives 800 and 600, and "800x600x2" fails because its
// height text is "600x2". width and height are written only when both sides are good.
bool ParseWindowSize(std::string_view text, int32_t& width, int32_t& height) {
    const size_t x = text.find_first_of("xX");
    if (x == std::string_view::npos) return false;
    int32_t w = 0, h = 0;
    if (!ParseSide(text.substr(0, x), w) || !ParseSide(text.substr(x + 1), h)) return false;
    width = w;
    height = h;
    return true;
}

// Accepts "WxH", "WxH{+-}X{+-}Y" or "{+-}X{+-}Y", with an optional leading '='. For
// "=640x480+10-20" the '=' goes, x is at 3 and the sign at 7, "640x480" is checked as a size, and
// "+10-20" passes the two rounds of the loop.
bool ValidGeometry(std::string_view text) {
    if (!text.empty() && text[0] == '=') text.remove_prefix(1);
    if (text.empty()) return false;
    if (text[0] != '+' && text[0] != '-') {
        const size_t x = text.find_first_of("xX");
        const size_t sign = text.find_first_of("+-");
        // A sign before the x, as in "6-40x480", cannot begin a size.
        if (x == std::string_view::npos || (sign != std::string_view::npos && sign < x)) return false;
        int32_t w = 0, h = 0;
        if (!ParseWindowSize(text.substr(0, sign), w, h)) return false;
        text = sign == std::string_view::npos ? std::string_view() : text.substr(sign);
    }
    if (text.empty()) return true;
    for (int i = 0; i < 2; ++i) {  // {+-}X{+-}Y
        if (text.empty() || (text[0] != '+' && text[0] != '-')) return false;
        text.remove_prefix(1);
        if (!TakeDigits(text)) return false;
    }
    return text.empty();
}

std::optional<ArgumentError> ParseViewerOptions(int& argc, char** argv, ViewerOptions& options) {
    const std::string sizeRange = "give WxH, each side from 1 to " + std::to_string(kLargestWindowSide);
    std::vector<OptionRule> rules;
    AddCommonOptionRules(rules, options.Common);
    // Each callback returns an empty string when the value is accepted, otherwise the message for
    // the user.
    rules.push_back({"--quiet", "-q", {}, [&](std::string_view) {
                         options.Quiet = true;
                         return std::string();
                     }});
    rules.push_back({"--size", {}, "WxH", [&](std::string_view value) {
                         options.SizeGiven = true;
                         return ParseWindowSize(value, options.Width, options.Height) ? std::string() : sizeRange;
                     }});
    rules.push_back({"--screenshots", {}, "DIR", [&](std::string_view value) {
                         if (value.empty()) return std::string("give a folder");
                         options.ScreenshotFolder = std::string(value);
                         return std::string();
                     }});
    // GLUT's own options, left for glutInit.
    rules.push_back({"-display", {}, "NAME", {}, true});
    rules.push_back({"-geometry", {}, "WxH+X+Y", [&](std::string_view value) {
                         if (!ValidGeometry(value))
                             return "give WxH, WxH+X+Y or +X+Y, each side from 1 to " +
                                    std::to_string(kLargestWindowSide);
                         // With no '+' or '-', find_first_of gives npos, which is clamped to the
                         // length, so place is empty. value is never empty here, because
                         // ValidGeometry refuses an empty text.
                         const std::string_view place = value.substr(std::min(value.find_first_of("+-"), value.size()));
                         options.GeometryPlace = !place.empty();
                         // A size counts as given when anything but the leading '=' comes before
                         // the place. "=+10+20" gives 7 - 6 = 1, which is not more than 1, so no
                         // size; "640x480+0+0" gives 7 > 0, so a size.
                         options.GeometrySize = value.size() - place.size() > (value[0] == '=' ? 1u : 0u);
                         return std::string();
                     }, true});
    for (const char* flag : {"-direct", "-indirect", "-iconic", "-gldebug", "-sync"})
        rules.push_back({flag, {}, {}, {}, true});
    std::vector<std::string> positional;
    if (auto error = ParseArguments(argc, argv, rules, positional)) return error;
    // Only the first ordinary argument is used, as the script's name.
    if (!positional.empty()) options.Script = positional.front();
    return std::nullopt;
}

} // namespace qn
