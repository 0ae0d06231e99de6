// Writes the island heightfield that scenes/imported.qns loads: 512 x 512
// samples, rows of constant y, each a little-endian signed 16-bit height in the
// engine's stored steps (64 per height unit), so the scene imports it with
// type INT16, bias 0 and scale 1/64.
//
// A volcano with a summit crater stands on a ridged island; the coast falls to
// height 0, which is also every sample on the border, so the island sits in the
// flat, fog-filled plain of the otherwise empty map. Only integer hashing and
// the exactly rounded operations + - * / and sqrt are used, so every machine
// writes the same bytes and the shipped maps/island.raw can be checked against
// a fresh run byte for byte.
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>

namespace {

constexpr int kSide = 512;
constexpr double kStepsPerUnit = 64.0;

uint32_t Hash(int32_t x, int32_t y, uint32_t layer) {
    uint32_t h = static_cast<uint32_t>(x) * 0x8DA6B343u ^ static_cast<uint32_t>(y) * 0xD8163841u ^ layer * 0xCB1AB31Fu;
    h ^= h >> 16;
    h *= 0x7FEB352Du;
    h ^= h >> 15;
    h *= 0x846CA68Bu;
    h ^= h >> 16;
    return h;
}

double Lattice(int32_t x, int32_t y, uint32_t layer) { return (Hash(x, y, layer) & 0xFFFFFF) / 16777215.0; }

double Fade(double t) { return t * t * t * (t * (t * 6.0 - 15.0) + 10.0); }

// Value noise in 0..1 with a lattice spacing of one unit.
double Noise(double x, double y, uint32_t layer) {
    const double fx = std::floor(x), fy = std::floor(y);
    const int32_t ix = static_cast<int32_t>(fx), iy = static_cast<int32_t>(fy);
    const double tx = Fade(x - fx), ty = Fade(y - fy);
    const double a = Lattice(ix, iy, layer), b = Lattice(ix + 1, iy, layer);
    const double c = Lattice(ix, iy + 1, layer), d = Lattice(ix + 1, iy + 1, layer);
    const double top = a + (b - a) * tx, bottom = c + (d - c) * tx;
    return top + (bottom - top) * ty;
}

// Fractal sum of octaves, normalised to 0..1.
double Fbm(double x, double y, int octaves, double gain, uint32_t layer) {
    double sum = 0.0, amplitude = 1.0, total = 0.0, frequency = 1.0;
    for (int o = 0; o < octaves; ++o) {
        sum += amplitude * Noise(x * frequency, y * frequency, layer + static_cast<uint32_t>(o));
        total += amplitude;
        amplitude *= gain;
        frequency *= 2.0;
    }
    return sum / total;
}

// Sharp crests where the noise crosses its middle: mountain ridges.
double Ridged(double x, double y, int octaves, uint32_t layer) {
    double sum = 0.0, amplitude = 1.0, total = 0.0, frequency = 1.0, weight = 1.0;
    for (int o = 0; o < octaves; ++o) {
        double n = 1.0 - std::fabs(2.0 * Noise(x * frequency, y * frequency, layer + static_cast<uint32_t>(o)) - 1.0);
        n *= n * weight;
        weight = std::clamp(n * 1.6, 0.0, 1.0);   // finer ridges ride on the crests
        sum += amplitude * n;
        total += amplitude;
        amplitude *= 0.5;
        frequency *= 2.0;
    }
    return sum / total;
}

double Smoothstep(double e0, double e1, double x) {
    const double t = std::clamp((x - e0) / (e1 - e0), 0.0, 1.0);
    return t * t * (3.0 - 2.0 * t);
}

// Height in height units at sample (x, y).
double Height(int x, int y) {
    const double px = x, py = y;

    // Island mask: 1 inland, 0 from a wobbly coast outwards, 0 on the whole border.
    const double cx = px - 256.0, cy = py - 256.0;
    const double r = std::sqrt(cx * cx + cy * cy) / 236.0;
    const double coast = r + 0.30 * (Fbm(px / 90.0, py / 90.0, 4, 0.5, 100) - 0.5);
    const double land = Smoothstep(0.98, 0.45, coast) * Smoothstep(255.0, 235.0, std::max(std::fabs(cx), std::fabs(cy)));

    // Rolling hills and ridged mountains across the island.
    const double hills = Fbm(px / 70.0, py / 70.0, 6, 0.5, 200);
    const double ridges = Ridged(px / 110.0, py / 110.0, 6, 300);

    // The volcano: a cone whose summit opens into a crater with a rim.
    const double vx = px - 300.0, vy = py - 215.0;
    const double vd = std::sqrt(vx * vx + vy * vy) + 10.0 * (Fbm(px / 30.0, py / 30.0, 3, 0.5, 400) - 0.5);
    const double cone = 1.0 / (1.0 + (vd / 95.0) * (vd / 95.0));
    const double crater = Smoothstep(22.0, 8.0, vd);

    double h = 6.0 + 26.0 * hills + 44.0 * ridges * Smoothstep(0.95, 0.35, coast);
    h += 78.0 * cone - 24.0 * crater;
    return h * land;
}

void Put16(std::string& out, int16_t value) {
    const uint16_t bits = static_cast<uint16_t>(value);
    out += static_cast<char>(bits & 0xFF);   // little-endian: low byte first
    out += static_cast<char>(bits >> 8);
}

std::string Encode() {
    std::string out;
    out.reserve(static_cast<size_t>(kSide) * kSide * 2);
    for (int y = 0; y < kSide; ++y) {
        for (int x = 0; x < kSide; ++x) {
            const double steps = std::clamp(std::nearbyint(Height(x, y) * kStepsPerUnit), -32768.0, 32767.0);
            Put16(out, static_cast<int16_t>(steps));
        }
    }
    return out;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2 || std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
        std::cout << "usage: heightgen OUTPUT.raw\n"
                     "Writes the 512 x 512 island heightfield (INT16 samples, 64 per height unit)\n"
                     "for LOAD2DHEIGHTFIELD_LANDSCAPE.\n";
        return argc == 2 ? 0 : 2;
    }
    const std::string bytes = Encode();
    std::ofstream file(argv[1], std::ios::binary | std::ios::trunc);
    if (!file.write(bytes.data(), static_cast<std::streamsize>(bytes.size())) || !file.flush()) {
        std::cerr << "heightgen: cannot write " << argv[1] << ": " << std::strerror(errno) << "\n";
        return 1;
    }
    return 0;
}
