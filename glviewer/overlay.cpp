// TextBox: darkened text boxes over the picture, and the covered pixels put back afterwards.
#include "glviewer/overlay.h"

#include <algorithm>
#include <cstddef>

#include "shell/font8x16.h"

namespace qn {

namespace {

constexpr int32_t kMargin = 4;           // pixels around the text
constexpr uint32_t kWhite = 0xFFFFFFFFu;

// A quarter of each colour channel; the alpha byte (the top one) kept.
constexpr uint32_t Darkened(uint32_t p) { return (p & 0xFF000000u) | ((p >> 2) & 0x003F3F3Fu); }

} // namespace

// Removes any previous box first, then sizes the new one to the longest line and the line count
// plus kMargin on each side, clipped to the picture; the covered pixels are saved row by row into
// kept_ before darkening, so Remove can restore them.
void TextBox::Draw(const DisplayPicture& picture, const std::vector<std::string>& lines) {
    Remove(picture);
    size_t columns = 0;
    for (const std::string& line : lines) columns = std::max(columns, line.size());
    const int64_t wantedWidth = static_cast<int64_t>(columns) * kFont8x16Width + 2 * kMargin;
    const int64_t wantedHeight = static_cast<int64_t>(lines.size()) * kFont8x16Height + 2 * kMargin;
    // Clamping to a non-negative picture size keeps every row copy and glyph write inside the
    // picture; a negative Width or Height gives an empty box.
    width_ = static_cast<int32_t>(std::min<int64_t>(wantedWidth, std::max(picture.Width, 0)));
    height_ = static_cast<int32_t>(std::min<int64_t>(wantedHeight, std::max(picture.Height, 0)));
    kept_.resize(static_cast<size_t>(width_) * static_cast<size_t>(height_));

    for (int32_t y = 0; y < height_; ++y) {
        uint32_t* row = picture.Pixels + static_cast<std::ptrdiff_t>(y) * picture.Width;
        std::copy_n(row, width_, kept_.begin() + static_cast<std::ptrdiff_t>(y) * width_);
        // Each channel is shifted right by two and masked, e.g. 0xFF804020 becomes 0xFF201008.
        std::transform(row, row + width_, row, Darkened);
    }
    for (size_t i = 0; i < lines.size(); ++i) {
        const int32_t top = kMargin + static_cast<int32_t>(i) * kFont8x16Height;
        for (size_t c = 0; c < lines[i].size(); ++c) {
            const uint8_t* glyph = Font8x16Glyph(static_cast<uint8_t>(lines[i][c]));
            const int32_t left = kMargin + static_cast<int32_t>(c) * kFont8x16Width;
            // Glyph rows and columns that fall outside the clipped box are skipped, so a line may
            // be cut off partway through.
            for (int32_t gy = 0; gy < kFont8x16Height && top + gy < height_; ++gy) {
                uint32_t* row = picture.Pixels + static_cast<std::ptrdiff_t>(top + gy) * picture.Width;
                for (int32_t gx = 0; gx < kFont8x16Width && left + gx < width_; ++gx) {
                    // Bit 0x80 of each glyph row byte is the leftmost pixel of the character cell.
                    if (glyph[gy] & (0x80u >> gx)) row[left + gx] = kWhite;
                }
            }
        }
    }
}

int32_t TextBox::ColumnsFor(int32_t pictureWidth) {
    // Each side loses kMargin, e.g. a width of 100 leaves 92 pixels divided by kFont8x16Width; too
    // small a picture gives 0.
    return std::max(pictureWidth - 2 * kMargin, 0) / kFont8x16Width;
}

int32_t TextBox::RowsFor(int32_t pictureHeight) {
    return std::max(pictureHeight - 2 * kMargin, 0) / kFont8x16Height;
}

void TextBox::Remove(const DisplayPicture& picture) {
    // The picture may have shrunk since Draw, so only the overlap is restored, while kept_ rows
    // still step by width_.
    const int32_t width = std::min(width_, picture.Width);
    const int32_t height = std::min(height_, picture.Height);
    for (int32_t y = 0; y < height; ++y) {
        std::copy_n(kept_.begin() + static_cast<std::ptrdiff_t>(y) * width_, width,
                    picture.Pixels + static_cast<std::ptrdiff_t>(y) * picture.Width);
    }
    Forget();
}

} // namespace qn
