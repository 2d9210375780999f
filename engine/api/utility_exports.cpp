// Utility exports. Those not built yet answer with an error that names them.
#include "engine/api/api_frame.h"
#include "engine/core/audit_log.h"
#include "engine/input/format_detect.h"
#include "engine/retrieval/annotations.h"

using kelm::FrameKind;

extern "C" {

KELM_API void GlobalHandleToString(intptr_t, void*, int16_t) {
  kelm::Api_Not_Built("GlobalHandleToString", nullptr, FrameKind::kNone);
}

KELM_API void MoveMem(const void*, void*, uint16_t) {
  kelm::Api_Not_Built("MoveMem", nullptr, FrameKind::kNone);
}

KELM_API void ExistOnPath(char*) {
  kelm::Api_Not_Built("ExistOnPath", nullptr, FrameKind::kDropped);
}

KELM_API int32_t ExistFile(const char*) {
  return kelm::Api_Not_Built<int32_t>("ExistFile", nullptr, FrameKind::kDropped);
}

// No frame: the folder and its missing parents are made; nothing is reported.
KELM_API void Ensure_Directory_Exists(const char* Path) {
  if (Path) kelm::Anno_Ensure_Directory(kelm::Api_PChar_To_Str(Path).view());
}

KELM_API void CheckSum(int32_t*, const void*, int16_t) {
  kelm::Api_Not_Built("CheckSum", nullptr, FrameKind::kNone);
}

KELM_API intptr_t VarPtr(const void*) {
  return kelm::Api_Not_Built<intptr_t>("VarPtr", nullptr, FrameKind::kNone);
}

KELM_API void locallock(intptr_t) {
  kelm::Api_Not_Built("locallock", nullptr, FrameKind::kNone);
}

KELM_API void ClipBoardAccess(int16_t, const char*, char* ErrText) {
  kelm::Api_Not_Built("ClipBoardAccess", ErrText, FrameKind::kFull);
}

KELM_API void Audit_Activate(const char* Text, char* ErrText) {
  kelm::Api_Run(ErrText, FrameKind::kFull,
                [&](kelm::ApiFrame&) { kelm::Audit_Activate_Entry(kelm::Api_PChar_To_Str(Text).view()); });
}

KELM_API void Convert_Sfn_To_Lfn(char*, char* ErrText) {
  kelm::Api_Not_Built("Convert_Sfn_To_Lfn", ErrText, FrameKind::kFull);
}

KELM_API void Convert_Lfn_To_Sfn(char*, char* ErrText) {
  kelm::Api_Not_Built("Convert_Lfn_To_Sfn", ErrText, FrameKind::kFull);
}

KELM_API uint8_t EXT_Foreign_File_System(int32_t) {
  return kelm::Api_Not_Built<uint8_t>("EXT_Foreign_File_System", nullptr, FrameKind::kEnterOnly);
}

KELM_API int16_t Auto_Determine_File_Format(const char* Path, char* ErrText) {
  return kelm::Api_Run(ErrText, FrameKind::kFull, [&](kelm::ApiFrame&) -> int16_t {
    return kelm::Fmt_Detect_All_Enabled(kelm::Api_PChar_To_Str(Path)) & 0x7F;
  });
}

}  // extern "C"
