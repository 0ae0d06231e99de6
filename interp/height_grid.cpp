// The height-map reader: the kind from the signature, then the samples as stated.
#include "interp/height_grid.h"

#include <cmath>
#include <cstdio>
#include <limits>

#include "interp/gdal_grid.h"
#include "interp/netpbm.h"
#include "interp/png.h"

namespace qn {

namespace {

// Only the name's characters are lowered, and only the ASCII capitals, so `end` must be given in
// lower case.
bool EndsWith(std::string_view name, std::string_view end) {
    if (name.size() < end.size()) return false;
    for (size_t i = 0; i < end.size(); ++i) {
        char c = name[name.size() - end.size() + i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != end[i]) return false;
    }
    return true;
}

// Called before any buffer is sized by the file. Because && stops early, the product is formed
// only when both sides are at most 65536, so it fits in int64. For example, 8192 x 8192 is exactly
// kMaxHeightCells and passes, while 8193 x 8192 fails on the cell count.
bool SizeAllowed(int64_t width, int64_t height, std::string& problem) {
    if (width <= kMaxHeightSide && height <= kMaxHeightSide && width * height <= kMaxHeightCells) return true;
    problem = "too large: " + std::to_string(width) + " x " + std::to_string(height) + " cells (at most " +
              std::to_string(kMaxHeightCells) + " cells, " + std::to_string(kMaxHeightSide) + " a side)";
    return false;
}

// The kind and size checks run on what the first ReadPng call (last argument false) fills in. Only
// a grey 8- or 16-bit picture of an allowed size reaches the second call.
bool ReadPngGrid(std::span<const uint8_t> file, HeightGrid& grid, std::string& problem) {
    const std::vector<uint8_t> bytes(file.begin(), file.end());
    PngPicture picture;
    if (!ReadPng(bytes, picture, problem, false)) return false;
    if (picture.ColorType != 0 /* grey */ || (picture.BitDepth != 8 && picture.BitDepth != 16)) {
        problem = "a " + DescribePng(picture) + " PNG; a height-map PNG must be 8- or 16-bit grey";
        return false;
    }
    if (!SizeAllowed(picture.Width, picture.Height, problem)) return false;
    if (!ReadPng(bytes, picture, problem)) return false;
    grid.Width = static_cast<int32_t>(picture.Width);
    grid.Height = static_cast<int32_t>(picture.Height);
    const size_t cells = size_t{picture.Width} * picture.Height;
    grid.Values.resize(cells);
    const uint8_t* s = picture.Samples.data();
    if (picture.BitDepth == 8) {
        for (size_t i = 0; i < cells; ++i) grid.Values[i] = s[i];
    } else {
        // Each 16-bit sample is put together low byte first from Samples: the bytes 0x34, 0x12
        // give 0x1234, which is 4660.
        for (size_t i = 0; i < cells; ++i) grid.Values[i] = static_cast<float>(s[2 * i] | s[2 * i + 1] << 8);
    }
    grid.Kind = std::to_string(picture.BitDepth) + "-bit grey PNG";
    grid.Picture = true;
    for (const PngText& text : picture.Texts) {
        double scale = 0.0, offset = 0.0;
        char end = 0;
        // sscanf returns 2 only when both numbers parse and nothing follows them. Any trailing
        // character, even a space or a newline, fills %c and makes the count 3. For example,
        // "scale 0.015625 offset -512" is taken. If several chunks match, the last one wins.
        // Non-finite numbers are ignored.
        if (text.Keyword == kHeightUnitsKeyword &&
            std::sscanf(text.Text.c_str(), "scale %lf offset %lf%c", &scale, &offset, &end) == 2 &&
            std::isfinite(scale) && std::isfinite(offset)) {
            grid.Stated = true;
            grid.StatedScale = scale;
            grid.StatedOffset = offset;
        }
    }
    return true;
}

// ReadNetpbm applies the side and cell bounds itself. A P6 gets past the signature test in
// ReadHeightGrid and is turned down here, so it fails with a grey-only message. Samples are taken
// from the file's bytes through picture.Sample.
bool ReadPgmGrid(std::span<const uint8_t> file, HeightGrid& grid, std::string& problem) {
    NetpbmPicture picture;
    if (!ReadNetpbm(file, kMaxHeightSide, kMaxHeightCells, picture, problem)) return false;
    if (picture.Channels != 1) {
        problem = "a colour (P6) picture; a height map must be grey";
        return false;
    }
    grid.Width = picture.Width;
    grid.Height = picture.Height;
    const size_t cells = size_t(picture.Width) * size_t(picture.Height);
    grid.Values.resize(cells);
    for (size_t i = 0; i < cells; ++i) grid.Values[i] = static_cast<float>(picture.Sample(file, i));
    grid.Kind = std::string(picture.MaxValue > 255 ? "16" : "8") + "-bit grey PGM";
    grid.Picture = true;
    return true;
}

// Square samples, unsigned: n x n bytes, or n x n 16-bit samples low byte first.
bool ReadRawGrid(std::span<const uint8_t> file, HeightGrid& grid, std::string& problem) {
    // The sample width is found only from the size. A size cannot be both m*m and 2*k*k, so at
    // most one width matches. For example, 1,048,576 bytes give 1024 x 1024 8-bit samples, and
    // 2,097,152 bytes give 1024 x 1024 16-bit samples. An empty file matches neither.
    const int64_t size = static_cast<int64_t>(file.size());
    int bytes = 0;
    int64_t side = 0;
    for (int b : {1, 2}) {
        if (size % b != 0) continue;
        const auto n = static_cast<int64_t>(std::llround(std::sqrt(static_cast<double>(size / b))));
        // Checking the neighbours of the rounded square root covers a root that lands one off
        // after double rounding.
        for (int64_t m = n > 0 ? n - 1 : 0; m <= n + 1; ++m)
            if (m > 0 && m * m == size / b) {
                bytes = b;
                side = m;
            }
    }
    if (bytes == 0) {
        problem = std::to_string(size) +
                  " bytes are not a square of 8-bit (n x n bytes) or 16-bit samples (2 x n x n bytes)";
        return false;
    }
    if (!SizeAllowed(side, side, problem)) return false;
    grid.Width = grid.Height = static_cast<int32_t>(side);
    const size_t cells = static_cast<size_t>(side * side);
    grid.Values.resize(cells);
    const uint8_t* s = file.data();
    if (bytes == 1) {
        for (size_t i = 0; i < cells; ++i) grid.Values[i] = s[i];
    } else {
        for (size_t i = 0; i < cells; ++i) grid.Values[i] = static_cast<float>(s[2 * i] | s[2 * i + 1] << 8);
    }
    grid.Kind = std::string(bytes == 1 ? "8" : "16") + "-bit raw samples";
    grid.Picture = true;
    return true;
}

} // namespace

bool HasRawHeightEnding(std::string_view name) { return EndsWith(name, ".raw") || EndsWith(name, ".r16"); }

// The grid is reset both before and after a failure, so a failed read never leaves a partial grid.
// The kind is chosen in this order: PNG signature, Netpbm P5 or P6, a raw name ending, empty, and
// otherwise GDAL. The bytes beat the name, so a ".raw" file that starts like a PNG is read as a
// PNG. An empty ".raw" file gets the raw reader's size message rather than "empty file".
bool ReadHeightGrid(std::span<const uint8_t> file, std::string_view name, HeightGrid& grid, std::string& problem) {
    grid = HeightGrid{};
    bool ok = false;
    if (file.size() >= 8 && file[0] == 0x89 && file[1] == 'P' && file[2] == 'N' && file[3] == 'G') {
        ok = ReadPngGrid(file, grid, problem);
    } else if (HasNetpbmSignature(file, '5') || HasNetpbmSignature(file, '6')) {
        ok = ReadPgmGrid(file, grid, problem);
    } else if (HasRawHeightEnding(name)) {
        ok = ReadRawGrid(file, grid, problem);
    } else if (file.empty()) {
        problem = "empty file";
    } else {
        ok = ReadGdalGrid(file, name, grid, problem);
    }
    if (!ok) grid = HeightGrid{};
    return ok;
}

} // namespace qn
