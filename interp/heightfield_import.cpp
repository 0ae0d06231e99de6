// LOAD2DHEIGHTFIELD_LANDSCAPE: raw samples from a file into the height map,
// inside a fatal section once the parameter count is accepted. A file whose
// name ends in ".png" holds 8- or 16-bit grey samples; they are addressed as if
// they were the raw file: rows from the top, 16-bit samples little-endian.
#include <cstdint>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "base/trace.h"
#include "engine/engine.h"
#include "interp/commands.h"
#include "interp/file_io.h"
#include "interp/params.h"
#include "interp/png.h"
#include "script/diagnostics.h"

namespace qn {

namespace {

struct SampleType {
    std::string_view Keyword;
    int32_t Kind;
    int32_t Bytes;
};

constexpr SampleType kSampleTypes[] = {
    {"UINT8", kElementUInt8, 1},
    {"INT8", kElementInt8, 1},
    {"UINT16", kElementUInt16, 2},
    {"INT16", kElementInt16, 2},
};

const SampleType* FindSampleType(std::string_view keyword) {
    for (const SampleType& type : kSampleTypes) {
        if (type.Keyword == keyword) return &type;
    }
    return nullptr;
}

// The bytes the samples occupy, [First, End). 64-bit arithmetic: counts up to
// 2^31 times strides up to 2^31 cannot wrap into a range inside the file.
struct ByteRange {
    int64_t First;
    int64_t End;
};

ByteRange SampleBytes(int32_t nx, int32_t ny, int32_t sx, int32_t sy, int32_t offset, int32_t bytes) {
    const int64_t spanX = int64_t{nx - 1} * sx;
    const int64_t spanY = int64_t{ny - 1} * sy;
    ByteRange range{offset, int64_t{offset} + bytes};
    (spanX < 0 ? range.First : range.End) += spanX;
    (spanY < 0 ? range.First : range.End) += spanY;
    return range;
}

// The grey samples of a PNG, as the raw file they stand for; any other kind of
// PNG, or a damaged one, is reported (a fatal error here) and gives false.
bool ReadPngSamples(const std::string& fileName, std::vector<uint8_t>& samples) {
    std::vector<uint8_t> file;
    {
        InputFile input(fileName);
        const int64_t size = input.Size();
        if (size > static_cast<int64_t>(kPngMaxDecodedBytes))
            EndWithIoError("cannot read", fileName, "file too large for a PNG heightmap");
        try {
            file.resize(static_cast<size_t>(size));
        } catch (const std::bad_alloc&) {
            EndWithIoError("cannot read", fileName, "not enough memory for the file");
        }
        input.Read(file.data(), file.size());
    }
    PngPicture picture;
    std::string problem;
    if (!ReadPng(file, picture, problem, false)) {
        ReportError("\"" + fileName + "\" cannot be read as PNG: " + problem);
        return false;
    }
    if (picture.ColorType != 0 /* grey */ || (picture.BitDepth != 8 && picture.BitDepth != 16)) {
        ReportError("\"" + fileName + "\" is a " + DescribePng(picture) +
                    " PNG; a heightmap PNG must be 8- or 16-bit grey");
        return false;
    }
    try {
        if (!ReadPng(file, picture, problem)) {
            ReportError("\"" + fileName + "\" cannot be read as PNG: " + problem);
            return false;
        }
    } catch (const std::bad_alloc&) {
        EndWithIoError("cannot read", fileName, "not enough memory for the samples");
    }
    samples = std::move(picture.Samples);
    return true;
}

// The kind of picture or elevation model a file plainly is by its first
// bytes; empty for anything else (raw samples have no signature).
std::string PictureSignature(InputFile& file) {
    uint8_t head[8] = {};
    const int64_t size = file.Size();
    if (size < 4) return {};
    file.ReadAt(0, head, static_cast<size_t>(size < 8 ? size : 8));
    if (head[0] == 0x89 && head[1] == 'P' && head[2] == 'N' && head[3] == 'G') return "a PNG picture";
    if ((head[0] == 'I' && head[1] == 'I' && (head[2] == 42 || head[2] == 43) && head[3] == 0) ||
        (head[0] == 'M' && head[1] == 'M' && head[2] == 0 && (head[3] == 42 || head[3] == 43)))
        return "a TIFF or GeoTIFF";
    if (head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF) return "a JPEG picture";
    if (head[0] == 'P' && head[1] >= '1' && head[1] <= '6' && (head[2] == ' ' || head[2] == '\n' || head[2] == '\r' || head[2] == '\t'))
        return "a netpbm picture";
    return {};
}

// A file read as raw bytes that is plainly a picture gives garbage heights:
// the hint goes to standard error, standard output stays as it is. (A name
// ending in ".png" is decoded as a PNG, not read raw.)
void WarnIfPicture(const std::string& fileName) {
    InputFile file(fileName);
    const std::string kind = PictureSignature(file);
    if (kind.empty()) return;
    WriteLocatedLine("warning",
                     "\"" + fileName + "\" is " + kind +
                         " (by its signature); LOAD2DHEIGHTFIELD_LANDSCAPE reads its bytes as raw samples",
                     DefaultReportPosition(),
                     "LOADHEIGHTMAP '" + fileName + "'; reads it as a height map, fitted to the whole map");
}

// Everything after the accepted count; returns early only where an error
// handler that does not end the program lets it.
void ImportInsideFatalSection() {
    int32_t v[9];
    for (int32_t& value : v) value = IntParam(NextParam());
    const ImportTarget target{v[0], v[1], v[2], v[3], v[4], v[5]};
    const int32_t sx = v[6], sy = v[7], offset = v[8];

    const SampleType* type = FindSampleType(Params(9).ValueText);
    if (!type) ReportError("Supported datatypes: UINT8,INT8,UINT16,INT16  ");
    NextParam();

    const std::string& biasText = Params(10).ValueText;
    const bool autoBias = biasText == "?" || biasText == "AUTO";
    float bias = 0.0f;
    if (autoBias) NextParam();
    else bias = FloatParam(NextParam());
    const float scale = FloatParam(NextParam());

    const TTOKEN fileParam = NextParam();
    if (fileParam.Kind != t_string) {
        ReportError("String expected");
        return;
    }
    if (!type) return;
    const std::string fileName = InFileName(fileParam.ValueText);

    // Without samples nothing is read or imported; the file must still open.
    if (target.NX < 1 || target.NY < 1) {
        InputFile file(fileName);
        return;
    }
    if (!targetinsidemap(target)) {
        ReportError("Destination outside the height map: every target cell must lie in 0..1023");
        return;
    }
    const ByteRange range = SampleBytes(target.NX, target.NY, sx, sy, offset, type->Bytes);
    if (range.First < 0) {
        ReportError("You can't read outside file (before file start)");
        return;
    }
    if (!HasPngEnding(fileName)) WarnIfPicture(fileName);
    std::vector<uint8_t> bytes;
    if (HasPngEnding(fileName)) {
        std::vector<uint8_t> samples;
        if (!ReadPngSamples(fileName, samples)) return;
        if (range.End > static_cast<int64_t>(samples.size())) {
            ReportError("You can't read outside file (after file end)");
            return;
        }
        bytes.assign(samples.begin() + range.First, samples.begin() + range.End);
    } else {
        InputFile file(fileName);
        if (range.End > file.Size()) {
            ReportError("You can't read outside file (after file end)");
            return;
        }
        try {
            bytes.resize(static_cast<size_t>(range.End - range.First));
        } catch (const std::bad_alloc&) {
            EndWithIoError("cannot read", fileName, "not enough memory for the samples");
        }
        file.ReadAt(range.First, bytes.data(), bytes.size());
    }
    const ArrayView source{sx, sy, target.NX, target.NY, bytes.data() + (offset - range.First), type->Kind};
    if (autoBias) bias = static_cast<float>(-samplemean(source));
    Trace(TraceKind::Info, "Calling QN!\n");
    // Standard output stays as it is; the wrap is told beside it.
    if (const int64_t wrapped = wrappedsamples(source, bias, scale); wrapped > 0) {
        WriteLocatedLine("warning",
                         std::to_string(wrapped) + " of " + std::to_string(int64_t{target.NX} * target.NY) +
                             " samples of \"" + fileName + "\" leave the 16-bit height range and are stored wrapped",
                         DefaultReportPosition(),
                         "a smaller scale keeps them: at scale 1 a biased sample must lie within -512..511.99");
    }
    importheightfield(target, source, bias, scale);
}

} // namespace

void RunProcLOAD2DHEIGHTFIELD_LANDSCAPE() {
    BeginCommand("RunProcLOAD2DHEIGHTFIELD_LANDSCAPE");
    if (ParamCount() != 13) {
        ReportWrongList("invalid parameters list");
        return;
    }
    BeginFatalSection();
    ImportInsideFatalSection();
    EndFatalSection();
}

} // namespace qn
