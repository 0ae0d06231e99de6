// The web page's engine driver: the calls the page's worker makes into the
// engine and the interpreter, as plain C functions of the WebAssembly module.
// It plays the windowed viewer's part (keys, pitch, pointer steering, the
// status line) and hands each frame over as top-down RGBA bytes for a canvas.
// A stop (a fatal script error, a run-time I/O error, a port that cannot
// exist) comes back to the page as a status instead of ending the module.
#include <emscripten/emscripten.h>
#include <sys/stat.h>

#include <algorithm>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <iostream>
#include <new>
#include <sstream>
#include <string>
#include <vector>

#include "base/io_error.h"
#include "base/stop.h"
#include "engine/engine.h"
#include "engine/key_codes.h"
#include "engine/workers.h"
#include "interp/interp.h"
#include "interp/params.h"
#include "script/diagnostics.h"
#include "shell/program.h"
#include "shell/viewer_keys.h"

namespace qn {
namespace {

// What a stop throws, to be caught where the page's call entered.
struct Stopped {
    int Status;
};

// Pointer steering as the windowed viewer's: the held pointer's offset from
// the centre, scaled by the time since the last steer at ten steers a second,
// and no gap counted as longer than half a second.
constexpr double kSteerReferenceRate = 10.0;
constexpr double kSteerLongestGap = 0.5;

constexpr int kStatusOutOfMemory = 6;    // as the programs' out-of-memory status

struct Driver {
    std::string Output;              // standard output of the last call
    std::string Errors;              // standard error of the last call: located error lines
    std::string Text;                // the last text handed out (status line, help, reproducer)
    std::vector<uint8_t> Rgba;       // the last frame, top row first
    int32_t Width = 0, Height = 0;
    float PointerX = 0, PointerY = 0;   // -1..+1 from the centre, y up
    int32_t Buttons = 0;
    double LastSteer = 0;
    struct {
        float X, Y, Z, Heading, FogTime;
        int32_t Horizon, TexShift;
    } Drawn{};                       // what the last frame was drawn from
};

Driver D;

// Standard output and error go into the driver's texts for as long as it lives.
class Capture {
public:
    Capture() : out_(std::cout.rdbuf(output_.rdbuf())), err_(std::cerr.rdbuf(errors_.rdbuf())) {}
    ~Capture() {
        std::cout.flush();
        std::cout.rdbuf(out_);
        std::cerr.rdbuf(err_);
        D.Output = output_.str();
        D.Errors = errors_.str();
    }
    Capture(const Capture&) = delete;
    Capture& operator=(const Capture&) = delete;

private:
    std::ostringstream output_, errors_;
    std::streambuf* out_;
    std::streambuf* err_;
};

// Runs a call of the page: 0, or the status of the stop that ended it.
template <typename Call>
int Guarded(Call call) {
    Capture capture;
    try {
        call();
        return 0;
    } catch (const Stopped& stop) {
        return stop.Status;
    } catch (const std::bad_alloc&) {
        std::cerr << "out of memory: the browser gives this page no more memory\n";
        return kStatusOutOfMemory;
    } catch (const std::exception& e) {   // what the web build lacks (a PNG encoder) ends the call, not the page
        std::cerr << e.what() << "\n";
        return kIoErrorStatus;
    }
}

void ChangePitch(int32_t rows) { sethorizonoffset(horizonoffset() + rows); }  // the engine clamps it
int32_t PitchStep() { return std::max(D.Height / 20, 1); }

void Steer(double now) {
    const double scale = std::clamp(now - D.LastSteer, 0.0, kSteerLongestGap) * kSteerReferenceRate;
    D.LastSteer = now;
    if (D.Buttons == 0) return;
    pointermove(static_cast<float>(D.PointerX * scale), static_cast<float>(D.PointerY * scale), D.Buttons);
}

// The ImageBuffer (columns from the left, each from the bottom row up, 0x00RRGGBB)
// as a canvas wants it: rows from the top, R G B A bytes.
void CopyFrame() {
    const ArrayView& image = state().ImageBuffer;
    D.Width = image.Width;
    D.Height = image.Height;
    D.Rgba.resize(static_cast<size_t>(D.Width) * D.Height * 4);
    const auto* pixels = static_cast<const uint8_t*>(image.Data);
    for (int32_t x = 0; x < D.Width; ++x) {
        const auto* column = reinterpret_cast<const uint32_t*>(pixels + static_cast<ptrdiff_t>(x) * image.XStep);
        uint8_t* out = D.Rgba.data() + (static_cast<size_t>(D.Height - 1) * D.Width + x) * 4;
        for (int32_t r = 0; r < D.Height; ++r, out -= static_cast<ptrdiff_t>(D.Width) * 4) {
            const uint32_t p = column[r];
            out[0] = static_cast<uint8_t>(p >> 16);
            out[1] = static_cast<uint8_t>(p >> 8);
            out[2] = static_cast<uint8_t>(p);
            out[3] = 255;
        }
    }
}

} // namespace
} // namespace qn

using qn::D;
using qn::Guarded;
using qn::Stopped;

extern "C" {

// Starts the engine and the interpreter with `threads` threads (1 without
// shared memory); 0, or the status of a stop.
EMSCRIPTEN_KEEPALIVE int qn_start(int threads) {
    umask(022);                      // the runtime starts with 0777 and its files would be unreadable
    mkdir("/out", 0755);             // the demo scenes write their pictures there
    qn::SetStopHandler([](int status) { throw qn::Stopped{status}; });
    qn::setworkercount(threads);
    return Guarded([] {
        qn::EngineStartUp();
        qn::DiagnosticsStartUp();
        qn::StartInterpreter();
        qn::ResetInterpreter();
    });
}

// Runs script text as a file of that name (its located errors call it so).
EMSCRIPTEN_KEEPALIVE int qn_run(const char* text, const char* name) {
    return Guarded([&] {
        std::istringstream in{std::string(text)};
        qn::RunScriptFile(in, name);
    });
}

// Back to the state of a fresh start, for a new scene.
EMSCRIPTEN_KEEPALIVE int qn_reset() {
    return Guarded([] {
        qn::ResetDiagnostics();
        qn::ResetInterpreter();
        qn::startmotion();
        qn::sethorizonoffset(0);
    });
}

// A new picture buffer of width x height, as RENDERPORT's, and room for its
// copy; a size the browser's memory cannot hold leaves the old one in place.
EMSCRIPTEN_KEEPALIVE int qn_port(int width, int height) {
    const int32_t oldWidth = qn::state().ImageBuffer.Width, oldHeight = qn::state().ImageBuffer.Height;
    return Guarded([&] {
        try {
            qn::renderport(0, width, height);
            if (qn::state().ImageBuffer.Width != width || qn::state().ImageBuffer.Height != height)
                std::cerr << "a " << width << " x " << height << " picture cannot exist (see the engine output)\n";
            else
                D.Rgba.reserve(static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
        } catch (const std::bad_alloc&) {
            D.Rgba = {};
            std::cerr << "a " << width << " x " << height << " picture needs more memory than the browser gives "
                      << "this page; the picture stays " << oldWidth << " x " << oldHeight << "\n";
            if (oldWidth > 0) qn::renderport(0, oldWidth, oldHeight);
        } catch (const Stopped&) {   // a size the engine refuses outright (its reason is on the output)
            std::cerr << "a " << width << " x " << height << " picture cannot exist; the picture stays " << oldWidth
                      << " x " << oldHeight << "\n";
            if (oldWidth > 0) qn::renderport(0, oldWidth, oldHeight);
            throw;
        }
        qn::NoteRenderPort();
    });
}

// Steers, draws a frame and copies it; the status of a stop, else 0 (-1: no port).
EMSCRIPTEN_KEEPALIVE int qn_frame(double now) {
    if (qn::state().ImageBuffer.Width < 1) return -1;
    return Guarded([&] {
        qn::Steer(now);
        const qn::WorldState& w = qn::state();
        D.Drawn = {w.Camera.X, w.Camera.Y, w.Camera.Z, w.Camera.Heading, w.FogTime, qn::horizonoffset(), w.TexShift};
        qn::renderframe();
        qn::CopyFrame();
    });
}

EMSCRIPTEN_KEEPALIVE const uint8_t* qn_pixels() { return D.Rgba.data(); }
EMSCRIPTEN_KEEPALIVE int qn_width() { return D.Width; }
EMSCRIPTEN_KEEPALIVE int qn_height() { return D.Height; }
EMSCRIPTEN_KEEPALIVE int qn_threads() { return qn::workercount(); }
EMSCRIPTEN_KEEPALIVE const char* qn_output() { return D.Output.c_str(); }
EMSCRIPTEN_KEEPALIVE const char* qn_errors() { return D.Errors.c_str(); }

// A key as the windowed viewer takes it: a character (the letter flight keys
// and the pitch keys translated), or 0 and a PC key code.
EMSCRIPTEN_KEEPALIVE int qn_key(int character, int code) {
    return Guarded([&] {
        if (character == 0) {
            if (code == qn::pc_key::F1) return;   // the page's own help
            qn::keypress(0, code);
            return;
        }
        const auto ch = static_cast<unsigned char>(character);
        if (const auto flight = qn::TranslateAlternativeKey(ch)) {
            qn::keypress(flight->Character, flight->Code);
            return;
        }
        switch (qn::PitchKeyOf(ch)) {
        case qn::PitchKey::Up: qn::ChangePitch(qn::PitchStep()); return;
        case qn::PitchKey::Down: qn::ChangePitch(-qn::PitchStep()); return;
        case qn::PitchKey::Level: qn::sethorizonoffset(0); return;
        case qn::PitchKey::None: break;
        }
        qn::keypress(ch, 0);
    });
}

// The pointer in -1..+1 from the canvas centre (y up) and the held buttons
// (1 left, 2 right, 4 middle); the time held so far steers first.
EMSCRIPTEN_KEEPALIVE void qn_pointer(float x, float y, int buttons, double now) {
    Guarded([&] {
        if (D.Buttons != 0) qn::Steer(now);
        else D.LastSteer = now;
        D.PointerX = x;
        D.PointerY = y;
        D.Buttons = buttons;
    });
}

// The wheel: +1 looks up a step, -1 down.
EMSCRIPTEN_KEEPALIVE void qn_wheel(int direction) { qn::ChangePitch(direction * qn::PitchStep()); }

// The viewers' status line for the given frame rate.
EMSCRIPTEN_KEEPALIVE const char* qn_status(double fps) {
    const qn::WorldState& w = qn::state();
    D.Text = qn::ViewerStatusLine({fps, w.Camera.X, w.Camera.Y, w.Camera.Z,
                                   static_cast<float>(w.Camera.Heading * 57.29577951308232), qn::horizonoffset()});
    return D.Text.c_str();
}

// The windowed viewer's help lines, one to a line.
EMSCRIPTEN_KEEPALIVE const char* qn_help() {
    D.Text.clear();
    for (const std::string& line : qn::ViewerHelpLines(false)) D.Text += line + "\n";
    return D.Text.c_str();
}

// Statements that make quarlen's RENDER draw the last frame again, after the
// same scene: the camera, pitch, texture scale and fog time it was drawn from,
// each float in as many digits as bring back its exact value.
EMSCRIPTEN_KEEPALIVE const char* qn_reproducer() {
    char text[256];
    std::snprintf(text, sizeof text, "CAMERA %.17g, %.17g, %.17g, %.17g;\nHORIZON %" PRId32 ";\nTEXPARAM %" PRId32
                  ";\nFOGT %.17g;\n", D.Drawn.X, D.Drawn.Y, D.Drawn.Z, D.Drawn.Heading, D.Drawn.Horizon,
                  D.Drawn.TexShift, D.Drawn.FogTime);
    D.Text = text;
    return D.Text.c_str();
}

// Where a script's file of this name is read from now (the IN and "@"
// templates applied), so that a dropped map can be put where a statement finds it.
EMSCRIPTEN_KEEPALIVE const char* qn_in_file_name(const char* name) {
    D.Text = qn::InFileName(name);
    return D.Text.c_str();
}

// Milliseconds of a whole landscape synthesis from the current seed, for the benchmark page.
EMSCRIPTEN_KEEPALIVE double qn_time_synthesis() {
    double ms = -1;
    Guarded([&] {
        qn::invalidateall();
        const double start = emscripten_get_now();
        qn::synthesize();
        ms = emscripten_get_now() - start;
    });
    return ms;
}

// Milliseconds of one frame's drawing alone, without the copy for the canvas.
EMSCRIPTEN_KEEPALIVE double qn_time_frame() {
    double ms = -1;
    Guarded([&] {
        const double start = emscripten_get_now();
        qn::renderframe();
        ms = emscripten_get_now() - start;
    });
    return ms;
}

} // extern "C"
