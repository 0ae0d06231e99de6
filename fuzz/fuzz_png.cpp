// Arbitrary bytes as a PNG file: the reader on its own (header only, then
// decoded), then the same file as a colour map and as a heightmap of either
// sample size, through the real interpreter in a scratch folder. The reader on
// its own takes the bytes as they are (checksum errors included); the scripts'
// file gets its chunks' checksums made right, so that their loaders see the
// mutations inside chunks. Program stops (the loaders' fatal errors on pictures
// of the wrong kind) end one script, not the fuzzer.
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "fuzz/png_checksums.h"
#include "interp/png.h"

namespace {

qn::fuzz::Scratch* scratch = nullptr;

// Small windows, so that a decoded picture of a few pixels is addressed in full.
constexpr const char* kScripts[] = {
    "LOADCOLORMAP 'p.png';",
    "LOAD2DHEIGHTFIELD_LANDSCAPE 0, 0, 1, 1, 8, 8, 1, 8, 0, UINT8, AUTO, 1, 'p.png';",
    "LOAD2DHEIGHTFIELD_LANDSCAPE 0, 0, 1, 1, 4, 4, 2, 8, 0, UINT16, 0, 0.5, 'p.png';",
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    scratch = &qn::fuzz::InitializeScriptTarget(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<uint8_t> file(data, data + size);
    qn::PngPicture picture;
    std::string problem;
    if (qn::ReadPng(file, picture, problem, false)) (void)qn::DescribePng(picture);
    if (qn::ReadPng(file, picture, problem, true)) (void)qn::DescribePng(picture);

    scratch->Clear();
    const std::vector<uint8_t> png = qn::fuzz::WithPngChecksums(data, size);
    std::ofstream("p.png", std::ios::binary).write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
    for (const char* text : kScripts) {
        std::istringstream script(text);
        qn::fuzz::RunFromDefaults(script);
    }
    return 0;
}
