// Finished columns gathered and written to the screen a row at a time across them.
#include "ddviewer/column_copy.h"

#include <algorithm>
#include <cstring>

#include "ddviewer/draw.h"
#include "ddviewer/grobj.h"
#include "engine/engine.h"

namespace qn {

namespace {

// The columns waiting to be copied, in the order they were finished.
struct ColumnBlock {
    int32_t Columns[kColumnBlock];
    int32_t Count = 0;
};

ColumnBlock pending;

bool Copyable(int32_t x) {
    const GROBJ& screen = Screen();
    const ArrayView& image = state().ImageBuffer;
    if (x < 0 || x > screen.MaxX || !screen.Memory || BytesPerPixel() != 4) return false;
    return image.Data && image.ElementKind == kElementUInt32 && x < image.Width;
}

} // namespace

void FlushColumnsToScreen() {
    const int32_t count = pending.Count;
    pending.Count = 0;
    if (count == 0) return;
    const GROBJ& screen = Screen();
    const ArrayView& image = state().ImageBuffer;
    // Checked again: the screen or the picture may have changed since a column was queued.
    const uint8_t* columns[kColumnBlock];
    ptrdiff_t offsets[kColumnBlock];    // of the column's pixel within a screen row
    int32_t kept = 0;
    for (int32_t i = 0; i < count; ++i) {
        const int32_t x = pending.Columns[i];
        if (!Copyable(x)) continue;
        columns[kept] = static_cast<const uint8_t*>(image.Data) + ptrdiff_t(x) * image.XStep;
        offsets[kept] = ptrdiff_t(x) * 4;
        ++kept;
    }
    const int32_t m = std::min(screen.MaxY, image.Height - 1);
    for (int32_t k = 0; k <= m; ++k) {
        uint8_t* row = screen.Memory + ptrdiff_t(m - k) * screen.RowBytes;
        const ptrdiff_t from = ptrdiff_t(k) * image.YStep;
        for (int32_t i = 0; i < kept; ++i) std::memcpy(row + offsets[i], columns[i] + from, 4);
    }
}

void CopyColumnToScreen(int32_t x, int32_t, void*) {
    if (!Copyable(x)) return;
    pending.Columns[pending.Count++] = x;
    const int32_t step = std::max(state().InterlaceStep, 1);
    if (pending.Count == kColumnBlock || int64_t{x} + step >= state().ImageBuffer.Width) FlushColumnsToScreen();
}

} // namespace qn
