// The display's GROBJ and the lock on its pixel area.
#include "ddviewer/grobj.h"

#include "ddviewer/logfile.h"
#include "ddviewer/platform.h"

namespace qn {

namespace {

// The display's object and the lock on its pixel area.
struct ScreenState {
    GROBJ Screen;
    bool Locked = false;
    PixelArea LockedArea{};   // as handed out by the last successful lock
};

ScreenState screen;

} // namespace

GROBJ& Screen() { return screen.Screen; }

bool LockSurface() {
    Log("LockSurface called");
    if (screen.Locked) return true;
    PixelArea area{};
    if (PlatformLock(&area) != kPlatformOk) return false;
    screen.Locked = true;
    // The platform may move the area (a new window surface); Screen follows it
    // once InitGraph has given it memory.
    GROBJ& obj = screen.Screen;
    if (obj.Memory && (obj.Memory != area.Pixels || obj.RowBytes != area.Pitch)) {
        obj.Memory = area.Pixels;
        obj.RowBytes = area.Pitch;
    }
    screen.LockedArea = area;
    return true;
}

bool UnLockSurface() {
    Log("UnLockSurface called");
    if (!screen.Locked) return true;
    if (PlatformUnlock() != kPlatformOk) return false;
    screen.Locked = false;
    return true;
}

bool SurfaceLocked() { return screen.Locked; }

uint8_t* LockedMemory() { return screen.LockedArea.Pixels; }
int32_t LockedRowBytes() { return screen.LockedArea.Pitch; }

void GotoXY(GROBJ& obj, int32_t x, int32_t y) {
    obj.CursorX = x;
    obj.CursorY = y;
}

} // namespace qn
