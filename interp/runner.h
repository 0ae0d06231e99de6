// The command table and the statement loop, for the interpreter's own use and its tests.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace qn {

struct CommandEntry {
    std::string_view Name;      // upper case; the table is sorted by unsigned byte order
    void (*Handler)();
};

// The 28 built-in commands; entry 0 is "?" (RunProcNone), which also stands in
// for every name that is not found.
std::span<const CommandEntry> CommandTable();

// Binary search in CommandTable(); a name that is not there reports
// "Command <name> is not found" and gives 0.
int32_t FindCommand(std::string_view name);

// The message with which the self-check rejects a table (duplicate, unsorted,
// not upper case), or an empty text for a sound table.
std::string CommandTableFault(std::span<const CommandEntry> table);

// Start-up self-check: a faulty table prints its message as a plain line and
// stops the program with status 255.
void CheckCommandTable(std::span<const CommandEntry> table);
void CheckCommandTable();

// The statement loop over the tokenizer's current input, up to its end.
void RunCommands();

} // namespace qn
