// The video modes offered beside the menu's five: the display's own sizes and
// a 16:9 one, each chosen by a letter.
#pragma once

#include <cstdint>
#include <vector>

#include "ddviewer/platform.h"

namespace qn {

struct ExtraMode {
    char Letter;           // a, b, ... (never q, which quits)
    PlatformSize Size;
    bool Display;          // one of the display's own modes (else a window)
};

// The display's sizes that the five fixed ones do not already offer (full
// screen, so the desktop's size does not bound them), then, unless one of all
// these is 16:9, the largest 16:9 window that fits on the desktop. At most 25
// (a to z without q).
std::vector<ExtraMode> ExtraVideoModes(const std::vector<PlatformSize>& fixed,
                                       const std::vector<PlatformSize>& display, PlatformSize desktop);

// The mode chosen by a menu line's first character, or null.
const ExtraMode* ExtraModeFor(const std::vector<ExtraMode>& modes, char first);

} // namespace qn
