// The display picture and the engine's finished columns copied into it.
#include "glviewer/column_copy.h"

#include <emmintrin.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "engine/engine.h"

namespace qn {

namespace {

// Finished columns not yet copied: First, First + Step, ... (Count of them).
struct GatheredColumns {
    int32_t First = 0;
    int32_t Step = 1;
    int32_t Count = 0;
};
constexpr int32_t kColumnBlock = 16;  // 64 bytes of a display row per copied row

// The picture handed to the window and the columns on their way into it.
struct DisplayState {
    std::unique_ptr<uint32_t[]> Pixels;  // row-major, row 0 on top; none before the first resize
    int32_t Width = 0;
    int32_t Height = 0;
    GatheredColumns Gathered;            // finished columns not yet in Pixels
};
DisplayState Picture;

// Rows k..k+3 of four neighbouring picture columns, each four pixels in a row
// in memory, become four pixels in each of four display rows (a 4x4 transpose);
// `bottom` is the display row of picture row 0 at the first of the columns.
inline void CopyTile(const unsigned char* const column[4], int32_t k, uint32_t* bottom, ptrdiff_t rowPixels) {
    const ptrdiff_t at = static_cast<ptrdiff_t>(k) * 4;
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(column[0] + at));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(column[1] + at));
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(column[2] + at));
    const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(column[3] + at));
    const __m128i abLow = _mm_unpacklo_epi32(a, b), abHigh = _mm_unpackhi_epi32(a, b);
    const __m128i cdLow = _mm_unpacklo_epi32(c, d), cdHigh = _mm_unpackhi_epi32(c, d);
    const __m128i rows[4] = {_mm_unpacklo_epi64(abLow, cdLow), _mm_unpackhi_epi64(abLow, cdLow),
                             _mm_unpacklo_epi64(abHigh, cdHigh), _mm_unpackhi_epi64(abHigh, cdHigh)};
    for (int r = 0; r < 4; ++r) {
        uint32_t* target = bottom - static_cast<ptrdiff_t>(k + r) * rowPixels;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(target), rows[r]);
    }
}

// The column copy of a block of gathered columns, along the display's rows.
void CopyGathered() {
    const GatheredColumns block = Picture.Gathered;
    Picture.Gathered.Count = 0;
    const ArrayView& image = state().ImageBuffer;
    if (block.Count == 0 || !Picture.Pixels || image.Data == nullptr) return;
    const int64_t last = int64_t{block.First} + int64_t{block.Step} * (block.Count - 1);
    if (last >= image.Width || last >= Picture.Width) return;  // the picture changed under them

    // Picture row 0 is the bottom row; it lands on display row m.
    const int32_t m = std::min(Picture.Height - 1, image.Height - 1);
    const unsigned char* source[kColumnBlock];
    for (int32_t j = 0; j < block.Count; ++j)
        source[j] = static_cast<const unsigned char*>(image.Data) +
                    static_cast<ptrdiff_t>(block.First + j * block.Step) * image.XStep;
    const ptrdiff_t rowPixels = Picture.Width;
    uint32_t* bottom = Picture.Pixels.get() + static_cast<ptrdiff_t>(m) * rowPixels + block.First;

    // Neighbouring columns whose pixels lie one after another (the engine's
    // layout) go four by four rows at a time; the rest, one pixel at a time.
    int32_t tiled = 0, tiledRows = 0;
    if (block.Step == 1 && image.YStep == 4) {
        tiled = block.Count / 4 * 4;
        tiledRows = (m + 1) / 4 * 4;
    }
    for (int32_t k = 0; k < tiledRows; k += 4) {
        for (int32_t j = 0; j < tiled; j += 4) CopyTile(source + j, k, bottom + j, rowPixels);
    }
    for (int32_t k = 0; k <= m; ++k) {
        uint32_t* target = bottom - static_cast<ptrdiff_t>(k) * rowPixels;
        const ptrdiff_t offset = static_cast<ptrdiff_t>(k) * image.YStep;
        for (int32_t j = k < tiledRows ? tiled : 0; j < block.Count; ++j) {
            std::memcpy(target + static_cast<ptrdiff_t>(j) * block.Step, source[j] + offset, sizeof(uint32_t));
        }
    }
}

} // namespace

void NewDisplay(int32_t width, int32_t height) {
    width = std::max(width, 0);
    height = std::max(height, 0);
    const size_t pixels = static_cast<size_t>(width) * static_cast<size_t>(height);
    Picture.Gathered.Count = 0;
    Picture.Pixels.reset();
    Picture.Pixels = std::make_unique<uint32_t[]>(pixels);
    std::fill_n(Picture.Pixels.get(), pixels, 0xFFFFFFFFu);
    Picture.Width = width;
    Picture.Height = height;
}

const uint32_t* DisplayPixels() { return Picture.Pixels.get(); }
int32_t DisplayWidthNow() { return Picture.Width; }
int32_t DisplayHeightNow() { return Picture.Height; }

void FreeDisplay() { Picture = DisplayState{}; }

DisplayPicture Display() { return DisplayPicture{Picture.Pixels.get(), Picture.Width, Picture.Height}; }

void CopyColumn(int32_t first, int32_t /*end*/, void* /*user*/) {
    const ArrayView& image = state().ImageBuffer;
    const int32_t step = std::max(state().InterlaceStep, 1);
    GatheredColumns& gathered = Picture.Gathered;
    if (!Picture.Pixels || static_cast<uint32_t>(first) >= static_cast<uint32_t>(Picture.Width) ||
        image.Data == nullptr || first >= image.Width) {
        CopyGathered();
        return;
    }
    // A column that does not continue the gathered run (the next frame, another
    // port) first sends the run on its way.
    if (gathered.Count > 0 && (gathered.Step != step || first != gathered.First + gathered.Count * step))
        CopyGathered();
    if (gathered.Count == 0) {
        gathered.First = first;
        gathered.Step = step;
    }
    ++gathered.Count;
    if (gathered.Count == kColumnBlock || int64_t{first} + step >= image.Width ||
        int64_t{first} + step >= Picture.Width)
        CopyGathered();
}

void FlushColumns() { CopyGathered(); }

} // namespace qn
