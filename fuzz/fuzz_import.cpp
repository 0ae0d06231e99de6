// LOAD2DHEIGHTFIELD_LANDSCAPE with fuzzed parameters over a fuzzed file, run
// by the real interpreter in a scratch folder. The input's first bytes choose
// the 13 parameters, the rest is the file. Program stops (the import's fatal
// errors) end the input, not the fuzzer.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "fuzz/fuzz_support.h"
#include "interp/interp.h"
#include "script/diagnostics.h"

namespace {

qn::fuzz::Scratch* scratch = nullptr;

// Mostly values near the map and file sizes, sometimes anything at all.
int32_t Integer(FuzzedDataProvider& in) {
    switch (in.ConsumeIntegralInRange<int>(0, 3)) {
    case 0: return in.ConsumeIntegral<int32_t>();
    case 1: return in.ConsumeIntegralInRange<int32_t>(-4, 4);
    default: return in.ConsumeIntegralInRange<int32_t>(-1100, 1100);
    }
}

// A script number: the reader's "-" supplies the sign; the most negative value
// has no decimal token and is written in hexadecimal.
std::string Text(int32_t v) {
    if (v == INT32_MIN) return "$80000000";
    return v < 0 ? "-" + std::to_string(-int64_t{v}) : std::to_string(v);
}

std::string FloatText(FuzzedDataProvider& in) {
    std::ostringstream text;
    text.precision(9);
    text << in.ConsumeFloatingPointInRange<float>(-70000.0f, 70000.0f);
    return text.str();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    scratch = &qn::fuzz::InitializeScriptTarget(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    int32_t v[9];
    for (int32_t& value : v) value = Integer(in);
    static const char* const kTypes[] = {"UINT8", "INT8", "UINT16", "INT16", "uint16", "'INT16'", "'int8'", "FLOAT"};
    const std::string type = kTypes[in.ConsumeIntegralInRange<int>(0, 7)];
    static const char* const kAutoBias[] = {"AUTO", "?", "auto"};
    const int biasKind = in.ConsumeIntegralInRange<int>(0, 3);
    const std::string bias = biasKind < 3 ? kAutoBias[biasKind] : FloatText(in);
    const std::string scale = FloatText(in);
    const std::vector<uint8_t> file = in.ConsumeRemainingBytes<uint8_t>();

    scratch->Clear();
    std::ofstream("h.raw", std::ios::binary).write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
    std::string statement = "LOAD2DHEIGHTFIELD_LANDSCAPE ";
    for (int32_t value : v) statement += Text(value) + ", ";
    statement += type + ", " + bias + ", " + scale + ", 'h.raw';";

    std::istringstream script(statement);
    qn::fuzz::RunFromDefaults(script);
    return 0;
}
