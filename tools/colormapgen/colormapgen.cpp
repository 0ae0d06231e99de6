// Writes Quarlen's natural colour map: a 256 x 1024 P6 picture that LOADCOLORMAP
// reads as the table's 1024 rows (the picture's top row becomes row 1023).
//
// Rows follow the colour value (about four rows per 64 steps of it, moved by the
// detail bump); columns follow the steepness of the ground. Low rows are wet
// sand and beaches, the middle grass and forest, high rows bare rock and snow;
// steep columns turn to rock. The output is a pure function of the code, so the
// shipped maps/natural.ppm can be checked against a fresh run byte for byte.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

namespace {

struct Rgb {
    double r, g, b;
};

Rgb mix(Rgb a, Rgb b, double t) {
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

double smoothstep(double e0, double e1, double x) {
    double t = std::clamp((x - e0) / (e1 - e0), 0.0, 1.0);
    return t * t * (3.0 - 2.0 * t);
}

// A small integer hash, so the grain of the map is the same on every machine.
double grain(uint32_t row, uint32_t column) {
    uint32_t h = row * 0x9E3779B1u ^ (column + 0x7F4A7C15u) * 0x85EBCA77u;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    h *= 0x297A2D39u;
    h ^= h >> 15;
    return (h & 0xFFFF) / 65535.0 - 0.5;   // -0.5 .. 0.5
}

// Colour bands by height, h from 0 (lowest colour value) to 1 (highest).
struct Band {
    double from;
    Rgb colour;
};
const Band kBands[] = {
    {0.00, {96, 84, 62}},     // wet sand
    {0.08, {150, 132, 96}},   // damp sand
    {0.14, {206, 190, 140}},  // beach
    {0.19, {132, 150, 74}},   // dune grass
    {0.27, {92, 136, 52}},    // meadow
    {0.40, {62, 112, 40}},    // grass
    {0.50, {38, 82, 34}},     // forest
    {0.62, {46, 70, 38}},     // high forest
    {0.70, {104, 98, 84}},    // scree
    {0.80, {128, 122, 114}},  // bare rock
    {0.87, {226, 230, 236}},  // snow line
    {1.00, {250, 252, 255}},  // snow
};

Rgb bandColour(double h) {
    const int n = static_cast<int>(std::size(kBands));
    for (int i = 0; i + 1 < n; ++i) {
        if (h <= kBands[i + 1].from) {
            double t = (h - kBands[i].from) / (kBands[i + 1].from - kBands[i].from);
            return mix(kBands[i].colour, kBands[i + 1].colour, smoothstep(0.0, 1.0, t));
        }
    }
    return kBands[n - 1].colour;
}

Rgb entry(int row, int column) {
    const double h = std::min(row / 1020.0, 1.0);
    Rgb c = bandColour(h);
    // Steep ground shows rock; snow holds on somewhat steeper slopes than grass.
    const double rockFrom = h > 0.85 ? 30.0 : 16.0;
    const double rocky = smoothstep(rockFrom, rockFrom + 26.0, column);
    const Rgb rock = mix(Rgb{112, 104, 92}, Rgb{84, 80, 76}, smoothstep(0.0, 1.0, h));
    if (h > 0.14) c = mix(c, rock, rocky);
    else c = mix(c, Rgb{120, 108, 84}, rocky * 0.6);   // steep shore: packed sand
    const double n = 1.0 + 0.10 * grain(row, column);
    return {c.r * n, c.g * n, c.b * n};
}

uint8_t channel(double v) {
    return static_cast<uint8_t>(std::clamp(std::lround(v), 0L, 255L));
}

std::string encode() {
    std::string out = "P6\n256 1024\n255\n";
    for (int fileRow = 0; fileRow < 1024; ++fileRow) {
        const int row = 1023 - fileRow;   // the first picture row fills the highest table row
        for (int column = 0; column < 256; ++column) {
            Rgb c = entry(row, column);
            out += static_cast<char>(channel(c.r));
            out += static_cast<char>(channel(c.g));
            out += static_cast<char>(channel(c.b));
        }
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2 || std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
        std::cout << "usage: colormapgen OUTPUT.ppm\n"
                     "Writes the natural 256 x 1024 colour map for LOADCOLORMAP.\n";
        return argc == 2 ? 0 : 2;
    }
    const std::string bytes = encode();
    std::ofstream file(argv[1], std::ios::binary | std::ios::trunc);
    if (!file.write(bytes.data(), static_cast<std::streamsize>(bytes.size())) || !file.flush()) {
        std::cerr << "colormapgen: cannot write " << argv[1] << ": " << std::strerror(errno) << "\n";
        return 1;
    }
    return 0;
}
