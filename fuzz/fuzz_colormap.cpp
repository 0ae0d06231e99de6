// Arbitrary bytes as the picture of LOADCOLORMAP, as a P6 and as a PNG (the
// command chooses its reader by the name), each loaded over the other (the
// staging table carries over), by the real interpreter in a scratch folder.
// Seeded with whole colour maps of both kinds and depths (fuzz/corpus/
// fuzz_colormap/) and the header words of both (fuzz/colormap.dict): random
// bytes alone rarely get past a header, and the rows behind it were never
// reached. The PNG copy gets its chunks' checksums made right, or libpng would
// refuse nearly every mutation inside a chunk at its CRC. Program stops (I/O
// errors on short files) end the input, not the fuzzer.
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <vector>
#include <sstream>

#include "engine/engine.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/png_checksums.h"
#include "interp/interp.h"
#include "script/diagnostics.h"

namespace {

qn::fuzz::Scratch* scratch = nullptr;

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    scratch = &qn::fuzz::InitializeScriptTarget(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    scratch->Clear();
    std::ofstream("c.ppm", std::ios::binary).write(reinterpret_cast<const char*>(data), std::streamsize(size));
    const std::vector<uint8_t> png = qn::fuzz::WithPngChecksums(data, size);
    std::ofstream("c.png", std::ios::binary).write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
    std::istringstream script("LOADCOLORMAP 'c.ppm'; LOADCOLORMAP 'c.png'; LOADCOLORMAP 'c.ppm';");
    qn::fuzz::RunFromDefaults(script);
    return 0;
}
