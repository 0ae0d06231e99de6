// What each command takes and which commands a mistyped name may have meant,
// for the located lines on standard error.
#include "interp/command_help.h"

#include <algorithm>
#include <array>

namespace qn {

namespace {

// One row of kUsages for each command whose parameter list is fixed. Numbers is false for commands
// that take text or a choice, so WrongListText always names each item's kind for them.
struct Usage {
    std::string_view Command;
    std::string_view Takes;
    bool Numbers = true;      // mostly numbers: the count says what was wrong
};

// By the guide's command sections; "number" is any number, "whole number" an integer.
constexpr std::array kUsages{
    Usage{"ABOVELIGHTCOLOR", "3 numbers: red, green, blue"},
    Usage{"CAMERA", "4 or 5 numbers: x, y, height, heading[, far]"},
    Usage{"FAR", "1 number: distance"},
    Usage{"FOGCOLOR", "3 numbers: red, green, blue"},
    Usage{"FOGDT", "1 number: step"},
    Usage{"FOGT", "1 number: time"},
    Usage{"FOV_D", "1 number: angle"},
    Usage{"FOV_H", "1 number: angle"},
    Usage{"FOV_V", "1 number: angle"},
    Usage{"FRAMEDIGITS", "1 whole number: digits, 0 to 10"},
    Usage{"HORIZON", "1 whole number: rows"},
    Usage{"INTERLACING", "1 whole number: step"},
    Usage{"LOAD2DHEIGHTFIELD_LANDSCAPE",
          "13 parameters: x0, y0, dx, dy, nx, ny, sx, sy, offset, type, bias, scale, 'file'"},
    Usage{"LOADCOLORMAP", "1 file name in quotes: 'map.ppm'", false},
    Usage{"RENDER", "nothing, 1 file name in quotes or 1 whole number: ['file' | number]", false},
    Usage{"RENDERPORT", "2 or 3 parameters: [STD | BICONE,] width, height"},
    Usage{"REVERSELIGHTCOLOR", "3 numbers: red, green, blue"},
    Usage{"SETSEED", "1 whole number: seed"},
    Usage{"SUNLIGHTCOLOR", "3 numbers: red, green, blue"},
    Usage{"SUNPOS", "2 numbers: angle, elevation"},
    Usage{"TEXPARAM", "1 whole number: shift"},
    Usage{"WRITEPARAMS", "1 file name in quotes: 'params.txt'", false},
    Usage{"WRITETERRAGENRAW", "no parameters"},
};

// The phrase WrongListText prints for one list item. A symbol that is a legal identifier reads "a
// word", and any other symbol reads "a symbol". Every other token kind, the end token included,
// reads "nothing".
std::string_view KindOf(const TTOKEN& token) {
    switch (token.Kind) {
    case t_int: return "a whole number";
    case t_flt: return "a decimal number";
    case t_string: return "a text in quotes";
    case t_symbol: return token.LegalIdent ? "a word" : "a symbol";
    default: return "nothing";
    }
}

// Slips grow with the name: a long name takes more edits before it means another.
int32_t NearEnough(std::string_view name) { return name.size() <= 4 ? 1 : name.size() <= 8 ? 2 : 3; }

// A linear search for an exact match, case included. It returns null for a name that is not in
// kUsages.
const Usage* UsageOf(std::string_view command) {
    for (const Usage& usage : kUsages)
        if (usage.Command == command) return &usage;
    return nullptr;
}

} // namespace

// An empty view means no usage is known. WrongListText and BadValueText test for this before they
// add anything.
std::string_view CommandTakes(std::string_view command) {
    const Usage* usage = UsageOf(command);
    return usage ? usage->Takes : std::string_view();
}

// The names come back in table order. They are views of string literals, so they stay valid.
std::vector<std::string_view> CommandsWithUsage() {
    std::vector<std::string_view> names;
    for (const Usage& usage : kUsages) names.push_back(usage.Command);
    return names;
}

// With CAMERA and three numbers, the text stops at "got 3", because all items are numbers and
// Numbers is true. With LOADCOLORMAP and one integer, Numbers is false, so ": a whole number" is
// added.
std::string WrongListText(std::string_view command, std::span<const TTOKEN> list) {
    const std::string_view takes = CommandTakes(command);
    if (takes.empty()) return {};
    std::string text = std::string(command) + " takes " + std::string(takes) + "; got " + std::to_string(list.size());
    const bool numbers = std::all_of(list.begin(), list.end(),
                                     [](const TTOKEN& token) { return token.Kind == t_int || token.Kind == t_flt; });
    // UsageOf cannot be null here, because a non-empty takes came from it. An empty list ends at
    // "got 0".
    if (list.empty() || (numbers && UsageOf(command)->Numbers)) return text;
    text += ':';
    for (size_t i = 0; i < list.size(); ++i) text.append(i == 0 ? " " : ", ").append(KindOf(list[i]));
    return text;
}

std::string BadValueText(std::string_view command, std::string_view wanted, const TTOKEN& token,
                         std::string_view used) {
    std::string text(wanted);
    text += " expected, got ";
    text += token.Kind == t_end ? std::string("nothing") : token.SourceText;
    text += "; ";
    text += used;
    text += " is used";
    const std::string_view takes = CommandTakes(command);
    if (!takes.empty()) text.append(" (").append(command).append(" takes ").append(takes).append(")");
    return text;
}

// Memory is three rows of b.size() + 1 values. Each time round the loop, before holds row i-2,
// previous holds row i-1 and current holds row i. For example, "FOGT" to "FOTG" costs 1, as a
// single swap.
int32_t EditDistance(std::string_view a, std::string_view b) {
    // Optimal string alignment: three rows of the dynamic programme.
    std::vector<int32_t> before(b.size() + 1), previous(b.size() + 1), current(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j) previous[j] = static_cast<int32_t>(j);
    for (size_t i = 1; i <= a.size(); ++i) {
        current[0] = static_cast<int32_t>(i);
        for (size_t j = 1; j <= b.size(); ++j) {
            const int32_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
            current[j] = std::min({previous[j] + 1, current[j - 1] + 1, previous[j - 1] + cost});
            // A swap of two neighbours costs one edit from row i-2, two places back, which is why
            // three rows are kept.
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                current[j] = std::min(current[j], before[j - 2] + 1);
        }
        // After the two swaps, previous is row i and before is row i-1. Current holds stale row
        // i-2, which the next pass overwrites in full.
        std::swap(before, previous);
        std::swap(previous, current);
    }
    // For an empty a no row is computed, so the result is row 0, that is b.size().
    return previous[b.size()];
}

std::vector<std::string_view> SimilarNames(std::string_view name, std::span<const std::string_view> table) {
    std::vector<std::string_view> nearest;
    if (name.size() < 3) return nearest;  // too short to tell a slip from another word
    // best starts at the slip threshold and only shrinks, so only the candidates at the smallest
    // distance found survive.
    int32_t best = NearEnough(name);
    for (std::string_view candidate : table) {
        // Single-byte names are never offered, and an exact match is not offered as its own slip.
        if (candidate.size() < 2 || candidate == name) continue;
        // The distance is at least the difference in length: a long word (a
        // megabyte of letters) is passed over without a quadratic table.
        const size_t gap = name.size() > candidate.size() ? name.size() - candidate.size() : candidate.size() - name.size();
        // Checked against the current best, so later candidates face a tighter bound.
        if (gap > static_cast<size_t>(best)) continue;
        const int32_t distance = EditDistance(name, candidate);
        if (distance > best) continue;
        // A closer candidate drops all the farther ones gathered so far.
        if (distance < best) {
            best = distance;
            nearest.clear();
        }
        if (distance == best) nearest.push_back(candidate);
    }
    return nearest;
}

std::string DidYouMean(const std::vector<std::string_view>& names) {
    if (names.empty()) return {};
    std::string text = "; did you mean ";
    for (size_t i = 0; i < names.size(); ++i) {
        // Commas separate the names and " or " comes before the last, so three names read "; did
        // you mean A, B or C?".
        if (i > 0) text += i + 1 == names.size() ? " or " : ", ";
        text.append(names[i]);
    }
    return text + "?";
}

} // namespace qn
