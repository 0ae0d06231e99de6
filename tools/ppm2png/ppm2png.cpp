// ppm2png: converts a P6 picture, as RENDER writes it, into a PNG file
// (8-bit RGB) with the same encoder RENDER uses for names ending in ".png".
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "interp/png.h"

namespace {

// Once ParsePpm succeeds, Rgb holds exactly Width * Height * 3 bytes, which the row copy in
// EncodePng relies on.
struct Picture {
    uint32_t Width = 0;
    uint32_t Height = 0;
    std::vector<uint8_t> Rgb;   // rows top first, 3 bytes a pixel
};

bool IsPpmSpace(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// Reads one header number, skipping white space and "#" comments before it.
bool ReadHeaderNumber(const std::string& data, size_t& pos, uint32_t& value) {
    // Loops because a comment may be followed by more white space or another comment; the newline
    // ending a comment is consumed as space on the next pass.
    for (;;) {
        while (pos < data.size() && IsPpmSpace(static_cast<unsigned char>(data[pos]))) ++pos;
        if (pos < data.size() && data[pos] == '#') {
            while (pos < data.size() && data[pos] != '\n' && data[pos] != '\r') ++pos;
            continue;
        }
        break;
    }
    // Digits accumulate in 64 bits so the check fires before narrowing: "4294967296" fails on its
    // last digit.
    uint64_t v = 0;
    const size_t start = pos;
    while (pos < data.size() && data[pos] >= '0' && data[pos] <= '9') {
        v = v * 10 + static_cast<uint64_t>(data[pos] - '0');
        if (v > 0xFFFFFFFFu) return false;
        ++pos;
    }
    value = static_cast<uint32_t>(v);
    // False when no digit follows, as in "P6 x", so a missing number is caught here.
    return pos > start;
}

bool ParsePpm(const std::string& data, Picture& picture, std::string& problem) {
    if (data.size() < 2 || data[0] != 'P' || data[1] != '6') {
        problem = "not a P6 picture";
        return false;
    }
    size_t pos = 2;
    uint32_t maxValue = 0;
    if (!ReadHeaderNumber(data, pos, picture.Width) || !ReadHeaderNumber(data, pos, picture.Height) ||
        !ReadHeaderNumber(data, pos, maxValue) || pos >= data.size() ||
        !IsPpmSpace(static_cast<unsigned char>(data[pos]))) {
        problem = "malformed P6 header";
        return false;
    }
    ++pos;   // the single white-space byte that ends the header
    if (maxValue != 255) {
        problem = "only 8-bit channels (maximum value 255) are supported";
        return false;
    }
    // Capping each side at 2^24 keeps the byte count well inside 64 bits and the width and height
    // inside the int32_t casts used for encoding.
    if (picture.Width == 0 || picture.Height == 0 || picture.Width > 1u << 24 || picture.Height > 1u << 24) {
        problem = "unsupported picture size";
        return false;
    }
    // For example, 256 x 1024 needs 786432 bytes; any bytes past them are ignored.
    const uint64_t bytes = uint64_t{picture.Width} * picture.Height * 3;
    // pos was below data.size() before the increment, so this subtraction cannot wrap.
    if (data.size() - pos < bytes) {
        problem = "pixel data end early";
        return false;
    }
    picture.Rgb.assign(data.begin() + static_cast<std::ptrdiff_t>(pos),
                       data.begin() + static_cast<std::ptrdiff_t>(pos + bytes));
    return true;
}

bool EncodePng(const Picture& picture, std::string& png, std::string& problem) {
    try {
        // The first lambda fills the row with the given index from Rgb, top row first; the second
        // appends each encoded chunk to png. Only std::bad_alloc is turned into a problem here.
        qn::EncodePngRgb(static_cast<int32_t>(picture.Width), static_cast<int32_t>(picture.Height),
                         [&](int32_t row, uint8_t* rgb) {
                             const size_t rowBytes = size_t{picture.Width} * 3;
                             std::memcpy(rgb, picture.Rgb.data() + rowBytes * static_cast<size_t>(row), rowBytes);
                         },
                         [&](const uint8_t* data, size_t size) { png.append(reinterpret_cast<const char*>(data), size); });
    } catch (const std::bad_alloc&) {
        problem = "not enough memory";
        return false;
    }
    return true;
}

bool ReadFile(const char* name, std::string& data) {
    std::ifstream file(name, std::ios::binary);
    if (!file) return false;
    data.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    // Reading to the end sets eofbit, so only badbit counts as a read failure.
    return !file.bad();
}

constexpr const char* kUsage =
    "usage: ppm2png INPUT.ppm OUTPUT.png\n"
    "       ppm2png --help\n"
    "\n"
    "Converts a P6 picture with 8-bit channels (as RENDER writes them) into a PNG file.\n";

} // namespace

int main(int argc, char** argv) {
    // Help with exactly one argument goes to standard output with status 0; a wrong argument count
    // prints usage to standard error with status 2.
    if (argc == 2 && (std::string_view(argv[1]) == "--help" || std::string_view(argv[1]) == "-h")) {
        std::cout << kUsage;
        return 0;
    }
    if (argc != 3) {
        std::cerr << kUsage;
        return 2;
    }
    std::string data;
    if (!ReadFile(argv[1], data)) {
        std::cerr << "ppm2png: cannot read " << argv[1] << ": " << std::strerror(errno) << "\n";
        return 1;
    }
    Picture picture;
    std::string problem;
    std::string png;
    // Whichever step fails fills problem; encoding runs only after a successful parse.
    if (!ParsePpm(data, picture, problem) || !EncodePng(picture, png, problem)) {
        std::cerr << "ppm2png: " << argv[1] << ": " << problem << "\n";
        return 1;
    }
    std::ofstream file(argv[2], std::ios::binary | std::ios::trunc);
    // The flush surfaces write errors before the status is chosen.
    if (!file.write(png.data(), static_cast<std::streamsize>(png.size())) || !file.flush()) {
        std::cerr << "ppm2png: cannot write " << argv[2] << ": " << std::strerror(errno) << "\n";
        return 1;
    }
    return 0;
}
