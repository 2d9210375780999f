// Reference list exports: not built yet; each answers with an error that names it.
#include "engine/api/api_frame.h"

using kelm::FrameKind;

extern "C" {

KELM_API TRlist* Rlist_Create(void) {
  return kelm::Api_Not_Built<TRlist*>("Rlist_Create", nullptr, FrameKind::kDropped);
}

KELM_API void Rlist_Drop(TRlist*) {
  kelm::Api_Not_Built("Rlist_Drop", nullptr, FrameKind::kDropped);
}

KELM_API void Rlist_Get_Entry(TRlist*, int32_t, TReference*) {
  kelm::Api_Not_Built("Rlist_Get_Entry", nullptr, FrameKind::kDropped);
}

KELM_API void Rlist_Append_Entry(TRlist*, const TReference*) {
  kelm::Api_Not_Built("Rlist_Append_Entry", nullptr, FrameKind::kDropped);
}

KELM_API void Rlist_Get_QRB(TRlist*, TQRB*) {
  kelm::Api_Not_Built("Rlist_Get_QRB", nullptr, FrameKind::kDropped);
}

KELM_API TRlist* Rlist_Current_Rlist(void) {
  return kelm::Api_Not_Built<TRlist*>("Rlist_Current_Rlist", nullptr, FrameKind::kDropped);
}

KELM_API void Rlist_Empty(TRlist*) {
  kelm::Api_Not_Built("Rlist_Empty", nullptr, FrameKind::kDropped);
}

KELM_API void Rlist_Oper(const unsigned char*, TRlist*, TRlist*) {
  kelm::Api_Not_Built("Rlist_Oper", nullptr, FrameKind::kDropped);
}

KELM_API void Rlist_Copy_From_To(TRlist*, TRlist*) {
  kelm::Api_Not_Built("Rlist_Copy_From_To", nullptr, FrameKind::kDropped);
}

KELM_API void Rlist_Exchange(TRlist*, TRlist*) {
  kelm::Api_Not_Built("Rlist_Exchange", nullptr, FrameKind::kDropped);
}

KELM_API void Set_Rlist_Curfew(int32_t, char* ErrText) {
  kelm::Api_Not_Built("Set_Rlist_Curfew", ErrText, FrameKind::kFull);
}

KELM_API void Set_Maximum_Found_Documents(int32_t, char* ErrText) {
  kelm::Api_Not_Built("Set_Maximum_Found_Documents", ErrText, FrameKind::kFull);
}

}  // extern "C"
