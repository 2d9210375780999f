/*
 * Copies a list's totals into the caller's block once its spacing range is current.
 */
#include "engine/retrieval/results/query_result_block.h"

#include "engine/retrieval/results/result_records.h"

namespace kelm {

void Rlist_Fill_QRB(TRlist& list, TQRB& qrb) {
  // Sets the range that record relevance is scaled by; skipped while the spacing memo still fits.
  Res_Ensure_Spacing_Range(list);
  qrb.references = list.count;
  qrb.terms = list.terms;
  qrb.documents = list.documents;
  qrb.filtered = 0;
  qrb.subfind_documents = 0;
  qrb.hits = list.hits;
}

}  // namespace kelm
