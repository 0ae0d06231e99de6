// A window platform (glviewer/platform.h) without a window, for driving the
// viewer's handlers in the unit tests: it keeps what the viewer shows and asks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "glviewer/platform.h"

namespace qn::test {

struct FakeWindow {
    bool Opened = false;
    int32_t Presents = 0;                 // pictures handed over
    std::vector<uint32_t> Shown;          // the last of them
    int32_t ShownWidth = 0, ShownHeight = 0;
    std::vector<std::string> Titles;      // every title set, in order
    int32_t FullScreenToggles = 0;
    bool PointerKnown = false;            // WindowDropInput tells Pointer when true
    PointerState Pointer{};
    int32_t Drops = 0;                    // WindowDropInput calls
    double Now = 0;                       // WindowSeconds
};

// The fake's state; ResetFakeWindow starts it afresh.
FakeWindow& Fake();
void ResetFakeWindow();

} // namespace qn::test
