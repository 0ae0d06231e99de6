// The graphics screen's font block: a 4-byte header in front of the shared 8x16 glyphs.
#include "ddviewer/font.h"

#include <cstring>

#include "shell/font8x16.h"

namespace qn {

namespace {

static_assert(sizeof kFont8x16 == kFontGlyphBytes);

uint8_t fontBlock[kFontBlockBytes];

} // namespace

void BuildFontBlock() {
    fontBlock[0] = 0;
    fontBlock[1] = 8;
    fontBlock[2] = 16;
    fontBlock[3] = 0;
    std::memcpy(fontBlock + kFontHeaderBytes, kFont8x16, sizeof kFont8x16);
}

const uint8_t* FontBlock() { return fontBlock; }

} // namespace qn
