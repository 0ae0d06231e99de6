// What the viewer shows over its frames beside its fixed text: the
// F1 help and status overlay, and a note at the bottom of the screen that
// says what the viewer waits for (the prompt, the closing banner).
#pragma once

#include <string>
#include <vector>

#include "ddviewer/grobj.h"

namespace qn {

struct OverlayState {
    bool Shown = false;
    std::vector<std::string> Notice;  // shown at the bottom (where a screenshot went) until NoticeUntil
    double NoticeUntil = 0;
    int32_t Speed = 0;            // the flight speed setting shown beside the status
    double FramesPerSecond = 0;   // smoothed over the last frames
    double LastFrameEnd = -1;     // seconds on a steady clock, -1 before the first frame
};

OverlayState& Overlay();
void ToggleOverlay();
void SetOverlaySpeed(int32_t setting);

// Shows the lines at the bottom of the screen, below the overlay, for a few seconds.
void ShowNotice(std::vector<std::string> lines);

// Counts a finished frame into the frame rate.
void NoteFrameDone();

// The overlay's lines: the keys and the mouse, then the status line with the
// speed, fitted to a screen of that many columns and rows (FitOverlay).
std::vector<std::string> OverlayLines(size_t columns, size_t rows);

// Draws lines at the bottom left of obj, white on black, leaving its text
// cursor, colours and text mode as they were.
void DrawBottomLines(GROBJ& obj, const std::vector<std::string>& lines);

// The overlay over the frame just drawn, when it is shown, and the notice while it lasts.
void DrawOverlayIfShown(GROBJ& obj);

} // namespace qn
