// LOADCOLORMAP: a 256-pixel-wide P6 picture into the colour map, top row last.
#include <cstdint>
#include <vector>

#include "engine/engine.h"
#include "interp/commands.h"
#include "interp/file_io.h"
#include "interp/params.h"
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

} // namespace

void RunProcLoadColorMap() {
    BeginCommand("RunProcLoadColorMap");
    if (ParamCount() != 1 || Params(0).Kind != t_string) {
        ReportError("illegal parameters list for LoadColorMap");
        return;
    }
    InputFile file(InFileName(Params(0).ValueText));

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

    const int32_t rows = height < kColorMapRows ? height : kColorMapRows;
    uint8_t row[kRowBytes];
    for (int32_t r = 0; r < rows; ++r) {
        file.Read(row, sizeof row);
        StoreRow(kColorMapRows - 1 - r, row);
    }
    setcolormap(ColorMapStaging);
}

} // namespace qn
