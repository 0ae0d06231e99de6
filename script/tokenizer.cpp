// The scanner: one line of bytes at a time into numbers, strings, identifiers and symbols, with their positions.
#include "script/tokenizer.h"

#include <cmath>
#include <cstddef>
#include <cstring>
#include <exception>
#include <iostream>
#include <string_view>
#include <utility>

#include "base/float_text.h"
#include "base/trace.h"
#include "script/diagnostics.h"

namespace qn {

namespace {

constexpr int kNoChar = -1;         // past the end of the line
constexpr char kEndMarker = '\0';
constexpr int kCtrlZ = 26;
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

struct Tokenizer {
    std::istream* input = nullptr;
    std::string inputName;
    int (*errorProbe)() = nullptr;
    ReadErrorHandler readError = nullptr;
    std::string line;               // current line plus one blank, or the end marker
    std::size_t pos = 0;            // next unread character (0-based)
    bool inputEnded = false;        // the end marker is loaded for this run
    bool endedAtCtrlZ = false;      // ... because a Ctrl-Z (left unread) began a line
    uint64_t lineSerial = 0;        // counts ReadLine calls, to see a line change inside a token
    int32_t lineNumber = 0;         // of the current line; lines read from the input so far
    int32_t endColumn = 1;          // where the input ended: after the last line's text
    int32_t previousTokenLine = 0;
    bool previousTokenSeparator = false;
    bool endByteWarned = false;     // the warning about a byte that ends the script was given
    bool atSourceStart = false;     // the next line is the source's first: a byte-order mark may open it
    TTOKEN tok;
};

Tokenizer T;

// Characters are bytes: compare them as unsigned codes.
int At(std::size_t p) {
    return p < T.line.size() ? static_cast<unsigned char>(T.line[p]) : kNoChar;
}

bool IsDigit(int c) { return c >= '0' && c <= '9'; }
bool IsLetter(int c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool IsIdentChar(int c) { return IsLetter(c) || IsDigit(c) || c == '_'; }
bool IsHexDigit(int c) { return IsDigit(c) || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }
int HexValue(int c) { return IsDigit(c) ? c - '0' : (c | 0x20) - 'a' + 10; }
char UpperCase(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

void LoadEndMarker() {
    T.line.assign(1, kEndMarker);
    T.inputEnded = true;
}

// A source that cannot be read ends like one that has ended, after the report.
void InputFailed(const std::string& reason) {
    T.input->setstate(std::ios::badbit);
    if (T.readError) T.readError(T.inputName, reason);
    LoadEndMarker();
}

std::string ReasonOf(const std::exception& e) {
    if (const auto* failure = dynamic_cast<const std::ios_base::failure*>(&e)) {
        const std::error_code code = failure->code();
        if (code.category() == std::system_category() || code.category() == std::generic_category())
            return std::strerror(code.value());
    }
    return e.what();
}

int32_t Clamp32(std::size_t value) { return value < INT32_MAX ? static_cast<int32_t>(value) : INT32_MAX; }

// The place of the character at p of the current line; at the end marker, the
// place just after the last line read.
SourcePosition PositionAt(std::size_t p) {
    if (T.inputEnded) return {T.lineNumber > 0 ? T.lineNumber : 1, T.lineNumber > 0 ? T.endColumn : 1};
    return {T.lineNumber, Clamp32(p + 1)};
}

void ErrorAt(std::size_t p, std::string_view message, std::string_view hint = {}) {
    ReportError(message, PositionAt(p), hint);
}

std::string IllegalCharText(int c) {
    if (c >= 33 && c <= 126) return std::string("illegal char '") + static_cast<char>(c) + "'";
    return "illegal char (code " + std::to_string(c) + ")";
}

// Decimal text of digits only, at most 2147483647.
bool ConvertDecimal(std::string_view text, int32_t& value) {
    if (text.empty()) return false;
    int64_t v = 0;
    for (char ch : text) {
        int c = static_cast<unsigned char>(ch);
        if (!IsDigit(c)) return false;
        v = v * 10 + (c - '0');
        if (v > INT32_MAX) return false;
    }
    value = static_cast<int32_t>(v);
    return true;
}

// "$" and hex digits, at most FFFFFFFF, kept as the int32 of the same bits.
bool ConvertHex(std::string_view text, int32_t& value) {
    if (text.size() < 2 || text[0] != '$') return false;
    uint64_t v = 0;
    for (char ch : text.substr(1)) {
        int c = static_cast<unsigned char>(ch);
        if (!IsHexDigit(c)) return false;
        v = v * 16 + static_cast<uint64_t>(HexValue(c));
        if (v > UINT32_MAX) return false;
    }
    value = static_cast<int32_t>(static_cast<uint32_t>(v));
    return true;
}

// digits [ "." digits* ] [ ("E"|"e") ["+"|"-"] digits+ ], nothing else. A value
// too large for a double fails; one too small becomes 0 or a denormal.
bool ConvertFloat(std::string_view text, double& value) {
    std::size_t i = 0;
    auto digits = [&] {
        std::size_t from = i;
        while (i < text.size() && IsDigit(static_cast<unsigned char>(text[i]))) ++i;
        return i - from;
    };
    if (digits() == 0) return false;
    if (i < text.size() && text[i] == '.') {
        ++i;
        digits();
    }
    if (i < text.size() && (text[i] == 'E' || text[i] == 'e')) {
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
        if (digits() == 0) return false;
    }
    if (i != text.size()) return false;

    return ReadDecimal(text, value);
}

void ReadNumber(TTOKEN& tok) {
    const std::size_t begin = T.pos;
    const bool hex = At(T.pos) == '$';
    auto numberChar = [hex](int c) { return c == '$' || IsDigit(c) || (hex && (IsLetter(c) || c == '_')); };
    auto skipDigits = [] { while (At(T.pos) == '$' || IsDigit(At(T.pos))) ++T.pos; };

    while (numberChar(At(T.pos))) ++T.pos;
    bool isFloat = false;
    if (!hex) {
        if (At(T.pos) == '.' && At(T.pos + 1) != '.') {
            isFloat = true;
            ++T.pos;
            skipDigits();
        }
        if (At(T.pos) == 'E' || At(T.pos) == 'e') {
            isFloat = true;
            ++T.pos;
            if (At(T.pos) == '+' || At(T.pos) == '-') ++T.pos;
            skipDigits();
        }
    }

    const std::string_view text(T.line.data() + begin, T.pos - begin);
    if (isFloat) {
        tok.Kind = t_flt;
        tok.FloatValue = 0.0;
        if (!ConvertFloat(text, tok.FloatValue)) {
            tok.FloatValue = 0.0;
            ErrorAt(begin, "illegal float const:Can't get value");
        }
    } else {
        tok.Kind = t_int;
        tok.IntValue = 0;
        if (!(hex ? ConvertHex(text, tok.IntValue) : ConvertDecimal(text, tok.IntValue))) {
            tok.IntValue = 0;
            ErrorAt(begin, "illegal integer const:Can't get value");
        }
    }
}

void ReadString(TTOKEN& tok) {
    std::string value;
    bool afterQuoted = false;
    for (;;) {
        const int c = At(T.pos);
        if (c == '#') {
            const std::size_t hash = T.pos;
            ++T.pos;
            TTOKEN code;
            ReadNumber(code);
            if (code.Kind != t_int) {
                ErrorAt(hash, "illegal string constant");
                value.push_back('\0');  // a rejected code still stands for one character
            } else {
                value.push_back(static_cast<char>(static_cast<uint32_t>(code.IntValue) & 0xFFu));
            }
            afterQuoted = false;
        } else if (c == '\'') {
            if (afterQuoted) value.push_back('\'');
            const std::size_t quote = T.pos;
            ++T.pos;
            const std::size_t close = T.line.find('\'', T.pos);
            if (close == std::string::npos) {
                value.append(T.line, T.pos, std::string::npos);
                T.pos = T.line.size();
                ErrorAt(quote, "Unexpected EOL", "a quoted text must be closed with ' on the same line");
                ReadLine();
                break;
            }
            value.append(T.line, T.pos, close - T.pos);
            T.pos = close + 1;
            afterQuoted = true;
        } else {
            break;
        }
    }
    tok.Kind = t_string;
    tok.ValueText = std::move(value);
}

void ReadIdentifier(TTOKEN& tok) {
    const std::size_t begin = T.pos;
    while (IsIdentChar(At(T.pos))) ++T.pos;
    tok.Kind = t_symbol;
    tok.LegalIdent = true;
    tok.ValueText.assign(T.line, begin, T.pos - begin);
    for (char& ch : tok.ValueText) ch = UpperCase(ch);
}

void Symbol(TTOKEN& tok, const char* text, std::size_t length) {
    tok.Kind = t_symbol;
    tok.ValueText.assign(text, length);
    T.pos += length;
}

// The symbol at Pos, or false for a character that starts no token.
bool ReadSymbol(TTOKEN& tok) {
    const int c = At(T.pos);
    const int next = At(T.pos + 1);
    switch (c) {
    case '!': case '(': case ')': case '+': case ',': case '-': case ';':
    case '?': case '@': case '[': case '\\': case ']': case '^': case '|': case '/': {
        const char one = static_cast<char>(c);
        Symbol(tok, &one, 1);
        return true;
    }
    case ':':
        if (next == '=') Symbol(tok, ":=", 2);
        else Symbol(tok, ":", 1);
        return true;
    case '<':
        if (next == '=') Symbol(tok, "<=", 2);
        else if (next == '>') Symbol(tok, "<>", 2);
        else Symbol(tok, "<", 1);
        return true;
    case '>':
        if (next == '=') Symbol(tok, ">=", 2);
        else if (next == '<') Symbol(tok, "<>", 2);
        else Symbol(tok, ">", 1);
        return true;
    case '=':
        if (next == '>') Symbol(tok, ">=", 2);
        else if (next == '<') Symbol(tok, "<=", 2);
        else Symbol(tok, "=", 1);
        return true;
    case '*':
        if (next == '*') Symbol(tok, "**", 2);
        else Symbol(tok, "*", 1);
        return true;
    case '.':
        if (next == '.') Symbol(tok, "..", 2);
        else Symbol(tok, ".", 1);
        return true;
    default:
        return false;
    }
}

void ClearToken(TTOKEN& tok) {
    tok.Kind = t_end;
    tok.ValueText.clear();
    tok.SourceText.clear();
    tok.LegalIdent = false;
    tok.IntValue = 0;
    tok.FloatValue = 0.0;
    tok.Line = 0;
    tok.Column = 0;
}

} // namespace

void SetInput(std::istream& input, std::string name, int (*errorProbe)(), int32_t linesBefore) {
    T.input = &input;
    T.inputName = std::move(name);
    T.errorProbe = errorProbe;
    T.lineNumber = linesBefore;
    T.endColumn = 1;
    T.atSourceStart = linesBefore == 0;
}

bool EndedAtCtrlZ() { return T.endedAtCtrlZ; }

void SetReadErrorHandler(ReadErrorHandler handler) { T.readError = handler; }

int32_t LinesRead() { return T.lineNumber; }
int32_t PreviousTokenLine() { return T.previousTokenSeparator ? 0 : T.previousTokenLine; }

void Init() {
    T.endByteWarned = false;
    T.line.clear();
    T.pos = 0;
    T.inputEnded = false;
    T.endedAtCtrlZ = false;
    T.previousTokenLine = 0;
    ClearToken(T.tok);
    ReadLine();
}

void ReadLine() {
    ++T.lineSerial;
    T.pos = 0;
    if (T.inputEnded) {
        LoadEndMarker();
        return;
    }
    std::streambuf* in = T.input ? T.input->rdbuf() : nullptr;
    if (!in) {
        LoadEndMarker();
        return;
    }
    // Reading the buffer directly skips istream's sentry; flush a tied console
    // output ourselves so that a prompt shows before the input is awaited.
    if (std::ostream* tied = T.input->tie()) tied->flush();

    // A file stream reports a failed read by an exception from its buffer, a
    // stream over a C file by a plain end that only the probe tells apart.
    using Traits = std::char_traits<char>;
    auto endOrError = [] {
        const int error = T.errorProbe ? T.errorProbe() : 0;
        if (error != 0) {
            InputFailed(std::strerror(error));
            return true;
        }
        T.input->setstate(std::ios::eofbit);
        return false;
    };
    try {
        const int first = in->sgetc();
        if (first == Traits::eof()) {
            if (!endOrError()) LoadEndMarker();
            return;
        }
        if (first == kCtrlZ) {  // left unread: the source stays at its end
            T.endedAtCtrlZ = true;
            LoadEndMarker();
            return;
        }
        T.line.clear();
        for (;;) {
            const int c = in->sbumpc();
            if (c == Traits::eof()) {
                if (endOrError()) return;
                break;
            }
            if (c == '\n') break;
            if (c == '\r') {
                if (in->sgetc() == '\n') in->sbumpc();
                break;
            }
            if (T.line.size() == kMaxLineLength) {
                InputFailed("a line is longer than " + std::to_string(kMaxLineLength) + " bytes");
                return;
            }
            T.line.push_back(static_cast<char>(c));
        }
    } catch (const std::exception& e) {
        InputFailed(ReasonOf(e));
        return;
    }
    // Many editors open a UTF-8 file with a byte-order mark; it is no part of
    // the script, and its first byte would end the run as an illegal char.
    if (T.atSourceStart && T.line.starts_with(kByteOrderMark)) T.line.erase(0, kByteOrderMark.size());
    T.atSourceStart = false;
    if (T.lineNumber < INT32_MAX) ++T.lineNumber;
    T.endColumn = Clamp32(T.line.size() + 1);
    T.line.push_back(' ');
    if (T.line == "#eof ") LoadEndMarker();
}

void SkipBlanks() {
    for (;;) {
        const int c = At(T.pos);
        if (c == kNoChar) {
            ReadLine();
        } else if (c >= 1 && c <= 32) {
            ++T.pos;
        } else if (c == '/' && At(T.pos + 1) == '/') {
            ReadLine();
        } else {
            return;
        }
    }
}

void NextToken() {
    TTOKEN& tok = T.tok;
    if (tok.Line > 0) T.previousTokenLine = tok.Line;
    T.previousTokenSeparator = tok.Kind == t_symbol && tok.ValueText == ";";
    ClearToken(tok);
    SkipBlanks();
    const std::size_t start = T.pos;
    const uint64_t serial = T.lineSerial;
    const SourcePosition where = PositionAt(start);
    tok.Line = where.Line;
    tok.Column = where.Column;

    const int c = At(T.pos);
    if (c == 0 || c == 255 || c == kNoChar) {
        // A NUL or 0xFF byte ends the script as the end of input does; a UTF-16
        // or binary file would otherwise seem to run without a fault.
        if (c != kNoChar && !T.inputEnded && !T.endByteWarned) {
            T.endByteWarned = true;
            WriteLocatedLine("warning", std::string("byte ") + (c == 0 ? "0x00" : "0xFF") +
                                            " ends the script here; the rest is not read",
                             PositionAt(T.pos));
        }
        return;  // Pos stays: every later request gives t_end again
    } else if (IsDigit(c) || c == '$') {
        ReadNumber(tok);
    } else if (c == '\'' || c == '#') {
        ReadString(tok);
    } else if (IsLetter(c) || c == '_') {
        ReadIdentifier(tok);
    } else if (!ReadSymbol(tok)) {
        // Standard output keeps the bare message; the located line names the character.
        ReportError("illegal char", where,
                    c == '"' ? "strings are written in single quotes, as in 'view.ppm'" : std::string_view{},
                    IllegalCharText(c));
        return;
    }
    if (T.lineSerial == serial) tok.SourceText.assign(T.line, start, T.pos - start);
}

const TTOKEN& Tok() { return T.tok; }
TTOKEN& MutableTok() { return T.tok; }

void SkipTo(const TTOKEN& target) {
    while (T.tok.Kind != t_end && !TokenEquals(T.tok, target)) NextToken();
}

struct TokenizerPause::Saved {
    Tokenizer run;
};

TokenizerPause::TokenizerPause() : saved_(std::make_unique<Saved>(Saved{T})) {}

TokenizerPause::~TokenizerPause() { T = std::move(saved_->run); }

void TokenizerError(std::string_view message) { ReportError(message, PositionAt(T.pos)); }

bool TokenEquals(const TTOKEN& a, const TTOKEN& b) {
    if (a.Kind != b.Kind) return false;
    switch (a.Kind) {
    case t_end: return true;
    case t_int: return a.IntValue == b.IntValue;
    case t_flt: return a.FloatValue == b.FloatValue;
    default: return a.ValueText == b.ValueText;
    }
}

std::string FormatScientific(double value) {
    const bool negative = std::signbit(value);
    if (std::isnan(value)) return "                    Nan";
    if (std::isinf(value)) return negative ? "                   -Inf" : "                   +Inf";
    std::string out(negative ? "-" : " ");

    // Rounded to 16 significant digits exactly: d.ddddddddddddddde±XX
    const std::string digits = WriteScientific(std::fabs(value), 15);
    const std::string_view text(digits);
    const std::size_t e = text.find('e');
    out.append(text.substr(0, e));
    out.push_back('E');
    out.push_back(text[e + 1]);
    const std::string_view exponent = text.substr(e + 2);
    for (std::size_t n = exponent.size(); n < 3; ++n) out.push_back('0');
    out.append(exponent);
    return out;
}

void PrintToken(const TTOKEN& token) {
    switch (token.Kind) {
    case t_end:
        Trace(TraceKind::Info, "t_end\n");
        break;
    case t_int:
        Trace(TraceKind::Info, "int,value=" + std::to_string(token.IntValue) + '\n');
        break;
    case t_flt:
        Trace(TraceKind::Info, "flt,value=" + FormatScientific(token.FloatValue) + '\n');
        break;
    case t_symbol:
        Trace(TraceKind::Info, std::string("symbol legalident=") + (token.LegalIdent ? "TRUE" : "FALSE") + " vs=\"" + token.ValueText + "\"\n");
        break;
    case t_string:
        Trace(TraceKind::Info, "string, value=\"" + token.ValueText + "\"\n");
        break;
    default:
        Trace(TraceKind::Info, "t_end\n");  // no other kinds exist
        break;
    }
}

} // namespace qn
