// The PC keyboard's key codes, written once for everyone who passes or reads
// them: keypress takes one as its extended code after character 0, and the
// viewers translate their platform's keys into them. They are the keyboard's
// scan codes (set 1, without the 0xE0 prefix of the cursor block), so that a
// key and its keypad twin (Up and keypad 8) give the same code.
#pragma once

#include <cstdint>

namespace qn::pc_key {

// Unscoped, so that a code passes as keypress's int32_t as it is.
enum Code : uint8_t {
    Esc = 1,
    Digit1 = 2,   // Digit1 .. Digit9 are 2 .. 10, Digit0 is 11
    Digit0 = 11,
    Minus = 12, Equals = 13, Backspace = 14, Tab = 15,
    Q = 16, W = 17, E = 18, R = 19, T = 20, Y = 21, U = 22, I = 23, O = 24, P = 25,
    LeftBracket = 26, RightBracket = 27, Enter = 28, Ctrl = 29,
    A = 30, S = 31, D = 32, F = 33, G = 34, H = 35, J = 36, K = 37, L = 38,
    Semicolon = 39, Apostrophe = 40, Grave = 41, LeftShift = 42, Backslash = 43,
    Z = 44, X = 45, C = 46, V = 47, B = 48, N = 49, M = 50,
    Comma = 51, Period = 52, Slash = 53, RightShift = 54, KeypadMultiply = 55, Alt = 56, Space = 57,
    CapsLock = 58,
    F1 = 59,      // F1 .. F10 are 59 .. 68
    F10 = 68,
    NumLock = 69, ScrollLock = 70,
    Home = 71, Up = 72, PageUp = 73, KeypadMinus = 74, Left = 75, Keypad5 = 76, Right = 77,
    KeypadPlus = 78, End = 79, Down = 80, PageDown = 81, Insert = 82, Delete = 83,
    NonUsBackslash = 86,   // the extra key beside the left Shift of European keyboards
    F11 = 87, F12 = 88,
    LeftWindows = 91, RightWindows = 92, Menu = 93,
    // The keyboard BIOS's own extended codes for F11 and F12, which the
    // windowed viewer passes for them instead of the scan codes.
    BiosF11 = 133, BiosF12 = 134,
};

} // namespace qn::pc_key
