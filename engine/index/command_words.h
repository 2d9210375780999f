// The words of the running administration command (ZUD_Function's line, split
// and upper-cased by the dispatcher, engine/index/admin/admin_commands.h). The
// update run, the scan and the administration handlers read their options here,
// below all of them.
#pragma once

#include <cstdint>

#include "engine/core/config/word_splitter.h"
#include "engine/core/strings/short_string.h"

namespace kelm {

// The command of the running (or last) ZUD_Function call: words 1..count.
struct ZudCommandState {
  TWordList words;
  bool add_flag = false;  // yes while ADD runs (the scanner queues only new documents)
};
ZudCommandState& Zud_Command();

// Word n (1-based) of the current command; empty beyond the count.
ShortString Zud_Word(int n);
int16_t Zud_Word_Count();
bool Zud_Add_Flag();
void Zud_Set_Add_Flag(bool on);

}  // namespace kelm
