// Arbitrary text as a start-up script, run by the real interpreter and engine
// in a scratch folder. Program stops (fatal script errors, I/O errors, a port
// that cannot be allocated) end the input, not the fuzzer.
//
// The landscape synthesis of the default settings takes most of a run's time,
// so it is done once: every input starts from the interpreter's reset with the
// synthesised tables and their stage marks put back as the first synthesis
// left them, which is what the reset followed by a synthesis would give. A
// script that changes what a stage depends on clears its mark and rebuilds it.
// The tables (some 30 MB) are put back part by part, only where the last input
// wrote (fuzz/write_watch.h): most inputs write none of them.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "engine/engine.h"
#include "engine/world.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/write_watch.h"
#include "interp/interp.h"
#include "interp/video_out.h"
#include "script/diagnostics.h"
#include "script/tokenizer.h"

namespace {

qn::fuzz::Scratch* scratch = nullptr;

// The engine's synthesised tables and the world fields that the reset leaves
// alone (set once at start-up) or that the synthesis changes.
class FirstSynthesis {
public:
    void Take() {
        static qn::fuzz::WriteWatch watch(&qn::WorldTables(), sizeof(qn::LargeTables));
        watch.SelfCheck();
        tables_ = &watch;
        const qn::WorldState& w = qn::World();
        marks_ = w.Marks;
        seed_ = w.Seed;
        randomState_ = w.RandomState;
        fogTime_ = w.FogTime;
        fogTimeStep_ = w.FogTimeStep;
    }

    // After the interpreter's reset (the engine's init).
    void Restore() {
        tables_->Restore();
        qn::WorldState& w = qn::World();
        const bool fovSet = w.Marks.FovSet;
        w.Marks = marks_;
        w.Marks.FovSet = fovSet;
        w.Seed = seed_;
        w.RandomState = randomState_;
        w.FogTime = fogTime_;
        w.FogTimeStep = fogTimeStep_;
    }

private:
    qn::fuzz::WriteWatch* tables_ = nullptr;
    qn::StageMarks marks_{};
    int32_t seed_ = 0;
    uint32_t randomState_ = 0;
    float fogTime_ = 0.0f;
    float fogTimeStep_ = 0.0f;
};

FirstSynthesis firstSynthesis;

std::vector<qn::TTOKEN> Tokenize(const std::string& text) {
    std::istringstream in(text);
    qn::SetInput(in);
    qn::Init();
    qn::SkipBlanks();
    qn::NextToken();
    std::vector<qn::TTOKEN> tokens;
    while (qn::Tok().Kind != qn::t_end) {
        tokens.push_back(qn::Tok());
        qn::NextToken();
    }
    return tokens;
}

// The items of a parameter list starting at tokens[i], read as the parameter
// reader does: an optional sign before each item, items joined by ",".
std::vector<qn::TTOKEN> ListAt(const std::vector<qn::TTOKEN>& tokens, size_t i) {
    std::vector<qn::TTOKEN> items;
    while (i < tokens.size() && tokens[i].ValueText != ";") {
        if (tokens[i].ValueText == "-" || tokens[i].ValueText == "+") {
            if (++i >= tokens.size()) break;
        }
        items.push_back(tokens[i]);
        if (++i < tokens.size() && tokens[i].ValueText == ",") {
            ++i;
            continue;
        }
        break;
    }
    return items;
}

double Magnitude(const qn::TTOKEN& t) {
    if (t.Kind == qn::t_int) return std::fabs(static_cast<double>(t.IntValue));
    if (t.Kind == qn::t_flt) return std::fabs(t.FloatValue);
    return 0.0;
}

// Keeps each input's work small: a huge render port, far distance or a long
// series of renders is the program's normal (slow, memory-hungry) behaviour,
// not a fault, so such inputs are not run. Ports up to 256 a side still cross
// every byte-sized boundary; the drawing of larger ones took a third of the time.
bool WithinBudget(const std::string& text) {
    const std::vector<qn::TTOKEN> tokens = Tokenize(text);
    constexpr double kMaxPortSide = 256;
    constexpr double kMaxFar = 4096;
    constexpr int kMaxRenders = 6;
    int renders = 0;
    for (size_t i = 0; i < tokens.size(); ++i) {
        // A video starts an ffmpeg process: slow, and a program outside the target.
        if (tokens[i].Kind == qn::t_string && qn::HasVideoEnding(tokens[i].ValueText)) return false;
        if (!tokens[i].LegalIdent) continue;
        const std::string& name = tokens[i].ValueText;
        if (name == "RENDER" && ++renders > kMaxRenders) return false;
        if (name == "FLY") {   // a path's frames are renders too
            const std::vector<qn::TTOKEN> items = ListAt(tokens, i + 1);
            renders += items.empty() ? 1 : static_cast<int>(std::min(Magnitude(items[0]), 1e6));
            if (renders > kMaxRenders) return false;
        }
        if (name == "SUPERSAMPLE") {   // the work grows with the square of the factor
            for (const qn::TTOKEN& item : ListAt(tokens, i + 1))
                if (Magnitude(item) > 2) return false;
        }
        if (name == "RENDERPORT") {
            for (const qn::TTOKEN& item : ListAt(tokens, i + 1))
                if (Magnitude(item) > kMaxPortSide) return false;
        } else if (name == "FAR") {
            for (const qn::TTOKEN& item : ListAt(tokens, i + 1))
                if (!(Magnitude(item) <= kMaxFar)) return false;
        } else if (name == "CAMERA") {
            const std::vector<qn::TTOKEN> items = ListAt(tokens, i + 1);
            if (items.size() >= 5 && !(Magnitude(items[4]) <= kMaxFar)) return false;
        }
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    // The engine keeps its render-port buffers until the next input's init, so
    // libFuzzer's per-input leak check would run nearly every input twice.
    scratch = &qn::fuzz::InitializeScriptTarget(argc, argv, {"-detect_leaks=0"});
    qn::ResetInterpreter();
    qn::synthesize();
    firstSynthesis.Take();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    qn::ResetDiagnostics();
    if (!WithinBudget(text)) return 0;
    scratch->Clear();
    std::istringstream file(text);
    try {
        qn::ResetInterpreter();
        firstSynthesis.Restore();
        qn::RunScriptFile(file);
    } catch (const qn::fuzz::ProgramStop&) {
    }
    return 0;
}
