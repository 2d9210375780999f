// Reference list exports. The list calls have no error buffer: their frame's
// text is dropped, so an error in them only sets the abort flag. The two
// setters report into the caller's buffer.
#include "engine/api/api_frame.h"
#include "engine/lists/reference_list.h"
#include "engine/retrieval/results/rlist_api.h"

using kelm::FrameKind;

namespace {

// The interface's opaque list is the engine's list header.
kelm::TRlist* L(TRlist* list) { return reinterpret_cast<kelm::TRlist*>(list); }
// The reverse of L. Both change only the pointer's type, so a list handed out here comes back to
// the engine as the same header.
TRlist* C(kelm::TRlist* list) { return reinterpret_cast<TRlist*>(list); }

}  // namespace

extern "C" {

// The caller receives the engine's own pointer, not a copy, and passes it back to the other list
// calls.
KELM_API TRlist* Rlist_Create(void) {
  return kelm::Api_Run(nullptr, FrameKind::kDropped,
                       [](kelm::ApiFrame&) { return C(kelm::Rlist_Api_Create()); });
}

KELM_API void Rlist_Drop(TRlist* List) {
  kelm::Api_Run(nullptr, FrameKind::kDropped, [&](kelm::ApiFrame&) { kelm::Rlist_Api_Drop(L(List)); });
}

// The call returns nothing and has no error text, so the caller cannot tell from it whether
// Reference was filled.
KELM_API void Rlist_Get_Entry(TRlist* List, int32_t N, TReference* Reference) {
  kelm::Api_Run(nullptr, FrameKind::kDropped,
                [&](kelm::ApiFrame&) { kelm::Rlist_Api_Get_Entry(L(List), N, Reference); });
}

// Reference is only read through this interface, hence const, while Rlist_Get_Entry writes to its
// own.
KELM_API void Rlist_Append_Entry(TRlist* List, const TReference* Reference) {
  kelm::Api_Run(nullptr, FrameKind::kDropped,
                [&](kelm::ApiFrame&) { kelm::Rlist_Api_Append_Entry(L(List), Reference); });
}

KELM_API void Rlist_Get_QRB(TRlist* List, TQRB* Qrb) {
  kelm::Api_Run(nullptr, FrameKind::kDropped,
                [&](kelm::ApiFrame&) { kelm::Rlist_Api_Get_QRB(L(List), Qrb); });
}

// Gives the engine's pointer to its current list through the same cast as Rlist_Create, so changes
// made through it act on that list itself.
KELM_API TRlist* Rlist_Current_Rlist(void) {
  return kelm::Api_Run(nullptr, FrameKind::kDropped,
                       [](kelm::ApiFrame&) { return C(kelm::Rlist_Api_Current_Rlist()); });
}

KELM_API void Rlist_Empty(TRlist* List) {
  kelm::Api_Run(nullptr, FrameKind::kDropped, [&](kelm::ApiFrame&) { kelm::Rlist_Api_Empty(L(List)); });
}

// Operator is passed as raw bytes, without the string conversion used for text elsewhere, so it
// must already have the form that Rlist_Api_Oper reads.
KELM_API void Rlist_Oper(const unsigned char* Operator, TRlist* A, TRlist* B) {
  kelm::Api_Run(nullptr, FrameKind::kDropped,
                [&](kelm::ApiFrame&) { kelm::Rlist_Api_Oper(Operator, L(A), L(B)); });
}

// The order of the arguments matters and is kept: A goes first, B second.
KELM_API void Rlist_Copy_From_To(TRlist* A, TRlist* B) {
  kelm::Api_Run(nullptr, FrameKind::kDropped,
                [&](kelm::ApiFrame&) { kelm::Rlist_Api_Copy_From_To(L(A), L(B)); });
}

KELM_API void Rlist_Exchange(TRlist* A, TRlist* B) {
  kelm::Api_Run(nullptr, FrameKind::kDropped,
                [&](kelm::ApiFrame&) { kelm::Rlist_Api_Exchange(L(A), L(B)); });
}

// Takes no list: the value goes to the engine as a setting, not to one list.
KELM_API void Set_Rlist_Curfew(int32_t N, char* ErrText) {
  kelm::Api_Run(ErrText, FrameKind::kFull, [&](kelm::ApiFrame&) { kelm::Rlist_Set_Curfew(N); });
}

KELM_API void Set_Maximum_Found_Documents(int32_t N, char* ErrText) {
  kelm::Api_Run(ErrText, FrameKind::kFull,
                [&](kelm::ApiFrame&) { kelm::Rlist_Set_Maximum_Found_Documents(N); });
}

}  // extern "C"
