// PNG pictures through libpng: the encoder of RENDER's and ppm2png's pictures,
// and the reader behind PNG heightmaps and colour maps. A library of its own
// (qn_png) so that the tools can use it without the interpreter.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/byte_sink.h"

namespace qn {

// Whether a file name asks for PNG: it ends in ".png" in any letter case.
bool HasPngEnding(std::string_view name);

// Whether this build reads and writes PNG: true but in the web build, which
// has no libpng and writes P6 pictures only (png_absent.cpp).
bool PngAvailable();

// Fills one row of 3 * width bytes (red, green, blue), row 0 the top row.
using RgbRowSource = std::function<void(int32_t row, uint8_t* rgb)>;

// An 8-bit RGB PNG, not interlaced, zlib level 6 with adaptive filters.
// Width and height must be 1 or more.
void EncodePngRgb(int32_t width, int32_t height, const RgbRowSource& rows, const ByteSink& sink);

// A 16-bit grey PNG, not interlaced, zlib level 6, with tEXt chunks of the
// given keywords and texts before the samples. `rows` fills one row of
// `width` samples, row 0 the top row.
using Grey16RowSource = std::function<void(int32_t row, uint16_t* samples)>;
struct PngText {
    std::string Keyword;
    std::string Text;
};
void EncodePngGrey16(int32_t width, int32_t height, const Grey16RowSource& rows, const std::vector<PngText>& texts,
                     const ByteSink& sink);

// The largest picture the reader accepts, in either direction and in bytes of
// decoded samples: far above any heightmap or colour map, far below what a
// forged header could ask for.
constexpr uint32_t kPngMaxSide = 65536;
constexpr uint64_t kPngMaxDecodedBytes = uint64_t{1} << 30;

struct PngPicture {
    uint32_t Width = 0;
    uint32_t Height = 0;
    int BitDepth = 0;              // of the file: 1, 2, 4, 8 or 16
    int ColorType = 0;             // of the file: PNG_COLOR_TYPE_*
    // With Decode set: the samples, rows from the top, no padding, as the
    // file holds them (palette indices, grey, RGB...) except that 16-bit
    // samples are little-endian and interlacing is undone.
    std::vector<uint8_t> Samples;
    std::vector<PngText> Texts;    // the tEXt, zTXt and iTXt chunks before the samples, in file order
    std::vector<uint8_t> Palette;  // a palette picture's colours: red, green, blue, for each entry
};

// The colour type and depth in words, as in "8-bit grey" or "16-bit RGB with
// alpha", "palette (4-bit)".
std::string DescribePng(const PngPicture& picture);

// Reads a PNG from memory. On failure returns false and sets problem to a
// short reason ("not a PNG file", "damaged PNG: CRC error", "too large: ...").
// The header alone refuses a picture above the bounds, or one whose declared
// size its file could not hold even at deflate's best (about 1032:1).
// With decode false only the header is read. With decode, only the first
// rowLimit rows are decoded and kept (the rest of the file is not read), and
// the rows take memory as the decoder delivers them.
bool ReadPng(const std::vector<uint8_t>& file, PngPicture& picture, std::string& problem, bool decode = true,
             uint32_t rowLimit = UINT32_MAX);

} // namespace qn
