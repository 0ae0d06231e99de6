// Standard P5/P6 headers read from memory, every number bounded before use.
#include "interp/netpbm.h"

#include <vector>

namespace qn {

namespace {

// Six separator bytes: space, tab, CR, LF, vertical tab and form feed. They split header fields,
// end the signature and must follow the maximum value.
bool IsBlank(uint8_t c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

// The next decimal field: blanks and comments skipped; at most 9 digits so the
// value fits before it is compared with a limit.
bool ReadField(std::span<const uint8_t> file, size_t& at, int64_t& value) {
    // Alternates skipping blanks and comments until neither is next; a comment stops before its
    // line end, which the next pass skips as a blank.
    for (;;) {
        while (at < file.size() && IsBlank(file[at])) ++at;
        if (at < file.size() && file[at] == '#') {
            while (at < file.size() && file[at] != '\n' && file[at] != '\r') ++at;
            continue;
        }
        break;
    }
    // A field must begin with a digit, so a sign, any other byte or the end of the file fails the
    // header.
    if (at >= file.size() || file[at] < '0' || file[at] > '9') return false;
    value = 0;
    int digits = 0;
    while (at < file.size() && file[at] >= '0' && file[at] <= '9') {
        // Leading zeros count, so 0000000001 fails; nine digits cap a value at 999999999.
        if (++digits > 9) return false;
        value = value * 10 + (file[at++] - '0');
    }
    return true;
}

} // namespace

bool HasNetpbmSignature(std::span<const uint8_t> file, char kind) {
    return file.size() >= 3 && file[0] == 'P' && file[1] == static_cast<uint8_t>(kind) && IsBlank(file[2]);
}

uint32_t NetpbmPicture::Sample(std::span<const uint8_t> file, size_t index) const {
    // Up to a maximum of 255 a sample is one byte; above it, two bytes high first, so 0x01 0x02
    // gives 258.
    if (MaxValue <= 255) return file[DataOffset + index];
    const size_t at = DataOffset + 2 * index;
    return uint32_t{file[at]} << 8 | file[at + 1];
}

bool ReadNetpbm(std::span<const uint8_t> file, int64_t maxSide, int64_t maxPixels, NetpbmPicture& picture,
                std::string& problem) {
    picture = NetpbmPicture{};
    if (HasNetpbmSignature(file, '5')) picture.Channels = 1;
    else if (HasNetpbmSignature(file, '6')) picture.Channels = 3;
    else {
        problem = "not a P5 or P6 file";
        return false;
    }
    size_t at = 2;
    int64_t width = 0, height = 0, maxValue = 0;
    if (!ReadField(file, at, width) || !ReadField(file, at, height) || !ReadField(file, at, maxValue)) {
        problem = "damaged header: width, height and maximum value expected";
        return false;
    }
    // Exactly one blank is consumed, so a first sample byte that happens to be blank is not taken
    // for a separator.
    if (at >= file.size() || !IsBlank(file[at])) {
        problem = "damaged header: no blank after the maximum value";
        return false;
    }
    ++at;
    if (width < 1 || height < 1 || maxValue < 1 || maxValue > 65535) {
        problem = "bad header: " + std::to_string(width) + " x " + std::to_string(height) + ", maximum value " +
                  std::to_string(maxValue);
        return false;
    }
    // Each side is at most 999999999 from ReadField, so the product cannot overflow int64.
    if (width > maxSide || height > maxSide || width * height > maxPixels) {
        problem = "too large: " + std::to_string(width) + " x " + std::to_string(height) + " pixels";
        return false;
    }
    picture.Width = static_cast<int32_t>(width);
    picture.Height = static_cast<int32_t>(height);
    picture.MaxValue = static_cast<int32_t>(maxValue);
    picture.DataOffset = at;
    // For example a 100 x 50 P6 with maximum 1000 needs 5000 pixels times 3 channels times 2
    // bytes, 30000 bytes.
    const uint64_t need = static_cast<uint64_t>(width * height) * picture.Channels * picture.SampleBytes();
    // The check before the blank leaves at no greater than the size, so the subtraction cannot
    // wrap.
    if (file.size() - at < need) {
        problem = "truncated: " + std::to_string(need) + " bytes of samples expected, " +
                  std::to_string(file.size() - at) + " found";
        return false;
    }
    return true;
}

void EncodePgm16(int32_t width, int32_t height, const std::function<void(int32_t row, uint16_t* samples)>& rows,
                 const ByteSink& sink) {
    const std::string header = "P5 " + std::to_string(width) + " " + std::to_string(height) + " 65535\n";
    sink(reinterpret_cast<const uint8_t*>(header.data()), header.size());
    // One row buffer, reused: rows is called once per row, top to bottom, and each row is sent
    // before the next is asked for.
    std::vector<uint16_t> samples(static_cast<size_t>(width));
    std::vector<uint8_t> bytes(samples.size() * 2);
    for (int32_t y = 0; y < height; ++y) {
        rows(y, samples.data());
        for (size_t x = 0; x < samples.size(); ++x) {
            bytes[2 * x] = static_cast<uint8_t>(samples[x] >> 8);
            bytes[2 * x + 1] = static_cast<uint8_t>(samples[x]);
        }
        sink(bytes.data(), bytes.size());
    }
}

} // namespace qn
