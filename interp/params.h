// The parameter reader: the store of the current command's parameters, the
// call trace every command prints, the numeric conversions with their default
// of 1, and file names built from the "@", IN and OUT templates.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "script/tokenizer.h"

namespace qn {

constexpr int32_t kParamSlots = 64;

// Slot i of the store (0 is the first parameter). Slots keep their tokens until
// a later ReadParams overwrites them; a slot no list has filled yet holds an end
// token, and so does every index outside 0..63.
const TTOKEN& Params(int32_t i);

// Number of slots filled by the last ReadParams (at most kParamSlots).
int32_t ParamCount();

// Reads the comma-separated list from the current token up to the statement's
// ";" (left current) or the end of the input; prints "reading params" first.
// Items beyond the 64th are read and checked like the others but not stored;
// the 65th reports "More than 64 parameters, the rest are ignored" once.
void ReadParams();

// Prints the call trace: the "was called" line, "Parameters:", one trace line
// per stored parameter, and ".".
void TraceCall(std::string_view traceName);

// The first steps of a handler with a parameter list: NextToken over its own
// name, ReadParams, then TraceCall with its trace name.
void BeginCommand(std::string_view traceName);

// t_flt rounded to float, t_int converted; anything else reports
// "Floating value expected,DANGER,using default=1" and gives 1.0.
float FloatParam(const TTOKEN& token);

// t_int only; anything else (t_flt included) reports
// "Integer value expected,DANGER,using default=1" and gives 1.
int32_t IntParam(const TTOKEN& token);

// The running command's list has the wrong count or kinds: reports `message`
// (standard output's text) at the statement; standard error says what the
// command takes and what the list held (command_help.h), or `message` when
// the command has no fixed list.
void ReportWrongList(std::string_view message);

// The next stored parameter in order; past ParamCount reports
// "More parameters expected (or internal script error)" and gives an end token
// with empty texts.
TTOKEN NextParam();

// Decimal text: digits, "-" before a negative number, no blanks.
std::string IntToText(int32_t value);

// Puts name where the template holds "%" ("%%" is a literal "%"); a template
// without such a place is a prefix; an empty template gives the name. A result
// longer than kMaxFileNameLength is cut one byte past it (the file layer then
// refuses it), so that templates cannot multiply a name without bound.
std::string ApplyNameTemplate(std::string_view tmpl, std::string_view name);

// The name to open for reading: the IN template, then the "@" template around it.
std::string InFileName(std::string_view name);

// The name to create for writing: the OUT template, then the "@" template around it.
std::string OutFileName(std::string_view name);

const std::string& AtTemplate();
const std::string& InTemplate();
const std::string& OutTemplate();

// The number a RENDER without a file name uses, counted up by such a RENDER.
int32_t& RenderNumber();

// FRAMEDIGITS: the least count of digits of a picture number in a file name,
// zeros in front (0, the default, is the plain decimal text).
constexpr int32_t kMaxFrameDigits = 10;
int32_t& FrameDigits();

// A picture number as a file name: IntToText with the digits zero-padded to
// FrameDigits(), the "-" of a negative number in front of the zeros.
std::string FrameNumberText(int32_t number);

// Interpreter start-up: every slot an end token, ParamCount and the next-slot
// index 0, the templates empty.
void ClearParams();

// The templates empty, RenderNumber and FrameDigits 0 (part of ResetInterpreter).
void ClearTemplates();

} // namespace qn
