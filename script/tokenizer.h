// The script tokenizer: line-oriented text in, one token per request. There is
// one process-wide tokenizer (the interpreter's ScriptTokenizer); its current
// token is the whole look-ahead. Text is handled as bytes. Each token records
// where it starts (line and byte column), for the located lines on standard error.
#pragma once

#include <cstdint>
#include <istream>
#include <memory>
#include <string>
#include <string_view>

#include "script/diagnostics.h"

namespace qn {

enum TokenKind : int32_t {
    t_end = 0,
    t_int = 1,
    t_flt = 2,
    // 3 is not assigned
    t_symbol = 4,
    t_string = 5,
};

struct TTOKEN {
    int32_t Kind = t_end;
    std::string ValueText;      // symbol characters, upper-cased identifier, or string contents
    std::string SourceText;     // the token as written in the line; empty for t_end
    bool LegalIdent = false;    // true only for an identifier
    int32_t IntValue = 0;       // meaningful for t_int only
    double FloatValue = 0.0;    // meaningful for t_flt only
    int32_t Line = 0;           // where the token starts: 1-based line of the run's input,
    int32_t Column = 0;         // 1-based byte column; 0 for a token not read from a source
};

inline SourcePosition PositionOf(const TTOKEN& token) { return {token.Line, token.Column}; }

// Sets the source that lines are read from; the tokenizer never opens or
// closes it. Must be called before Init; the stream must outlive the run.
// The name goes into read-error messages. errorProbe, when given, is asked at
// the end of the source whether it ended by an error (an errno value, or 0):
// a stream over a C file reports a failed read as a plain end.
// Line numbers go on from linesBefore (a console run continues the lines an
// earlier run on the same input has read).
void SetInput(std::istream& input, std::string name = "script", int (*errorProbe)() = nullptr,
              int32_t linesBefore = 0);

// The longest line the tokenizer holds; a longer one is a read error.
constexpr std::size_t kMaxLineLength = std::size_t{32} << 20;

// How a source that cannot be read is reported: the source's name and the
// reason. The interpreter ends the program through it; when no handler is set,
// or it returns, the source is taken as ended.
using ReadErrorHandler = void (*)(const std::string& name, const std::string& reason);
void SetReadErrorHandler(ReadErrorHandler handler);

// Lines of the input read so far (the "#eof" line included), for SetInput.
int32_t LinesRead();

// The line of the token before the current one (0 before the first, and when
// that token was a ";").
int32_t PreviousTokenLine();

// Starts a run: empty line, then ReadLine. Call SkipBlanks and NextToken next.
void Init();
// Whether this run's input ended at a Ctrl-Z that began a line; the Ctrl-Z is
// left unread, so a source read again (the console) must drop it itself.
bool EndedAtCtrlZ();

// Loads the next line (LF, CR or CR LF ends it) with one blank appended, or the
// end marker when the input has ended, starts with a Ctrl-Z (left unread), or
// the line is exactly "#eof". Reads nothing once the end marker is loaded.
// A UTF-8 byte-order mark (EF BB BF) opening a source's first line (SetInput
// with no lines before) is dropped; columns count from the byte after it.
void ReadLine();

// Moves over blanks (codes 1 to 32) and "//" comments, across lines; stops at
// the end marker.
void SkipBlanks();

// Reads the next token into Tok(). At the end, at a code 0 or 255 and after an
// "illegal char" the token is t_end and stays so on every later call.
void NextToken();

const TTOKEN& Tok();            // the current token
TTOKEN& MutableTok();           // for the parameter reader's sign handling

// Advances until Tok() equals target or is t_end.
void SkipTo(const TTOKEN& target);

// While it lives, the tokenizer's whole run (its input, line, place, current
// token) is put aside; it is given back unchanged when the pause ends. A
// statement can meanwhile read another source (a file of statements) through
// SetInput and Init.
class TokenizerPause {
public:
    TokenizerPause();
    ~TokenizerPause();
    TokenizerPause(const TokenizerPause&) = delete;
    TokenizerPause& operator=(const TokenizerPause&) = delete;

private:
    struct Saved;
    std::unique_ptr<Saved> saved_;
};

// Hands the message unchanged to ReportError.
void TokenizerError(std::string_view message);

// Equal kinds and, by kind: always (t_end), IntValue, FloatValue, or ValueText.
bool TokenEquals(const TTOKEN& a, const TTOKEN& b);

// Prints the token's trace line: "t_end", "int,value=5",
// "flt,value= 1.500000000000000E+000", "symbol legalident=TRUE vs=\"ABC\"",
// "string, value=\"abc\"".
void PrintToken(const TTOKEN& token);

// The 23-character scientific form of PrintToken's float line.
std::string FormatScientific(double value);

} // namespace qn
