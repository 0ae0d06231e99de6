// LOADHEIGHTMAP: a height-map file of any kind the height reader knows, fitted
// or scaled to height units, resampled to the map and imported whole. Every
// step before the import can fail; the map changes only when all succeeded.
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <new>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "interp/commands.h"
#include "interp/file_io.h"
#include "interp/height_fit.h"
#include "interp/height_grid.h"
#include "interp/height_map_file.h"
#include "interp/loaded_files.h"
#include "interp/netpbm.h"
#include "interp/png.h"
#include "interp/params.h"
#include "script/diagnostics.h"

namespace qn {

namespace {

// The mapping every written height map states: a sample s is s / 64 - 512
// units, so that the 16 bits hold every height step exactly.
constexpr double kWrittenScale = 1.0 / kHeightSteps;
// With 64 steps a unit this is -512. It matches the +32768 that RunProcWriteHeightMap adds, so
// sample 0 is step -32768.
constexpr double kWrittenOffset = -32768.0 / kHeightSteps;

// Six significant digits: 1/64 prints as "0.015625", -512 as "-512" and 1/3 as "0.333333".
std::string Number(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.6g", v);
    return text;
}

} // namespace

// On failure, problem is set and an empty vector is returned. An empty file also gives an empty
// vector, so callers test problem rather than the vector. The size is checked against limit before
// anything is allocated.
std::vector<uint8_t> ReadWholeFile(InputFile& input, int64_t limit, std::string& problem) {
    const int64_t size = input.Size();
    if (size > limit) {
        problem = "file too large (" + std::to_string(size) + " bytes; at most " + std::to_string(limit) + ")";
        return {};
    }
    std::vector<uint8_t> bytes;
    try {
        bytes.resize(static_cast<size_t>(size));
    } catch (const std::bad_alloc&) {
        problem = "not enough memory for the file";
        return {};
    }
    input.Read(bytes.data(), bytes.size());
    return bytes;
}

// A bad_alloc from reading or from fitting becomes the problem text. Kind, Width and Height are
// written only after FitHeights has returned.
bool LoadHeightMapBytes(std::span<const uint8_t> bytes, const std::string& name, const HeightMapping& mapping,
                        HeightMapLoad& load, std::string& problem) {
    HeightGrid grid;
    try {
        if (!ReadHeightGrid(bytes, name, grid, problem)) return false;
        load.Fitted = FitHeights(grid, mapping);
    } catch (const std::bad_alloc&) {
        problem = "not enough memory to load it";
        return false;
    }
    load.Kind = grid.Kind;
    load.Width = grid.Width;
    load.Height = grid.Height;
    return true;
}

std::string DescribeHeightMapLoad(const HeightMapLoad& load, const HeightMapping& mapping) {
    std::string text = load.Kind + ", " + std::to_string(load.Width) + " x " + std::to_string(load.Height) +
                       "; heights " + Number(load.Fitted.Low) + ".." + Number(load.Fitted.High);
    if (load.Fitted.UsedStated) text += " mapped to units as the file states";
    else if (mapping.Fit) text += " fitted to 0.." + Number(kFitTopUnits) + " units";
    else text += " times " + Number(mapping.Scale) + " plus " + Number(mapping.Offset) + " units";
    if (load.Width != kMapSize || load.Height != kMapSize) text += "; triangle filter to 1024 x 1024";
    if (load.Fitted.BlendedX || load.Fitted.BlendedY) text += "; edges blended to wrap";
    if (load.Fitted.NoDataCells > 0)
        text += "; " + std::to_string(load.Fitted.NoDataCells) + " NoData cells at the lowest height";
    return text;
}

// The view describes kMapSize rows of kMapSize int16 samples, so Steps must hold kMapCells values.
// Only FitHeights sizes it that way, so this needs a load from a successful LoadHeightMapBytes.
void ApplyHeightMap(const HeightMapLoad& load) {
    const ImportTarget whole{0, 0, 1, 1, kMapSize, kMapSize};
    // Steps as they are: scale 1/64 makes the import's factor exactly 1.
    const ArrayView steps{2, 2 * kMapSize, kMapSize, kMapSize, const_cast<int16_t*>(load.Fitted.Steps.data()),
                          kElementInt16};
    importheightfield(whole, steps, 0.0f, 1.0f / kHeightSteps);
}

// With only a file the heights are fitted. A second parameter turns the fit off, and the offset
// defaults to 0. FitHeights lets a given scale overrule a PNG's stated mapping. ReportError inside
// the fatal section ends the program, so by EndFatalSection the load is complete and the map has
// not been touched.
void RunProcLoadHeightMap() {
    BeginCommand("RunProcLoadHeightMap");
    const int32_t count = ParamCount();
    if (count < 1 || count > 3 || Params(0).Kind != t_string ||
        (count >= 2 && Params(1).Kind != t_int && Params(1).Kind != t_flt) ||
        (count >= 3 && Params(2).Kind != t_int && Params(2).Kind != t_flt)) {
        ReportError("illegal parameters list for LoadHeightMap: 'file' [, scale [, offset]] expected");
        return;
    }
    HeightMapping mapping;
    if (count >= 2) {
        mapping.Fit = false;
        mapping.Scale = FloatParam(Params(1));
        mapping.Offset = count >= 3 ? FloatParam(Params(2)) : 0.0;
    }
    const std::string name = InFileName(Params(0).ValueText);
    BeginFatalSection();
    std::string problem;
    HeightMapLoad load;
    {
        InputFile input(name);
        const std::vector<uint8_t> bytes = ReadWholeFile(input, kMaxHeightFileBytes, problem);
        if (problem.empty()) LoadHeightMapBytes(bytes, name, mapping, load, problem);
    }
    if (!problem.empty()) ReportError("\"" + name + "\" cannot be loaded as a height map: " + problem);
    EndFatalSection();
    WriteLocatedLine("note", "height map \"" + name + "\": " + DescribeHeightMapLoad(load, mapping),
                     DefaultReportPosition());
    // The range quoted is the 16-bit step range over 64 steps a unit: -32768/64 = -512 and
    // 32767/64 ≈ 511.98.
    if (load.Fitted.Clamped > 0)
        WriteLocatedLine("warning",
                         std::to_string(load.Fitted.Clamped) + " cells of \"" + name +
                             "\" lie beyond the map's height range (-512..511.98 units) and are clamped",
                         DefaultReportPosition(), "a smaller scale keeps them");
    ApplyHeightMap(load);
    NoteLoadedHeights(name);
}

// Each height is shifted by 32768 into an unsigned sample: -32768 becomes 0, 0 becomes 32768 and
// 32767 becomes 65535. Read back with the stated mapping, sample 32768 is 32768/64 - 512 = 0
// units.
void RunProcWriteHeightMap() {
    BeginCommand("RunProcWriteHeightMap");
    if (ParamCount() != 1 || Params(0).Kind != t_string) {
        ReportError("illegal parameters list for WriteHeightMap: 'file' expected");
        return;
    }
    synthesize();   // a world no frame has drawn yet is built first
    const std::string name = OutFileName(Params(0).ValueText);
    const MapCell* map = heightmap();
    const auto rows = [map](int32_t y, uint16_t* samples) {
        const MapCell* row = map + static_cast<int64_t>(y) * kMapSize;
        for (int32_t x = 0; x < kMapSize; ++x) samples[x] = static_cast<uint16_t>(row[x].Height + 32768);
    };
    OutputFile file(name, OutputFile::kCreate);
    if (HasPngEnding(name)) {
        const std::vector<PngText> texts{
            {kHeightUnitsKeyword, "scale " + Number(kWrittenScale) + " offset " + Number(kWrittenOffset)},
            {"Software", "Quarlen WRITEHEIGHTMAP"}};
        EncodePngGrey16(kMapSize, kMapSize, rows, texts, file.Sink());
    } else {
        // The PGM carries no stated mapping, and ReadPgmGrid sets none. So LOADHEIGHTMAP with no
        // scale fits this file to 0..256 units instead of restoring the heights.
        EncodePgm16(kMapSize, kMapSize, rows, file.Sink());
    }
    file.Close();
}

} // namespace qn
