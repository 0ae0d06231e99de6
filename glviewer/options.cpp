// --quiet and --size taken out of the command line; -geometry checked and left for GLUT.
#include "glviewer/options.h"

#include <algorithm>
#include <charconv>
#include <cstring>

namespace qn {

namespace {

bool ParseSide(std::string_view text, int32_t& side) {
    if (text.empty() || text[0] < '0' || text[0] > '9') return false;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), side);
    return error == std::errc() && end == text.data() + text.size() && side >= 1 && side <= kLargestWindowSide;
}

// Digits at the front of `text`, taken off it; false when there are none.
bool TakeDigits(std::string_view& text) {
    size_t n = 0;
    while (n < text.size() && text[n] >= '0' && text[n] <= '9') ++n;
    text.remove_prefix(n);
    return n > 0;
}

// GLUT's options that take a value, and those that stand alone.
bool GlutOptionWithValue(std::string_view arg) { return arg == "-display" || arg == "-geometry"; }
bool GlutFlag(std::string_view arg) {
    return arg == "-direct" || arg == "-indirect" || arg == "-iconic" || arg == "-gldebug" || arg == "-sync";
}

} // namespace

bool ParseWindowSize(std::string_view text, int32_t& width, int32_t& height) {
    const size_t x = text.find_first_of("xX");
    if (x == std::string_view::npos) return false;
    int32_t w = 0, h = 0;
    if (!ParseSide(text.substr(0, x), w) || !ParseSide(text.substr(x + 1), h)) return false;
    width = w;
    height = h;
    return true;
}

bool ValidGeometry(std::string_view text) {
    if (!text.empty() && text[0] == '=') text.remove_prefix(1);
    if (text.empty()) return false;
    if (text[0] != '+' && text[0] != '-') {
        const size_t x = text.find_first_of("xX");
        const size_t sign = text.find_first_of("+-");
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

bool ParseViewerOptions(int& argc, char** argv, ViewerOptions& options, std::string& error) {
    int kept = 1;
    bool scriptFound = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--quiet" || arg == "-q") {
            options.Quiet = true;
            continue;
        }
        if (arg == "--size" || arg.starts_with("--size=")) {
            std::string_view value;
            if (arg == "--size") {
                if (i + 1 >= argc) {
                    error = "option '--size' needs a window size such as 800x600";
                    return false;
                }
                value = argv[++i];
            } else {
                value = arg.substr(std::strlen("--size="));
            }
            if (!ParseWindowSize(value, options.Width, options.Height)) {
                error = "bad window size '" + std::string(value) + "' for --size: give WxH, each side from 1 to " +
                        std::to_string(kLargestWindowSide);
                return false;
            }
            options.SizeGiven = true;
            continue;
        }
        argv[kept++] = argv[i];
        if (GlutOptionWithValue(arg)) {
            if (i + 1 >= argc) {
                error = "option '" + std::string(arg) + "' needs a value";
                return false;
            }
            const std::string_view value = argv[++i];
            if (arg == "-geometry") {
                if (!ValidGeometry(value)) {
                    error = "bad window geometry '" + std::string(value) +
                            "' for -geometry: give WxH, WxH+X+Y or +X+Y, each side from 1 to " +
                            std::to_string(kLargestWindowSide);
                    return false;
                }
                const std::string_view place = value.substr(std::min(value.find_first_of("+-"), value.size()));
                options.GeometryPlace = !place.empty();
                options.GeometrySize = value.size() - place.size() > (value[0] == '=' ? 1u : 0u);
            }
            argv[kept++] = argv[i];
            continue;
        }
        if (GlutFlag(arg) || scriptFound) continue;
        options.Script = std::string(arg);
        scriptFound = true;
    }
    argc = kept;
    argv[argc] = nullptr;
    return true;
}

} // namespace qn
