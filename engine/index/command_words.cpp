/*
 * Holds the command's words and add flag in one State object that the accessors share; word
 * numbers below 1 also give an empty string.
 */
#include "engine/index/command_words.h"

#include "engine/core/instance_state.h"

namespace kelm {

ZudCommandState& Zud_Command() { return State<ZudCommandState>(); }

ShortString Zud_Word(int n) {
  const TWordList& w = Zud_Command().words;
  return n >= 1 && n <= w.count ? w[n] : ShortString();
}
int16_t Zud_Word_Count() { return Zud_Command().words.count; }
bool Zud_Add_Flag() { return Zud_Command().add_flag; }
void Zud_Set_Add_Flag(bool on) { Zud_Command().add_flag = on; }

}  // namespace kelm
