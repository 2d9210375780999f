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
#include "engine/core/config/word_splitter.h"

namespace kelm {
constexpr char kCommonWordFileName[] = "KELM.CWD";
constexpr char kCfgMissingText[] = "No KELM.CFG file exists in this directory - index has not been configured";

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

// The command of the running (or last) ZUD_Function call: words 1..count.
struct ZudCommandState {
  TWordList words;
  bool add_flag = false;  // yes while ADD runs (the scanner queues only new documents)
};

// The export's work: steps 1-3 (already-open refusal, upper-casing, index
// folder emptied, status cleared, split, dispatch).
void Zud_Function(std::string_view command);
// Dispatches the current word list (Zud_Dispatch_Command).
void Zud_Dispatch_Command();

// Word n (1-based) of the current command; empty beyond the count.
ShortString Zud_Word(int n);
int16_t Zud_Word_Count();
bool Zud_Add_Flag();
void Zud_Set_Add_Flag(bool on);

// The handler of a command word as the dispatcher would pick it (nullptr when
// no row matches or the row is not built). CREATE uses UPDATE's.
ZudHandler Zud_Handler_Of(std::string_view word);
// Runs a row's handler, or reports it not built.
void Zud_Run_Row(std::string_view word);

// Index creation.
// CREATE and REINDEX: refuses without KELM.CFG, then creates the index and,
// unless word 2 is NOUPDATE, runs the update.
void Zud_Create_Command();
// The creation itself (Create_Database runs it with update = false).
void Zud_Create_Index(bool update);
// Loads KELM.CWD into the open index's word tree.
void Zud_Load_Common_Words(int16_t& loaded, int16_t& duplicates);

// The whole table (for tests and diagnostics).
const ZudCommandRow* Zud_Command_Table(int* count);

}  // namespace kelm
