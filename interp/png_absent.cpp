// The web build's PNG: none. It has no libpng (none builds under its compiler
// without a download), so RENDER refuses a .png name before it creates the
// file (PngAvailable) and a PNG map is refused as unreadable, with the reason.
#include "interp/png.h"

#include <stdexcept>
#include <string>

namespace qn {

bool PngAvailable() { return false; }

void EncodePngRgb(int32_t, int32_t, const RgbRowSource&, const ByteSink&) {
    throw std::logic_error("this build has no PNG encoder");   // its callers ask PngAvailable() first
}

void EncodePngGrey16(int32_t, int32_t, const Grey16RowSource&, const std::vector<PngText>&, const ByteSink&) {
    throw std::logic_error("this build has no PNG encoder: write a .raw height map");
}

std::string DescribePng(const PngPicture& picture) {
    return std::to_string(picture.BitDepth) + "-bit colour type " + std::to_string(picture.ColorType);
}

bool ReadPng(const std::vector<uint8_t>&, PngPicture& picture, std::string& problem, bool, uint32_t) {
    picture = PngPicture{};
    problem = "this build reads no PNG files (use a P6 pixmap or a raw file)";
    return false;
}

} // namespace qn
