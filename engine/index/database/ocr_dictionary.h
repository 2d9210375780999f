// The OCR precompensation dictionary, KELM.IXD: for each frequent word of the
// index the rare near-forms of it that the word tree holds (misreadings of
// scanned text), so that a query word heading a group is also searched in
// its variants. Built from the word tree alone after an update run when the
// configuration sets FuzzyPrecompensation; read while an index is open.
//
//     0    26 x int32  offset of the first group whose headword begins with
//                      A .. Z (any other first character files under Z); 0: none
//     104  groups      in ascending byte order of their headwords: ">" + the
//                      headword, then its variants, ascending, no repeats; each
//                      a length-prefixed string of upper-case characters
//     end  0, 0        two empty strings
#pragma once

#include <cstdint>
#include <string_view>

#include "engine/core/strings/short_string.h"
#include "engine/index/vocabulary/vocabulary_tree.h"

namespace kelm {

constexpr char kOcrDictionaryFileName[] = "KELM.IXD";
constexpr int kOcrLetterCount = 26;
constexpr int kOcrHeaderBytes = kOcrLetterCount * 4;
constexpr int kOcrWordMax = 11;  // longer words take no part

// Builds the dictionary of the index open for update in `folder` (ends in
// "\") from its word tree `words`; reports its stages as message lines.
void Ocr_Build_Dictionary(std::string_view folder, TVtreeHandle& words);
// Erases the dictionary of `folder`; a missing one is no error.
void Ocr_Erase_Dictionary(std::string_view folder);

// The reader of the open index's dictionary.
void Ocr_Open(std::string_view folder);
void Ocr_Close();
void Ocr_Reopen();
// Whether `word` heads a group; the reader then rests on its first variant.
bool Ocr_Find_Word(std::string_view word);
// The next variant of the group found; empty at the group's end.
ShortString Ocr_Next_Variant();

// The edit distance the correlation uses (0 .. 3): a character misread as two
// (or two as one) costs 1.
int Ocr_Distance(std::string_view a, std::string_view b);

}  // namespace kelm
