// Arbitrary bytes as the picture of LOADCOLORMAP, loaded twice (the staging
// table carries over) by the real interpreter in a scratch folder. Program
// stops (I/O errors on short files) end the input, not the fuzzer.
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <sstream>

#include "engine/engine.h"
#include "fuzz/fuzz_support.h"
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
    std::ofstream(std::string("c.ppm"), std::ios::binary).write(reinterpret_cast<const char*>(data), std::streamsize(size));
    std::istringstream script("LOADCOLORMAP 'c.ppm'; LOADCOLORMAP 'c.ppm';");
    qn::fuzz::RunFromDefaults(script);
    return 0;
}
