// TQRB: the summary of a find that callers get in their own 24-byte buffer.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/lists/reference_list.h"

namespace kelm {

struct TQRB {
  int32_t references;
  int32_t terms;  // the list's 16-bit term count, zero-extended
  int32_t documents;
  int16_t filtered;  // -1 when a document or result filter removed references
  uint8_t not_written[2];
  int32_t subfind_documents;  // documents of the sub-find base, else 0
  int32_t hits;
};
static_assert(sizeof(TQRB) == 24);
static_assert(offsetof(TQRB, references) == 0);
static_assert(offsetof(TQRB, terms) == 4);
static_assert(offsetof(TQRB, documents) == 8);
static_assert(offsetof(TQRB, filtered) == 12);
static_assert(offsetof(TQRB, subfind_documents) == 16);
static_assert(offsetof(TQRB, hits) == 20);

// Fills references, terms, documents and hits of `list`; filtered and the
// sub-find field become 0; bytes 14 and 15 are left as they are.
void Rlist_Fill_QRB(TRlist& list, TQRB& qrb);

}  // namespace kelm
