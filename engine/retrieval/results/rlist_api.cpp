/*
 * Entry points through which callers work on reference lists by pointer. Each operation on a
 * caller's list first checks the pointer with Known, which raises an error for an unknown list,
 * and then hands the work to the Rlist routines. A freed list reads as having no entries and is
 * initialised again before anything is added to it.
 */
#include "engine/retrieval/results/rlist_api.h"

#include <cstring>
#include <string>

#include "engine/core/error.h"
#include "engine/lists/list_merge.h"
#include "engine/retrieval/results/current_list.h"
#include "engine/retrieval/results/query_result_block.h"

namespace kelm {

namespace {

bool Known(const TRlist* list) {
  if (Rlist_Is_Known(list)) return true;
  Err_Raise(kErrFailure, "Invalid reference list");
  return false;
}

}  // namespace

TRlist* Rlist_Api_Create() { return Rlist_Create(); }

void Rlist_Api_Drop(TRlist* list) {
  if (list == &CurrentRlist()) return;  // the current list is the find's, not the caller's
  if (Known(list)) Rlist_Drop(list);
}

void Rlist_Api_Get_Entry(TRlist* list, int32_t n, void* reference_out) {
  // The caller gets this zero reference when the list is unknown or freed, or n is out of range.
  TReference r{0, 0, 0};
  if (Known(list) && !Rlist_Is_Freed(*list) && n >= 1 && n <= list->count) {
    Rlist_Page_In(*list, n);
    // Valid only after the page-in, which may move page_base. n counts from 1: with page_base 100,
    // entry 101 is at index 0.
    r = list->page_address[n - 1 - list->page_base];
  }
  if (reference_out) std::memcpy(reference_out, &r, sizeof r);
}

void Rlist_Api_Append_Entry(TRlist* list, const void* reference_in) {
  if (!Known(list) || !reference_in) return;
  if (Rlist_Is_Freed(*list)) Rlist_Init(*list);
  TReference r;
  std::memcpy(&r, reference_in, sizeof r);
  Rlist_Append_Entry(*list, r);
}

void Rlist_Api_Get_QRB(TRlist* list, void* qrb_out) {
  if (!qrb_out || !Known(list)) return;
  TQRB q{};
  Rlist_Fill_QRB(*list, q);
  auto* out = static_cast<unsigned char*>(qrb_out);
  // Copied field by field, so bytes of the caller's block outside these six fields stay untouched.
  std::memcpy(out + offsetof(TQRB, references), &q.references, 4);
  std::memcpy(out + offsetof(TQRB, terms), &q.terms, 4);
  std::memcpy(out + offsetof(TQRB, documents), &q.documents, 4);
  std::memcpy(out + offsetof(TQRB, filtered), &q.filtered, 2);
  std::memcpy(out + offsetof(TQRB, subfind_documents), &q.subfind_documents, 4);
  std::memcpy(out + offsetof(TQRB, hits), &q.hits, 4);
}

TRlist* Rlist_Api_Current_Rlist() { return Rlist_Current_Rlist(); }

void Rlist_Api_Empty(TRlist* list) {
  if (!Known(list)) return;
  if (Rlist_Is_Freed(*list) && list != &CurrentRlist()) {
    Rlist_Init(*list);
    return;
  }
  Rlist_Empty(*list);
}

void Rlist_Api_Oper(const void* op, TRlist* a, TRlist* b) {
  if (!op || !Known(a) || !Known(b)) return;
  const auto* p = static_cast<const unsigned char*>(op);
  // The first byte holds the length, capped at 20: a length byte of 25 reads 20 characters.
  const size_t len = p[0] < 20 ? p[0] : 20;
  const std::string token(reinterpret_cast<const char*>(p + 1), len);
  // An operator outside the table is the caller's mistake, not an engine fault.
  if (!Rlist_Is_Operator(token)) {
    Err_Raise(kErrFailure, "Invalid list operator " + token);
    return;
  }
  if (Rlist_Is_Freed(*a)) Rlist_Init(*a);
  if (Rlist_Is_Freed(*b)) Rlist_Init(*b);
  Rlist_Apply_Operator(token, *a, *b);
}

void Rlist_Api_Copy_From_To(TRlist* a, TRlist* b) {
  if (!Known(a) || !Known(b)) return;
  if (Rlist_Is_Freed(*b)) Rlist_Init(*b);
  // Tested after b is initialised, so copying from a freed list still leaves b usable.
  if (Rlist_Is_Freed(*a)) return;
  Rlist_Append_List(*a, *b);
}

void Rlist_Api_Exchange(TRlist* a, TRlist* b) {
  if (Known(a) && Known(b)) Rlist_Swap(*a, *b);
}

}  // namespace kelm
