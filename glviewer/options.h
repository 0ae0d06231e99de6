// glviewer's own command-line options, taken out before GLUT sees the rest.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "shell/arguments.h"

namespace qn {

constexpr int32_t kDefaultWindowSide = 500;
constexpr int32_t kLargestWindowSide = 16384;

struct ViewerOptions {
    bool Quiet = false;                // no per-frame lines on standard output
    bool SizeGiven = false;            // --size: the window's first size
    int32_t Width = kDefaultWindowSide;
    int32_t Height = kDefaultWindowSide;
    bool GeometrySize = false;         // GLUT's -geometry gave a size: it stands unless --size is given
    bool GeometryPlace = false;        // GLUT's -geometry gave a place: it stands (else 0, 0)
    std::string Script = "default.qns";
    CommonOptions Common;              // --help, --version, -C, --threads
    std::string ScreenshotFolder;      // --screenshots DIR: where p writes its pictures (empty: the current folder)
};

// "WxH" (x or X) with both sides from 1 to kLargestWindowSide.
bool ParseWindowSize(std::string_view text, int32_t& width, int32_t& height);

// An X geometry as GLUT's -geometry takes it: [=][WxH][{+-}X{+-}Y], not empty.
bool ValidGeometry(std::string_view text);

// Parses the command line by the one rule (shell/arguments.h): takes the
// viewer's own options out of argv, so that GLUT sees only its own options
// (checking -geometry's value) and the ordinary arguments. The script is the
// first ordinary argument; the others are left to GLUT, which ignores them.
// Returns the first bad argument.
std::optional<ArgumentError> ParseViewerOptions(int& argc, char** argv, ViewerOptions& options);

} // namespace qn
