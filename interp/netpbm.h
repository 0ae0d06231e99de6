// The binary netpbm pictures in their standard form: P5 (grey) and P6 (RGB),
// read from memory. Height maps (P5) and ground colours (P6) use it; the
// colour map keeps its own P6 header reader, whose separators differ.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <functional>
#include <string>

#include "base/byte_sink.h"

namespace qn {

struct NetpbmPicture {
    int Channels = 0;          // 1 for P5, 3 for P6
    int32_t Width = 0;
    int32_t Height = 0;
    int32_t MaxValue = 0;      // 1..65535: above 255 a sample takes two bytes, high byte first
    size_t DataOffset = 0;     // where the samples begin, rows from the top
    size_t SampleBytes() const { return MaxValue > 255 ? 2 : 1; }
    uint32_t Sample(std::span<const uint8_t> file, size_t index) const;   // sample `index` in file order
};

// Reads a P5 or P6 header (blank, tab, CR, LF between fields, "#" comments up
// to the line's end, one blank after the maximum value) and checks that the
// samples fit in the file. Sides and maxValue are bounded before anything is
// sized by them: each side at most maxSide, width * height at most maxPixels.
// False with a short reason in problem otherwise.
bool ReadNetpbm(std::span<const uint8_t> file, int64_t maxSide, int64_t maxPixels, NetpbmPicture& picture,
                std::string& problem);

// Whether the bytes begin as a P5 or P6 file ("P5" or "P6" and a blank).
bool HasNetpbmSignature(std::span<const uint8_t> file, char kind);

// A 16-bit P5: "P5 W H 65535", a line feed, then the samples high byte first,
// rows from the top. `rows` fills one row of `width` samples.
void EncodePgm16(int32_t width, int32_t height, const std::function<void(int32_t row, uint16_t* samples)>& rows,
                 const ByteSink& sink);

} // namespace qn
