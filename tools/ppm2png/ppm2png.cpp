// ppm2png: converts a P6 picture, as RENDER writes it, into a PNG file
// (8-bit RGB, zlib-compressed, each row filtered with the PNG filter that
// compresses it best by the usual sum-of-magnitudes guess).
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include <zlib.h>

namespace {

struct Picture {
    uint32_t Width = 0;
    uint32_t Height = 0;
    std::vector<uint8_t> Rgb;   // rows top first, 3 bytes a pixel
};

bool IsPpmSpace(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// Reads one header number, skipping white space and "#" comments before it.
bool ReadHeaderNumber(const std::string& data, size_t& pos, uint32_t& value) {
    for (;;) {
        while (pos < data.size() && IsPpmSpace(static_cast<unsigned char>(data[pos]))) ++pos;
        if (pos < data.size() && data[pos] == '#') {
            while (pos < data.size() && data[pos] != '\n' && data[pos] != '\r') ++pos;
            continue;
        }
        break;
    }
    uint64_t v = 0;
    const size_t start = pos;
    while (pos < data.size() && data[pos] >= '0' && data[pos] <= '9') {
        v = v * 10 + static_cast<uint64_t>(data[pos] - '0');
        if (v > 0xFFFFFFFFu) return false;
        ++pos;
    }
    value = static_cast<uint32_t>(v);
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
    if (picture.Width == 0 || picture.Height == 0 || picture.Width > 1u << 24 || picture.Height > 1u << 24) {
        problem = "unsupported picture size";
        return false;
    }
    const uint64_t bytes = uint64_t{picture.Width} * picture.Height * 3;
    if (data.size() - pos < bytes) {
        problem = "pixel data end early";
        return false;
    }
    picture.Rgb.assign(data.begin() + static_cast<std::ptrdiff_t>(pos),
                       data.begin() + static_cast<std::ptrdiff_t>(pos + bytes));
    return true;
}

uint8_t Paeth(int a, int b, int c) {
    const int p = a + b - c;
    const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    if (pa <= pb && pa <= pc) return static_cast<uint8_t>(a);
    return static_cast<uint8_t>(pb <= pc ? b : c);
}

// One scan line with each of the five filters applied; the one whose bytes,
// read as signed, have the smallest sum of magnitudes goes out.
void FilterRow(const uint8_t* row, const uint8_t* above, size_t length, std::vector<uint8_t>& out) {
    constexpr size_t kBpp = 3;
    std::vector<uint8_t> candidate(length);
    std::vector<uint8_t> best;
    uint64_t bestScore = UINT64_MAX;
    uint8_t bestType = 0;
    for (uint8_t type = 0; type < 5; ++type) {
        uint64_t score = 0;
        for (size_t i = 0; i < length; ++i) {
            const int a = i >= kBpp ? row[i - kBpp] : 0;
            const int b = above ? above[i] : 0;
            const int c = above && i >= kBpp ? above[i - kBpp] : 0;
            int predictor = 0;
            switch (type) {
            case 1: predictor = a; break;
            case 2: predictor = b; break;
            case 3: predictor = (a + b) / 2; break;
            case 4: predictor = Paeth(a, b, c); break;
            default: break;
            }
            const uint8_t v = static_cast<uint8_t>(row[i] - predictor);
            candidate[i] = v;
            score += v < 128 ? v : 256 - v;
        }
        if (score < bestScore) {
            bestScore = score;
            bestType = type;
            best = candidate;
        }
    }
    out.push_back(bestType);
    out.insert(out.end(), best.begin(), best.end());
}

void Put32(std::string& out, uint32_t v) {
    out += static_cast<char>(v >> 24);   // PNG numbers are big-endian
    out += static_cast<char>(v >> 16);
    out += static_cast<char>(v >> 8);
    out += static_cast<char>(v);
}

void PutChunk(std::string& out, const char type[4], const uint8_t* data, size_t size) {
    Put32(out, static_cast<uint32_t>(size));
    const size_t start = out.size();
    out.append(type, 4);
    out.append(reinterpret_cast<const char*>(data), size);
    uLong crc = crc32(0L, Z_NULL, 0);
    crc = crc32(crc, reinterpret_cast<const Bytef*>(out.data() + start), static_cast<uInt>(size + 4));
    Put32(out, static_cast<uint32_t>(crc));
}

bool EncodePng(const Picture& picture, std::string& png, std::string& problem) {
    const size_t rowBytes = size_t{picture.Width} * 3;
    std::vector<uint8_t> filtered;
    filtered.reserve((rowBytes + 1) * picture.Height);
    for (uint32_t y = 0; y < picture.Height; ++y) {
        const uint8_t* row = picture.Rgb.data() + y * rowBytes;
        FilterRow(row, y > 0 ? row - rowBytes : nullptr, rowBytes, filtered);
    }
    uLongf compressedSize = compressBound(static_cast<uLong>(filtered.size()));
    std::vector<uint8_t> compressed(compressedSize);
    if (compress2(compressed.data(), &compressedSize, filtered.data(), static_cast<uLong>(filtered.size()),
                  Z_BEST_COMPRESSION) != Z_OK) {
        problem = "compression failed";
        return false;
    }

    png.assign("\x89PNG\r\n\x1a\n", 8);
    uint8_t header[13];
    for (int i = 0; i < 4; ++i) {
        header[i] = static_cast<uint8_t>(picture.Width >> (24 - 8 * i));
        header[4 + i] = static_cast<uint8_t>(picture.Height >> (24 - 8 * i));
    }
    header[8] = 8;    // bits per channel
    header[9] = 2;    // colour type: RGB
    header[10] = 0;   // deflate
    header[11] = 0;   // adaptive filtering
    header[12] = 0;   // no interlace
    PutChunk(png, "IHDR", header, sizeof header);
    PutChunk(png, "IDAT", compressed.data(), compressedSize);
    PutChunk(png, "IEND", nullptr, 0);
    return true;
}

bool ReadFile(const char* name, std::string& data) {
    std::ifstream file(name, std::ios::binary);
    if (!file) return false;
    data.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    return !file.bad();
}

constexpr const char* kUsage =
    "usage: ppm2png INPUT.ppm OUTPUT.png\n"
    "       ppm2png --help\n"
    "\n"
    "Converts a P6 picture with 8-bit channels (as RENDER writes them) into a PNG file.\n";

} // namespace

int main(int argc, char** argv) {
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
    if (!ParsePpm(data, picture, problem) || !EncodePng(picture, png, problem)) {
        std::cerr << "ppm2png: " << argv[1] << ": " << problem << "\n";
        return 1;
    }
    std::ofstream file(argv[2], std::ios::binary | std::ios::trunc);
    if (!file.write(png.data(), static_cast<std::streamsize>(png.size())) || !file.flush()) {
        std::cerr << "ppm2png: cannot write " << argv[2] << ": " << std::strerror(errno) << "\n";
        return 1;
    }
    return 0;
}
