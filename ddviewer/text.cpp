// Glyphs, control characters and wrap-around of text on a GROBJ.
#include "ddviewer/text.h"

#include "ddviewer/draw.h"
#include "ddviewer/font.h"

namespace qn {

namespace {

// One text line down, modulo MaxY - h; an object not taller than one line stays on line 0.
int32_t NextLineY(const GROBJ& obj, int32_t h) {
    const int64_t span = int64_t{obj.MaxY} - h;
    if (span <= 0) return 0;
    return static_cast<int32_t>((int64_t{obj.CursorY} + h) % span);
}

} // namespace

// Each glyph row is one byte, so at most eight columns can be drawn; the cursor still advances by
// the full width w.
void DrawChar(GROBJ& obj, uint8_t c) {
    if (!obj.Font) return;
    const int32_t w = GlyphWidth(obj.Font), h = GlyphHeight(obj.Font);
    const uint8_t* rows = GlyphRows(obj.Font, c);
    const int32_t x = obj.CursorX, y = obj.CursorY;
    const int32_t columns = w < 8 ? w : 8;
    if (!obj.OpaqueText) {
        // Bit 0x80 is the leftmost column, so column k tests 0x80 >> k.
        for (int32_t r = 0; r < h; ++r)
            for (int32_t k = 0; k < columns; ++k)
                if (rows[r] & (0x80 >> k)) PutPixel(obj, static_cast<int32_t>(int64_t{x} + k), static_cast<int32_t>(int64_t{y} + r));
    } else {
        const uint32_t saved = obj.DrawColor;
        const int32_t size = BytesPerPixel();
        for (int32_t r = 0; r < h; ++r) {
            const int64_t py = int64_t{y} + r;
            // This path writes to Memory directly, so it clips rows outside 0..MaxY itself; the
            // transparent path relies on PutPixel instead.
            if (py < 0 || py > obj.MaxY) continue;
            for (int32_t k = 0; k < columns; ++k) {
                const int64_t px = int64_t{x} + k;
                if (px < 0 || px > obj.MaxX) continue;
                uint8_t* pixel = obj.Memory + py * obj.RowBytes + px * size;
                if (rows[r] & (0x80 >> k)) obj.DrawColor = obj.PixelRoutine(pixel, obj.DrawColor);
                else obj.PixelRoutine(pixel, obj.BackColor);
            }
        }
        obj.DrawColor = saved;
    }
    obj.CursorX = static_cast<int32_t>(int64_t{x} + w);
}

void PutChar(GROBJ& obj, uint8_t c) {
    if (!obj.Font) return;
    const int32_t w = GlyphWidth(obj.Font), h = GlyphHeight(obj.Font);
    int64_t x = obj.CursorX;
    switch (c) {
        case 9: {
            const int64_t stop = 4 * int64_t{w};
            // Always moves to the next tab stop, never stays on one. With w 8 (stop 32), x 40 and
            // x 32 both go to 64. The stop > 0 check avoids dividing by zero.
            if (stop > 0) x = (x / stop + 1) * stop;
            break;
        }
        case 10: obj.CursorY = NextLineY(obj, h); break;
        case 13: x = 0; break;
        default:
            DrawChar(obj, c);
            // DrawChar has already advanced CursorX, so the new x is read back from it.
            x = int64_t{obj.CursorX};
            break;
    }
    // Runs after tab and line feed as well. With MaxX 639 and w 8, x 632 exceeds 631 and wraps.
    if (x > int64_t{obj.MaxX} - w) {
        x = 0;
        obj.CursorY = NextLineY(obj, h);
    }
    obj.CursorX = static_cast<int32_t>(x);
}

void PutString(GROBJ& obj, std::string_view text) {
    if (!obj.Font) return;
    for (char c : text) PutChar(obj, static_cast<uint8_t>(c));
}

} // namespace qn
