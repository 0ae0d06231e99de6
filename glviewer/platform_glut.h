// What the GLUT platform adds to glviewer/platform.h, for its own tests.
#pragma once

#include <cstdint>

namespace qn {

// GLUT's number of a key without a character (GLUT_KEY_*) to the extended PC
// key code that the Key handler takes; 0 for keys without one.
int32_t GlutKeyCode(int glutKey);

} // namespace qn
