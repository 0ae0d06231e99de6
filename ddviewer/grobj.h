// The full-screen viewer's picture object and the graphics module's state: the
// instance for the display, and the lock through which its memory is written.
#pragma once

#include <cstdint>

namespace qn {

// Changes the pixel at `pixel` with the drawing colour and returns the colour
// for the next pixel (chosen per write mode and pixel size by the drawing module).
using PixelRoutineFn = uint32_t (*)(uint8_t* pixel, uint32_t color);

// Empty base object: the only virtual operation is the destructor.
struct BaseObject {
    virtual ~BaseObject() = default;
};

// A rectangle of pixels in memory with a text cursor, colours, a font and a
// write mode. Pixel (x, y) lies at Memory + y*RowBytes + x*BytesPerPixel; the
// bytes per pixel are a module-wide setting of the drawing module.
struct GROBJ : BaseObject {
    uint32_t DrawColor = 0;          // text foreground, lines, single pixels
    uint32_t BackColor = 0;          // cell background of opaque text
    uint8_t* Memory = nullptr;       // pixel (0, 0)
    int32_t RowBytes = 0;            // bytes from one row to the next
    int32_t CursorX = 0;             // text cursor: top left corner of the next character
    int32_t CursorY = 0;
    int32_t MaxX = 0;                // width - 1
    int32_t MaxY = 0;                // height - 1
    const uint8_t* Font = nullptr;   // font block: 4-byte header, then 256 glyphs
    bool OpaqueText = false;         // true: character cells are filled with BackColor too
    uint8_t WriteMode = 0;           // 0..10
    PixelRoutineFn PixelRoutine = nullptr;

    virtual void Refresh() {}        // hook for derived objects; nothing calls it
};

// The object that describes the display. Its Memory is valid only while the
// surface is locked (always, after InitGraph succeeded, except while input
// messages are handled inside the input operations).
GROBJ& Screen();

// Locks the display's pixel area for direct writing. True when locked, also
// when it already was; false when the platform refuses (state unchanged) or
// no display mode is set.
bool LockSurface();

// Releases the lock, which presents what was drawn. True when unlocked, also
// when it was not locked (the platform is then not called).
bool UnLockSurface();

// True while the display's pixel area is locked.
bool SurfaceLocked();

// Address and row length of the pixel area handed out by the last successful
// LockSurface (null and 0 before the first).
uint8_t* LockedMemory();
int32_t LockedRowBytes();

// Sets the text cursor of obj.
void GotoXY(GROBJ& obj, int32_t x, int32_t y);

} // namespace qn
