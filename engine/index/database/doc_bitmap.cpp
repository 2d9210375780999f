/*
 * Keeps the instance's document bit set in lazily sized pages and builds the sub-find filter on
 * it. Starting a sub-find ends the previous one, allocates pages up to a highest document and sets
 * a bit per reference; finds then ask for admission. Pages and sub-find state share one
 * SubFindState, whose highest of -1 means no filter.
 */
#include "engine/index/database/doc_bitmap.h"

#include "engine/core/engine_settings.h"
#include "engine/core/instance_state.h"

namespace kelm {

namespace {

TDocBitmap& Bits() { return State<SubFindState>().bits; }

// The byte and mask of a document's bit, or nil when no page holds it.
uint8_t* BitByte(int32_t document, uint8_t& mask) {
  // Callers may use mask only when the result is non-null. For 131081: page 1, word 8192 % 8192 =
  // 0, bit 9, so byte 1 with mask 2.
  if (document < 0) return nullptr;
  TDocBitmap& b = Bits();
  const int32_t page = document / kDocBitmapBitsPerPage;
  if (page >= static_cast<int32_t>(b.pages.size()) || b.pages[page].empty()) return nullptr;
  const int32_t word = (document / 16) % (kDocBitmapPageBytes / 2);
  const int bit = document % 16;
  mask = static_cast<uint8_t>(1u << (bit % 8));
  return &b.pages[page][static_cast<size_t>(word) * 2 + bit / 8];
}

}  // namespace

void Zud_Alloc_Doc_Bitmap(uint8_t fill, int32_t highest) {
  TDocBitmap& b = Bits();
  b.pages.assign(kDocBitmapPages, {});
  if (highest <= 0) return;
  int32_t last = highest / kDocBitmapBitsPerPage;
  // 40,000,000 / 131,072 gives 305, which is cut to page 255.
  if (last >= kDocBitmapPages) last = kDocBitmapPages - 1;
  for (int32_t p = 0; p <= last; ++p) b.pages[p].assign(kDocBitmapPageBytes, fill);
}

void Zud_Free_Doc_Bitmap() { Bits().pages.clear(); }

void Zud_Set_Doc_Bit(int32_t document) {
  uint8_t mask;
  if (uint8_t* p = BitByte(document, mask)) *p |= mask;
}

void Zud_Clear_Doc_Bit(int32_t document) {
  uint8_t mask;
  if (uint8_t* p = BitByte(document, mask)) *p &= static_cast<uint8_t>(~mask);
}

bool Zud_Test_Doc_Bit(int32_t document) { return Bits().Test(document); }

const TDocBitmap& Zud_Doc_Bitmap() { return Bits(); }

int Zud_Doc_Bitmap_Pages() {
  int n = 0;
  for (const auto& p : Bits().pages) n += p.empty() ? 0 : 1;
  return n;
}

void Zud_End_Sub_Find() {
  SubFindState& st = State<SubFindState>();
  // Pages allocated without a sub-find stay in place.
  if (st.highest >= 0) Zud_Free_Doc_Bitmap();
  st.highest = -1;
  st.documents = 0;
}

void Zud_Start_Sub_Find(const TRlist& list) {
  Zud_End_Sub_Find();
  SubFindState& st = State<SubFindState>();
  const int32_t n = Rlist_Is_Freed(list) ? 0 : list.count;
  const TReference* r = n > 0 ? Rlist_Data(list) : nullptr;
  int32_t highest = 0;
  if (r) {
    if (Engine_Settings().whole_list_subfind_sizing) {
      for (int32_t k = 0; k < n; ++k)
        if (r[k].document > highest) highest = r[k].document;
    } else {
      highest = r[0].document;  // lists run from the highest document down
    }
  }
  st.documents = n > 0 ? list.documents : 0;
  Zud_Alloc_Doc_Bitmap(0, highest);
  // Repeated documents set the same bit again; those outside the allocated pages are dropped.
  for (int32_t k = 0; k < n; ++k) Zud_Set_Doc_Bit(r[k].document);
  // Setting this turns the filter on. It must not be negative, so an empty list gives an active
  // sub-find with highest 0.
  st.highest = highest < 0 ? 0 : highest;
}

bool Zud_Sub_Find_Active() { return State<SubFindState>().highest >= 0; }
int32_t Zud_Sub_Find_Highest() { return State<SubFindState>().highest; }
int32_t Zud_Sub_Find_Documents() { return State<SubFindState>().documents; }

bool Zud_Sub_Find_Admits(int32_t document) {
  const SubFindState& st = State<SubFindState>();
  if (st.highest < 0) return true;
  // Needed besides the bit: a list headed by 5 that also holds 7 sets bit 7, yet 7 is refused.
  if (document > st.highest) return false;
  return Zud_Test_Doc_Bit(document);
}

}  // namespace kelm
