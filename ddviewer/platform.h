// The display and input platform of the full-screen viewer: a small interface
// written from what the viewer needs. Only ddviewer/platform* know what lies
// beneath it. All calls are made from the program's one thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qn {

constexpr int32_t kPlatformOk = 0;   // every result code but this one is a failure

struct PlatformColor {
    uint8_t Red, Green, Blue, Flags;
};

struct PixelArea {
    uint8_t* Pixels;    // pixel (0, 0)
    int32_t Pitch;      // bytes from one row to the next
};

enum class InputKind {
    KeyDown,        // a key went down (also each repeat of a held key): Scan is its PC scan code
    Character,      // the character a key press produced: Character is its byte
    Pointer,        // the pointer moved or a button changed: X, Y, Buttons
    Wheel,          // the wheel turned: Steps notches, positive away from the user
    Closed,         // the window was closed, or the program was interrupted (Ctrl-C, SIGTERM) after the mode was set
    FileDropped,    // a file was dropped on the display: Path names it (one event for each file of a drop)
};

struct InputEvent {
    InputKind Kind;
    uint8_t Scan;       // KeyDown: PC keyboard scan code (set 1, without the extended prefix)
    uint8_t Character;  // Character: 8-bit code (8 Backspace, 9 Tab, 13 Enter, 27 Esc, 1..26 Ctrl+letter)
    int32_t X, Y;       // Pointer: position in the display's pixels
    int32_t Buttons;    // Pointer: bit set, 1 left, 2 right, 4 middle
    int32_t Steps;      // Wheel: notches, positive away from the user
    std::string Path;   // FileDropped: the file's name in the local file system, as the platform gave it
};

int32_t PlatformSetMode(int32_t width, int32_t height, int32_t bits);
// Puts the display into a mode of width x height pixels with the given bits per
// pixel (8, 16 or 32): exclusive full-screen where the platform offers it,
// otherwise a window of that size. May be called again after a failure, or to
// change the mode. Returns kPlatformOk or a failure code for PlatformResultText.

void PlatformModeSize(int32_t* width, int32_t* height);
// The size of the mode set last. A mode the display lacks is shown in a
// window, and a window larger than the desktop is made smaller (keeping its
// shape, with a line on standard error): the size may differ from the one asked for.

struct PlatformSize {
    int32_t Width, Height;
    bool operator==(const PlatformSize&) const = default;
};

bool PlatformDisplayModes(std::vector<PlatformSize>& modes, PlatformSize& desktop);
// The display's own full-screen sizes, each once in the display's order, and
// the desktop's usable size. False (no modes) when there is no display.

int32_t PlatformLock(PixelArea* area);
// Hands out the display's pixels for direct writing: in 32-bit modes each pixel
// is one 0x00RRGGBB word, in 16-bit modes one 16-bit word, in 8-bit modes a
// palette index. The area normally stays the same from lock to lock, but a
// caller takes it anew from every lock. Locking twice without an unlock is a
// failure. Fails when no mode is set.

int32_t PlatformUnlock();
// Ends direct writing and presents the picture. Fails only when not locked; a
// picture the platform cannot show is reported once as a warning on std::cout.

void PlatformSystemPalette(PlatformColor entries[256]);
// The platform's standard 256-colour palette, the starting point of an 8-bit mode.

int32_t PlatformSetPalette(PlatformColor entries[256]);
// Sets the palette of an 8-bit mode and writes back the entries as the display
// uses them. Fails outside the 8-bit modes.

const char* PlatformResultText(int32_t code);
// A one-line description of a result code (never null, also for unknown codes).

bool PlatformNextEvent(InputEvent* event, bool wait);
// Takes the next input event. Events come in the order they happened: a key
// press gives KeyDown followed by the Character events it produced (none for
// Shift, arrows, function keys). wait false: returns false at once when none is
// waiting; wait true: sleeps until one arrives. Once Closed has been delivered,
// no further events come and the call never waits (returns false).

void PlatformWarpPointer(int32_t x, int32_t y);
// Places the pointer at (x, y) of the display. Its new position is reported
// only through the Pointer event that follows, never at once.

void PlatformShowCursor(bool visible);
// Shows or hides the pointer's cursor over the display.

using PlatformLostHandler = void (*)(const char* why);
void PlatformSetLostHandler(PlatformLostHandler handler);
// Called (and expected not to return) when the display connection breaks (the
// server went away, or another client killed the connection) or the display
// reports an error (a window destroyed by another client). After a broken
// connection every platform call does nothing, the exit-time shut-down
// included, so that the program can end through its normal shut-down.

bool PlatformDisplayLost();
// True once the connection to the display has broken.

struct PlatformController {
    bool Connected;                    // a game controller is attached
    float LeftX, LeftY, RightX, RightY;  // sticks, -1..1: right and down are positive
    float LeftTrigger, RightTrigger;   // 0..1
};

void PlatformReadController(PlatformController* controller);
// The first attached game controller's sticks and triggers as they are now,
// with a small dead zone around rest taken off (a stick at rest reads 0);
// all 0 and Connected false when there is none. Starts the controller
// support on first use, and opens a controller attached later on the next call.

void PlatformRequestStop();
// Safe in a signal handler: once a mode is set, the next event is Closed, as
// if the window had been closed; waiting for events notices it within 0.1 s.

} // namespace qn
