// glviewer's own command-line options, taken out before GLUT sees the rest.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qn {

constexpr int32_t kDefaultWindowSide = 500;
constexpr int32_t kLargestWindowSide = 16384;
constexpr int kBadArgumentsStatus = 64;  // as quarlen's

struct ViewerOptions {
    bool Quiet = false;                // no per-frame lines on standard output
    bool SizeGiven = false;            // --size: the window's first size
    int32_t Width = kDefaultWindowSide;
    int32_t Height = kDefaultWindowSide;
    bool GeometrySize = false;         // GLUT's -geometry gave a size: it stands unless --size is given
    bool GeometryPlace = false;        // GLUT's -geometry gave a place: it stands (else 0, 0)
    std::string Script = "default.qns";
};

// "WxH" (x or X) with both sides from 1 to kLargestWindowSide.
bool ParseWindowSize(std::string_view text, int32_t& width, int32_t& height);

// An X geometry as GLUT's -geometry takes it: [=][WxH][{+-}X{+-}Y], not empty.
bool ValidGeometry(std::string_view text);

// Takes "--quiet" and "--size WxH" / "--size=WxH" out of argv, so that GLUT sees
// only its own options; checks GLUT's "-geometry" value. The script is the first
// argument that is neither an option of these nor a GLUT option or its value.
// False with `error` naming the bad argument.
bool ParseViewerOptions(int& argc, char** argv, ViewerOptions& options, std::string& error);

} // namespace qn
