// Word search: one word of the open index's vocabulary per call, either the
// next word that begins with what was typed (prefix mode) or the next word
// that sounds like it (sound-alike mode: a walk over the initial letters that
// may stand for the word's first sound, comparing phonetic keys). The walk's
// state lives in the caller's 49-byte record; zeroed, it starts a new search.
#pragma once

#include <cstdint>
#include <string_view>

#include "engine/core/strings/short_string.h"

namespace kelm {

// TWordSearchState, 49 bytes at the interface:
//   0  int32  started: 0 new, 1 sound walk under way, 2147483647 after a prefix call
//   4  byte   current initial letter (starts at 64, one below "A")
//   5  byte   1: move on to the next initial letter
//   6  byte   1: position the walk at the first word of the current letter
//   7  string[20] (length byte + 20) the last vocabulary word reached
//   28 string[20] the phonetic key of the search word
constexpr size_t kWordSearchStateSize = 49;
constexpr int32_t kWordSearchPrefixStarted = 2147483647;

struct TWordSearchState {
  int32_t started = 0;
  uint8_t letter = 0;
  uint8_t move_on = 0;
  uint8_t position = 0;
  ShortString last_word;
  ShortString key;
};
// A caller's record; a length byte above 20 counts as 20.
TWordSearchState Word_Search_Read_State(const uint8_t* bytes);
void Word_Search_Write_State(const TWordSearchState& s, uint8_t* bytes);

// The next word for the mode (0 prefix, else sound-alike): empty when there
// is none; `count` gets the word's field value, plus 1 unless it is a common
// word. Needs an open database (error 200 otherwise).
ShortString Word_Search(std::string_view word, int16_t mode, int32_t& count, TWordSearchState& state);

}  // namespace kelm
