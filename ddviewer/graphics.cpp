// InitGraph and CheckResult: the display mode, the first lock, Screen, the
// text colours and, in 8-bit modes, the palette.
#include "ddviewer/graphics.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iostream>

#include "ddviewer/draw.h"
#include "ddviewer/platform.h"
#include "ddviewer/textdriver.h"
#include "engine/engine.h"

namespace qn {

namespace {

uint32_t textColors[16];
PaletteEntry paletteEntries[256];

// Reads the platform's standard palette, sets it and keeps what the display uses.
void SetUpPalette() {
    PlatformColor colors[256];
    PlatformSystemPalette(colors);
    if (CheckResult(PlatformSetPalette(colors))) {
        for (int i = 0; i < 256; ++i)
            paletteEntries[i] = {colors[i].Red, colors[i].Green, colors[i].Blue, colors[i].Flags};
    }
}

} // namespace

void GraphicsStartUp() { std::cout << "Hi!" << std::endl; }

void GraphicsShutDown() { UnLockSurface(); }

const PaletteEntry* PaletteEntries() { return paletteEntries; }

uint32_t TextColor(int32_t i) { return textColors[i & 15]; }

void FillTextColors(int32_t bits, uint32_t colors[16]) {
    for (uint32_t i = 0; i < 16; ++i) {
        switch (bits) {
        case 8:
            colors[i] = i * 255 / 15;
            break;
        case 16:
            colors[i] = i * 257;
            break;
        case 32: {
            const uint32_t level = i < 8 ? 128 : 255;
            colors[i] = ((i >> 2) & 1) * level * 65536 + ((i >> 1) & 1) * level * 256 + (i & 1) * level;
            break;
        }
        default:
            colors[i] = 0;
            break;
        }
    }
}

bool CheckResult(int32_t code) {
    if (code == kPlatformOk) return true;
    std::cout << "An error!   " << PlatformResultText(code) << std::endl;
    return false;
}

bool InitGraph(int16_t width, int16_t height, int16_t bits) {
    if (width <= 0 || height <= 0 || bits <= 0) {
        width = 640;
        height = 480;
        bits = 8;
    }
    std::cout << "directDraw init Entered" << std::endl;
    UnLockSurface();    // an earlier mode's lock ends with that mode
    // The window, the exclusive mode and the visible surface are one platform step.
    if (!CheckResult(PlatformSetMode(width, height, bits))) return false;
    std::cout << "Creating surface" << std::endl;
    std::cout << "First part passed!" << std::endl;
    std::cout << "Getting Attached Surface:" << std::endl;
    std::cout << "Checking DDS" << std::endl;
    std::cout << "Getting description&lock:" << std::endl;
    if (!LockSurface()) return false;

    SetBpixMode(bits / 8);
    GROBJ& screen = Screen();
    InitObject(screen);
    FillTextColors(bits, textColors);

    screen.Memory = LockedMemory();
    std::cout << "ram pointer:" << reinterpret_cast<uintptr_t>(screen.Memory) << std::endl;
    screen.RowBytes = LockedRowBytes();
    std::cout << "len of line:" << screen.RowBytes << std::endl;
    // A window cut down to the desktop is smaller than the mode asked for.
    int32_t shownWidth = width, shownHeight = height;
    PlatformModeSize(&shownWidth, &shownHeight);
    screen.MaxX = shownWidth - 1;
    screen.MaxY = shownHeight - 1;
    GotoXY(screen, 0, 0);
    screen.DrawColor = textColors[15];

    AssignGraph(std::cout, screen);
    AssignGraph(std::cin, screen);

    if (bits <= 8) {
        UnLockSurface();
        SetUpPalette();
        LockSurface();
    }
    return true;
}

} // namespace qn
