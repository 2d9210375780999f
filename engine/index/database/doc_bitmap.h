// The document bit set: one bit per document number. The update scan marks the
// documents to de-index in it, the transaction processor the documents a
// transaction names, and a sub-find the documents later finds are limited to.
// One set exists per instance, so a sub-find and an update never share it.
//
// Bit n lies in page n / 131072, 16-bit word (n / 16) % 8192 of that page,
// bit n % 16 of that little-endian word. 256 pages cover numbers up to
// 33,554,431. Every operation checks its number: one outside the allocated
// pages reads as off and is not written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/lists/reference_list.h"

namespace kelm {

constexpr int kDocBitmapPages = 256;
constexpr int32_t kDocBitmapPageBytes = 16384;
constexpr int32_t kDocBitmapBitsPerPage = kDocBitmapPageBytes * 8;  // 131,072

struct TDocBitmap {
  std::vector<std::vector<uint8_t>> pages;  // 256 slots; empty = absent

  // Bit n; off outside the allocated pages. Inline: a de-indexing run tests
  // every reference of every chain it walks.
  bool Test(int32_t n) const {
    if (n < 0) return false;
    const size_t page = static_cast<size_t>(n / kDocBitmapBitsPerPage);
    if (page >= pages.size() || pages[page].empty()) return false;
    const int32_t word = (n / 16) % (kDocBitmapPageBytes / 2);
    const int bit = n % 16;
    return (pages[page][static_cast<size_t>(word) * 2 + bit / 8] >> (bit % 8)) & 1;
  }
};

struct SubFindState {
  TDocBitmap bits;
  int32_t highest = -1;  // -1: no sub-find active
  int32_t documents = 0;  // documents of the list it was made from
};

// Forgets any previous pages, then allocates pages 0 .. h / 131072 (none for
// h <= 0; at most 256) filled with `fill` (0 all off, 0xFF all on).
void Zud_Alloc_Doc_Bitmap(uint8_t fill, int32_t highest);
void Zud_Free_Doc_Bitmap();
void Zud_Set_Doc_Bit(int32_t document);
void Zud_Clear_Doc_Bit(int32_t document);
bool Zud_Test_Doc_Bit(int32_t document);
// The instance's set itself, for loops that test many bits.
const TDocBitmap& Zud_Doc_Bitmap();
// Pages allocated (for tests and diagnostics).
int Zud_Doc_Bitmap_Pages();

// Sub-finds (Set_Sub_Find: engine/retrieval/query/sub_find.h). Start makes the set
// from a result list, sized by its first document, or by its largest with the
// whole-list sizing switch (KELM_Multiplex code 121), after freeing any
// previous one; End frees it.
void Zud_Start_Sub_Find(const TRlist& list);
void Zud_End_Sub_Find();
bool Zud_Sub_Find_Active();
int32_t Zud_Sub_Find_Highest();
int32_t Zud_Sub_Find_Documents();
// Whether a find may keep a document: beyond the highest document no bit is
// tested. True when no sub-find is active.
bool Zud_Sub_Find_Admits(int32_t document);

}  // namespace kelm
