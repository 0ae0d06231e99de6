// Text boxes drawn over the picture in the 8x16 font, and the pixels they
// cover kept so that the next frame starts from the picture alone (an
// interlaced frame redraws only some of the columns).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qn {

// The viewer's display picture: row-major, row 0 on top, each pixel's bytes B, G, R, A.
struct DisplayPicture {
    uint32_t* Pixels;
    int32_t Width;
    int32_t Height;
};

class TextBox {
public:
    // Draws the lines at the top-left corner, white on the picture darkened to a
    // quarter, clipped to the picture; what was there before is kept. A box
    // still drawn is taken away first.
    void Draw(const DisplayPicture& picture, const std::vector<std::string>& lines);

    // Puts the kept pixels back; nothing when no box is drawn.
    void Remove(const DisplayPicture& picture);

    // How many columns and lines of text a box drawn on a picture of that
    // size shows whole.
    static int32_t ColumnsFor(int32_t pictureWidth);
    static int32_t RowsFor(int32_t pictureHeight);

    // Forgets the kept pixels (the picture they belong to is gone).
    void Forget() { width_ = 0; height_ = 0; kept_.clear(); }

private:
    int32_t width_ = 0;
    int32_t height_ = 0;
    std::vector<uint32_t> kept_;
};

} // namespace qn
