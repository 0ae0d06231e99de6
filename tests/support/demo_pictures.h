// The golden pictures: what every demo scene writes, as FNV-1a hashes of the
// whole files. Every arithmetic step of the renderer shows in them; a change of
// a hash needs its reason stated in the commit that makes it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qn::test {

struct DemoPicture {
    const char* Name;        // in out/
    uint64_t Hash;           // Fnv1a64 of the file
};

struct DemoScene {
    const char* Script;      // relative to the project folder
    std::vector<DemoPicture> Pictures;   // in the order the scene writes them
};

inline const std::vector<DemoScene>& DemoScenes() {
    const std::vector<DemoPicture> main = {
        {"valley.ppm", 0x547fd342b9b8bdc6ull},
        {"massif.ppm", 0xb414e86b9c4e8ccaull},
        {"mist.ppm", 0x604e3e50ca58b03full},
    };
    static const std::vector<DemoScene> scenes = {
        {"default.qns", main},
        {"scenes/main.qns", main},
        {"scenes/flyover.qns",
         {{"flyover0.ppm", 0xb51ef0fc70ab9b59ull}, {"flyover1.ppm", 0x0c6f0856c97775fbull},
          {"flyover2.ppm", 0x7fa36acf317f123cull}, {"flyover3.ppm", 0xe1ebd50228de2ac5ull},
          {"flyover4.ppm", 0x49f78baad8da8c51ull}, {"flyover5.ppm", 0xfae7fecee1ec7f7full},
          {"flyover6.ppm", 0xf4e950c859767044ull}, {"flyover7.ppm", 0xa34d70fdb423ea2cull},
          {"flyover8.ppm", 0x620bb1ba851e4e54ull}, {"flyover9.ppm", 0xcbbcb057de8d86eaull}}},
        {"scenes/imported.qns", {{"island.ppm", 0xb9d47cd335d9f031ull}, {"crater.ppm", 0xf3173ece54062f6bull}}},
        {"scenes/defaultmap.qns",
         {{"winter_snowfield.ppm", 0x5d04dcde58af1650ull}, {"winter_hills.ppm", 0xf91028a8b131f6e7ull}}},
        {"scenes/ownworld.qns", {{"ownworld.ppm", 0x07fa9caa8908b631ull}}},   // a colour per cell, unlit, no clouds
        {"scenes/elevation.qns", {{"highlands.ppm", 0x7b724f6a02f9463eull}}},  // a GeoTIFF the build writes, no clouds
    };
    return scenes;
}

// The golden hash of a picture of the scene; 0 when the table has none.
inline uint64_t GoldenHash(std::string_view script, std::string_view picture) {
    for (const DemoScene& scene : DemoScenes())
        if (scene.Script == script)
            for (const DemoPicture& p : scene.Pictures)
                if (p.Name == picture) return p.Hash;
    return 0;
}

inline uint64_t Fnv1a64(std::string_view bytes) {
    uint64_t h = 14695981039346656037ull;
    for (unsigned char c : bytes) {
        h ^= c;
        h *= 1099511628211ull;
    }
    return h;
}

} // namespace qn::test
