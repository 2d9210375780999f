// Index administration: ZUD_Function takes one command line (UPDATE, LIST
// ALPHA, SUPPORT CHECK, ...) and runs it against the index of the current
// folder. The line is upper-cased and split into words (at most 40); word 1
// picks a row of the command table (admin_commands.cpp), whose handler reads
// the later words through Zud_Word.
//
// Modules add their commands by filling their row's handler in the table; a
// row without a handler answers error 2000 "<WORD> is not available in this
// build".
#pragma once

#include <cstdint>
#include <string_view>

#include "engine/core/error_codes.h"
#include "engine/core/strings/short_string.h"
#include "engine/index/command_words.h"

namespace kelm {

using ZudHandler = void (*)();

enum class ZudMatch : uint8_t {
  kExact,      // word 1 equals the row's word
  kPrefix4,    // word 1's first four characters equal the row's word ("STAT")
};

struct ZudCommandRow {
  const char* word;
  ZudMatch match;
  int16_t min_words;   // fewer words: error 310 (SUPPORT needs a sub-command)
  ZudHandler handler;  // nullptr: not built
};

// The export's work: steps 1-3 (already-open refusal, upper-casing, index
// folder emptied, status cleared, split, dispatch).
void Zud_Function(std::string_view command);
// Dispatches the current word list (Zud_Dispatch_Command).
void Zud_Dispatch_Command();

// The handler of a command word as the dispatcher would pick it (nullptr when
// no row matches or the row is not built). CREATE uses UPDATE's.
ZudHandler Zud_Handler_Of(std::string_view word);
// Runs a row's handler, or reports it not built.
void Zud_Run_Row(std::string_view word);

// CREATE and REINDEX: refuses without KELM.CFG, then creates the index and,
// unless word 2 is NOUPDATE, runs the update (engine/index/update/index_creation.h).
void Zud_Create_Command();

// The whole table (for tests and diagnostics).
const ZudCommandRow* Zud_Command_Table(int* count);

}  // namespace kelm
