// Pixel routines of the graphics screen: the pixel size, the write modes,
// single pixels, lines and rectangle copies on any GROBJ.
#pragma once

#include <cstdint>

#include "ddviewer/grobj.h"

namespace qn {

// Module start-up: ColorStep 1, the font block.
void DrawingStartUp();

// Constructs an object for drawing: WriteMode 0 with its pixel routine for the
// current bytes per pixel, Font = the font block.
void InitObject(GROBJ& obj);

// Sets the bytes per pixel of every object (1, 2 or 4). Any other size prints
// "Error in SetBpixMode:<n> not 1,2,4" and ends the program with status 255.
void SetBpixMode(int32_t bytesPerPixel);
int32_t BytesPerPixel();
uint32_t PixelMask();            // 0xFF, 0xFFFF or 0xFFFFFF: applied to pixels read

// Mode 0 replace, 1 and 4 XOR, 2 OR, 3 AND, 5 add, 6 subtract, 7 replace
// returning the old pixel, 8 add returning the old pixel, 9 replace and step
// the colour by ColorStep, 10 add per channel with saturation (4-byte pixels
// only). Modes above 10, and 10 with other pixel sizes, keep the previous
// routine but still set WriteMode.
void SetWriteMode(GROBJ& obj, int32_t mode);

uint32_t RGBColor(uint8_t red, uint8_t green, uint8_t blue);  // 0x00RRGGBB with 4-byte pixels, else red

void PutPixel(GROBJ& obj, int32_t x, int32_t y);              // in DrawColor; outside: nothing
uint32_t GetPixel(const GROBJ& obj, int32_t x, int32_t y);    // AND PixelMask; outside: 0

// Draws from (x1, y1) to (x2, y2), both ends included, clipped to the object;
// each pixel's returned colour feeds the next and the last ends in DrawColor.
void DrawLine(GROBJ& obj, int32_t x1, int32_t y1, int32_t x2, int32_t y2);

// Copies the rectangle (clipped to obj) into image, which gets pixel memory of
// its own; a rectangle wholly outside leaves image untouched.
void GetImage(const GROBJ& obj, GROBJ& image, int32_t x1, int32_t y1, int32_t x2, int32_t y2);

// Combines the rectangle of source (clipped to it) into destination with its
// top left corner at destination's text cursor, cut at destination's edges.
// Write mode 0 copies rows; other modes pass each source pixel through
// destination's PixelRoutine and store the returned colour back into source.
void PutImage(GROBJ& source, GROBJ& destination, int32_t x1, int32_t y1, int32_t x2, int32_t y2);

// Fills obj with pixel value 0 (black in the viewer's modes) and puts its text cursor
// at the top left.
void ClearObject(GROBJ& obj);

// Frees the pixel memory that GetImage gave image; any other memory is left alone.
void FreeImage(GROBJ& image);

} // namespace qn
