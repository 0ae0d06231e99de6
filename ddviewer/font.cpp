#include "ddviewer/font.h"

#include <cstring>

namespace qn {

namespace {

const uint8_t kGlyphTable[kFontGlyphBytes] = {
#include "ddviewer/font8x16.inc"
};

uint8_t fontBlock[kFontBlockBytes];

} // namespace

void BuildFontBlock() {
    fontBlock[0] = 0;
    fontBlock[1] = 8;
    fontBlock[2] = 16;
    fontBlock[3] = 0;
    std::memcpy(fontBlock + kFontHeaderBytes, kGlyphTable, sizeof kGlyphTable);
}

const uint8_t* FontBlock() { return fontBlock; }

} // namespace qn
