// The viewers' PNG screenshot: the engine's last frame, as the viewer shows it
// without anything drawn over it, written under the next free number.
#pragma once

#include <string>
#include <vector>

namespace qn {

struct ScreenshotResult {
    bool Saved = false;
    std::string Path;     // the file written (absolute), when saved
    std::string Problem;  // why not, when not saved
};

// Writes the engine's picture (its ImageBuffer) as an 8-bit RGB PNG named
// "<folder>/<prefix>-NNNN.png", NNNN the first number from 0001 on whose file
// does not exist yet (the file is created only where none is, so two viewers
// in one folder never write over each other). Never ends the program: a
// failure comes back as a problem. An empty folder is the current one.
ScreenshotResult SaveScreenshot(const std::string& folder, const std::string& prefix);

// The file name of number n: "<prefix>-0001.png" for 1.
std::string ScreenshotName(const std::string& prefix, int n);

// The lines a viewer shows after a screenshot: where it went, or why not.
std::vector<std::string> ScreenshotNotice(const ScreenshotResult& result);

} // namespace qn
