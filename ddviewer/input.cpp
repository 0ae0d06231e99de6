// The key queue, the window's input handling, and the pointer.
#include "ddviewer/input.h"

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "ddviewer/grobj.h"
#include "ddviewer/logfile.h"
#include "engine/key_codes.h"

namespace qn {

namespace {

constexpr int kQueueSlots = 32;
constexpr uint8_t kEndKeys[3] = {26, 13, 27};   // Ctrl-Z ends a console run, Enter ends a line, Esc the viewer

struct KeyQueue {
    uint16_t Slots[kQueueSlots] = {};
    int Head = 0;               // the slot taken last
    int Tail = 0;               // the slot filled last
    uint8_t PendingScan = 0;    // the extended code still to come after a 0
    // Set once the window is gone: no input can come any more; the end keys
    // then come in turn.
    bool InputEnded = false;
    int EndKeyIndex = 0;
};

struct PointerState {
    int32_t X = 0;
    int32_t Y = 0;
    int32_t Buttons = 0;
    bool CursorVisible = true;
    int64_t WheelSteps = 0;     // what the wheel gave that the viewer has not taken yet
    std::vector<std::string> Dropped;   // files dropped on the window, not taken yet
    int64_t RefusedDrops = 0;           // files dropped beyond the limit, not taken yet
};

// The module's state: each start-up resets its half.
struct InputState {
    KeyQueue Keys;
    PointerState Pointer;
};

InputState input;

int Next(int i) { return (i + 1) % kQueueSlots; }

bool QueueEmpty() { return input.Keys.Head == input.Keys.Tail; }

void NewEntry() {
    KeyQueue& keys = input.Keys;
    keys.Tail = Next(keys.Tail);
    if (keys.Tail == keys.Head) keys.Head = Next(keys.Head);
    keys.Slots[keys.Tail] = 0;
}

void EndInput() {
    if (input.Keys.InputEnded) return;
    input.Keys.InputEnded = true;
    KeyDownEntry(pc_key::Esc);    // as if pressed: the viewer takes its normal way out
    CharEntry(27);
}

// Shows what was drawn while the screen was not locked (the closing lines
// are written after the graphics module has released its lock).
void PresentIfUnlocked(bool wasLocked) {
    if (!wasLocked && LockSurface()) UnLockSurface();
}

} // namespace

void KeyQueueStartUp() { input.Keys = KeyQueue{}; }

void PointerStartUp() { input.Pointer = PointerState{}; }

void KeyDownEntry(uint8_t scan) {
    NewEntry();
    input.Keys.Slots[input.Keys.Tail] = uint16_t(scan << 8);
}

void CharEntry(uint8_t code) {
    KeyQueue& keys = input.Keys;
    if ((keys.Slots[keys.Tail] & 0xFF) != 0 || QueueEmpty()) NewEntry();
    keys.Slots[keys.Tail] = uint16_t((keys.Slots[keys.Tail] & 0xFF00) | code);
}

bool TakeEntry(uint16_t& entry) {
    if (QueueEmpty()) return false;
    KeyQueue& keys = input.Keys;
    keys.Slots[keys.Head] = 0;
    keys.Head = Next(keys.Head);
    entry = keys.Slots[keys.Head];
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
        input.Pointer.X = event.X & 0xFFFF;
        input.Pointer.Y = event.Y & 0xFFFF;
        input.Pointer.Buttons = event.Buttons & 7;
        break;
    case InputKind::Wheel:
        input.Pointer.WheelSteps += event.Steps;
        break;
    case InputKind::Closed:
        EndInput();
        break;
    case InputKind::FileDropped:
        if (input.Pointer.Dropped.size() < kDroppedFileLimit) input.Pointer.Dropped.push_back(event.Path);
        else ++input.Pointer.RefusedDrops;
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
    const bool waiting = !QueueEmpty() || input.Keys.InputEnded;
    LockSurface();
    return waiting;
}

uint8_t ReadKey() {
    KeyQueue& keys = input.Keys;
    if (keys.PendingScan != 0) {
        const uint8_t scan = keys.PendingScan;
        keys.PendingScan = 0;
        return scan;
    }
    const bool wasLocked = SurfaceLocked();
    uint16_t entry;
    // A key already waiting is taken with the screen kept locked: nothing is
    // waited for, and the frame loop's KeyPressed has just presented the
    // picture (a held key would otherwise present every frame twice).
    if (wasLocked && TakeEntry(entry)) {
        const uint8_t result = uint8_t(entry & 0xFF);
        keys.PendingScan = result == 0 ? uint8_t(entry >> 8) : 0;
        return result;
    }
    UnLockSurface();
    PresentIfUnlocked(wasLocked);
    PumpMessages();
    while (QueueEmpty() && !keys.InputEnded) {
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
        keys.PendingScan = result == 0 ? uint8_t(entry >> 8) : 0;
    } else {
        result = kEndKeys[keys.EndKeyIndex];
        keys.EndKeyIndex = (keys.EndKeyIndex + 1) % 3;
    }
    LockSurface();
    return result;
}

// The screen stays locked: reading input needs no release of it here, and
// the frame loop's KeyPressed, just before, has presented the picture, so it
// is presented once per frame instead of twice.
void GetMouseState(int32_t& x, int32_t& y, int32_t& buttons) {
    PumpMessages();
    x = input.Pointer.X;
    y = input.Pointer.Y;
    buttons = input.Pointer.Buttons;
}

int32_t TakeWheelSteps() {
    const int64_t steps = std::clamp<int64_t>(input.Pointer.WheelSteps, -1000, 1000);
    input.Pointer.WheelSteps = 0;
    return int32_t(steps);
}

std::vector<std::string> TakeDroppedFiles(int64_t& refused) {
    std::vector<std::string> files = std::move(input.Pointer.Dropped);
    input.Pointer.Dropped.clear();
    refused = input.Pointer.RefusedDrops;
    input.Pointer.RefusedDrops = 0;
    return files;
}

void SetMousePos(int32_t x, int32_t y) { PlatformWarpPointer(x, y); }

void HideMouse() {
    if (!input.Pointer.CursorVisible) return;
    PlatformShowCursor(false);
    input.Pointer.CursorVisible = false;
}

void ShowMouse() {
    if (input.Pointer.CursorVisible) return;
    PlatformShowCursor(true);
    input.Pointer.CursorVisible = true;
}

} // namespace qn
