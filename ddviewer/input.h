// Keyboard and pointer input of the full-screen viewer: a queue of key strokes
// read like a text console (a character, or 0 followed by an extended code),
// and the last known pointer position and buttons. Input events are handled
// only inside KeyPressed, ReadKey and GetMouseState; the first two release the
// screen meanwhile, which presents the picture.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ddviewer/platform.h"

namespace qn {

void KeyQueueStartUp();      // module start-up: empty queue, nothing pending
void PointerStartUp();       // module start-up: pointer (0, 0), no buttons, cursor visible, no dropped files

// True when a key is waiting. Handles the input that arrived meanwhile. After
// the window has been closed a key is always waiting.
bool KeyPressed();

// The next character; 0 means that the next call returns the extended code
// (PC scan code) of a key that produced no character. Waits for a key (with
// the screen released, which presents it); a key already waiting is taken
// without releasing the screen. After the window has been closed it never
// waits: the keys come that leave every prompt, Ctrl-Z, Enter and Esc in
// turn, so every reading loop ends.
uint8_t ReadKey();

// Handles waiting input, then gives the pointer position and button set (1
// left, 2 right, 4 middle) of the last pointer event. Unlike KeyPressed it
// keeps the screen locked and so presents nothing.
void GetMouseState(int32_t& x, int32_t& y, int32_t& buttons);

// The wheel's notches since the last call (positive away from the user), as
// far as GetMouseState or KeyPressed has handled the input.
int32_t TakeWheelSteps();

// The files dropped on the window since the last call, oldest first, as far
// as the input has been handled. At most kDroppedFileLimit wait; later ones
// (a drop of a whole folder's files) are only counted, into `refused`.
constexpr size_t kDroppedFileLimit = 16;
std::vector<std::string> TakeDroppedFiles(int64_t& refused);

void SetMousePos(int32_t x, int32_t y);   // seen by GetMouseState only after its pointer event arrives
void HideMouse();                         // repeated calls reach the platform once
void ShowMouse();

// Dispatches every waiting input event to WindowProcedure, without waiting.
void PumpMessages();

// What the window does with one input event: key presses and their characters
// go into the key queue, pointer events set the pointer state, dropped files
// wait for TakeDroppedFiles, closing the window puts an Esc into the queue
// and ends the input.
void WindowProcedure(const InputEvent& event);

// The key queue's own steps: a 32-slot ring holding at most 31 entries (low
// byte the character, high byte the scan code); a new entry in a full queue
// drops the oldest one.
void KeyDownEntry(uint8_t scan);     // a new entry scan*256
void CharEntry(uint8_t code);        // joins the last entry if it has no character yet
bool TakeEntry(uint16_t& entry);     // false when the queue is empty

} // namespace qn
