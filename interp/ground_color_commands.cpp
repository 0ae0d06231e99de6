// LOADGROUNDCOLORS and LOADMAP: colour pictures as the ground's colours, alone
// or with their height picture. Everything is read and checked before the
// world changes: a bad file ends the program with nothing half applied.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "interp/commands.h"
#include "interp/file_io.h"
#include "interp/ground_colors.h"
#include "interp/height_map_file.h"
#include "interp/loaded_files.h"
#include "interp/params.h"
#include "interp/png.h"
#include "interp/ppm.h"
#include "script/diagnostics.h"

namespace qn {

namespace {

// The lit switch: 1 (lit) or 0 (unlit); false for anything else.
bool LitSwitch(const TTOKEN& token, bool& lit) {
    if (token.Kind != t_int || (token.IntValue != 0 && token.IntValue != 1)) return false;
    lit = token.IntValue == 1;
    return true;
}

// Inside a fatal section: a file that cannot be read as asked ends the program.
GroundColorLoad ReadGroundColors(const std::string& name) {
    GroundColorLoad load;
    std::string problem;
    {
        InputFile input(name);
        const std::vector<uint8_t> bytes = ReadWholeFile(input, kMaxHeightFileBytes, problem);
        if (problem.empty()) LoadGroundColorBytes(bytes, load, problem);
    }
    if (!problem.empty()) ReportError("\"" + name + "\" cannot be loaded as ground colours: " + problem);
    return load;
}

HeightMapLoad ReadHeightMap(const std::string& name, const HeightMapping& mapping) {
    HeightMapLoad load;
    std::string problem;
    {
        InputFile input(name);
        const std::vector<uint8_t> bytes = ReadWholeFile(input, kMaxHeightFileBytes, problem);
        if (problem.empty()) LoadHeightMapBytes(bytes, name, mapping, load, problem);
    }
    if (!problem.empty()) ReportError("\"" + name + "\" cannot be loaded as a height map: " + problem);
    return load;
}

} // namespace

void RunProcLoadGroundColors() {
    BeginCommand("RunProcLoadGroundColors");
    bool lit = true;
    const int32_t count = ParamCount();
    if (count < 1 || count > 2 || Params(0).Kind != t_string || (count == 2 && !LitSwitch(Params(1), lit))) {
        ReportError("illegal parameters list for LoadGroundColors: 'file' [, lit (1 or 0)] expected");
        return;
    }
    const std::string name = InFileName(Params(0).ValueText);
    BeginFatalSection();
    const GroundColorLoad load = ReadGroundColors(name);
    EndFatalSection();
    WriteLocatedLine("note", "ground colours \"" + name + "\": " + DescribeGroundColorLoad(load, lit), DefaultReportPosition());
    setgroundcolors(load.Colors.data(), lit);
    NoteLoadedColors(name);
}

void RunProcLoadMap() {
    BeginCommand("RunProcLoadMap");
    bool lit = false;
    const int32_t count = ParamCount();
    if (count < 2 || count > 3 || Params(0).Kind != t_string || Params(1).Kind != t_string ||
        (count == 3 && !LitSwitch(Params(2), lit))) {
        ReportError("illegal parameters list for LoadMap: 'colours', 'heights' [, lit (1 or 0)] expected");
        return;
    }
    const std::string colorName = InFileName(Params(0).ValueText);
    const std::string heightName = InFileName(Params(1).ValueText);
    const HeightMapping fit;
    BeginFatalSection();
    const GroundColorLoad colors = ReadGroundColors(colorName);
    const HeightMapLoad heights = ReadHeightMap(heightName, fit);
    if (colors.Width != heights.Width || colors.Height != heights.Height) {
        ReportError("\"" + colorName + "\" is " + std::to_string(colors.Width) + " x " + std::to_string(colors.Height) +
                    " and \"" + heightName + "\" " + std::to_string(heights.Width) + " x " +
                    std::to_string(heights.Height) + ": the colours and heights of a map must be the same size");
    }
    EndFatalSection();
    WriteLocatedLine("note", "ground colours \"" + colorName + "\": " + DescribeGroundColorLoad(colors, lit), DefaultReportPosition());
    WriteLocatedLine("note", "height map \"" + heightName + "\": " + DescribeHeightMapLoad(heights, fit),
                     DefaultReportPosition());
    ApplyHeightMap(heights);
    setgroundcolors(colors.Colors.data(), lit);
    NoteLoadedHeights(heightName);
    NoteLoadedColors(colorName);
}

// The ground seen from above, one pixel per cell, map row 0 the top row: a
// PNG by the name's ending, a P6 otherwise, as RENDER writes its pictures.
void RunProcWriteGroundColors() {
    BeginCommand("RunProcWriteGroundColors");
    if (ParamCount() != 1 || Params(0).Kind != t_string) {
        ReportError("illegal parameters list for WriteGroundColors: 'file' expected");
        return;
    }
    synthesize();   // the landscape, its lights, textures and colour table, if no frame has built them
    std::vector<uint32_t> colors(static_cast<size_t>(kMapCells));
    groundfromabove(colors.data());
    const auto rows = [&colors](int32_t y, uint8_t* rgb) {
        const uint32_t* row = colors.data() + static_cast<size_t>(y) * kMapSize;
        for (int32_t x = 0; x < kMapSize; ++x, rgb += 3) {
            rgb[0] = static_cast<uint8_t>(row[x] >> 16);
            rgb[1] = static_cast<uint8_t>(row[x] >> 8);
            rgb[2] = static_cast<uint8_t>(row[x]);
        }
    };
    const std::string name = OutFileName(Params(0).ValueText);
    OutputFile file(name, OutputFile::kCreate);
    if (HasPngEnding(name)) {
        EncodePngRgb(kMapSize, kMapSize, rows, file.Sink());
    } else {
        const std::string header = P6HeaderText(kMapSize, kMapSize);
        file.Write(reinterpret_cast<const uint8_t*>(header.data()), header.size());
        std::vector<uint8_t> row(static_cast<size_t>(kMapSize) * 3);
        for (int32_t y = 0; y < kMapSize; ++y) {
            rows(y, row.data());
            file.Write(row.data(), row.size());
        }
    }
    file.Close();
}

} // namespace qn
