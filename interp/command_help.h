// What the located lines on standard error add to a script's mistakes: what
// each command takes, what a wrong list held, and the commands a name that is
// not found may have meant.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "script/tokenizer.h"

namespace qn {

// What the command takes, as "4 or 5 numbers: x, y, height, heading[, far]";
// empty for a command without a fixed list (ASSIGN, TEST, AT, ...) or one
// that is not in the table.
std::string_view CommandTakes(std::string_view command);

// The command names CommandTakes knows, for the check that each is a command.
std::vector<std::string_view> CommandsWithUsage();

// "CAMERA takes 4 or 5 numbers: x, y, height, heading[, far]; got 3": what the
// command takes and what the list held: the count when a command of numbers
// got numbers, else the count and each item's kind ("LOADCOLORMAP takes 1 file
// name in quotes: 'map.ppm'; got 1: a whole number"). Empty when CommandTakes
// has nothing for the command.
std::string WrongListText(std::string_view command, std::span<const TTOKEN> list);

// A value of the wrong kind: "whole number expected, got 1.5; 1 is used
// (TEXPARAM takes 1 whole number: shift)". `wanted` names the kind, `used` the
// default; the token's text as written, or "nothing" for a missing one.
std::string BadValueText(std::string_view command, std::string_view wanted, const TTOKEN& token,
                         std::string_view used);

// Edits (insert, delete, replace one byte, or swap two neighbours) that turn a into b.
int32_t EditDistance(std::string_view a, std::string_view b);

// The names of `table` nearest to `name` by EditDistance, in table order, when
// they are near enough to be a typing slip (1 edit for names up to 4 bytes,
// 2 up to 8, 3 beyond); none for a name shorter than 3 bytes, and names of one
// byte ("?", "@") are never offered.
std::vector<std::string_view> SimilarNames(std::string_view name, std::span<const std::string_view> table);

// "; did you mean CAMERA?" or "; did you mean FOGT or FOGDT?", or empty.
std::string DidYouMean(const std::vector<std::string_view>& names);

} // namespace qn
