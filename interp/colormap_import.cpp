// LOADCOLORMAP: a 256-pixel-wide P6 picture into the colour map, top row last.
// A P6 whose maximum value is above 255 holds two bytes a sample (high byte
// first); a name ending in ".png" is read as an 8- or 16-bit RGB PNG. Wider
// samples are scaled to 8 bits: v * 255 / maximum, rounded half to even.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "interp/commands.h"
#include "interp/file_io.h"
#include "interp/loaded_files.h"
#include "interp/params.h"
#include "interp/png.h"
#include "interp/ppm.h"
#include "script/diagnostics.h"

namespace qn {

namespace {

constexpr int32_t kRowBytes = kColorMapColumns * 3;

// Kept from one load to the next: a shorter picture leaves the lower rows as
// an earlier one filled them.
uint32_t ColorMapStaging[kColorMapEntries];

void StoreRow(int32_t tableRow, const uint8_t* bytes) {
    uint32_t* out = ColorMapStaging + static_cast<int64_t>(tableRow) * kColorMapColumns;
    for (int32_t c = 0; c < kColorMapColumns; ++c, bytes += 3) {
        out[c] = (uint32_t{bytes[0]} << 16) | (uint32_t{bytes[1]} << 8) | bytes[2];
    }
}

// Two-byte samples to 8-bit channels, in place: rows of 256 pixels of six
// bytes become rows of three. bigEndian: the P6 order; PNG samples arrive
// little-endian from the reader.
void NarrowRow(uint8_t* row, int32_t maxValue, bool bigEndian) {
    for (int32_t k = 0; k < kColorMapColumns * 3; ++k) {
        const uint32_t v = bigEndian ? (uint32_t{row[2 * k]} << 8 | row[2 * k + 1]) : (uint32_t{row[2 * k + 1]} << 8 | row[2 * k]);
        row[k] = ScaleSample(v, static_cast<uint32_t>(maxValue));
    }
}

// A PNG colour map: 256 wide, RGB of 8 or 16 bits; anything else is reported
// from the header alone and changes nothing. The rows fill the table as a
// P6's do, and as there only the rows the table takes are read.
void LoadPngColorMap(InputFile& input) {
    const int64_t size = input.Size();
    if (size > static_cast<int64_t>(kPngMaxDecodedBytes))
        EndWithIoError("cannot read", input.Name(), "file too large for a PNG colour map");
    std::vector<uint8_t> file(static_cast<size_t>(size < 0 ? 0 : size));
    input.Read(file.data(), file.size());
    PngPicture picture;
    std::string problem;
    if (!ReadPng(file, picture, problem, false)) {
        ReportError("\"" + input.Name() + "\" cannot be read as PNG: " + problem);
        return;
    }
    if (picture.ColorType != 2 /* RGB */ || (picture.BitDepth != 8 && picture.BitDepth != 16)) {
        ReportError("\"" + input.Name() + "\" is a " + DescribePng(picture) +
                    " PNG; a colour map PNG must be 8- or 16-bit RGB");
        return;
    }
    if (picture.Width != kColorMapColumns) {
        ReportError("BAD FILE FORMAT. Image should have 256xXXX dimensions");
        return;
    }
    if (!ReadPng(file, picture, problem, true, kColorMapRows)) {
        ReportError("\"" + input.Name() + "\" cannot be read as PNG: " + problem);
        return;
    }
    if (picture.Height != kColorMapRows) ReportWarning("wrong image dimensions");
    const int32_t rows = picture.Height < kColorMapRows ? static_cast<int32_t>(picture.Height) : kColorMapRows;
    const size_t rowBytes = static_cast<size_t>(kColorMapColumns) * 3 * (picture.BitDepth / 8);
    for (int32_t r = 0; r < rows; ++r) {
        uint8_t* row = picture.Samples.data() + rowBytes * static_cast<size_t>(r);
        if (picture.BitDepth == 16) NarrowRow(row, 65535, false);
        StoreRow(kColorMapRows - 1 - r, row);
    }
    setcolormap(ColorMapStaging);
    ForgetLoadedColors();
}

} // namespace


void RunProcLoadColorMap() {
    BeginCommand("RunProcLoadColorMap");
    if (ParamCount() != 1 || Params(0).Kind != t_string) {
        ReportWrongList("illegal parameters list for LoadColorMap");
        return;
    }
    InputFile file(InFileName(Params(0).ValueText));
    if (HasPngEnding(file.Name())) {
        LoadPngColorMap(file);
        return;
    }

    const P6Header header = ReadP6Header([&file] { return file.GetByte(); });
    switch (header.Status) {
    case P6HeaderStatus::kOk: break;
    case P6HeaderStatus::kTruncated: EndWithIoError("cannot read", file.Name(), "unexpected end of file");
    case P6HeaderStatus::kBadMagic:
        ReportError("BAD FILE FORMAT. Only P6 PBM images without comments in the header are supported.");
        [[fallthrough]];
    case P6HeaderStatus::kMalformed: ReportError("Illegal PBM P6 header"); return;
    case P6HeaderStatus::kTooLong:
        ReportError("Illegal PBM P6 header: a field longer than 255 bytes or a comment longer than 4096");
        return;
    }
    if (header.Width != "256") ReportError("BAD FILE FORMAT. Image should have 256xXXX dimensions");
    int32_t height = 0;
    if (!ParseHeaderInteger(header.Height, height)) {
        ReportError("Illegal numeric ");
        height = 0;
    }
    if (height != kColorMapRows) ReportWarning("wrong image dimensions");

    // The maximum value matters only above 255: two bytes a sample then.
    int32_t maxValue = 0;
    const bool wide = ParseHeaderInteger(header.MaxValue, maxValue) && maxValue > 255 && maxValue <= 65535;

    const int32_t rows = height < kColorMapRows ? height : kColorMapRows;
    uint8_t row[kRowBytes * 2];
    for (int32_t r = 0; r < rows; ++r) {
        file.Read(row, wide ? sizeof row : kRowBytes);
        if (wide) NarrowRow(row, maxValue, true);
        StoreRow(kColorMapRows - 1 - r, row);
    }
    setcolormap(ColorMapStaging);
    ForgetLoadedColors();
}

} // namespace qn
