// Text on a GROBJ with its font: glyphs, console-like control characters and
// wrap-around. Text never scrolls: past the bottom it goes on near the top.
#pragma once

#include <cstdint>
#include <string_view>

#include "ddviewer/grobj.h"

namespace qn {

// Draws glyph c at the text cursor and advances CursorX by the glyph width.
// OpaqueText false: only set bits are drawn, with PutPixel. OpaqueText true:
// the whole cell, DrawColor for set bits and BackColor for clear ones, and
// DrawColor is afterwards what it was before the character.
void DrawChar(GROBJ& obj, uint8_t c);

// Tab (9) goes to the next multiple of four glyph widths, line feed (10) one
// text line down, carriage return (13) to column 0; every other code draws its
// glyph. A cursor past MaxX - width then wraps to column 0 of the next line.
// Line steps are taken modulo MaxY - glyph height.
void PutChar(GROBJ& obj, uint8_t c);

void PutString(GROBJ& obj, std::string_view text);   // nothing when obj has no font

} // namespace qn
