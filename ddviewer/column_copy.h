// The engine's finished columns on their way to the screen. The picture is
// stored column by column, the screen row by row: copying one column at a
// time touches a new screen row (and page) for every pixel, so neighbouring
// finished columns are gathered and written a row at a time across them.
#pragma once

#include <cstdint>

namespace qn {

// The frame renderer's column callback: column x of the engine's ImageBuffer
// goes unchanged into Screen, its bottom row (row 0) onto screen row
// min(MaxY, image height - 1). Columns outside the screen or the image, and
// screens without 4-byte pixels, are left alone. Columns wait in a block of
// up to kColumnBlock until it is full or the picture's last column arrives.
void CopyColumnToScreen(int32_t x, int32_t end, void* user);

// Copies the columns still waiting (nothing when none is); called after every
// frame, so that no column waits past the frame that drew it.
void FlushColumnsToScreen();

constexpr int32_t kColumnBlock = 16;   // 16 pixels: one 64-byte line of a screen row

} // namespace qn
