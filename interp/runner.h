// The command table and the statement loop, for the interpreter's own use and its tests.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "script/tokenizer.h"

namespace qn {

struct CommandEntry {
    std::string_view Name;      // upper case; the table is sorted by unsigned byte order
    void (*Handler)();
};

// The built-in commands, sorted; entry 0 is "?" (RunProcNone), which also
// stands in for every name that is not found.
std::span<const CommandEntry> CommandTable();

// Binary search in CommandTable(); a name that is not there reports
// "Command <name> is not found" (standard error adds the nearest names of the
// table: "; did you mean CAMERA?"), breaks the statement and gives 0.
int32_t FindCommand(std::string_view name);

// The message with which the self-check rejects a table (duplicate, unsorted,
// not upper case), or an empty text for a sound table.
std::string CommandTableFault(std::span<const CommandEntry> table);

// Start-up self-check: a faulty table prints its message as a plain line and
// stops the program with status 255.
void CheckCommandTable(std::span<const CommandEntry> table);
void CheckCommandTable();

// Whether name is in CommandTable(), by FindCommand's binary search; reports nothing.
bool IsCommandName(std::string_view name);

// The hint for an error at token when a ';' seems to be missing before it: the
// token is a command name at the start of a line after previousLine. Empty
// when there is no such clear case.
std::string MissingSeparatorHint(const TTOKEN& token, int32_t previousLine);

// While it lives, reports made without a position belong to the statement of
// the command token given (the one whose handler runs), and RunningCommand is
// the table's name of that command.
class StatementScope {
public:
    StatementScope(const TTOKEN& command, std::string_view name);
    ~StatementScope();
    StatementScope(const StatementScope&) = delete;
    StatementScope& operator=(const StatementScope&) = delete;

private:
    bool outer_;
    SourcePosition outerPosition_;
    std::string_view outerCommand_;
};

// The name of the command whose handler runs ("CAMERA"); empty outside one.
std::string_view RunningCommand();

// The statement loop over the tokenizer's current input, up to its end.
void RunCommands();

} // namespace qn
