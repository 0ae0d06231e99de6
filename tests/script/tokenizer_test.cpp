// Every token kind, illegal input, positions, long lines and read errors of the tokenizer.
#include <gtest/gtest.h>

#include <cerrno>
#include <ios>
#include <random>
#include <sstream>
#include <streambuf>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "script/diagnostics.h"
#include "script/tokenizer.h"
#include "support/capture.h"

namespace qn {
namespace {

using namespace std::string_literals;
using test::CaptureTrace;

// Starts a run the way the statement loop does and collects every token's trace
// line, with the reports in between, until t_end. Each token consumes at least
// one character, so a run over n bytes never needs more than n + 1 tokens.
std::string TraceRun(std::istream& in, std::size_t maxTokens) {
    // SetInput binds the stream; Init, SkipBlanks and NextToken then prime the first token in the
    // order the statement loop uses. Skipping a step would start the run on stale tokenizer state.
    SetInput(in);
    return CaptureTrace([&] {
        Init();
        SkipBlanks();
        NextToken();
        // The bound allows maxTokens + 1 tokens. If t_end never comes, "<no t_end>" is written, so
        // the trace comparison fails instead of the test hanging.
        for (std::size_t i = 0; i <= maxTokens; ++i) {
            PrintToken(Tok());
            if (Tok().Kind == t_end) return;
            NextToken();
        }
        std::cout << "<no t_end>\n";
    });
}

std::string Trace(const std::string& text) {
    std::istringstream in(text);
    // One token per byte plus t_end: an input of n bytes gets n + 1 tokens.
    return TraceRun(in, text.size() + 1);
}

// The tokens of one run, texts and values included.
std::vector<TTOKEN> Tokens(const std::string& text) {
    std::istringstream in(text);
    SetInput(in);
    std::vector<TTOKEN> tokens;
    CaptureTrace([&] {
        Init();
        SkipBlanks();
        NextToken();
        // The size guard stops a tokenizer that never reaches t_end. Reports raised along the way
        // are captured and dropped.
        while (Tok().Kind != t_end && tokens.size() <= text.size()) {
            tokens.push_back(Tok());
            NextToken();
        }
    });
    return tokens;
}

class TokenizerTest : public ::testing::Test {
protected:
    // Diagnostics are reset on both sides so that the expected report numbers start at 1.
    void SetUp() override { ResetDiagnostics(); }
    void TearDown() override { ResetDiagnostics(); }
};

struct TraceCase {
    std::string input;
    std::string expected;
};

void CheckTraces(const std::vector<TraceCase>& cases) {
    for (const TraceCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << "input: \"" << c.input << "\"");
        // The reset is repeated for each case, so every expected Err starts again from number 1.
        ResetDiagnostics();
        EXPECT_EQ(Trace(c.input), c.expected);
    }
}

// These build the exact trace lines. Sym is a symbol with LegalIdent false, Ident one with
// LegalIdent true; identifier values are given in upper case because the tokenizer upper-cases
// them.
std::string Sym(const std::string& v) { return "symbol legalident=FALSE vs=\"" + v + "\"\n"; }
std::string Ident(const std::string& v) { return "symbol legalident=TRUE vs=\"" + v + "\"\n"; }
std::string Int(const std::string& v) { return "int,value=" + v + "\n"; }
// Float values are given in the 23-character scientific form checked by ScientificForm, with a
// blank in place of the plus sign.
std::string Flt(const std::string& v) { return "flt,value=" + v + "\n"; }
std::string Str(const std::string& v) { return "string, value=\"" + v + "\"\n"; }
std::string Err(int n, const std::string& m) { return "Error [No. " + std::to_string(n) + "]  :" + m + "\n"; }
const std::string End = "t_end\n";
const std::string IntErr = "illegal integer const:Can't get value";
const std::string FltErr = "illegal float const:Can't get value";

TEST_F(TokenizerTest, LinesCommentsAndEndOfInput) {
    // A line "#eof" ends the input. Ctrl-Z ends it at the start of a line but is a blank in
    // mid-line. "//" starts a comment to the end of the line, while a lone "/" is a symbol. CR, LF
    // and CR LF all end lines, and the 0x7f after the blanks 0x01 and 0x1f is an illegal char.
    CheckTraces({
        {"", End},
        {"\n\n   \t\n", End},
        {"#eof\nRENDER;", End},
        {"a\n#eof\nb", Ident("A") + End},
        // Only the exact line "#eof" ends the input; these are script text.
        {"#eof \nx", Err(1, FltErr) + Err(2, "illegal string constant") + Str("\0"s) + Ident("OF") + Ident("X") + End},
        {"#EOF", Err(1, FltErr) + Err(2, "illegal string constant") + Str("\0"s) + Ident("OF") + End},
        {" #eof", Err(1, FltErr) + Err(2, "illegal string constant") + Str("\0"s) + Ident("OF") + End},
        {"\x1a" "RENDER;", End},
        {"a\n\x1a" "b", Ident("A") + End},
        {"a\x1a" "b", Ident("A") + Ident("B") + End},
        {"RENDER;//x\nFAR;", Ident("RENDER") + Sym(";") + Ident("FAR") + Sym(";") + End},
        {"// only a comment", End},
        {"a/b", Ident("A") + Sym("/") + Ident("B") + End},
        {"a//b\nc", Ident("A") + Ident("C") + End},
        {"a\rb\r\nc\n\rd", Ident("A") + Ident("B") + Ident("C") + Ident("D") + End},
        {"a\x01\x1f\x7f", Ident("A") + Err(1, "illegal char") + End},
    });
}

// Every token knows where it starts, as the located lines on standard error
// show it: the line counted over every kind of line end (LF, CR, CR LF; LF CR
// is two), the column in bytes across tabs, comments and strings.
TEST_F(TokenizerTest, TokensKnowTheirLineAndColumn) {
    // The expected positions are 1-based (line, column) pairs, one per token, in order.
    struct Case {
        std::string input;
        std::vector<std::pair<int32_t, int32_t>> positions;
    };
    const std::vector<Case> cases = {
        {"a b\nc", {{1, 1}, {1, 3}, {2, 1}}},
        {"a\r\n b\r  c\n\rd", {{1, 1}, {2, 2}, {3, 3}, {5, 1}}},
        {"\ta\t b", {{1, 2}, {1, 5}}},
        {"x // y 'z\n  w // \"\r\nv", {{1, 1}, {2, 3}, {3, 1}}},
        {"'it''s' q", {{1, 1}, {1, 9}}},
        {"'a'#13#10'b' c", {{1, 1}, {1, 14}}},
        {"'a // \"b' c", {{1, 1}, {1, 11}}},
        {"1.5e3 $FF\r\n-2;", {{1, 1}, {1, 7}, {2, 1}, {2, 2}, {2, 3}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "input: \"" << c.input << "\"");
        std::vector<std::pair<int32_t, int32_t>> positions;
        for (const TTOKEN& token : Tokens(c.input)) positions.emplace_back(token.Line, token.Column);
        EXPECT_EQ(positions, c.positions);
    }
}

TEST_F(TokenizerTest, Symbols) {
    // Two-character symbols are taken greedily. "=>", "=<" and "><" come out as ">=", "<=" and
    // "<>"; "::" is two ":", and "***" is "**" then "*". "<=>" is "<=" then ">", and "-5" is a
    // minus sign before an int, never a negative constant.
    CheckTraces({
        {"! ( ) + , - ; ? @ [ \\ ] ^ |",
         Sym("!") + Sym("(") + Sym(")") + Sym("+") + Sym(",") + Sym("-") + Sym(";") + Sym("?") + Sym("@") +
             Sym("[") + Sym("\\") + Sym("]") + Sym("^") + Sym("|") + End},
        {":= : :: ** * *** .. . ...",
         Sym(":=") + Sym(":") + Sym(":") + Sym(":") + Sym("**") + Sym("*") + Sym("**") + Sym("*") + Sym("..") +
             Sym(".") + Sym("..") + Sym(".") + End},
        {"=> =< >< << <> <= >= = < >",
         Sym(">=") + Sym("<=") + Sym("<>") + Sym("<") + Sym("<") + Sym("<>") + Sym("<=") + Sym(">=") + Sym("=") +
             Sym("<") + Sym(">") + End},
        {"<=>", Sym("<=") + Sym(">") + End},
        {"-5", Sym("-") + Int("5") + End},
        {"in@'x'", Ident("IN") + Sym("@") + Str("x") + End},
    });
}

TEST_F(TokenizerTest, IllegalCharactersEndTheRun) {
    // Each illegal character is reported once and ends the run, so " b" and the next line "c" are
    // never read.
    for (const std::string& c : {"\""s, "%"s, "&"s, "`"s, "{"s, "}"s, "~"s, "\x7f"s, "\x80"s, "\xfe"s}) {
        SCOPED_TRACE(static_cast<int>(static_cast<unsigned char>(c[0])));
        ResetDiagnostics();
        EXPECT_EQ(Trace("a " + c + " b\nc"), Ident("A") + Err(1, "illegal char") + End);
    }
    // Inside quotes, codes 0 and 255 are ordinary string bytes and are kept.
    CheckTraces({
        // Codes 0 and 255 end the run without a report, wherever a token would begin.
        {"a\xff" "b", Ident("A") + End},
        {"a\0b"s, Ident("A") + End},
        {"\0"s, End},
        {"'a\0b\xff'"s, Str("a\0b\xff"s) + End},
    });
}

// Each byte on its own between two letters, by its class: codes 1 to 32 are
// blanks that part the letters, the illegal ones stop the run with a report,
// 0 and 255 stop it silently. One case per byte, so that no byte of one class
// can pass as another.
TEST_F(TokenizerTest, EachBlankAndIllegalByteByItself) {
    // The printable characters that are illegal; bytes from 127 up, except 255, are illegal as
    // well.
    const std::string illegal = "\"%&`{}~";
    int blanks = 0, illegals = 0;
    for (int code = 0; code < 256; ++code) {
        const char c = static_cast<char>(code);
        std::string expected;
        // Classes are checked in order: 0 and 255, then blanks 1 to 32, then illegal. Anything
        // else is skipped.
        if (code == 0 || code == 255) expected = Ident("A") + End;
        else if (code <= 32) expected = Ident("A") + Ident("B") + End, ++blanks;
        else if (code >= 127 || illegal.find(c) != std::string::npos) expected = Ident("A") + Err(1, "illegal char") + End, ++illegals;
        else continue;                             // letters, digits and symbols: the other tests
        SCOPED_TRACE(code);
        ResetDiagnostics();
        EXPECT_EQ(Trace("a"s + c + "b"), expected);
    }
    // The counts prove that each class has exactly the expected members: codes 1..32 make 32
    // blanks, and 7 printables plus codes 127..254 make 135 illegals.
    EXPECT_EQ(blanks, 32);
    EXPECT_EQ(illegals, 7 + 128);
}

// The illegal char is not consumed, so a second NextToken on it reports it again as error No. 2
// and then yields t_end.
TEST_F(TokenizerTest, IllegalCharIsReportedAgainOnEveryRequest) {
    std::istringstream in("\"");
    SetInput(in);
    const std::string out = CaptureTrace([] {
        Init();
        SkipBlanks();
        NextToken();
        NextToken();
        PrintToken(Tok());
    });
    EXPECT_EQ(out, Err(1, "illegal char") + Err(2, "illegal char") + End);
}

TEST_F(TokenizerTest, Identifiers) {
    // Identifiers may hold letters, digits and underscores and are upper-cased; a dot splits them
    // into two identifiers around a "." symbol.
    CheckTraces({
        {"abc_1", Ident("ABC_1") + End},
        {"_x9 Render rEnDeR", Ident("_X9") + Ident("RENDER") + Ident("RENDER") + End},
        {"a.b", Ident("A") + Sym(".") + Ident("B") + End},
    });
}

TEST_F(TokenizerTest, Numbers) {
    // Decimal ints above 2147483647 report an error and give 0. Hex ints take 32 bits and wrap, so
    // $FFFFFFFF is -1; nine significant hex digits overflow. "12abc" and "0x1F" split into an int
    // and an identifier. Exponent overflow (1e400) is an error, but underflow (1e-400) silently
    // gives 0.
    CheckTraces({
        {"0 7 00012", Int("0") + Int("7") + Int("12") + End},
        {"2147483647", Int("2147483647") + End},
        {"2147483648", Err(1, IntErr) + Int("0") + End},
        {"99999999999999999999999", Err(1, IntErr) + Int("0") + End},
        {"$ff $FF $0 $7FFFFFFF", Int("255") + Int("255") + Int("0") + Int("2147483647") + End},
        {"$FFFFFFFF $80000000 $00000000000001", Int("-1") + Int("-2147483648") + Int("1") + End},
        {"$100000000", Err(1, IntErr) + Int("0") + End},
        {"$", Err(1, IntErr) + Int("0") + End},
        {"$fg", Err(1, IntErr) + Int("0") + End},
        {"$f_f", Err(1, IntErr) + Int("0") + End},
        {"$$1", Err(1, IntErr) + Int("0") + End},
        {"1$2", Err(1, IntErr) + Int("0") + End},
        {"$ff.5", Int("255") + Sym(".") + Int("5") + End},
        {"12abc", Int("12") + Ident("ABC") + End},
        {"0x1F", Int("0") + Ident("X1F") + End},
        {"1..5", Int("1") + Sym("..") + Int("5") + End},
        {".5", Sym(".") + Int("5") + End},
        {"1.5", Flt(" 1.500000000000000E+000") + End},
        {"1.", Flt(" 1.000000000000000E+000") + End},
        {"1.;", Flt(" 1.000000000000000E+000") + Sym(";") + End},
        {"1e5 1E+5 1.e5", Flt(" 1.000000000000000E+005") + Flt(" 1.000000000000000E+005") +
                              Flt(" 1.000000000000000E+005") + End},
        {"2.5e-3", Flt(" 2.500000000000000E-003") + End},
        {"1.5.5", Flt(" 1.500000000000000E+000") + Sym(".") + Int("5") + End},
        {"1e", Err(1, FltErr) + Flt(" 0.000000000000000E+000") + End},
        {"1e+", Err(1, FltErr) + Flt(" 0.000000000000000E+000") + End},
        {"1e+;", Err(1, FltErr) + Flt(" 0.000000000000000E+000") + Sym(";") + End},
        {"1ex", Err(1, FltErr) + Flt(" 0.000000000000000E+000") + Ident("X") + End},
        {"1e5x", Flt(" 1.000000000000000E+005") + Ident("X") + End},
        {"1.$5", Err(1, FltErr) + Flt(" 0.000000000000000E+000") + End},
        {"1e$5", Err(1, FltErr) + Flt(" 0.000000000000000E+000") + End},
        {"1e400", Err(1, FltErr) + Flt(" 0.000000000000000E+000") + End},
        {"1e-400", Flt(" 0.000000000000000E+000") + End},
        {"1e99999999999999999999", Err(1, FltErr) + Flt(" 0.000000000000000E+000") + End},
        {"1.7976931348623157e308", Flt(" 1.797693134862316E+308") + End},
        {"5e-324", Flt(" 4.940656458412465E-324") + End},
    });
}

TEST_F(TokenizerTest, NumberValues) {
    // The expected kind picks which value field is compared. For example, "$FFFFFFFF" must give
    // IntValue -1.
    struct Case { std::string input; int32_t kind; int32_t intValue; double floatValue; };
    const Case cases[] = {
        {"1.5", t_flt, 0, 1.5},
        {"0.1", t_flt, 0, 0.1},
        {"1e5", t_flt, 0, 100000.0},
        {"$ff", t_int, 255, 0},
        {"$FFFFFFFF", t_int, -1, 0},
        {"2147483647", t_int, 2147483647, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        const std::vector<TTOKEN> tokens = Tokens(c.input);
        ASSERT_EQ(tokens.size(), 1u);
        EXPECT_EQ(tokens[0].Kind, c.kind);
        // Only the value field that belongs to the token's kind is compared; the other is not
        // checked.
        if (c.kind == t_int) EXPECT_EQ(tokens[0].IntValue, c.intValue);
        else EXPECT_EQ(tokens[0].FloatValue, c.floatValue);
    }
}

TEST_F(TokenizerTest, StringConstants) {
    // A doubled quote inside quotes is one quote. "#n" appends the low byte of n, so #321 (321 -
    // 256 = 65) and #$141 both give "A". Parts written with no gap join into one string, while
    // parts with a blank or a symbol between them stay separate tokens.
    CheckTraces({
        {"'abc'", Str("abc") + End},
        {"'it''s'", Str("it's") + End},
        {"''", Str("") + End},
        {"''''", Str("'") + End},
        {"'a'''", Str("a'") + End},
        {"#65#66", Str("AB") + End},
        {"'a'#13#10'b'", Str("a\r\nb") + End},
        {"'a'#65'b'", Str("aAb") + End},  // a code between parts is not a doubled quote
        {"#321 #$41 #$141", Str("A") + Str("A") + Str("A") + End},
        {"#0", Str("\0"s) + End},
        {"#$FFFFFFFF", Str("\xff") + End},
        {"'a' 'b'", Str("a") + Str("b") + End},
        {"'a';'b'", Str("a") + Sym(";") + Str("b") + End},
        {"'//' // not in the string", Str("//") + End},
        {"'\"%~'", Str("\"%~") + End},
        // An empty code reports the integer error and still appends code 0.
        {"#", Err(1, IntErr) + Str("\0"s) + End},
        {"#'a'", Err(1, IntErr) + Str("\0a"s) + End},
        {"#99999999999", Err(1, IntErr) + Str("\0"s) + End},
        // A float code is rejected; code 0 stands in for it.
        {"#1.5'x'", Err(1, "illegal string constant") + Str("\0x"s) + End},
        {"#1e'x'", Err(1, FltErr) + Err(2, "illegal string constant") + Str("\0x"s) + End},
        {"#..", Err(1, IntErr) + Str("\0"s) + Sym("..") + End},
        // An unterminated quoted text keeps the line's appended blank and ends the constant.
        {"'abc\nx", Err(1, "Unexpected EOL") + Str("abc ") + Ident("X") + End},
        {"'abc\n'x'", Err(1, "Unexpected EOL") + Str("abc ") + Str("x") + End},
        {"'ab''c", Err(1, "Unexpected EOL") + Str("ab'c ") + End},
        {"'", Err(1, "Unexpected EOL") + Str(" ") + End},
    });
}

TEST_F(TokenizerTest, SourceTextAndLegalIdent) {
    // ValueText is the normalised value: upper case, quotes undone, and empty for numbers.
    // SourceText is the raw bytes, so "12abc" keeps only "12"; it is empty when a line end was
    // read inside the token.
    struct Case { std::string input; std::string value; std::string source; bool legalIdent; };
    const Case cases[] = {
        {"abc_1", "ABC_1", "abc_1", true},
        {"'it''s'", "it's", "'it''s'", false},
        {"'a'#13#10", "a\r\n", "'a'#13#10", false},
        {"  :=  ", ":=", ":=", false},
        {"$ff", "", "$ff", false},
        {"1.5e+3", "", "1.5e+3", false},
        {"12abc", "", "12", false},
        {"'abc\n", "abc ", "", false},  // a new line was read inside the token
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        const std::vector<TTOKEN> tokens = Tokens(c.input);
        ASSERT_FALSE(tokens.empty());
        EXPECT_EQ(tokens[0].ValueText, c.value);
        EXPECT_EQ(tokens[0].SourceText, c.source);
        EXPECT_EQ(tokens[0].LegalIdent, c.legalIdent);
    }
}

// A UTF-8 byte-order mark opening the source is no part of the script: it is
// dropped from the first line only, whole, once; anywhere else it stays an
// illegal char as before. Columns count from the byte after it.
TEST_F(TokenizerTest, AByteOrderMarkOpeningTheSourceIsDropped) {
    const std::string bom = "\xEF\xBB\xBF";
    // A doubled mark, a mark after a blank, a mark on a later line, or a two-byte part of one is
    // each an illegal char.
    CheckTraces({
        {bom + "FAR 5;", Ident("FAR") + Int("5") + Sym(";") + End},
        {bom, End},
        {bom + "\nFAR;", Ident("FAR") + Sym(";") + End},
        {bom + "// comment\r\nFAR;", Ident("FAR") + Sym(";") + End},
        {bom + "#eof\nFAR;", End},
        {bom + bom + "FAR;", Err(1, "illegal char") + End},
        {"FAR;\n" + bom + "FAR;", Ident("FAR") + Sym(";") + Err(1, "illegal char") + End},
        {" " + bom + "FAR;", Err(1, "illegal char") + End},
        {"\xEF\xBB" "FAR;", Err(1, "illegal char") + End},
    });
    const std::vector<TTOKEN> tokens = Tokens(bom + "FAR 5;\n  CAMERA");
    // CAMERA on the next line is the fourth token, after FAR, 5 and ";".
    ASSERT_EQ(tokens.size(), 4u);
    EXPECT_EQ(std::make_pair(tokens[0].Line, tokens[0].Column), std::make_pair(1, 1));
    // After the dropped mark, FAR is at 1:1 and 5 at 1:5, not shifted by the three bytes of the
    // mark.
    EXPECT_EQ(std::make_pair(tokens[1].Line, tokens[1].Column), std::make_pair(1, 5));
    EXPECT_EQ(std::make_pair(tokens[3].Line, tokens[3].Column), std::make_pair(2, 3));

    // A run that goes on from lines read before (the console's later runs) is not at the source's start.
    ResetDiagnostics();
    std::istringstream in(bom + "FAR;");
    SetInput(in, "standard input", nullptr, 3);
    // The same bytes, read as a continuing run, report the mark as an illegal char.
    EXPECT_EQ(CaptureTrace([] { Init(); SkipBlanks(); NextToken(); PrintToken(Tok()); }),
              Err(1, "illegal char") + End);
}

TEST_F(TokenizerTest, EndTokenHasEmptyTexts) {
    std::istringstream in("a");
    // After the single token "a", the next NextToken gives t_end.
    SetInput(in);
    CaptureTrace([] { Init(); SkipBlanks(); NextToken(); NextToken(); });
    EXPECT_EQ(Tok().Kind, t_end);
    // The end token has empty texts and LegalIdent false, whatever token came before it.
    EXPECT_EQ(Tok().ValueText, "");
    EXPECT_EQ(Tok().SourceText, "");
    EXPECT_FALSE(Tok().LegalIdent);
}

TEST_F(TokenizerTest, RunsOnOneSourceContinueAfterEof) {
    std::istringstream in("a\n#eof\nb; c\n#eof\n\nd \" e\nf\n");
    // Each "#eof" line ends one run, and the next run on the same stream starts on the line after
    // it.
    EXPECT_EQ(TraceRun(in, 100), Ident("A") + End);
    EXPECT_EQ(TraceRun(in, 100), Ident("B") + Sym(";") + Ident("C") + End);
    // The rest of the line on which a run stopped is not seen again.
    EXPECT_EQ(TraceRun(in, 100), Ident("D") + Err(1, "illegal char") + End);
    EXPECT_EQ(TraceRun(in, 100), Ident("F") + End);
    // Once the stream is exhausted, every further run yields only t_end.
    EXPECT_EQ(TraceRun(in, 100), End);
}

TEST_F(TokenizerTest, CtrlZStaysUnreadAndEndsEveryLaterRun) {
    std::istringstream in("a\n\x1a" "b\n");
    EXPECT_EQ(TraceRun(in, 100), Ident("A") + End);
    EXPECT_EQ(TraceRun(in, 100), End);
    // Ctrl-Z at the start of a line is left in the stream, so every later run stops at it again.
    EXPECT_EQ(in.peek(), 26);
}

TEST_F(TokenizerTest, LinesAreReadOnlyWhenNeeded) {
    std::istringstream in("RENDER;\nFAR;\n");
    SetInput(in);
    CaptureTrace([] { Init(); SkipBlanks(); NextToken(); NextToken(); });
    EXPECT_EQ(Tok().ValueText, ";");
    // After ";", the tokenizer has not fetched the next line, so the stream still starts at 'F'.
    EXPECT_EQ(in.peek(), 'F');  // the statement can run before its next line exists
}

TEST_F(TokenizerTest, SkipToStopsOnTheTargetOrTheEnd) {
    // The target is a hand-built ";" symbol. The quoted ';' in the input is a string token, not
    // the target, so skipping goes past it and stops at the real ";".
    TTOKEN separator;
    separator.Kind = t_symbol;
    separator.ValueText = ";";
    separator.SourceText = ";";

    std::istringstream in("1 ';' x; y");
    SetInput(in);
    CaptureTrace([&] { Init(); SkipBlanks(); NextToken(); SkipTo(separator); });
    EXPECT_EQ(Tok().Kind, t_symbol);
    EXPECT_EQ(Tok().SourceText, ";");
    CaptureTrace([&] { NextToken(); });
    EXPECT_EQ(Tok().ValueText, "Y");

    std::istringstream none("a b c");
    SetInput(none);
    // With no matching token in the input, SkipTo stops at t_end.
    CaptureTrace([&] { Init(); SkipBlanks(); NextToken(); SkipTo(separator); });
    EXPECT_EQ(Tok().Kind, t_end);
}

TEST_F(TokenizerTest, TokenEquality) {
    auto make = [](int32_t kind, std::string value, std::string source, bool ident, int32_t i, double f) {
        TTOKEN t;
        t.Kind = kind;
        t.ValueText = std::move(value);
        t.SourceText = std::move(source);
        t.LegalIdent = ident;
        t.IntValue = i;
        t.FloatValue = f;
        return t;
    };
    struct Case { const char* name; TTOKEN a; TTOKEN b; bool equal; };
    // Two t_end tokens are equal whatever their fields. Ints are compared by IntValue and floats
    // by FloatValue (so 0.0 equals -0.0); symbols and strings by ValueText, bytes included. Source
    // texts are ignored, and different kinds never match.
    const Case cases[] = {
        {"two ends", make(t_end, "x", "y", true, 1, 2), make(t_end, "", "", false, 0, 0), true},
        {"ints", make(t_int, "", "5", false, 5, 0), make(t_int, "", "$5", false, 5, 9), true},
        {"different ints", make(t_int, "", "", false, 5, 0), make(t_int, "", "", false, 6, 0), false},
        {"floats", make(t_flt, "", "1.5", false, 0, 1.5), make(t_flt, "", "15e-1", false, 3, 1.5), true},
        {"zero signs", make(t_flt, "", "", false, 0, 0.0), make(t_flt, "", "", false, 0, -0.0), true},
        {"int vs float", make(t_int, "", "", false, 1, 1), make(t_flt, "", "", false, 1, 1), false},
        {"identifier case", make(t_symbol, "ABC", "abc", true, 0, 0), make(t_symbol, "ABC", "ABC", true, 0, 0), true},
        {"string vs symbol", make(t_string, ";", "';'", false, 0, 0), make(t_symbol, ";", ";", false, 0, 0), false},
        {"strings", make(t_string, "a\0b"s, "", false, 0, 0), make(t_string, "a\0b"s, "x", false, 0, 0), true},
        {"string bytes", make(t_string, "a\0b"s, "", false, 0, 0), make(t_string, "a\0c"s, "", false, 0, 0), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TokenEquals(c.a, c.b), c.equal);
        // Both orders are checked, so the comparison must be symmetric.
        EXPECT_EQ(TokenEquals(c.b, c.a), c.equal);
    }
}

TEST_F(TokenizerTest, ScientificForm) {
    struct Case { double value; const char* text; };
    // The form is a sign or blank, one digit, 15 decimals, "E", a sign and three exponent digits:
    // 23 characters. Rounding to 16 significant digits turns 9.9999999999999996 into
    // 1.000000000000000E+001.
    const Case cases[] = {
        {1.5, " 1.500000000000000E+000"},
        {-2.0, "-2.000000000000000E+000"},
        {0.0, " 0.000000000000000E+000"},
        {-0.0, "-0.000000000000000E+000"},
        {0.1, " 1.000000000000000E-001"},
        {123456.789, " 1.234567890000000E+005"},
        {1.2345678901234567, " 1.234567890123457E+000"},
        {9.9999999999999996, " 1.000000000000000E+001"},
        {1e300, " 1.000000000000000E+300"},
        {-1e-300, "-1.000000000000000E-300"},
        {2.2250738585072014e-308, " 2.225073858507201E-308"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(FormatScientific(c.value), c.text);
        EXPECT_EQ(FormatScientific(c.value).size(), 23u);
    }
}

TEST_F(TokenizerTest, TraceLineForms) {
    // A default-built token is t_end.
    TTOKEN t;
    EXPECT_EQ(CaptureTrace([&] { PrintToken(t); }), "t_end\n");
    t.Kind = t_int;
    // INT32_MIN is written as -2147483647 - 1 because the literal 2147483648 is not an int.
    t.IntValue = -2147483647 - 1;
    EXPECT_EQ(CaptureTrace([&] { PrintToken(t); }), "int,value=-2147483648\n");
    t.Kind = t_flt;
    t.FloatValue = -0.5;
    EXPECT_EQ(CaptureTrace([&] { PrintToken(t); }), "flt,value=-5.000000000000000E-001\n");
    t.Kind = t_symbol;
    t.ValueText = "ABC";
    t.LegalIdent = true;
    EXPECT_EQ(CaptureTrace([&] { PrintToken(t); }), "symbol legalident=TRUE vs=\"ABC\"\n");
    t.LegalIdent = false;
    t.ValueText = ";";
    EXPECT_EQ(CaptureTrace([&] { PrintToken(t); }), "symbol legalident=FALSE vs=\";\"\n");
    t.Kind = t_string;
    t.ValueText = "a\"b";
    // Quotes inside a string value are written as they are, with no escaping.
    EXPECT_EQ(CaptureTrace([&] { PrintToken(t); }), "string, value=\"a\"b\"\n");
}

TEST_F(TokenizerTest, AnyBytesEndTheRun) {
    // Every run over arbitrary bytes must reach t_end, consuming at least one
    // character per token.
    std::mt19937 random(12345);
    // The alphabet favours bytes that start or end tokens; Ctrl-Z and line ends are included to
    // reach the end-of-input paths.
    const std::string alphabet = "abz09$#'.;:<>=\n\r /_-+eE\x1a";
    for (int round = 0; round < 2000; ++round) {
        // Lengths run from 0 to 199 bytes; a fixed seed makes every run the same.
        std::string text(random() % 200, '\0');
        // Even rounds use only the alphabet, odd rounds use any byte.
        const bool printable = round % 2 == 0;
        for (char& ch : text) {
            ch = printable ? alphabet[random() % alphabet.size()]
                           : static_cast<char>(random() % 256);
        }
        SCOPED_TRACE(round);
        ResetDiagnostics();
        const std::string out = Trace(text);
        ASSERT_GE(out.size(), End.size());
        // The trace must end with "t_end\n". TraceRun writes "<no t_end>" instead when the token
        // bound runs out.
        ASSERT_EQ(out.substr(out.size() - End.size()), End);
    }
}

TEST_F(TokenizerTest, LongLinesAndManyStatements) {
    // Ten million bytes per long token, still under the 33554432-byte line bound checked in
    // ALineLongerThanTheBoundIsAReadError.
    const std::size_t n = 10 * 1000 * 1000;
    {
        const std::vector<TTOKEN> t = Tokens(std::string(n, 'a') + ";");
        ASSERT_EQ(t.size(), 2u);
        EXPECT_EQ(t[0].ValueText, std::string(n, 'A'));
    }
    {
        const std::vector<TTOKEN> t = Tokens("'" + std::string(n, 'x') + "'");
        ASSERT_EQ(t.size(), 1u);
        EXPECT_EQ(t[0].ValueText.size(), n);
    }
    {
        // The lone quote after the identifier opens a string that the line end cuts off, giving
        // one "Unexpected EOL" error and a second token.
        const std::vector<TTOKEN> t = Tokens(std::string(n, 'x') + "'");  // unterminated after a long identifier
        EXPECT_EQ(t.size(), 2u);
        EXPECT_EQ(ErrorCount(), 1);
    }
    ResetDiagnostics();
    {
        // All three numbers overflow and are reported: the long decimal int, the float whose
        // exponent is far out of range, and the long hex int.
        const std::vector<TTOKEN> t = Tokens(std::string(n, '7') + " " + std::string(n, '7') + ".5 $" + std::string(n, 'f'));
        ASSERT_EQ(t.size(), 3u);
        EXPECT_EQ(t[0].Kind, t_int);
        EXPECT_EQ(t[1].Kind, t_flt);
        EXPECT_EQ(t[2].Kind, t_int);
        EXPECT_EQ(ErrorCount(), 3);
    }
    {
        // The value is 10^-(n+1) scaled by 10^n, which must come out as exactly 0.1 however many
        // digits it took.
        const std::vector<TTOKEN> t = Tokens("0." + std::string(n, '0') + "1e" + std::to_string(n));
        ASSERT_EQ(t.size(), 1u);
        EXPECT_EQ(t[0].FloatValue, 0.1);
    }
    {
        const std::vector<TTOKEN> t = Tokens(std::string(n, ' ') + "a" + std::string(n, '\t'));
        EXPECT_EQ(t.size(), 1u);
    }
    {
        std::string script;
        // Each "RENDER;" line gives two tokens, so 100000 lines give 200000.
        for (int i = 0; i < 100000; ++i) script += "RENDER;\n";
        const std::vector<TTOKEN> t = Tokens(script);
        EXPECT_EQ(t.size(), 200000u);
    }
}

} // namespace
} // namespace qn

namespace qn {
namespace {

// A source that gives its text, then fails the way a file stream does on a
// read error (or, with endless set, repeats its last byte for ever).
class FailingBuffer : public std::streambuf {
public:
    // With endless set, the buffer repeats its last byte for ever, so it needs a nonempty text.
    FailingBuffer(std::string text, bool endless) : text_(std::move(text)), endless_(endless) {}

protected:
    // The first call hands over all of the text as one chunk. Later calls either give 65536 copies
    // of the last byte or throw the way a failed file read does, with the EISDIR error code.
    int_type underflow() override {
        if (given_ < text_.size()) {
            chunk_.assign(text_, given_, std::string::npos);
            given_ = text_.size();
        } else if (endless_) {
            chunk_.assign(1 << 16, text_.back());
        } else {
            throw std::ios_base::failure("read failed", std::error_code(EISDIR, std::system_category()));
        }
        setg(chunk_.data(), chunk_.data(), chunk_.data() + chunk_.size());
        return traits_type::to_int_type(chunk_[0]);
    }

private:
    std::string text_;
    std::string chunk_;
    std::size_t given_ = 0;
    bool endless_;
};

struct ReadFailure {
    std::string name;
    std::string reason;
};
// Failures are recorded in a global list, since the handler is a plain function; SetUp clears it
// before each test.
std::vector<ReadFailure> readFailures;

void RecordReadFailure(const std::string& name, const std::string& reason) { readFailures.push_back({name, reason}); }

class TokenizerReadErrorTest : public ::testing::Test {
protected:
    void SetUp() override {
        readFailures.clear();
        SetReadErrorHandler(RecordReadFailure);
    }
    void TearDown() override { SetReadErrorHandler(nullptr); }
};

// The tokens before the failure are read; the failure is reported once with
// the source's name and the reason, and the run then ends.
TEST_F(TokenizerReadErrorTest, AFailedReadIsReportedWithTheNameAndEndsTheRun) {
    FailingBuffer buffer("FOGT 1;\nFAR", false);
    std::istream in(&buffer);
    SetInput(in, "scene.qns");
    std::vector<std::string> tokens;
    CaptureTrace([&] {
        Init();
        SkipBlanks();
        NextToken();
        while (Tok().Kind != t_end) {
            tokens.push_back(Tok().ValueText);
            NextToken();
        }
        // The extra NextToken after t_end checks that the failure is not reported a second time.
        NextToken();
    });
    // The int "1" has an empty ValueText. The last line "FAR" fails before its line end is read,
    // so it gives no token.
    EXPECT_EQ(tokens, (std::vector<std::string>{"FOGT", "", ";"}));
    ASSERT_EQ(readFailures.size(), 1u);
    EXPECT_EQ(readFailures[0].name, "scene.qns");
    // The reason is the system's message for the error code that the buffer threw.
    EXPECT_EQ(readFailures[0].reason, "Is a directory");
}

TEST_F(TokenizerReadErrorTest, ALineLongerThanTheBoundIsAReadError) {
    // The endless run of 'x' after the first line grows one line past the bound.
    FailingBuffer buffer("FOGT 1;\nx", true);
    std::istream in(&buffer);
    SetInput(in, "endless");
    std::size_t tokens = 0;
    CaptureTrace([&] {
        Init();
        SkipBlanks();
        NextToken();
        while (Tok().Kind != t_end && tokens < 10) {
            ++tokens;
            NextToken();
        }
    });
    // Only FOGT, 1 and ";" come through; the line that is too long gives no token and ends the
    // run.
    EXPECT_EQ(tokens, 3u);
    ASSERT_EQ(readFailures.size(), 1u);
    EXPECT_EQ(readFailures[0].name, "endless");
    EXPECT_EQ(readFailures[0].reason, "a line is longer than 33554432 bytes");
}

// An error probe tells a failed read from the end of a C stream.
TEST_F(TokenizerReadErrorTest, TheProbeTurnsAnEndIntoAReadError) {
    std::istringstream in("FOGT 1;");
    // The probe is asked when the stream ends. A nonzero error code turns that end into a read
    // error, whose reason is the system message for that code.
    SetInput(in, "standard input", [] { return EIO; });
    CaptureTrace([] { Init(); SkipBlanks(); NextToken(); while (Tok().Kind != t_end) NextToken(); });
    ASSERT_EQ(readFailures.size(), 1u);
    EXPECT_EQ(readFailures[0].reason, "Input/output error");

    readFailures.clear();
    std::istringstream fine("FOGT 1;");
    // A probe that returns 0 marks a plain end, and nothing is reported.
    SetInput(fine, "fine", [] { return 0; });
    CaptureTrace([] { Init(); SkipBlanks(); NextToken(); while (Tok().Kind != t_end) NextToken(); });
    EXPECT_TRUE(readFailures.empty());
}

} // namespace
} // namespace qn
