// The one-line editor of the graphics screen, with a bar cursor.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "ddviewer/grobj.h"

namespace qn {

// Where the editor's keys come from: a character, or 0 followed by an extended code.
using KeySource = std::function<uint8_t()>;

// Edits s at obj's text cursor: Left, Right, Delete, Backspace and inserting
// (up to maxLength characters and not past the right edge); F12 saves a
// screenshot of obj. Enter returns true with the edited text, Esc returns
// false with the starting text. Text is drawn opaque; the background under
// the field is restored where the text got shorter; the last text and bar
// cursor stay on the screen.
bool EditLine(GROBJ& obj, std::string& s, int32_t maxLength, const KeySource& readKey);
bool EditLine(GROBJ& obj, std::string& s, int32_t maxLength);   // keys from ReadKey

} // namespace qn
