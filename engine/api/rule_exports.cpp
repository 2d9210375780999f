// Indexing rule exports: not built yet; each answers with an error that names it.
#include "engine/api/api_frame.h"

using kelm::FrameKind;

extern "C" {

KELM_API void Open_Rules(char* ErrText) {
  kelm::Api_Not_Built("Open_Rules", ErrText, FrameKind::kFull);
}

KELM_API void Close_Rules(int16_t, char* ErrText) {
  kelm::Api_Not_Built("Close_Rules", ErrText, FrameKind::kFull);
}

KELM_API void Fetch_Rule_Areas(int16_t*, int16_t*, char*, char* ErrText) {
  kelm::Api_Not_Built("Fetch_Rule_Areas", ErrText, FrameKind::kFull);
}

KELM_API void Fetch_Rule_List(int16_t*, char*, char* ErrText) {
  kelm::Api_Not_Built("Fetch_Rule_List", ErrText, FrameKind::kFull);
}

KELM_API void Create_Rule(const char*, char* ErrText) {
  kelm::Api_Not_Built("Create_Rule", ErrText, FrameKind::kFull);
}

KELM_API void Move_Rule(int16_t, int16_t, char* ErrText) {
  kelm::Api_Not_Built("Move_Rule", ErrText, FrameKind::kFull);
}

KELM_API void Find_Applicable_Rule(char*, int16_t, char* ErrText) {
  kelm::Api_Not_Built("Find_Applicable_Rule", ErrText, FrameKind::kFull);
}

}  // extern "C"
