// The display picture handed to the window, and the engine's finished columns
// on their way into it. The engine's picture is stored column by column with
// row 0 at the bottom, the display picture row by row with row 0 on top:
// neighbouring finished columns are gathered and copied a block at a time, row
// by row, so that the writes run along the display's rows.
#pragma once

#include <cstdint>

#include "glviewer/overlay.h"

namespace qn {

void NewDisplay(int32_t width, int32_t height);
// A new white display picture of width x height (a negative side counts as 0);
// the columns gathered for the old one are dropped.

void FreeDisplay();
// No display picture, as before the first one.

DisplayPicture Display();
// The display picture, for drawing over it; null Pixels when there is none.

const uint32_t* DisplayPixels();   // the display picture (row 0 on top, the engine's pixels: bytes B G R A), or null
int32_t DisplayWidthNow();         // its width
int32_t DisplayHeightNow();        // its height

void CopyColumn(int32_t first, int32_t end, void* user);
// The engine's ColumnDone callback: copies ImageBuffer column `first` (bottom row
// first) into display picture column `first` (top row first), pixel values unchanged.
// Columns at or right of the display width are ignored; rows above the shorter of the
// two heights are left as they are. The last column of a frame (the rightmost
// of its interlace step) copies what is gathered at once.

void FlushColumns();
// Copies the columns gathered so far; the viewer calls it after each frame.

} // namespace qn
