// The extra video modes: the display's sizes that fit the desktop, a 16:9 one, and their letters.
#include "ddviewer/video_modes.h"

#include <algorithm>

namespace qn {

namespace {

bool Fits(PlatformSize size, PlatformSize desktop) {
    return size.Width > 0 && size.Height > 0 && size.Width <= desktop.Width && size.Height <= desktop.Height;
}

// Cross-multiplies in 64 bits, so only exact 16:9 counts. 1366x768 fails, since 12294 is not
// 12288.
bool IsWide(PlatformSize size) { return int64_t{size.Width} * 9 == int64_t{size.Height} * 16; }

constexpr PlatformSize kWideSizes[] = {{3840, 2160}, {2560, 1440}, {1920, 1080}, {1600, 900},
                                       {1280, 720},  {1024, 576},  {640, 360}};

// Skips 'q'. A count of 16 gives 'r', and 24 gives 'z'; this is why kMost is 25.
char NextLetter(size_t count) {
    const char letter = char('a' + count);
    return letter >= 'q' ? char(letter + 1) : letter;
}

} // namespace

std::vector<ExtraMode> ExtraVideoModes(const std::vector<PlatformSize>& fixed,
                                       const std::vector<PlatformSize>& display, PlatformSize desktop) {
    constexpr size_t kMost = 25;
    std::vector<ExtraMode> modes;
    const auto offered = [&](PlatformSize size) {
        // Checking both the fixed sizes and the modes already added also drops repeats within
        // display.
        return std::find(fixed.begin(), fixed.end(), size) != fixed.end() ||
               std::any_of(modes.begin(), modes.end(), [&](const ExtraMode& m) { return m.Size == size; });
    };
    // A 16:9 fixed size already counts, so no window is added.
    bool wide = std::any_of(fixed.begin(), fixed.end(), [](PlatformSize s) { return IsWide(s); });
    for (const PlatformSize size : display) {
        if (modes.size() == kMost) break;
        // At kMost the loop stops, and so does the window below.
        if (size.Width <= 0 || size.Height <= 0 || offered(size)) continue;
        modes.push_back({NextLetter(modes.size()), size, true});
        wide = wide || IsWide(size);
    }
    if (!wide && modes.size() < kMost) {
        // The sizes run from largest to smallest, so the first fit is the largest. A 1920x1200
        // desktop gets 1920x1080; a smaller desktop than 640x360 gets none.
        for (const PlatformSize size : kWideSizes)
            if (Fits(size, desktop)) {
                modes.push_back({NextLetter(modes.size()), size, false});
                break;
            }
    }
    return modes;
}

const ExtraMode* ExtraModeFor(const std::vector<ExtraMode>& modes, char first) {
    for (const ExtraMode& mode : modes)
        if (mode.Letter == first) return &mode;
    return nullptr;
}

} // namespace qn
