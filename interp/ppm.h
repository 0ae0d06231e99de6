// The raw portable pixmap (P6): the header reader of LOADCOLORMAP and the
// encoder of RENDER's pictures.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "engine/engine.h"
#include "base/byte_sink.h"

namespace qn {

// The next byte of the input (0..255), or -1 at its end.
using ByteSource = std::function<int()>;

enum class P6HeaderStatus {
    kOk,
    kBadMagic,    // the first two bytes are not "P6"
    kMalformed,   // ended inside the header, or more than 255 separators before a field
    kTruncated,   // shorter than the magic, or ended right after a comment line
    kTooLong,     // a field longer than kMaxP6FieldLength or a comment longer than kMaxP6CommentLength
};

// What the header reader holds or passes over at most, so that an endless
// stream cannot make it grow or run for ever.
constexpr std::size_t kMaxP6FieldLength = 255;
constexpr std::size_t kMaxP6CommentLength = 4096;

struct P6Header {
    P6HeaderStatus Status = P6HeaderStatus::kOk;
    std::string Width;      // the three fields as written
    std::string Height;
    std::string MaxValue;
};

// Reads "P6" and three fields separated by line feed, carriage return, blank,
// comma or semicolon (not tab), with "#" comments where a field would begin.
// On kOk the one separator after the third field has been consumed and the
// pixel data begin at the next byte.
P6Header ReadP6Header(const ByteSource& next);

// The header's integer form: blanks or tabs first, an optional sign, then
// decimal digits, "$" and hexadecimal digits, or "%" and binary digits. False
// when the text is not such a number or its value does not fit 32 bits.
bool ParseHeaderInteger(std::string_view text, int32_t& value);

// "P6 W H 255" and a line feed, then the rows from the top of the picture
// (row Height-1 of the view) down, each pixel red, green, blue from 0x00RRGGBB.
// The view's elements are 32-bit pixels.
void EncodeP6(const ArrayView& image, const ByteSink& sink);

std::string P6HeaderText(int32_t width, int32_t height);

// A sample of 0..maxValue as an 8-bit channel: value * 255 / maxValue rounded
// half to even (values above maxValue give 255). maxValue 1..65535.
uint8_t ScaleSample(uint32_t value, uint32_t maxValue);

// The same picture as an 8-bit RGB PNG (top row first). Needs a picture of at
// least one pixel.
void EncodePng(const ArrayView& image, const ByteSink& sink);

} // namespace qn
