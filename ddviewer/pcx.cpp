// PCX encoding (header, run-length planes, palette) and the numbered screenshot files.
#include "ddviewer/pcx.h"

#include <cerrno>
#include <cstring>

#include "ddviewer/draw.h"
#include "ddviewer/graphics.h"
#include "ddviewer/logfile.h"

namespace qn {

namespace {

// Output leaves for the sink in blocks of this many bytes; a row stays in the buffer only until
// the next full block is ready.
constexpr size_t kOutputBufferBytes = 15000;

// Set by InitScreenshotBase; SaveScreenshot moves the number past every name it tries.
std::string screenshotBase;
int32_t screenshotNumber = 0;

// Little-endian, low byte first: 640 is written as 0x80, 0x02.
void PutLE16(uint8_t* at, int32_t value) {
    at[0] = static_cast<uint8_t>(value);
    at[1] = static_cast<uint8_t>(value >> 8);
}

// Xmax and Ymax at offsets 8 and 10 are the inclusive last column and row. The 16-entry colour map
// is filled with bit 1 as red, 2 as green and 4 as blue, at 128 for entries below 8 and 255 from 8
// on.
void BuildHeader(const GROBJ& obj, int32_t planes, int32_t bytesPerLine, uint8_t header[kPcxHeaderBytes]) {
    std::memset(header, 0, kPcxHeaderBytes);
    header[0] = 10;                 // manufacturer
    header[1] = 5;                  // version
    header[2] = 1;                  // run-length encoded
    header[3] = 8;                  // bits per pixel and plane
    PutLE16(header + 8, obj.MaxX);
    PutLE16(header + 10, obj.MaxY);
    PutLE16(header + 12, 100);
    PutLE16(header + 14, 100);
    for (int i = 0; i < 16; ++i) {
        const uint8_t on = i < 8 ? 128 : 255;
        header[16 + 3 * i + 0] = (i & 1) ? on : 0;
        header[16 + 3 * i + 1] = (i & 2) ? on : 0;
        header[16 + 3 * i + 2] = (i & 4) ? on : 0;
    }
    header[65] = static_cast<uint8_t>(planes);
    PutLE16(header + 66, bytesPerLine);
    PutLE16(header + 68, 1);
}

// Collects the encoder's output and passes it on in blocks of the file buffer's size.
class BlockWriter {
public:
    explicit BlockWriter(const ByteSink& sink) : sink_(sink) {}
    // Sends only whole blocks unless all is set, which also sends the tail, then erases what was
    // sent. With 32000 bytes and all false, two 15000-byte blocks go out and 2000 stay for the
    // next call.
    void Drain(std::vector<uint8_t>& bytes, bool all) {
        size_t start = 0;
        while (bytes.size() - start >= kOutputBufferBytes || (all && start < bytes.size())) {
            const size_t n = std::min(kOutputBufferBytes, bytes.size() - start);
            sink_(bytes.data() + start, n);
            start += n;
        }
        bytes.erase(bytes.begin(), bytes.begin() + static_cast<ptrdiff_t>(start));
    }

private:
    const ByteSink& sink_;
};

} // namespace

// The pending run lives in value_ and length_. A run longer than one byte becomes a count byte
// 0xC0+length followed by the value, so five 7s give 0xC5 0x07. The count has 6 bits, hence the
// limit of 63.
void PcxRunEncoder::Feed(uint8_t b) {
    if (b == value_ && length_ < 63) {
        ++length_;
        return;
    }
    if (length_ > 1) {
        out_.push_back(static_cast<uint8_t>(0xC0 + length_));
        out_.push_back(value_);
    } else if (length_ == 1) {
        // A lone byte with both top bits set would be read as a count, so it is prefixed with a
        // count of 1.
        if ((value_ & 0xC0) == 0xC0) out_.push_back(0xC1);
        out_.push_back(value_);
    }
    value_ = b;
    length_ = 1;
}

// The complement always differs from value_, which forces the pending run out; resetting length_
// drops that extra byte so the next row starts a fresh run.
void PcxRunEncoder::EndLine() {
    Feed(static_cast<uint8_t>(~value_));
    length_ = 0;
}

// After EndLine, length_ is 0, so this emits nothing.
void PcxRunEncoder::Finish() { Feed(static_cast<uint8_t>(~value_)); }

void EncodePcx(const GROBJ& obj, const ByteSink& sink) {
    const int32_t size = BytesPerPixel();
    if (size != 1 && size != 4) return;
    const int32_t planes = size == 4 ? 3 : 1;
    // The row width MaxX+1 rounded up to even: MaxX 639 gives 640, and MaxX 640 gives 642.
    const int32_t bytesPerLine = (obj.MaxX + 2) & ~1;

    uint8_t header[kPcxHeaderBytes];
    BuildHeader(obj, planes, bytesPerLine, header);
    sink(header, sizeof header);

    std::vector<uint8_t> encoded;
    encoded.reserve(kOutputBufferBytes + 2 * static_cast<size_t>(bytesPerLine));
    PcxRunEncoder encoder(encoded);
    BlockWriter writer(sink);
    for (int32_t y = 0; y <= obj.MaxY; ++y) {
        for (int32_t plane = 0; plane < planes; ++plane) {
            // 0x00RRGGBB pixels: plane 0 takes bits 16..23 (red), plane 1 bits 8..15, plane 2 bits
            // 0..7; the cast keeps the low byte.
            const int shift = size == 4 ? 16 - 8 * plane : 0;   // red, green, blue
            for (int32_t x = 0; x < bytesPerLine; ++x)
                encoder.Feed(static_cast<uint8_t>(GetPixel(obj, x, y) >> shift));
        }
        // Readers decode a scan line (all its planes) at a time and refuse a run
        // that goes on into the next one, so every row ends its pending run.
        encoder.EndLine();
        writer.Drain(encoded, false);
    }
    encoder.Finish();
    writer.Drain(encoded, true);

    // Only 8-bit images get the trailing palette: marker 12, then 256 RGB triples from the
    // display's palette.
    if (size == 1) {
        uint8_t palette[1 + 3 * 256];
        palette[0] = 12;
        const PaletteEntry* entries = PaletteEntries();
        for (int i = 0; i < 256; ++i) {
            palette[1 + 3 * i + 0] = entries[i].Red;
            palette[1 + 3 * i + 1] = entries[i].Green;
            palette[1 + 3 * i + 2] = entries[i].Blue;
        }
        sink(palette, sizeof palette);
    }
}

void SaveImage(const GROBJ& obj, std::FILE* file, const std::string& fileName, int32_t format) {
    if (format != kImageFormatPcx) return;
    // errno is cleared so that any value it has after a short write comes from that write.
    EncodePcx(obj, [&](const uint8_t* data, size_t n) {
        errno = 0;
        if (std::fwrite(data, 1, n, file) != n) StopOnFileError(fileName, "write");
    });
}

// The extension is cut only when the last dot lies in the file name: "dir/viewer.exe" gives
// "dir/viewer", and "dir.v2/viewer" stays whole.
void InitScreenshotBase() {
    const std::string& path = ProgramPath();
    const size_t slash = path.find_last_of("/\\");
    const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    const size_t dot = path.find_last_of('.');
    screenshotBase = (dot != std::string::npos && dot >= nameStart) ? path.substr(0, dot) : path;
    screenshotNumber = 0;
}

std::string ScreenshotName(int32_t number) {
    return screenshotBase + "_c" + std::to_string(number) + ".pcx";
}

int32_t ScreenshotNumber() { return screenshotNumber; }

void SaveScreenshot(const GROBJ& obj) {
    std::string name;
    std::FILE* file = nullptr;
    // The number advances whether or not a name is taken. An EEXIST from the exclusive open means
    // the name appeared meanwhile, and the loop tries the next one.
    while (!file) {
        name = ScreenshotName(screenshotNumber);
        std::FILE* probe = std::fopen(name.c_str(), "rb");
        ++screenshotNumber;
        if (probe) {
            std::fclose(probe);
            continue;
        }
        // Exclusive creation: a name that exists but could not be read is skipped, never replaced.
        errno = 0;
        file = std::fopen(name.c_str(), "wbx");
        if (!file && errno != EEXIST) StopOnFileError(name, "create");
    }
    SaveImage(obj, file, name, kImageFormatPcx);
    errno = 0;
    // Buffered data is flushed at close, so a failure here is reported as a write error.
    if (std::fclose(file) != 0) StopOnFileError(name, "write");
}

} // namespace qn
