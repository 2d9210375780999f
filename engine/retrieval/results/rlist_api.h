// The work of the list exports, behind the export frame. Lists cross the
// interface by address; only the lists of the current instance (those made by
// Rlist_Create and the current list) are accepted, so a stray address reports
// error 2000 instead of reaching the list code. Caller buffers are read and
// written bytewise: they need no alignment.
#pragma once

#include <cstdint>

#include "engine/lists/reference_list.h"

namespace kelm {

TRlist* Rlist_Api_Create();
void Rlist_Api_Drop(TRlist* list);
// n outside 1..count gives an all-zero reference.
void Rlist_Api_Get_Entry(TRlist* list, int32_t n, void* reference_out);
void Rlist_Api_Append_Entry(TRlist* list, const void* reference_in);
// Writes the 24-byte TQRB layout; bytes 14 and 15 are left as they are.
void Rlist_Api_Get_QRB(TRlist* list, void* qrb_out);
TRlist* Rlist_Api_Current_Rlist();
void Rlist_Api_Empty(TRlist* list);
// `op`: a length byte and the characters; at most 20 are used.
void Rlist_Api_Oper(const void* op, TRlist* a, TRlist* b);
void Rlist_Api_Copy_From_To(TRlist* a, TRlist* b);
void Rlist_Api_Exchange(TRlist* a, TRlist* b);

}  // namespace kelm
