// The display's GROBJ and the lock on its pixel area.
#include "ddviewer/grobj.h"

#include "ddviewer/logfile.h"
#include "ddviewer/platform.h"

namespace qn {

namespace {

GROBJ screen;
bool surfaceLocked = false;
PixelArea lockedArea{};

} // namespace

GROBJ& Screen() { return screen; }

bool LockSurface() {
    Log("LockSurface called");
    if (surfaceLocked) return true;
    PixelArea area{};
    if (PlatformLock(&area) != kPlatformOk) return false;
    surfaceLocked = true;
    // The platform may move the area (a new window surface); Screen follows it
    // once InitGraph has given it memory.
    if (screen.Memory && (screen.Memory != area.Pixels || screen.RowBytes != area.Pitch)) {
        screen.Memory = area.Pixels;
        screen.RowBytes = area.Pitch;
    }
    lockedArea = area;
    return true;
}

bool UnLockSurface() {
    Log("UnLockSurface called");
    if (!surfaceLocked) return true;
    if (PlatformUnlock() != kPlatformOk) return false;
    surfaceLocked = false;
    return true;
}

bool SurfaceLocked() { return surfaceLocked; }

uint8_t* LockedMemory() { return lockedArea.Pixels; }
int32_t LockedRowBytes() { return lockedArea.Pitch; }

void GotoXY(GROBJ& obj, int32_t x, int32_t y) {
    obj.CursorX = x;
    obj.CursorY = y;
}

} // namespace qn
