// Sorting the result records by one of fourteen keys, in either direction,
// optionally grouped by the chain link that holds each document.
//
// Sort code: a signed 16-bit value; the key is |code| and 31, a negative code
// reverses the order, |code| > 32 groups by chain link in a chained index.
#pragma once

#include <cstdint>

namespace kelm {

enum ResSortKey : int16_t {
  kSortDocument = 1,      // DEFAULT
  kSortHits = 2,          // HITS
  kSortWords = 3,         // SIZE
  kSortPath = 4,          // PATH
  kSortExtension = 5,     // EXTENSION
  kSortName = 6,          // NAME
  kSortTimeStamp = 7,     // DATE
  kSortRelevance = 8,     // RELEVANCY
  kSortFirstDate = 9,
  kSortBytes = 10,
  kSortDateIndexed = 11,
  kSortTitle = 12,
  kSortReferences = 13,
  kSortFormat = 14,
};

// Whether a key compares a field of the document record.
bool Res_Sort_Key_Needs_Details(int key);

// Sorts the current result's records. The same code as the list's current
// sort code does nothing; a key outside 1..14 records the code and sorts
// nothing. An interrupt (the abort flag seen after a partition step) ends
// the sort without an error and restarts the store in list order.
void Res_Sort_By_Code(int16_t code);

// The work of the sort exports: sorts when the result has documents, with
// the caller's progress window (0: none).
void Res_Api_Sort(int32_t code, intptr_t window);

}  // namespace kelm
