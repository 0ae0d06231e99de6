// Colour pictures of every common kind, read into 8-bit RGB pixels: PNG (grey,
// grey with alpha, palette, RGB, RGBA; 1 to 16 bits) through libpng, JPEG
// through libjpeg(-turbo), and the netpbm P6 (and P5 grey). The kind is found
// from the signature. Alpha is dropped: ground has no transparency.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace qn {

// Bounds checked before anything is sized by a picture: each side and the pixels.
constexpr int64_t kMaxPictureSide = 65536;
constexpr int64_t kMaxPicturePixels = int64_t{1} << 26;

struct ColorPicture {
    int32_t Width = 0;
    int32_t Height = 0;
    std::vector<uint32_t> Pixels;   // 0x00RRGGBB, rows from the top
    std::string Kind;               // in words: "8-bit RGB PNG", "JPEG", "P6"
};

// False with a short reason in problem for anything that is not such a
// picture, or is damaged, truncated or too large; picture is then empty.
bool ReadColorPicture(std::span<const uint8_t> file, ColorPicture& picture, std::string& problem);

} // namespace qn
