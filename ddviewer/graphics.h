// Setting up the full-screen display: InitGraph puts the display into a mode,
// locks its pixel area and describes it in Screen; from then on standard output
// and standard input work on the graphics screen.
#pragma once

#include <cstdint>

#include "ddviewer/grobj.h"

namespace qn {

void GraphicsStartUp();      // module start-up: "Hi!"
void GraphicsShutDown();     // module shut-down: releases the lock

// Sets a mode of width x height with bits per pixel (640 x 480 x 8 when any is
// 0 or negative), prints its trace lines, locks the screen, fills Screen and
// TextColors and connects std::cout and std::cin to Screen. False when the
// mode cannot be set (reported with "An error!   " and the reason) or the
// screen cannot be locked; it may then be called again.
bool InitGraph(int16_t width, int16_t height, int16_t bits);

// Nothing for kPlatformOk; otherwise prints "An error!   " and the code's
// description. Returns whether the code is kPlatformOk.
bool CheckResult(int32_t code);

// Colour i (0..15) of the text palette in the current mode's pixel format.
uint32_t TextColor(int32_t i);

// The 16 text colours for a pixel size of `bits` bits per pixel.
void FillTextColors(int32_t bits, uint32_t colors[16]);

// One palette entry of the 8-bit modes.
struct PaletteEntry {
    uint8_t Red, Green, Blue, Flags;
};

// The 256 palette entries as the display uses them (all zero outside the 8-bit modes).
const PaletteEntry* PaletteEntries();

} // namespace qn
