// The GLUT platform's part that needs no window: its key numbers.
#include <gtest/gtest.h>

#include <cstdint>

#include "glviewer/platform_glut.h"

namespace qn::test {
namespace {

// GLUT's F1 to F10 map to 59 to 68 and F11 and F12 to 133 and 134. Its numbers 100 to 108 for the
// arrows, page keys, Home, End and Insert get their own codes, and every other number, negative
// included, gives 0.
TEST(GlutKeys, SpecialKeysToExtendedCodes) {
    struct Case {
        int glut;
        int32_t code;
    };
    const Case cases[] = {
        {1, 59},   {2, 60},   {3, 61},   {4, 62},   {5, 63},   {6, 64},   {7, 65},  {8, 66},
        {9, 67},   {10, 68},  {11, 133}, {12, 134}, {100, 75}, {101, 72}, {102, 77}, {103, 80},
        {104, 73}, {105, 81}, {106, 71}, {107, 79}, {108, 82},
        {0, 0},    {13, 0},   {99, 0},   {109, 0},  {112, 0},  {-1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.glut);
        EXPECT_EQ(GlutKeyCode(c.glut), c.code);
    }
}

} // namespace
} // namespace qn::test
