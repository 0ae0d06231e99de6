// The line editor's keys (editing, Enter, Esc, F12 for a screenshot) on one line of a GROBJ.
#include "ddviewer/editline.h"

#include <algorithm>

#include "base/saturate.h"
#include "ddviewer/draw.h"
#include "ddviewer/font.h"
#include "ddviewer/input.h"
#include "ddviewer/pcx.h"
#include "ddviewer/text.h"
#include "engine/key_codes.h"

namespace qn {

namespace {

constexpr uint8_t kBackspace = 8, kEnter = 13, kEsc = 27;

} // namespace

bool EditLine(GROBJ& obj, std::string& s, int32_t maxLength, const KeySource& readKey) {
    const int32_t w = obj.Font ? GlyphWidth(obj.Font) : 8;
    const int32_t h = obj.Font ? GlyphHeight(obj.Font) : 16;
    const bool savedOpaque = obj.OpaqueText;
    obj.OpaqueText = true;
    const std::string start = s;
    const int32_t x0 = obj.CursorX, y0 = obj.CursorY;
    int32_t previousEnd = 0;

    GROBJ background;
    // Saves the field's background: one glyph high and maxLength + 1 glyphs wide, the extra glyph
    // leaving room for the bar cursor. Saturate keeps the sums within int32_t, e.g. x0 = 100,
    // maxLength = 10, w = 8 gives x2 = 188.
    GetImage(obj, background, x0, y0, Saturate(int64_t{x0} + (int64_t{maxLength} + 1) * w), Saturate(int64_t{y0} + h));

    size_t pos = s.size() + 1;   // 1-based: the character the cursor stands before
    auto finish = [&](bool result) {
        FreeImage(background);
        obj.OpaqueText = savedOpaque;
        return result;
    };

    while (true) {
        GotoXY(obj, x0, y0);
        // Text before the cursor, then a one-pixel bar of glyph height; the rest follows one pixel
        // further right.
        for (size_t i = 0; i + 1 < pos; ++i) PutChar(obj, static_cast<uint8_t>(s[i]));
        DrawLine(obj, obj.CursorX, obj.CursorY, obj.CursorX, Saturate(int64_t{obj.CursorY} + h - 1));
        obj.CursorX = Saturate(int64_t{obj.CursorX} + 1);
        for (size_t i = pos - 1; i < s.size(); ++i) PutChar(obj, static_cast<uint8_t>(s[i]));
        // When the text ended further right last time, the stale pixels are covered with the saved
        // background. PutImage places it at the current cursor, and the columns are relative to
        // x0: previousEnd 150, CursorX 142, x0 100 copies columns 42..50.
        if (previousEnd > obj.CursorX) {
            PutImage(background, obj, Saturate(int64_t{obj.CursorX} - x0), 0, Saturate(int64_t{previousEnd} - x0),
                     background.MaxY);
        }
        previousEnd = obj.CursorX;

        const uint8_t c = readKey();
        // A 0 means an extended key whose code is the next read.
        if (c == 0) {
            switch (readKey()) {
                case pc_key::Left: if (pos > 1) --pos; break;
                case pc_key::Right: if (pos <= s.size()) ++pos; break;
                case pc_key::Delete: if (pos <= s.size()) s.erase(pos - 1, 1); break;
                case pc_key::F12: SaveScreenshot(obj); break;
                default: break;
            }
        } else if (c == kBackspace) {
            if (pos > 1) {
                --pos;
                s.erase(pos - 1, 1);
            }
        } else if (c == kEnter) {
            return finish(true);
        } else {
            // Inserts only while the text stays under maxLength and the cursor is more than one
            // glyph from the right edge.
            if (static_cast<int64_t>(s.size()) < maxLength && int64_t{obj.CursorX} < int64_t{obj.MaxX} - w) {
                s.insert(pos - 1, 1, static_cast<char>(c));
                ++pos;
            }
            // Esc may have just been inserted above; restoring start discards it.
            if (c == kEsc) {
                s = start;
                return finish(false);
            }
        }
    }
}

bool EditLine(GROBJ& obj, std::string& s, int32_t maxLength) {
    return EditLine(obj, s, maxLength, ReadKey);
}

} // namespace qn
