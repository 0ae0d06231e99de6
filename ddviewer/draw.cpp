// Pixel routines on any GROBJ: one routine per write mode, clipped lines, rectangle copies.
#include "ddviewer/draw.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <unordered_set>

#include "ddviewer/font.h"
#include "shell/program.h"

namespace qn {

namespace {

// The module's settings, shared by every object.
struct Drawing {
    // Set only by SetBpixMode to 1, 2 or 4; it picks the pixel type in RoutineFor, the step in
    // PixelAddress and the byte counts of every copy.
    int32_t BytesPerPixel = 4;
    // GetPixel masks what it reads with this; for 4-byte pixels it drops the top byte.
    uint32_t PixelMask = 0xFFFFFF;
    uint32_t ColorStep = 1;   // what write mode 9 adds to the colour after each pixel
    // Pixel memory handed out by GetImage, so that FreeImage never frees anything else.
    std::unordered_set<uint8_t*> ImageMemory;
};

// One instance for all objects: InitObject and SetWriteMode pick a routine for the width current
// at their call, so an object set up before SetBpixMode keeps routines of the old width.
Drawing drawing;

// memcpy reads a pixel at any address, whatever its alignment, as 2- and 4-byte pixels may sit at
// odd row offsets.
template <typename T>
T Load(const uint8_t* pixel) {
    T value;
    std::memcpy(&value, pixel, sizeof value);
    return value;
}

template <typename T>
void Store(uint8_t* pixel, T value) {
    std::memcpy(pixel, &value, sizeof value);
}

// Any size other than 1 or 2 reads 4 bytes.
uint32_t LoadPixel(const uint8_t* pixel, int32_t size) {
    switch (size) {
        case 1: return *pixel;
        case 2: return Load<uint16_t>(pixel);
        default: return Load<uint32_t>(pixel);
    }
}

void StorePixel(uint8_t* pixel, int32_t size, uint32_t value) {
    switch (size) {
        case 1: *pixel = static_cast<uint8_t>(value); break;
        case 2: Store<uint16_t>(pixel, static_cast<uint16_t>(value)); break;
        default: Store<uint32_t>(pixel, value); break;
    }
}

// Arithmetic runs in the pixel's own width and wraps there.
template <typename T, int Mode>
uint32_t WritePixel(uint8_t* pixel, uint32_t color) {
    const T p = Load<T>(pixel);
    const T c = static_cast<T>(color);
    switch (Mode) {
        case 0: Store<T>(pixel, c); return color;
        case 1: Store<T>(pixel, static_cast<T>(p ^ c)); return color;
        case 2: Store<T>(pixel, static_cast<T>(p | c)); return color;
        case 3: Store<T>(pixel, static_cast<T>(p & c)); return color;
        case 4: Store<T>(pixel, static_cast<T>(p ^ c)); return color;
        case 5: Store<T>(pixel, static_cast<T>(p + c)); return color;
        case 6: Store<T>(pixel, static_cast<T>(p - c)); return color;
        case 7: Store<T>(pixel, c); return p;
        case 8: Store<T>(pixel, static_cast<T>(p + c)); return p;
        case 9: Store<T>(pixel, c); return color + drawing.ColorStep;
    }
    return color;
}

// Blue, green and red added separately, each saturating at 255; the top byte keeps the old pixel's.
uint32_t AddChannelsSaturated(uint8_t* pixel, uint32_t color) {
    const uint32_t p = Load<uint32_t>(pixel);
    uint32_t result = p & 0xFF000000u;
    for (int shift = 0; shift < 24; shift += 8) {
        const uint32_t sum = ((p >> shift) & 0xFF) + ((color >> shift) & 0xFF);
        result |= std::min<uint32_t>(sum, 255) << shift;
    }
    Store<uint32_t>(pixel, result);
    return color;
}

// One table per pixel type, indexed by write mode; RoutineFor indexes it without a check, so
// callers pass only 0 to 9.
template <typename T>
constexpr PixelRoutineFn kModeRoutines[10] = {
    WritePixel<T, 0>, WritePixel<T, 1>, WritePixel<T, 2>, WritePixel<T, 3>, WritePixel<T, 4>,
    WritePixel<T, 5>, WritePixel<T, 6>, WritePixel<T, 7>, WritePixel<T, 8>, WritePixel<T, 9>,
};

PixelRoutineFn RoutineFor(int32_t mode) {
    switch (drawing.BytesPerPixel) {
        case 1: return kModeRoutines<uint8_t>[mode];
        case 2: return kModeRoutines<uint16_t>[mode];
        default: return kModeRoutines<uint32_t>[mode];
    }
}

// No bounds check: callers test Inside or clip first.
uint8_t* PixelAddress(const GROBJ& obj, int32_t x, int32_t y) {
    return obj.Memory + static_cast<ptrdiff_t>(y) * obj.RowBytes +
           static_cast<ptrdiff_t>(x) * drawing.BytesPerPixel;
}

bool Inside(const GROBJ& obj, int64_t x, int64_t y) {
    return x >= 0 && x <= obj.MaxX && y >= 0 && y <= obj.MaxY;
}

struct Rect {
    int32_t x1, y1, x2, y2;
};

// False when the rectangle lies wholly outside obj; otherwise cuts it to obj.
bool ClipRect(const GROBJ& obj, Rect& r) {
    if (r.x1 > obj.MaxX || r.y1 > obj.MaxY || r.x2 < 0 || r.y2 < 0 || r.y1 > r.y2 || r.x1 > r.x2) return false;
    r.x1 = std::max(r.x1, 0);
    r.y1 = std::max(r.y1, 0);
    r.x2 = std::min(r.x2, obj.MaxX);
    r.y2 = std::min(r.y2, obj.MaxY);
    return true;
}

// Outcode bits of the line clipper.
constexpr int kLeft = 1, kRight = 2, kTop = 4, kBottom = 8;

int OutCode(const GROBJ& obj, int64_t x, int64_t y) {
    int code = 0;
    if (x < 0) code |= kLeft;
    else if (x > obj.MaxX) code |= kRight;
    if (y < 0) code |= kTop;
    else if (y > obj.MaxY) code |= kBottom;
    return code;
}

// a + (b - a) * num / den rounded to the nearest integer; den > 0, 0 <= num <= den,
// so the result lies between a and b and the clipped point stays on the segment.
int64_t Interpolate(int64_t a, int64_t b, int64_t num, int64_t den) {
    // The quotient rounds half away from zero. With a=10, b=20, num=1 and den=3, scaled is 10 and
    // (10+1)/3 is 3, giving 13; with a=20 and b=10 it gives -3, so 17.
    const __int128 scaled = static_cast<__int128>(b - a) * num;
    const __int128 half = den / 2;
    const __int128 step = scaled >= 0 ? (scaled + half) / den : -((-scaled + half) / den);
    return a + static_cast<int64_t>(step);
}

// Cohen-Sutherland on 64-bit coordinates. Each pass moves one outside end
// point onto a border it was outside of, within the segment's bounding box,
// so each border is crossed at most once per end.
bool ClipLine(const GROBJ& obj, int64_t& x1, int64_t& y1, int64_t& x2, int64_t& y2) {
    // An object with no pixels has nothing to draw on.
    if (obj.MaxX < 0 || obj.MaxY < 0) return false;
    int code1 = OutCode(obj, x1, y1);
    int code2 = OutCode(obj, x2, y2);
    while (true) {
        if ((code1 | code2) == 0) return true;
        if (code1 & code2) return false;
        // The first end point is moved while it is outside, then the second.
        const bool first = code1 != 0;
        const int code = first ? code1 : code2;
        int64_t& px = first ? x1 : x2;
        int64_t& py = first ? y1 : y2;
        const int64_t ox = first ? x2 : x1;
        const int64_t oy = first ? y2 : y1;
        // When a point is outside both ways, the left or right border goes first and the top or
        // bottom one comes on a later pass.
        if (code & (kLeft | kRight)) {
            const int64_t edge = (code & kLeft) ? 0 : obj.MaxX;
            // Example: the point (-10,0) toward (10,20) at the left border gives y =
            // Interpolate(0,20,10,20) = 10, so (0,10).
            py = Interpolate(py, oy, std::abs(edge - px), std::abs(ox - px));
            px = edge;
        } else {
            const int64_t edge = (code & kTop) ? 0 : obj.MaxY;
            px = Interpolate(px, ox, std::abs(edge - py), std::abs(oy - py));
            py = edge;
        }
        (first ? code1 : code2) = OutCode(obj, px, py);
    }
}

} // namespace

// ColorStep goes back to 1, the step mode 9 adds.
void DrawingStartUp() {
    drawing.ColorStep = 1;
    BuildFontBlock();
}

// Any size but 1, 2 or 4 ends the program with status 255 through ExitProgram.
void SetBpixMode(int32_t size) {
    switch (size) {
        case 1: drawing.PixelMask = 0xFF; break;
        case 2: drawing.PixelMask = 0xFFFF; break;
        case 4: drawing.PixelMask = 0xFFFFFF; break;
        default:
            std::cout << "Error in SetBpixMode:" << size << " not 1,2,4" << std::endl;
            ExitProgram(255);
    }
    drawing.BytesPerPixel = size;
}

int32_t BytesPerPixel() { return drawing.BytesPerPixel; }
uint32_t PixelMask() { return drawing.PixelMask; }

void InitObject(GROBJ& obj) {
    obj.WriteMode = 0;
    obj.PixelRoutine = RoutineFor(0);
    obj.Font = FontBlock();
}

// WriteMode is stored even when no routine matches (10 on narrower pixels, or 11 and up). The old
// routine then stays, and PutImage, which tests only WriteMode == 0, copies pixel by pixel with
// it.
void SetWriteMode(GROBJ& obj, int32_t mode) {
    obj.WriteMode = static_cast<uint8_t>(mode);
    if (mode >= 0 && mode <= 9) obj.PixelRoutine = RoutineFor(mode);
    else if (mode == 10 && drawing.BytesPerPixel == 4) obj.PixelRoutine = AddChannelsSaturated;
}

// Pixels narrower than 4 bytes get the red value alone.
uint32_t RGBColor(uint8_t red, uint8_t green, uint8_t blue) {
    if (drawing.BytesPerPixel == 4) return (uint32_t{red} << 16) | (uint32_t{green} << 8) | blue;
    return red;
}

void PutPixel(GROBJ& obj, int32_t x, int32_t y) {
    if (!Inside(obj, x, y)) return;
    obj.DrawColor = obj.PixelRoutine(PixelAddress(obj, x, y), obj.DrawColor);
}

uint32_t GetPixel(const GROBJ& obj, int32_t x, int32_t y) {
    if (!Inside(obj, x, y)) return 0;
    return LoadPixel(PixelAddress(obj, x, y), drawing.BytesPerPixel) & drawing.PixelMask;
}

// Bresenham on the clipped end points, plotting max(dx,dy)+1 pixels. From (0,0) to (4,2), with
// error starting at 2, it plots (0,0), (1,0), (2,1), (3,1), (4,2). Clipping moves the start, so a
// clipped line's pixels can differ from those of the same line drawn whole.
void DrawLine(GROBJ& obj, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    int64_t ax = x1, ay = y1, bx = x2, by = y2;
    if (!ClipLine(obj, ax, ay, bx, by)) return;
    const int64_t dx = std::abs(bx - ax), dy = std::abs(by - ay);
    const int64_t sx = bx >= ax ? 1 : -1, sy = by >= ay ? 1 : -1;
    const int64_t steps = std::max(dx, dy);
    const bool alongX = dx >= dy;
    const int64_t major = alongX ? dx : dy, minor = alongX ? dy : dx;
    int64_t error = major / 2;
    int64_t x = ax, y = ay;
    uint32_t color = obj.DrawColor;
    for (int64_t i = 0; i <= steps; ++i) {
        color = obj.PixelRoutine(PixelAddress(obj, static_cast<int32_t>(x), static_cast<int32_t>(y)), color);
        error -= minor;
        if (error < 0) {
            error += major;
            if (alongX) y += sy; else x += sx;
        }
        if (alongX) x += sx; else y += sy;
    }
    obj.DrawColor = color;
}

// A rectangle wholly outside obj leaves image untouched and allocates nothing. Otherwise the
// memory is recorded for FreeImage, and InitObject's mode 0 sends the copy down PutImage's memmove
// path.
void GetImage(const GROBJ& obj, GROBJ& image, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    Rect r{x1, y1, x2, y2};
    if (!ClipRect(obj, r)) return;
    InitObject(image);
    const int32_t width = r.x2 - r.x1 + 1, height = r.y2 - r.y1 + 1;
    image.RowBytes = width * drawing.BytesPerPixel;
    image.Memory = new uint8_t[static_cast<size_t>(image.RowBytes) * static_cast<size_t>(height)];
    drawing.ImageMemory.insert(image.Memory);
    image.MaxX = width - 1;
    image.MaxY = height - 1;
    image.CursorX = 0;
    image.CursorY = 0;
    // GetImage only reads obj: PutImage writes into its source only in modes other than 0.
    GROBJ& source = const_cast<GROBJ&>(obj);
    PutImage(source, image, r.x1, r.y1, r.x2, r.y2);
}

// The clipped source rectangle lands at the destination's cursor. A negative cursor trims the
// source's left or top, for example cursor x -3 with source x 10..20 copies 13..20 to x 0. The
// right and bottom are cut to the destination's size. In modes other than 0 each routine's return
// is written back into the source pixel, so mode 7 swaps source and destination.
void PutImage(GROBJ& source, GROBJ& destination, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    if (!source.Memory || !destination.Memory) return;
    Rect r{x1, y1, x2, y2};
    if (!ClipRect(source, r)) return;
    int64_t dx = destination.CursorX, dy = destination.CursorY;
    int64_t sx1 = r.x1, sy1 = r.y1, sx2 = r.x2, sy2 = r.y2;
    if (dx < 0) { sx1 -= dx; dx = 0; }
    if (dy < 0) { sy1 -= dy; dy = 0; }
    sx2 = std::min<int64_t>(sx2, sx1 + destination.MaxX - dx);
    sy2 = std::min<int64_t>(sy2, sy1 + destination.MaxY - dy);
    if (sx1 > sx2 || sy1 > sy2) return;

    const int32_t width = static_cast<int32_t>(sx2 - sx1 + 1);
    for (int64_t sy = sy1; sy <= sy2; ++sy) {
        uint8_t* from = PixelAddress(source, static_cast<int32_t>(sx1), static_cast<int32_t>(sy));
        uint8_t* to = PixelAddress(destination, static_cast<int32_t>(dx), static_cast<int32_t>(dy + sy - sy1));
        if (destination.WriteMode == 0) {
            std::memmove(to, from, static_cast<size_t>(width) * drawing.BytesPerPixel);
            continue;
        }
        const int32_t size = drawing.BytesPerPixel;
        for (int32_t i = 0; i < width; ++i, from += size, to += size)
            StorePixel(from, size, destination.PixelRoutine(to, LoadPixel(from, size)));
    }
}

// Only the MaxX+1 pixels of each row are zeroed, not the padding up to RowBytes; the cursor then
// returns to 0,0.
void ClearObject(GROBJ& obj) {
    if (obj.Memory != nullptr && obj.MaxX >= 0) {
        const size_t rowBytes = static_cast<size_t>(obj.MaxX + 1) * static_cast<size_t>(BytesPerPixel());
        for (int32_t y = 0; y <= obj.MaxY; ++y)
            std::memset(obj.Memory + static_cast<ptrdiff_t>(y) * obj.RowBytes, 0, rowBytes);
    }
    GotoXY(obj, 0, 0);
}

// Only memory recorded by GetImage is freed, and only once: the second call finds Memory null,
// which is not recorded, and returns.
void FreeImage(GROBJ& image) {
    if (drawing.ImageMemory.erase(image.Memory) == 0) return;
    delete[] image.Memory;
    image.Memory = nullptr;
}

} // namespace qn
