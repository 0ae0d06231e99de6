// The glyph table itself; font8x16.inc is made by tools/fontgen.py.
#include "shell/font8x16.h"

namespace qn {

const uint8_t kFont8x16[256 * kFont8x16Height] = {
#include "shell/font8x16.inc"
};

} // namespace qn
