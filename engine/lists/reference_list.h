// Reference lists: references in descending reference order, stored 256 to a
// 2048-byte page in one paged-memory block. Every find builds lists, merges
// them side by side and ends with the current result list.
//
// Callers outside the engine see a list only by address and read nothing but
// the int32 reference count at its start; the rest of the header is internal.
//
// A list is bounded by memory and by its int32 count alone: the count is what
// callers read, and reference numbers cross the exports as int32.
#pragma once

#include <cstdint>
#include <limits>
#include <vector>

#include "engine/core/error.h"
#include "engine/lists/reference.h"

namespace kelm {

constexpr int32_t kRlistRefsPerPage = 256;
constexpr int32_t kRlistMaxRefs = std::numeric_limits<int32_t>::max();
constexpr int32_t kRlistMaxPages = (kRlistMaxRefs - 1) / kRlistRefsPerPage + 1;
constexpr int32_t kRlistReserveMax = int32_t{1} << 26;  // references taken ahead at most
// Pages given back: below every count a list in use can hold.
constexpr int32_t kRlistFreedCount = -1;
constexpr char kCurfewText[] = "OEM defined retrieve list curfew";

// Span ends of a "..." result: per document (highest first) the earliest right
// operand reference the merge kept there. They travel with the list they
// belong to, so a chained "..." reads those of its own left operand.
struct RlistSpanEnds {
  std::vector<TReference> ends;
};

struct TRlist {
  int32_t count;  // must stay first: callers read it directly
  uint16_t terms;
  uint8_t expanded;
  int16_t group_size;
  int16_t phrase_span;
  uint8_t common;
  int32_t page_base;
  int32_t documents;
  int32_t last_document;
  int16_t page_block;
  int32_t capacity;      // pages in the block
  int32_t current_page;  // 1-based; 0 = none
  TReference* page_address;
  uint8_t open;
  uint8_t same_document;
  int16_t reserved;
  int32_t hits;
  uint16_t last_paragraph;
  uint16_t last_word;
  int32_t spacing_max;
  int32_t spacing_min;
  int16_t sort_code;
  RlistSpanEnds* span_ends;  // owned; only on a "..." result
};
static_assert(offsetof(TRlist, count) == 0);

// Per-instance settings of the lists.
struct RlistSettings {
  int32_t curfew = 0;               // 0 = none
  int32_t max_found_documents = 0;  // 0 or less = none
};

void Rlist_Set_Curfew(int32_t n);
int32_t Rlist_Curfew();
void Rlist_Set_Maximum_Found_Documents(int32_t n);
int32_t Rlist_Maximum_Found_Documents();

// A new, empty list without pages. The header must be fresh or freed.
void Rlist_Init(TRlist& list);
// Empties the list and keeps its pages.
void Rlist_Clear(TRlist& list);
// Gives the pages back; the list is used again only after Rlist_Init.
void Rlist_Free(TRlist& list);
inline void Rlist_Begin_Append(TRlist& list) { list.open = 1; }
inline void Rlist_End_Append(TRlist& list) { list.open = 0; }
inline bool Rlist_Is_Freed(const TRlist& list) { return list.count == kRlistFreedCount; }

// Makes the page holding reference n current (growing an open list); returns
// the page base. A closed list read one past its end is left as it is.
int32_t Rlist_Page_In(TRlist& list, int32_t n);
// Makes the page where an append puts reference n current, growing the
// pages (open or not) only where that append would.
void Rlist_Page_For_Append(TRlist& list, int32_t n);

// The references as one array (pages are contiguous), nil without pages. Valid
// until the list next grows.
TReference* Rlist_Data(const TRlist& list);
// Reference n (1-based, 1 <= n <= count).
inline const TReference& Rlist_Entry(const TRlist& list, int32_t n) {
  return Rlist_Data(list)[n - 1];
}

int Rlist_Compare_Entries(const TRlist& a, int32_t i, const TRlist& b, int32_t j);
int Rlist_Compare_Ref_Doc_Para(const TRlist& a, int32_t i, const TReference& x);
int Rlist_Compare_Entries_Doc_Para(const TRlist& a, int32_t i, const TRlist& b, int32_t j);
int32_t Rlist_Doc_Of_Entry(const TRlist& a, int32_t n);

// Appends one reference with the curfew applied: at the curfew it raises error
// 200 and appends nothing. Returns whether the reference was appended.
bool Rlist_Append(TRlist& list, const TReference& ref);
// Makes room for n references at once (a list whose length is known ahead),
// so that filling it moves nothing. The list's contents are unchanged.
void Rlist_Reserve(TRlist& list, int32_t n);
// Appends refs[0..n) as n calls of Rlist_Append would (the curfew raises
// error 200 where that call would); returns how many went in.
int32_t Rlist_Append_Run(TRlist& list, const TReference* refs, int32_t n);
// The copy and the counts of an append: refs[0..n) to `to` with `add` added to
// each document (modulo 2^32), and to `documents` and `hits` what n appends
// after `before` would add.
void Rlist_Copy_Counted(TReference* to, const TReference* refs, int32_t n, int32_t add, const TReference& before,
                        int32_t& documents, int32_t& hits);
// Appends reference n of `src`.
inline bool Rlist_Append_Ref(TRlist& dst, const TRlist& src, int32_t n) {
  const TReference r = Rlist_Entry(src, n);
  return Rlist_Append(dst, r);
}
// Appends a caller's reference without the curfew; grows a closed list too.
bool Rlist_Append_Entry(TRlist& list, const TReference& ref);

void Rlist_Swap(TRlist& a, TRlist& b);
inline void Rlist_Move(TRlist& a, TRlist& b) { Rlist_Swap(a, b); }
// Appends every reference of `src` to `dst` and adds its terms.
void Rlist_Append_List(const TRlist& src, TRlist& dst);

// Drops the span ends of a list (it no longer is a "..." result).
void Rlist_Drop_Span_Ends(TRlist& list);

// The busy ping of long list loops, and the step counter that paces it.
void Rlist_Busy_Ping();
constexpr uint32_t kRlistPingSteps = 256;  // a power of two
struct RlistPacer {
  uint32_t steps = 0;
  const bool* flag = &Err_Flag_Ref();  // taken again after each ping (a host may switch instances)
  // Counts a step, pings every kRlistPingSteps; true when the loop must stop.
  bool Stop() {
    if ((++steps & (kRlistPingSteps - 1)) == 0) {
      Rlist_Busy_Ping();
      flag = &Err_Flag_Ref();
    }
    return *flag;
  }
};

// A temporary list that gives its pages back when it goes out of scope.
class ScopedRlist {
 public:
  ScopedRlist() { Rlist_Init(list_); }
  ~ScopedRlist();
  ScopedRlist(const ScopedRlist&) = delete;
  ScopedRlist& operator=(const ScopedRlist&) = delete;
  TRlist& operator*() { return list_; }
  TRlist* operator->() { return &list_; }
  TRlist& get() { return list_; }

 private:
  TRlist list_;
};

}  // namespace kelm
