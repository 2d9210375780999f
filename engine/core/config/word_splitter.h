// The two splitters of setting lines and paths: the word splitter takes a line
// of a setting file apart into at most 40 words; the path splitter takes a
// rule or file path apart into its name, extension and folder levels.
#pragma once

#include <cstdint>

#include "engine/core/strings/short_string.h"

namespace kelm {

constexpr int16_t kWordListMax = 40;

// Words 1..count are word[0..count-1]; the rest are empty.
struct TWordList {
  ShortString word[kWordListMax];
  int16_t count = 0;
  const ShortString& operator[](int n) const { return word[n - 1]; }  // 1-based
};

// Every tab becomes a blank.
void Cfg_Tabs_To_Blanks(ShortString& line);

// Words: "=" alone; a double-quoted run (case kept, the closing quote passed
// over); or a run up to a blank or "=" upper-cased. Empty words are not kept.
// A 41st word is error 312 with the word; nothing is split while the error
// flag is set.
void Cfg_Split_Words(ShortString& line, int16_t& count, TWordList& list);

// Word 1 the file-name part, word 2 its extension (at most three characters),
// words 3.. the folder components that a "\" ends, other than the path's last
// "\". The path is upper-cased in place. A 41st word is error 312.
void Cfg_Split_Path(ShortString& path, int16_t& count, TWordList& list);

}  // namespace kelm
