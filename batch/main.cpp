// quarlen: runs a scene script without a display, optionally followed by a
// console run of standard input, and exits with a status that tells how the
// run went.
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <unistd.h>

#include "interp/frame_report.h"
#include "interp/interp.h"
#include "interp/video_out.h"
#include "script/diagnostics.h"
#include "shell/arguments.h"
#include "shell/banner.h"
#include "shell/program.h"
#include "shell/startup_script.h"
#include "shell/stop_signals.h"

namespace {

// The help text handed to ApplyCommonOptions. Its exit-status part tells the order main uses
// below: 4, then 5, then 3.
constexpr const char* kUsage =
    "usage: quarlen [options] [script] [-]\n"
    "       quarlen --help | --version\n"
    "\n"
    "Runs a Quarlen scene script without a display and exits.\n"
    "\n"
    "  script         the script to run (default: default.qns)\n"
    "  -              read statements from standard input as a console run, up to\n"
    "                 a line \"#eof\" or the end of input; after a script name, the\n"
    "                 console run follows the script\n"
    "  --quiet, -q    standard output keeps only the errors, warnings, run-time I/O\n"
    "                 errors and statistics; trace and progress lines are dropped\n"
    "  --pictures A-B run the whole script but write only the pictures of the\n"
    "                 RENDERs numbered A to B in the order they run (0 is the\n"
    "                 first); each is byte-identical to the same picture of a full\n"
    "                 run. A alone means A-A, A- means from A to the end.\n"
    "  --frames A-B   the same as --pictures, its old name (the viewers'\n"
    "                 --frames N counts the frames they show)\n"
    "  --threads N    spread the engine's work over N threads, 1 to 256 (default:\n"
    "                 the QN_THREADS environment variable, else all hardware\n"
    "                 threads); the pictures are the same for every count. A bad\n"
    "                 QN_THREADS is named on standard error and all threads are\n"
    "                 used\n"
    "  -C DIR, --chdir DIR\n"
    "                 run as if started in DIR: the script's name and every file\n"
    "                 name in it are taken from DIR (without it, from the current\n"
    "                 folder)\n"
    "  --progress     show the progress line on standard error even when it is not\n"
    "                 a terminal (or with --quiet): frames done (of the path's\n"
    "                 total), frames a second, time left, redrawn in place and\n"
    "                 erased at the end. Without it the line shows only on a\n"
    "                 terminal and not with --quiet\n"
    "  --framerate FPS\n"
    "                 frames a second of videos (.mp4, .webm, .mkv, .gif names),\n"
    "                 over the script's FRAMERATE (default 30)\n"
    "  --stats FILE   write one JSON line per picture written to FILE (created or\n"
    "                 emptied; after -C, in DIR): index, file, width, height,\n"
    "                 bytes, ms (drawing and saving), threads\n"
    "  --version      show \"quarlen VERSION\" and the project's name; with\n"
    "                 --quiet, the version number alone\n"
    "  --help, -h     show this text\n"
    "\n"
    "An option's value follows it as the next argument or after '=' (--pictures\n"
    "2-5, --pictures=2-5); after \"--\" every argument is a script name or '-'.\n"
    "Pictures and other files go where the script's commands put them; a RENDER\n"
    "name ending in .png writes a PNG; one ending in .mp4, .webm, .mkv or .gif\n"
    "streams its frames into a video through the ffmpeg program; any other name\n"
    "writes a P6 pixmap. WRITEHEIGHTMAP and WRITEGROUNDCOLORS write a PNG (16-bit\n"
    "grey, RGB) by the same .png ending, else a PGM and a P6.\n"
    "Every error and warning is also written to standard error with its place,\n"
    "as in: scene.qns:12:8: error: illegal char '\"'\n"
    "\n"
    "Exit status:\n"
    "  0    normal end without reported errors (warnings do not count)\n"
    "  1    fatal script error (in LOAD2DHEIGHTFIELD_LANDSCAPE, or a file that\n"
    "       LOADHEIGHTMAP, LOADGROUNDCOLORS or LOADMAP cannot load); the run stops\n"
    "  2    run-time I/O error: a file or the script that cannot be read or\n"
    "       written (the run stops), or standard output that could not be written\n"
    "  3    script errors were reported\n"
    "  4    the script is missing (the one named, or default.qns)\n"
    "  5    a RENDER wrote no picture (no RENDERPORT before it), or the\n"
    "       --frames range selected no RENDER (a range that runs past the last\n"
    "       RENDER says on standard error how many pictures it wrote)\n"
    "  6    out of memory\n"
    "  64   bad command-line arguments: an unknown option, an option twice or\n"
    "       without its value, a value out of range, a -C folder that cannot be\n"
    "       entered (named on standard error)\n"
    "  128+N  stopped by signal N (SIGINT 2, SIGHUP 1, SIGTERM 15): the picture\n"
    "       being written is dropped and the file it would replace stays\n"
    "  255  the built-in command table failed its self-check\n"
    "A stop (1, 2, 6, 64, 128+N, 255) gives its own status. A run that reaches its end\n"
    "gives 2 if standard output failed, else the first of 4, 5, 3 that applies,\n"
    "else 0.\n";

// The statuses of a run that reaches its end. The others in the usage text (1, 2, 6, 64, 128+N,
// 255) come from stops, not from main's choice.
constexpr int kStatusScriptErrors = 3;
constexpr int kStatusScriptMissing = 4;
constexpr int kStatusNoPicture = 5;

// runScript stays true unless a lone '-' comes without a script before it. firstFrame and
// lastFrame are passed on only when frames is set. frameRate 0 means no --framerate, and main
// passes on only a positive one.
struct Options {
    qn::CommonOptions common;
    bool runScript = true;
    std::string script = "default.qns";
    bool runConsole = false;
    bool quiet = false;
    bool frames = false;
    int32_t firstFrame = 0;
    int32_t lastFrame = INT32_MAX;
    bool progress = false;
    std::optional<std::string> stats;
    double frameRate = 0;
};

// The whole text must be one decimal number that fits int32_t and is not negative. Empty text is
// refused before from_chars, and a value past INT32_MAX fails with result_out_of_range.
bool ParseFrameNumber(std::string_view text, int32_t& value) {
    if (text.empty()) return false;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size() && value >= 0;
}

// "A-B", "A" or "A-": RENDERs A to B, A alone, A to the end.
bool ParseFrameRange(std::string_view text, Options& options) {
    // Worked cases: "2-5" gives 2 and 5; "7" gives 7 and 7; "3-" gives 3 and INT32_MAX. "-4"
    // splits at index 0 into an empty first part and fails. "5-2" parses but fails the final first
    // <= last check.
    const size_t dash = text.find('-');
    if (dash == std::string_view::npos) {
        if (!ParseFrameNumber(text, options.firstFrame)) return false;
        options.lastFrame = options.firstFrame;
        return true;
    }
    if (!ParseFrameNumber(text.substr(0, dash), options.firstFrame)) return false;
    const std::string_view last = text.substr(dash + 1);
    if (last.empty()) options.lastFrame = INT32_MAX;
    else if (!ParseFrameNumber(last, options.lastFrame)) return false;
    return options.firstFrame <= options.lastFrame;
}

// [options] [script] [-] with the options anywhere; exits with status 64 and
// a line naming the argument when they are not.
Options ParseArguments(int argc, char** argv) {
    // Each rule's callback returns an empty string on success, else the reason that
    // qn::ParseArguments reports. The common rules go in first.
    Options options;
    std::vector<qn::OptionRule> rules;
    qn::AddCommonOptionRules(rules, options.common);
    rules.push_back({"--quiet", "-q", {}, [&](std::string_view) {
                         options.quiet = true;
                         return std::string();
                     }});
    // --pictures, and --frames as its old name: one range, given once under either.
    const auto pictures = [&](std::string_view range) {
        // frames is set before the range is parsed, so a second range under either name meets this
        // check. --pictures 1 --frames 2 is refused.
        if (options.frames) return std::string("a range was given already (--pictures or --frames)");
        options.frames = true;
        if (ParseFrameRange(range, options)) return std::string();
        return std::string("give A-B with 0 <= A <= B, A, or A-");
    };
    rules.push_back({"--pictures", {}, "A-B", pictures});
    rules.push_back({"--frames", {}, "A-B", pictures});
    rules.push_back({"--progress", {}, {}, [&](std::string_view) {
                         options.progress = true;
                         return std::string();
                     }});
    rules.push_back({"--framerate", {}, "FPS", [&](std::string_view text) {
                         double fps = 0;
                         const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), fps);
                         // The negated test also refuses "nan", since both comparisons are false
                         // for it. An "inf" fails the <= 1000 bound.
                         if (error != std::errc() || end != text.data() + text.size() || !(fps > 0 && fps <= 1000))
                             return std::string("give the frames a second of videos, more than 0 and at most 1000");
                         options.frameRate = fps;
                         return std::string();
                     }});
    rules.push_back({"--stats", {}, "FILE", [&](std::string_view file) {
                         if (file.empty()) return std::string("give the statistics file's name");
                         options.stats = std::string(file);
                         return std::string();
                     }});
    std::vector<std::string> positional;
    // RefuseArguments ends the run with status 64 and a line naming the argument. So does each
    // later call here.
    if (auto error = qn::ParseArguments(argc, argv, rules, positional)) qn::RefuseArguments("quarlen", *error);
    bool scriptGiven = false;
    // Worked cases: "a.qns -" runs the script, then the console. "-" alone runs only the console.
    // "- a.qns", two script names, or two '-' are refused.
    for (const std::string& arg : positional) {
        if (arg == "-") {
            if (options.runConsole) qn::RefuseArguments("quarlen", {arg, "given twice"});
            options.runConsole = true;
            // With no script before '-', default.qns is not run. A script named earlier still runs
            // before the console.
            options.runScript = scriptGiven;
        } else {
            if (scriptGiven || options.runConsole)
                qn::RefuseArguments("quarlen", {arg, "give at most one script, then '-'"});
            options.script = arg;
            scriptGiven = true;
        }
    }
    return options;
}

} // namespace

int main(int argc, char** argv) {
    // Arguments are parsed and refused before anything starts, so a bad command line starts no
    // module.
    const Options options = ParseArguments(argc, argv);
    qn::ApplyCommonOptions("quarlen", options.common, kUsage, options.quiet);

    // The trace kinds are chosen before any module starts and prints its lines.
    if (options.quiet) qn::ChooseQuietTrace(qn::QuietRun::Batch);
    if (options.frames) qn::SetWrittenFrames(options.firstFrame, options.lastFrame);
    // The line is forced by --progress. Otherwise it needs both no --quiet and standard error on a
    // terminal, where isatty returns 1 only for a terminal.
    qn::SetProgressLine(options.progress || (!options.quiet && isatty(STDERR_FILENO) == 1), stderr);
    if (options.frameRate > 0) qn::SetCommandLineFrameRate(options.frameRate);
    if (options.stats) {
        // The file is opened only after ApplyCommonOptions has run, not during parsing. If it
        // cannot be opened, the run is refused as a bad argument, with the C library's reason.
        std::FILE* stats = std::fopen(options.stats->c_str(), "w");
        if (stats == nullptr) qn::RefuseArguments("quarlen", {"--stats " + *options.stats, std::strerror(errno)});
        qn::SetStatsFile(stats);   // open to the end: the last lines are flushed at shut-down
    }

    // Signal handling is installed before the modules start, so a stop during start-up already
    // goes through it.
    qn::InstallEndingSignals("quarlen");
    qn::SetBannerWaitsForInput(false);
    // Each pair is a start-up and a shut-down function. nullptr marks a module that has only one
    // of the two.
    qn::StartModules({
        {qn::EngineStartUp, qn::EngineShutDown},
        {qn::DiagnosticsStartUp, nullptr},
        {qn::BannerStartUp, qn::BannerShutDown},
        {qn::StartInterpreter, nullptr},
        {nullptr, qn::EndFrameReports},       // the progress line erased on every way out
        {nullptr, qn::EndVideos},             // an open video finished first
    });

    qn::ResetInterpreter();
    bool scriptMissing = false;
    // RunStartUpScript returns false only for a missing script. Even then the console run below
    // still happens when '-' was given.
    if (options.runScript) scriptMissing = !qn::RunStartUpScript(options.script);
    if (options.runConsole) qn::RunConsole();

    // The range check is skipped after a missing script. With only a console run, its report names
    // "<stdin>". True means the range selected no RENDER.
    const bool noFrameSelected =
        !scriptMissing && qn::ReportFrameRangeEnd(options.runScript ? options.script : "<stdin>");

    // The first cause that applies wins. A missing script with script errors gives 4. A RENDER
    // without a picture plus errors gives 5.
    int status = 0;
    if (scriptMissing) status = kStatusScriptMissing;
    else if (qn::RendersWithoutPicture() > 0 || noFrameSelected) status = kStatusNoPicture;
    else if (qn::ErrorCount() > 0) status = kStatusScriptErrors;
    qn::EndProgram(status);
}
