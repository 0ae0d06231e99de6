// The key queue, the window's input handling, and the pointer.
#include "ddviewer/input.h"

#include <algorithm>
#include <thread>

#include "ddviewer/grobj.h"
#include "ddviewer/logfile.h"
#include "engine/key_codes.h"

namespace qn {

namespace {

constexpr int kQueueSlots = 32;

uint16_t keyQueue[kQueueSlots];
int queueHead = 0;    // the slot taken last
int queueTail = 0;    // the slot filled last
uint8_t pendingScan = 0;

int32_t pointerX = 0;
int32_t pointerY = 0;
int32_t pointerButtons = 0;
bool cursorVisible = true;

// What the wheel gave that the viewer has not taken yet.
struct WheelInput {
    int64_t Steps = 0;
};
WheelInput wheel;

// Set once the window is gone: no input can come any more.
bool inputEnded = false;
int endKeyIndex = 0;
constexpr uint8_t kEndKeys[3] = {26, 13, 27};   // Ctrl-Z ends a console run, Enter ends a line, Esc the viewer

int Next(int i) { return (i + 1) % kQueueSlots; }

bool QueueEmpty() { return queueHead == queueTail; }

void NewEntry() {
    queueTail = Next(queueTail);
    if (queueTail == queueHead) queueHead = Next(queueHead);
    keyQueue[queueTail] = 0;
}

void EndInput() {
    if (inputEnded) return;
    inputEnded = true;
    KeyDownEntry(pc_key::Esc);    // as if pressed: the viewer takes its normal way out
    CharEntry(27);
}

// Shows what was drawn while the screen was not locked (the closing lines
// are written after the graphics module has released its lock).
void PresentIfUnlocked(bool wasLocked) {
    if (!wasLocked && LockSurface()) UnLockSurface();
}

} // namespace

void KeyQueueStartUp() {
    for (uint16_t& slot : keyQueue) slot = 0;
    queueHead = queueTail = 0;
    pendingScan = 0;
    inputEnded = false;
    endKeyIndex = 0;
}

void PointerStartUp() {
    pointerX = pointerY = pointerButtons = 0;
    cursorVisible = true;
    wheel = WheelInput{};
}

void KeyDownEntry(uint8_t scan) {
    NewEntry();
    keyQueue[queueTail] = uint16_t(scan << 8);
}

void CharEntry(uint8_t code) {
    if ((keyQueue[queueTail] & 0xFF) != 0 || QueueEmpty()) NewEntry();
    keyQueue[queueTail] = uint16_t((keyQueue[queueTail] & 0xFF00) | code);
}

bool TakeEntry(uint16_t& entry) {
    if (QueueEmpty()) return false;
    keyQueue[queueHead] = 0;
    queueHead = Next(queueHead);
    entry = keyQueue[queueHead];
    return true;
}

void WindowProcedure(const InputEvent& event) {
    switch (event.Kind) {
    case InputKind::KeyDown:
        KeyDownEntry(event.Scan);
        break;
    case InputKind::Character:
        CharEntry(event.Character);
        break;
    case InputKind::Pointer:
        pointerX = event.X & 0xFFFF;
        pointerY = event.Y & 0xFFFF;
        pointerButtons = event.Buttons & 7;
        break;
    case InputKind::Wheel:
        wheel.Steps += event.Steps;
        break;
    case InputKind::Closed:
        EndInput();
        break;
    }
}

void PumpMessages() {
    Log("Getting messages...");
    InputEvent event;
    while (PlatformNextEvent(&event, false)) WindowProcedure(event);
}

bool KeyPressed() {
    UnLockSurface();
    std::this_thread::yield();
    PumpMessages();
    const bool waiting = !QueueEmpty() || inputEnded;
    LockSurface();
    return waiting;
}

uint8_t ReadKey() {
    if (pendingScan != 0) {
        const uint8_t scan = pendingScan;
        pendingScan = 0;
        return scan;
    }
    const bool wasLocked = SurfaceLocked();
    uint16_t entry;
    // A key already waiting is taken with the screen kept locked: nothing is
    // waited for, and the frame loop's KeyPressed has just presented the
    // picture (a held key would otherwise present every frame twice).
    if (wasLocked && TakeEntry(entry)) {
        const uint8_t result = uint8_t(entry & 0xFF);
        pendingScan = result == 0 ? uint8_t(entry >> 8) : 0;
        return result;
    }
    UnLockSurface();
    PresentIfUnlocked(wasLocked);
    PumpMessages();
    while (QueueEmpty() && !inputEnded) {
        InputEvent event;
        if (!PlatformNextEvent(&event, true)) {
            EndInput();    // nothing can ever arrive
            break;
        }
        WindowProcedure(event);
    }
    PumpMessages();
    uint8_t result;
    if (TakeEntry(entry)) {
        result = uint8_t(entry & 0xFF);
        pendingScan = result == 0 ? uint8_t(entry >> 8) : 0;
    } else {
        result = kEndKeys[endKeyIndex];
        endKeyIndex = (endKeyIndex + 1) % 3;
    }
    LockSurface();
    return result;
}

// The screen stays locked: reading input needs no release of it here, and
// the frame loop's KeyPressed, just before, has presented the picture, so it
// is presented once per frame instead of twice.
void GetMouseState(int32_t& x, int32_t& y, int32_t& buttons) {
    PumpMessages();
    x = pointerX;
    y = pointerY;
    buttons = pointerButtons;
}

int32_t TakeWheelSteps() {
    const int64_t steps = std::clamp<int64_t>(wheel.Steps, -1000, 1000);
    wheel.Steps = 0;
    return int32_t(steps);
}

void SetMousePos(int32_t x, int32_t y) { PlatformWarpPointer(x, y); }

void HideMouse() {
    if (!cursorVisible) return;
    PlatformShowCursor(false);
    cursorVisible = false;
}

void ShowMouse() {
    if (cursorVisible) return;
    PlatformShowCursor(true);
    cursorVisible = true;
}

} // namespace qn
