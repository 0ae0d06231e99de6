// The current command's parameter store, its call trace, the numeric conversions, the file-name templates.
#include "interp/params.h"

#include <array>
#include <span>
#include <utility>

#include "base/trace.h"
#include "engine/fixed.h"
#include "interp/command_help.h"
#include "interp/commands.h"
#include "interp/file_io.h"
#include "interp/runner.h"
#include "script/diagnostics.h"

namespace qn {

namespace {

struct ParamStore {
    std::array<TTOKEN, kParamSlots> slots;   // value-initialised: end tokens with empty texts
    int32_t count = 0;
    int32_t index = 0;                       // next slot NextParam hands out
};

ParamStore store;

struct Templates {
    std::string at;
    std::string in;
    std::string out;
};

Templates templates;
int32_t renderNumber = 0;
int32_t frameDigits = 0;

const TTOKEN kEndToken{};

// A list that is not a list: what the command then makes of it follows from this one mistake.
void ListBroken(std::string_view message, SourcePosition at, std::string_view hint = {}) {
    ReportError(message, at, hint);
    BreakStatement();
}

// A parameter the list lacks gets the default: a consequence of the count
// error its command has reported, when it has; so is a value whose token was
// already named (a sign without a number).
void ReportBadValue(const TTOKEN& token, std::string_view message, std::string_view wanted) {
    const std::string located = BadValueText(RunningCommand(), wanted, token, "1");
    if (token.Line > 0 && !LocatedInStatement(PositionOf(token))) ReportError(message, PositionOf(token), {}, located);
    else if (token.Line > 0) ReportFollowUpError(message, PositionOf(token), {}, located);
    else ReportFollowUpError(message, DefaultReportPosition(), {}, located);
}

// IN and OUT: "AT" or "@", then a string that becomes the template.
void ReadDirectedTemplate(std::string& target, std::string_view usage) {
    NextToken();
    if (Tok().ValueText != "AT" && Tok().ValueText != "@") {
        ReportError(usage, PositionOf(Tok()));
        return;
    }
    NextToken();
    if (Tok().Kind == t_string) target = Tok().ValueText;
    else ReportError("String expected", PositionOf(Tok()));
    NextToken();
}

} // namespace

const TTOKEN& Params(int32_t i) {
    if (i < 0 || i >= kParamSlots) return kEndToken;
    return store.slots[static_cast<std::size_t>(i)];
}

int32_t ParamCount() { return store.count; }

void ReadParams() {
    Trace(TraceKind::Info, "reading params\n");
    store.index = 0;
    store.count = 0;
    int32_t count = 0;
    while (Tok().Kind != t_end && Tok().ValueText != ";") {
        if (Tok().ValueText == "-") {
            NextToken();
            TTOKEN& tok = MutableTok();
            if (tok.Kind == t_int) tok.IntValue = WrapSub(0, tok.IntValue);  // -$80000000 stays itself
            else if (tok.Kind == t_flt) tok.FloatValue = -tok.FloatValue;
            else ReportError("\"-\" sign not followed by number", PositionOf(tok));
        } else if (Tok().ValueText == "+") {
            NextToken();
            if (Tok().Kind != t_int && Tok().Kind != t_flt) ReportError("\"+\" sign not followed by number", PositionOf(Tok()));
        }
        // The store holds 64 slots: longer lists are read through to their end,
        // so the statement stays whole, but only the first 64 items are kept.
        if (count < kParamSlots) {
            store.slots[static_cast<std::size_t>(count)] = Tok();
            ++count;
        } else if (count == kParamSlots) {
            ReportError("More than 64 parameters, the rest are ignored", PositionOf(Tok()));
            ++count;
        }
        // A forgotten ";" makes the next statement's name an item (FOGT 1 /
        // RENDER 'a'; reads RENDER as an item, then fails at 'a') or the token
        // after an item (FOGT 1 / RENDER; fails at RENDER).
        const TTOKEN item = Tok();
        const int32_t beforeItem = PreviousTokenLine();
        NextToken();
        if (Tok().ValueText == ",") {
            NextToken();
            continue;
        }
        if (Tok().ValueText != ";") {
            std::string hint = item.ValueText == ";" ? std::string() : MissingSeparatorHint(Tok(), item.Line);
            if (hint.empty() && item.ValueText != ";") hint = MissingSeparatorHint(item, beforeItem);
            ListBroken("\",\" or \";\" expected ", PositionOf(Tok()), hint);
        }
        break;
    }
    store.count = count < kParamSlots ? count : kParamSlots;
    // Slots past the list keep their tokens, but not their places: a report
    // about one belongs to the statement, not to where it was once read.
    for (int32_t i = store.count; i < kParamSlots; ++i) {
        store.slots[static_cast<std::size_t>(i)].Line = 0;
        store.slots[static_cast<std::size_t>(i)].Column = 0;
    }
}

void TraceCall(std::string_view traceName) {
    Trace(TraceKind::Info, "interpreter debug: " + std::string(traceName) + " was called\n");
    Trace(TraceKind::Info, "Parameters:\n");
    for (int32_t i = 0; i < store.count; ++i) PrintToken(store.slots[static_cast<std::size_t>(i)]);
    Trace(TraceKind::Info, ".\n");
}

void BeginCommand(std::string_view traceName) {
    NextToken();
    ReadParams();
    TraceCall(traceName);
}

float FloatParam(const TTOKEN& token) {
    if (token.Kind == t_flt) return static_cast<float>(token.FloatValue);
    if (token.Kind == t_int) return static_cast<float>(token.IntValue);
    ReportBadValue(token, "Floating value expected,DANGER,using default=1", "number");
    return 1.0f;
}

int32_t IntParam(const TTOKEN& token) {
    if (token.Kind == t_int) return token.IntValue;
    ReportBadValue(token, "Integer value expected,DANGER,using default=1", "whole number");
    return 1;
}

void ReportWrongList(std::string_view message) {
    const std::span<const TTOKEN> list(store.slots.data(), static_cast<std::size_t>(store.count));
    ReportError(message, DefaultReportPosition(), {}, WrongListText(RunningCommand(), list));
}

TTOKEN NextParam() {
    if (store.index < store.count) return store.slots[static_cast<std::size_t>(store.index++)];
    ReportError("More parameters expected (or internal script error)");
    return TTOKEN{};
}

std::string IntToText(int32_t value) { return std::to_string(value); }

std::string FrameNumberText(int32_t number) {
    std::string text = IntToText(number);
    const std::size_t sign = number < 0 ? 1 : 0;
    const std::size_t digits = text.size() - sign;
    if (frameDigits > 0 && digits < static_cast<std::size_t>(frameDigits))
        text.insert(sign, static_cast<std::size_t>(frameDigits) - digits, '0');
    return text;
}

std::string ApplyNameTemplate(std::string_view tmpl, std::string_view name) {
    constexpr std::size_t kCut = kMaxFileNameLength + 1;
    auto cut = [](std::string text) {
        if (text.size() > kCut) text.resize(kCut);
        return text;
    };
    if (tmpl.empty()) return cut(std::string(name.substr(0, kCut)));
    std::string result;
    bool placed = false;
    std::size_t i = 0;
    while (i < tmpl.size() && result.size() <= kCut) {
        if (tmpl[i] != '%') {
            result += tmpl[i++];
        } else if (i + 1 == tmpl.size()) {
            ++i;                                   // a final "%" marks the end as the place
        } else if (tmpl[i + 1] == '%') {
            result += '%';
            i += 2;
        } else {
            result.append(name.substr(0, kCut));
            result += tmpl[i + 1];
            placed = true;
            i += 2;
        }
    }
    if (!placed && result.size() <= kCut) result.append(name.substr(0, kCut));
    return cut(std::move(result));
}

std::string InFileName(std::string_view name) {
    return ApplyNameTemplate(templates.at, ApplyNameTemplate(templates.in, name));
}

std::string OutFileName(std::string_view name) {
    return ApplyNameTemplate(templates.at, ApplyNameTemplate(templates.out, name));
}

const std::string& AtTemplate() { return templates.at; }
const std::string& InTemplate() { return templates.in; }
const std::string& OutTemplate() { return templates.out; }

int32_t& RenderNumber() { return renderNumber; }

int32_t& FrameDigits() { return frameDigits; }

void ClearParams() {
    store = ParamStore{};
    templates = Templates{};
}

void ClearTemplates() {
    templates = Templates{};
    renderNumber = 0;
    frameDigits = 0;
}

void RunProcAt() {
    NextToken();
    if (Tok().Kind == t_string) templates.at = Tok().ValueText;
    else ReportError("String expected", PositionOf(Tok()));
    NextToken();
}

void RunProcIn() { ReadDirectedTemplate(templates.in, "use \"in@ 'string'\" or \"in at 'string'\""); }

void RunProcOut() { ReadDirectedTemplate(templates.out, "use \"out@ 'string'\" or \"out at 'string'\""); }

} // namespace qn
